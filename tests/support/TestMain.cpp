// main() of every test executable: one offscreen vandra::Application for the whole run, then
// GoogleTest. The application's error box is replaced by a handler that fails the running test with
// the message (a test expecting an error box installs an ErrorCapture instead), so no test can hang on
// an unanswered box. A listener checks at the end of each test that every ModalDriver expectation met
// its dialog. An exception that reaches the application's notify() got past a guarded entry: that
// fails the running test too, naming the receiver.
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
    vandra::Application::setUnguardedHandler([](const QString &receiverClass, const QString &message) {
        ADD_FAILURE() << "exception reached notify() (receiver " << receiverClass.toStdString()
                      << "): " << message.toStdString();
    });
    // Appended last, so it runs before the result printer (OnTestEnd goes in reverse order) and its
    // failures are shown with the test.
    ::testing::UnitTest::GetInstance()->listeners().Append(new ModalDriverCheck);
    vandra::test::ModalDriver::install();
    return RUN_ALL_TESTS();
}
