// The design-time editors of TQBuilder's properties and the file picker: attributes and shown values,
// the drop-downs read from the session, and the dialog editors answered as a developer would, on the
// builder dialog and real saved-query list files.
#include "QBTestSupport.h"

#include "support/ModalDriver.h"
#include "support/Render.h"
#include "support/TempDir.h"

#include "platform/data/Session.h"
#include "platform/design/DesignRegistry.h"
#include "platform/design/Designer.h"
#include "querybuilder/QBuilder.h"
#include "querybuilder/SelectFileU.h"

#include <QDir>
#include <QFile>
#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace qbtest;
using vandra::test::ModalDriver;

namespace {

// ASSERT_TRUE can only be used in a function returning void, and on failure it leaves just this
// helper, so the calling test runs on with the failure recorded. Truncate lets a test write over a
// list file that an earlier test left under the same name.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class Editors : public ::testing::Test
{
protected:
    // Called for its effect alone. The members below are already constructed when SetUp runs, so
    // the shared fixture is touched after the builder exists but before any test body uses an
    // alias.
    void SetUp() override { Fixture::instance(); }

    // Builds a new editor on the one builder, as if it alone were selected in the designer. Each
    // call gives a separate object, so a test that edits twice carries no editor state over.
    template <typename E>
    std::unique_ptr<E> editor(const char *property)
    {
        return std::make_unique<E>(&designer, QList<QObject *>{&builder}, property);
    }

    // The order of declaration matters: the builder and the designer take the address of the form,
    // so it must be constructed first, and it is destroyed last.
    TComponent form;
    TQBuilder builder{&form};
    TFormDesigner designer{&form};
};

} // namespace

struct AttributeCase {
    const char *name;
    // A factory instead of a finished editor, because the parameter values are made before any
    // test object exists. The designer and builder of the running test are passed in later.
    std::function<std::unique_ptr<TPropertyEditor>(TFormDesigner *, TQBuilder *)> make;
    TPropertyAttributes attributes;
    QString shown;   // with the builder's properties filled as below
};

class Attributes : public Editors, public ::testing::WithParamInterface<AttributeCase>
{};

TEST_P(Attributes, OnlyTheNamedAttributeAndTheShownValue)
{
    builder.SetDatabaseName("QBSQLITE");
    builder.SetFileAlias("QBFILES");
    builder.SetFileName("Sales");
    // Both lists get two entries so that the bracketed texts are first read with filled lists.
    // After the clearing below, the same editor is asked again.
    builder.SQLList().Assign(QStringList{"SELECT 1", "SELECT 2"});
    builder.Tables().Assign(QStringList{"Parts", "Items"});
    auto e = GetParam().make(&designer, &builder);
    // The whole attribute set is compared, so an editor that reports its expected attribute plus
    // another one fails too.
    EXPECT_EQ(e->GetAttributes(), GetParam().attributes);
    EXPECT_EQ(e->GetValue(), GetParam().shown);
    builder.SQLList().Clear();
    builder.Tables().Clear();
    if (GetParam().shown.startsWith('['))   // the fixed texts do not depend on the lists
        EXPECT_EQ(e->GetValue(), GetParam().shown);
}

// Returns the base class pointer so that every lambda in the table fits the one std::function
// type, whichever editor class it creates.
template <typename E>
std::unique_ptr<TPropertyEditor> make(TFormDesigner *d, TQBuilder *b, const char *p)
{
    return std::make_unique<E>(d, QList<QObject *>{b}, p);
}

// The last lambda turns the name of a case into the suffix of the test name. Names must therefore
// be unique and hold only letters, digits or underscores, or GoogleTest refuses them.
INSTANTIATE_TEST_SUITE_P(
    QBuilder, Attributes,
    ::testing::Values(
        AttributeCase{"DatabaseName", [](auto d, auto b) { return make<TQBDatabaseNameProperty>(d, b, "DatabaseName"); }, paValueList, "QBSQLITE"},
        AttributeCase{"FileAlias", [](auto d, auto b) { return make<TQBFileAliasProperty>(d, b, "FileAlias"); }, paValueList, "QBFILES"},
        AttributeCase{"SQLList", [](auto d, auto b) { return make<TQBSQLProperty>(d, b, "SQLList"); }, paDialog, "[SQL List]"},
        AttributeCase{"FileName", [](auto d, auto b) { return make<TQBFileNameProperty>(d, b, "FileName"); }, paDialog, "Sales"},
        AttributeCase{"Tables", [](auto d, auto b) { return make<TQBTablesProperty>(d, b, "Tables"); }, paDialog, "[Tables List]"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Editors, DatabaseNameOffersEveryDatabaseNameOfTheSessionInItsOrderAndWritesThroughTheSetter)
{
    // The builder is linked to the thread query and that to the query, so a name set through the
    // builder's setter can be seen arriving at the far end. A value written past the setter would
    // leave the query unchanged.
    TQuery query;
    TThreadQuery thread;
    thread.SetQuery(&query);
    builder.SetThreadQuery(&thread);
    auto e = editor<TQBDatabaseNameProperty>("DatabaseName");
    QStringList names;
    Session->GetDatabaseNames(names);
    // List equality includes the order, so an editor that sorted, filtered or repeated the
    // session's names would fail here.
    EXPECT_EQ(e->Values(), names);
    EXPECT_TRUE(names.contains(kSqliteAlias) && names.contains(kFilesAlias));
    e->SetValue(kSqliteAlias);
    EXPECT_EQ(builder.GetDatabaseName(), kSqliteAlias);
    EXPECT_EQ(query.GetDatabaseName(), kSqliteAlias);   // the setter's own effect
    EXPECT_EQ(designer.ModifiedCount(), 1);
}

TEST_F(Editors, FileAliasOffersOnlyAliasesOfTheStandardDriver)
{
    // One alias that must be offered and one that must not. The "DBASE" given here is not the
    // driver name: the loop below expects GetAliasDriverName to answer "STANDARD" for this alias
    // as well.
    Session->AddStandardAlias("QBEDSTD", Fixture::instance().filesDir(), "DBASE");
    Session->AddAlias("QBEDPG", "POSTGRES", QStringList{"SERVER NAME=localhost", "DATABASE NAME=none"});
    auto e = editor<TQBFileAliasProperty>("FileAlias");
    const QStringList values = e->Values();
    EXPECT_TRUE(values.contains(kFilesAlias));
    EXPECT_TRUE(values.contains("QBEDSTD"));
    EXPECT_FALSE(values.contains(kSqliteAlias));
    EXPECT_FALSE(values.contains("QBEDPG"));
    QStringList names;
    Session->GetDatabaseNames(names);
    // Compares the relative order of two aliases in both lists, without fixing which comes first.
    // The full lists cannot be compared, since the editor leaves some names out.
    EXPECT_EQ(values.indexOf(kFilesAlias) < values.indexOf("QBEDSTD"), names.indexOf(kFilesAlias) < names.indexOf("QBEDSTD"));
    for (const QString &v : values)
        EXPECT_EQ(Session->GetAliasDriverName(v), "STANDARD") << v.toStdString();
    // The session outlives this test, so aliases added here would show up in the lists that later
    // tests read.
    Session->DeleteAlias("QBEDSTD");
    Session->DeleteAlias("QBEDPG");
}

struct RefusalCase {
    // The name does more than label the case: the test chooses the editor by its prefix.
    const char *name;
    QString fileAlias, fileName;
    QString message;
};

class Refusals : public Editors, public ::testing::WithParamInterface<RefusalCase>
{};

TEST_P(Refusals, NoWindowAndNothingChanged)
{
    const RefusalCase &c = GetParam();
    builder.SetFileAlias(c.fileAlias);
    builder.SetFileName(c.fileName);
    builder.SetSQL("kept");
    // A name starting with "Sql" gets the SQL editor, any other the file name editor.
    // "SqlWithoutFileAlias" and "FileNameWithoutFileAlias" thus send the same property values to
    // two editors. Both branches are cast to the base pointer because the conditional operator
    // needs one common type.
    std::unique_ptr<TPropertyEditor> e = QByteArray(c.name).startsWith("Sql")
                                             ? std::unique_ptr<TPropertyEditor>(editor<TQBSQLProperty>("SQLList"))
                                             : std::unique_ptr<TPropertyEditor>(editor<TQBFileNameProperty>("FileName"));
    try {
        e->Edit();   // a window shown here would fail the test as unexpected
        // FAIL records the failure and returns from the test, so the checks after the catch block
        // run only when an exception was caught.
        FAIL() << "no error";
    } catch (const Exception &x) {
        EXPECT_EQ(x.Message(), c.message);
    }
    // The SQL editor empties this text when its dialog closes without a pick, so finding it
    // unchanged shows that the refusal came before that step.
    EXPECT_EQ(builder.GetSQL(), "kept");
    EXPECT_EQ(builder.GetFileName(), c.fileName);
    EXPECT_EQ(designer.ModifiedCount(), 0);
}

// The case with both properties empty expects the FileName message, which fixes the order of the
// checks in the SQL editor: FileName first, then FileAlias.
INSTANTIATE_TEST_SUITE_P(
    QBuilder, Refusals,
    ::testing::Values(RefusalCase{"SqlWithoutFileName", "QBFILES", "", "Must Specify FileName First !"},
                      RefusalCase{"SqlWithoutEither", "", "", "Must Specify FileName First !"},
                      RefusalCase{"SqlWithoutFileAlias", "", "Sales", "FileAlias property require !"},
                      RefusalCase{"FileNameWithoutFileAlias", "", "Sales", "FileAlias property require !"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Editors, SqlEditorPicksASavedQueryOfTheListFile)
{
    // Each line of a list file holds a title, a tab and the SQL text, and ends with CR LF. The
    // extension stands only in the name on disk; FileName is set without it.
    writeFile(Fixture::instance().filesDir() + "/EdQueries.SLD",
              "All parts\tSELECT * FROM Parts\r\nCodes\tSELECT Code FROM Parts\r\n");
    builder.SetFileAlias(kFilesAlias);
    builder.SetFileName("EdQueries");
    builder.SetDatabaseName(kSqliteAlias);
    builder.Tables().Assign(QStringList{"Parts"});
    builder.SetSQL("before");
    // The handler has to be registered before Edit is called, because Edit does not return until
    // the dialog has closed.
    ModalDriver::expect([](QWidget *w) {
        auto *dlg = qobject_cast<TQAlias *>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->DataFile, Fixture::instance().filesDir() + "/EdQueries");
        EXPECT_EQ(dlg->AliasBox->currentText(), kSqliteAlias);
        EXPECT_EQ(items(dlg->SelectedTableBox), QStringList{"Parts"});
        // A table stands in one of the two boxes, not in both: once selected it is no longer
        // offered.
        EXPECT_FALSE(items(dlg->TableBox).contains("Parts"));
        EXPECT_EQ(items(dlg->DisplaySelectBox), (QStringList{"All parts", "Codes"}));
        // isVisibleTo asks whether the button would show together with the dialog, so the answer
        // does not depend on the dialog itself being on screen.
        EXPECT_TRUE(dlg->SelAddBtn->isVisibleTo(dlg));
        EXPECT_TRUE(dlg->SelDelBtn->isVisibleTo(dlg));
        vandra::test::renderToPng(dlg, "qbeditors_sql_editor");
        // Rows count from 0, so row 1 is "Codes". The builder then receives the text after the tab
        // of that line, without the title.
        clickItem(dlg->DisplaySelectBox, 1);
        ModalDriver::click(dlg, "SelectedBtn");
    });
    editor<TQBSQLProperty>("SQLList")->Edit();
    EXPECT_EQ(builder.GetSQL(), "SELECT Code FROM Parts");
    EXPECT_EQ(designer.ModifiedCount(), 1);
}

TEST_F(Editors, SqlEditorClosedWithoutAPickEmptiesTheSql)
{
    writeFile(Fixture::instance().filesDir() + "/EdQueries.SLD", "All parts\tSELECT * FROM Parts\r\n");
    builder.SetFileAlias(kFilesAlias);
    builder.SetFileName("EdQueries");
    // A text that is not empty is needed here, or the test could not tell an emptied SQL from one
    // that was never touched.
    builder.SetSQL("before");
    builder.SetDatabaseName("");   // no database yet: the dialog opens with no tables
    ModalDriver::expect([](QWidget *w) {
        auto *dlg = qobject_cast<TQAlias *>(w);
        EXPECT_EQ(dlg->TableBox->count(), 0);
        ModalDriver::reject(dlg);
    });
    editor<TQBSQLProperty>("SQLList")->Edit();
    EXPECT_EQ(builder.GetSQL(), "");
}

TEST_F(Editors, FileNamePickerSetsTheBaseNameOfThePickedListFile)
{
    vandra::test::TempDir folder;
    // Only two of the four names match the list file extension. "Sales.Var" shares its base name
    // with a match, and "Sales.SLD" is written before "Archive.SLD", so the expected list below
    // also proves the sorting.
    for (const char *n : {"Sales.SLD", "Archive.SLD", "Sales.Var", "notes.txt"})
        writeFile(folder.file(n), "x\tSELECT 1\r\n");
    Session->AddStandardAlias("QBEDPICK", folder.path(), "PARADOX");
    builder.SetFileAlias("QBEDPICK");
    // Differs from every file in the folder, so the value found afterwards must come from the
    // picker.
    builder.SetFileName("old");
    ModalDriver::expect([&](QWidget *w) {
        auto *picker = qobject_cast<TSelectFileForm *>(w);
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->windowTitle(), "Select a File");
        EXPECT_EQ(picker->size(), QSize(277, 315));
        EXPECT_EQ(picker->FileListBox->geometry(), QRect(32, 16, 209, 241));
        EXPECT_EQ(picker->Button1->geometry(), QRect(96, 272, 75, 25));
        EXPECT_EQ(picker->Button1->text(), "&OK");
        EXPECT_TRUE(picker->Button1->isDefault());
        EXPECT_EQ(items(picker->FileListBox), (QStringList{"Archive.SLD", "Sales.SLD"}));
        vandra::test::renderToPng(picker, "qbeditors_select_file");
        ModalDriver::pick(picker, "FileListBox", "Sales.SLD");
        ModalDriver::click(picker, "Button1");
    });
    editor<TQBFileNameProperty>("FileName")->Edit();
    // Folder and extension are both dropped: "Sales.SLD" in the alias folder becomes "Sales".
    EXPECT_EQ(builder.GetFileName(), "Sales");
    EXPECT_EQ(designer.ModifiedCount(), 1);

    // Closing by the close box with a file picked is OK as well.
    ModalDriver::expect([](QWidget *picker) {
        ModalDriver::pick(picker, "FileListBox", "Archive.SLD");
        ModalDriver::reject(picker);
    });
    editor<TQBFileNameProperty>("FileName")->Edit();
    EXPECT_EQ(builder.GetFileName(), "Archive");

    // Closing without a selection clears FileName.
    ModalDriver::expect([](QWidget *picker) { ModalDriver::click(picker, "Button1"); });
    editor<TQBFileNameProperty>("FileName")->Edit();
    EXPECT_EQ(builder.GetFileName(), "");
    Session->DeleteAlias("QBEDPICK");
}

TEST_F(Editors, FileNamePickerWorksFromTheKeyboard)
{
    vandra::test::TempDir folder;
    // Empty files are enough, since the picker works with names and not with contents.
    for (const char *n : {"First.SLD", "Second.SLD"})
        writeFile(folder.file(n), "");
    Session->AddStandardAlias("QBEDKEYS", folder.path(), "PARADOX");
    builder.SetFileAlias("QBEDKEYS");
    ModalDriver::expect([](QWidget *w) {
        auto *picker = qobject_cast<TSelectFileForm *>(w);
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(QApplication::focusWidget(), picker->FileListBox) << "the list has the focus";
        // Starts on "First.SLD", so that one Down key leads to "Second.SLD". If the key were
        // ignored, the result would be "First" and the check after Edit would fail.
        picker->FileListBox->setCurrentRow(0);
        pressKey(picker->FileListBox, Qt::Key_Down);
        pressKey(picker->FileListBox, Qt::Key_Return);   // Enter picks, as the default button does
    });
    editor<TQBFileNameProperty>("FileName")->Edit();
    EXPECT_EQ(builder.GetFileName(), "Second");
    Session->DeleteAlias("QBEDKEYS");
}

TEST_F(Editors, TablesEditorShowsTheAliasPageAndTakesTheAliasAndTheTablesInListOrder)
{
    builder.SetDatabaseName(kSqliteAlias);
    ModalDriver::expect([](QWidget *w) {
        auto *dlg = qobject_cast<TQAlias *>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->PageControl->currentWidget(), dlg->AliasSheet);
        EXPECT_TRUE(visibleTabs(*dlg).isEmpty());
        const QStringList tables = items(dlg->TableBox);
        // Stops the handler if a table is missing, because indexOf would then give -1 as the row
        // to click.
        ASSERT_TRUE(tables.contains("Items") && tables.contains("Parts"));
        vandra::test::renderToPng(dlg, "qbeditors_tables_editor");
        clickItem(dlg->TableBox, int(tables.indexOf("Parts")));
        ModalDriver::click(dlg, "SpeedButton1");
        // The index is looked up again in the current list, because moving "Parts" out may have
        // shifted the rows.
        clickItem(dlg->TableBox, int(items(dlg->TableBox).indexOf("Items")));
        ModalDriver::click(dlg, "SpeedButton1");
        // The selected tables stand in the order they were added, and the builder's list takes
        // over that order.
        EXPECT_EQ(items(dlg->SelectedTableBox), (QStringList{"Parts", "Items"}));
        ModalDriver::reject(dlg);   // the result is taken however the dialog closes
    });
    editor<TQBTablesProperty>("Tables")->Edit();
    EXPECT_EQ(builder.Tables().toQStringList(), (QStringList{"Parts", "Items"}));
    EXPECT_EQ(builder.GetDatabaseName(), kSqliteAlias);
    EXPECT_EQ(designer.ModifiedCount(), 1);

    // Opened again, the chosen tables are selected and no longer offered.
    ModalDriver::expect([](QWidget *w) {
        auto *dlg = qobject_cast<TQAlias *>(w);
        EXPECT_EQ(items(dlg->SelectedTableBox), (QStringList{"Parts", "Items"}));
        EXPECT_FALSE(items(dlg->TableBox).contains("Parts"));
        // Accepting without a change must leave the tables as they were, neither doubled nor
        // reordered.
        ModalDriver::accept(dlg);
    });
    editor<TQBTablesProperty>("Tables")->Edit();
    EXPECT_EQ(builder.Tables().toQStringList(), (QStringList{"Parts", "Items"}));
}

TEST(FileListBox, ListsMatchingFilesAndNamesThePickedOneWithOneSeparator)
{
    vandra::test::TempDir folder;
    // The mask "*.SLD" has to find "b.sld" too, so matching ignores case, and "A.SLD" sorts before
    // it although it is created second.
    for (const char *n : {"b.sld", "A.SLD", "c.txt"})
        writeFile(folder.file(n), "");
    QDir(folder.path()).mkdir("d.SLD");   // a folder is no file
    // The folder is given with and without a trailing slash. Both must yield the same path for the
    // picked file, with a single slash before "b.sld".
    for (const QString &dir : {folder.path(), folder.path() + "/"}) {
        TFileListBox box;
        box.SetMask("*.SLD");
        box.SetDirectory(dir);
        EXPECT_EQ(items(&box), (QStringList{"A.SLD", "b.sld"}));
        // Without a current row there is no file to name, so the result is empty and not the bare
        // folder.
        EXPECT_EQ(box.FileName(), "");
        box.setCurrentRow(1);
        EXPECT_EQ(box.FileName(), folder.path() + "/b.sld");
    }
    // No mask is set on this box, so all three files are listed, while the folder "d.SLD" is still
    // left out.
    TFileListBox all;
    all.SetDirectory(folder.path());
    EXPECT_EQ(items(&all), (QStringList{"A.SLD", "b.sld", "c.txt"}));
    // Changing to a folder that does not exist removes the three earlier entries and leaves the
    // box empty.
    all.SetDirectory(folder.file("missing"));
    EXPECT_EQ(all.count(), 0);
}
