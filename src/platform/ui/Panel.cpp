#include "platform/ui/Panel.h"

#include "platform/core/Application.h"
#include "platform/core/FormFile.h"

#include <QCoreApplication>
#include <QPainter>
#include <QResizeEvent>

TPanel::TPanel(QWidget *owner) : TControlBounds<TPanelSignals>(owner)
{
    initComponent(owner);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
}

TPanel::~TPanel() { releaseComponent(); }

void TPanel::SetBounds(int left, int top, int width, int height)
{
    const QSize old = size();
    setGeometry(left, top, width, height);
    // A visible widget has been told already; a hidden one would hear only when shown.
    if (!isVisible() && size() != old) {
        QResizeEvent event(size(), old);
        QCoreApplication::sendEvent(this, &event);
    }
}

void TPanel::SetCaption(const QString &v)
{
    m_caption = v;
    update();
}

void TPanel::Resize()
{
    if (OnResize)
        OnResize(this);
    Q_EMIT TPanelSignals::OnResize(this);
}

void TPanel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    vandra::guardedCall([this] { Resize(); });
}

void TPanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (m_caption.isEmpty())
        return;
    QPainter p(this);
    p.drawText(contentsRect(), Qt::AlignCenter, m_caption);
}

namespace {
const bool registered = (vandra::registerComponentClass<TPanel>(QStringLiteral("TPanel")), true);
} // namespace
