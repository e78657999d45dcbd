// TFormEditList, the string list editor form: a caller fills the memo, the user edits it and closes
// with OK or Cancel.
#include "utils/Form_Edit_List.h"

#include "support/ModalDriver.h"
#include "support/QtPrinters.h"
#include "support/Render.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using vandra::test::ModalDriver;

// The rectangles are exact pixel positions, so moving or resizing one of these controls in the
// form means changing the numbers here as well.
TEST(FormEditList, LayoutAsDefined)
{
    TFormEditList f;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("String List Editor"));
    EXPECT_EQ(f.size(), QSize(432, 380));
    EXPECT_EQ(f.Memo->geometry(), QRect(5, 6, 313, 333));
    EXPECT_EQ(f.BitBtn1->geometry(), QRect(344, 8, 75, 25));
    EXPECT_EQ(f.BitBtn2->geometry(), QRect(344, 40, 75, 25));
}

TEST(FormEditList, OkGivesTheEditedLinesAndCancelGivesCancel)
{
    TFormEditList f;
    f.SetLines(TStringList{"alpha", "beta"});
    // Registered before ShowModal because that call does not return until the dialog closes; the
    // lambda does the user's part while it is open.
    ModalDriver::expect([](QWidget *w) {
        auto *memo = ModalDriver::find<QPlainTextEdit>(w, QStringLiteral("Memo"));
        EXPECT_EQ(memo->toPlainText(), QStringLiteral("alpha\nbeta"));
        ModalDriver::type(w, QStringLiteral("Memo"), QStringLiteral("one\ntwo\nthree"));
        vandra::test::renderToPng(w, QStringLiteral("utils-form-edit-list"));
        ModalDriver::click(w, QStringLiteral("BitBtn1"));
    });
    EXPECT_EQ(f.ShowModal(), mrOk);
    // Three lines come back where two were set, so the typed text replaces the old text instead of
    // being added to it.
    EXPECT_EQ(f.Lines().toQStringList(), (QStringList{"one", "two", "three"}));

    // Each ShowModal is paired with its own handler, registered just before it, even when the same
    // form is shown again.
    ModalDriver::expect([](QWidget *w) {
        ModalDriver::type(w, QStringLiteral("Memo"), QStringLiteral("ignored"));
        ModalDriver::click(w, QStringLiteral("BitBtn2"));
    });
    EXPECT_EQ(f.ShowModal(), mrCancel);
    // Closing the dialog without pressing either button must give the same result as Cancel.
    ModalDriver::expect([](QWidget *w) { ModalDriver::reject(w); });
    EXPECT_EQ(f.ShowModal(), mrCancel);
}
