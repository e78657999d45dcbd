// POSTGRES driver: statements with ? parameters, quoting, transactions, progress with abort and
// cancel, the server going away mid-query, and connections used from a worker thread.
#include "PgFixture.h"

#include "platform/core/Application.h"

#include <QDate>
#include <atomic>
#include <future>
#include <thread>

using namespace vandra::engine;
using vandra::test::pg::PgTest;

TEST_F(PgTest, PlaceholdersBindValuesAndSkipQuotedText)
{
    struct Case {
        const char *label;
        QString sql;
        Values params;
        QString expected;
    } cases[] = {
        {"plain", "SELECT ?::text || ?::text", {QStringLiteral("a"), QStringLiteral("b")}, "ab"},
        {"question mark in a literal", "SELECT '?' || ?::text", {QStringLiteral("x")}, "?x"},
        {"in a quoted identifier", "SELECT v AS \"w?\" FROM (SELECT ?::text AS v) s", {QStringLiteral("y")}, "y"},
        {"in comments", "SELECT /* ? */ ?::text -- ?\n", {QStringLiteral("z")}, "z"},
        {"in a dollar quote", "SELECT $q$?$q$ || ?::text", {QStringLiteral("d")}, "?d"},
        {"escape string", "SELECT E'\\'?' || ?::text", {QStringLiteral("e")}, "'?e"},
        {"value that looks like SQL", "SELECT ?::text", {QStringLiteral("'); DROP TABLE x; --")}, "'); DROP TABLE x; --"},
        {"NULL", "SELECT coalesce(?::text, 'null')", {QVariant()}, "null"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto q = conn->openQuery(c.sql, c.params);
        ASSERT_TRUE(q->first());
        EXPECT_EQ(q->current().value(0).toString(), c.expected);
    }
    EXPECT_THROW(conn->openQuery(QStringLiteral("SELECT ?, ?"), {1}), EDatabaseError);
    EXPECT_THROW(conn->execSql(QStringLiteral("SELECT ?::text"), {QString::fromUtf8("a\0b", 3)}), EDatabaseError)
        << "libpq would cut the value at the NUL";
    // Without parameters the text is sent as written: several statements, and ? operators.
    EXPECT_EQ(conn->execSql(QStringLiteral("CREATE TABLE t (j jsonb); INSERT INTO t VALUES ('{\"a\":1}'), ('{}')"), {}), 2);
    auto q = conn->openQuery(QStringLiteral("SELECT count(*) FROM t WHERE j ? 'a'"), {});
    ASSERT_TRUE(q->first());
    EXPECT_EQ(q->current()[0].toLongLong(), 1);
}

TEST_F(PgTest, QuotedLiteralsAndIdentifiersSurviveEveryCharacter)
{
    const QStringList values{QStringLiteral("plain"), QStringLiteral("it's"), QStringLiteral("back\\slash\\'"), QStringLiteral("''"),
                             QStringLiteral("\"dq\""), QStringLiteral("multi\nline"), QStringLiteral("ünï€")};
    for (const char *conforming : {"on", "off"}) {
        SCOPED_TRACE(conforming);
        conn->execSql(QStringLiteral("SET standard_conforming_strings = %1").arg(QLatin1String(conforming)), {});
        conn->execSql(QStringLiteral("SET escape_string_warning = off"), {});
        for (const QString &v : values) {
            SCOPED_TRACE(v.toStdString());
            auto q = conn->openQuery(QStringLiteral("SELECT %1").arg(conn->quoteString(v)), {});
            ASSERT_TRUE(q->first());
            EXPECT_EQ(q->current()[0].toString(), v);
        }
    }
    EXPECT_THROW(conn->quoteString(QString::fromUtf8("a\0b", 3)), EDatabaseError);

    const QString odd = QStringLiteral("Odd \"Name\"; DROP");
    conn->execSql(QStringLiteral("CREATE TABLE %1 (%2 int)").arg(conn->quoteIdentifier(odd), conn->quoteIdentifier(odd)), {});
    EXPECT_TRUE(conn->tableNames({}, false, false).contains(odd));
    EXPECT_EQ(conn->describeTable(odd).fields.value(0).name, odd);
}

TEST_F(PgTest, TransactionsCommitRollBackAndReportAFailedCommit)
{
    conn->execSql(QStringLiteral("CREATE TABLE t (id int PRIMARY KEY)"), {});
    auto count = [&] { return psql("SELECT count(*) FROM t"); };
    conn->startTransaction();
    EXPECT_TRUE(conn->inTransaction());
    EXPECT_THROW(conn->startTransaction(), EDatabaseError);
    conn->execSql(QStringLiteral("INSERT INTO t VALUES (1)"), {});
    EXPECT_EQ(count(), QStringLiteral("0")) << "not visible to others before commit";
    conn->rollback();
    EXPECT_FALSE(conn->inTransaction());
    EXPECT_EQ(count(), QStringLiteral("0"));

    conn->startTransaction();
    auto cur = conn->openTable(QStringLiteral("t"), {}, false);
    cur->insertRecord({2});
    conn->commit();
    EXPECT_EQ(count(), QStringLiteral("1"));

    // A failed statement dooms the transaction: COMMIT then must not look like success.
    conn->startTransaction();
    conn->execSql(QStringLiteral("INSERT INTO t VALUES (3)"), {});
    try {
        conn->execSql(QStringLiteral("INSERT INTO t VALUES (2)"), {});
        ADD_FAILURE() << "duplicate key accepted";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.SqlState(), QStringLiteral("23505"));
        EXPECT_TRUE(e.Message().contains(QLatin1String("duplicate key"))) << e.what();
    }
    try {
        conn->commit();
        ADD_FAILURE() << "commit of a failed transaction reported success";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.SqlState(), QStringLiteral("25P02"));
    }
    EXPECT_FALSE(conn->inTransaction());
    EXPECT_EQ(count(), QStringLiteral("1"));
    EXPECT_THROW(conn->commit(), EDatabaseError);
}

TEST_F(PgTest, QueryErrorsCarryTheServersMessageAndCode)
{
    struct Case {
        const char *label;
        QString sql;
        const char *sqlState, *messagePart;
    } cases[] = {
        {"syntax", "SELEC 1", "42601", "syntax error"},
        {"missing table", "SELECT * FROM no_such_table", "42P01", "no_such_table"},
        {"division by zero", "SELECT 1/0", "22012", "division by zero"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        try {
            conn->openQuery(c.sql, {});
            ADD_FAILURE() << "ran";
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(e.SqlState(), QLatin1String(c.sqlState));
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.messagePart))) << e.what();
        }
    }
    auto q = conn->openQuery(QStringLiteral("SELECT 1"), {});
    EXPECT_TRUE(q->first()) << "the connection stays usable";
}

TEST_F(PgTest, ProgressAbortAndCancelStopALongQuery)
{
    struct Case {
        const char *label;
        bool answerAbort;       // the handler answers abort...
        bool callCancel;        // ...or calls cancel() and lets the query go on
        const char *sqlState;
        const char *message;
    } cases[] = {
        {"progress answers abort", true, false, "", "Operation aborted"},
        {"cancel from the handler", false, true, "57014", "canceling statement"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        int calls = 0;
        QVector<int> percents;
        conn->setProgressHandler([&](int percent, const QString &) {
            ++calls;
            percents << percent;
            if (c.callCancel && calls == 1)
                conn->cancel();
            return !c.answerAbort;
        });
        try {
            conn->execSql(QStringLiteral("SELECT pg_sleep(60)"), {});
            ADD_FAILURE() << "the query ran to its end";
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(e.SqlState(), QLatin1String(c.sqlState)) << e.what();
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.message))) << e.what();
        }
        EXPECT_GE(calls, 1);
        EXPECT_EQ(percents.value(0), -1) << "a query's progress is unknown";
        conn->setProgressHandler({});
        auto q = conn->openQuery(QStringLiteral("SELECT 41 + 1"), {});
        ASSERT_TRUE(q->first());
        EXPECT_EQ(q->current()[0].toInt(), 42) << "the connection is usable after the cancel";
    }
}

TEST_F(PgTest, ServerGoneMidQueryIsAnEngineError)
{
    VANDRA_REQUIRE_OWN_SESSION("it ends the server session that an earlier statement ran on");
    // Inside a transaction a query reads on the connection's own session (outside one it streams from
    // a session kept for results): the pid is the one execSql runs on.
    conn->startTransaction();
    auto pidQuery = conn->openQuery(QStringLiteral("SELECT pg_backend_pid()"), {});
    ASSERT_TRUE(pidQuery->first());
    const int pid = pidQuery->current()[0].toInt();
    conn->rollback();
    bool terminated = false;
    conn->setProgressHandler([&](int, const QString &) {
        if (!terminated) {
            terminated = true;
            admin->execSql(QStringLiteral("SELECT pg_terminate_backend(?)"), {pid});
        }
        return true;
    });
    try {
        conn->execSql(QStringLiteral("SELECT pg_sleep(60)"), {});
        ADD_FAILURE() << "the query survived";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.SqlState(), QStringLiteral("57P01")) << e.what();
        EXPECT_TRUE(e.Message().contains(QLatin1String("terminating connection"))) << e.what();
    }
    try {
        conn->tableNames({}, false, false);
        ADD_FAILURE() << "a lost connection answered";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.SqlState(), QStringLiteral("08006")) << e.what();
    }
}

TEST_F(PgTest, WorkerThreadOpensAQueryAndOverlappingUseIsRefused)
{
    conn->execSql(QStringLiteral("CREATE TABLE t AS SELECT g AS id FROM generate_series(1, 10) g"), {});
    // Opened on a worker, used on the main thread afterwards.
    std::unique_ptr<Cursor> cursor;
    std::string workerError;
    std::thread worker([&] {
        try {
            cursor = conn->openQuery(QStringLiteral("SELECT id FROM t ORDER BY id"), {});
        } catch (const std::exception &e) {
            workerError = e.what();
        }
    });
    worker.join();
    ASSERT_TRUE(workerError.empty()) << workerError;
    ASSERT_TRUE(cursor->last());
    EXPECT_EQ(cursor->current()[0].toInt(), 10);

    // While the worker is inside a statement, the main thread gets an error, not a corrupted connection.
    std::promise<void> workerInside, mainTried;
    std::future<void> tried = mainTried.get_future();
    bool signalled = false;
    conn->setProgressHandler([&](int, const QString &) {
        if (!signalled) {
            signalled = true;
            workerInside.set_value();
            tried.wait();
        }
        return false;
    });
    std::string workerResult;
    worker = std::thread([&] {
        try {
            conn->execSql(QStringLiteral("SELECT pg_sleep(60)"), {});
        } catch (const std::exception &e) {
            workerResult = e.what();
        }
    });
    workerInside.get_future().wait();
    EXPECT_THROW(conn->tableExists(QStringLiteral("t")), EDatabaseError);
    EXPECT_THROW(cursor->first(), EDatabaseError) << "cursors share the connection's guard";
    mainTried.set_value();
    worker.join();
    EXPECT_EQ(workerResult, "Operation aborted");
    conn->setProgressHandler({});
    EXPECT_TRUE(conn->tableExists(QStringLiteral("t")));
}

// Regression: the driver forced DateStyle=ISO,YMD on connecting, so month/day/year literals that the
// server takes by default ('1/2/1997' under its MDY order) failed with "date/time field value out of
// range" or meant another day. Only the output format is ours (ISO); the input order is the server's.
TEST_F(PgTest, DateLiteralsMeanWhatTheServerTakesThemFor)
{
    const QString serverStyle = psql(QStringLiteral("SHOW DateStyle"));
    ASSERT_FALSE(serverStyle.isEmpty());
    const QString order = serverStyle.section(QLatin1Char(','), 1).trimmed();
    auto style = conn->openQuery(QStringLiteral("SHOW DateStyle"), {});
    ASSERT_TRUE(style->first());
    EXPECT_EQ(style->current()[0].toString().section(QLatin1Char(','), 1).trimmed(), order)
        << "the server's field order is left alone";
    EXPECT_TRUE(style->current()[0].toString().startsWith(QLatin1String("ISO")));
    for (const QString &literal : {QStringLiteral("1/2/1997"), QStringLiteral("1/1/1997"), QStringLiteral("1997-03-04")}) {
        SCOPED_TRACE(literal.toStdString());
        const QString byPsql = psql(QStringLiteral("SET DateStyle = ISO; SELECT DATE '%1'").arg(literal)).section(QLatin1Char('\n'), -1);
        auto q = conn->openQuery(QStringLiteral("SELECT DATE '%1'").arg(literal), {});
        ASSERT_TRUE(q->first());
        EXPECT_EQ(q->current()[0].toDate(), QDate::fromString(byPsql, Qt::ISODate)) << byPsql.toStdString();
    }
}

// A clone is the same database with the same options (here: the test's search_path), a session of
// its own (its statement does not hold up the original), and a cancel from another thread stops it.
TEST_F(PgTest, CloneConnectsAlikeRunsApartAndCancelStopsItsStatement)
{
    VANDRA_REQUIRE_OWN_SESSION("it tells the sessions apart by their server process ids");
    conn->execSql(QStringLiteral("CREATE TABLE t (id int PRIMARY KEY); INSERT INTO t VALUES (1), (2)"), {});
    std::unique_ptr<Connection> clone = conn->clone();
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->driverName(), QStringLiteral("POSTGRES"));
    auto q = clone->openQuery(QStringLiteral("SELECT count(*) FROM t"), {});
    ASSERT_TRUE(q->first());
    EXPECT_EQ(q->current()[0].toInt(), 2) << "the clone works in the same schema";
    auto pid = [](Connection &c) {
        auto r = c.openQuery(QStringLiteral("SELECT pg_backend_pid()"), {});
        return r->first() ? r->current()[0].toInt() : 0;
    };
    const int clonePid = pid(*clone);
    EXPECT_NE(clonePid, pid(*conn)) << "a session of its own";

    std::atomic<bool> started{false};
    QString error;
    std::thread worker([&] {
        try {
            started = true;
            clone->openQuery(QStringLiteral("SELECT pg_sleep(60)"), {});
        } catch (const std::exception &e) {
            error = vandra::Application::messageOf(e);
        }
    });
    while (!started)
        std::this_thread::yield();
    // The original keeps answering while the clone's statement runs.
    auto r = conn->openQuery(QStringLiteral("SELECT 40 + 2"), {});
    ASSERT_TRUE(r->first());
    EXPECT_EQ(r->current()[0].toInt(), 42);
    // Cancel once the server runs the statement (a cancel sent before it arrives would be lost).
    // (A query result streams from a session the connection keeps for results, so the sleeping
    // backend is found by what it waits for rather than by the clone's own pid.)
    auto activeOnServer = [&] {
        auto a = conn->openQuery(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = ? AND state = 'active' "
                                                "AND wait_event = 'PgSleep'"),
                                 {schema});
        return a->first() && a->current()[0].toInt() == 1;
    };
    while (!activeOnServer())
        std::this_thread::yield();
    clone->cancel();
    worker.join();
    EXPECT_TRUE(error.contains(QLatin1String("cancel"), Qt::CaseInsensitive)) << error.toStdString();
}
