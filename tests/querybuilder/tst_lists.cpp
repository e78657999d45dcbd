// The builder's lists driven by the keyboard: tabbing into a list makes a row current without
// choosing it, and every list acts on its selected items only; the arrow keys move the choice and what
// the dialog shows follows it; a deletion leaves nothing chosen.
#include "QBTestSupport.h"
#include "VarTestSupport.h"

#include "support/ErrorCapture.h"

#include "platform/core/CodePage.h"

#include <QApplication>
#include <QFocusEvent>

#include <gtest/gtest.h>

using namespace qbtest;

namespace {

// Focus arriving by Tab, as Qt delivers it: the view makes its first row current, selecting nothing.
void tabInto(QListWidget *list)
{
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(list, &in);
}

class Lists : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Fixture::instance();
        dlg.DataFile = dir.file(QStringLiteral("Queries"));
    }
    void showList(const QByteArray &sld)
    {
        putFile(dir.file(QStringLiteral("Queries.SLD")), sld);
        dlg.show();
    }
    void design()
    {
        dlg.AliasBox->setEditText(kSqliteAlias);
        dlg.AliasBoxChange(dlg.AliasBox);
        dlg.show();
        userClick(dlg.SelAddBtn);
    }
    vandra::test::TempDir dir;
    TQAlias dlg;
};

} // namespace

// Tabbing into the saved list and pressing "&Selected" picked entry 0.
TEST_F(Lists, TheCurrentRowOfTheSavedListIsNoChoice)
{
    showList("One\tSELECT 1\r\nTwo\tSELECT 2\r\n");
    tabInto(dlg.DisplaySelectBox);
    EXPECT_EQ(dlg.DisplaySelectBox->currentRow(), 0);
    EXPECT_EQ(dlg.DisplaySelectBox->ItemIndex(), -1);
    EXPECT_EQ(dlg.DisplaySelectEdit->text(), QString());
    dlg.SQLText = QStringLiteral("as before");
    userClick(dlg.SelectedBtn);
    EXPECT_FALSE(dlg.QueryPicked);
    EXPECT_EQ(dlg.SQLText, QStringLiteral("as before"));
}

TEST_F(Lists, ArrowKeysMoveTheChoiceAndTheShownDescriptionFollows)
{
    showList("One\tSELECT 1\r\nTwo\tSELECT 2\r\nThree\tSELECT 3\r\n");
    tabInto(dlg.DisplaySelectBox);
    const struct { int key; const char *shown; } steps[] = {
        {Qt::Key_Down, "Two"}, {Qt::Key_Down, "Three"}, {Qt::Key_Up, "Two"}, {Qt::Key_Home, "One"}, {Qt::Key_End, "Three"}};
    for (const auto &s : steps) {
        pressKey(dlg.DisplaySelectBox, s.key);
        EXPECT_EQ(dlg.DisplaySelectEdit->text(), QString::fromLatin1(s.shown));
        EXPECT_EQ(dlg.DisplaySelectBox->item(dlg.DisplaySelectBox->ItemIndex())->text(), QString::fromLatin1(s.shown));
    }
    pressKey(dlg.DisplaySelectBox, Qt::Key_Up);
    userClick(dlg.SelectedBtn);
    EXPECT_EQ(dlg.SQLText, QStringLiteral("SELECT 2"));
}

// After a Delete the next entry became current, and a second Delete removed it unseen.
TEST_F(Lists, ADeleteLeavesNothingChosenSoASecondDeleteRemovesNothing)
{
    showList("One\tSELECT 1\r\nTwo\tSELECT 2\r\nThree\tSELECT 3\r\n");
    tabInto(dlg.DisplaySelectBox);
    pressKey(dlg.DisplaySelectBox, Qt::Key_Down);
    EXPECT_EQ(dlg.DisplaySelectEdit->text(), QStringLiteral("Two"));
    userClick(dlg.SelDelBtn);
    EXPECT_EQ(items(dlg.DisplaySelectBox), (QStringList{"One", "Three"}));
    EXPECT_EQ(dlg.DisplaySelectBox->ItemIndex(), -1);
    EXPECT_TRUE(dlg.DisplaySelectBox->selectedItems().isEmpty());
    EXPECT_EQ(dlg.DisplaySelectEdit->text(), QString());
    vandra::test::ErrorCapture errors;
    userClick(dlg.SelDelBtn);
    EXPECT_EQ(errors.messages(), QStringList{"List index out of bounds (-1)"});
    EXPECT_EQ(items(dlg.DisplaySelectBox), (QStringList{"One", "Three"}));
    TSavedQueryList back;
    back.LoadFromFile(dir.file(QStringLiteral("Queries.SLD")));
    EXPECT_EQ(back.Count(), 2);
}

// Each pair of move lists: the current row alone moves nothing; the keyboard's choice moves.
TEST_F(Lists, MoveButtonsMoveTheKeyboardsChoiceOnly)
{
    design();
    struct Pair {
        const char *name;
        int page;
        QListWidget *from, *to;
        QToolButton *move;
    };
    auto check = [this](const Pair &p) {
        SCOPED_TRACE(p.name);
        clickTab(dlg, p.page);
        const QStringList before = items(p.from);
        ASSERT_GE(before.size(), 2);
        p.from->clearSelection();
        tabInto(p.from);
        userClick(p.move);
        EXPECT_EQ(items(p.from), before) << "the current row alone is no choice";
        pressKey(p.from, Qt::Key_Down);
        userClick(p.move);
        ASSERT_FALSE(items(p.to).isEmpty());
        EXPECT_EQ(items(p.to).last(), before[1]);
        EXPECT_EQ(items(p.from).size(), before.size() - 1);
    };
    check({"Tables", TQAlias::AliasSheetIndex, dlg.TableBox, dlg.SelectedTableBox, dlg.SpeedButton1});
    userClick(dlg.SpeedButton2);   // every table: the field lists have something to offer
    check({"Fields", TQAlias::SelectFieldSheetIndex, dlg.FieldsBox, dlg.SelectedFieldsBox, dlg.SpeedButton6});
    userClick(dlg.SpeedButton7);   // every field chosen: the sort list offers them
    check({"Order", TQAlias::OrderSheetIndex, dlg.SortFieldsBox, dlg.SelectedSortFieldsBox, dlg.SpeedButton10});
    check({"TablesBack", TQAlias::AliasSheetIndex, dlg.SelectedTableBox, dlg.TableBox, dlg.SpeedButton4});
}

// Links were built from unselected rows of the field lists, and the link list's Delete acted on the
// current row.
TEST_F(Lists, LinksComeFromChosenFieldsAndTheirDeleteFromTheChosenLink)
{
    design();
    userClick(dlg.SpeedButton2);
    clickTab(dlg, TQAlias::TableSheetIndex);
    typeText(dlg.LnkTable1Box, "Parts", true);
    typeText(dlg.LnkTable2Box, "Items", true);
    tabInto(dlg.Table1FieldBox);
    tabInto(dlg.Table2FieldBox);
    userClick(dlg.SpeedButton5);
    EXPECT_EQ(dlg.LnkConditionBox->count(), 0) << "no field was chosen";
    pressKey(dlg.Table1FieldBox, Qt::Key_Down);   // Name
    userClick(dlg.SpeedButton5);
    EXPECT_EQ(dlg.LnkConditionBox->count(), 0) << "only one side was chosen";
    pressKey(dlg.Table2FieldBox, Qt::Key_Down);   // Kind
    userClick(dlg.SpeedButton5);
    pressKey(dlg.Table1FieldBox, Qt::Key_Up);     // Code
    pressKey(dlg.Table2FieldBox, Qt::Key_Up);     // Code
    userClick(dlg.SpeedButton5);
    EXPECT_EQ(items(dlg.LnkConditionBox), (QStringList{"Parts.Name = Items.Kind", "Parts.Code = Items.Code"}));

    tabInto(dlg.LnkConditionBox);
    userClick(dlg.DeleteBtn);
    EXPECT_EQ(dlg.LnkConditionBox->count(), 2) << "the current row alone is no choice";
    pressKey(dlg.LnkConditionBox, Qt::Key_Down);
    userClick(dlg.DeleteBtn);
    EXPECT_EQ(items(dlg.LnkConditionBox), QStringList{"Parts.Name = Items.Kind"});
    EXPECT_EQ(dlg.LnkConditionBox->ItemIndex(), -1);
    userClick(dlg.DeleteBtn);
    EXPECT_EQ(dlg.LnkConditionBox->count(), 1);
}

// A typed table name in the link boxes was ignored.
TEST_F(Lists, ATypedTableNameInTheLinkBoxesListsItsFields)
{
    design();
    userClick(dlg.SpeedButton2);
    clickTab(dlg, TQAlias::TableSheetIndex);
    dlg.LnkTable1Box->lineEdit()->setFocus();
    typeText(dlg.LnkTable1Box, "parts");
    Q_EMIT dlg.LnkTable1Box->lineEdit()->editingFinished();   // Tab out of the box
    EXPECT_EQ(dlg.LnkTable1Box->currentText(), QStringLiteral("Parts"));
    EXPECT_EQ(items(dlg.Table1FieldBox), (QStringList{"Code", "Name", "State", "Kind"}));
}

// The Calc.Field lists take the keyboard's choice with Enter.
TEST_F(Lists, EnterInTheCalculatedFieldListsAddsTheChosenItem)
{
    design();
    userClick(dlg.SpeedButton2);
    clickTab(dlg, TQAlias::CalcFieldsSheetIndex);
    tabInto(dlg.CalcFieldsBox);
    pressKey(dlg.CalcFieldsBox, Qt::Key_Down);
    pressKey(dlg.CalcFieldsBox, Qt::Key_Return);
    tabInto(dlg.CalcOperatorBox);
    pressKey(dlg.CalcOperatorBox, Qt::Key_Down);
    pressKey(dlg.CalcOperatorBox, Qt::Key_Down);
    pressKey(dlg.CalcOperatorBox, Qt::Key_Return);
    EXPECT_EQ(dlg.CalcExpressionEdit->text(), QStringLiteral("Items.Kind * "));   // Items is listed first
}

// After removing a table and adding another, the Criteria page's field list stayed empty until the
// Fields page was visited; and the field lists kept the removed table's fields.
TEST_F(Lists, FieldListsFollowTheTableListWhicheverPageWasVisited)
{
    design();
    clickItem(dlg.TableBox, int(items(dlg.TableBox).indexOf("Parts")));
    userClick(dlg.SpeedButton1);
    clickTab(dlg, TQAlias::SelectFieldSheetIndex);
    userClick(dlg.SpeedButton7);
    ASSERT_EQ(items(dlg.SelectedFieldsBox).size(), 4);
    clickTab(dlg, TQAlias::AliasSheetIndex);
    userClick(dlg.SpeedButton3);   // Parts goes
    clickItem(dlg.TableBox, int(items(dlg.TableBox).indexOf("Items")));   // Items comes
    userClick(dlg.SpeedButton1);
    EXPECT_EQ(items(dlg.SelectedTableBox), QStringList{"Items"});
    EXPECT_EQ(dlg.SelectedFieldsBox->count(), 0) << "the removed table's fields went with it";
    clickTab(dlg, TQAlias::CrtSheetIndex);
    dlg.CrtFieldBox->showPopup();
    dlg.CrtFieldBox->hidePopup();
    QStringList offered;
    for (int i = 0; i < dlg.CrtFieldBox->count(); ++i)
        offered << dlg.CrtFieldBox->itemText(i);
    EXPECT_EQ(offered, (QStringList{"Items.Code", "Items.Kind", "Items.Date", "Items.Value"}));
    clickTab(dlg, TQAlias::ResultSheetIndex);
    EXPECT_EQ(dlg.GenSQL->toPlainText(), QStringLiteral("SELECT * FROM Items"));
}

// An empty drop-down opened as a bare popup that took the next clicks.
TEST_F(Lists, AnEmptyDropDownNeverOpens)
{
    design();
    clickTab(dlg, TQAlias::CrtSheetIndex);
    dlg.CrtFieldBox->showPopup();
    EXPECT_EQ(dlg.CrtFieldBox->count(), 0);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// The Variables page shows the variable chosen with the arrow keys, as a click would.
TEST_F(Lists, TheVariablesFieldsFollowTheKeyboard)
{
    putFile(dir.file(QStringLiteral("Queries.Var")),
            varRecord("Kind", "StringList", "Which kind?", {"Tool", "Part"}) + varRecord("Min", "Integer", "Lowest count"));
    design();
    clickTab(dlg, TQAlias::VarSheetIndex);
    ASSERT_EQ(items(dlg.VarListBox), (QStringList{"Kind", "Min"}));
    tabInto(dlg.VarListBox);
    EXPECT_EQ(dlg.VarEdit->text(), QString()) << "the current row alone is no choice";
    pressKey(dlg.VarListBox, Qt::Key_Down);
    EXPECT_EQ(dlg.VarEdit->text(), QStringLiteral("Min"));
    EXPECT_EQ(dlg.PromptEdit->text(), QStringLiteral("Lowest count"));
    pressKey(dlg.VarListBox, Qt::Key_Up);
    EXPECT_EQ(dlg.VarEdit->text(), QStringLiteral("Kind"));
    EXPECT_EQ(dlg.RecStrList->toPlainText(), QStringLiteral("Tool\nPart"));
}
