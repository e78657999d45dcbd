// The edit-buttons that open the search dialogs, over real tables of every driver: the button and
// Ctrl+Enter open the dialog, and what the edit shows and the dataset holds after OK and Cancel.
#include "search/DBEditLctDlg.h"
#include "search/DBEditLkDlg.h"
#include "search/DBKeyCombo.h"
#include "search/DBLocate.h"

#include "SearchFixture.h"
#include "support/ErrorCapture.h"
#include "support/ModalDriver.h"
#include "support/Render.h"

#include "platform/ui/DBGrid.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

using namespace vandra::test;

namespace {

TFormLocateDlg *asLocateForm(QWidget *dialog)
{
    auto *form = qobject_cast<TFormLocateDlg *>(dialog);
    if (!form)
        ModalDriver::fail(QStringLiteral("the modal window is not the locate form"));
    return form;
}

void locateIn(TFormLocateDlg *form, const QString &text)
{
    form->DBLocate1->setFocus(Qt::OtherFocusReason);
    form->DBLocate1->clear();
    typeText(form->DBLocate1, text);
    key(form->DBLocate1, Qt::Key_Return);
}

void clickButton(QAbstractButton *button)
{
    const QPointF at = QRectF(button->rect()).center();
    const QPointF global = button->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button, &release);
}

class EditButtonTest : public SearchTest
{
protected:
    // `loaded`: as a form file makes it (Loaded runs); otherwise as code makes it, never loaded.
    template <typename Edit>
    Edit *shownEdit(bool loaded = true)
    {
        QWidget *w = shownWindow();
        auto *e = new Edit(w);
        e->SetName(QStringLiteral("Edit1"));
        e->setGeometry(10, 10, 200, 24);
        if (loaded)
            e->Loaded();
        e->show();
        QApplication::processEvents();
        return e;
    }
};

} // namespace

TEST_P(EditButtonTest, LocateEditShowsTheChosenRecordAfterOkAndTheOldOneAfterCancel)
{
    auto *edit = shownEdit<TDBEditLctDlg>();
    edit->SetDataSource(source());
    edit->SetDataField(QStringLiteral("NAME"));
    edit->SetIniField(QStringLiteral("CITY"));
    EXPECT_EQ(edit->text(), QStringLiteral("Bolt"));

    ModalDriver::expect([](QWidget *d) {
        auto *form = asLocateForm(d);
        EXPECT_EQ(form->DBKeyCombo1->currentText(), QStringLiteral("CITY"));
        locateIn(form, QStringLiteral("trondheim"));
        form->BitBtn1->click();
    });
    clickButton(edit->SpeedButton);
    EXPECT_EQ(edit->text(), QStringLiteral("Bracket"));
    EXPECT_EQ(current(), QStringLiteral("Bracket"));

    // Ctrl+Enter opens it as the button does.
    ModalDriver::expect([](QWidget *d) {
        auto *form = asLocateForm(d);
        locateIn(form, QStringLiteral("berg"));
        EXPECT_EQ(form->DBGrid1->currentIndex().row(), 1);
        form->BitBtn2->click();
    });
    edit->setFocus();
    key(edit, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("Bracket"));
    EXPECT_EQ(current(), QStringLiteral("Bracket"));
}

// Made in code and never loaded, the edits keep room for their button and open their dialogs on the
// data source set in code.
TEST_P(EditButtonTest, EditsMadeInCodeWorkWithoutLoaded)
{
    auto *edit = shownEdit<TDBEditLctDlg>(false);
    EXPECT_GE(edit->textMargins().right(), vandra::editbtn::kButtonSpace);
    EXPECT_TRUE(edit->SpeedButton->isVisible());
    EXPECT_TRUE(edit->rect().contains(edit->SpeedButton->geometry()));
    edit->SetDataSource(source());
    edit->SetDataField(QStringLiteral("NAME"));
    edit->SetIniField(QStringLiteral("CITY"));
    ModalDriver::expect([](QWidget *d) {
        auto *form = asLocateForm(d);
        EXPECT_EQ(form->DBKeyCombo1->currentText(), QStringLiteral("CITY"));
        EXPECT_EQ(form->DBGrid1->model()->rowCount(), 8) << "the dialog's grid shows the records";
        locateIn(form, QStringLiteral("trondheim"));
        form->BitBtn1->click();
    });
    clickButton(edit->SpeedButton);
    EXPECT_EQ(edit->text(), QStringLiteral("Bracket"));
    EXPECT_EQ(current(), QStringLiteral("Bracket"));

    auto *lookup = shownEdit<TDBEditLkDlg>(false);
    EXPECT_GE(lookup->textMargins().right(), vandra::editbtn::kButtonSpace);
    EXPECT_TRUE(lookup->SpeedButton->isVisible());
}

TEST_P(EditButtonTest, LocateEditWithoutADataSourceSaysSo)
{
    auto *edit = shownEdit<TDBEditLctDlg>();
    edit->setText(QStringLiteral("kept"));
    try {
        edit->BtnClick();
        ADD_FAILURE() << "no refusal";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("DataSource not set"));
    }
    EXPECT_EQ(edit->text(), QStringLiteral("kept"));
    // Pressed by the user, the message is shown in the error box.
    ErrorCapture errors;
    clickButton(edit->SpeedButton);
    EXPECT_EQ(errors.messages(), QStringList{QStringLiteral("DataSource not set")});
}

TEST_P(EditButtonTest, LookupEditPrepositionsTheSearchAndCopiesTheKeyOnOk)
{
    data->openOrders();
    TTable &orders = *data->orders;
    auto *edit = shownEdit<TDBEditLkDlg>();
    edit->SetDataSource(data->ordersSource.get());
    edit->SetDataField(QStringLiteral("PARTID"));
    edit->SetSearchSource(source());
    edit->SetIniField(QStringLiteral("NAME"));
    edit->SetSearchField(QStringLiteral("ID"));
    edit->SetKeyField(QStringLiteral("PARTID"));
    EXPECT_EQ(edit->text(), QStringLiteral("3"));

    ModalDriver::expect([](QWidget *d) {
        auto *form = asLocateForm(d);
        EXPECT_EQ(form->DBGrid1->currentIndex().row(), 2) << "on part 3, the order's part";
        renderToPng(form, QStringLiteral("search-DBEditLkDlg-lookup"));
        locateIn(form, QStringLiteral("wash"));
        form->BitBtn1->click();
    });
    clickButton(edit->SpeedButton);
    EXPECT_EQ(orders.State(), dsEdit);
    EXPECT_EQ(orders.FieldByName(QStringLiteral("PARTID"))->AsInteger(), 7);
    EXPECT_EQ(edit->text(), QStringLiteral("7"));
    orders.Post();

    // Cancel: nothing changes in the edit's dataset.
    ModalDriver::expect([](QWidget *d) {
        auto *form = asLocateForm(d);
        EXPECT_EQ(form->DBGrid1->currentIndex().row(), 6) << "on part 7 now";
        locateIn(form, QStringLiteral("nut"));
        form->BitBtn2->click();
    });
    edit->setFocus();
    key(edit, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(orders.State(), dsBrowse);
    EXPECT_EQ(edit->text(), QStringLiteral("7"));
}

TEST_P(EditButtonTest, LookupEditWithAnAbsentKeyLeavesTheSearchWhereItWas)
{
    data->openOrders();
    data->orders->Last();   // order 2: no part
    table().Last();
    auto *edit = shownEdit<TDBEditLkDlg>();
    edit->SetDataSource(data->ordersSource.get());
    edit->SetDataField(QStringLiteral("PARTNAME"));
    edit->SetSearchSource(source());
    edit->SetSearchField(QStringLiteral("NAME"));
    edit->SetKeyField(QStringLiteral("PARTNAME"));
    ModalDriver::expect([](QWidget *d) {
        auto *form = asLocateForm(d);
        EXPECT_EQ(form->DBGrid1->currentIndex().row(), 7) << "still on the last part";
        form->BitBtn2->click();
    });
    clickButton(edit->SpeedButton);
    EXPECT_EQ(current(), QStringLiteral("Nut"));
}

TEST_P(EditButtonTest, KeyFieldSetLastChangesOnlyTheTarget)
{
    auto *edit = shownEdit<TDBEditLkDlg>();
    edit->SetIniField(QStringLiteral("NAME"));
    edit->SetSearchField(QStringLiteral("ID"));
    edit->SetKeyField(QStringLiteral("PARTID"));
    EXPECT_EQ(edit->LookupDialog()->GetFieldName(), QStringLiteral("PARTID"));
    EXPECT_EQ(edit->GetIniField(), QStringLiteral("NAME"));
    EXPECT_EQ(edit->GetSearchField(), QStringLiteral("ID"));
    EXPECT_EQ(edit->LookupDialog()->GetSearchField(), QStringLiteral("ID"));
}

TEST_P(EditButtonTest, LookupEditWithoutASearchSourceSaysSo)
{
    data->openOrders();
    auto *edit = shownEdit<TDBEditLkDlg>();
    edit->SetDataSource(data->ordersSource.get());
    edit->SetDataField(QStringLiteral("PARTID"));
    edit->SetKeyField(QStringLiteral("PARTID"));
    try {
        edit->BtnClick();
        ADD_FAILURE() << "no refusal";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("DataSource or SearchSource not set"));
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, EditButtonTest, VANDRA_ALL_SEARCH_DRIVERS);
