// TButton: the host's push button as a component, with its geometry (Left, Top, Width, Height) and
// Caption published ("&" marks the accelerator, "&&" a literal ampersand). OnClick runs on a click,
// on Space while it has the focus and on its accelerator. Main-thread only.
#pragma once

#include "platform/core/Component.h"
#include "platform/ui/ControlBounds.h"
#include "platform/data/DataSource.h"

#include <QPushButton>
#include <QString>

// The Qt signal of the button's event, emitted after the OnClick member ran, so several handlers can
// connect(). (A base class, so that the member keeps the name.)
class VANDRA_EXPORT TButtonSignals : public QPushButton
{
    Q_OBJECT
public:
    using QPushButton::QPushButton;
Q_SIGNALS:
    void OnClick(QObject *Sender);
};

class VANDRA_EXPORT TButton : public TControlBounds<TButtonSignals>, public TComponentProtocol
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
    explicit TButton(QWidget *owner = nullptr);
    ~TButton() override;
    QObject *asObject() override { return this; }

    QString GetCaption() const { return text(); }
    void SetCaption(const QString &v) { setText(v); }
    QString Caption() const { return text(); }

    TNotifyEvent OnClick;

protected:
    virtual void Click();
};
