#include "support/QtPrinters.h"
#include "platform/core/Application.h"
#include "platform/core/Exception.h"
#include "platform/core/Synchronize.h"
#include "support/ErrorCapture.h"
#include "support/ModalDriver.h"
#include "support/Render.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include <QKeyEvent>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A click as the user makes it with the keyboard: Space pressed and released on the focused button.
void clickWithKeyboard(QPushButton &button)
{
    button.setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(&button, &press);
    QApplication::sendEvent(&button, &release);
}

// An object whose event handler throws without a guarded entry: what reaches notify().
class UnguardedReceiver : public QObject
{
public:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            throw EDatabaseError(QStringLiteral("Record locked by another user"));
        return QObject::event(e);
    }
};

void sendToUnguardedReceiver()
{
    UnguardedReceiver r;
    QEvent e(QEvent::User);
    QCoreApplication::sendEvent(&r, &e);
}

struct ThrowCase
{
    const char *name;
    std::function<void()> thrower;
    QString shown;
};

const std::vector<ThrowCase> &throwCases()
{
    static const std::vector<ThrowCase> cases = {
        {"package exception", [] { throw EDatabaseError(QStringLiteral("Must Specify FileName First !")); },
         QStringLiteral("Must Specify FileName First !")},
        {"std::exception", [] { throw std::runtime_error("plain std::exception"); },
         QStringLiteral("plain std::exception")},
        {"not an exception class", [] { throw 42; }, QStringLiteral("Unknown exception")},
    };
    return cases;
}

} // namespace

TEST(GuardedEntry, ClickHandlerThrowingAnythingShowsTheErrorBoxAndTheButtonStaysUsable)
{
    ASSERT_TRUE(qobject_cast<vandra::Application *>(qApp)) << "the harness runs a vandra::Application";
    for (const ThrowCase &c : throwCases()) {
        SCOPED_TRACE(c.name);
        vandra::test::ErrorCapture errors;
        QPushButton button(QStringLiteral("Go"));
        button.resize(80, 30);
        button.show();
        int clicks = 0;
        QObject::connect(&button, &QPushButton::clicked, &button, vandra::guarded([&] {
            if (++clicks == 1)
                c.thrower();
        }));
        clickWithKeyboard(button);
        EXPECT_EQ(errors.messages(), QStringList{c.shown});
        // The failed click did not leave the button pressed or the program broken.
        EXPECT_FALSE(button.isDown());
        clickWithKeyboard(button);
        EXPECT_EQ(clicks, 2);
        EXPECT_EQ(errors.messages().size(), 1);
    }
}

TEST(GuardedEntry, SlotGetsTheSignalsArgumentsItTakes)
{
    vandra::test::ErrorCapture errors;
    QLineEdit edit;
    QStringList seen;
    int bare = 0;
    QObject::connect(&edit, &QLineEdit::textChanged, &edit, vandra::guarded([&](const QString &t) {
        seen << t;
        if (t == QLatin1String("bad"))
            throw EConvertError(QStringLiteral("'bad' is not a valid integer value"));
    }));
    QObject::connect(&edit, &QLineEdit::textChanged, &edit, vandra::guarded([&] { ++bare; }));
    edit.setText(QStringLiteral("12"));
    edit.setText(QStringLiteral("bad"));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("12"), QStringLiteral("bad")}));
    EXPECT_EQ(bare, 2) << "a handler after the one that threw still runs";
    EXPECT_EQ(errors.messages(), QStringList{QStringLiteral("'bad' is not a valid integer value")});
}

TEST(GuardedEntry, TimerAndQueuedCallsAreGuarded)
{
    vandra::test::ErrorCapture errors;
    QEventLoop loop;
    QTimer::singleShot(0, qApp, vandra::guarded([] { throw EConvertError(QStringLiteral("'x' is not a valid date")); }));
    QMetaObject::invokeMethod(qApp, vandra::guarded([] { throw EInOutError(QStringLiteral("disk full"), 28); }),
                              Qt::QueuedConnection);
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(errors.messages(),
              (QStringList{QStringLiteral("'x' is not a valid date"), QStringLiteral("disk full")}));
}

TEST(GuardedEntry, ValueForPaintingFallsBackAndShowsEachMessageOnceLater)
{
    vandra::test::ErrorCapture errors;
    int calls = 0;
    auto cell = [&]() -> QVariant {
        ++calls;
        throw EDatabaseError(QStringLiteral("Index is out of date"));
    };
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(vandra::guardedValue(QVariant(QStringLiteral("?")), cell, vandra::ErrorBoxTiming::Later),
                  QVariant(QStringLiteral("?")));
    EXPECT_EQ(vandra::guardedValue(7, [] { return 8; }), 8);
    EXPECT_TRUE(errors.messages().isEmpty()) << "no box while painting";
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 40);
    EXPECT_EQ(errors.messages(), QStringList{QStringLiteral("Index is out of date")}) << "one box, not one per cell";
}

TEST(GuardedEntry, ReachingNotifyIsReportedAsAFaultAndStillShown)
{
    vandra::test::ErrorCapture errors;
    QStringList reached;
    const auto previous = vandra::Application::setUnguardedHandler(
        [&](const QString &receiver, const QString &message) { reached << receiver + QLatin1String(": ") + message; });
    sendToUnguardedReceiver();
    vandra::Application::setUnguardedHandler(previous);
    EXPECT_EQ(reached.size(), 1);
    EXPECT_TRUE(reached.value(0).endsWith(QLatin1String(": Record locked by another user"))) << reached.value(0).toStdString();
    EXPECT_EQ(errors.messages(), QStringList{QStringLiteral("Record locked by another user")});
}

TEST(GuardedEntry, TheHarnessFailsATestWhoseExceptionReachesNotify)
{
    vandra::test::ErrorCapture errors;   // the box itself is expected; the notify() report is not
    EXPECT_NONFATAL_FAILURE(sendToUnguardedReceiver(), "exception reached notify()");
}

TEST(Application, WorkerHandsItsErrorToTheMainThread)
{
    vandra::test::ErrorCapture errors;
    QThread *mainThread = QThread::currentThread();
    QThread *shownOn = nullptr;
    QStringList shown;
    const auto previous = vandra::Application::setErrorHandler([&](const QString &m) {
        shownOn = QThread::currentThread();
        shown << m;
    });
    QEventLoop loop;
    std::unique_ptr<QThread> worker(QThread::create([] {
        try {
            throw EDatabaseError(QStringLiteral("Table is busy"));
        } catch (const std::exception &e) {
            vandra::Application::showException(e);
        }
    }));
    // The message is queued before the thread ends, so it is delivered before this quit.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    loop.exec();
    worker->wait();
    QCoreApplication::processEvents();
    vandra::Application::setErrorHandler(previous);
    EXPECT_EQ(shown, QStringList{QStringLiteral("Table is busy")});
    EXPECT_EQ(shownOn, mainThread);
}

TEST(Synchronize, WorkerRunsOnTheMainThreadAndGetsResultsAndErrorsBack)
{
    QThread *mainThread = QThread::currentThread();
    QThread *ranOn = nullptr;
    int result = 0;
    QString caught;
    bool sameType = false;
    QEventLoop loop;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        vandra::Synchronize([&] { ranOn = QThread::currentThread(); });
        result = vandra::Synchronize([] { return 6 * 7; });
        try {
            vandra::Synchronize([] { throw EDatabaseError(QStringLiteral("Field 'X' not found")); });
        } catch (const EDatabaseError &e) {
            caught = e.Message();
            sameType = true;
        } catch (const std::exception &e) {
            caught = QString::fromUtf8(e.what());
        }
    }));
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    EXPECT_EQ(ranOn, mainThread);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(caught, QLatin1String("Field 'X' not found"));
    EXPECT_TRUE(sameType) << "the exception keeps its class across the thread";
}

TEST(Synchronize, OnTheMainThreadRunsDirectly)
{
    int calls = 0;
    vandra::Synchronize([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_THROW(vandra::Synchronize([] { throw EConvertError(QStringLiteral("bad")); }), EConvertError);
}

TEST(Application, WithoutAHandlerTheErrorIsACriticalBoxTitledWithTheApplicationName)
{
    const auto previous = vandra::Application::setErrorHandler({});
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    vandra::test::ModalDriver::expect([&](QWidget *dlg) {
        auto *box = qobject_cast<QMessageBox *>(dlg);
        ASSERT_TRUE(box);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        vandra::test::renderToPng(dlg, QStringLiteral("core-errorbox"));
        box->accept();
    });
    QPushButton button(QStringLiteral("Go"));
    QObject::connect(&button, &QPushButton::clicked, &button,
                     vandra::guarded([] { throw EDatabaseError(QStringLiteral("Table is busy")); }));
    button.resize(80, 30);
    button.show();
    clickWithKeyboard(button);
    vandra::Application::setErrorHandler(previous);
    EXPECT_EQ(title, QCoreApplication::applicationName());
    EXPECT_EQ(text, QLatin1String("Table is busy"));
    EXPECT_EQ(icon, QMessageBox::Critical);
}
