// The Variables page and the variables file (".Var") as a user works them: the bytes of the file at
// the offsets of its record table after add, edit, delete and pack, the page's states, a pack that
// survives a failure at every one of its file calls, and damaged files read as far as they are sound.
#include "VarTestSupport.h"

#include "support/ErrorCapture.h"
#include "support/ModalDriver.h"
#include "support/Render.h"
#include "support/TempDir.h"

#include "platform/core/FileLayer.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace qbtest;
using vandra::test::ErrorCapture;
using vandra::test::ModalDriver;

namespace {

// Each test gets its own directory and dialog and works the page through clicks and typing.
// Results are then read twice, from the widgets and from the file on disk, because the two can
// differ until the list is reloaded.
class VarPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Fixture::instance();
        // The name goes in without its extension, and before enter(), because the page opens or
        // creates "Queries.Var" when its tab is entered.
        dlg.DataFile = dir.file(QStringLiteral("Queries"));
    }
    QString var() const { return dir.file(QStringLiteral("Queries.Var")); }
    // Reads the file anew at each call, while the page is still on it, so a test sees what a Save
    // has really stored.
    QByteArray bytes() const { return fileBytes(var()); }

    // Design view, then the Variables page by its tab.
    void enter()
    {
        // Opening the file can report an error from inside this call, so a test that expects one
        // sets up its ErrorCapture or ModalDriver handler first.
        dlg.show();
        userClick(dlg.SelAddBtn);
        clickTab(dlg, TQAlias::VarSheetIndex);
    }
    // Leaves the page and comes back (the file is closed and opened again, the list reloaded).
    void reenter()
    {
        clickTab(dlg, TQAlias::AliasSheetIndex);
        clickTab(dlg, TQAlias::VarSheetIndex);
    }
    // The order matters: the pick list is enabled only while the type is "StringList", so the type
    // is typed before the lines. With no lines given, the pick list is not touched.
    void typeFields(const QString &name, const QString &type, const QString &prompt, const QString &lines = {})
    {
        typeText(dlg.VarEdit, name);
        typeText(dlg.VarTypeBox, type);
        typeText(dlg.PromptEdit, prompt);
        if (!lines.isEmpty())
            ModalDriver::type(&dlg, QStringLiteral("RecStrList"), lines);
    }
    // Does not check that Save succeeded. A refused Save leaves the add pending with the Add
    // button disabled, so the test has to click Cancel before it goes on.
    void add(const QString &name, const QString &type, const QString &prompt, const QString &lines = {})
    {
        userClick(dlg.AddBtn);
        typeFields(name, type, prompt, lines);
        userClick(dlg.SaveBtn);
    }
    void select(int row) { clickItem(dlg.VarListBox, row); }
    // The buttons' state as "AED/SC": upper case enabled, lower case disabled.
    QString buttons() const
    {
        // Two states recur in the tests: "AED/sc" when the page is idle and "aed/SC" while an add
        // or edit is pending.
        auto c = [](QPushButton *b, char ch) { return QChar(b->isEnabled() ? ch : QChar(ch).toLower().toLatin1()); };
        return QString() + c(dlg.AddBtn, 'A') + c(dlg.EditBtn, 'E') + c(dlg.DelBtn, 'D') + '/'
            + c(dlg.SaveBtn, 'S') + c(dlg.CancelBtn, 'C');
    }
    QStringList fields() const
    {
        return {dlg.VarEdit->text(), dlg.VarTypeBox->currentText(), dlg.PromptEdit->text(),
                dlg.RecStrList->toPlainText()};
    }
    // Opens the list's popup menu and clicks "&Pack" with the mouse.
    void packByMenu()
    {
        // The list is a scroll area, so its mouse and menu events belong to the viewport, and the
        // position is relative to that.
        QWidget *vp = dlg.VarListBox->viewport();
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), vp->mapToGlobal(QPoint(5, 5)));
        // sendEvent delivers before it returns, so the menu has to be up by the next line. A menu
        // run in its own event loop would block here.
        QApplication::sendEvent(vp, &menuEvent);
        // A failed ASSERT leaves only this helper; the calling test runs on with nothing packed.
        ASSERT_TRUE(dlg.PackMenu->isVisible());
        ASSERT_EQ(dlg.Pack1->text(), QStringLiteral("&Pack"));
        const QPoint at = dlg.PackMenu->actionGeometry(dlg.Pack1).center();
        // The fifth argument is the state of the buttons after the event: left held for the press,
        // none for the release.
        QMouseEvent press(QEvent::MouseButtonPress, at, dlg.PackMenu->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, dlg.PackMenu->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(dlg.PackMenu, &press);
        QApplication::sendEvent(dlg.PackMenu, &release);
        // Closes the menu if the click has not done so, so that a later call, as in the loop over
        // failing file calls, starts from a closed one.
        dlg.PackMenu->hide();
    }

    // Declared before dlg and therefore destroyed after it: the dialog goes while the directory
    // holding its file still exists.
    vandra::test::TempDir dir;
    TQAlias dlg;
};

// valueLengths gives the lengths of all 100 value fields, so the expected list is filled up with
// zeros: {4} stands for one value of four bytes and 99 empty fields.
QList<int> lengths(std::initializer_list<int> first)
{
    QList<int> out(first);
    while (out.size() < 100)
        out << 0;
    return out;
}

} // namespace

// --- add, edit, delete: the bytes of the file -----------------------------------------------------

TEST_F(VarPage, EnteringCreatesAnEmptyFileAndAddingAppendsOneRecord)
{
    enter();
    ASSERT_TRUE(QFile::exists(var()));
    // A new file has no header: its size is a plain multiple of the record size, and zero records
    // are zero bytes.
    EXPECT_EQ(bytes().size(), 0);
    EXPECT_EQ(buttons(), QStringLiteral("AED/sc"));
    EXPECT_FALSE(dlg.RecStrList->isEnabled());

    userClick(dlg.AddBtn);
    EXPECT_EQ(buttons(), QStringLiteral("aed/SC"));
    EXPECT_EQ(dlg.VarStatus, TQAlias::vsAdd);
    typeFields("Kind", "StringList", "Pick a kind", "A\nB\nC");
    EXPECT_TRUE(dlg.RecStrList->isEnabled());
    userClick(dlg.SaveBtn);

    // Read straight after the click, with the page still open: Save itself has to bring the record
    // to disk.
    const QByteArray f = bytes();
    ASSERT_EQ(f.size(), kRec);
    EXPECT_EQ(fieldOf(f, 0, kName), "Kind");
    EXPECT_EQ(fieldOf(f, 0, kType), "StringList");
    EXPECT_EQ(fieldOf(f, 0, kPrompt), "Pick a kind");
    EXPECT_EQ(valueLengths(f, 0), lengths({1, 1, 1}));
    // Each value has a field of its own, so the three one-letter values join to "ABC" only if they
    // lie in fields 0, 1 and 2.
    EXPECT_EQ(fieldOf(f, 0, valueField(0)) + fieldOf(f, 0, valueField(1)) + fieldOf(f, 0, valueField(2)), "ABC");
    EXPECT_EQ(items(dlg.VarListBox), QStringList{"Kind"});
    EXPECT_EQ(fields(), (QStringList{"", "", "", ""}));
    EXPECT_EQ(buttons(), QStringLiteral("AED/sc"));
    EXPECT_EQ(dlg.VarStatus, TQAlias::vsNone);
}

TEST_F(VarPage, EditShowsTheVariableAndRewritesOnlyItsRecord)
{
    enter();
    add("Min", "Integer", "Lowest count");
    add("Kind", "StringList", "Pick a kind", "Tool\nPart");
    const QByteArray before = bytes();

    select(1);
    userClick(dlg.EditBtn);
    EXPECT_EQ(fields(), (QStringList{"Kind", "StringList", "Pick a kind", "Tool\nPart"}));
    EXPECT_TRUE(dlg.RecStrList->isEnabled());
    EXPECT_EQ(buttons(), QStringLiteral("aed/SC"));
    EXPECT_EQ(dlg.VarStatus, TQAlias::vsEdit);
    typeText(dlg.PromptEdit, "Which kind?");
    ModalDriver::type(&dlg, QStringLiteral("RecStrList"), QStringLiteral("Tool"));
    userClick(dlg.SaveBtn);

    const QByteArray f = bytes();
    ASSERT_EQ(f.size(), 2 * kRec);
    // Record 0 is compared as raw bytes, so a write at the wrong position or a rewrite of the
    // whole file with changes would show.
    EXPECT_EQ(f.left(kRec), before.left(kRec));
    EXPECT_EQ(fieldOf(f, 1, kName), "Kind");
    EXPECT_EQ(fieldOf(f, 1, kPrompt), "Which kind?");
    // Shortening the list from two values to one must also set the second length to zero, or
    // "Part" would come back at the next read.
    EXPECT_EQ(valueLengths(f, 1), lengths({4}));
    EXPECT_EQ(buttons(), QStringLiteral("AED/sc"));
}

TEST_F(VarPage, AnEmptyLineEndsThePickListWhenItIsReadBack)
{
    enter();
    add("Kind", "StringList", "Pick", "A\n\nC");
    const QByteArray f = bytes();
    // The empty line is stored as a value of length 0 in the middle, and "C" keeps its place in
    // field 2. Reading stops at the first length 0, so only "A" is shown though "C" is still in
    // the file.
    EXPECT_EQ(valueLengths(f, 0), lengths({1, 0, 1}));
    EXPECT_EQ(fieldOf(f, 0, valueField(2)), "C");
    select(0);
    userClick(dlg.EditBtn);
    EXPECT_EQ(dlg.RecStrList->toPlainText(), QStringLiteral("A"));
}

TEST_F(VarPage, TextsLongerThanTheirFieldsAreCutToTheirWidths)
{
    enter();
    add("Price", "CurrencyXYZ", QString(300, QLatin1Char('p')));
    add("Kind", "StringList", "Pick", QString(130, QLatin1Char('v')));
    const QByteArray f = bytes();
    // The type field holds 10 bytes, the prompt 255 and each value 100. "CurrencyXYZ" has 11
    // characters and loses its Z; the cut is made without a message.
    EXPECT_EQ(fieldOf(f, 0, kType), "CurrencyXY");
    EXPECT_EQ(fieldOf(f, 0, kPrompt), QByteArray(255, 'p'));
    EXPECT_EQ(fieldOf(f, 1, valueField(0)), QByteArray(100, 'v'));
}

TEST_F(VarPage, ALongNameIsStoredCutAndListedWholeUntilTheListIsReloaded)
{
    enter();
    const QString name = QString(120, QLatin1Char('n'));
    add(name, "String", "Who");
    EXPECT_EQ(fieldOf(bytes(), 0, kName), QByteArray(100, 'n'));
    // The list row is the name as typed, 120 characters, while the file holds 100 of them. Until
    // the reload the row matches no record.
    EXPECT_EQ(items(dlg.VarListBox), QStringList{name});
    {
        ErrorCapture errors;
        select(0);   // the click looks the name up as well
        userClick(dlg.EditBtn);
        // One message comes from the click on the row and one from Edit, since both look the name
        // up in the file.
        EXPECT_EQ(errors.messages(), (QStringList{"Data Not Found", "Data Not Found"}));
    }
    EXPECT_EQ(dlg.VarStatus, TQAlias::vsNone);
    EXPECT_EQ(buttons(), QStringLiteral("AED/sc"));
    reenter();
    EXPECT_EQ(items(dlg.VarListBox), QStringList{QString(100, QLatin1Char('n'))});
}

// Add accepts a name that differs only in case, so both records exist. Edit then searches by the
// name of the row and not by its number: row 1, "KIND", finds record 0, "kind", and shows its
// prompt.
TEST_F(VarPage, NamesAreMatchedWithoutCaseSoTheFirstRecordIsAlwaysReached)
{
    enter();
    add("kind", "String", "first");
    add("KIND", "String", "second");
    EXPECT_EQ(bytes().size(), 2 * kRec);
    EXPECT_EQ(items(dlg.VarListBox), (QStringList{"kind", "KIND"}));
    select(1);
    userClick(dlg.EditBtn);
    EXPECT_EQ(dlg.PromptEdit->text(), QStringLiteral("first"));
}

TEST_F(VarPage, NamesAndTextAreStoredInThePackageCodePage)
{
    enter();
    add(QStringLiteral("Größe"), "Real", QStringLiteral("Preis in €"));
    const QByteArray f = bytes();
    // The literal is split before the "e" because that is a hex digit too and would be read as
    // part of the escape. In Windows-1252 the two letters are F6 and DF, and the euro sign below
    // is 80, one byte each.
    EXPECT_EQ(fieldOf(f, 0, kName), QByteArray("Gr\xF6\xDF" "e"));
    EXPECT_EQ(fieldOf(f, 0, kPrompt), QByteArray("Preis in \x80"));
    reenter();
    EXPECT_EQ(items(dlg.VarListBox), QStringList{QStringLiteral("Größe")});
}

TEST_F(VarPage, DeleteMarksTheRecordAndPackRemovesItKeepingTheOthersByteForByte)
{
    enter();
    add("One", "String", "first");
    add("Two", "StringList", "second", "x\ny");
    add("Three", "Date", "third");
    const QByteArray before = bytes();

    select(1);
    userClick(dlg.DelBtn);
    QByteArray f = bytes();
    ASSERT_EQ(f.size(), 3 * kRec);
    // Delete overwrites the name and leaves type, prompt and values, so the file keeps its three
    // records and no other record moves. The space is given back only by Pack.
    EXPECT_EQ(fieldOf(f, 1, kName), "$$$Deleted");
    EXPECT_EQ(fieldOf(f, 1, kType), "StringList");
    EXPECT_EQ(fieldOf(f, 1, kPrompt), "second");
    EXPECT_EQ(valueLengths(f, 1), lengths({1, 1}));
    EXPECT_EQ(f.left(kRec), before.left(kRec));
    EXPECT_EQ(f.mid(2 * kRec), before.mid(2 * kRec));
    EXPECT_EQ(items(dlg.VarListBox), (QStringList{"One", "Three"}));
    EXPECT_EQ(fields(), (QStringList{"", "", "", ""}));
    EXPECT_EQ(buttons(), QStringLiteral("AED/sc"));
    EXPECT_EQ(dlg.VarStatus, TQAlias::vsNone);

    packByMenu();
    f = bytes();
    ASSERT_EQ(f.size(), 2 * kRec);
    EXPECT_EQ(f.left(kRec), before.left(kRec));
    // The third record moves up from offset 2 * kRec to kRec, with the same bytes and in the same
    // order.
    EXPECT_EQ(f.mid(kRec), before.mid(2 * kRec));
    EXPECT_EQ(items(dlg.VarListBox), (QStringList{"One", "Three"}));
    // The file is open again: the page goes on working on the packed file.
    add("Four", "Integer", "fourth");
    EXPECT_EQ(fieldOf(bytes(), 2, kName), "Four");
    // No temporary file is left beside it.
    EXPECT_EQ(dir.entries(), QStringList{"Queries.Var"});
}

// The mark is an ordinary name and not a separate flag, so a variable given that name cannot be
// told from a deleted one. It shows after Add, because the typed name goes into the list, and
// vanishes once the list is read from the file.
TEST_F(VarPage, AVariableNamedLikeTheDeletedMarkIsHiddenOnReloadAndPackedAway)
{
    enter();
    add("Keep", "String", "k");
    add("$$$Deleted", "String", "d");
    EXPECT_EQ(items(dlg.VarListBox), (QStringList{"Keep", "$$$Deleted"}));
    reenter();
    EXPECT_EQ(items(dlg.VarListBox), QStringList{"Keep"});
    packByMenu();
    EXPECT_EQ(bytes().size(), kRec);
    EXPECT_EQ(fieldOf(bytes(), 0, kName), "Keep");
}

// --- the page's states ----------------------------------------------------------------------------

TEST_F(VarPage, CancelKeepsWhatWasTypedAndLeavesTheFile)
{
    enter();
    add("One", "String", "first");
    const QByteArray before = bytes();
    select(0);
    userClick(dlg.EditBtn);
    typeText(dlg.PromptEdit, "changed");
    userClick(dlg.CancelBtn);
    // Cancel ends the edit but does not reload the fields, so the screen and the file differ
    // afterwards.
    EXPECT_EQ(dlg.PromptEdit->text(), QStringLiteral("changed"));
    EXPECT_EQ(bytes(), before);
    EXPECT_EQ(buttons(), QStringLiteral("AED/sc"));
    EXPECT_EQ(dlg.VarStatus, TQAlias::vsNone);
}

TEST_F(VarPage, ClickingANameShowsItWithoutChangingThePagesState)
{
    enter();
    add("One", "String", "first");
    add("Two", "StringList", "second", "a\nb");
    select(1);
    EXPECT_EQ(fields(), (QStringList{"Two", "StringList", "second", "a\nb"}));
    EXPECT_EQ(dlg.VarStatus, TQAlias::vsNone);
    EXPECT_EQ(buttons(), QStringLiteral("AED/sc"));
    select(0);
    // The empty fourth entry shows that the values of "Two" are cleared when a variable without a
    // pick list is shown.
    EXPECT_EQ(fields(), (QStringList{"One", "String", "first", ""}));
    EXPECT_FALSE(dlg.RecStrList->isEnabled());
}

// Regression: a click during an edit used to drop the edit's state (a later Save stored nothing) or,
// by moving the selection, could make Save overwrite the clicked variable.
TEST_F(VarPage, AClickDuringAnEditKeepsTheEditAndItsRecord)
{
    enter();
    add("One", "String", "first");
    add("Two", "String", "second");
    const QByteArray before = bytes();
    select(0);
    userClick(dlg.EditBtn);
    typeText(dlg.PromptEdit, "changed");
    // The click lands on another row while record 0 is being edited. The fields must keep the
    // typed text, and the Save below must still go to record 0, whatever row is selected then.
    select(1);
    EXPECT_EQ(dlg.VarStatus, TQAlias::vsEdit);
    EXPECT_EQ(dlg.PromptEdit->text(), QStringLiteral("changed"));
    EXPECT_EQ(buttons(), QStringLiteral("aed/SC"));
    userClick(dlg.SaveBtn);
    const QByteArray f = bytes();
    EXPECT_EQ(fieldOf(f, 0, kPrompt), "changed");
    EXPECT_EQ(f.mid(kRec), before.mid(kRec));
}

TEST_F(VarPage, APickListOfMoreThanAHundredLinesIsRefusedBeforeAnythingIsStored)
{
    enter();
    QStringList lines;
    for (int i = 0; i < 101; ++i)
        lines << QStringLiteral("v%1").arg(i);
    userClick(dlg.AddBtn);
    typeFields("Many", "StringList", "Pick");
    // Set directly, without typing. The lines run from v0 to v100, one more than the record has
    // fields for.
    dlg.RecStrList->setPlainText(lines.join('\n'));
    {
        ErrorCapture errors;
        userClick(dlg.SaveBtn);
        EXPECT_EQ(errors.messages(), QStringList{"A pick list holds at most 100 values; this one has 101 lines."});
    }
    EXPECT_EQ(bytes().size(), 0);
    EXPECT_TRUE(items(dlg.VarListBox).isEmpty());
    // The refusal comes before any write and keeps the add pending, so the user can shorten the
    // list and save again, as the test does next.
    EXPECT_EQ(dlg.VarStatus, TQAlias::vsAdd);
    EXPECT_EQ(buttons(), QStringLiteral("aed/SC"));
    lines.removeLast();
    dlg.RecStrList->setPlainText(lines.join('\n'));
    userClick(dlg.SaveBtn);
    // No length is zero, so all 100 fields are filled; the last one, with index 99, holds "v99".
    EXPECT_EQ(valueLengths(bytes(), 0).count(0), 0);
    EXPECT_EQ(fieldOf(bytes(), 0, valueField(99)), "v99");
}

TEST_F(VarPage, EditOrDeleteWithNothingSelectedReportsTheIndexError)
{
    enter();
    add("One", "String", "first");
    for (QPushButton *b : {dlg.EditBtn, dlg.DelBtn}) {
        // Text is put into the name field first, so that the check below can tell a field that was
        // cleared from one that was empty all along.
        typeText(dlg.VarEdit, "typed");
        dlg.VarListBox->setCurrentRow(-1);
        ErrorCapture errors;
        userClick(b);
        EXPECT_EQ(errors.messages(), QStringList{"List index out of bounds (-1)"}) << b->objectName().toStdString();
        EXPECT_EQ(dlg.VarEdit->text(), QString());
        EXPECT_EQ(dlg.VarStatus, TQAlias::vsNone);
    }
    EXPECT_EQ(fieldOf(bytes(), 0, kName), "One");
}

TEST_F(VarPage, TheTypeBoxEnablesThePickListOnlyForStringList)
{
    enter();
    userClick(dlg.AddBtn);
    // Taken right after Add, while the type is empty and the pick list disabled: the reference for
    // both colour checks below.
    const QColor inactive = dlg.RecStrList->palette().color(QPalette::Base);
    typeText(dlg.VarTypeBox, "StringList");
    EXPECT_TRUE(dlg.RecStrList->isEnabled());
    EXPECT_NE(dlg.RecStrList->palette().color(QPalette::Base), inactive);
    // The type is compared with case, unlike variable names: "stringlist" switches the pick list
    // off again.
    typeText(dlg.VarTypeBox, "stringlist");
    EXPECT_FALSE(dlg.RecStrList->isEnabled());
    EXPECT_EQ(dlg.RecStrList->palette().color(QPalette::Base), inactive);
}

TEST_F(VarPage, AFileThatCannotBeOpenedIsToldAndLaterStepsFail)
{
    // The directory does not exist, so the file can be neither opened nor created.
    dlg.DataFile = dir.file(QStringLiteral("missing/Queries"));
    // The message box appears inside enter(), so its handler must be in place before that call.
    ModalDriver::expect([](QWidget *box) {
        EXPECT_EQ(ModalDriver::find<QLabel>(box, QStringLiteral("Message"))->text(), QStringLiteral("Cannot Close File"));
        ModalDriver::click(box, QStringLiteral("OK"));
    });
    enter();
    EXPECT_TRUE(items(dlg.VarListBox).isEmpty());
    ErrorCapture errors;
    add("One", "String", "first");
    EXPECT_EQ(errors.messages(), QStringList{"I/O error 103"});
    // The name is not listed, because the write failed: a row appears only for a record that was
    // stored.
    EXPECT_TRUE(items(dlg.VarListBox).isEmpty());
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("missing/Queries.Var"))));
}

// --- pack under failures ----------------------------------------------------------------------------

TEST_F(VarPage, PackLeavesTheOldFileOrTheNewOneWhicheverFileCallFails)
{
    enter();
    add("One", "String", "first");
    add("Two", "String", "second");
    add("Three", "String", "third");
    select(1);
    userClick(dlg.DelBtn);
    const QByteArray old = bytes();
    const QByteArray packed = old.left(kRec) + old.mid(2 * kRec);

    // A first pack without faults counts the file calls, so that the loop can fail each one in
    // turn and follows by itself when the number of calls changes.
    vandra::fs::FaultInjection::countOnly();
    packByMenu();
    const int calls = vandra::fs::FaultInjection::calls();
    vandra::fs::FaultInjection::disarm();
    ASSERT_EQ(bytes(), packed);
    // Keeps the loop from passing with next to nothing to fail, should the pack stop going through
    // the counted file calls.
    ASSERT_GT(calls, 4);

    for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE(n);
        // Each round starts from the unpacked file. It is replaced beneath the open page, so
        // reenter() is needed to make the page open and list it again.
        putFile(var(), old);
        reenter();
        ASSERT_EQ(items(dlg.VarListBox), (QStringList{"One", "Three"}));
        ErrorCapture errors;
        {
            // The scope covers the pack alone: it ends before the result is read and the page
            // reopened, so the fault cannot hit those steps.
            vandra::fs::FaultScope fault(n);
            packByMenu();
        }
        const QByteArray now = bytes();
        EXPECT_TRUE(now == old || now == packed) << "a torn file of " << now.size() << " bytes";
        // With the old file still in place the user must get exactly one message. For a packed
        // file no count is checked, since the failing call may come after the new file has taken
        // its place.
        if (now == old)
            EXPECT_EQ(errors.messages().size(), 1) << "a pack that changed nothing was reported as done";
        EXPECT_EQ(dir.entries(), QStringList{"Queries.Var"});
        // The page works on whatever the file now holds.
        reenter();
        // One expected list serves both outcomes: the old file hides its deleted record, the
        // packed one no longer has it.
        EXPECT_EQ(items(dlg.VarListBox), (QStringList{"One", "Three"}));
    }
}

// --- damaged files --------------------------------------------------------------------------------

struct DamageCase {
    const char *name;
    QByteArray file;
    QStringList listed;
    QString message;   // %1 is the file's path
};

void PrintTo(const DamageCase &c, std::ostream *os) { *os << c.name; }

// VarPage is already a GoogleTest fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class DamagedFile : public VarPage, public ::testing::WithParamInterface<DamageCase>
{
};

// Takes the record by value, so the shared records below stay unchanged.
static QByteArray withByte(QByteArray rec, int offset, char value)
{
    rec[offset] = value;
    return rec;
}

static const QByteArray kGood0 = varRecord("Kind", "StringList", "Pick", {"A", "B"});
static const QByteArray kGood1 = varRecord("Min", "Integer", "Lowest");

// Each field is a length byte followed by its text: VarName at 0 (1 + 100 bytes), VarType at 101
// (1 + 10), VarPrompt at 112 (1 + 255), and value i at 368 + 101 * i. The last value, index 99,
// has its length byte at 10367, and the record ends at 10468. The byte 150 must be read as
// unsigned to be reported as 150. In the first case a sound record follows the damaged one and
// still is not listed.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFile,
    ::testing::Values(
        DamageCase{"NameTooLong", kGood0 + withByte(kGood1, 0, char(150)) + kGood0, {"Kind"},
                   "Variables file \"%1\" is damaged: record 1: VarName has the length 150 where at most 100 fit. "
                   "Only the records before that are read, and the file is not changed."},
        DamageCase{"TypeTooLong", withByte(kGood0, 101, char(11)), {},
                   "Variables file \"%1\" is damaged: record 0: VarType has the length 11 where at most 10 fit. "
                   "Only the records before that are read, and the file is not changed."},
        DamageCase{"LastValueTooLong", kGood1 + withByte(kGood0, 368 + 101 * 99, char(101)), {"Min"},
                   "Variables file \"%1\" is damaged: record 1: VarValues[99] has the length 101 where at most 100 "
                   "fit. Only the records before that are read, and the file is not changed."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_P(DamagedFile, IsListedAsFarAsItIsSoundAndNeverWritten)
{
    const DamageCase &c = GetParam();
    putFile(var(), c.file);
    const QString message = c.message.arg(var());
    {
        ErrorCapture errors;
        enter();
        EXPECT_EQ(errors.messages(), QStringList{message});
    }
    EXPECT_EQ(items(dlg.VarListBox), c.listed);
    ErrorCapture errors;
    add("New", "String", "refused");
    EXPECT_EQ(dlg.VarStatus, TQAlias::vsAdd);   // the refused Save keeps the add pending
    userClick(dlg.CancelBtn);
    packByMenu();
    // The TypeTooLong case is damaged in record 0, so it lists nothing and has no row to click.
    if (!c.listed.isEmpty()) {
        select(0);
        userClick(dlg.DelBtn);
    }
    // The number of messages depends on the case, so only their text is compared. Two are certain,
    // from the refused Add and from Pack, which unlike on a torn file is refused here.
    for (const QString &m : errors.messages())
        EXPECT_EQ(m, message);
    EXPECT_GE(errors.messages().size(), 2);
    EXPECT_EQ(bytes(), c.file);
}

// --- torn files ------------------------------------------------------------------------------------

// A file that ends in a torn record (a killed append of an older version, a partial copy) lists its
// whole records and says so; Add, Edit and Delete are refused until Pack, which keeps every whole
// record, repairs it. Regression: such a file used to be frozen, Pack refused as well.
struct TornCase {
    const char *name;
    QByteArray whole;   // the whole records
    // From 1 to kRec - 1: with 0 or a full record the size would be a multiple of kRec and the
    // file would count as whole.
    int tornBytes;
    QStringList listed;
};

void PrintTo(const TornCase &c, std::ostream *os) { *os << c.name; }

class TornFile : public VarPage, public ::testing::WithParamInterface<TornCase>
{
};

INSTANTIATE_TEST_SUITE_P(
    Cases, TornFile,
    ::testing::Values(TornCase{"KilledAppend", kGood0 + kGood1 + kGood0, 7080, {"Kind", "Min", "Kind"}},
                      TornCase{"OneTrailingByte", kGood1, 1, {"Min"}},
                      TornCase{"LastRecordAllButOneByte", kGood0 + kGood1, kRec - 1, {"Kind", "Min"}},
                      TornCase{"OnlyATornRecord", QByteArray(), 500, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_P(TornFile, ListsItsWholeRecordsAndPackRepairsIt)
{
    const TornCase &c = GetParam();
    // The torn part is the start of a sound record, as a broken-off append would leave it. In the
    // KilledAppend case 7080 bytes follow 3 * 10468 = 31404, which makes a file of 38484 bytes.
    const QByteArray torn = c.whole + varRecord("Torn", "String", "cut").left(c.tornBytes);
    putFile(var(), torn);
    const QString message = QStringLiteral("Variables file \"%1\" ends in a torn record: %2 bytes past its %3 whole "
                                           "records of 10468 bytes. The whole records are read; Pack removes the torn "
                                           "one and keeps every whole record. Until then the file is not changed.")
                                .arg(var()).arg(c.tornBytes).arg(c.whole.size() / kRec);
    {
        ErrorCapture errors;
        enter();
        EXPECT_EQ(errors.messages(), QStringList{message});
    }
    EXPECT_EQ(items(dlg.VarListBox), c.listed);
    {
        ErrorCapture errors;
        add("New", "String", "refused");
        EXPECT_EQ(errors.messages(), QStringList{message});
        userClick(dlg.CancelBtn);
    }
    EXPECT_EQ(bytes(), torn);

    packByMenu();
    // Exactly the whole records remain, byte for byte. In the OnlyATornRecord case that is an
    // empty file, and the record added at the end becomes record 0.
    EXPECT_EQ(bytes(), c.whole);
    EXPECT_EQ(dir.entries(), QStringList{"Queries.Var"});
    // Repaired: the page lists the same names and writes again.
    {
        ErrorCapture errors;
        reenter();
        // The reload must be silent, which shows that the page judges the file afresh when it
        // opens it and does not keep the earlier finding.
        EXPECT_EQ(errors.messages(), QStringList());
    }
    EXPECT_EQ(items(dlg.VarListBox), c.listed);
    add("New", "String", "now stored");
    EXPECT_EQ(bytes().size(), c.whole.size() + kRec);
    EXPECT_EQ(fieldOf(bytes(), int(c.whole.size() / kRec), kName), QByteArray("New"));
}

// --- bytes the code page leaves undefined ---------------------------------------------------------

// Windows-1252 has no characters for 0x81, 0x8D, 0x8F, 0x90 and 0x9D. Regression: they read as U+FFFD
// and were written back as '?'.
TEST_F(VarPage, BytesWithoutACharacterSurviveAnEditAndAPack)
{
    const QByteArray odd("\x81\x8d\x8f\x90\x9d", 5);
    // Every kind of field carries the five bytes, within its width: the type has 8 of its 10. The
    // prompt also ends in E9, an ordinary letter of the code page, to show that normal decoding
    // still works beside them.
    const QByteArray rec = varRecord("Odd" + odd, "Str" + odd, "Prompt " + odd + "\xe9", {"v" + odd, "w"});
    // The deleted record gives the pack something to remove, so the first record really is copied.
    putFile(var(), rec + varRecord("$$$Deleted", "String", "gone"));
    enter();
    ASSERT_EQ(items(dlg.VarListBox).size(), 1);
    select(0);
    userClick(dlg.EditBtn);
    // Edit turns the bytes into text for the widgets and Save turns that text back, so each byte
    // has to survive both conversions and the widgets between them.
    userClick(dlg.SaveBtn);   // written back as read
    const QByteArray after = bytes();
    EXPECT_EQ(fieldOf(after, 0, kName), "Odd" + odd);
    EXPECT_EQ(fieldOf(after, 0, kType), "Str" + odd);
    EXPECT_EQ(fieldOf(after, 0, kPrompt), "Prompt " + odd + "\xe9");
    EXPECT_EQ(fieldOf(after, 0, valueField(0)), "v" + odd);
    EXPECT_EQ(fieldOf(after, 0, valueField(1)), QByteArray("w"));
    packByMenu();
    EXPECT_EQ(bytes(), after.left(kRec));
}

// --- picture ----------------------------------------------------------------------------------------

TEST_F(VarPage, IsRendered)
{
    enter();
    add("Kind", "StringList", "Pick a kind", "Tool\nPart");
    add("Min", "Integer", "Lowest count");
    // "Kind" is chosen because its type enables the pick list, so the picture shows every field
    // filled.
    select(0);
    vandra::test::renderToPng(&dlg, QStringLiteral("qbuilder_Variables_filled"));
}
