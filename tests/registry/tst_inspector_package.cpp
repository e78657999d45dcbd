// The package's own components designed in the form inspector: a query builder and its thread query
// added to a new form, the builder's properties set through its registered editors (the alias
// drop-downs, the file picker, the builder dialog), the form saved and read back by the form-file
// reader.
#include "support/EngineConfigScope.h"
#include "support/ModalDriver.h"
#include "support/QtPrinters.h"
#include "support/Render.h"

#include "platform/core/FileLayer.h"
#include "platform/core/FormFile.h"
#include "platform/design/DesignRegistry.h"
#include "platform/design/FormInspector.h"
#include "platform/data/DataSource.h"
#include "platform/data/Query.h"
#include "platform/data/Table.h"
#include "querybuilder/QBuilder.h"
#include "search/DBLocateDialog.h"
#include "tablestruct/TblStruc.h"
#include "registry/VandraPackage.h"

#include <QComboBox>
#include <QListWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

using vandra::test::ModalDriver;

namespace {

// Reads the choices the inspector shows for a property of the component being edited, finding the
// box by its object name, "Value_" plus the property. EXPECT is used because ASSERT cannot return
// from a function with a result; a missing box is therefore recorded as a failure and gives an
// empty list.
QStringList comboItems(TFormInspector &in, const QString &property)
{
    auto *box = in.findChild<QComboBox *>("Value_" + property);
    EXPECT_NE(box, nullptr) << property.toStdString();
    QStringList out;
    // The test of box in the condition keeps a missing box from being dereferenced.
    for (int i = 0; box && i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

} // namespace

TEST(PackageInInspector, QueryBuilderDesignedThroughItsEditorsIsSavedAndReadBack)
{
    // Declared first so that it is destroyed last: the inspector and the registry scope are gone
    // before the engine configuration they were used with.
    vandra::test::EngineConfigScope config("REGSQL", "parts.sqlite");
    const QString filesAlias = config.alias + "FILES";
    // Points at the same temporary folder as the SQLite alias, but with a file-based driver, so
    // that the FileAlias list has an entry to offer.
    Session->AddStandardAlias(filesAlias, config.dir.path(), "PARADOX");
    // One saved query: its title, a tab, its SQL and a line end. The title is what the builder
    // dialog is asked for below, and the text after the tab is what the SQL property must then
    // hold.
    vandra::fs::atomicWrite(config.dir.file("Sales.SLD"), "Big orders\tSELECT * FROM Orders WHERE Total > 100\r\n");
    TDesignRegistryScope scope;
    vandra::registry::RegisterPackage();

    const QString formFile = config.dir.file("Form.json");
    TFormInspector in;
    in.resize(900, 600);
    in.NewForm(formFile);
    // Added before the builder so that it exists when the builder's ThreadQuery property is chosen
    // by name. The builder comes last because the properties read and set below belong to the
    // component added last.
    in.AddComponent("TThreadQuery");
    in.AddComponent("TEditBtn");
    in.AddComponent("TQBuilder");
    EXPECT_EQ(in.PropertyText("Name"), "QBuilder1");
    EXPECT_EQ(in.PropertyText("SQLList"), "[SQL List]");
    EXPECT_EQ(in.PropertyText("Tables"), "[Tables List]");

    const QStringList fileAliases = comboItems(in, "FileAlias");
    EXPECT_TRUE(fileAliases.contains(filesAlias));
    EXPECT_FALSE(fileAliases.contains(config.alias)) << "a SQLite alias holds no data files";
    ModalDriver::pick(&in, "Value_FileAlias", filesAlias);
    // The two lists differ on purpose: the SQLite alias that FileAlias leaves out must be offered
    // here, where queries are run.
    EXPECT_TRUE(comboItems(in, "DatabaseName").contains(config.alias));
    ModalDriver::pick(&in, "Value_DatabaseName", config.alias);
    ModalDriver::pick(&in, "Value_ThreadQuery", "ThreadQuery1");

    // The answer has to be prepared before the click, since the picker is modal and the click
    // returns only after it has closed.
    ModalDriver::expect([](QWidget *picker) {
        ModalDriver::pick(picker, "FileListBox", "Sales.SLD");
        ModalDriver::click(picker, "Button1");
    });
    ModalDriver::click(&in, "Edit_FileName");
    // The property keeps the name without its extension: the picked Sales.SLD becomes Sales.
    EXPECT_EQ(in.PropertyText("FileName"), "Sales");

    ModalDriver::expect([](QWidget *dlg) {
        ModalDriver::pick(dlg, "DisplaySelectBox", "Big orders");
        ModalDriver::click(dlg, "SelectedBtn");
    });
    ModalDriver::click(&in, "Edit_SQLList");
    // The SQL list editor leaves its result in another property, so the choice is checked through
    // SQL and not through SQLList.
    EXPECT_EQ(in.PropertyText("SQL"), "SELECT * FROM Orders WHERE Total > 100");
    EXPECT_TRUE(in.IsModified());
    vandra::test::renderToPng(&in, "registry_inspector_qbuilder");
    ModalDriver::click(&in, "SaveBtn");
    EXPECT_FALSE(in.IsModified());

    // A new, empty parent, so that everything checked from here on comes from the file and not
    // from the objects still alive in the inspector.
    QWidget form;
    vandra::readFormFile(formFile, &form);
    auto *qb = qobject_cast<TQBuilder *>(vandra::findComponent(&form, "QBuilder1")->asObject());
    ASSERT_NE(qb, nullptr);
    EXPECT_EQ(qb->GetFileAlias(), filesAlias);
    EXPECT_EQ(qb->GetFileName(), "Sales");
    EXPECT_EQ(qb->GetDatabaseName(), config.alias);
    EXPECT_EQ(qb->GetSQL(), "SELECT * FROM Orders WHERE Total > 100");
    // The link was chosen as a name; after loading it must be a real pointer to the component of
    // that name.
    ASSERT_NE(qb->GetThreadQuery(), nullptr);
    EXPECT_EQ(qb->GetThreadQuery()->GetName(), "ThreadQuery1");
    EXPECT_NE(vandra::findComponent(&form, "EditBtn1"), nullptr);
    Session->DeleteAlias(filesAlias);
}

TEST(PackageInInspector, NonVisualDataComponentsAreWiredAndDesignedThroughTheirEditors)
{
    vandra::test::EngineConfigScope config("REGSTRUC", "parts.sqlite");
    {
        // The query has a block of its own, so it is destroyed before the inspector opens
        // components on the same database.
        TQuery q;
        q.SetDatabaseName(config.alias);
        q.SetSQLText("CREATE TABLE Parts (ID INTEGER PRIMARY KEY, NAME VARCHAR(20))");
        q.ExecSQL();
        // The number of rows matters: the preview check below expects a record count of 2.
        q.SetSQLText("INSERT INTO Parts VALUES (1, 'Bolt'), (2, 'Nut')");
        q.ExecSQL();
    }
    TDesignRegistryScope scope;
    vandra::registry::RegisterPackage();
    const QString formFile = config.dir.file("Data.json");
    TFormInspector in;
    in.NewForm(formFile);

    // The order follows the references. The data source can offer Table1 only once the table
    // exists, and the two components added later pick DataSource1 in turn.
    in.AddComponent("TTable");
    in.EnterProperty("DatabaseName", config.alias);
    in.EnterProperty("TableName", "Parts");
    in.AddComponent("TDataSource");
    EXPECT_TRUE(comboItems(in, "DataSet").contains("Table1"));
    ModalDriver::pick(&in, "Value_DataSet", "Table1");

    in.AddComponent("TTblStruc");
    EXPECT_EQ(in.PropertyText("Fields"), "<Create Table Structure>");
    EXPECT_EQ(in.PropertyText("Indexes"), "<Create Table Structure>");
    ModalDriver::pick(&in, "Value_DataSource", "DataSource1");
    // Adds one field, names it CODE and confirms. This is the whole structure, so the list read
    // back from the file must hold exactly that name.
    ModalDriver::expect([](QWidget *w) {
        ModalDriver::click(w, "AddBtn");
        ModalDriver::type(w, "Edit1", "CODE");
        ModalDriver::click(w, "BitBtn1");
    });
    ModalDriver::click(&in, "Edit_Fields");

    // The locate dialog's IniField offers the table's fields; its verb previews the live table.
    in.AddComponent("TDBLocateDialog");
    ModalDriver::pick(&in, "Value_DataSource", "DataSource1");
    EXPECT_EQ(comboItems(in, "IniField"), (QStringList{"ID", "NAME"}));
    ModalDriver::pick(&in, "Value_IniField", "NAME");
    // Stops the test on a mismatch, because the click on Verb_0 below relies on the preview being
    // the first verb.
    ASSERT_EQ(in.Verbs(), QStringList{"Preview Dialog's Grid"});
    auto *designed = qobject_cast<TTable *>(vandra::findComponent(in.Form(), "Table1")->asObject());
    // A precondition for the check after the preview: only a table that was closed beforehand can
    // show that the preview opened it and closed it again.
    ASSERT_FALSE(designed->Active());
    bool live = false;
    // The state is sampled inside the handler because the table is open only while the preview is
    // shown. Active is tested first, so the record count is not asked of a closed table. Rejecting
    // the dialog lets the click below return.
    ModalDriver::expect([&](QWidget *w) {
        live = designed->Active() && designed->RecordCount() == 2;
        ModalDriver::reject(w);
    });
    ModalDriver::click(&in, "Verb_0");
    EXPECT_TRUE(live);
    EXPECT_FALSE(designed->Active()) << "the preview closes the table it opened";
    ModalDriver::click(&in, "SaveBtn");

    QWidget form;
    vandra::readFormFile(formFile, &form);
    auto *ts = qobject_cast<TTblStruc *>(vandra::findComponent(&form, "TblStruc1")->asObject());
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(ts->Fields()->FieldNameList()->toQStringList(), QStringList{"CODE"});
    ASSERT_NE(ts->DataSource(), nullptr);
    EXPECT_EQ(ts->DataSource()->GetName(), "DataSource1");
    // Follows both links, from the structure component to its data source and on to the table, to
    // show that each was restored.
    auto *table = qobject_cast<TTable *>(ts->DataSource()->DataSet());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->TableName(), "Parts");
    // Regression: the dialog's key chooser opened the table to list its fields while the form was
    // loading, and the table stayed open although the form file keeps it closed.
    EXPECT_FALSE(table->Active());
    auto *dlg = qobject_cast<TDBLocateDialog *>(vandra::findComponent(&form, "DBLocateDialog1")->asObject());
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->GetIniField(), "NAME");
}
