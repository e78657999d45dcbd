// main() of every test executable: one offscreen vandra::Application for the whole run, then
// GoogleTest. The application's error box is replaced by a handler that fails the running test with
// the message (a test expecting an error box installs an ErrorCapture instead), so no test can hang on
// an unanswered box. A listener checks at the end of each test that every ModalDriver expectation met
// its dialog.
#include "support/ErrorCapture.h"
#include "support/ModalDriver.h"

#include "platform/core/Application.h"

#include <gtest/gtest.h>

namespace {

class ModalDriverCheck : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo &) override { vandra::test::ModalDriver::verifyAndReset(); }
};

} // namespace

// Leak-checker suppressions of the sanitizer build, for Qt-internal memory only. An exception thrown by
// a click handler unwinds through Qt's event delivery, which Qt builds without cleanup code, so Qt's
// own temporaries in those frames are never freed (a few dozen bytes per failed click). That is the
// price of keeping the program alive; it is not a fault of the code under test.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:QAbstractButton::keyReleaseEvent\n"
           "leak:QAbstractButton::mouseReleaseEvent\n"
           "leak:QAccessibleObject::QAccessibleObject\n"
           // the widget-relative copy of a mouse event that QApplication::notify makes
           "leak:QSinglePointEvent::QSinglePointEvent\n"
           "leak:QMutableEventPoint::detach\n"
           // the text a line edit was inserting when its change handler threw
           "leak:QWidgetLineControl::internalInsert\n"
           // guarded pointers and model indexes of Qt frames an exception unwound through
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
           "leak:QPersistentModelIndex::QPersistentModelIndex\n";
}

// The suppressions above match frames inside Qt, which the fast unwinder cannot walk (Qt is built
// without frame pointers); ASAN_OPTIONS in the environment still overrides this.
extern "C" const char *__asan_default_options() { return "fast_unwind_on_malloc=0"; }

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    vandra::Application app(argc, argv);
    app.setApplicationName(QStringLiteral("Vandra tests"));
    vandra::Application::setErrorHandler([](const QString &message) {
        ADD_FAILURE() << "unexpected error box: " << message.toStdString();
    });
    // Appended last, so it runs before the result printer (OnTestEnd goes in reverse order) and its
    // failures are shown with the test.
    ::testing::UnitTest::GetInstance()->listeners().Append(new ModalDriverCheck);
    vandra::test::ModalDriver::install();
    return RUN_ALL_TESTS();
}
