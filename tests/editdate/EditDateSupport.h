// Helpers of the edit-with-button and date tests: a scoped default locale, a scoped fixed clock, key
// presses delivered through the application as a user's would be, and a top-level window to hold
// a control under test.
#pragma once

#include "editdate/DateDialog.h"
#include "support/LocaleScope.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QWidget>
#include <memory>

namespace vandra::test {

class ClockScope
{
public:
    explicit ClockScope(const QDateTime &now)
        : m_previous(vandra::editdate::setClock([now] { return now; })) {}
    ~ClockScope() { vandra::editdate::setClock(std::move(m_previous)); }
    ClockScope(const ClockScope &) = delete;
    ClockScope &operator=(const ClockScope &) = delete;

private:
    vandra::editdate::Clock m_previous;
};

// Press and release of one key with a shift state, through QApplication::sendEvent so that event
// filters (a form's key preview) see it as they would a real key. Returns whether the press was
// accepted.
inline bool pressKey(QWidget *target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     const QString &text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
    return press.isAccepted();
}

// A shown, active top-level window; controls under test are created as its children.
inline std::unique_ptr<QWidget> shownWindow(int w = 300, int h = 80)
{
    auto window = std::make_unique<QWidget>();
    window->resize(w, h);
    window->show();
    window->activateWindow();
    QApplication::processEvents();
    return window;
}

} // namespace vandra::test

#include <QAbstractButton>
#include <QMouseEvent>

namespace vandra::test {

// A left click in the middle of a button, delivered as mouse events, so that an exception from its
// handler reaches the application's error box as a real click's would.
inline void clickButton(QAbstractButton *button)
{
    const QPointF at = QRectF(button->rect()).center();
    const QPointF global = button->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button, &release);
}

} // namespace vandra::test
