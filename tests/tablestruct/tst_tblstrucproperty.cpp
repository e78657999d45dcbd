// TFieldIndexStrucProperty, the design-time editor of TTblStruc's Fields and Indexes: what the
// inspector shows, the refusals, and a fresh structure editor loaded from the component, answered as
// a developer would, with OK writing both definitions back and Cancel leaving them.
#include "TableStructSupport.h"

#include "platform/core/Dialogs.h"
#include "platform/core/Exception.h"
#include "platform/data/DataSource.h"
#include "platform/data/Query.h"
#include "platform/data/Session.h"
#include "platform/data/Table.h"
#include "platform/design/Designer.h"
#include "support/EngineConfigScope.h"
#include "support/ModalDriver.h"
#include "support/QtPrinters.h"
#include "support/Render.h"
#include "support/TempDir.h"
#include "tablestruct/TblStruc.h"
#include "tablestruct/TblStrucProperty.h"

#include <QListWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

using vandra::test::ModalDriver;

namespace {

// Reads one column of the editor's field list from top to bottom: 0 is the name, 1 the type, 2 the
// size, 3 the required flag.
QStringList rows(const TFormTableDef *f, int column)
{
    QStringList out;
    for (int i = 0; i < f->ListView1->topLevelItemCount(); ++i)
        out << f->ListView1->topLevelItem(i)->text(column);
    return out;
}

QStringList listItems(const QListWidget *l)
{
    QStringList out;
    for (int i = 0; i < l->count(); ++i)
        out << l->item(i)->text();
    return out;
}

// Gives each test a component linked through a data source to a table, with two fields and one
// index already defined. The table's alias points to a temporary folder, and that folder and the
// table name are what the editor's file dialogs are expected to start with.
class StrucProperty : public ::testing::Test
{
protected:
    StrucProperty() : config(QStringLiteral("TSPROP"), QStringLiteral("unused.sqlite"))
    {
        alias = config.alias + QStringLiteral("_DESK");
        Session->AddStandardAlias(alias, folder.path(), QStringLiteral("PARADOX"));
        table.SetDatabaseName(alias);
        table.SetTableName(QStringLiteral("CUSTOMER"));
        source.SetDataSet(&table);
        ts.SetDataSource(&source);
        // Two fields, the second with a type text the editor's list does not have, and one index.
        const char *fields[][4] = {{"CUSTNO", "ftAutoInc", "0", "1"}, {"NOTE", "ftWeird", "12", "0"}};
        for (const auto &f : fields) {
            ts.Fields()->AddField();
            // AddField has just moved the position to the new entry, so this is its index. Type,
            // size and required are put into the lists as raw text, because the typed setter could
            // not store "ftWeird".
            const int i = ts.Fields()->ItemIndex();
            ts.Fields()->SetFieldName(QString::fromLatin1(f[0]));
            ts.Fields()->FieldTypeList()->SetStrings(i, QString::fromLatin1(f[1]));
            ts.Fields()->FieldSizeList()->SetStrings(i, QString::fromLatin1(f[2]));
            ts.Fields()->FieldRequiredList()->SetStrings(i, QString::fromLatin1(f[3]));
        }
        ts.Indexes()->AddIndex();
        ts.Indexes()->SetIndexName(QStringLiteral("BYNO"));
        ts.Indexes()->SetIndexFields(QStringLiteral("CUSTNO"));
        ts.Indexes()->IndexOptionsList()->SetStrings(0, QStringLiteral("ixPrimary\tixUnique"));
        ts.Fields()->SetItemIndex(0);   // the loading must not depend on the lists' positions
    }

    // Builds a new property editor on the fixture's component at each call, so no state passes
    // from one edit to the next through the editor object.
    std::unique_ptr<TFieldIndexStrucProperty> editor(const char *property)
    {
        return std::make_unique<TFieldIndexStrucProperty>(&designer, QList<QObject *>{&ts}, property);
    }

    // Holds copies of all seven text lists and both counts, so the defaulted comparison covers the
    // whole definition. The lists' current positions are not part of it.
    struct Snapshot {
        QStringList names, types, sizes, required, indexNames, indexFields, indexOptions;
        int fieldCount, indexCount;
        bool operator==(const Snapshot &) const = default;
    };
    Snapshot snapshot()
    {
        return {ts.Fields()->FieldNameList()->toQStringList(),    ts.Fields()->FieldTypeList()->toQStringList(),
                ts.Fields()->FieldSizeList()->toQStringList(),    ts.Fields()->FieldRequiredList()->toQStringList(),
                ts.Indexes()->IndexNameList()->toQStringList(),   ts.Indexes()->IndexFieldsList()->toQStringList(),
                ts.Indexes()->IndexOptionsList()->toQStringList(), ts.Fields()->Count(), ts.Indexes()->Count()};
    }

    // Members are destroyed in reverse order, so the component goes before the source and the
    // table it is linked to, and the folder and engine configuration go last. Keep this order when
    // adding members.
    vandra::test::EngineConfigScope config;
    vandra::test::TempDir folder;
    QString alias;
    TTable table;
    TDataSource source;
    TTblStruc ts;
    TFormDesigner designer;
};

} // namespace

// SetValue is called with real text to show that it changes neither the definitions nor the
// designer's modified count; the structure is edited through the dialog alone.
TEST_F(StrucProperty, InspectorShowsAFixedTextWithAnEllipsisAndTypedTextStoresNothing)
{
    const Snapshot before = snapshot();
    for (const char *p : {"Fields", "Indexes"}) {
        auto e = editor(p);
        EXPECT_EQ(e->GetAttributes(), paDialog) << p;
        EXPECT_EQ(e->GetValue(), "<Create Table Structure>") << p;
        e->SetValue("typed");
        EXPECT_TRUE(e->Values().isEmpty());
    }
    EXPECT_TRUE(snapshot() == before);
    EXPECT_EQ(designer.ModifiedCount(), 0);
}

// Covers three refusals in turn: no data source at all, a data source over a query, and a data
// source with no dataset. The last two share one message, since in neither case is a table linked.
TEST_F(StrucProperty, RefusedWithoutADataSourceOverATableAndNoFormIsShown)
{
    TTblStruc bare;
    auto refused = [&](const QString &message) {
        TFieldIndexStrucProperty e(&designer, {&bare}, "Fields");
        try {
            e.Edit();   // a form shown here would fail the test as unexpected
            ADD_FAILURE() << "no error";
        } catch (const Exception &x) {
            EXPECT_EQ(x.Message(), message);
        }
    };
    refused("Please Set the Datasource first !");
    TQuery q;
    TDataSource qs;
    qs.SetDataSet(&q);
    bare.SetDataSource(&qs);
    refused("DataSource's DataSet property must link to a table");
    TDataSource empty;
    bare.SetDataSource(&empty);
    refused("DataSource's DataSet property must link to a table");
    EXPECT_EQ(designer.ModifiedCount(), 0);
}

TEST_F(StrucProperty, FreshFormLoadedFromTheComponentWhicheverPropertyIsOpened)
{
    bool overrideAsked = false;
    ts.SetConfirmOverride(true);
    // The handler only records that it was called, which shows later that the form's own event
    // reaches the component's.
    ts.OnOverride = [&](QObject *, bool &) { overrideAsked = true; };
    for (const char *p : {"Fields", "Indexes"}) {
        SCOPED_TRACE(p);
        auto e = editor(p);
        // The answer must be queued before Edit is called, because Edit shows the form modally and
        // returns only once it is closed. The checks therefore run inside Edit, while the form
        // still exists.
        ModalDriver::expect([&](QWidget *w) {
            auto *f = qobject_cast<TFormTableDef *>(w);
            ASSERT_NE(f, nullptr);
            EXPECT_NE(f, FormTableDef) << "a form of its own, not the component's shared one";
            EXPECT_EQ(e->Form(), f);
            EXPECT_EQ(f->PageControl->currentWidget(), f->TabFields);
            EXPECT_EQ(rows(f, 0), (QStringList{"CUSTNO", "NOTE"}));
            EXPECT_EQ(rows(f, 1), (QStringList{"ftAutoInc", "ftWeird"})) << "texts as stored";
            EXPECT_EQ(rows(f, 2), (QStringList{"0", "12"}));
            EXPECT_EQ(rows(f, 3), (QStringList{"1", "0"}));
            EXPECT_EQ(f->ListView1->currentItem(), f->ListView1->topLevelItem(1)) << "the last row loaded is selected";
            EXPECT_EQ(listItems(f->ListBox1), (QStringList{"CUSTNO", "NOTE"}));
            EXPECT_EQ(listItems(f->ListBox3), QStringList{"BYNO"});
            EXPECT_TRUE(f->ListBox3->selectedItems().isEmpty());
            // The form keeps each index as parallel texts for fields, expression and options. The
            // one stored index gives CUSTNO, an empty expression and the options text with its tab
            // unchanged.
            EXPECT_EQ(f->FieldsPart.toQStringList(), QStringList{"CUSTNO"});
            EXPECT_EQ(f->ExpressionPart.toQStringList(), QStringList{""});
            EXPECT_EQ(f->OptionsPart.toQStringList(), QStringList{"ixPrimary\tixUnique"});
            EXPECT_EQ(f->OpenFileDlg->GetInitialDir(), folder.path());
            EXPECT_EQ(f->OpenFileDlg->GetFileName(), "CUSTOMER");
            EXPECT_EQ(f->ExportFileDlg->GetFileName(), "CUSTOMER");
            EXPECT_TRUE(f->OverrideConfirm);
            ASSERT_TRUE(bool(f->OverrideEvent));
            // Calls the form's event directly, with no table being created; the flag set by the
            // component's handler is checked after the loop.
            bool go = false;
            f->OverrideEvent(nullptr, go);
            vandra::test::renderToPng(w, QStringLiteral("tablestruct-property-editor-%1").arg(QLatin1String(p)));
            // Closes the dialog so that Edit can return; both passes leave by cancelling, so the
            // second one loads the same definitions as the first.
            ModalDriver::reject(w);
        });
        e->Edit();
        EXPECT_EQ(e->Form(), nullptr) << "the form is released after the edit";
    }
    EXPECT_TRUE(overrideAsked);
}

// BitBtn1 accepts the form and BitBtn2 cancels it. Accepting writes the fields back even though
// the editor was opened on Indexes, and it marks the designer as modified once although no text
// differs.
TEST_F(StrucProperty, OkWithoutChangesKeepsEveryTextAndCancelKeepsTheComponent)
{
    const Snapshot before = snapshot();
    ModalDriver::expect([](QWidget *w) { ModalDriver::click(w, "BitBtn1"); });
    editor("Indexes")->Edit();
    Snapshot after = snapshot();
    EXPECT_EQ(after.names, before.names);
    EXPECT_EQ(after.types, before.types) << "an unknown type text goes back unchanged";
    EXPECT_EQ(after.sizes, before.sizes);
    EXPECT_EQ(after.required, before.required);
    EXPECT_EQ(after.indexNames, before.indexNames);
    EXPECT_EQ(after.indexFields, before.indexFields);
    EXPECT_EQ(after.indexOptions, before.indexOptions);
    EXPECT_EQ(after.fieldCount, 2);
    EXPECT_EQ(after.indexCount, 1);
    EXPECT_EQ(designer.ModifiedCount(), 1);

    // The row is added to the form's own list, so cancelling drops it: the component still equals
    // the first snapshot and the modified count stays at 1.
    ModalDriver::expect([](QWidget *w) {
        ModalDriver::click(w, "AddBtn");
        ModalDriver::click(w, "BitBtn2");
    });
    editor("Fields")->Edit();
    EXPECT_TRUE(snapshot() == before);
    EXPECT_EQ(designer.ModifiedCount(), 1);
}

// Default names come from counters and are not compared with the names already loaded. The first
// added field is Name1 and the first added index is Index0, so a loaded field called Name1 ends up
// with a twin, and OK stores both.
TEST_F(StrucProperty, NewRowsAreNamedFromCountersThatStartAtZeroAndOkWritesThemBack)
{
    // The fixture leaves the position at 0, so it has to be moved to 1 for NOTE, and not CUSTNO,
    // to be renamed. The type text ftWeird stays with the renamed field.
    ts.Fields()->SetItemIndex(1);
    ts.Fields()->SetFieldName("Name1");   // a loaded field that has the first default name already
    ModalDriver::expect([](QWidget *w) {
        auto *f = qobject_cast<TFormTableDef *>(w);
        ModalDriver::click(w, "AddBtn");
        EXPECT_EQ(rows(f, 0), (QStringList{"CUSTNO", "Name1", "Name1"}));
        f->PageControl->setCurrentWidget(f->TabIndexes);
        ModalDriver::click(w, "iAddBtn");
        EXPECT_EQ(listItems(f->ListBox3), (QStringList{"BYNO", "Index0"}));
        ModalDriver::click(w, "BitBtn1");
    });
    // Opened on Fields, yet the added index is written back too: the counts go from 2 to 3 fields
    // and from 1 to 2 indexes.
    editor("Fields")->Edit();
    EXPECT_EQ(ts.Fields()->FieldNameList()->toQStringList(), (QStringList{"CUSTNO", "Name1", "Name1"}));
    EXPECT_EQ(ts.Fields()->FieldTypeList()->Strings(1), "ftWeird");
    EXPECT_EQ(ts.Fields()->Count(), 3);
    EXPECT_EQ(ts.Indexes()->IndexNameList()->toQStringList(), (QStringList{"BYNO", "Index0"}));
    EXPECT_EQ(ts.Indexes()->IndexFieldsList()->Strings(0), "CUSTNO");
    EXPECT_EQ(ts.Indexes()->Count(), 2);
}
