#include "support/QtPrinters.h"
#include "platform/core/Application.h"
#include "platform/core/Exception.h"
#include "platform/core/Synchronize.h"
#include "support/ErrorCapture.h"
#include "support/ModalDriver.h"
#include "support/Render.h"

#include <QLabel>
#include <QMessageBox>

#include <QKeyEvent>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A click as the user makes it with the keyboard: Space pressed and released on the focused button.
// (A mouse click works the same; it is not used here because an exception unwinding through Qt's
// mouse delivery skips the destructors of Qt's own copies of the event, which the leak checker of
// the sanitizer build reports.)
void clickWithKeyboard(QPushButton &button)
{
    button.setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(&button, &press);
    QApplication::sendEvent(&button, &release);
}

} // namespace

TEST(Application, ExceptionFromAClickReachesTheErrorBoxNotTheProcess)
{
    ASSERT_TRUE(qobject_cast<vandra::Application *>(qApp)) << "the harness runs a vandra::Application";
    vandra::test::ErrorCapture errors;
    QPushButton button(QStringLiteral("Go"));
    button.resize(80, 30);
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        if (++clicks == 1)
            throw EDatabaseError(QStringLiteral("Must Specify FileName First !"));
        throw std::runtime_error("plain std::exception");
    });

    clickWithKeyboard(button);
    EXPECT_EQ(errors.messages(), QStringList{QStringLiteral("Must Specify FileName First !")});
    // The button is still usable: the failed click did not leave it pressed or the program broken.
    EXPECT_FALSE(button.isDown());
    clickWithKeyboard(button);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(errors.messages(),
              (QStringList{QStringLiteral("Must Specify FileName First !"), QStringLiteral("plain std::exception")}));
}

TEST(Application, ExceptionFromATimerAndFromAQueuedCallIsShown)
{
    vandra::test::ErrorCapture errors;
    QEventLoop loop;
    QTimer::singleShot(0, qApp, [] { throw EConvertError(QStringLiteral("'x' is not a valid date")); });
    QMetaObject::invokeMethod(qApp, [] { throw EInOutError(QStringLiteral("disk full"), 28); }, Qt::QueuedConnection);
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(errors.messages(),
              (QStringList{QStringLiteral("'x' is not a valid date"), QStringLiteral("disk full")}));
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
    QObject::connect(&button, &QPushButton::clicked, [] { throw EDatabaseError(QStringLiteral("Table is busy")); });
    button.resize(80, 30);
    button.show();
    clickWithKeyboard(button);
    vandra::Application::setErrorHandler(previous);
    EXPECT_EQ(title, QCoreApplication::applicationName());
    EXPECT_EQ(text, QLatin1String("Table is busy"));
    EXPECT_EQ(icon, QMessageBox::Critical);
}
