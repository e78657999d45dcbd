// Runs a test with the application font at a multiple of the platform's font, as a user with a
// larger font setting has it, and checks that a form's captions fit where they are drawn.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QStringList>
#include <QTabBar>

namespace vandra::test {

class AppFontScope
{
public:
    explicit AppFontScope(double factor) : m_saved(QApplication::font())
    {
        QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        f.setPixelSize(int(QFontInfo(f).pixelSize() * factor + 0.5));
        QApplication::setFont(f);
    }
    ~AppFontScope() { QApplication::setFont(m_saved); }
    AppFontScope(const AppFontScope &) = delete;
    AppFontScope &operator=(const AppFontScope &) = delete;

private:
    QFont m_saved;
};

// What a user would see cut in a shown form: a visible label or button narrower or lower than its
// text, a label that starts inside a frame but runs over the frame's inner edge, a control that
// runs out of its parent, and a tab narrower than its caption or outside its bar. Empty when all fits.
inline QStringList layoutFaults(QWidget *form)
{
    QStringList faults;
    const auto where = [form](QWidget *w) { return QRect(w->mapTo(form, QPoint(0, 0)), w->size()); };
    const auto frames = form->findChildren<QFrame *>();
    for (QWidget *w : form->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(form) || !w->parentWidget())
            continue;
        auto *label = qobject_cast<QLabel *>(w);
        auto *button = qobject_cast<QAbstractButton *>(w);
        if ((!label || label->text().isEmpty() || label->wordWrap()) && (!button || button->text().isEmpty()))
            continue;
        const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
        // A button's own hint holds the style's minimum width; what must fit is its caption.
        QSize hint = w->sizeHint();
        if (button) {
            QString caption = button->text();
            caption.remove(QLatin1Char('&'));
            hint = QSize(button->fontMetrics().horizontalAdvance(caption) + 4, button->fontMetrics().height());
        }
        if (w->width() < hint.width() || w->height() < hint.height())
            faults << QStringLiteral("%1 is %2x%3 for a text of %4x%5")
                          .arg(name).arg(w->width()).arg(w->height()).arg(hint.width()).arg(hint.height());
        if (!w->parentWidget()->rect().contains(w->geometry()))
            faults << QStringLiteral("%1 runs out of its parent").arg(name);
        if (!label)
            continue;
        const QRect r = where(label);
        for (QFrame *f : frames) {
            if (f == label || f->frameShape() != QFrame::Box || !f->isVisibleTo(form))
                continue;
            const QRect inner = where(f).adjusted(f->frameWidth(), f->frameWidth(), -f->frameWidth(), -f->frameWidth());
            if (inner.contains(r.topLeft()) && !inner.contains(r))
                faults << QStringLiteral("%1 runs over the frame %2").arg(name, f->objectName());
        }
    }
    for (QTabBar *bar : form->findChildren<QTabBar *>()) {
        if (!bar->isVisibleTo(form))
            continue;
        if (!form->rect().contains(where(bar)))
            faults << QStringLiteral("the tab strip runs out of the form");
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i))
                continue;
            const QRect t = bar->tabRect(i);
            if (!bar->rect().contains(t) || t.width() < bar->fontMetrics().horizontalAdvance(bar->tabText(i)))
                faults << QStringLiteral("tab \"%1\" is cut").arg(bar->tabText(i));
        }
    }
    return faults;
}

} // namespace vandra::test
