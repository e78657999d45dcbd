#include "support/ModalDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace vandra::test {

namespace {

constexpr int kPollMs = 10;
constexpr qint64 kAnswerTimeoutMs = 5000;

// Thrown by fail() to abandon an action; already reported as a test failure.
struct DriverFailure {};

struct Expectation {
    ModalDriver::Action action;
    QString description;
};

struct State {
    std::deque<Expectation> queue;
    // Dialogs an action ran on that are still open: an outer dialog whose action opened (and has
    // answered) a nested one is not new when it becomes the active modal window again.
    std::vector<QPointer<QWidget>> answered;
    QPointer<QWidget> stuck;      // answered dialog that is the active modal window now...
    QElapsedTimer stuckSince;     // ...since when
    QPointer<QTimer> timer;
};

State &state()
{
    static State s;
    return s;
}

// Forgets an answered dialog as soon as it hides: a form that lives as long as its component may be
// closed and shown again between two polls, and is then a new dialog to answer, not a stuck one.
class HideWatcher : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide) {
            std::erase_if(state().answered, [watched](const QPointer<QWidget> &p) { return p.isNull() || p == watched; });
            watched->removeEventFilter(this);
        }
        return false;
    }
};

HideWatcher *hideWatcher()
{
    static auto *w = new HideWatcher;
    return w;
}

QString describe(QWidget *w)
{
    return QStringLiteral("%1 \"%2\" (title \"%3\")")
        .arg(QLatin1String(w->metaObject()->className()), w->objectName(), w->windowTitle());
}

void closeModal(QWidget *w)
{
    if (auto *d = qobject_cast<QDialog *>(w))
        d->reject();
    else
        w->close();
}

void poll()
{
    State &s = state();
    // A closed dialog may be shown again later (forms that live as long as their component); then it
    // is a new dialog to answer. Forgotten at every poll, also while no modal window is up, so a form
    // closed and shown again between two polls is not taken for one that ignored its answer.
    std::erase_if(s.answered, [](const QPointer<QWidget> &p) { return p.isNull() || !p->isVisible(); });
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    if (std::find(s.answered.begin(), s.answered.end(), modal) != s.answered.end()) {
        if (s.stuck != modal) {
            s.stuck = modal;
            s.stuckSince.start();
        } else if (s.stuckSince.elapsed() > kAnswerTimeoutMs) {
            ADD_FAILURE() << "modal window " << describe(modal).toStdString()
                          << " stayed open after its answer; closing it";
            s.stuck = nullptr;
            closeModal(modal);
        }
        return;
    }
    if (s.queue.empty()) {
        ADD_FAILURE() << "unexpected modal window " << describe(modal).toStdString()
                      << "; closing it (queue a ModalDriver::expect before the code that shows it)";
        closeModal(modal);
        return;
    }
    Expectation e = std::move(s.queue.front());
    s.queue.pop_front();
    s.answered.push_back(modal);
    modal->installEventFilter(hideWatcher());
    // The action runs from its own timer event: Qt never re-enters a timer whose slot is running, so
    // the poller must be free again when the action opens a nested dialog.
    QPointer<QWidget> target = modal;
    QTimer::singleShot(0, qApp, [action = std::move(e.action), target] {
        if (!target) {
            ADD_FAILURE() << "the modal window closed before its action ran";
            return;
        }
        try {
            action(target);
        } catch (const DriverFailure &) {
            if (target && target->isVisible())
                closeModal(target);
        } catch (const std::exception &ex) {
            ADD_FAILURE() << "dialog action threw: " << ex.what();
            if (target && target->isVisible())
                closeModal(target);
        }
    });
}

void ensureTimer()
{
    State &s = state();
    if (s.timer)
        return;
    s.timer = new QTimer(qApp);
    s.timer->setInterval(kPollMs);
    QObject::connect(s.timer, &QTimer::timeout, poll);
    s.timer->start();
}

void sendText(QWidget *target, const QString &text)
{
    for (QChar c : text) {
        const int key = c == QLatin1Char('\n') ? int(Qt::Key_Return) : 0;
        const QString t = c == QLatin1Char('\n') ? QString() : QString(c);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, t);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, t);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    }
}

void sendKey(QWidget *target, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

void typeInto(QLineEdit *le, const QString &text)
{
    le->setFocus();
    le->selectAll();
    if (text.isEmpty())
        sendKey(le, Qt::Key_Delete);
    else
        sendText(le, text);
}

} // namespace

void ModalDriver::install() { ensureTimer(); }

void ModalDriver::expect(Action action, QString description)
{
    ensureTimer();
    state().queue.push_back({std::move(action), std::move(description)});
}

int ModalDriver::pending() { return int(state().queue.size()); }

void ModalDriver::verifyAndReset()
{
    ensureTimer();
    State &s = state();
    for (const Expectation &e : s.queue)
        ADD_FAILURE() << "no modal dialog appeared for the expected one"
                      << (e.description.isEmpty() ? std::string() : " (" + e.description.toStdString() + ")");
    s.queue.clear();
    s.answered.clear();
    s.stuck = nullptr;
}

void ModalDriver::fail(const QString &why)
{
    ADD_FAILURE() << "ModalDriver: " << why.toStdString();
    throw DriverFailure{};
}

QWidget *ModalDriver::control(QWidget *dialog, const QString &name)
{
    if (dialog->objectName() == name)
        return dialog;
    QWidget *w = dialog->findChild<QWidget *>(name);
    if (!w)
        fail(QStringLiteral("no control \"%1\" in %2").arg(name, describe(dialog)));
    return w;
}

void ModalDriver::type(QWidget *dialog, const QString &name, const QString &text)
{
    QWidget *w = control(dialog, name);
    if (!w->isEnabled())
        fail(QStringLiteral("control \"%1\" is disabled").arg(name));
    if (auto *le = qobject_cast<QLineEdit *>(w))
        typeInto(le, text);
    else if (auto *sb = qobject_cast<QAbstractSpinBox *>(w))
        typeInto(sb->findChild<QLineEdit *>(), text);
    else if (auto *cb = qobject_cast<QComboBox *>(w); cb && cb->isEditable())
        typeInto(cb->lineEdit(), text);
    else if (auto *pe = qobject_cast<QPlainTextEdit *>(w)) {
        pe->setFocus();
        pe->selectAll();
        if (text.isEmpty())
            sendKey(pe, Qt::Key_Delete);
        else
            sendText(pe, text);
    } else
        fail(QStringLiteral("cannot type into \"%1\" (%2)").arg(name, QLatin1String(w->metaObject()->className())));
}

void ModalDriver::click(QWidget *dialog, const QString &name)
{
    auto *b = find<QAbstractButton>(dialog, name);
    if (!b->isEnabled())
        fail(QStringLiteral("button \"%1\" is disabled").arg(name));
    if (!b->isVisibleTo(dialog))
        fail(QStringLiteral("button \"%1\" is hidden").arg(name));
    b->click();
}

void ModalDriver::pick(QWidget *dialog, const QString &name, const QString &text)
{
    QWidget *w = control(dialog, name);
    if (!w->isEnabled())
        fail(QStringLiteral("control \"%1\" is disabled").arg(name));
    if (auto *lw = qobject_cast<QListWidget *>(w)) {
        const auto items = lw->findItems(text, Qt::MatchExactly);
        if (items.isEmpty())
            fail(QStringLiteral("no item \"%1\" in list \"%2\"").arg(text, name));
        lw->setCurrentItem(items.first());
        items.first()->setSelected(true);
        Q_EMIT lw->itemClicked(items.first());
    } else if (auto *cb = qobject_cast<QComboBox *>(w)) {
        const int i = cb->findText(text, Qt::MatchExactly);
        if (i < 0)
            fail(QStringLiteral("no item \"%1\" in combo box \"%2\"").arg(text, name));
        cb->setCurrentIndex(i);
        Q_EMIT cb->activated(i);
        Q_EMIT cb->textActivated(text);
    } else if (auto *tw = qobject_cast<QTreeWidget *>(w)) {
        const auto items = tw->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        if (items.isEmpty())
            fail(QStringLiteral("no item \"%1\" in tree \"%2\"").arg(text, name));
        tw->setCurrentItem(items.first());
        Q_EMIT tw->itemClicked(items.first(), 0);
    } else {
        fail(QStringLiteral("cannot pick in \"%1\" (%2)").arg(name, QLatin1String(w->metaObject()->className())));
    }
}

void ModalDriver::check(QWidget *dialog, const QString &name, bool checked)
{
    auto *b = find<QAbstractButton>(dialog, name);
    if (!b->isCheckable())
        fail(QStringLiteral("button \"%1\" cannot be checked").arg(name));
    if (b->isChecked() != checked) {
        if (!b->isEnabled())
            fail(QStringLiteral("button \"%1\" is disabled").arg(name));
        b->click();
    }
}

void ModalDriver::accept(QWidget *dialog)
{
    auto *d = qobject_cast<QDialog *>(dialog);
    if (!d)
        fail(QStringLiteral("%1 is no dialog").arg(describe(dialog)));
    d->accept();
}

void ModalDriver::reject(QWidget *dialog) { closeModal(dialog); }

} // namespace vandra::test
