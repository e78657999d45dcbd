#include "platform/core/Application.h"
#include "platform/core/Exception.h"
#include "platform/core/Package.h"

#include <QMessageBox>
#include <QMutex>
#include <QThread>

namespace vandra {

namespace {

QMutex g_handlerLock;
Application::ErrorHandler g_handler;
Application::UnguardedHandler g_unguardedHandler;
// Messages queued by showErrorMessageLater() and not shown yet (main thread only).
QStringList g_pendingLater;

bool onMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

void showOnMainThread(const QString &message)
{
    Application::ErrorHandler handler;
    {
        QMutexLocker lock(&g_handlerLock);
        handler = g_handler;
    }
    if (handler) {
        handler(message);
        return;
    }
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), message, QMessageBox::Ok,
                        QApplication::activeWindow());
        box.setObjectName(QStringLiteral("ErrorBox"));
        box.exec();
    } else {
        qCritical("%s", qUtf8Printable(message));
    }
}

} // namespace

Application::Application(int &argc, char **argv) : QApplication(argc, argv) { packageStartup(); }

Application::~Application() { packageShutdown(); }

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // The last net: an exception got past every guarded entry and through Qt's frames.
        QString message = QStringLiteral("Unknown exception");
        try {
            throw;
        } catch (const std::exception &e) {
            message = messageOf(e);
        } catch (...) {
        }
        UnguardedHandler handler;
        {
            QMutexLocker lock(&g_handlerLock);
            handler = g_unguardedHandler;
        }
        if (handler)
            handler(receiver ? QString::fromLatin1(receiver->metaObject()->className()) : QString(), message);
        showErrorMessage(message);
    }
    return false;
}

void Application::showCurrentException() noexcept
{
    try {
        try {
            throw;
        } catch (const std::exception &e) {
            showException(e);
        } catch (...) {
            showErrorMessage(QStringLiteral("Unknown exception"));
        }
    } catch (...) {
        // Showing the box failed (out of memory, a handler that threw): nothing is left to tell.
        qCritical("error box could not be shown");
    }
}

Application::UnguardedHandler Application::setUnguardedHandler(UnguardedHandler handler)
{
    QMutexLocker lock(&g_handlerLock);
    UnguardedHandler old = std::move(g_unguardedHandler);
    g_unguardedHandler = std::move(handler);
    return old;
}

void showErrorMessageLater(const QString &message)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        qCritical("%s", qUtf8Printable(message));
        return;
    }
    QMetaObject::invokeMethod(app, [message] {
        if (g_pendingLater.contains(message))
            return;
        g_pendingLater << message;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [message] {
            g_pendingLater.removeOne(message);
            guardedCall([&] { showOnMainThread(message); });
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

QString Application::messageOf(const std::exception &e)
{
    if (auto *ex = dynamic_cast<const Exception *>(&e))
        return ex->Message();
    return QString::fromUtf8(e.what());
}

void Application::showException(const std::exception &e) { showErrorMessage(messageOf(e)); }

void Application::showErrorMessage(const QString &message)
{
    if (onMainThread()) {
        showOnMainThread(message);
        return;
    }
    if (QCoreApplication *app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, [message] {
            try {
                showOnMainThread(message);
            } catch (...) {
                // A handler that threw while showing a worker's error: nothing is left to tell.
                qCritical("%s", qUtf8Printable(message));
            }
        }, Qt::QueuedConnection);
        return;
    }
    qCritical("%s", qUtf8Printable(message));
}

Application::ErrorHandler Application::setErrorHandler(ErrorHandler handler)
{
    QMutexLocker lock(&g_handlerLock);
    ErrorHandler old = std::move(g_handler);
    g_handler = std::move(handler);
    return old;
}

} // namespace vandra
