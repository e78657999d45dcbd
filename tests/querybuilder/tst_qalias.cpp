// The builder dialog as its user works it: the saved-query list and its file, the design views, the
// move buttons and drags of the table, field and order lists, the Link Table page over a real SQLite
// alias, and the Calc.Field page.
#include "QBTestSupport.h"

#include "support/ErrorCapture.h"
#include "support/Render.h"
#include "support/TempDir.h"

#include "platform/core/FileLayer.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace qbtest;

namespace {

// The file is opened without the Text flag, so CR and LF come back as stored and the tests can
// compare exact bytes. A file that cannot be opened gives a null array, which compares equal to an
// empty one; a test that must tell a missing file from an empty one asks QFile::exists.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// ASSERT_TRUE needs a void function and leaves only this one: after a failed open the calling test
// still runs on. The bytes are flushed when f goes out of scope on return, before the caller shows
// a dialog that reads the file.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class Dialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Fixture::instance();
        // Must be set before show(), because the shown dialog derives its .SLD and .Var names from
        // it. The test folder keeps the tests away from each other's lists.
        dlg.DataFile = dir.file(QStringLiteral("Queries"));
    }
    QString sld() const { return dir.file(QStringLiteral("Queries.SLD")); }
    // The default argument is a null array and writes nothing, so show() starts without a list
    // file, while show("") would write an empty one. The file has to be written first because the
    // dialog fills its list when shown.
    void show(const QByteArray &listFile = {})
    {
        if (!listFile.isNull())
            writeBytes(sld(), listFile);
        dlg.show();
    }
    // Design view, the Result page entered, the description typed.
    void designAndDescribe(const QString &description)
    {
        // The order matters: the list page has no tabs, so the Result tab can be clicked only
        // after Add has opened the design view. Entering the Result page puts generated SQL into
        // GenSQL ("SELECT *" when no table is chosen), so a test that wants its own SQL sets it
        // after this call.
        userClick(dlg.SelAddBtn);
        clickTab(dlg, TQAlias::ResultSheetIndex);
        typeText(dlg.DescEdit, description);
    }

    // Declared before dlg so that it is destroyed after it: the folder still exists while the
    // dialog is torn down.
    vandra::test::TempDir dir;
    TQAlias dlg;
};

} // namespace

// --- opening, picking, closing ---------------------------------------------------------------

TEST_F(Dialog, OpensOnTheSavedQueryListWithoutTabs)
{
    show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Query Builder Ver 1.0"));
    // 391 x 325 as designed, wider only where this face needs more room for the whole tab strip.
    EXPECT_EQ(dlg.height(), 325);
    EXPECT_GE(dlg.width(), 391);
    // Integer arithmetic: 391 * 13 / 10 = 5083 / 10 = 508, so widths from 391 to 508 pass.
    EXPECT_LE(dlg.width(), 391 * 13 / 10);
    EXPECT_EQ(dlg.PageControl->currentWidget(), dlg.SelectQuerySheet);
    EXPECT_TRUE(visibleTabs(dlg).isEmpty());
    EXPECT_EQ(dlg.DisplaySelectBox->count(), 0);   // no list file yet
    EXPECT_EQ(dlg.SLDFileName, dlg.DataFile + ".SLD");
    EXPECT_EQ(dlg.VarFileName, dlg.DataFile + ".Var");
}

// `line` has no line end; the test adds it. `shown` is expected both in the list and in the
// description edit, `picked` in SQLText. `name` becomes part of the test name, so it must be
// unique and hold only letters, digits and underscores.
struct PickCase {
    const char *name;
    QByteArray line;
    QString shown, picked;
};

// Dialog is already a ::testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class Picking : public Dialog, public ::testing::WithParamInterface<PickCase>
{};

TEST_P(Picking, ShowsTheDescriptionAndPicksTheSqlPart)
{
    const PickCase &c = GetParam();
    // The case is the second entry, so a pick that ignored the clicked row would return "SELECT 1"
    // and fail.
    show("First\tSELECT 1\r\n" + c.line + "\r\n");
    ASSERT_EQ(items(dlg.DisplaySelectBox), (QStringList{"First", c.shown}));
    clickItem(dlg.DisplaySelectBox, 1);
    EXPECT_EQ(dlg.DisplaySelectEdit->text(), c.shown);
    // Set beforehand so that the last check proves the pick replaced the caller's text.
    dlg.SQLText = QStringLiteral("handed in");
    userClick(dlg.SelectedBtn);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.SQLText, c.picked);
}

// A line splits at its first tab only: "A\tB\tC" shows "A" and picks "B\tC". Without a tab the
// description is empty and the whole line is SQL; with a leading tab the description is empty too,
// but the tab is not part of the SQL.
INSTANTIATE_TEST_SUITE_P(Lines, Picking,
                         ::testing::Values(PickCase{"DescriptionTabSql", "Sales\tSELECT *", "Sales", "SELECT *"},
                                           PickCase{"SecondTabBelongsToSql", "A\tB\tC", "A", "B\tC"},
                                           PickCase{"NoTabIsAllSql", "SELECT 2", "", "SELECT 2"},
                                           PickCase{"EmptyDescription", "\tSELECT 3", "", "SELECT 3"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Accepted alone does not tell a caller that a query was chosen. In the same situation QueryPicked
// stays false, as tst_lists.cpp checks.
TEST_F(Dialog, SelectedWithNothingSelectedClosesWithOkAndKeepsTheSql)
{
    show("Sales\tSELECT *\r\n");
    dlg.SQLText = QStringLiteral("handed in");
    userClick(dlg.SelectedBtn);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.SQLText, QStringLiteral("handed in"));
}

TEST_F(Dialog, ClosingWithoutAPickCancelsAndKeepsTheSql)
{
    // Each way out ends its dialog, so each gets a fresh one and dlg only lends its DataFile. The
    // Close button is used on the Result page, hence the detour through the design view.
    for (const bool closeBox : {true, false}) {
        TQAlias d;
        d.DataFile = dlg.DataFile;
        d.SQLText = QStringLiteral("handed in");
        d.show();
        if (closeBox) {
            d.close();
        } else {
            userClick(d.SelAddBtn);
            clickTab(d, TQAlias::ResultSheetIndex);
            userClick(d.Button2);
        }
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), QDialog::Rejected) << (closeBox ? "close box" : "Close button");
        EXPECT_EQ(d.SQLText, QStringLiteral("handed in"));
    }
}

// --- design views --------------------------------------------------------------------------------

TEST_F(Dialog, AddShowsTheDesignPagesOfTheResultType)
{
    // The criteria type drops the table, field and order pages and opens on Criteria, although
    // Variables is its first tab; the SQL type opens on Alias, its first tab.
    struct {
        TQBResultType type;
        QStringList tabs;
        QWidget *page;
    } rows[] = {
        {qrSQL, {"Alias", "Link Table", "Variables", "Fields", "Order", "Calc.Field", "Criteria", "Result"},
         dlg.AliasSheet},
        {qrCriteria, {"Variables", "Criteria", "Result"}, dlg.CrtSheet},
    };
    for (const auto &r : rows) {
        TQAlias d;
        d.DataFile = dlg.DataFile;
        d.ResultType = r.type;
        d.show();
        userClick(d.SelAddBtn);
        EXPECT_EQ(visibleTabs(d), r.tabs);
        // r.page belongs to the fixture's dlg while d is another dialog, so the pointers can never
        // be equal; the object names can.
        EXPECT_EQ(d.PageControl->currentWidget()->objectName(), r.page->objectName());
    }
}

TEST_F(Dialog, CallerCanHideTheAddAndDeleteButtons)
{
    // isVisible() is true only while the dialog itself is on screen. Without this call the check
    // on SelAddBtn would pass for the wrong reason and the one on SelectedBtn would fail.
    show();
    dlg.SelAddBtn->setVisible(false);
    dlg.SelDelBtn->setVisible(false);
    EXPECT_FALSE(dlg.SelAddBtn->isVisible());
    EXPECT_TRUE(dlg.SelectedBtn->isVisible());
}

// --- saving and deleting ---------------------------------------------------------------------------

TEST_F(Dialog, SaveWithoutDescriptionIsRefusedAndStoresNothing)
{
    show("Old\tSELECT 1\r\n");
    designAndDescribe(QString());
    vandra::test::ErrorCapture errors;
    userClick(dlg.Button1);
    EXPECT_EQ(errors.messages(), QStringList{"Must have description !"});
    // A refusal leaves the user on the Result page with the input at hand; SavedEntriesNeverSplit
    // relies on this when it goes from one refused row to the next.
    EXPECT_EQ(dlg.PageControl->currentWidget(), dlg.ResultSheet);
    EXPECT_EQ(readBytes(sld()), QByteArray("Old\tSELECT 1\r\n"));
    EXPECT_EQ(dlg.DisplaySelectBox->count(), 1);
}

TEST_F(Dialog, SaveAppendsOneLineAndReturnsToTheList)
{
    show("Old\tSELECT 1\r\n");
    designAndDescribe(QStringLiteral("X"));
    // Set after the Result page is entered, since entering it would overwrite the text with
    // generated SQL.
    dlg.GenSQL->setPlainText(QStringLiteral("SELECT * FROM Parts"));
    userClick(dlg.Button1);
    // An entry is written as description, tab, SQL and CR LF, after the lines already there.
    EXPECT_EQ(readBytes(sld()), QByteArray("Old\tSELECT 1\r\nX\tSELECT * FROM Parts\r\n"));
    EXPECT_EQ(items(dlg.DisplaySelectBox), (QStringList{"Old", "X"}));
    EXPECT_EQ(dlg.PageControl->currentWidget(), dlg.SelectQuerySheet);
    EXPECT_TRUE(visibleTabs(dlg).isEmpty());
    // The new entry is picked like any other.
    clickItem(dlg.DisplaySelectBox, 1);
    userClick(dlg.SelectedBtn);
    EXPECT_EQ(dlg.SQLText, QStringLiteral("SELECT * FROM Parts"));
}

TEST_F(Dialog, FirstSaveCreatesTheListFile)
{
    show();
    // Without this precondition the test could pass on a file that already existed, and readBytes
    // could not show the difference for an empty one.
    ASSERT_FALSE(QFile::exists(sld()));
    designAndDescribe(QStringLiteral("Mine"));
    userClick(dlg.Button1);
    EXPECT_EQ(readBytes(sld()), QByteArray("Mine\tSELECT *\r\n"));
}

// A description is not a key: entries are told apart by their row. Empty SQL still gets its tab,
// so "X\t" reads back as description X with no SQL; a bare "X" would read back as SQL without a
// description.
TEST_F(Dialog, DuplicateDescriptionsAndEmptySqlAreStoredAsTheyAre)
{
    show("X\tSELECT 1\r\n");
    designAndDescribe(QStringLiteral("X"));
    dlg.GenSQL->clear();
    userClick(dlg.Button1);
    EXPECT_EQ(readBytes(sld()), QByteArray("X\tSELECT 1\r\nX\t\r\n"));
}

// An entry is one line: a line break left in the SQL used to split it into two entries on reading.
TEST_F(Dialog, SavedEntriesNeverSplit)
{
    // Each break, whether LF or CR LF, becomes one blank. Where a blank would change the meaning
    // the save is refused: after "-- all" the joined "FROM Parts" would become part of the
    // comment, and inside 'a\nb' the literal would get another value.
    const struct {
        const char *name;
        QString desc, sql;
        QString saved;   // the SQL part of the entry as read back; empty: refused
        const char *message;
    } rows[] = {
        {"BreaksJoinedWithABlank", "Two", "SELECT *\nFROM Parts\r\nWHERE 1=1", "SELECT * FROM Parts WHERE 1=1", nullptr},
        {"BreakInABlockCommentJoined", "Three", "SELECT * /* a\nb */ FROM Parts", "SELECT * /* a b */ FROM Parts", nullptr},
        {"BreakAfterALineCommentRefused", "Four", "SELECT * -- all\nFROM Parts", {},
         "The SQL has a line break inside a quoted text or after a \"--\" comment; it cannot be saved on one line. "
         "Remove the line break or the comment."},
        {"BreakInsideALiteralRefused", "Five", "SELECT * FROM Parts WHERE Name = 'a\nb'", {},
         "The SQL has a line break inside a quoted text or after a \"--\" comment; it cannot be saved on one line. "
         "Remove the line break or the comment."},
        {"TabInTheDescriptionRefused", "Six\tSix", "SELECT 1", {}, "A description cannot contain a tab or a line break."},
        {"LineBreakInTheDescriptionRefused", "Seven\nSeven", "SELECT 1", {},
         "A description cannot contain a tab or a line break."},
    };
    show();
    // One dialog goes through all rows, so this grows only with accepted ones: it holds Two and
    // Three after the second row and must stay so through the four refusals.
    QStringList expected;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        // A successful save returns to the list, so the first three rows open the design view
        // here; the last three find the Result page still open after the refusal before them.
        if (dlg.PageControl->currentIndex() != TQAlias::ResultSheetIndex)   // still there after a refusal
            designAndDescribe(QString());
        dlg.DescEdit->setText(r.desc);   // pasted: a tab cannot be typed into the edit
        dlg.GenSQL->setPlainText(r.sql);
        // Made anew for each row, so a message from an earlier refusal is not counted again.
        vandra::test::ErrorCapture errors;
        userClick(dlg.Button1);
        if (r.message) {
            EXPECT_EQ(errors.messages(), QStringList{QString::fromUtf8(r.message)});
        } else {
            EXPECT_TRUE(errors.messages().isEmpty());
            expected << r.desc;
        }
        // Read back from the file as a new dialog would.
        TSavedQueryList back;
        back.LoadFromFile(sld());
        // Stops the test on a mismatch, because the next check reads the last entry. The first row
        // is an accepted one, so Count() - 1 is not negative when that happens.
        ASSERT_EQ(back.Count(), expected.size());
        if (!r.message)
            EXPECT_EQ(TSavedQueryList::SQLOf(back.Strings(back.Count() - 1)), r.saved);
        EXPECT_EQ(items(dlg.DisplaySelectBox), expected);
    }
}

TEST_F(Dialog, DeleteRewritesTheFileWithoutTheEntry)
{
    show("One\tSELECT 1\r\nTwo\tSELECT 2\r\nThree\tSELECT 3\r\n");
    // The middle entry is removed so that both a line before it and a line after it must survive.
    clickItem(dlg.DisplaySelectBox, 1);
    userClick(dlg.SelDelBtn);
    EXPECT_EQ(readBytes(sld()), QByteArray("One\tSELECT 1\r\nThree\tSELECT 3\r\n"));
    EXPECT_EQ(items(dlg.DisplaySelectBox), (QStringList{"One", "Three"}));
    // Entries and lines stay in step: the second entry is now the third line of before.
    clickItem(dlg.DisplaySelectBox, 1);
    userClick(dlg.SelectedBtn);
    EXPECT_EQ(dlg.SQLText, QStringLiteral("SELECT 3"));
}

// With nothing chosen the index is -1, and the delete ends in the list's range error in the error
// box before the file or the shown list changes.
TEST_F(Dialog, DeleteWithNothingSelectedReportsTheIndexError)
{
    const QByteArray before("One\tSELECT 1\r\n");
    show(before);
    vandra::test::ErrorCapture errors;
    userClick(dlg.SelDelBtn);
    EXPECT_EQ(errors.messages(), QStringList{"List index out of bounds (-1)"});
    EXPECT_EQ(readBytes(sld()), before);
    EXPECT_EQ(dlg.DisplaySelectBox->count(), 1);
}

TEST_F(Dialog, FailedWriteKeepsTheOldFileAndReportsTheError)
{
    const QByteArray before("One\tSELECT 1\r\n");
    show(before);
    designAndDescribe(QStringLiteral("New"));
    vandra::test::ErrorCapture errors;
    {
        // The inner block ends the injected fault as soon as the click is done, so it cannot reach
        // later file work.
        vandra::fs::FaultScope fault(2);   // the write of the temporary file
        userClick(dlg.Button1);
    }
    ASSERT_EQ(errors.messages().size(), 1);
    EXPECT_EQ(readBytes(sld()), before);
    // The new entry is in the shown list although the write failed, so after such an error the
    // dialog holds One and New while the file still holds only One.
    EXPECT_EQ(items(dlg.DisplaySelectBox), (QStringList{"One", "New"}));
    // Hidden files are listed too, so a leftover temporary file would show up even under a name
    // with a leading dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Queries.SLD"});
}

// A plain TEST, because the Dialog fixture would set DataFile and hide the default. That default
// is a relative name, so the list lands in whatever folder is current.
TEST(DialogDefaults, WithoutDataFileTheListIsQDataFileInTheCurrentFolder)
{
    Fixture::instance();
    vandra::test::TempDir dir;
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    {
        TQAlias d;
        EXPECT_EQ(d.DataFile, QStringLiteral("QDataFile"));
        d.show();
        userClick(d.SelAddBtn);
        clickTab(d, TQAlias::ResultSheetIndex);
        typeText(d.DescEdit, QStringLiteral("Here"));
        userClick(d.Button1);
    }
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow, and before the temporary folder is removed. The inner block has destroyed the dialog
    // by then.
    QDir::setCurrent(old);
    EXPECT_EQ(readBytes(dir.file(QStringLiteral("QDataFile.SLD"))), QByteArray("Here\tSELECT *\r\n"));
}

// --- the list file keeps what it holds ---------------------------------------------------------

struct FileCase {
    const char *name;
    // Raw bytes as they stand in the file; `shown` holds the decoded description of each line,
    // with an empty string for a line that has none.
    QByteArray content;
    QStringList shown;
};

class ListFile : public Dialog, public ::testing::WithParamInterface<FileCase>
{};

// CR, LF and CR LF each end a line, but LF CR counts as two ends. The first case therefore has
// five lines: "no tab", an empty one, "A\tB", "C\tD" and another empty one. In the last case only
// the descriptions are compared as text; the bytes in the SQL part are covered by the byte
// comparison of the whole file.
std::vector<FileCase> fileCases()
{
    const QByteArray longLine = "Long\t" + QByteArray(200000, 'x');
    return {
        {"NoTabEmptyLinesMixedLineEnds", "no tab\n\r\nA\tB\rC\tD\n\r", {"", "", "A", "C", ""}},
        {"LastLineWithoutLineEnd", "A\tB\r\nC\tD", {"A", "C"}},
        {"VeryLongLine", longLine + "\r\n", {"Long"}},
        {"BytesOutsideAscii", "Caf\xe9\tSELECT '\x81\x8d\xff'\r\n\x80\tx\r\n",
         {QString::fromUtf8("Caf\u00e9"), QString::fromUtf8("\u20ac")}},
    };
}

TEST_P(ListFile, SavesBackWhatItLoadedPlusTheChange)
{
    const FileCase &c = GetParam();
    show(c.content);
    EXPECT_EQ(items(dlg.DisplaySelectBox), c.shown);

    designAndDescribe(QStringLiteral("Added"));
    dlg.GenSQL->setPlainText(QStringLiteral("SELECT 9"));
    userClick(dlg.Button1);
    QByteArray expected = c.content;
    // Only a missing last line end is completed: "A\tB\r\nC\tD" gains CR LF before the new line,
    // while a file ending in a lone CR keeps it as it is.
    if (!expected.endsWith('\n') && !expected.endsWith('\r'))
        expected += "\r\n";
    expected += "Added\tSELECT 9\r\n";
    EXPECT_EQ(readBytes(sld()), expected);

    // A saved entry is appended, so the one to delete is the last. Removing it must give back the
    // loaded bytes, except in the case whose last line had no line end.
    clickItem(dlg.DisplaySelectBox, dlg.DisplaySelectBox->count() - 1);
    userClick(dlg.SelDelBtn);
    QByteArray afterDelete = c.content;
    if (!afterDelete.endsWith('\n') && !afterDelete.endsWith('\r'))
        afterDelete += "\r\n";   // the line end written for the line that no longer is last stays
    EXPECT_EQ(readBytes(sld()), afterDelete);
}

INSTANTIATE_TEST_SUITE_P(Files, ListFile, ::testing::ValuesIn(fileCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Dialog, DeletingALineKeepsTheBytesOfTheOthers)
{
    // Three lines with three different ends: CR, LF and CR LF. The deleted line takes its own LF
    // with it, and the others keep both their ends and their bytes outside ASCII.
    show("a\xe9\tx\rDrop\ty\nz\x81\t\r\n");
    clickItem(dlg.DisplaySelectBox, 1);
    userClick(dlg.SelDelBtn);
    EXPECT_EQ(readBytes(sld()), QByteArray("a\xe9\tx\rz\x81\t\r\n"));
}

TEST_F(Dialog, NewTextIsWrittenInThePackageCodePage)
{
    show();
    designAndDescribe(QString::fromUtf8("Caf\u00e9 \u20ac"));
    userClick(dlg.Button1);
    // One byte for each character: \xe9 for the accented e and \x80 for the euro sign, where UTF-8
    // would need two and three.
    EXPECT_EQ(readBytes(sld()), QByteArray("Caf\xe9 \x80\tSELECT *\r\n"));
}

// --- move buttons ------------------------------------------------------------------------------------

struct MovePage {
    const char *name;
    int page;
    // Pointers to members, because the parameter values exist before any dialog does; left(),
    // right() and button() apply them to the fixture's dlg. Values must follow the declared order:
    // one and all go right, allBack and oneBack go left.
    TQBListBox *TQAlias::*left;
    TQBListBox *TQAlias::*right;
    QToolButton *TQAlias::*one, *TQAlias::*all, *TQAlias::*allBack, *TQAlias::*oneBack;
};

class MoveButtons : public Dialog, public ::testing::WithParamInterface<MovePage>
{
protected:
    void SetUp() override
    {
        Dialog::SetUp();
        show();
        userClick(dlg.SelAddBtn);
        clickTab(dlg, GetParam().page);
        // Cleared after the page is entered, since entering a page can fill its lists and the
        // tests count rows from their own items.
        left()->clear();
        right()->clear();
    }
    TQBListBox *left() { return dlg.*(GetParam().left); }
    TQBListBox *right() { return dlg.*(GetParam().right); }
    QToolButton *button(QToolButton *TQAlias::*b) { return dlg.*b; }
};

TEST_P(MoveButtons, MoveSelectedAndAllItemsBothWays)
{
    const MovePage &p = GetParam();
    EXPECT_EQ(button(p.one)->text(), ">");
    EXPECT_EQ(button(p.all)->text(), ">>");
    EXPECT_EQ(button(p.allBack)->text(), "<<");
    EXPECT_EQ(button(p.oneBack)->text(), "<");

    left()->addItems({"A", "B", "C", "D"});
    clickItem(left(), 1);
    clickItem(left(), 3, true);
    userClick(button(p.one));
    EXPECT_EQ(items(left()), (QStringList{"A", "C"}));
    EXPECT_EQ(items(right()), (QStringList{"B", "D"}));

    userClick(button(p.one));   // nothing selected any more: nothing moves
    EXPECT_EQ(items(right()), (QStringList{"B", "D"}));

    // Row 1 of the right list is D. A single move appends, so D lands behind A and C.
    clickItem(right(), 1);
    userClick(button(p.oneBack));
    EXPECT_EQ(items(left()), (QStringList{"A", "C", "D"}));
    EXPECT_EQ(items(right()), (QStringList{"B"}));

    userClick(button(p.all));
    // Moving all puts the arriving items in front of those already there: A, C, D and then B.
    // Moving selected items appends them instead. The way back below follows the same rule, with E
    // ending up last.
    EXPECT_EQ(items(right()), (QStringList{"A", "C", "D", "B"}));
    EXPECT_TRUE(items(left()).isEmpty());

    left()->addItems({"E"});
    userClick(button(p.allBack));
    EXPECT_EQ(items(left()), (QStringList{"A", "C", "D", "B", "E"}));
    EXPECT_TRUE(items(right()).isEmpty());
}

// The button numbers run in groups of four in the order >, >>, <<, <. SpeedButton5 is left out
// because it makes links on the Link Table page.
INSTANTIATE_TEST_SUITE_P(
    Pages, MoveButtons,
    ::testing::Values(MovePage{"Tables", TQAlias::AliasSheetIndex, &TQAlias::TableBox, &TQAlias::SelectedTableBox,
                               &TQAlias::SpeedButton1, &TQAlias::SpeedButton2, &TQAlias::SpeedButton3,
                               &TQAlias::SpeedButton4},
                      MovePage{"Fields", TQAlias::SelectFieldSheetIndex, &TQAlias::FieldsBox,
                               &TQAlias::SelectedFieldsBox, &TQAlias::SpeedButton6, &TQAlias::SpeedButton7,
                               &TQAlias::SpeedButton8, &TQAlias::SpeedButton9},
                      MovePage{"Order", TQAlias::OrderSheetIndex, &TQAlias::SortFieldsBox,
                               &TQAlias::SelectedSortFieldsBox, &TQAlias::SpeedButton10, &TQAlias::SpeedButton11,
                               &TQAlias::SpeedButton12, &TQAlias::SpeedButton13}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Dialog, AllTablesToTheRightPutsTheAvailableOnesFirst)
{
    show();
    userClick(dlg.SelAddBtn);
    dlg.TableBox->SetItems({"A", "B"});
    dlg.SelectedTableBox->SetItems({"C"});
    userClick(dlg.SpeedButton2);
    EXPECT_EQ(items(dlg.SelectedTableBox), (QStringList{"A", "B", "C"}));
    EXPECT_TRUE(items(dlg.TableBox).isEmpty());
    userClick(dlg.SpeedButton3);
    EXPECT_EQ(items(dlg.TableBox), (QStringList{"A", "B", "C"}));
    EXPECT_TRUE(items(dlg.SelectedTableBox).isEmpty());
}

// --- dragging ----------------------------------------------------------------------------------------

struct ReorderCase {
    const char *name;
    int from, to;   // to == 4: below the last item
    QStringList expected;
};

class Reorder : public Dialog, public ::testing::WithParamInterface<ReorderCase>
{};

// The drop index counts after the pressed item has been taken out. Dragging A from 0 to 2 in A B C
// D leaves B C D and inserts at 2, giving B C A D; dragging D from 3 to 1 gives A D B C.
TEST_P(Reorder, DraggingWithinAListPutsThePressedItemAtTheDropIndex)
{
    const ReorderCase &c = GetParam();
    show();
    userClick(dlg.SelAddBtn);
    dlg.SelectedTableBox->SetItems({"A", "B", "C", "D"});
    // The drop is accepted even when nothing changes, as in OntoItself and in PressBelowTheLast,
    // where no item was under the press.
    EXPECT_TRUE(dragItem(dlg.SelectedTableBox, c.from, dlg.SelectedTableBox, c.to));
    EXPECT_EQ(items(dlg.SelectedTableBox), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Drops, Reorder,
                         ::testing::Values(ReorderCase{"FirstOntoThird", 0, 2, {"B", "C", "A", "D"}},
                                           ReorderCase{"LastOntoSecond", 3, 1, {"A", "D", "B", "C"}},
                                           ReorderCase{"FirstBelowTheLast", 0, 4, {"B", "C", "D", "A"}},
                                           ReorderCase{"OntoItself", 2, 2, {"A", "B", "C", "D"}},
                                           ReorderCase{"PressBelowTheLast", 4, 0, {"A", "B", "C", "D"}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Dialog, DraggingSelectedItemsToTheOtherListMovesThemAll)
{
    show();
    userClick(dlg.SelAddBtn);
    dlg.TableBox->SetItems({"A", "B", "C"});
    dlg.SelectedTableBox->SetItems({"X"});
    clickItem(dlg.TableBox, 0);
    clickItem(dlg.TableBox, 2, true);
    // The press lands on an item that is already selected and must keep the whole selection. The
    // drop row does not count between lists: A and C are appended behind X although the drop is on
    // row 0.
    EXPECT_TRUE(dragItem(dlg.TableBox, 2, dlg.SelectedTableBox, 0));
    EXPECT_EQ(items(dlg.SelectedTableBox), (QStringList{"X", "A", "C"}));
    EXPECT_EQ(items(dlg.TableBox), (QStringList{"B"}));
}

TEST_F(Dialog, ListsRefuseDragsThatDoNotComeFromAList)
{
    show();
    userClick(dlg.SelAddBtn);
    dlg.TableBox->SetItems({"A"});
    EXPECT_FALSE(dropOn(dlg.SelectedTableBox, dlg.SpeedButton1));
    EXPECT_EQ(items(dlg.TableBox), QStringList{"A"});
}

// --- caller preparation --------------------------------------------------------------------------------

TEST_F(Dialog, TblDelSelectedTakesTheStartingTablesOutOfTheAvailableOnes)
{
    dlg.TableBox->SetItems({"Parts", "Items", "Extra", "items"});
    dlg.SelectedTableBox->SetItems({"ITEMS", "Missing"});
    // Names match without regard to case, and each selected name removes one entry: "ITEMS" takes
    // out "Items" but leaves "items". "Missing" matches nothing and stays selected.
    dlg.TblDelSelected();
    EXPECT_EQ(items(dlg.TableBox), (QStringList{"Parts", "Extra", "items"}));
    EXPECT_EQ(items(dlg.SelectedTableBox), (QStringList{"ITEMS", "Missing"}));
}

TEST_F(Dialog, AliasChangeListsTheTablesAndEmptiesTheDesignListsButNotTheLinks)
{
    show();
    dlg.AliasBox->setEditText(kSqliteAlias);
    dlg.AliasBoxChange(dlg.AliasBox);
    EXPECT_EQ(items(dlg.TableBox), (QStringList{"Items", "Parts"}));
    dlg.SelectedTableBox->addItem("Parts");
    dlg.SelectedFieldsBox->addItem("Parts.Code");
    dlg.SortFieldsBox->addItem("Parts.Code");
    dlg.LnkConditionBox->addItem("L1");
    dlg.CalcRecStrList->setPlainText("(1) AS One ,");
    // The alias is the same as before, yet the design lists are emptied again: the handler does
    // not compare it with the previous one. Links and calculated fields survive.
    dlg.AliasBoxChange(dlg.AliasBox);
    EXPECT_EQ(items(dlg.TableBox), (QStringList{"Items", "Parts"}));
    for (QListWidget *l : {(QListWidget *)dlg.SelectedTableBox, (QListWidget *)dlg.SelectedFieldsBox,
                           (QListWidget *)dlg.SortFieldsBox})
        EXPECT_EQ(l->count(), 0) << l->objectName().toStdString();
    EXPECT_EQ(items(dlg.LnkConditionBox), QStringList{"L1"});
    EXPECT_EQ(dlg.CalcRecStrList->toPlainText(), QStringLiteral("(1) AS One ,"));
}

TEST_F(Dialog, ShowListsTheAliasNamesAndKeepsTheCallersAlias)
{
    dlg.AliasBox->setEditText(kSqliteAlias);
    show();
    // findText gives -1 for a name that is not listed, so 0 or more means it is there at whatever
    // position.
    EXPECT_GE(dlg.AliasBox->findText(kSqliteAlias), 0);
    EXPECT_GE(dlg.AliasBox->findText(kFilesAlias), 0);
    EXPECT_EQ(dlg.AliasBox->currentText(), kSqliteAlias);
}

TEST_F(Dialog, TypingAnAliasListsItsTablesOrShowsWhyNot)
{
    const struct {
        QString typed;
        QStringList tables, errors;
    } rows[] = {{kSqliteAlias, {"Items", "Parts"}, {}},
                {QStringLiteral("NOSUCHALIAS"), {}, {"Unknown alias 'NOSUCHALIAS'"}}};
    show();
    userClick(dlg.SelAddBtn);
    // Both rows use the same dialog, so the unknown alias must also empty the table list that the
    // first row filled.
    for (const auto &r : rows) {
        vandra::test::ErrorCapture errors;
        typeText(dlg.AliasBox, r.typed, true);
        EXPECT_EQ(items(dlg.TableBox), r.tables) << r.typed.toStdString();
        EXPECT_EQ(errors.messages(), r.errors) << r.typed.toStdString();
        EXPECT_TRUE(dlg.isVisible());
    }
}

// --- Link Table page over a SQLite alias ---------------------------------------------------------------

class LinkPage : public Dialog
{
protected:
    // The alias comes first because it supplies the tables, then the >> button selects them, and
    // the Link Table page is entered last, when its two boxes have both tables to offer.
    void SetUp() override
    {
        Dialog::SetUp();
        dlg.AliasBox->setEditText(kSqliteAlias);
        dlg.AliasBoxChange(dlg.AliasBox);
        show();
        userClick(dlg.SelAddBtn);
        userClick(dlg.SpeedButton2);   // both tables
        clickTab(dlg, TQAlias::TableSheetIndex);
    }
    // Parts goes left and Items right, which fixes the order in the links: "Parts.x = Items.y".
    void chooseTables()
    {
        typeText(dlg.LnkTable1Box, "Parts", true);
        typeText(dlg.LnkTable2Box, "Items", true);
    }
};

TEST_F(LinkPage, ChoosingTablesListsTheirFields)
{
    EXPECT_EQ(dlg.LnkTable1Box->count(), 2);
    chooseTables();
    EXPECT_EQ(items(dlg.Table1FieldBox), (QStringList{"Code", "Name", "State", "Kind"}));
    EXPECT_EQ(items(dlg.Table2FieldBox), (QStringList{"Code", "Kind", "Date", "Value"}));
}

TEST_F(LinkPage, TheSameTableTwiceIsRefusedAndClearsTheChangedBox)
{
    chooseTables();
    vandra::test::ErrorCapture errors;
    typeText(dlg.LnkTable2Box, "Parts", true);
    EXPECT_EQ(errors.messages(), QStringList{"Tables' Name Must be Unique !"});
    EXPECT_EQ(dlg.LnkTable2Box->currentText(), QString());
    EXPECT_EQ(dlg.LnkTable1Box->currentText(), QStringLiteral("Parts"));
    // The refusal empties the box but not the list below it, which still shows the fields of
    // Items.
    EXPECT_EQ(items(dlg.Table2FieldBox), (QStringList{"Code", "Kind", "Date", "Value"}));
}

TEST_F(LinkPage, LinkButtonAndDropBuildLinksWithoutQuotesForThisDriver)
{
    chooseTables();
    userClick(dlg.SpeedButton5);   // no field chosen yet: nothing
    EXPECT_EQ(dlg.LnkConditionBox->count(), 0);
    clickItem(dlg.Table1FieldBox, 0);
    clickItem(dlg.Table2FieldBox, 0);
    userClick(dlg.SpeedButton5);
    EXPECT_EQ(items(dlg.LnkConditionBox), QStringList{"Parts.Code = Items.Code"});
    clickItem(dlg.Table1FieldBox, 3);
    // A drop on the link list works like the button: the left side comes from the row chosen in
    // Table1FieldBox (3, Kind), the right side from the dragged row (1, Kind). A drag from any
    // list that holds no link fields, such as the selected tables below, is refused.
    EXPECT_TRUE(dragItem(dlg.Table2FieldBox, 1, dlg.LnkConditionBox, 0));
    EXPECT_EQ(items(dlg.LnkConditionBox), (QStringList{"Parts.Code = Items.Code", "Parts.Kind = Items.Kind"}));
    EXPECT_FALSE(dragItem(dlg.SelectedTableBox, 0, dlg.LnkConditionBox, 0));
}

TEST_F(LinkPage, LinksAreDeletedByTheButtonOrByDraggingThemOntoIt)
{
    dlg.LnkConditionBox->addItems({"L1", "L2", "L3"});
    // Without a chosen link this does nothing and reports nothing, unlike Delete in the
    // saved-query list, which shows the index error.
    userClick(dlg.DeleteBtn);   // nothing selected
    EXPECT_EQ(dlg.LnkConditionBox->count(), 3);
    clickItem(dlg.LnkConditionBox, 1);
    userClick(dlg.DeleteBtn);
    EXPECT_EQ(items(dlg.LnkConditionBox), (QStringList{"L1", "L3"}));
    EXPECT_TRUE(dragItem(dlg.LnkConditionBox, 0, dlg.DeleteBtn));
    EXPECT_EQ(items(dlg.LnkConditionBox), QStringList{"L3"});
    dlg.Table1FieldBox->addItem("F");
    EXPECT_FALSE(dragItem(dlg.Table1FieldBox, 0, dlg.DeleteBtn));
    EXPECT_EQ(items(dlg.Table1FieldBox), QStringList{"F"});
}

TEST_F(LinkPage, FieldsPageFillsOnceAndKeepsTheChoiceUntilTheAliasChanges)
{
    clickTab(dlg, TQAlias::SelectFieldSheetIndex);
    // Fields are grouped by table in the order of the selected tables, Items before Parts, so row
    // 5 is Parts.Name.
    const QStringList all = {"Items.Code", "Items.Kind", "Items.Date", "Items.Value",
                             "Parts.Code", "Parts.Name", "Parts.State", "Parts.Kind"};
    EXPECT_EQ(items(dlg.FieldsBox), all);
    clickItem(dlg.FieldsBox, 5);
    userClick(dlg.SpeedButton6);
    clickTab(dlg, TQAlias::OrderSheetIndex);
    EXPECT_EQ(items(dlg.SortFieldsBox), QStringList{"Parts.Name"});
    clickTab(dlg, TQAlias::SelectFieldSheetIndex);
    EXPECT_EQ(items(dlg.SelectedFieldsBox), QStringList{"Parts.Name"});
    // Entering the page again does not refill it: 8 fields less the chosen one leaves 7. A refill
    // would offer Parts.Name on both sides.
    EXPECT_EQ(dlg.FieldsBox->count(), 7);
    clickTab(dlg, TQAlias::AliasSheetIndex);
    dlg.AliasBoxChange(dlg.AliasBox);
    EXPECT_EQ(dlg.SelectedFieldsBox->count(), 0);
}

TEST_F(LinkPage, OrderPageOffersTheSelectedFieldsOnEveryEntry)
{
    dlg.SelectedTableBox->addItem("Parts");
    dlg.SelectedFieldsBox->addItems({"Parts.Code", "Parts.Name"});
    clickTab(dlg, TQAlias::OrderSheetIndex);
    clickItem(dlg.SortFieldsBox, 0);
    userClick(dlg.SpeedButton10);
    clickTab(dlg, TQAlias::SelectFieldSheetIndex);
    clickItem(dlg.SelectedFieldsBox, 0);   // "A" back to the available fields
    userClick(dlg.SpeedButton9);
    clickTab(dlg, TQAlias::OrderSheetIndex);
    EXPECT_EQ(items(dlg.SortFieldsBox), QStringList{"Parts.Name"});
    // Taking a field out of the selected ones does not take it out of the chosen sort fields, nor
    // does it offer it for sorting again.
    EXPECT_EQ(items(dlg.SelectedSortFieldsBox), QStringList{"Parts.Code"});   // stays chosen
}

// --- Calc.Field page -------------------------------------------------------------------------------------

class CalcPage : public LinkPage
{
protected:
    void SetUp() override
    {
        LinkPage::SetUp();
        clickTab(dlg, TQAlias::CalcFieldsSheetIndex);
    }
    // Finds a row by its exact text, so a test does not depend on the field order; -1 when the
    // text is not in the list.
    int rowOf(QListWidget *l, const QString &text) { return items(l).indexOf(text); }
};

TEST_F(CalcPage, ListsEveryFieldOnceOnEveryEntry)
{
    clickTab(dlg, TQAlias::ResultSheetIndex);
    clickTab(dlg, TQAlias::CalcFieldsSheetIndex);
    clickTab(dlg, TQAlias::ResultSheetIndex);
    clickTab(dlg, TQAlias::CalcFieldsSheetIndex);
    // Two tables of four fields each. The page has been entered three times by now, counting
    // SetUp, so a list that was only appended to would hold 24.
    EXPECT_EQ(dlg.CalcFieldsBox->count(), 8);
    EXPECT_EQ(items(dlg.CalcOperatorBox), (QStringList{" + ", " - ", " * ", " / ", " (", ") "}));
}

TEST_F(CalcPage, ComposesACalculatedFieldFromFieldOperatorAndValue)
{
    doubleClickItem(dlg.CalcFieldsBox, rowOf(dlg.CalcFieldsBox, "Items.Value"));
    // Row 2 is " * ". The operators bring their own blanks, so field, operator and value are
    // simply joined into "Items.Value * 2".
    doubleClickItem(dlg.CalcOperatorBox, 2);
    typeText(dlg.CalcValTypeBox, "Integer");
    typeText(dlg.CalcValueEdit, "2", true);
    typeText(dlg.CalcDisplayEdit, "Total");
    EXPECT_EQ(dlg.CalcExpressionEdit->text(), QStringLiteral("Items.Value * 2"));
    userClick(dlg.CalcAddBtn);
    EXPECT_EQ(dlg.CalcRecStrList->toPlainText(), QStringLiteral("(Items.Value * 2) AS Total ,"));
    EXPECT_TRUE(dlg.CalcExpressionEdit->text().isEmpty());

    // Enter in a list adds like a double-click; a drop on the expression does too.
    clickItem(dlg.CalcFieldsBox, 0);
    pressKey(dlg.CalcFieldsBox, Qt::Key_Return);
    EXPECT_TRUE(dropOn(dlg.CalcExpressionEdit, dlg.CalcOperatorBox));   // the current operator " * "
    EXPECT_EQ(dlg.CalcExpressionEdit->text(), QStringLiteral("Items.Code * "));
    EXPECT_FALSE(dropOn(dlg.CalcExpressionEdit, dlg.CalcAddBtn));
    typeText(dlg.CalcDisplayEdit, "Second");
    userClick(dlg.CalcAddBtn);
    // Entries follow one another directly, each as "(expression) AS name ,". The expression is
    // taken as it stands, here with an operator and no right-hand value.
    EXPECT_EQ(dlg.CalcRecStrList->toPlainText(),
              QStringLiteral("(Items.Value * 2) AS Total ,(Items.Code * ) AS Second ,"));

    userClick(dlg.CalcEditBtn);
    // Edit copies the whole text without the final " ," into the expression and leaves the list
    // unchanged; Delete then clears all entries at once.
    EXPECT_EQ(dlg.CalcExpressionEdit->text(), QStringLiteral("(Items.Value * 2) AS Total ,(Items.Code * ) AS Second"));
    EXPECT_EQ(dlg.CalcRecStrList->toPlainText(),
              QStringLiteral("(Items.Value * 2) AS Total ,(Items.Code * ) AS Second ,"));
    userClick(dlg.CalcDeleteBtn);
    EXPECT_TRUE(dlg.CalcRecStrList->toPlainText().isEmpty());
}

TEST_F(CalcPage, ValuesAreQuotedOnlyAsStrings)
{
    const struct {
        const char *type;
        const char *expected;
    // A String value is this driver's string literal (a double quote would name a column on SQLite).
    } rows[] = {{"String", "'abc'"}, {"Real", "abc"}, {"Integer", "abc"}, {"Currency", "abc"}};
    for (const auto &r : rows) {
        // Needed for each row because a value is appended to the expression, and the edit keeps
        // its text after Enter.
        dlg.CalcExpressionEdit->clear();
        typeText(dlg.CalcValTypeBox, r.type);
        typeText(dlg.CalcValueEdit, "abc", true);
        EXPECT_EQ(dlg.CalcExpressionEdit->text(), QString::fromLatin1(r.expected)) << r.type;
        EXPECT_EQ(dlg.CalcValueEdit->text(), QStringLiteral("abc"));   // not cleared
    }
}

TEST_F(CalcPage, FailuresReachTheErrorBoxAndLeaveTheExpression)
{
    // One capture spans both failures, so their order is checked as well. The "x" set next shows
    // that neither of them touches the expression.
    vandra::test::ErrorCapture errors;
    dlg.CalcExpressionEdit->setText("x");
    typeText(dlg.CalcValueEdit, "1", true);   // no value type
    dlg.CalcFieldsBox->setCurrentRow(-1);
    pressKey(dlg.CalcFieldsBox, Qt::Key_Return);   // no field selected
    EXPECT_EQ(errors.messages(), (QStringList{"You must Specify Value type !", "List index out of bounds (-1)"}));
    EXPECT_EQ(dlg.CalcExpressionEdit->text(), QStringLiteral("x"));
}

// --- pictures of every page -------------------------------------------------------------------------------

TEST_F(LinkPage, EveryPageIsRendered)
{
    chooseTables();
    clickItem(dlg.Table1FieldBox, 0);
    clickItem(dlg.Table2FieldBox, 0);
    userClick(dlg.SpeedButton5);
    // Indexed by sheet number, so the names must stay in sheet order. The loop starts at the Alias
    // page; the first entry only holds the place of the list page, which has no tab in the design
    // view and is drawn from a second dialog below.
    const char *names[] = {"SelectQuery", "Alias", "LinkTable", "Variables", "Fields",
                           "Order", "CalcField", "Criteria", "Result"};
    for (int page = TQAlias::AliasSheetIndex; page < TQAlias::SheetCount; ++page) {
        clickTab(dlg, page);
        vandra::test::renderToPng(&dlg, QStringLiteral("qbuilder_%1").arg(QString::fromLatin1(names[page])));
    }
    TQAlias list;
    list.DataFile = dlg.DataFile;
    // Written before the second dialog is shown, because it loads the list from the shared
    // DataFile at that moment.
    writeBytes(sld(), "Parts by name\tSELECT * FROM Parts\r\nNew parts\tSELECT * FROM Parts WHERE State='New'\r\n");
    list.show();
    clickItem(list.DisplaySelectBox, 1);
    vandra::test::renderToPng(&list, QStringLiteral("qbuilder_SelectQuery"));
}
