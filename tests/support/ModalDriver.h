// Answers the modal windows that the code under test opens, as a user would. Queue one expectation per
// dialog before calling the code that shows it:
//
//   ModalDriver::expect([](QWidget *dlg) {
//       ModalDriver::type(dlg, "Edit", "42");
//       ModalDriver::click(dlg, "OK");
//   });
//   bool ok = InputQuery("Caption", "Prompt", value);
//
// A timer polls QApplication::activeModalWidget() while the dialog's own event loop runs; the
// expectations answer the modal windows in the order they appear. The test fails clearly when an
// expectation saw no dialog by the end of the test, when an action leaves its dialog open for
// longer than the answer timeout, or when a modal window appears that nobody expected (it is then
// closed, so the test cannot hang). Control helpers find controls by objectName and fail the test
// (closing the dialog) when one is missing.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

namespace vandra::test {

class ModalDriver
{
public:
    using Action = std::function<void(QWidget *dialog)>;

    // Starts the poller; the harness calls it once, so unexpected modal windows never hang a test.
    static void install();
    static void expect(Action action, QString description = {});
    // Expectations still waiting for their dialog.
    static int pending();
    // Fails the running test for every expectation that met no dialog, then forgets them. Called by the
    // harness at the end of every test.
    static void verifyAndReset();

    // Controls of `dialog` by objectName; a missing control fails the test and aborts the action.
    static QWidget *control(QWidget *dialog, const QString &name);
    template <typename T>
    static T *find(QWidget *dialog, const QString &name)
    {
        QWidget *w = control(dialog, name);
        T *t = qobject_cast<T *>(w);
        if (!t)
            fail(QStringLiteral("control \"%1\" is a %2").arg(name, QLatin1String(w->metaObject()->className())));
        return t;
    }

    // Types `text` into a line edit, spin box, combo box or plain text edit, replacing what is there,
    // key by key.
    static void type(QWidget *dialog, const QString &name, const QString &text);
    // Clicks a button (push, tool, radio or check button).
    static void click(QWidget *dialog, const QString &name);
    // Makes the item with `text` current (and selected) in a list widget, combo box or tree widget.
    static void pick(QWidget *dialog, const QString &name, const QString &text);
    static void check(QWidget *dialog, const QString &name, bool checked);
    static void accept(QWidget *dialog);
    static void reject(QWidget *dialog);

    [[noreturn]] static void fail(const QString &why);
};

} // namespace vandra::test
