// The application class of a program built with the package. It plays the host's standard error box:
// an exception thrown from any event handler (a click, a timer, a posted call) is caught in notify()
// and its message shown in a critical message box titled with the application name, so a failing
// handler never takes the program down.
//
// Only events delivered on the main thread pass through notify(); a worker thread catches its own
// exceptions and hands them over with showException(), which may be called from any thread.
#pragma once

#include "platform/core/vandra_export.h"

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

namespace vandra {

class VANDRA_EXPORT Application : public QApplication
{
    Q_OBJECT

public:
    using ErrorHandler = std::function<void(const QString &message)>;

    // Also starts the package (packageStartup) and stops it again on destruction.
    Application(int &argc, char **argv);
    ~Application() override;

    bool notify(QObject *receiver, QEvent *event) override;

    // Shows the message of `e` in the error box (or hands it to the error handler). From a thread
    // other than the main one the message is queued to the main thread and this returns at once.
    static void showException(const std::exception &e);
    static void showErrorMessage(const QString &message);
    // The text the error box shows for `e`: Exception::Message(), else what() read as UTF-8.
    static QString messageOf(const std::exception &e);

    // Replaces the error box: `handler` receives each message on the main thread instead. An empty
    // handler brings the box back. Returns the handler that was set before (for scoped capture).
    static ErrorHandler setErrorHandler(ErrorHandler handler);
};

} // namespace vandra
