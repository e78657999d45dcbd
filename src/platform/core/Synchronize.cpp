#include "platform/core/Synchronize.h"
#include "platform/core/Exception.h"

#include <QCoreApplication>
#include <QThread>

#include <exception>

namespace vandra {

void Synchronize(const std::function<void()> &fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        throw Exception(QStringLiteral("Synchronize needs an application object"));
    if (QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    std::exception_ptr error;
    const bool queued = QMetaObject::invokeMethod(
        app,
        [&] {
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (!queued)
        throw Exception(QStringLiteral("Synchronize could not reach the main thread"));
    if (error)
        std::rethrow_exception(error);
}

} // namespace vandra
