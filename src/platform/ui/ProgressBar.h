// TProgressBar: the host's progress bar as a component. Min, Max and Position are published;
// Position is kept within Min..Max (a value outside is clamped, as the host's bar does), and a range
// of 0..0 shows an empty bar rather than a busy indicator. Main-thread only.
#pragma once

#include "platform/core/Component.h"
#include "platform/ui/ControlBounds.h"

#include <QProgressBar>

class VANDRA_EXPORT TProgressBar : public TControlBounds<QProgressBar>, public TComponentProtocol
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ GetName WRITE SetName)
    Q_PROPERTY(int Tag READ GetTag WRITE SetTag)
    Q_PROPERTY(int Left READ GetLeft WRITE SetLeft)
    Q_PROPERTY(int Top READ GetTop WRITE SetTop)
    Q_PROPERTY(int Width READ GetWidth WRITE SetWidth)
    Q_PROPERTY(int Height READ GetHeight WRITE SetHeight)
    Q_PROPERTY(int Min READ GetMin WRITE SetMin)
    Q_PROPERTY(int Max READ GetMax WRITE SetMax)
    Q_PROPERTY(int Position READ GetPosition WRITE SetPosition)

public:
    // `owner` is both the owning component and the parent widget.
    explicit TProgressBar(QWidget *owner = nullptr);
    ~TProgressBar() override;
    QObject *asObject() override { return this; }


    int GetMin() const { return m_min; }
    void SetMin(int v);
    int GetMax() const { return m_max; }
    void SetMax(int v);
    int GetPosition() const { return m_position; }
    void SetPosition(int v);
    int Max() const { return m_max; }
    int Position() const { return m_position; }

private:
    void apply();
    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
};
