#include "utils/RPanel.h"

#include "platform/core/FormFile.h"

#include <cfenv>
#include <cmath>

TRPanel::TRPanel(QWidget *owner) : TPanel(owner), m_ownerObject(owner) {}

TRPanel::~TRPanel() = default;

void TRPanel::Loaded()
{
    TPanel::Loaded();
    m_lastHeight = height();
    m_lastWidth = width();
}

long double TRPanel::toReal48(double value)
{
    if (value == 0 || !std::isfinite(value))
        return value;
    int exponent = 0;
    const double mantissa = std::frexp(value, &exponent);   // in [0.5, 1)
    return std::ldexp(std::nearbyint(std::ldexp(static_cast<long double>(mantissa), 40)), exponent - 40);
}

int TRPanel::scaled(int value, long double ratio)
{
    // The product is exact in extended precision for any control size; nearbyint rounds halves to
    // even in the default rounding mode.
    return int(std::nearbyint(static_cast<long double>(value) * ratio));
}

void TRPanel::Resize()
{
    TPanel::Resize();
    long double vertical = 1;
    long double horizontal = 1;
    const int h = height();
    const int w = width();
    if (m_lastHeight >= 1 && m_lastWidth >= 1 && h >= 1 && w >= 1) {
        vertical = toReal48(double(h) / double(m_lastHeight));
        horizontal = toReal48(double(w) / double(m_lastWidth));
    }
    QObject *owner = m_ownerObject.data();
    // While the form loads, its stored geometry is the design: Loaded records it, nothing scales.
    const bool loading = ComponentState() & csLoading;
    if (owner && !loading && (vertical != 1 || horizontal != 1)) {
        // One walk over the owner's components picks the controls; each is re-checked before it is
        // scaled, since a control's reaction to its new size may destroy or move another.
        QVector<QPointer<QWidget>> controls;
        for (TComponentProtocol *c : vandra::components(owner))
            if (auto *w = qobject_cast<QWidget *>(c->asObject()); w && w->parentWidget() == this)
                controls.append(w);
        for (const QPointer<QWidget> &p : std::as_const(controls)) {
            QWidget *control = p.data();
            if (!control || control->parentWidget() != this)
                continue;
            control->move(scaled(control->x(), horizontal), control->y());
            control->move(control->x(), scaled(control->y(), vertical));
            control->resize(control->width(), scaled(control->height(), vertical));
            control->resize(scaled(control->width(), horizontal), control->height());
        }
    }
    m_lastHeight = height();
    m_lastWidth = width();
}

namespace {
const bool registered = (vandra::registerComponentClass<TRPanel>(QStringLiteral("TRPanel")), true);
} // namespace
