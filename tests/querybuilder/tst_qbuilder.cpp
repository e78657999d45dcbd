// TQBuilder and TThreadQuery: the component's properties and their effects on the thread query's
// query, Execute with the dialog answered as a user would, and the background opening on a real
// SQLite database, with the rows it brings.
#include "QBTestSupport.h"

#include "support/ErrorCapture.h"
#include "support/ModalDriver.h"
#include "support/TempDir.h"

#include "platform/data/Session.h"
#include "platform/data/Table.h"
#include "querybuilder/QBuilder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaProperty>
#include <QThread>

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace qbtest;
using vandra::test::ModalDriver;

namespace {

// Lets the main thread run its events until `done` holds; the worker's synchronised calls are events.
template <typename Pred>
bool waitFor(Pred done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

QStringList propertyNames(const QMetaObject &mo)
{
    QStringList out;
    for (int i = 0; i < mo.propertyCount(); ++i)
        out << QString::fromLatin1(mo.property(i).name());
    out.removeAll(QStringLiteral("objectName"));
    return out;
}

// Rows of an open dataset, each as the listed fields' strings joined by "|".
QStringList rows(TDataSet *ds, const QStringList &fields)
{
    QStringList out;
    ds->First();
    while (!ds->Eof()) {
        QStringList values;
        for (const QString &f : fields)
            values << ds->FieldByName(f)->AsString();
        out << values.join(QLatin1Char('|'));
        ds->Next();
    }
    return out;
}

class Builder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Fixture::instance();
        query.SetDatabaseName(kSqliteAlias);
        threadQuery.SetQuery(&query);
        threadQuery.SetDatasource(&source);
        threadQuery.UpdateMessage = [this](QString m) {
            messages << m;
            onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
            connectedAt << (source.DataSet() == &query);
        };
        builder.SetThreadQuery(&threadQuery);
        builder.SetDatabaseName(kSqliteAlias);
        builder.SetFileAlias(kFilesAlias);
        builder.SetFileName(QStringLiteral("BuilderQueries"));
    }
    void TearDown() override
    {
        // A worker still opening must not outlive the query it opens.
        waitFor([this] { return !threadQuery.Busy(); });
        QFile::remove(sld());
    }
    QString sld() const { return Fixture::instance().filesDir() + "/BuilderQueries.SLD"; }
    void saveList(const QByteArray &content)
    {
        QFile f(sld());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    bool opened() { return waitFor([this] { return messages.contains("Query Opened."); }); }

    TQuery query;
    TDataSource source;
    TThreadQuery threadQuery;
    TQBuilder builder;
    QStringList messages;
    QList<bool> connectedAt;
    bool onMainThread = true;
};

} // namespace

// --- the unit's helpers ------------------------------------------------------------------------------

TEST(GetFileDir, TakesTheTextAfterPathOfTheLastLineWithPath)
{
    Fixture::instance();
    const struct {
        const char *alias;
        QStringList params;
        const char *expected;
    } rows[] = {
        {"QBDIR1", {"PATH=/data/parts"}, "/data/parts"},
        {"QBDIR2", {"DEFAULT DRIVER=PARADOX", "PATH=/data/b/", "ENABLE BCD=FALSE"}, "/data/b/"},
        {"QBDIR3", {"PATH=/one", "PATH=/two"}, "/two"},
        {"QBDIR4", {"DEFAULT DRIVER=PARADOX"}, ""},
    };
    for (const auto &r : rows) {
        Session->AddAlias(QString::fromLatin1(r.alias), QStringLiteral("STANDARD"), r.params);
        EXPECT_EQ(GetFileDir(QString::fromLatin1(r.alias)), QString::fromLatin1(r.expected)) << r.alias;
    }
}

TEST(GetFileDir, UnknownAliasIsTheSessionsError)
{
    Fixture::instance();
    EXPECT_THROW(GetFileDir(QStringLiteral("NoSuchAliasQB")), EDatabaseError);
}

TEST(ErrNoFileNameTest, CarriesItsMessage)
{
    EXPECT_EQ(ErrNoFileName().Message(), QStringLiteral("Must Specify FileName First !"));
}

// --- properties --------------------------------------------------------------------------------------

TEST_F(Builder, PublishesThePropertiesInTheirStoredOrder)
{
    EXPECT_EQ(propertyNames(TQBuilder::staticMetaObject),
              (QStringList{"Name", "Tag", "FrontSQL", "AllowAddDel", "DatabaseName", "SQLList", "QResult", "FileName",
                           "SQL", "Tables", "Active", "ThreadQuery", "FileAlias"}));
    EXPECT_EQ(propertyNames(TThreadQuery::staticMetaObject), (QStringList{"Name", "Tag", "Query", "Datasource"}));
    TQBuilder fresh;
    EXPECT_EQ(fresh.GetQResult(), qrSQL);
    EXPECT_FALSE(fresh.GetAllowAddDel());
    EXPECT_FALSE(fresh.GetActive());
    EXPECT_EQ(fresh.GetThreadQuery(), nullptr);
    EXPECT_EQ(fresh.GetTables().Count(), 0);
}

TEST_F(Builder, WritingSqlLoadsTheQueryByResultType)
{
    const struct {
        const char *name;
        TQBResultType type;
        QString front;
        QStringList expected;
    } rows[] = {
        {"Sql", qrSQL, "SELECT * FROM Parts", {"WHERE (State='New')"}},
        {"Criteria", qrCriteria, "SELECT * FROM Parts", {"SELECT * FROM Parts", "WHERE (State='New')"}},
        {"CriteriaWithoutFront", qrCriteria, "", {"", "WHERE (State='New')"}},
    };
    for (const auto &r : rows) {
        builder.SetQResult(r.type);
        builder.SetFrontSQL(r.front);
        builder.SetSQL(QStringLiteral("WHERE (State='New')"));
        EXPECT_EQ(builder.GetSQL(), QStringLiteral("WHERE (State='New')")) << r.name;
        EXPECT_EQ(query.GetSQL(), r.expected) << r.name;
    }
}

TEST_F(Builder, WritingDatabaseNameSetsTheQuerysDatabase)
{
    builder.SetDatabaseName(QStringLiteral("Other"));
    EXPECT_EQ(query.GetDatabaseName(), QStringLiteral("Other"));
    threadQuery.SetQuery(nullptr);
    builder.SetDatabaseName(kSqliteAlias);   // no query: only stored
    EXPECT_EQ(query.GetDatabaseName(), QStringLiteral("Other"));
}

TEST_F(Builder, ActiveStartsOnlyWithThreadQueryAndSql)
{
    builder.SetActive(true);   // no SQL
    EXPECT_FALSE(builder.GetActive());
    TQBuilder lone;
    lone.SetSQL(QStringLiteral("SELECT 1"));
    lone.SetActive(true);      // no ThreadQuery
    EXPECT_FALSE(lone.GetActive());

    builder.SetSQL(QStringLiteral("SELECT Name FROM Parts ORDER BY Name"));
    builder.SetActive(true);
    EXPECT_TRUE(builder.GetActive());
    ASSERT_TRUE(opened());
    EXPECT_EQ(rows(&query, {"Name"}), (QStringList{"Axle", "Bolt", "Cog"}));

    messages.clear();
    builder.SetActive(false);
    EXPECT_FALSE(builder.GetActive());
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(messages, QStringList{QString()});
}

TEST_F(Builder, InactiveWithoutQueryChangesNothing)
{
    builder.SetSQL(QStringLiteral("SELECT 1"));
    builder.SetActive(true);
    ASSERT_TRUE(opened());
    threadQuery.SetQuery(nullptr);
    builder.SetActive(false);
    EXPECT_TRUE(builder.GetActive());
    EXPECT_TRUE(query.Active());
}

TEST_F(Builder, ReferencesClearThemselvesWhenTheComponentGoesAway)
{
    auto *tq = new TThreadQuery;
    auto *q = new TQuery;
    auto *ds = new TDataSource;
    tq->SetQuery(q);
    tq->SetDatasource(ds);
    TQBuilder b;
    b.SetThreadQuery(tq);
    delete q;
    delete ds;
    EXPECT_EQ(tq->GetQuery(), nullptr);
    EXPECT_EQ(tq->GetDatasource(), nullptr);
    delete tq;
    EXPECT_EQ(b.GetThreadQuery(), nullptr);
    vandra::test::ErrorCapture errors;
    EXPECT_THROW(b.Execute(), Exception);
}

// --- Execute -----------------------------------------------------------------------------------------

TEST_F(Builder, ExecuteWithoutThreadQueryFailsBeforeAnyDialog)
{
    TQBuilder lone;
    lone.SetFileAlias(kFilesAlias);
    try {
        lone.Execute();
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("ThreadQuery property not Set !"));
    }
}

TEST_F(Builder, ExecuteWithoutFileAliasFailsAndShowsNoDialog)
{
    builder.SetFileAlias(QString());
    builder.SetSQL(QStringLiteral("SELECT 1"));
    try {
        builder.Execute();
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("FileAlias property require !"));
    }
    EXPECT_EQ(builder.GetSQL(), QStringLiteral("SELECT 1"));
    EXPECT_EQ(QAlias, nullptr);
}

// An alias without "PATH=" gave an empty folder, and the query files were read and written at the
// filesystem root.
TEST_F(Builder, QueryFilesNeedAFolderAndASqliteAliasUsesItsDatabaseFilesFolder)
{
    Session->AddAlias(QStringLiteral("QBNOPATH"), QStringLiteral("POSTGRES"),
                      QStringList{QStringLiteral("SERVER NAME=127.0.0.1"), QStringLiteral("DATABASE NAME=x")});
    builder.SetFileAlias(QStringLiteral("QBNOPATH"));
    try {
        builder.Execute();
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The alias \"QBNOPATH\" names no folder (PATH=) for the query files."));
    }
    EXPECT_EQ(QAlias, nullptr);
    EXPECT_EQ(QueryFileFolder(kSqliteAlias), QFileInfo(Fixture::instance().sqliteFile).absolutePath());
    EXPECT_EQ(QueryFileFolder(kFilesAlias), Fixture::instance().filesDir());
    Session->DeleteAlias(QStringLiteral("QBNOPATH"));
}

// A query designed on another alias ran on the builder's database and failed on the worker with "no
// such table", leaving the status on "Query Opening ...": it is refused before it runs.
TEST_F(Builder, AQueryOfTablesTheDatabaseLacksIsRefusedBeforeItRuns)
{
    saveList("Big\tSELECT * FROM \"Big Orders\" ,Parts\r\n");
    builder.SetSQL(QStringLiteral("SELECT 1"));
    ModalDriver::expect([](QWidget *w) {
        ModalDriver::pick(w, "DisplaySelectBox", "Big");
        ModalDriver::click(w, "SelectedBtn");
    });
    try {
        builder.Execute();
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The query uses the table \"Big Orders\", which the database \"QBSQLITE\" "
                                              "does not have: it was designed on another database."));
    }
    EXPECT_EQ(builder.GetSQL(), QStringLiteral("SELECT 1"));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(threadQuery.Busy());
}

TEST_F(Builder, ExecutePreparesTheDialogAndOpensThePickedQuery)
{
    saveList("Kinds\tSELECT Kind, COUNT(*) AS N FROM Items GROUP BY Kind ORDER BY Kind\r\n");
    builder.Tables().Add(QStringLiteral("parts"));
    builder.SetAllowAddDel(false);
    builder.SetSQL(QStringLiteral("SELECT 1"));
    ModalDriver::expect([this](QWidget *w) {
        auto *dlg = qobject_cast<TQAlias *>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg, QAlias);
        EXPECT_EQ(dlg->DataFile, Fixture::instance().filesDir() + "/BuilderQueries");
        EXPECT_EQ(dlg->AliasBox->currentText(), kSqliteAlias);
        EXPECT_EQ(items(dlg->TableBox), QStringList{"Items"});
        EXPECT_EQ(items(dlg->SelectedTableBox), QStringList{"parts"});
        EXPECT_FALSE(dlg->SelAddBtn->isVisible());
        EXPECT_FALSE(dlg->SelDelBtn->isVisible());
        EXPECT_EQ(dlg->SQLText, QStringLiteral("SELECT 1"));
        ASSERT_EQ(items(dlg->DisplaySelectBox), QStringList{"Kinds"});
        ModalDriver::pick(dlg, "DisplaySelectBox", "Kinds");
        ModalDriver::click(dlg, "SelectedBtn");
    });
    builder.Execute();
    EXPECT_EQ(QAlias, nullptr);
    EXPECT_EQ(builder.GetSQL(), QStringLiteral("SELECT Kind, COUNT(*) AS N FROM Items GROUP BY Kind ORDER BY Kind"));
    EXPECT_EQ(source.DataSet(), nullptr);   // Execute does not wait for the query
    ASSERT_TRUE(opened());
    EXPECT_EQ(messages, (QStringList{"Query Opening ...", "Query Opened."}));
    EXPECT_EQ(connectedAt, (QList<bool>{false, true}));
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(source.DataSet(), &query);
    EXPECT_EQ(rows(&query, {"Kind", "N"}), (QStringList{"Part|2", "Tool|2"}));
}

TEST_F(Builder, CancelLeavesSqlAndQueryAsTheyWere)
{
    builder.SetSQL(QStringLiteral("SELECT 1"));
    ModalDriver::expect([](QWidget *w) { w->close(); });
    builder.Execute();
    EXPECT_EQ(builder.GetSQL(), QStringLiteral("SELECT 1"));
    EXPECT_EQ(query.GetSQL(), QStringList{"SELECT 1"});
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(source.DataSet(), nullptr);
}

TEST_F(Builder, OkWithoutQueryKeepsTheResultAndReportsTheMissingQuery)
{
    saveList("One\tSELECT 1\r\n");
    threadQuery.SetQuery(nullptr);
    ModalDriver::expect([](QWidget *w) {
        ModalDriver::pick(w, "DisplaySelectBox", "One");
        ModalDriver::click(w, "SelectedBtn");
    });
    try {
        builder.Execute();
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("ThreadQuery's Query property not Set !"));
    }
    EXPECT_EQ(builder.GetSQL(), QStringLiteral("SELECT 1"));
}

// The worked example of the builder, designed by hand on the SQLite alias (whose names carry no
// quotes), saved, picked and opened.
TEST_F(Builder, DesignedQueryIsSavedPickedAndOpened)
{
    builder.SetAllowAddDel(true);
    const QString expected = QStringLiteral(
        "SELECT Parts.Name ,Items.Date ,(Items.Value * 2) AS Total FROM Parts ,Items WHERE ((Parts.State= 'New')) "
        "AND ((Parts.Code = Items.Code)) ORDER BY Parts.Name ASC ");
    ModalDriver::expect([&](QWidget *w) {
        auto *dlg = qobject_cast<TQAlias *>(w);
        ASSERT_NE(dlg, nullptr);
        userClick(dlg->SelAddBtn);
        // Alias page: Parts, then Items.
        clickItem(dlg->TableBox, items(dlg->TableBox).indexOf("Parts"));
        userClick(dlg->SpeedButton1);
        userClick(dlg->SpeedButton2);
        ASSERT_EQ(items(dlg->SelectedTableBox), (QStringList{"Items", "Parts"}));
        ASSERT_TRUE(dragItem(dlg->SelectedTableBox, 1, dlg->SelectedTableBox, 0));
        ASSERT_EQ(items(dlg->SelectedTableBox), (QStringList{"Parts", "Items"}));
        // Link Table page.
        clickTab(*dlg, TQAlias::TableSheetIndex);
        typeText(dlg->LnkTable1Box, "Parts", true);
        typeText(dlg->LnkTable2Box, "Items", true);
        clickItem(dlg->Table1FieldBox, 0);
        clickItem(dlg->Table2FieldBox, 0);
        userClick(dlg->SpeedButton5);
        // Fields page: Parts.Name, then Items.Date.
        clickTab(*dlg, TQAlias::SelectFieldSheetIndex);
        clickItem(dlg->FieldsBox, items(dlg->FieldsBox).indexOf("Parts.Name"));
        userClick(dlg->SpeedButton6);
        clickItem(dlg->FieldsBox, items(dlg->FieldsBox).indexOf("Items.Date"));
        userClick(dlg->SpeedButton6);
        // Calc.Field page.
        clickTab(*dlg, TQAlias::CalcFieldsSheetIndex);
        doubleClickItem(dlg->CalcFieldsBox, items(dlg->CalcFieldsBox).indexOf("Items.Value"));
        doubleClickItem(dlg->CalcOperatorBox, 2);
        typeText(dlg->CalcValTypeBox, "Integer");
        typeText(dlg->CalcValueEdit, "2", true);
        typeText(dlg->CalcDisplayEdit, "Total");
        userClick(dlg->CalcAddBtn);
        // The criterion as the Criteria page writes it.
        dlg->CrtRecBox->setPlainText(QStringLiteral("(Parts.State= 'New')"));
        // Order page.
        clickTab(*dlg, TQAlias::OrderSheetIndex);
        clickItem(dlg->SortFieldsBox, 0);
        userClick(dlg->SpeedButton10);
        // Result page: generate, describe, save, then pick.
        clickTab(*dlg, TQAlias::ResultSheetIndex);
        EXPECT_EQ(dlg->GenSQL->toPlainText(), expected);
        typeText(dlg->DescEdit, "New parts with items");
        userClick(dlg->Button1);
        ASSERT_EQ(items(dlg->DisplaySelectBox), QStringList{"New parts with items"});
        clickItem(dlg->DisplaySelectBox, 0);
        userClick(dlg->SelectedBtn);
    });
    builder.Execute();
    QFile f(sld());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "New parts with items\t" + expected.toLatin1() + "\r\n");
    EXPECT_EQ(builder.GetSQL(), expected);
    ASSERT_TRUE(opened());
    QStringList got = rows(&query, {"Name", "Date", "Total"});
    EXPECT_EQ(got.size(), 3);
    EXPECT_EQ(got.value(2), QStringLiteral("Cog|2024-03-09|8"));
    got.sort();
    EXPECT_EQ(got, (QStringList{"Bolt|2024-01-05|20", "Bolt|2024-04-11|2", "Cog|2024-03-09|8"}));
}

// --- TThreadQuery ---------------------------------------------------------------------------------------

TEST_F(Builder, ThreadQueryChecksTheQueryFirstThenTheDatasource)
{
    const struct {
        bool query, datasource;
        const char *message;
    } rows[] = {{false, false, "Must assign Query First !"},
                {false, true, "Must assign Query First !"},
                {true, false, "Must assign Datasource first !"}};
    for (const auto &r : rows) {
        TThreadQuery tq;
        tq.SetQuery(r.query ? &query : nullptr);
        tq.SetDatasource(r.datasource ? &source : nullptr);
        try {
            tq.Execute();
            ADD_FAILURE() << "no error for " << r.message;
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(r.message));
        }
    }
    EXPECT_FALSE(query.Active());
}

TEST_F(Builder, ThreadQueryWithoutCallbackOpensAndConnects)
{
    threadQuery.UpdateMessage = nullptr;
    query.SetSQLText(QStringLiteral("SELECT Code FROM Parts ORDER BY Code"));
    threadQuery.Execute();
    EXPECT_EQ(source.DataSet(), nullptr);
    ASSERT_TRUE(waitFor([this] { return source.DataSet() == &query; }));
    EXPECT_TRUE(query.Active());
    EXPECT_EQ(rows(&query, {"Code"}), (QStringList{"1", "2", "3"}));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(Builder, FailedOpeningShowsTheErrorAndLeavesTheSourceUnconnected)
{
    vandra::test::ErrorCapture errors;
    query.SetSQLText(QStringLiteral("SELECT NoSuchColumn FROM Parts"));
    threadQuery.Execute();
    ASSERT_TRUE(waitFor([&] { return !errors.messages().isEmpty(); }));
    EXPECT_TRUE(errors.messages().first().contains(QStringLiteral("NoSuchColumn"))) << errors.messages().first().toStdString();
    // The progress text says so: it used to stay on "Query Opening ..." after the error box.
    ASSERT_TRUE(waitFor([this] { return !threadQuery.Busy(); }));
    EXPECT_EQ(messages, (QStringList{"Query Opening ...", "Query Opening Failed."}));
    EXPECT_EQ(source.DataSet(), nullptr);
    EXPECT_FALSE(query.Active());
}

// A second Execute used to start a second opening of the same query.
TEST_F(Builder, ASecondOpeningWhileOneRunsIsRefused)
{
    vandra::test::ErrorCapture errors;
    query.SetSQLText(QStringLiteral("SELECT Code FROM Parts ORDER BY Code"));
    threadQuery.Execute();
    // The worker waits for the main thread to take "Query Opening ...": it is still opening here.
    EXPECT_TRUE(threadQuery.Opening());
    try {
        threadQuery.Execute();
        ADD_FAILURE() << "a second opening was started";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The query is still being opened: wait until it is open, or stop it first."));
    }
    ASSERT_TRUE(opened());
    EXPECT_EQ(messages, (QStringList{"Query Opening ...", "Query Opened."}));
    EXPECT_EQ(rows(&query, {"Code"}), (QStringList{"1", "2", "3"}));
    ASSERT_TRUE(waitFor([this] { return !threadQuery.Busy(); }));
    threadQuery.Execute();   // once it is done, another opening may start
    EXPECT_TRUE(waitFor([this] { return !threadQuery.Busy(); }));
    EXPECT_TRUE(errors.messages().isEmpty());
}

// Active := false while the query was opening used to leave the opening running and connect it.
TEST_F(Builder, InactiveWhileOpeningEndsTheOpeningWithoutATrace)
{
    vandra::test::ErrorCapture errors;
    builder.SetSQL(QStringLiteral("SELECT Code FROM Parts ORDER BY Code"));
    builder.SetActive(true);
    EXPECT_TRUE(builder.GetActive());
    builder.SetActive(false);
    EXPECT_FALSE(builder.GetActive());
    EXPECT_FALSE(threadQuery.Opening());
    ASSERT_TRUE(waitFor([this] { return !threadQuery.Busy(); }));
    EXPECT_EQ(source.DataSet(), nullptr);
    EXPECT_FALSE(query.Active());
    // The empty text of Active := false is the last one: no "Query Opened." after it. A new opening
    // may start once the stopped one has ended.
    EXPECT_EQ(messages.last(), QString());
    EXPECT_FALSE(messages.contains("Query Opened."));
    EXPECT_TRUE(errors.messages().isEmpty());
    builder.SetActive(true);
    ASSERT_TRUE(opened());
    EXPECT_EQ(source.DataSet(), &query);
}

// A stopped opening holds the query until its engine call returns: a new one waits for it.
TEST_F(Builder, ANewOpeningWhileAStoppedOneEndsIsRefused)
{
    query.SetSQLText(QStringLiteral("SELECT Code FROM Parts ORDER BY Code"));
    threadQuery.Execute();
    threadQuery.Cancel();
    EXPECT_FALSE(threadQuery.Opening());
    try {
        threadQuery.Execute();
        ADD_FAILURE() << "a second worker was started on the query";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The query is still being stopped: try again in a moment."));
    }
    ASSERT_TRUE(waitFor([this] { return !threadQuery.Busy(); }));
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(source.DataSet(), nullptr);
}

TEST_F(Builder, ThreadQueryRunsTheQuerysEventsOnTheMainThreadAndOnlyTheStatementOnTheWorker)
{
    QThread *mainThread = QThread::currentThread();
    QStringList events;
    auto note = [&](const char *what) {
        return [&, what](TDataSet *) {
            events << QString::fromLatin1(what) + (QThread::currentThread() == mainThread ? "@main" : "@worker");
        };
    };
    query.BeforeOpen = note("BeforeOpen");
    query.AfterOpen = note("AfterOpen");
    query.SetSQLText(QStringLiteral("SELECT Code FROM Parts ORDER BY Code"));
    threadQuery.Execute();
    ASSERT_TRUE(opened());
    EXPECT_EQ(events, (QStringList{"BeforeOpen@main", "AfterOpen@main"}));
    EXPECT_TRUE(query.Active());
    EXPECT_EQ(source.DataSet(), &query);
}

TEST_F(Builder, ClosingTheQueryWhileTheThreadOpensItStopsTheStatementAndConnectsNothing)
{
    bool afterOpen = false;
    query.AfterOpen = [&](TDataSet *) { afterOpen = true; };
    query.SetSQLText(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 50000000) "
                                    "SELECT x FROM c ORDER BY (x * 7919) % 1000003"));
    threadQuery.Execute();
    ASSERT_TRUE(waitFor([&] { return query.Opening(); }));
    query.Close();   // Active := false
    EXPECT_FALSE(query.Opening());
    // The worker hands back a cancelled opening: the query stays closed and nothing is connected
    // (and no error box: the harness fails the test on one).
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(messages, QStringList{"Query Opening ..."});
    EXPECT_FALSE(query.Active());
    EXPECT_FALSE(afterOpen);
    EXPECT_EQ(source.DataSet(), nullptr);
    messages.clear();
}

// --- the worked example on a folder of Paradox tables (STANDARD alias) -----------------------------------

namespace {

void createTable(const QString &alias, const QString &name,
                 const QVector<QPair<QString, TFieldType>> &fields, const QVector<QVariantList> &records)
{
    TTable t;
    t.SetDatabaseName(alias);
    t.SetTableName(name);
    for (const auto &f : fields)
        t.FieldDefs()->Add(f.first, f.second, f.second == ftString ? 20 : 0);
    t.CreateTable();
    t.Open();
    for (const QVariantList &r : records) {
        t.Append();
        for (int i = 0; i < r.size(); ++i)
            t.Fields()->Fields(i)->SetValue(r[i]);
        t.Post();
    }
    t.Close();
}

} // namespace

TEST_F(Builder, WorkedExampleOnDesktopTablesGivesItsTextAndRows)
{
    vandra::test::TempDir tables;
    const QString alias = QStringLiteral("QBDESKTOP");
    Session->AddStandardAlias(alias, tables.path(), QStringLiteral("PARADOX"));
    createTable(alias, "Parts.db", {{"Code", ftInteger}, {"Name", ftString}, {"State", ftString}, {"Kind", ftString}},
                {{1, "Bolt", "New", "Tool"}, {2, "Axle", "Old", "Part"}, {3, "Cog", "New", "Part"}});
    createTable(alias, "Items.db", {{"Code", ftInteger}, {"Kind", ftString}, {"Date", ftString}, {"Value", ftInteger}},
                {{1, "Tool", "2024-01-05", 10}, {2, "Part", "2024-02-01", 7}, {3, "Part", "2024-03-09", 4}});
    builder.SetDatabaseName(alias);
    builder.SetAllowAddDel(true);
    const QString expected = QStringLiteral(
        "SELECT \"Parts.db\".\"Name\" ,\"Items.db\".\"Date\" ,(\"Items.db\".\"Value\" * 2) AS Total FROM \"Parts.db\" "
        ",\"Items.db\" WHERE ((\"Parts.db\".\"State\"= \"New\")) AND ((\"Parts.db\".\"Code\" = \"Items.db\".\"Code\")) "
        "ORDER BY \"Parts.db\".\"Name\" ASC ");
    ModalDriver::expect([&](QWidget *w) {
        auto *dlg = qobject_cast<TQAlias *>(w);
        ASSERT_NE(dlg, nullptr);
        userClick(dlg->SelAddBtn);
        ASSERT_EQ(items(dlg->TableBox), (QStringList{"Items.db", "Parts.db"}));
        clickItem(dlg->TableBox, 1);
        userClick(dlg->SpeedButton1);
        userClick(dlg->SpeedButton2);
        ASSERT_EQ(items(dlg->SelectedTableBox), (QStringList{"Items.db", "Parts.db"}));
        ASSERT_TRUE(dragItem(dlg->SelectedTableBox, 0, dlg->SelectedTableBox, 2));
        ASSERT_EQ(items(dlg->SelectedTableBox), (QStringList{"Parts.db", "Items.db"}));
        clickTab(*dlg, TQAlias::TableSheetIndex);
        typeText(dlg->LnkTable1Box, "Parts.db", true);
        typeText(dlg->LnkTable2Box, "Items.db", true);
        clickItem(dlg->Table1FieldBox, 0);
        clickItem(dlg->Table2FieldBox, 0);
        userClick(dlg->SpeedButton5);
        EXPECT_EQ(items(dlg->LnkConditionBox), QStringList{"\"Parts.db\".\"Code\" = \"Items.db\".\"Code\""});
        clickTab(*dlg, TQAlias::SelectFieldSheetIndex);
        clickItem(dlg->FieldsBox, items(dlg->FieldsBox).indexOf("\"Parts.db\".\"Name\""));
        userClick(dlg->SpeedButton6);
        clickItem(dlg->FieldsBox, items(dlg->FieldsBox).indexOf("\"Items.db\".\"Date\""));
        userClick(dlg->SpeedButton6);
        clickTab(*dlg, TQAlias::CalcFieldsSheetIndex);
        doubleClickItem(dlg->CalcFieldsBox, items(dlg->CalcFieldsBox).indexOf("\"Items.db\".\"Value\""));
        doubleClickItem(dlg->CalcOperatorBox, 2);
        typeText(dlg->CalcValTypeBox, "Integer");
        typeText(dlg->CalcValueEdit, "2", true);
        typeText(dlg->CalcDisplayEdit, "Total");
        userClick(dlg->CalcAddBtn);
        dlg->CrtRecBox->setPlainText(QStringLiteral("(\"Parts.db\".\"State\"= \"New\")"));
        clickTab(*dlg, TQAlias::OrderSheetIndex);
        clickItem(dlg->SortFieldsBox, 0);
        userClick(dlg->SpeedButton10);
        clickTab(*dlg, TQAlias::ResultSheetIndex);
        EXPECT_EQ(dlg->GenSQL->toPlainText(), expected);
        typeText(dlg->DescEdit, "Worked example");
        userClick(dlg->Button1);
        clickItem(dlg->DisplaySelectBox, 0);
        userClick(dlg->SelectedBtn);
    });
    builder.Execute();
    EXPECT_EQ(builder.GetSQL(), expected);
    ASSERT_TRUE(opened());
    EXPECT_EQ(rows(&query, {"Name", "Date", "Total"}), (QStringList{"Bolt|2024-01-05|20", "Cog|2024-03-09|8"}));
}
