// The field-name property editors and the dialogs' preview verb on the search components, over the
// Parts table (ID and NAME indexed, CITY and PRICE not) and the Orders table on every driver.
#include "SearchFixture.h"

#include "support/ErrorCapture.h"
#include "support/ModalDriver.h"
#include "support/Render.h"

#include "platform/design/Designer.h"
#include "search/AllPropEditor.h"
#include "search/DBEditLctDlg.h"
#include "search/DBEditLkDlg.h"
#include "search/DBInc.h"
#include "search/DBIncDialog.h"
#include "search/DBKeyCombo.h"
#include "search/DBLocate.h"
#include "search/DBLocateDialog.h"
#include "search/DBLookupDialog.h"

#include <QLabel>

#include <gtest/gtest.h>

using vandra::test::ModalDriver;
using vandra::test::SearchTest;

namespace {

template <typename E>
QStringList valuesOf(QObject *component, const char *property)
{
    TFormDesigner designer;
    E editor(&designer, {component}, property);
    EXPECT_EQ(editor.GetAttributes(), paValueList);
    return editor.Values();
}

const QStringList kAll{"ID", "NAME", "CITY", "PRICE"};
const QStringList kIndexed{"ID", "NAME"};
const QStringList kOrders{"ORDERNO", "PARTID", "PARTNAME"};

} // namespace

class FieldNames : public SearchTest
{
protected:
    QWidget form;
};

TEST_P(FieldNames, EachComponentOffersTheFieldsThatMakeSenseForIt)
{
    data->openOrders();
    auto *locate = new TDBLocate(&form);
    locate->SetDataSource(source());
    EXPECT_EQ(valuesOf<TDBFieldProperty>(locate, "SearchField"), kAll);
    auto *inc = new TDBInc(&form);
    inc->SetDataSource(source());
    EXPECT_EQ(valuesOf<TDBFieldProperty>(inc, "SearchField"), kIndexed) << "the incremental edit sorts on its field";
    auto *search = new TDBSearch(&form);
    search->SetDataSource(source());
    EXPECT_EQ(valuesOf<TDBFieldProperty>(search, "SearchField"), kAll);

    TDBIncDialog incDialog(&form);
    incDialog.SetDataSource(source());
    EXPECT_EQ(valuesOf<TDBFieldProperty>(&incDialog, "IniField"), kIndexed);
    TDBLocateDialog locateDialog(&form);
    locateDialog.SetDataSource(source());
    EXPECT_EQ(valuesOf<TDBFieldProperty>(&locateDialog, "IniField"), kAll);

    // The lookup's FieldName is a field of the target; IniField and SearchField of the search dataset.
    TDBLookupDialog lookup(&form);
    lookup.SetDataSource(data->ordersSource.get());
    lookup.SetSearchSource(source());
    EXPECT_EQ(valuesOf<TDBFieldProperty>(&lookup, "FieldName"), kOrders);
    EXPECT_EQ(valuesOf<TSearchFieldProperty>(&lookup, "IniField"), kAll);
    EXPECT_EQ(valuesOf<TSearchFieldProperty>(&lookup, "SearchField"), kAll);

    auto *lk = new TDBEditLkDlg(&form);
    lk->SetDataSource(data->ordersSource.get());
    lk->SetSearchSource(source());
    EXPECT_EQ(valuesOf<TDBFieldProperty>(lk, "IniField"), kOrders);
    EXPECT_EQ(valuesOf<TDBFieldProperty>(lk, "KeyField"), kOrders);
    EXPECT_EQ(valuesOf<TSearchFieldProperty>(lk, "SearchField"), kAll);
    auto *lct = new TDBEditLctDlg(&form);
    lct->SetDataSource(source());
    EXPECT_EQ(valuesOf<TDBFieldProperty>(lct, "IniField"), kAll);

    // Classes the editors do not know offer nothing.
    EXPECT_TRUE(valuesOf<TSearchFieldProperty>(locate, "SearchField").isEmpty());
    EXPECT_TRUE(valuesOf<TDBFieldProperty>(data->ordersSource.get(), "Name").isEmpty());
}

TEST_P(FieldNames, KeyChooserOffersVisibleFieldsFromTheLastToTheFirst)
{
    auto *combo = new TDBKeyCombo(&form);
    combo->SetDataSource(source());
    table().FieldByName("CITY")->SetVisible(false);
    combo->SetKeyType(ktFieldKey);
    EXPECT_EQ(valuesOf<TDBFieldProperty>(combo, "IniField"), (QStringList{"PRICE", "NAME", "ID"}));
    combo->SetKeyType(ktSortKey);
    EXPECT_EQ(valuesOf<TDBFieldProperty>(combo, "IniField"), (QStringList{"NAME", "ID"}));
    table().FieldByName("NAME")->SetVisible(false);
    EXPECT_EQ(valuesOf<TDBFieldProperty>(combo, "IniField"), QStringList{"ID"});
}

TEST_P(FieldNames, KeyChooserOnAClosedTableWithoutPersistentFieldsReportsTheMissingField)
{
    auto *combo = new TDBKeyCombo(&form);
    combo->SetDataSource(source());
    table().Close();
    TFormDesigner designer;
    TDBFieldProperty editor(&designer, {combo}, "IniField");
    try {
        editor.Values();
        FAIL() << "no error";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.Message().startsWith("Field '")) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().endsWith("' not found")) << e.Message().toStdString();
    }
}

TEST_P(FieldNames, ClosedTablesStillOfferTheirFieldsAndIndexedFields)
{
    table().Close();
    auto *inc = new TDBInc(&form);
    inc->SetDataSource(source());
    EXPECT_EQ(valuesOf<TDBFieldProperty>(inc, "SearchField"), kIndexed);
    TDBLocateDialog locateDialog(&form);
    locateDialog.SetDataSource(source());
    EXPECT_EQ(valuesOf<TDBFieldProperty>(&locateDialog, "IniField"), kAll);
    EXPECT_FALSE(table().Active()) << "listing names does not open the table";
}

TEST_P(FieldNames, WithoutADataSourceNothingIsOfferedAndAnyTextCanBeTyped)
{
    auto *locate = new TDBLocate(&form);
    TDBLookupDialog lookup(&form);
    EXPECT_TRUE(valuesOf<TDBFieldProperty>(locate, "SearchField").isEmpty());
    EXPECT_TRUE(valuesOf<TSearchFieldProperty>(&lookup, "SearchField").isEmpty());
    TDataSource empty;   // a data source without a dataset
    lookup.SetSearchSource(&empty);
    EXPECT_TRUE(valuesOf<TSearchFieldProperty>(&lookup, "SearchField").isEmpty());
    TFormDesigner designer;
    TDBFieldProperty editor(&designer, {locate}, "SearchField");
    editor.SetValue("NOSUCHFIELD");
    EXPECT_EQ(locate->GetSearchField(), "NOSUCHFIELD");
    EXPECT_EQ(editor.GetValue(), "NOSUCHFIELD");
    EXPECT_EQ(designer.ModifiedCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Drivers, FieldNames, VANDRA_ALL_SEARCH_DRIVERS);

// ---- the preview verb -------------------------------------------------------------------------

class Preview : public SearchTest
{};

TEST_P(Preview, OneVerbWhateverTheIndex)
{
    TDBLocateDialog dlg;
    TFormDesigner designer;
    TPreviewDlgEditor editor(&dlg, &designer);
    EXPECT_EQ(editor.GetVerbCount(), 1);
    EXPECT_EQ(editor.GetVerb(0), "Preview Dialog's Grid");
    EXPECT_EQ(editor.GetVerb(5), "Preview Dialog's Grid");
    EXPECT_EQ(editor.Component(), &dlg);
}

class PreviewStates : public SearchTest
{};

TEST_P(PreviewStates, EachDialogShowsLiveDataAndItsDatasetGoesBackToItsOpenState)
{
    data->openOrders();
    for (bool startOpen : {false, true}) {
        struct Dialog {
            const char *name;
            std::function<std::unique_ptr<TComponent>()> make;
        };
        const Dialog dialogs[] = {
            {"TDBLocateDialog", [&]() -> std::unique_ptr<TComponent> {
                 auto d = std::make_unique<TDBLocateDialog>();
                 d->SetDataSource(source());
                 return d;
             }},
            {"TDBIncDialog", [&]() -> std::unique_ptr<TComponent> {
                 auto d = std::make_unique<TDBIncDialog>();
                 d->SetDataSource(source());
                 return d;
             }},
            {"TDBLookupDialog", [&]() -> std::unique_ptr<TComponent> {
                 auto d = std::make_unique<TDBLookupDialog>();
                 d->SetDataSource(data->ordersSource.get());
                 d->SetSearchSource(source());
                 d->SetFieldName("PARTNAME");
                 d->SetSearchField("NAME");
                 return d;
             }},
        };
        for (const Dialog &d : dialogs) {
            SCOPED_TRACE(std::string(d.name) + (startOpen ? " open" : " closed"));
            table().SetActive(startOpen);
            std::unique_ptr<TComponent> dialog = d.make();
            vandra::setDesigning(dialog.get(), true);
            TFormDesigner designer;
            TPreviewDlgEditor editor(dialog.get(), &designer);
            bool sawRows = false;
            ModalDriver::expect([&](QWidget *w) {
                sawRows = table().Active() && table().RecordCount() == 8;
                vandra::test::renderToPng(w, QStringLiteral("search_preview_%1").arg(QLatin1String(d.name)));
                ModalDriver::reject(w);
            });
            editor.ExecuteVerb(3);
            EXPECT_TRUE(sawRows) << "the dialog shows the table's rows";
            EXPECT_EQ(table().Active(), startOpen);
            EXPECT_EQ(designer.ModifiedCount(), 1);
            EXPECT_EQ(data->orders->FieldByName("PARTNAME")->AsString(), "Chain") << "the preview writes nothing";
        }
    }
}

TEST_P(PreviewStates, DoubleClickRunsThePreview)
{
    TDBLocateDialog dlg;
    dlg.SetDataSource(source());
    TFormDesigner designer;
    TPreviewDlgEditor editor(&dlg, &designer);
    ModalDriver::expect([](QWidget *w) { ModalDriver::reject(w); });
    editor.Edit();
    EXPECT_EQ(designer.ModifiedCount(), 1);
}

TEST_P(PreviewStates, ErrorsOfTheDialogReachTheDesignerAndAnOpenedTableStaysOpen)
{
    TDBLocateDialog noSource;
    TFormDesigner designer;
    try {
        TPreviewDlgEditor(&noSource, &designer).ExecuteVerb(0);
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "DataSource not set");
    }
    TDataSource empty;
    TDBIncDialog noDataSet;
    noDataSet.SetDataSource(&empty);
    try {
        TPreviewDlgEditor(&noDataSet, &designer).ExecuteVerb(0);
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "DataSet in DataSource not Set");
    }
    EXPECT_EQ(designer.ModifiedCount(), 0);
}

TEST_P(PreviewStates, AnotherComponentSaysThereIsNoDialog)
{
    QWidget form;
    auto *locate = new TDBLocate(&form);
    TFormDesigner designer;
    ModalDriver::expect([](QWidget *w) {
        EXPECT_EQ(ModalDriver::find<QLabel>(w, "Message")->text(), "Cannot find any dialog");
        ModalDriver::click(w, "OK");
    });
    TPreviewDlgEditor(locate, &designer).ExecuteVerb(0);
    EXPECT_EQ(designer.ModifiedCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Drivers, Preview, ::testing::Values(vandra::test::SearchDriver::Sqlite), vandra::test::testDriverName);
INSTANTIATE_TEST_SUITE_P(Drivers, PreviewStates, VANDRA_ALL_SEARCH_DRIVERS);
