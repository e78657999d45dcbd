// Sessions, aliases and the engine configuration file; databases and their transactions.
#include "DataFixture.h"

#include "platform/core/Exception.h"
#include "platform/core/FileLayer.h"
#include "platform/data/Query.h"

#include <QDir>

using vandra::test::DataTest;

using SessionTest = DataTest;

TEST_F(SessionTest, AliasKeepsRepeatedParametersInOrderAcrossTheConfigFile)
{
    Session->AddAlias("Twice", "STANDARD", QStringList{"PATH=/first", "PATH=/second", "PASSWORD=secret"});
    QStringList params;
    Session->GetAliasParams("twice", params);
    EXPECT_EQ(params, QStringList({"PATH=/first", "PATH=/second"})) << "a password is never kept";
    EXPECT_EQ(Session->GetAliasDriverName("Twice"), "STANDARD");

    Session->SaveConfigFile();
    const QString text = QString::fromUtf8(vandra::fs::readFile(m_config->dir.file("engine.ini")));
    EXPECT_TRUE(text.contains("[Twice]\nTYPE=STANDARD\nPATH=/first\nPATH=/second\n")) << qPrintable(text);
    EXPECT_FALSE(text.contains("secret"));

    vandra::data::reloadEngineConfig();
    params.clear();
    Session->GetAliasParams("Twice", params);
    EXPECT_EQ(params, QStringList({"PATH=/first", "PATH=/second"}));
    EXPECT_TRUE(Session->IsAlias(m_alias)) << "every alias of the file comes back";
}

// Regression: a braced parameter list was ambiguous between the two list overloads and did not compile.
TEST_F(SessionTest, AliasFromABracedParameterList)
{
    Session->AddAlias("Braced", "STANDARD", {"PATH=/braced"});
    Session->ModifyAlias("Braced", {"PATH=/moved"});
    QStringList params;
    Session->GetAliasParams("Braced", params);
    EXPECT_EQ(params, QStringList({"PATH=/moved"}));
    Session->DeleteAlias("Braced");
}

TEST_F(SessionTest, StandardModifyAndDeleteAlias)
{
    Session->AddStandardAlias("Desk", m_config->dir.path(), "PARADOX");
    TStringList params;
    Session->GetAliasParams("Desk", params);
    EXPECT_EQ(params.toQStringList(), QStringList({"PATH=" + m_config->dir.path(), "DEFAULT DRIVER=PARADOX"}));
    Session->ModifyAlias("Desk", QStringList{"PATH=/elsewhere", "PASSWORD=x"});
    QStringList after;
    Session->GetAliasParams("Desk", after);
    EXPECT_EQ(after, QStringList({"DEFAULT DRIVER=PARADOX", "PATH=/elsewhere"}));
    EXPECT_THROW(Session->AddAlias("desk", "SQLITE", QStringList{}), EDatabaseError);
    Session->DeleteAlias("Desk");
    EXPECT_FALSE(Session->IsAlias("Desk"));
}

TEST_F(SessionTest, UnknownAliasIsNamedInTheError)
{
    struct Case { const char *what; std::function<void()> call; } cases[] = {
        {"GetAliasParams", [] { QStringList l; Session->GetAliasParams("NoSuchAlias", l); }},
        {"GetAliasDriverName", [] { Session->GetAliasDriverName("NoSuchAlias"); }},
        {"DeleteAlias", [] { Session->DeleteAlias("NoSuchAlias"); }},
        {"GetTableNames", [] { QStringList l; Session->GetTableNames("NoSuchAlias", "", false, false, l); }},
        {"TTable::Open", [] { TTable t; t.SetDatabaseName("NoSuchAlias"); t.SetTableName("x"); t.Open(); }},
    };
    for (const Case &c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EDatabaseError &e) {
            EXPECT_EQ(e.Message(), "Unknown alias 'NoSuchAlias'") << c.what;
        }
    }
}

TEST_F(SessionTest, TableNamesWithAndWithoutExtensions)
{
    createParts("Parts");
    createParts("Orders");
    QStringList names;
    Session->GetTableNames(m_alias, "", false, false, names);
    EXPECT_EQ(names, QStringList({"Orders", "Parts"}));
    Session->GetTableNames(m_alias, "P*", false, false, names);
    EXPECT_EQ(names, QStringList({"Parts"}));

    // A folder of desktop tables, named by a STANDARD alias, lists its files with or without extension.
    const QString folder = m_config->dir.file("desk");
    QDir().mkpath(folder);
    Session->AddStandardAlias("DeskTables", folder, "PARADOX");
    for (const char *file : {"Parts.db", "Cust.dbf"}) {
        TTable t;
        t.SetDatabaseName("DeskTables");
        t.SetTableName(QString::fromLatin1(file));
        t.FieldDefs()->Add("ID", ftInteger);
        t.FieldDefs()->Add("NAME", ftString, 10);
        t.CreateTable();
    }
    Session->GetTableNames("DeskTables", "", true, false, names);
    EXPECT_EQ(names, QStringList({"Cust.dbf", "Parts.db"}));
    Session->GetTableNames("DeskTables", "", false, false, names);
    EXPECT_EQ(names, QStringList({"Cust", "Parts"}));
}

TEST_F(SessionTest, DatabaseNamesAreAliasesAndOpenDatabases)
{
    TDatabase db;
    db.SetDatabaseName("AppDB");
    db.SetAliasName(m_alias);
    QStringList names;
    Session->GetDatabaseNames(names);
    EXPECT_FALSE(names.contains("AppDB")) << "not open yet";
    EXPECT_TRUE(names.contains(m_alias));
    db.Open();
    Session->GetDatabaseNames(names);
    EXPECT_TRUE(names.contains("AppDB"));
    EXPECT_TRUE(db.Connected());

    // Datasets naming the database share its connection.
    createParts();
    TTable t;
    t.SetDatabaseName("AppDB");
    t.SetTableName("Parts");
    t.Open();
    EXPECT_EQ(t.Database(), &db);
    EXPECT_EQ(db.DataSetCount(), 1);
    db.Close();
    EXPECT_FALSE(t.Active()) << "closing a database closes its datasets";
}

TEST_F(SessionTest, SessionsListNamesAndAutoSessionName)
{
    EXPECT_EQ(Sessions->FindSession(""), static_cast<TSession *>(Session));
    EXPECT_EQ(Sessions->CurrentSession(), static_cast<TSession *>(Session));
    TComponent module;
    module.SetName("DMTableDef");
    TTable table(&module);
    TSession s1(&module);
    s1.SetAutoSessionName(true);
    EXPECT_EQ(s1.SessionName(), "DMTableDef_Session_1");
    EXPECT_EQ(table.SessionName(), s1.SessionName()) << "the owner's datasets work in the new session";
    TSession s2(&module);
    s2.SetAutoSessionName(true);
    EXPECT_EQ(s2.SessionName(), "DMTableDef_Session_2");
    EXPECT_THROW(s2.SetSessionName(s1.SessionName()), EDatabaseError);
    EXPECT_EQ(Sessions->FindSession("dmtabledef_session_2"), &s2);
    Sessions->SetCurrentSession(&s2);
    EXPECT_EQ(Sessions->CurrentSession(), &s2);
    Sessions->SetCurrentSession(nullptr);
    TSession *opened = Sessions->OpenSession("Extra");
    EXPECT_TRUE(opened->GetActive());
    EXPECT_EQ(Sessions->OpenSession("extra"), opened);
    delete opened;
    EXPECT_EQ(Sessions->FindSession("Extra"), nullptr);
}

TEST_F(SessionTest, TransactionsCommitAndRollBack)
{
    createParts();
    TDatabase db;
    db.SetDatabaseName("TxDB");
    db.SetAliasName(m_alias);
    TTable t;
    t.SetDatabaseName("TxDB");
    t.SetTableName("Parts");
    t.Open();
    db.StartTransaction();
    EXPECT_TRUE(db.InTransaction());
    t.Delete();
    db.Rollback();
    t.Refresh();
    EXPECT_EQ(t.RecordCount(), 5);
    db.StartTransaction();
    t.Delete();
    db.Commit();
    EXPECT_FALSE(db.InTransaction());
    t.Close();
    t.Open();
    EXPECT_EQ(t.RecordCount(), 4);
    EXPECT_THROW(db.Commit(), EDatabaseError);
}
