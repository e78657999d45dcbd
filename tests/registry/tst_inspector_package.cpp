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
#include "querybuilder/QBuilder.h"
#include "registry/VandraPackage.h"

#include <QComboBox>
#include <QListWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

using vandra::test::ModalDriver;

namespace {

QStringList comboItems(TFormInspector &in, const QString &property)
{
    auto *box = in.findChild<QComboBox *>("Value_" + property);
    EXPECT_NE(box, nullptr) << property.toStdString();
    QStringList out;
    for (int i = 0; box && i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

} // namespace

TEST(PackageInInspector, QueryBuilderDesignedThroughItsEditorsIsSavedAndReadBack)
{
    vandra::test::EngineConfigScope config("REGSQL", "parts.sqlite");
    const QString filesAlias = config.alias + "FILES";
    Session->AddStandardAlias(filesAlias, config.dir.path(), "PARADOX");
    vandra::fs::atomicWrite(config.dir.file("Sales.SLD"), "Big orders\tSELECT * FROM Orders WHERE Total > 100\r\n");
    TDesignRegistryScope scope;
    vandra::registry::RegisterPackage();

    const QString formFile = config.dir.file("Form.json");
    TFormInspector in;
    in.resize(900, 600);
    in.NewForm(formFile);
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
    EXPECT_TRUE(comboItems(in, "DatabaseName").contains(config.alias));
    ModalDriver::pick(&in, "Value_DatabaseName", config.alias);
    ModalDriver::pick(&in, "Value_ThreadQuery", "ThreadQuery1");

    ModalDriver::expect([](QWidget *picker) {
        ModalDriver::pick(picker, "FileListBox", "Sales.SLD");
        ModalDriver::click(picker, "Button1");
    });
    ModalDriver::click(&in, "Edit_FileName");
    EXPECT_EQ(in.PropertyText("FileName"), "Sales");

    ModalDriver::expect([](QWidget *dlg) {
        ModalDriver::pick(dlg, "DisplaySelectBox", "Big orders");
        ModalDriver::click(dlg, "SelectedBtn");
    });
    ModalDriver::click(&in, "Edit_SQLList");
    EXPECT_EQ(in.PropertyText("SQL"), "SELECT * FROM Orders WHERE Total > 100");
    EXPECT_TRUE(in.IsModified());
    vandra::test::renderToPng(&in, "registry_inspector_qbuilder");
    ModalDriver::click(&in, "SaveBtn");
    EXPECT_FALSE(in.IsModified());

    QWidget form;
    vandra::readFormFile(formFile, &form);
    auto *qb = qobject_cast<TQBuilder *>(vandra::findComponent(&form, "QBuilder1")->asObject());
    ASSERT_NE(qb, nullptr);
    EXPECT_EQ(qb->GetFileAlias(), filesAlias);
    EXPECT_EQ(qb->GetFileName(), "Sales");
    EXPECT_EQ(qb->GetDatabaseName(), config.alias);
    EXPECT_EQ(qb->GetSQL(), "SELECT * FROM Orders WHERE Total > 100");
    ASSERT_NE(qb->GetThreadQuery(), nullptr);
    EXPECT_EQ(qb->GetThreadQuery()->GetName(), "ThreadQuery1");
    EXPECT_NE(vandra::findComponent(&form, "EditBtn1"), nullptr);
    Session->DeleteAlias(filesAlias);
}
