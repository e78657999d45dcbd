// TTblStruc: editing its definitions through the shared structure editor (Execute, OK and Cancel) and
// creating tables from them (CreateTable) on desktop folders, SQLite and PostgreSQL aliases, checked
// as the sqlite3 and psql clients and python3-dbfread see the result.
#include "TableStructSupport.h"

#include "platform/core/Dialogs.h"
#include "platform/core/Exception.h"
#include "platform/data/DataSource.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Query.h"
#include "platform/data/Session.h"
#include "platform/data/Table.h"
#include "support/EngineConfigScope.h"
#include "support/ErrorCapture.h"
#include "support/ModalDriver.h"
#include "support/QtPrinters.h"
#include "support/Render.h"
#include "support/TempDir.h"
#include "tablestruct/DataModule_DMTableDef.h"
#include "tablestruct/TblStruc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using vandra::test::EngineConfigScope;
using vandra::test::ErrorCapture;
using vandra::test::ModalDriver;
using vandra::test::TempDir;
using namespace vandra::test::ts;

namespace {

// Returns the message of a thrown Exception, or a marker that no expected message equals, so a
// call that wrongly succeeds fails the comparison. Exceptions of other types are not caught and
// fail the test by themselves.
template <class F>
QString errorOf(F &&f)
{
    try {
        f();
    } catch (const Exception &e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

// A component over a table of a STANDARD alias on a folder of its own.
class TblStrucTest : public ::testing::Test
{
protected:
    // Links the chain the component works through: ts to source, source to table, table to an
    // alias on the temporary folder. Tests that need another database or name change only table,
    // and ts sees it through the source.
    TblStrucTest() : config(QStringLiteral("TSTRUC"), QStringLiteral("unused.sqlite"))
    {
        alias = config.alias + QStringLiteral("_DESK");
        Session->AddStandardAlias(alias, folder.path(), QStringLiteral("PARADOX"));
        table.SetDatabaseName(alias);
        table.SetTableName(QStringLiteral("CUSTOMER"));
        source.SetDataSet(&table);
        ts.SetDataSource(&source);
    }

    // Replaces all field definitions. Each row holds name, type, size and required flag as text,
    // for example {"NAME", "ftString", "20", "0"}, because the lists store strings and are parsed
    // only when the table is created. Indexes are left alone, so a test that changes the fields
    // may have to clear those too.
    void define(std::initializer_list<std::array<const char *, 4>> fields)
    {
        ts.Fields()->ClearFields();
        for (const auto &f : fields) {
            ts.Fields()->AddField();
            ts.Fields()->SetFieldName(QString::fromLatin1(f[0]));
            // The lists are written directly, so a test can store words that are not valid types
            // or flags. ItemIndex is relied on to point at the field just added.
            ts.Fields()->FieldTypeList()->SetStrings(ts.Fields()->ItemIndex(), QString::fromLatin1(f[1]));
            ts.Fields()->FieldSizeList()->SetStrings(ts.Fields()->ItemIndex(), QString::fromLatin1(f[2]));
            ts.Fields()->FieldRequiredList()->SetStrings(ts.Fields()->ItemIndex(), QString::fromLatin1(f[3]));
        }
    }

    // Appends to the indexes already there. The three setters act on the current index, which
    // AddIndex has just made, so the order matters.
    void addIndex(const QString &name, const QString &fields, TIndexOptions options)
    {
        ts.Indexes()->AddIndex();
        ts.Indexes()->SetIndexName(name);
        ts.Indexes()->SetIndexFields(fields);
        ts.Indexes()->SetIndexOptions(options);
    }

    // Members are destroyed in reverse order: ts goes before the source and table it refers to,
    // and the folder and configuration outlast them all.
    EngineConfigScope config;
    TempDir folder;
    QString alias;
    TTable table;
    TDataSource source;
    TTblStruc ts;
};

} // namespace

// Constructing a component is enough to have the shared editor form and data module in place. No
// Execute or CreateTable call comes first.
TEST_F(TblStrucTest, NewComponent)
{
    EXPECT_EQ(ts.Fields()->Count(), 0);
    EXPECT_EQ(ts.Indexes()->Count(), 0);
    EXPECT_FALSE(ts.GetConfirmOverride());
    EXPECT_NE(FormTableDef, nullptr);
    EXPECT_NE(DMTableDef, nullptr);
}

// No dialog is expected in this test, so each refusal has to come before the editor is shown. A
// source with no dataset gets the same message as one over a query; only a missing source has its
// own.
TEST_F(TblStrucTest, ExecuteNeedsADataSourceOverATable)
{
    TTblStruc bare;
    EXPECT_EQ(errorOf([&] { bare.Execute(); }), QStringLiteral("Please Set the Datasource first !"));
    TQuery q;
    TDataSource qs;
    qs.SetDataSet(&q);
    bare.SetDataSource(&qs);
    EXPECT_EQ(errorOf([&] { bare.Execute(); }), QStringLiteral("DataSource's DataSet property must link to a table"));
    TDataSource empty;
    bare.SetDataSource(&empty);
    EXPECT_EQ(errorOf([&] { bare.Execute(); }), QStringLiteral("DataSource's DataSet property must link to a table"));
}

// Runs the shared editor three times in a row: OK, Cancel, Escape. Only the first may change the
// component's lists, while the form itself carries its state from one run to the next.
TEST_F(TblStrucTest, ExecuteOkCopiesTheEditorAndCancelKeepsTheDefinitions)
{
    QString initialDir, openName, exportName;
    // The script runs while Execute is blocked in the modal dialog. It therefore copies what it
    // sees into outer variables, which are compared once Execute has returned. A failed ASSERT in
    // here leaves only the lambda, not the test.
    ModalDriver::expect([&](QWidget *w) {
        auto *f = qobject_cast<TFormTableDef *>(w);
        ASSERT_NE(f, nullptr);
        initialDir = f->OpenFileDlg->GetInitialDir();
        openName = f->OpenFileDlg->GetFileName();
        exportName = f->ExportFileDlg->GetFileName();
        ModalDriver::click(w, QStringLiteral("AddBtn"));
        ModalDriver::type(w, QStringLiteral("Edit1"), QStringLiteral("CUSTNO"));
        ModalDriver::pick(w, QStringLiteral("ComboBox1"), QStringLiteral("ftAutoInc"));
        ModalDriver::click(w, QStringLiteral("AddBtn"));
        ModalDriver::type(w, QStringLiteral("Edit1"), QStringLiteral("NAME"));
        ModalDriver::type(w, QStringLiteral("SpinEdit1"), QStringLiteral("40"));
        ModalDriver::check(w, QStringLiteral("CheckBox1"), true);
        ModalDriver::click(w, QStringLiteral("AddBtn"));
        // Typed instead of picked, to show that free text in the type box reaches the component.
        // This third field gets no name, so it keeps the editor's default, Name3.
        ModalDriver::type(w, QStringLiteral("ComboBox1"), QStringLiteral("ftCursor"));
        f->PageControl->setCurrentWidget(f->TabIndexes);
        ModalDriver::click(w, QStringLiteral("iAddBtn"));
        ModalDriver::type(w, QStringLiteral("Edit2"), QStringLiteral("BYNAME"));
        // The selected field has to be moved to the index with SpeedButton2; the selection alone
        // does not make it part of the index.
        selectItems(f->ListBox1, {"NAME"});
        ModalDriver::click(w, QStringLiteral("SpeedButton2"));
        ModalDriver::check(w, QStringLiteral("UniqueCheck"), true);
        vandra::test::renderToPng(w, QStringLiteral("tablestruct-execute-indexes"));
        ModalDriver::click(w, QStringLiteral("BitBtn1"));
    });
    ts.Execute();
    EXPECT_EQ(initialDir, folder.path());
    EXPECT_EQ(openName, QStringLiteral("CUSTOMER"));
    EXPECT_EQ(exportName, QStringLiteral("CUSTOMER"));
    // The pointer is kept across the later Execute calls, so the counts checked after Cancel and
    // Escape come from the same field list object.
    TFieldStruc *fs = ts.Fields();
    EXPECT_EQ(fs->Count(), 3);
    EXPECT_EQ(fs->FieldNameList()->toQStringList(), (QStringList{"CUSTNO", "NAME", "Name3"}));
    EXPECT_EQ(fs->FieldTypeList()->toQStringList(), (QStringList{"ftAutoInc", "ftString", "ftCursor"})) << "texts copied as typed";
    EXPECT_EQ(fs->FieldSizeList()->toQStringList(), (QStringList{"0", "40", "0"}));
    EXPECT_EQ(fs->FieldRequiredList()->toQStringList(), (QStringList{"0", "1", "0"}));
    EXPECT_EQ(ts.Indexes()->IndexNameList()->toQStringList(), QStringList{"BYNAME"});
    EXPECT_EQ(ts.Indexes()->IndexFieldsList()->toQStringList(), QStringList{"NAME"});
    // Options are stored as one string with a tab before each name. The script ticked only
    // UniqueCheck, so ixCaseInsensitive comes from the defaults of a new index.
    EXPECT_EQ(ts.Indexes()->IndexOptionsList()->toQStringList(), QStringList{"\tixUnique\tixCaseInsensitive"});

    // Cancel: the component keeps its lists; the editor keeps the user's edits for next time.
    ModalDriver::expect([&](QWidget *w) {
        auto *f = qobject_cast<TFormTableDef *>(w);
        EXPECT_EQ(f->PageControl->currentWidget(), f->TabIndexes) << "the editor shows what it showed last";
        f->PageControl->setCurrentWidget(f->TabFields);
        // Adds a fourth field to the editor and then cancels, so editor and component disagree
        // from here on: four fields against three.
        ModalDriver::click(w, QStringLiteral("AddBtn"));
        ModalDriver::click(w, QStringLiteral("BitBtn2"));
    });
    ts.Execute();
    EXPECT_EQ(fs->Count(), 3);
    QStringList shown;
    // Looks at the editor once more. Name4 from the cancelled run is still listed, which shows
    // that Execute does not reload the form from the component.
    ModalDriver::expect([&](QWidget *w) {
        auto *f = qobject_cast<TFormTableDef *>(w);
        for (int i = 0; i < f->ListView1->topLevelItemCount(); ++i)
            shown << f->ListView1->topLevelItem(i)->text(0);
        ModalDriver::reject(w);   // Escape
    });
    ts.Execute();
    EXPECT_EQ(shown, (QStringList{"CUSTNO", "NAME", "Name3", "Name4"}));
    EXPECT_EQ(fs->Count(), 3);
}

// The component starts with one field and one index while the editor has none. Pressing OK copies
// the empty lists over them, so opening the editor and confirming discards definitions that were
// made in code.
TEST_F(TblStrucTest, OkOnAnEmptyEditorEmptiesTheDefinitions)
{
    TTblStruc fresh;   // makes a new, empty shared editor
    fresh.SetDataSource(&source);
    fresh.Fields()->AddField();
    fresh.Indexes()->AddIndex();
    ModalDriver::expect([](QWidget *w) { ModalDriver::click(w, QStringLiteral("BitBtn1")); });
    fresh.Execute();
    EXPECT_EQ(fresh.Fields()->Count(), 0);
    EXPECT_EQ(fresh.Indexes()->Count(), 0);
}

// QPointer becomes null when its object is deleted, which lets the test watch the lifetime of the
// shared form and module without owning them.
TEST_F(TblStrucTest, SharedObjectsLiveUntilTheLastComponentGoes)
{
    QPointer<TFormTableDef> form;
    {
        auto second = std::make_unique<TTblStruc>();
        // Read after the second component is built, so this is the form in use while both exist.
        // It must survive the destruction of that second component.
        form = FormTableDef;
        ASSERT_TRUE(form);
        second.reset();
        EXPECT_TRUE(form) << "the fixture's component is still alive";
        EXPECT_EQ(FormTableDef, form.data());
        ModalDriver::expect([](QWidget *w) { ModalDriver::click(w, QStringLiteral("BitBtn2")); });
        // The remaining component still has to be able to show the form. Cancel leaves its
        // definitions untouched.
        ts.Execute();
    }
    // Taken before CreateTable, which puts a new module in DMTableDef. The old one must be
    // deleted, or each created table would leave a module behind.
    QPointer<TDMTableDef> module = DMTableDef;
    define({{"ID", "ftInteger", "0", "0"}});
    ASSERT_TRUE(ts.CreateTable());
    EXPECT_FALSE(module) << "the working module CreateTable replaced is released";
    EXPECT_NE(DMTableDef, nullptr);
}

// Confirmation is off by default, so the second CreateTable overwrites the first file without
// calling a handler or opening a box. The .DBF in the name selects the dBASE format.
TEST_F(TblStrucTest, CreateTableWithoutConfirmationReplacesUnderTheExactName)
{
    table.SetTableName(QStringLiteral("CUSTOMER.DBF"));
    define({{"CUSTNO", "ftInteger", "0", "1"}, {"COMPANY", "ftString", "25", "0"}, {"SINCE", "ftDate", "0", "0"}});
    addIndex(QStringLiteral("BYCOMPANY"), QStringLiteral("COMPANY"), ixCaseInsensitive);
    ASSERT_TRUE(ts.CreateTable()) << ts.LastCreateError().toStdString();
    const QString file = folder.file(QStringLiteral("CUSTOMER.DBF"));
    ASSERT_TRUE(QFileInfo::exists(file));
    // Without the Python module the content check is left out and only the file's existence is
    // tested. Each entry reads name:type:length:decimals, so ftInteger becomes a numeric column 11
    // wide with no decimals.
    if (havePythonModule("dbfread"))
        EXPECT_EQ(dbfreadFields(file), (QStringList{"CUSTNO:N:11:0", "COMPANY:C:25:0", "SINCE:D:8:0"}));
    // Again with another structure: replaced without a question.
    define({{"ID", "ftInteger", "0", "0"}});
    // BYCOMPANY still names COMPANY, which the new structure no longer has. CreateTable would
    // refuse the definitions if the index stayed.
    ts.Indexes()->ClearIndexes();
    ASSERT_TRUE(ts.CreateTable());
    if (havePythonModule("dbfread"))
        EXPECT_EQ(dbfreadFields(file), QStringList{"ID:N:11:0"});
    EXPECT_EQ(table.TableName(), QStringLiteral("CUSTOMER.DBF"));
}

// With confirmation on, CreateTable completes the table name and writes it back to the dataset.
// ttDefault is treated like Paradox, so PARTS becomes PARTS.DB. A name that already has an
// extension is kept even when it disagrees with the type, as ODD.DB under ttDBase shows.
TEST_F(TblStrucTest, ConfirmOverrideAddsTheExtensionOfTheTableType)
{
    struct Case { TTableType type; const char *name; const char *expected; };
    const Case cases[] = {{ttDBase, "CUSTOMER", "CUSTOMER.DBF"}, {ttDefault, "PARTS", "PARTS.DB"},
                          {ttParadox, "ITEMS", "ITEMS.DB"}, {ttASCII, "CITIES", "CITIES.TXT"},
                          {ttDBase, "ODD.DB", "ODD.DB"}};
    define({{"ID", "ftInteger", "0", "0"}, {"NAME", "ftString", "20", "0"}});
    ts.SetConfirmOverride(true);
    // Each case makes a different file, so no override question comes up between them.
    for (const Case &c : cases) {
        table.SetTableType(c.type);
        table.SetTableName(QString::fromLatin1(c.name));
        EXPECT_TRUE(ts.CreateTable()) << c.name << ": " << ts.LastCreateError().toStdString();
        EXPECT_EQ(table.TableName(), QString::fromLatin1(c.expected));
        EXPECT_TRUE(QFileInfo::exists(folder.file(QString::fromLatin1(c.expected)))) << c.expected;
    }
}

// Takes one file through the stages of the confirmation: not there yet, refused by the handler,
// accepted by the handler, then cancelled and accepted in the message box that is used when no
// handler is set.
TEST_F(TblStrucTest, ConfirmOverrideAsksTheHandlerOrTheUser)
{
    define({{"ID", "ftInteger", "0", "0"}});
    ts.SetConfirmOverride(true);
    table.SetTableName(QStringLiteral("CUSTOMER.DB"));
    ASSERT_TRUE(ts.CreateTable()) << "no file yet: nobody is asked";
    const QString file = folder.file(QStringLiteral("CUSTOMER.DB"));
    const QDateTime first = QFileInfo(file).lastModified();

    int asked = 0;
    QObject *sender = nullptr;
    // Continue arrives false, so a handler that does not touch it refuses the overwrite and
    // CreateTable returns false. The sender must be the component itself.
    ts.OnOverride = [&](QObject *s, bool &Continue) {
        ++asked;
        sender = s;
        EXPECT_FALSE(Continue) << "Continue enters false";
    };
    EXPECT_FALSE(ts.CreateTable());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(sender, &ts);

    // The structure gains a second field, so that a real replacement can be told from an old file
    // left in place.
    define({{"ID", "ftInteger", "0", "0"}, {"NOTE", "ftString", "10", "0"}});
    ts.OnOverride = [&](QObject *, bool &Continue) { Continue = true; };
    EXPECT_TRUE(ts.CreateTable());
    // A separate dataset reads the definitions from disk, so the count of 2 cannot come from
    // anything the first table still remembers.
    TTable check;
    check.SetDatabaseName(folder.path());
    check.SetTableName(QStringLiteral("CUSTOMER.DB"));
    check.FieldDefs()->Update();
    EXPECT_EQ(check.FieldDefs()->Count(), 2) << "recreated with the new structure";

    // Clearing the handler brings back the built-in question. Each expectation below answers one
    // box, first Cancel, which gives false, then OK.
    ts.OnOverride = nullptr;
    ModalDriver::expect([](QWidget *box) {
        EXPECT_EQ(ModalDriver::find<QLabel>(box, QStringLiteral("Message"))->text(), QStringLiteral("File Exists, override ?"));
        ModalDriver::click(box, QStringLiteral("Cancel"));
    });
    EXPECT_FALSE(ts.CreateTable());
    ModalDriver::expect([](QWidget *box) { ModalDriver::click(box, QStringLiteral("OK")); });
    EXPECT_TRUE(ts.CreateTable());
    (void)first;
}

// Definition errors are thrown as exceptions, unlike engine failures, which give a false result.
// After each refusal the folder must still be empty, so the checks have to run before the first
// write.
TEST_F(TblStrucTest, BadDefinitionsAreRefusedBeforeAnythingIsCreated)
{
    struct Case { const char *name; std::array<const char *, 4> field; const char *table; QString message; };
    // Unknown words and known but unsuitable types are refused with different messages. Type names
    // are case sensitive, so ftstring counts as unknown. For known types the table's extension
    // decides the format: .DB is Paradox, .DBF is dBASE, .TXT is ASCII.
    const Case cases[] = {
        {"typed word", {"WHEN", "Money", "0", "0"}, "T.DB", QStringLiteral("No Structure found ! Field \"WHEN\" has the type \"Money\"")},
        {"lower case", {"WHEN", "ftstring", "0", "0"}, "T.DB", QStringLiteral("No Structure found ! Field \"WHEN\" has the type \"ftstring\"")},
        {"ftCursor", {"WHEN", "ftCursor", "0", "0"}, "T.DB", QStringLiteral("Field \"WHEN\" has type ftCursor, which a Paradox table cannot hold")},
        {"time on dBASE", {"WHEN", "ftTime", "0", "0"}, "T.DBF", QStringLiteral("Field \"WHEN\" has type ftTime, which a dBASE table cannot hold")},
        {"blob on ASCII", {"WHEN", "ftBlob", "0", "0"}, "T.TXT", QStringLiteral("Field \"WHEN\" has type ftBlob, which an ASCII table cannot hold")},
        {"required text", {"WHEN", "ftDate", "0", "yes"}, "T.DB", QStringLiteral("Unknow value !")},
    };
    for (const Case &c : cases) {
        // The bad field comes second, after a valid one, so a creation that worked field by field
        // would have started before reaching it.
        define({{"ID", "ftInteger", "0", "0"}, c.field});
        table.SetTableName(QString::fromLatin1(c.table));
        EXPECT_EQ(errorOf([&] { ts.CreateTable(); }), c.message) << c.name;
        EXPECT_TRUE(folder.entries().isEmpty()) << c.name << ": " << folder.entries().join(' ').toStdString();
    }
    // Puts valid fields back, so that only the index can be the cause of the next two errors.
    define({{"ID", "ftInteger", "0", "0"}});
    addIndex(QStringLiteral("BYEXPR"), QString(), ixExpression);
    table.SetTableName(QStringLiteral("T.DBF"));
    EXPECT_EQ(errorOf([&] { ts.CreateTable(); }), QStringLiteral("Index \"BYEXPR\": an expression index needs an expression"));
    // BYEXPR would raise its own error again if it stayed beside the next index.
    ts.Indexes()->ClearIndexes();
    // ID exists and GHOST does not. The message must name the single missing field, not the whole
    // list.
    addIndex(QStringLiteral("BYGHOST"), QStringLiteral("ID;GHOST"), {});
    EXPECT_EQ(errorOf([&] { ts.CreateTable(); }), QStringLiteral("Index \"BYGHOST\" names field \"GHOST\", which the table does not have"));
    EXPECT_TRUE(folder.entries().isEmpty());
}

// Fixes one problem at a time to pin down the order of the checks: first the field lists, then the
// data source, then the kind of dataset. The component has no source at first, yet the bad type is
// what gets reported.
TEST_F(TblStrucTest, ListErrorsComeBeforeTheDataSourceIsLooked)
{
    TTblStruc bare;
    bare.Fields()->AddField();
    bare.Fields()->SetFieldName(QStringLiteral("X"));
    bare.Fields()->FieldTypeList()->SetStrings(0, QStringLiteral("nothing"));
    bare.Fields()->FieldSizeList()->SetStrings(0, QStringLiteral("0"));
    // Size and required flag are filled in by hand so that the type is the only thing wrong with
    // the field.
    bare.Fields()->FieldRequiredList()->SetStrings(0, QStringLiteral("0"));
    EXPECT_TRUE(errorOf([&] { bare.CreateTable(); }).startsWith(QStringLiteral("No Structure found !")));
    bare.Fields()->FieldTypeList()->SetStrings(0, QStringLiteral("ftString"));
    EXPECT_EQ(errorOf([&] { bare.CreateTable(); }), QStringLiteral("Must set DataSource"));
    TQuery q;
    TDataSource qs;
    qs.SetDataSet(&q);
    bare.SetDataSource(&qs);
    EXPECT_EQ(errorOf([&] { bare.CreateTable(); }), QStringLiteral("Dataset in datasource must be TTable type"));
    // Confirmation adds work on the table name and a look for an existing table. Over a query it
    // must still end in the same message.
    bare.SetConfirmOverride(true);
    EXPECT_EQ(errorOf([&] { bare.CreateTable(); }), QStringLiteral("Dataset in datasource must be TTable type"));
}

// The definitions are valid, so the failure can only come from the engine. It must not escape as
// an exception: CreateTable returns false and LastCreateError holds the reason.
TEST_F(TblStrucTest, EngineFailureIsAFalseResult)
{
    // A folder that is a file: the engine cannot create anything there.
    const QString notAFolder = folder.file(QStringLiteral("plain-file"));
    QFile f(notAFolder);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString bad = config.alias + QStringLiteral("_BAD");
    Session->AddStandardAlias(bad, notAFolder, QStringLiteral("PARADOX"));
    table.SetDatabaseName(bad);
    define({{"ID", "ftInteger", "0", "0"}});
    EXPECT_FALSE(ts.CreateTable());
    EXPECT_FALSE(ts.LastCreateError().isEmpty());
}

// Here the table lives in a database, not in a file of its own. Confirmation is on, yet the name
// gets no extension and the existence check has to find the table inside the database.
TEST_F(TblStrucTest, CreatesOnASqliteAliasAsTheSqliteClientSees)
{
    table.SetDatabaseName(config.alias);
    table.SetTableName(QStringLiteral("CUSTOMER"));
    define({{"CUSTNO", "ftInteger", "0", "1"}, {"COMPANY", "ftString", "30", "0"}, {"SINCE", "ftDate", "0", "0"},
            {"BALANCE", "ftCurrency", "0", "0"}});
    addIndex(QStringLiteral("BYCOMPANY"), QStringLiteral("COMPANY"), ixUnique);
    ts.SetConfirmOverride(true);
    ASSERT_TRUE(ts.CreateTable()) << ts.LastCreateError().toStdString();
    EXPECT_EQ(table.TableName(), QStringLiteral("CUSTOMER")) << "an SQL table gets no file extension";
    // The session's connections are dropped before another process reads the same database file.
    Session->DropConnections();
    // Builds one name:type:notnull line per column. The required flag "1" of CUSTNO shows up as
    // INTEGER:1, and the size 30 of COMPANY as VARCHAR(30):0.
    const QString columns = QString::fromUtf8(runProgram(QStringLiteral("sqlite3"),
        {config.databaseFile, QStringLiteral("SELECT name || ':' || type || ':' || \"notnull\" FROM pragma_table_info('CUSTOMER');")}));
    EXPECT_EQ(columns.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{"CUSTNO:INTEGER:1", "COMPANY:VARCHAR(30):0", "SINCE:DATE:0", "BALANCE:CURRENCY:0"}));
    const QString index = QString::fromUtf8(runProgram(QStringLiteral("sqlite3"),
        {config.databaseFile, QStringLiteral("SELECT il.\"unique\" || ':' || ii.name FROM pragma_index_list('CUSTOMER') il, pragma_index_info(il.name) ii;")}));
    // The 1 is SQLite's unique flag, followed by the indexed column. A search within the output is
    // enough, whatever name the index got.
    EXPECT_TRUE(index.contains(QStringLiteral("1:COMPANY"))) << index.toStdString();

    // The table exists now: the confirmation is asked.
    ModalDriver::expect([](QWidget *box) { ModalDriver::click(box, QStringLiteral("Cancel")); });
    EXPECT_FALSE(ts.CreateTable());
}

TEST_F(TblStrucTest, CreatesOnAPostgresAliasAsPsqlSees)
{
    // On CI a missing server is a failure, so the test cannot drop out unnoticed. Elsewhere it is
    // skipped.
    if (!qEnvironmentVariableIsSet("VANDRA_PG_AVAILABLE")) {
        if (qEnvironmentVariableIsSet("CI"))
            FAIL() << "No PostgreSQL test server";
        GTEST_SKIP() << "No PostgreSQL test server (source scripts/pg-test-server.sh and start one)";
    }
    const QString pg = config.alias + QStringLiteral("_PG");
    Session->AddAlias(pg, QStringLiteral("POSTGRES"),
                      QStringList{QStringLiteral("SERVER NAME=") + qEnvironmentVariable("PGHOST"),
                                  QStringLiteral("PORT=") + qEnvironmentVariable("PGPORT"),
                                  QStringLiteral("DATABASE NAME=") + qEnvironmentVariable("PGDATABASE"),
                                  QStringLiteral("USER NAME=") + qEnvironmentVariable("PGUSER")});
    // A random number in the name keeps runs that share a server from meeting each other's tables.
    const QString name = QStringLiteral("ts_customer_%1").arg(QRandomGenerator::global()->bounded(1000000));
    table.SetDatabaseName(pg);
    table.SetTableName(name);
    define({{"custno", "ftInteger", "0", "1"}, {"company", "ftString", "30", "0"}, {"since", "ftDate", "0", "0"}});
    // PostgreSQL index names are unique within a schema, so the index needs the number too. The
    // prefix "ts_customer_" has 12 characters, so mid(12) turns ts_customer_4821 into
    // by_company_4821.
    addIndex(QStringLiteral("by_company_") + name.mid(12), QStringLiteral("company"), ixUnique);
    ASSERT_TRUE(ts.CreateTable()) << ts.LastCreateError().toStdString();
    Session->DropConnections();
    // The psql options ignore the user's startup file and print bare rows. The coalesce is needed
    // because a null length would turn the whole joined string into null; with it an integer
    // column gives custno:integer::NO.
    const QString columns = QString::fromUtf8(runProgram(QStringLiteral("psql"),
        {QStringLiteral("-XAtc"), QStringLiteral("SELECT column_name || ':' || data_type || ':' || coalesce(character_maximum_length::text, '') || ':' || is_nullable "
                                                 "FROM information_schema.columns WHERE table_name = '%1' ORDER BY ordinal_position").arg(name)}));
    EXPECT_EQ(columns.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{"custno:integer::NO", "company:character varying:30:YES", "since:date::YES"}));
    const QString unique = QString::fromUtf8(runProgram(QStringLiteral("psql"),
        {QStringLiteral("-XAtc"), QStringLiteral("SELECT indexdef FROM pg_indexes WHERE tablename = '%1'").arg(name)}));
    EXPECT_TRUE(unique.contains(QStringLiteral("UNIQUE INDEX"))) << unique.toStdString();
    // The checks after creation use EXPECT, so a failed one still reaches this DROP. The index
    // goes with the table.
    runProgram(QStringLiteral("psql"), {QStringLiteral("-XAtc"), QStringLiteral("DROP TABLE \"%1\"").arg(name)});
}

// The folder part of a table name is not followed. The existence check and the creation must agree
// on that, or the user would be asked about one file while another is replaced.
TEST_F(TblStrucTest, ATableNameWithFoldersAsksAboutTheFileThatWouldBeReplaced)
{
    // The alias names a subfolder; a table of that name sits in the folder above it.
    QDir(folder.path()).mkdir(QStringLiteral("sub"));
    const QString sub = folder.file(QStringLiteral("sub"));
    const QString inner = config.alias + QStringLiteral("_SUB");
    Session->AddStandardAlias(inner, sub, QStringLiteral("PARADOX"));
    QFile outside(folder.file(QStringLiteral("CUSTOMER.DB")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    // Plain text stands in for a table in the parent folder; any write to that path would change
    // these bytes.
    outside.write("not ours");
    outside.close();
    table.SetDatabaseName(inner);
    table.SetTableName(QStringLiteral("../CUSTOMER.DB"));
    define({{"ID", "ftInteger", "0", "0"}});
    ts.SetConfirmOverride(true);
    int asked = 0;
    // The handler counts and leaves Continue false, so being asked about the outer file would also
    // make the first CreateTable fail.
    ts.OnOverride = [&](QObject *, bool &) { ++asked; };
    EXPECT_TRUE(ts.CreateTable()) << ts.LastCreateError().toStdString();
    EXPECT_EQ(asked, 0) << "no table of that name in the alias folder";
    // "../CUSTOMER.DB" ends up as CUSTOMER.DB inside the alias folder.
    EXPECT_TRUE(QFileInfo::exists(sub + QStringLiteral("/CUSTOMER.DB")));
    ASSERT_TRUE(outside.open(QIODevice::ReadOnly));
    EXPECT_EQ(outside.readAll(), QByteArray("not ours"));
    EXPECT_FALSE(ts.CreateTable()) << "now it exists there and the handler leaves Continue false";
    EXPECT_EQ(asked, 1);
}

// Progress goes through the session's handler, whose return value decides whether work goes on. An
// aborted creation has to leave no partial file behind.
TEST_F(TblStrucTest, CreationReportsToTheTablesSessionAndStopsWhenItSaysSo)
{
    table.SetTableName(QStringLiteral("CUSTOMER.DB"));
    define({{"ID", "ftInteger", "0", "0"}, {"NAME", "ftString", "20", "0"}});
    QStringList reports;
    // The session outlives this test and the handlers capture local variables by reference. The
    // previous handler is therefore put back right after each CreateTable, before an ASSERT can
    // leave the test.
    const auto previous = Session->progressHandler();
    Session->setProgressHandler([&](int percent, const QString &message) {
        reports << QStringLiteral("%1 %2").arg(percent).arg(message);
        return false;   // the user stops the work at its first report
    });
    const bool created = ts.CreateTable();
    Session->setProgressHandler(previous);
    EXPECT_FALSE(created);
    EXPECT_EQ(ts.LastCreateError(), QStringLiteral("Operation aborted"));
    ASSERT_FALSE(reports.isEmpty());
    // Each report is stored as "percent message", so the leading "0 " shows that the work was
    // stopped at its very start.
    EXPECT_TRUE(reports.first().startsWith(QStringLiteral("0 "))) << reports.first().toStdString();
    EXPECT_TRUE(folder.entries().isEmpty()) << folder.entries().join(' ').toStdString();

    reports.clear();
    // Returning true lets the creation finish. Only the first and last percentages are fixed, 0
    // and 100; the steps between them may vary.
    Session->setProgressHandler([&](int percent, const QString &) {
        reports << QString::number(percent);
        return true;
    });
    const bool again = ts.CreateTable();
    Session->setProgressHandler(previous);
    EXPECT_TRUE(again) << ts.LastCreateError().toStdString();
    EXPECT_EQ(reports.value(0), QStringLiteral("0"));
    // QStringList::value returns an empty string for a bad index, so an empty list fails the
    // comparison instead of crashing.
    EXPECT_EQ(reports.value(reports.size() - 1), QStringLiteral("100"));
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("CUSTOMER.DB"))));
}

// DatabaseName holds a folder path here instead of an alias. The added extension, the place of the
// file and the editor's initial folder must all come out as they do with an alias.
TEST_F(TblStrucTest, ADatasetNamingAFolderWorksLikeItsAlias)
{
    table.SetDatabaseName(folder.path());
    table.SetTableType(ttDBase);
    define({{"ID", "ftInteger", "0", "0"}});
    ts.SetConfirmOverride(true);
    ASSERT_TRUE(ts.CreateTable()) << ts.LastCreateError().toStdString();
    EXPECT_EQ(table.TableName(), QStringLiteral("CUSTOMER.DBF"));
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("CUSTOMER.DBF"))));
    QString initialDir;
    ModalDriver::expect([&](QWidget *w) {
        initialDir = qobject_cast<TFormTableDef *>(w)->OpenFileDlg->GetInitialDir();
        ModalDriver::reject(w);
    });
    ts.Execute();
    EXPECT_EQ(initialDir, folder.path());
}

// With confirmation off the name is left as ORDERS, but the file must still be dBASE because the
// dataset's type says so. Otherwise a Paradox file would be made that this dataset does not look
// for.
TEST_F(TblStrucTest, WithoutConfirmationTheTableIsMadeInTheFormatTheDatasetOpens)
{
    table.SetTableType(ttDBase);
    table.SetTableName(QStringLiteral("ORDERS"));
    define({{"ID", "ftInteger", "0", "0"}});
    ASSERT_TRUE(ts.CreateTable()) << ts.LastCreateError().toStdString();
    EXPECT_EQ(table.TableName(), QStringLiteral("ORDERS")) << "the name stays as written";
    // Compared without regard to case, so the letter case of the extension on disk does not
    // matter.
    EXPECT_TRUE(folder.entries().contains(QStringLiteral("ORDERS.DBF"), Qt::CaseInsensitive)) << folder.entries().join(' ').toStdString();
    EXPECT_FALSE(folder.entries().contains(QStringLiteral("ORDERS.DB"), Qt::CaseInsensitive));
    // Opening the same dataset under its unchanged name proves that creation and opening agree on
    // the file.
    table.Open();
    EXPECT_EQ(table.FieldCount(), 1);
    table.Close();
}
