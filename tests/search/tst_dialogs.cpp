// The incremental search, locate and lookup dialogs over real tables of every driver, shown modally
// and worked as a user would: keys typed into the search edits, keys picked in the key chooser, Enter,
// Esc and the OK and Cancel buttons. Each form is rendered to a PNG under the artifacts folder.
#include "search/DBIncDialog.h"
#include "search/DBInc.h"
#include "search/DBKeyCombo.h"
#include "search/DBLocate.h"
#include "search/DBLocateDialog.h"
#include "search/DBLookupDialog.h"

#include "SearchFixture.h"
#include "support/ErrorCapture.h"
#include "support/ModalDriver.h"
#include "support/Render.h"

#include "platform/ui/DBGrid.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace vandra::test;

namespace {

template <typename Form>
Form *asForm(QWidget *dialog)
{
    auto *form = qobject_cast<Form *>(dialog);
    if (!form)
        ModalDriver::fail(QStringLiteral("the modal window is a %1").arg(QLatin1String(dialog->metaObject()->className())));
    return form;
}

// Keys to one control of a dialog, as typed with the focus on it.
void typeInto(QWidget *control, const QString &text)
{
    control->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    typeText(control, text);
}

void pressInto(QWidget *control, int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    control->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    key(control, k, mods);
}

// Picks the item shown as `label` in a key chooser with the arrow keys, from its first item on.
void pickKey(TDBCustomKeyCombo *combo, const QString &label)
{
    combo->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    key(combo, Qt::Key_Home);
    for (int i = 0; i < combo->count() && combo->currentText() != label; ++i)
        key(combo, Qt::Key_Down);
    if (combo->currentText() != label)
        ModalDriver::fail(QStringLiteral("no key \"%1\" in the key chooser").arg(label));
}

class DialogTest : public SearchTest
{
};

} // namespace

TEST_P(DialogTest, DialogsRefuseAnIncompleteBindingBeforeShowingAnything)
{
    TDataSource empty;
    TQuery query;
    query.SetDatabaseName(data->alias);
    query.SetSQLText(data->selectSql(QStringLiteral("ID, NAME")));
    query.Open();
    TDataSource qs;
    qs.SetDataSet(&query);
    table().Next();
    struct Case {
        const char *what;
        TDataSource *source;
        const char *inc;
        const char *locate;
    };
    const Case cases[] = {
        {"no data source", nullptr, "DataSource not set", "DataSource not set"},
        {"a data source without a dataset", &empty, "DataSet in DataSource not Set", "DataSet in DataSource not Set"},
        {"a query", &qs, "DataSet must be TTable type", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TDBIncDialog inc;
        inc.SetIniField(QStringLiteral("NAME"));
        try {
            // Bound to a query, the key chooser refuses already.
            inc.SetDataSource(c.source);
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("DataSet in DataSource must be TTable type"));
        }
        try {
            inc.Execute();
            ADD_FAILURE() << "the incremental dialog did not refuse";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.inc));
        }
        TDBLocateDialog locate;
        locate.SetDataSource(c.source);
        if (c.locate) {
            try {
                locate.Execute();
                ADD_FAILURE() << "the locate dialog did not refuse";
            } catch (const Exception &e) {
                EXPECT_EQ(e.Message(), QString::fromLatin1(c.locate));
            }
        }
        EXPECT_EQ(current(), QStringLiteral("Anchor")) << "nothing moved";
    }
}

TEST_P(DialogTest, IncrementalDialogOkKeepsTheRecordAndTheOrderChosen)
{
    TDBIncDialog dlg;
    dlg.SetDataSource(source());
    dlg.SetIniField(QStringLiteral("ID"));
    ModalDriver::expect([&](QWidget *d) {
        auto *form = asForm<TFormIncDlg>(d);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Incremental Search Dialog"));
        EXPECT_EQ(QApplication::focusWidget(), form->DBInc1) << "the search edit has the focus";
        EXPECT_EQ(form->DBKeyCombo1->currentText(), QStringLiteral("ID"));
        pickKey(form->DBKeyCombo1, QStringLiteral("NAME"));
        EXPECT_EQ(table().IndexFieldNames(), QStringLiteral("NAME"));
        EXPECT_EQ(form->DBInc1->SearchField(), QStringLiteral("NAME"));
        typeInto(form->DBInc1, QStringLiteral("Brack"));
        EXPECT_EQ(current(), QStringLiteral("Bracket"));
        renderToPng(form, QStringLiteral("search-FormIncDlg"));
        // Tab order: search edit, key chooser, grid, OK, Cancel.
        form->DBInc1->setFocus();
        const QWidget *order[] = {form->DBKeyCombo1, form->DBGrid1, form->BitBtn1, form->BitBtn2, form->DBInc1};
        for (const QWidget *w : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), w) << w->objectName().toStdString();
        }
        EXPECT_EQ(current(), QStringLiteral("Bracket")) << "moving the focus moved nothing";
        key(form->DBInc1, Qt::Key_Return);   // OK is the default button
    });
    dlg.Execute();
    EXPECT_EQ(current(), QStringLiteral("Bracket"));
    EXPECT_EQ(table().IndexFieldNames(), QStringLiteral("NAME"));
    table().First();
    EXPECT_EQ(current(), QStringLiteral("Anchor")) << "the table stays in NAME order";
}

TEST_P(DialogTest, IncrementalDialogCancelRestoresRecordAndIndexName)
{
    TDBIncDialog dlg;
    dlg.SetDataSource(source());
    dlg.SetIniField(QStringLiteral("ID"));
    // Binding the dialog selected a key; the application orders the table by an index name after.
    table().SetIndexName(data->nameIndex());
    ASSERT_TRUE(table().Locate(QStringLiteral("NAME"), QStringLiteral("Chain"), {}));
    for (const int closeBy : {int(Qt::Key_Escape), 0}) {
        SCOPED_TRACE(closeBy ? "Esc" : "the Cancel button");
        ModalDriver::expect([&](QWidget *d) {
            auto *form = asForm<TFormIncDlg>(d);
            EXPECT_EQ(table().IndexFieldNames(), QStringLiteral("ID")) << "IniField's key is selected on opening";
            form->DBInc1->clear();
            typeInto(form->DBInc1, QStringLiteral("7"));
            EXPECT_EQ(current(), QStringLiteral("Washer"));
            // Another key, another record.
            pickKey(form->DBKeyCombo1, QStringLiteral("NAME"));
            form->DBInc1->clear();
            typeInto(form->DBInc1, QStringLiteral("Anv"));
            EXPECT_EQ(current(), QStringLiteral("Anvil"));
            EXPECT_EQ(table().IndexFieldNames(), QStringLiteral("NAME"));
            if (closeBy)
                key(form->DBInc1, closeBy);
            else
                form->BitBtn2->click();
        });
        dlg.Execute();
        EXPECT_EQ(current(), QStringLiteral("Chain"));
        EXPECT_EQ(table().IndexName(), data->nameIndex());
        EXPECT_EQ(table().IndexFieldNames(), QString());
    }

    // An order given by field names comes back as field names.
    table().SetIndexFieldNames(QStringLiteral("NAME"));
    ModalDriver::expect([&](QWidget *d) {
        auto *form = asForm<TFormIncDlg>(d);
        typeInto(form->DBInc1, QStringLiteral("2"));
        form->BitBtn2->click();
    });
    dlg.Execute();
    EXPECT_EQ(table().IndexFieldNames(), QStringLiteral("NAME"));
    EXPECT_EQ(current(), QStringLiteral("Chain"));
}

TEST_P(DialogTest, AnErrorWhileTheFormIsShownIsReportedAndTheFormStaysOpen)
{
    TDBIncDialog dlg;
    dlg.SetDataSource(source());
    dlg.SetIniField(QStringLiteral("ID"));
    ModalDriver::expect([&](QWidget *d) {
        auto *form = asForm<TFormIncDlg>(d);
        {
            ErrorCapture errors;
            typeInto(form->DBInc1, QStringLiteral("x"));   // no number for the ID index
            EXPECT_EQ(errors.messages().size(), 1);
        }
        EXPECT_TRUE(form->isVisible());
        form->DBInc1->clear();
        typeInto(form->DBInc1, QStringLiteral("4"));
        EXPECT_EQ(current(), QStringLiteral("Anvil"));
        form->BitBtn1->click();
    });
    dlg.Execute();
    EXPECT_EQ(current(), QStringLiteral("Anvil"));
}

TEST_P(DialogTest, IncrementalDialogKeepsItsFormBetweenCalls)
{
    TDBIncDialog dlg;
    dlg.SetDataSource(source());
    dlg.SetIniField(QStringLiteral("NAME"));
    QWidget *first = nullptr;
    ModalDriver::expect([&](QWidget *d) {
        first = d;
        typeInto(asForm<TFormIncDlg>(d)->DBInc1, QStringLiteral("Nu"));
        asForm<TFormIncDlg>(d)->BitBtn1->click();
    });
    dlg.Execute();
    EXPECT_EQ(current(), QStringLiteral("Nut"));
    ModalDriver::expect([&](QWidget *d) {
        EXPECT_EQ(d, first) << "the same form";
        EXPECT_EQ(asForm<TFormIncDlg>(d)->DBInc1->text(), QStringLiteral("Nu"));
        asForm<TFormIncDlg>(d)->BitBtn1->click();
    });
    dlg.Execute();
}

TEST_P(DialogTest, LocateDialogEnterLocatesAndTheFormStaysOpen)
{
    TDBLocateDialog dlg;
    dlg.SetDataSource(source());
    dlg.SetIniField(QStringLiteral("CITY"));
    ModalDriver::expect([&](QWidget *d) {
        auto *form = asForm<TFormLocateDlg>(d);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Locate Dialog"));
        EXPECT_EQ(QApplication::focusWidget(), form->DBLocate1);
        EXPECT_EQ(form->DBKeyCombo1->currentText(), QStringLiteral("CITY"));
        typeInto(form->DBLocate1, QStringLiteral("trond"));   // partial, any case
        key(form->DBLocate1, Qt::Key_Return);
        EXPECT_TRUE(form->isVisible()) << "Enter searched instead of closing the form";
        EXPECT_EQ(current(), QStringLiteral("Bracket"));
        EXPECT_EQ(form->DBGrid1->currentIndex().row(), 4) << "the grid follows";
        renderToPng(form, QStringLiteral("search-FormLocateDlg"));
        // Then the user moves one record down in the grid and presses OK.
        pressInto(form->DBGrid1, Qt::Key_Down);
        EXPECT_EQ(current(), QStringLiteral("Brace"));
        form->BitBtn1->click();
    });
    dlg.Execute();
    EXPECT_EQ(current(), QStringLiteral("Brace"));
    EXPECT_EQ(table().IndexFieldNames(), QString()) << "the locate dialog changes no order";
}

TEST_P(DialogTest, LocateDialogCancelGoesBack)
{
    table().Last();
    TDBLocateDialog dlg;
    dlg.SetDataSource(source());
    dlg.SetIniField(QStringLiteral("NAME"));
    ModalDriver::expect([&](QWidget *d) {
        auto *form = asForm<TFormLocateDlg>(d);
        typeInto(form->DBLocate1, QStringLiteral("anv"));
        key(form->DBLocate1, Qt::Key_Return);
        EXPECT_EQ(current(), QStringLiteral("Anvil"));
        key(form->DBLocate1, Qt::Key_Escape);
    });
    dlg.Execute();
    EXPECT_EQ(current(), QStringLiteral("Nut"));
}

TEST_P(DialogTest, LocateFormAltDigitsMoveTheFocus)
{
    TDBLocateDialog dlg;
    dlg.SetDataSource(source());
    ModalDriver::expect([&](QWidget *d) {
        auto *form = asForm<TFormLocateDlg>(d);
        form->activateWindow();
        QApplication::processEvents();
        const struct {
            Qt::Key key;
            QWidget *focus;
        } steps[] = {{Qt::Key_2, form->DBGrid1}, {Qt::Key_3, form->DBKeyCombo1}, {Qt::Key_1, form->DBLocate1}};
        for (const auto &s : steps) {
            QTest::keyClick(QApplication::focusWidget(), s.key, Qt::AltModifier);
            EXPECT_EQ(QApplication::focusWidget(), s.focus) << "Alt+" << char('0' + (s.key - Qt::Key_0));
        }
        // Tab order: search edit, grid, key chooser, OK, Cancel.
        const QWidget *order[] = {form->DBGrid1, form->DBKeyCombo1, form->BitBtn1, form->BitBtn2, form->DBLocate1};
        for (const QWidget *w : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), w) << w->objectName().toStdString();
        }
        form->BitBtn2->click();
    });
    dlg.Execute();
}

TEST_P(DialogTest, DialogColumnsFollowTheDataSetUnlessPersistent)
{
    TDBLocateDialog dlg;
    dlg.SetDataSource(source());
    EXPECT_EQ(dlg.GetColumns()->Count(), 4) << "default columns, one per visible field";

    // A stored collection with one column and no field name is the designer's empty one.
    TDBIncDialog inc;
    inc.SetComponentStateFlag(csLoading, true);
    inc.GetColumns()->Add();
    inc.SetComponentStateFlag(csLoading, false);
    inc.Loaded();
    EXPECT_EQ(inc.GetColumns()->Count(), 0);
    inc.SetDataSource(source());
    EXPECT_EQ(inc.GetColumns()->Count(), 4);

    // Persistent columns stay when the data source changes.
    TDBLocateDialog persistent;
    persistent.GetColumns()->Add()->SetFieldName(QStringLiteral("NAME"));
    persistent.SetDataSource(source());
    ASSERT_EQ(persistent.GetColumns()->Count(), 1);
    EXPECT_EQ(persistent.GetColumns()->Items(0)->FieldName(), QStringLiteral("NAME"));
    ModalDriver::expect([&](QWidget *d) {
        EXPECT_EQ(asForm<TFormLocateDlg>(d)->DBGrid1->model()->columnCount(), 1);
        asForm<TFormLocateDlg>(d)->BitBtn2->click();
    });
    persistent.Execute();
}

TEST_P(DialogTest, LookupCancelLeavesTheTargetAndGoesBack)
{
    data->openOrders();
    TTable &orders = *data->orders;
    TDBLookupDialog dlg;
    dlg.SetDataSource(data->ordersSource.get());
    dlg.SetFieldName(QStringLiteral("PARTNAME"));
    dlg.SetSearchSource(source());
    dlg.SetSearchField(QStringLiteral("NAME"));
    dlg.SetIniField(QStringLiteral("NAME"));
    table().Next();
    ModalDriver::expect([&](QWidget *d) {
        auto *form = asForm<TFormLocateDlg>(d);
        typeInto(form->DBLocate1, QStringLiteral("nut"));
        key(form->DBLocate1, Qt::Key_Return);
        EXPECT_EQ(current(), QStringLiteral("Nut"));
        renderToPng(form, QStringLiteral("search-LookupDialog"));
        form->BitBtn2->click();
    });
    EXPECT_EQ(dlg.Execute(), QStringLiteral("Chain"));
    EXPECT_EQ(current(), QStringLiteral("Anchor"));
    EXPECT_EQ(orders.State(), dsBrowse);
    EXPECT_EQ(orders.FieldByName(QStringLiteral("PARTNAME"))->AsString(), QStringLiteral("Chain"));
}

TEST_P(DialogTest, LookupOkCopiesAnotherFieldOfTheChosenRecordAndLeavesTheTargetEditing)
{
    data->openOrders();
    TTable &orders = *data->orders;
    TDBLookupDialog dlg;
    dlg.SetDataSource(data->ordersSource.get());
    dlg.SetFieldName(QStringLiteral("PARTID"));
    dlg.SetSearchSource(source());
    dlg.SetSearchField(QStringLiteral("ID"));   // copied
    dlg.SetIniField(QStringLiteral("CITY"));    // searched
    ModalDriver::expect([&](QWidget *d) {
        auto *form = asForm<TFormLocateDlg>(d);
        typeInto(form->DBLocate1, QStringLiteral("Trondheim"));
        key(form->DBLocate1, Qt::Key_Return);
        form->BitBtn1->click();
    });
    EXPECT_EQ(dlg.Execute(), QStringLiteral("5"));
    EXPECT_EQ(orders.State(), dsEdit) << "put into edit mode, not posted";
    EXPECT_EQ(orders.FieldByName(QStringLiteral("PARTID"))->AsInteger(), 5);
    EXPECT_EQ(current(), QStringLiteral("Bracket")) << "the search table stays on the chosen record";
    orders.Post();
    orders.Refresh();
    EXPECT_EQ(orders.FieldByName(QStringLiteral("PARTID"))->AsInteger(), 5);

    // Into a new record: no Edit, the insert goes on.
    orders.Append();
    orders.FieldByName(QStringLiteral("ORDERNO"))->SetAsInteger(3);
    dlg.SetFieldName(QStringLiteral("PARTNAME"));
    dlg.SetSearchField(QStringLiteral("NAME"));
    ModalDriver::expect([&](QWidget *d) {
        auto *form = asForm<TFormLocateDlg>(d);
        form->DBLocate1->clear();
        typeInto(form->DBLocate1, QStringLiteral("Oslo"));
        key(form->DBLocate1, Qt::Key_Return);
        form->BitBtn1->click();
    });
    EXPECT_EQ(dlg.Execute(), QStringLiteral("Bolt"));
    EXPECT_EQ(orders.State(), dsInsert);
    EXPECT_EQ(orders.FieldByName(QStringLiteral("ORDERNO"))->AsInteger(), 3);
    orders.Post();
    ASSERT_TRUE(orders.Locate(QStringLiteral("ORDERNO"), 3, {}));
    EXPECT_EQ(orders.FieldByName(QStringLiteral("PARTNAME"))->AsString(), QStringLiteral("Bolt"));
}

TEST_P(DialogTest, LookupAtDesignTimeWritesNothingAndAnEmptyTargetReadsEmpty)
{
    data->openOrders();
    TTable &orders = *data->orders;
    orders.Last();   // order 2: PARTNAME empty
    TComponent owner;
    auto *dlg = new TDBLookupDialog(&owner);
    vandra::setDesigning(&owner, true);
    dlg->SetDataSource(data->ordersSource.get());
    dlg->SetFieldName(QStringLiteral("PARTNAME"));
    dlg->SetSearchSource(source());
    dlg->SetSearchField(QStringLiteral("NAME"));
    ModalDriver::expect([&](QWidget *d) { asForm<TFormLocateDlg>(d)->BitBtn1->click(); });
    EXPECT_EQ(dlg->Execute(), QString());
    EXPECT_EQ(orders.State(), dsBrowse);
    EXPECT_TRUE(orders.FieldByName(QStringLiteral("PARTNAME"))->IsNull());
}

TEST_P(DialogTest, LookupRefusesAnIncompleteBinding)
{
    data->openOrders();
    TDataSource empty;
    struct Case {
        const char *what;
        TDataSource *target;
        TDataSource *search;
        const char *message;
    };
    const Case cases[] = {
        {"no target", nullptr, source(), "DataSource or SearchSource not set"},
        {"no search source", data->ordersSource.get(), nullptr, "DataSource or SearchSource not set"},
        {"a target without dataset", &empty, source(), "DataSet in DataSource or SearchSource not Set"},
        {"a search source without dataset", data->ordersSource.get(), &empty, "DataSet in DataSource or SearchSource not Set"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TDBLookupDialog dlg;
        dlg.SetDataSource(c.target);
        dlg.SetSearchSource(c.search);
        dlg.SetFieldName(QStringLiteral("PARTNAME"));
        dlg.SetSearchField(QStringLiteral("NAME"));
        try {
            dlg.Execute();
            ADD_FAILURE() << "no refusal";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.message));
        }
    }
    EXPECT_EQ(data->orders->State(), dsBrowse);
}

INSTANTIATE_TEST_SUITE_P(Drivers, DialogTest, VANDRA_ALL_SEARCH_DRIVERS);

// What the user reads in the grid is what they can type: a price shown in the default locale's
// format is found by typing it so, under C and other locales alike.
class DialogLocaleTest : public ::testing::TestWithParam<const char *>
{
};

TEST_P(DialogLocaleTest, APriceTypedAsShownIsFound)
{
    DefaultLocale scope{QLocale(QString::fromLatin1(GetParam()))};
    SearchData data(SearchDriver::Sqlite);
    data.openParts();
    TDBLocateDialog dlg;
    dlg.SetDataSource(data.source.get());
    dlg.SetIniField(QStringLiteral("PRICE"));
    ASSERT_TRUE(data.table->Locate(QStringLiteral("ID"), 3, {}));
    const QString shown = data.table->FieldByName(QStringLiteral("PRICE"))->DisplayText();
    data.table->First();
    ModalDriver::expect([&](QWidget *d) {
        auto *form = asForm<TFormLocateDlg>(d);
        form->DBLocate1->SetLocateOptions({});   // an exact match of the number
        typeInto(form->DBLocate1, shown);
        EXPECT_EQ(form->DBLocate1->text(), shown);
        key(form->DBLocate1, Qt::Key_Return);
        form->BitBtn1->click();
    });
    dlg.Execute();
    EXPECT_EQ(data.current(), QStringLiteral("Chain")) << "typed " << shown.toStdString();

    // The incremental edit reads a typed decimal the same way, on an index over the price.
    data.exec(QStringLiteral("CREATE INDEX PartsByPrice ON Parts(PRICE)"));
    data.table->Close();
    data.table->IndexDefs()->Update();
    data.table->Open();
    QWidget w;
    auto *inc = new TDBInc(&w);
    w.show();
    inc->SetDataSource(data.source.get());
    inc->SetSearchField(QStringLiteral("PRICE"));
    ASSERT_TRUE(data.table->Locate(QStringLiteral("ID"), 6, {}));
    const QString price = data.table->FieldByName(QStringLiteral("PRICE"))->DisplayText();   // 4.5
    data.table->First();
    inc->setFocus();
    QApplication::processEvents();
    typeText(inc, price);
    EXPECT_EQ(inc->text(), price);
    EXPECT_EQ(data.current(), QStringLiteral("Brace")) << "typed " << price.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Locales, DialogLocaleTest, ::testing::Values("C", "de_DE", "fr_FR", "en_US"),
                         [](const auto &info) { return std::string(info.param); });
