#include "platform/ui/ProgressBar.h"

#include "platform/core/FormFile.h"

#include <QtGlobal>

TProgressBar::TProgressBar(QWidget *owner) : TControlBounds<QProgressBar>(owner)
{
    initComponent(owner);
    resize(150, 16);
    setTextVisible(false);
    apply();
}

TProgressBar::~TProgressBar() { releaseComponent(); }

void TProgressBar::SetMin(int v)
{
    m_min = v;
    if (m_max < m_min)
        m_max = m_min;
    apply();
}

void TProgressBar::SetMax(int v)
{
    m_max = v;
    if (m_min > m_max)
        m_min = m_max;
    apply();
}

void TProgressBar::SetPosition(int v)
{
    m_position = v;
    apply();
}

void TProgressBar::apply()
{
    m_position = qBound(m_min, m_position, m_max);
    // QProgressBar shows a busy indicator for an empty range; the host's bar is simply empty.
    if (m_min == m_max) {
        setRange(0, 1);
        setValue(0);
    } else {
        setRange(m_min, m_max);
        setValue(m_position);
    }
}

namespace {
const bool registered = (vandra::registerComponentClass<TProgressBar>(QStringLiteral("TProgressBar")), true);
} // namespace
