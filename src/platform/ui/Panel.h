// TPanel: the host's panel, a framed container widget that is also a component, so controls can sit
// on it in a form file. Its geometry (Left, Top, Width, Height) and Caption are published; Resize()
// is the host's resize notification, called whenever the panel's size has changed, and fires
// OnResize. Qt tells a hidden widget of its new size only when it is shown; a size set through
// Width, Height or SetBounds is reported at once, shown or not, as the host does. Main-thread only.
#pragma once

#include "platform/core/Component.h"
#include "platform/ui/ControlBounds.h"
#include "platform/data/DataSource.h"

#include <QFrame>
#include <QString>

// The Qt signal of the panel's event, emitted after the OnResize member ran, so several handlers can
// connect(). (A base class, so that the member keeps the name.)
class VANDRA_EXPORT TPanelSignals : public QFrame
{
    Q_OBJECT
public:
    using QFrame::QFrame;
Q_SIGNALS:
    void OnResize(QObject *Sender);
};

class VANDRA_EXPORT TPanel : public TControlBounds<TPanelSignals>, public TComponentProtocol
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ GetName WRITE SetName)
    Q_PROPERTY(int Tag READ GetTag WRITE SetTag)
    Q_PROPERTY(int Left READ GetLeft WRITE SetLeft)
    Q_PROPERTY(int Top READ GetTop WRITE SetTop)
    Q_PROPERTY(int Width READ GetWidth WRITE SetWidth)
    Q_PROPERTY(int Height READ GetHeight WRITE SetHeight)
    Q_PROPERTY(QString Caption READ GetCaption WRITE SetCaption)

public:
    // `owner` is both the owning component and the parent widget.
    explicit TPanel(QWidget *owner = nullptr);
    ~TPanel() override;
    QObject *asObject() override { return this; }

    // Resizing lays out the children (see SetBounds).
    void SetWidth(int v) { SetBounds(x(), y(), v, height()); }
    void SetHeight(int v) { SetBounds(x(), y(), width(), v); }
    void SetBounds(int left, int top, int width, int height);
    // The text painted in the panel's centre (under its controls).
    QString GetCaption() const { return m_caption; }
    void SetCaption(const QString &v);

    TNotifyEvent OnResize;

protected:
    // The size has changed: fires OnResize. Descendants add their own handling after it.
    virtual void Resize();

    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_caption;
};
