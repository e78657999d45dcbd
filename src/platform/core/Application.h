// The application class of a program built with the package, and the guarded entry of every place
// where Qt calls our code.
//
// No exception may unwind through Qt: Qt is built without cleanup code for exceptions, so its own
// temporaries in the frames it passes would leak and its widgets could be left half-way through a
// state change. Every connected lambda, overridden event handler or virtual that Qt calls, and every
// std::function event run from one, therefore enters our code through guardedCall() / guarded(),
// which catch everything (not only std::exception), show the message in the host's standard error
// box (a critical message box titled with the application name) and return normally.
//
// notify() still catches what escapes, as the last net, so a missed entry does not take the program
// down; reaching it is a fault of ours, reported to the unguarded handler (the test harness fails
// the running test there).
//
// Threads: the error box is shown on the main thread. From a worker, showException() and
// showErrorMessage() queue the message to the main thread and return at once.
#pragma once

#include "platform/core/vandra_export.h"

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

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

    // Shows the exception being handled (call only inside a catch block): its message as
    // messageOf() gives it, "Unknown exception" for one that is no std::exception. Never throws.
    static void showCurrentException() noexcept;

    // Receives, on the main thread, each exception that reached notify() (receiver's class name and
    // message) before it is shown. Returns the handler that was set before.
    using UnguardedHandler = std::function<void(const QString &receiverClass, const QString &message)>;
    static UnguardedHandler setUnguardedHandler(UnguardedHandler handler);
};

// When the error box of a guarded entry is shown.
enum class ErrorBoxTiming {
    Now,     // before the guarded call returns (clicks, keys, focus changes: the user waits for it)
    Later,   // from the event loop, once per distinct pending message: for code that Qt runs while
             // painting or measuring, where a modal box would re-enter the paint it interrupted
};

// Queues `message` to the error box from the event loop, unless the same message is already queued.
VANDRA_EXPORT void showErrorMessageLater(const QString &message);

// Runs `f`. Whatever it throws is caught and shown in the error box; returns true when `f` returned
// normally.
template <class F>
bool guardedCall(F &&f, ErrorBoxTiming timing = ErrorBoxTiming::Now) noexcept
{
    try {
        std::forward<F>(f)();
        return true;
    } catch (...) {
        if (timing == ErrorBoxTiming::Now) {
            Application::showCurrentException();
        } else {
            try {
                throw;
            } catch (const std::exception &e) {
                showErrorMessageLater(Application::messageOf(e));
            } catch (...) {
                showErrorMessageLater(QStringLiteral("Unknown exception"));
            }
        }
        return false;
    }
}

// Runs `f` and returns its result; when it throws, shows the error and returns `fallback`. Values
// that Qt asks for while painting (a model's data()) pass ErrorBoxTiming::Later.
template <class R, class F>
R guardedValue(R fallback, F &&f, ErrorBoxTiming timing = ErrorBoxTiming::Now) noexcept
{
    R result = std::move(fallback);
    guardedCall([&] { result = std::forward<F>(f)(); }, timing);
    return result;
}

// Wraps a handler for QObject::connect(): the slot runs `f` with the arguments it can take, inside
// guardedCall().   connect(button, &QPushButton::clicked, this, vandra::guarded([this] { ... }));
template <class F>
auto guarded(F f)
{
    return [f = std::move(f)](auto &&...args) mutable
               -> std::enable_if_t<std::is_invocable_v<F &, decltype(args)...>> {
        guardedCall([&] { f(std::forward<decltype(args)>(args)...); });
    };
}

} // namespace vandra
