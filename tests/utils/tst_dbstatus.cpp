// TDBStatus over real engine work: a long SQLite query and a table copy report into the component,
// an abort answer stops the operation, the registration follows its session and is withdrawn when the
// component goes. PostgreSQL runs the same when the test server is up.
#include "platform/core/Exception.h"
#include "platform/core/FormFile.h"
#include "platform/data/Database.h"
#include "platform/data/Query.h"
#include "platform/data/Session.h"
#include "platform/data/Table.h"
#include "support/EngineConfigScope.h"
#include "support/ErrorCapture.h"
#include "support/TempDir.h"
#include "utils/DBStatus.h"

#include <QElapsedTimer>
#include <QThread>
#include <memory>

#include <gtest/gtest.h>

using vandra::test::EngineConfigScope;

namespace {

// A recursive count that keeps SQLite busy for a while (well over the engine's report interval).
const QString kLongQuery = QStringLiteral(
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000) SELECT count(*) AS N FROM c");

struct Report {
    int percent;
    QString message;
};

class DBStatusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_config = std::make_unique<EngineConfigScope>(QStringLiteral("STATUSDB"), QStringLiteral("status.sqlite"));
        m_previousCurrent = Sessions->CurrentSession();
    }
    void TearDown() override
    {
        Sessions->SetCurrentSession(m_previousCurrent);
        m_config.reset();
    }

    // The handler: notes every report as the component shows it, aborts at report `abortAt`.
    void listen(TDBStatus &status, int abortAt = -1)
    {
        status.NotifyStatus = [this, &status, abortAt](bool &Abort) {
            EXPECT_FALSE(Abort) << "Abort starts false for every report";
            m_reports.push_back({status.Percentage(), status.StatusMsg()});
            if (int(m_reports.size()) - 1 == abortAt)
                Abort = true;
        };
    }

    std::unique_ptr<EngineConfigScope> m_config;
    TSession *m_previousCurrent = nullptr;
    std::vector<Report> m_reports;
};

} // namespace

TEST_F(DBStatusTest, ConstructedWithAnEmptyRecord)
{
    TDBStatus status;
    EXPECT_EQ(status.Percentage(), 0);
    EXPECT_EQ(status.StatusMsg(), QString());
    EXPECT_EQ(status.RegisterAtSession(), nullptr);
    EXPECT_FALSE(status.NotifyStatus);
}

TEST_F(DBStatusTest, PercentageWritesAreAcceptedAndIgnoredStatusMsgIsCutTo127)
{
    TDBStatus status;
    status.SetPercentage(50);
    EXPECT_EQ(status.Percentage(), 0) << "reads the record, not the written value";
    EXPECT_TRUE(status.setProperty("Percentage", 75));
    EXPECT_EQ(status.property("Percentage").toInt(), 0);

    const struct { int length; int readBack; } cases[] = {{0, 0}, {5, 5}, {127, 127}, {128, 127}, {200, 127}};
    for (const auto &c : cases) {
        QString text;
        for (int i = 0; i < c.length; ++i)
            text += QChar(u'a' + i % 26);
        status.SetStatusMsg(text);
        EXPECT_EQ(status.StatusMsg(), text.left(c.readBack)) << "length " << c.length;
    }
}

TEST_F(DBStatusTest, RegisterCallWithoutASessionFailsAndLeavesTheCurrentSession)
{
    TSession other;
    Sessions->SetCurrentSession(&other);
    TDBStatus status;
    try {
        status.RegisterCall();
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Must Connect to a TSession Component");
    }
    EXPECT_EQ(Sessions->CurrentSession(), &other);
}

TEST_F(DBStatusTest, ADesignedComponentIgnoresRegisterCall)
{
    TDBStatus status;
    status.SetComponentStateFlag(csDesigning, true);
    EXPECT_NO_THROW(status.RegisterCall()) << "even without a session";
    status.SetRegisterAtSession(Session);
    status.RegisterCall();
    listen(status);
    TQuery q;
    q.SetDatabaseName(m_config->alias);
    q.SetSQLText(kLongQuery);
    q.Open();
    EXPECT_TRUE(m_reports.empty()) << "nothing was registered";
}

TEST_F(DBStatusTest, ALongQueryReportsIntoTheComponent)
{
    TDBStatus status;
    status.SetRegisterAtSession(Session);
    listen(status);
    status.RegisterCall();
    EXPECT_EQ(Sessions->CurrentSession(), static_cast<TSession *>(Session)) << "the session becomes current";

    TQuery q;
    q.SetDatabaseName(m_config->alias);
    q.SetSQLText(kLongQuery);
    q.Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("N"))->AsInteger(), 1000000);
    ASSERT_FALSE(m_reports.empty()) << "the engine reported while the query ran";
    for (const Report &r : m_reports) {
        EXPECT_EQ(r.message, "Executing query");
        EXPECT_EQ(r.percent, -1) << "a query cannot tell how far it is";
    }
    EXPECT_EQ(status.StatusMsg(), "Executing query") << "the last report stays";
}

TEST_F(DBStatusTest, NotifyStatusReachesTheMemberThenEveryConnectedHandlerAndAnyCanAbort)
{
    TDBStatus status;
    status.SetRegisterAtSession(Session);
    int member = 0, a = 0, b = 0;
    status.NotifyStatus = [&](bool &) { ++member; };
    QObject::connect(&status, &TDBStatusSignals::NotifyStatus, [&](bool &) {
        EXPECT_EQ(a, member - 1) << "the member runs first";
        ++a;
    });
    QObject::connect(&status, &TDBStatusSignals::NotifyStatus, [&](bool &Abort) {
        if (++b == 2)
            Abort = true;   // a connected handler stops the query at its second report
    });
    status.RegisterCall();
    TQuery q;
    q.SetDatabaseName(m_config->alias);
    q.SetSQLText(kLongQuery);
    try {
        q.Open();
        FAIL() << "the connected handler's abort did not stop the query";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.Message(), "Operation aborted");
    }
    EXPECT_EQ(member, 2);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2);
}

TEST_F(DBStatusTest, WithoutAHandlerTheOperationGoesOnAndTheRecordFollows)
{
    TDBStatus status;
    status.SetRegisterAtSession(Session);
    status.RegisterCall();
    TQuery q;
    q.SetDatabaseName(m_config->alias);
    q.SetSQLText(kLongQuery);
    q.Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("N"))->AsInteger(), 1000000);
    EXPECT_EQ(status.StatusMsg(), "Executing query");
    EXPECT_EQ(status.Percentage(), -1);
}

TEST_F(DBStatusTest, AnAbortAnswerStopsTheQuery)
{
    TDBStatus status;
    status.SetRegisterAtSession(Session);
    listen(status, 0);
    status.RegisterCall();
    TQuery q;
    q.SetDatabaseName(m_config->alias);
    q.SetSQLText(kLongQuery);
    try {
        q.Open();
        FAIL() << "the abort answer did not stop the query";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.Message(), "Operation aborted");
    }
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(m_reports.size(), 1u) << "stopped at the report that answered abort";
}

TEST_F(DBStatusTest, ATableCopyReportsAndAnAbortLeavesTheTargetUnchanged)
{
    {
        TQuery setup;
        setup.SetDatabaseName(m_config->alias);
        setup.SetSQLText(QStringLiteral("CREATE TABLE Big (ID INTEGER PRIMARY KEY, NAME VARCHAR(20))"));
        setup.ExecSQL();
        setup.SetSQLText(QStringLiteral(
            "INSERT INTO Big (ID, NAME) WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 600000) "
            "SELECT x, 'name ' || x FROM c"));
        setup.ExecSQL();
        setup.SetSQLText(QStringLiteral("CREATE TABLE BigCopy (ID INTEGER PRIMARY KEY, NAME VARCHAR(20))"));
        setup.ExecSQL();
    }
    TDBStatus status;
    status.SetRegisterAtSession(Session);
    status.RegisterCall();
    auto copyRows = [&] {
        TQuery copy;
        copy.SetDatabaseName(m_config->alias);
        copy.SetSQLText(QStringLiteral("INSERT INTO BigCopy SELECT ID, NAME || ' copy' FROM Big ORDER BY NAME DESC"));
        copy.ExecSQL();
    };
    auto copied = [&] {
        TQuery count;
        count.SetDatabaseName(m_config->alias);
        count.SetSQLText(QStringLiteral("SELECT count(*) AS N FROM BigCopy"));
        count.Open();
        return count.FieldByName(QStringLiteral("N"))->AsInteger();
    };

    listen(status, 1);
    EXPECT_THROW(copyRows(), EDBEngineError);
    EXPECT_EQ(m_reports.size(), 2u);
    EXPECT_EQ(m_reports.front().message, "Executing SQL");
    EXPECT_EQ(copied(), 0) << "the aborted statement left no row";

    m_reports.clear();
    listen(status);
    copyRows();
    EXPECT_FALSE(m_reports.empty());
    EXPECT_EQ(copied(), 600000);
}

TEST_F(DBStatusTest, TableCreationReportsPercentages)
{
    TDBStatus status;
    status.SetRegisterAtSession(Session);
    listen(status);
    status.RegisterCall();
    TTable t;
    t.SetDatabaseName(m_config->alias);
    t.SetTableName(QStringLiteral("Fresh"));
    t.FieldDefs()->Add(QStringLiteral("ID"), ftInteger);
    t.CreateTable();
    ASSERT_GE(m_reports.size(), 2u);
    EXPECT_EQ(m_reports.front().percent, 0);
    EXPECT_EQ(m_reports.front().message, "Creating table Fresh");
    EXPECT_EQ(m_reports.back().percent, 100);
    EXPECT_EQ(status.Percentage(), 100) << "the last report stays after the operation";
    EXPECT_EQ(status.StatusMsg(), "Table Fresh created");
}

TEST_F(DBStatusTest, AFailingHandlerStopsTheOperationAndShowsItsError)
{
    vandra::test::ErrorCapture errors;
    TDBStatus status;
    status.SetRegisterAtSession(Session);
    status.NotifyStatus = [](bool &) { throw Exception(QStringLiteral("handler broke")); };
    status.RegisterCall();
    TQuery q;
    q.SetDatabaseName(m_config->alias);
    q.SetSQLText(kLongQuery);
    EXPECT_THROW(q.Open(), EDBEngineError);
    QCoreApplication::processEvents();
    EXPECT_EQ(errors.messages(), QStringList{QStringLiteral("handler broke")});
}

TEST_F(DBStatusTest, ReportsComeOnTheThreadThatRunsTheOperation)
{
    TDBStatus status;
    status.SetRegisterAtSession(Session);
    std::atomic<bool> offMain{false};
    std::atomic<int> reports{0};
    QThread *mainThread = QThread::currentThread();
    status.NotifyStatus = [&](bool &) {
        ++reports;
        offMain = offMain || QThread::currentThread() != mainThread;
    };
    status.RegisterCall();
    TQuery q;
    q.SetDatabaseName(m_config->alias);
    q.SetSQLText(kLongQuery);
    QString error;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            q.Open();
        } catch (const Exception &e) {
            error = e.Message();
        }
    }));
    worker->start();
    worker->wait();
    QCoreApplication::processEvents();
    EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
    EXPECT_GT(reports.load(), 0);
    EXPECT_TRUE(offMain.load());
}

TEST_F(DBStatusTest, OnlyTheRegisteredSessionReports)
{
    TSession other;
    other.SetSessionName(QStringLiteral("StatusOther"));
    other.Open();
    TDBStatus status;
    status.SetRegisterAtSession(&other);
    listen(status);
    status.RegisterCall();
    EXPECT_EQ(Sessions->CurrentSession(), &other);

    TQuery onDefault;
    onDefault.SetDatabaseName(m_config->alias);
    onDefault.SetSQLText(kLongQuery);
    onDefault.Open();
    EXPECT_TRUE(m_reports.empty()) << "the default session has no registration";

    TQuery onOther;
    onOther.SetSessionName(QStringLiteral("StatusOther"));
    onOther.SetDatabaseName(m_config->alias);
    onOther.SetSQLText(kLongQuery);
    onOther.Open();
    EXPECT_FALSE(m_reports.empty());
    onOther.Close();
    other.Close();
}

TEST_F(DBStatusTest, DestroyingTheComponentWithdrawsItsRegistration)
{
    auto status = std::make_unique<TDBStatus>();
    status->SetRegisterAtSession(Session);
    status->RegisterCall();
    TSession other;
    Sessions->SetCurrentSession(&other);
    status.reset();
    EXPECT_FALSE(Session->progressHandler()) << "the engine no longer calls the destroyed component";
    EXPECT_EQ(Sessions->CurrentSession(), &other) << "withdrawing leaves the application's current session";

    // Still works after: an operation with nobody registered runs to its end.
    TQuery q;
    q.SetDatabaseName(m_config->alias);
    q.SetSQLText(kLongQuery);
    q.Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("N"))->AsInteger(), 1000000);
}

TEST_F(DBStatusTest, AnEarlierComponentDoesNotWithdrawALaterRegistration)
{
    TDBStatus later;
    later.SetRegisterAtSession(Session);
    listen(later);
    {
        TDBStatus earlier;
        earlier.SetRegisterAtSession(Session);
        earlier.RegisterCall();
        later.RegisterCall();
    }
    TQuery q;
    q.SetDatabaseName(m_config->alias);
    q.SetSQLText(kLongQuery);
    q.Open();
    EXPECT_FALSE(m_reports.empty()) << "the later registration still stands";
}

TEST_F(DBStatusTest, TheSessionReferenceClearsWhenTheSessionGoes)
{
    TDBStatus status;
    {
        TSession temporary;
        status.SetRegisterAtSession(&temporary);
        Sessions->SetCurrentSession(&temporary);
        status.RegisterCall();
        Sessions->SetCurrentSession(Session);
    }
    EXPECT_EQ(status.RegisterAtSession(), nullptr);
    EXPECT_THROW(status.RegisterCall(), Exception);
}

TEST_F(DBStatusTest, StoredAndLoadedWithTheFormAndItsSessionReference)
{
    QObject form;
    form.setObjectName(QStringLiteral("Form1"));
    auto *session = new TSession(&form);
    session->SetName(QStringLiteral("Session1"));
    session->SetSessionName(QStringLiteral("FormSession"));
    auto *status = new TDBStatus(&form);
    status->SetName(QStringLiteral("DBStatus1"));
    status->SetRegisterAtSession(session);
    status->SetStatusMsg(QStringLiteral("Ready"));
    vandra::registerComponentClass<TSession>(QStringLiteral("TSession"));
    const QByteArray json = vandra::writeForm(&form);
    delete status;
    delete session;

    QObject copy;
    copy.setObjectName(QStringLiteral("Form1"));
    vandra::readForm(json, &copy);
    auto *loaded = qobject_cast<TDBStatus *>(vandra::findComponent(&copy, QStringLiteral("DBStatus1"))->asObject());
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->RegisterAtSession(), nullptr);
    EXPECT_EQ(loaded->RegisterAtSession()->GetName(), "Session1");
    EXPECT_EQ(loaded->StatusMsg(), "Ready");
    EXPECT_EQ(loaded->Percentage(), 0);
}

namespace {

// Skips outside CI when there is no PostgreSQL test server; in CI a missing server is a failure.
bool postgresAvailable()
{
    if (qEnvironmentVariableIsSet("VANDRA_PG_AVAILABLE"))
        return true;
    if (qEnvironmentVariableIsSet("CI"))
        ADD_FAILURE() << "No PostgreSQL test server: VANDRA_PG_AVAILABLE is unset (run through ./vandra test)";
    return false;
}

} // namespace

TEST_F(DBStatusTest, APostgresQueryReportsWhileTheServerWorksAndAbortCancelsIt)
{
    if (!postgresAvailable())
        GTEST_SKIP() << "No PostgreSQL test server (source scripts/pg-test-server.sh and start one)";
    const QString alias = m_config->alias + QStringLiteral("PG");
    Session->AddAlias(alias, QStringLiteral("POSTGRES"),
                      QStringList{QStringLiteral("SERVER NAME=") + qEnvironmentVariable("PGHOST"),
                                  QStringLiteral("PORT=") + qEnvironmentVariable("PGPORT"),
                                  QStringLiteral("DATABASE NAME=") + qEnvironmentVariable("PGDATABASE"),
                                  QStringLiteral("USER NAME=") + qEnvironmentVariable("PGUSER")});
    TDBStatus status;
    status.SetRegisterAtSession(Session);
    listen(status);
    status.RegisterCall();
    {
        TQuery q;
        q.SetDatabaseName(alias);
        q.SetSQLText(QStringLiteral("SELECT 7 AS N FROM pg_sleep(0.6)"));
        q.Open();
        EXPECT_EQ(q.FieldByName(QStringLiteral("N"))->AsInteger(), 7);
    }
    EXPECT_GE(m_reports.size(), 2u) << "reports while the server sleeps";
    EXPECT_FALSE(status.StatusMsg().isEmpty());

    m_reports.clear();
    listen(status, 1);
    QElapsedTimer clock;
    clock.start();
    TQuery slow;
    slow.SetDatabaseName(alias);
    slow.SetSQLText(QStringLiteral("SELECT 1 AS N FROM pg_sleep(30)"));
    try {
        slow.Open();
        FAIL() << "the abort answer did not stop the query";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.Message(), "Operation aborted");
    }
    EXPECT_LT(clock.elapsed(), 20000) << "the server's work was cancelled, not waited for";
    EXPECT_EQ(m_reports.size(), 2u);
    Session->DropConnections();
}

TEST_F(DBStatusTest, EmptyingADesktopTableReportsPercentagesAndStopsOnAbort)
{
    vandra::test::TempDir folder;
    {
        TTable t;
        t.SetDatabaseName(folder.path());
        t.SetTableName(QStringLiteral("Log.dbf"));
        t.FieldDefs()->Add(QStringLiteral("ID"), ftInteger, 0, true);
        t.CreateTable();
        t.Open();
        for (int i = 1; i <= 4000; ++i) {
            t.Append();
            t.FieldByName(QStringLiteral("ID"))->SetAsInteger(i);
            t.Post();
        }
    }
    TDBStatus status;
    status.SetRegisterAtSession(Session);
    status.RegisterCall();
    auto remaining = [&] {
        TTable t;
        t.SetDatabaseName(folder.path());
        t.SetTableName(QStringLiteral("Log.dbf"));
        t.Open();
        return t.RecordCount();
    };

    listen(status, 1);
    TTable log;
    log.SetDatabaseName(folder.path());
    log.SetTableName(QStringLiteral("Log.dbf"));
    try {
        log.EmptyTable();
        FAIL() << "the abort answer did not stop emptying the table";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.Message(), "Operation aborted");
    }
    ASSERT_EQ(m_reports.size(), 2u);
    EXPECT_EQ(m_reports[0].message, "Deleting records");
    EXPECT_EQ(m_reports[0].percent, 25);
    EXPECT_EQ(m_reports[1].percent, 50);
    EXPECT_EQ(remaining(), 2000) << "stopped where the abort came";

    m_reports.clear();
    listen(status);
    log.EmptyTable();
    EXPECT_EQ(remaining(), 0);
    ASSERT_EQ(m_reports.size(), 2u) << "2000 records left: a report per 1000";
    EXPECT_EQ(status.Percentage(), 100);
}
