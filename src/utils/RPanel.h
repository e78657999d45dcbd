// TRPanel: a panel that keeps the layout of the controls on it proportional. Whenever its size
// changes, every control owned by the panel's owner and placed directly on this panel is moved and
// resized by the ratios of the new to the previous panel size (Left and Width by the horizontal one,
// Top and Height by the vertical one, in that order, each rounded half to even). A child TRPanel
// scales its own controls in turn, so nested panels scale a whole tree.
//
// The previous size is recorded at Loaded (the stored design size) and after every resize; a panel
// made in code records it at its first resize, and a size of 0 in either direction records without
// scaling, so the controls stay where they were before the panel collapsed; nothing scales while the
// form loads. Scaling is cumulative.
// Main-thread only.
#pragma once

#include "platform/ui/Panel.h"

class VANDRA_EXPORT TRPanel : public TPanel
{
    Q_OBJECT

public:
    explicit TRPanel(QWidget *owner = nullptr);
    ~TRPanel() override;

    void Loaded() override;

    // The ratio held as the host's 6-byte real: `value` rounded to a 40-bit significand.
    static long double toReal48(double value);
    // round(value * ratio), halves to the even neighbour.
    static int scaled(int value, long double ratio);

protected:
    void Resize() override;

private:
    QPointer<QObject> m_ownerObject;
    int m_lastHeight = 0;
    int m_lastWidth = 0;
};
