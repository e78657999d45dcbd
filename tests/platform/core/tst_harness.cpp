// The test harness must fail a test that waits for a dialog that never comes, and must not hang on a
// dialog nobody expected.
#include "support/QtPrinters.h"
#include "platform/core/Dialogs.h"
#include "support/ModalDriver.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using vandra::test::ModalDriver;

TEST(ModalDriver, AnExpectationWithoutADialogFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE(
        {
            ModalDriver::expect([](QWidget *) {}, QStringLiteral("the import dialog"));
            ModalDriver::verifyAndReset();
        },
        "no modal dialog appeared for the expected one (the import dialog)");
    EXPECT_EQ(ModalDriver::pending(), 0);
}

TEST(ModalDriver, AnUnexpectedDialogFailsAndIsClosed)
{
    TModalResult r = mrNone;
    EXPECT_NONFATAL_FAILURE(r = MessageDlg(QStringLiteral("nobody answers"), mtWarning, {mbOK, mbCancel}),
                            "unexpected modal window");
    EXPECT_EQ(r, mrCancel);
}

TEST(ModalDriver, AMissingControlFailsAndClosesTheDialog)
{
    QString value;
    bool ok = true;
    EXPECT_NONFATAL_FAILURE(
        {
            ModalDriver::expect([](QWidget *dlg) { ModalDriver::click(dlg, QStringLiteral("NoSuchButton")); });
            ok = InputQuery(QStringLiteral("c"), QStringLiteral("p"), value);
        },
        "no control \"NoSuchButton\"");
    EXPECT_FALSE(ok);
}

TEST(ModalDriver, ExpectationsAnswerNestedDialogsInOrder)
{
    QStringList seen;
    ModalDriver::expect([&](QWidget *dlg) {
        seen << dlg->windowTitle();
        // The outer dialog asks something before it closes.
        ModalDriver::expect([&](QWidget *inner) {
            seen << inner->windowTitle();
            ModalDriver::click(inner, QStringLiteral("Yes"));
        });
        EXPECT_EQ(MessageDlg(QStringLiteral("sure?"), mtConfirmation, {mbYes, mbNo}), mrYes);
        ModalDriver::type(dlg, QStringLiteral("Edit"), QStringLiteral("done"));
        ModalDriver::click(dlg, QStringLiteral("OK"));
    });
    QString value;
    EXPECT_TRUE(InputQuery(QStringLiteral("Outer"), QStringLiteral("p"), value));
    EXPECT_EQ(value, QLatin1String("done"));
    EXPECT_EQ(seen, (QStringList{"Outer", "Confirm"}));
}
