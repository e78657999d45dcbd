// Query results of the POSTGRES driver stream: a huge SELECT shows its first rows without the server
// producing the rest, navigation (last, prior, positions, bookmarks, locate, windows by position)
// works on a result larger than what the cursor holds, and an open result holds a transaction only
// while it needs one.
#include "PgFixture.h"

#include "platform/engine/postgres/PgCursor.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

using vandra::engine::LocateOptions;
using vandra::engine::Values;
using vandra::engine::pg::QueryCursor;
using vandra::test::pg::PgTest;

namespace {

constexpr int Rows = 2500;   // several times what a streamed result holds at once

QString nameOf(qint64 g) { return QStringLiteral("r%1").arg(g); }

} // namespace

// Regression: the query cursor read every row of a result into memory before showing the first one.
TEST_F(PgTest, ATenMillionRowQueryShowsItsFirstScreenWithoutTheServerProducingTheRest)
{
    // nextval() in the select list counts the rows the server has produced so far, outside any
    // transaction's view.
    admin->execSql(QStringLiteral("CREATE SEQUENCE %1.produced").arg(schema), {});
    auto q = conn->openQuery(QStringLiteral("SELECT generate_series(1, 10000000) AS g, nextval('produced') AS n"), {});
    int shown = 0;
    for (bool on = q->first(); on && shown < 40; on = q->next(), ++shown)
        ASSERT_EQ(q->current()[0].toLongLong(), shown + 1);
    EXPECT_EQ(shown, 40);
    const qint64 produced = scalar(QStringLiteral("SELECT last_value FROM %1.produced").arg(schema)).toLongLong();
    EXPECT_LE(produced, QueryCursor::MaxWindowRows) << "the server produced only what was read";
    EXPECT_GE(produced, 40);
    // Stepping on past the first batch reads the next one, still far from the end.
    for (int i = 0; i < 500; ++i)
        ASSERT_TRUE(q->next());
    EXPECT_EQ(q->current()[0].toLongLong(), 541);
    EXPECT_EQ(q->recNo(), 541);
    EXPECT_LE(scalar(QStringLiteral("SELECT last_value FROM %1.produced").arg(schema)).toLongLong(), 541 + QueryCursor::BatchRows);
}

TEST_F(PgTest, NavigationOnAStreamedResultMatchesTheRowsInOrder)
{
    auto q = conn->openQuery(QStringLiteral("SELECT g, 'r' || g AS name FROM generate_series(1, ?) g ORDER BY g"), {Rows});
    ASSERT_TRUE(dynamic_cast<QueryCursor *>(q.get())->streaming()) << "a result larger than the window streams";
    ASSERT_EQ(q->fields().size(), 2);
    EXPECT_EQ(q->fields()[1].name, QStringLiteral("name"));

    // Forward to the end, across every batch.
    qint64 expected = 1;
    for (bool on = q->first(); on; on = q->next(), ++expected) {
        ASSERT_EQ(q->current()[0].toLongLong(), expected);
        ASSERT_EQ(q->current()[1].toString(), nameOf(expected));
        ASSERT_EQ(q->recNo(), expected);
    }
    EXPECT_EQ(expected, Rows + 1);
    EXPECT_FALSE(q->hasCurrent()) << "after the last";
    EXPECT_FALSE(q->next());
    // Back from after the end to the first.
    expected = Rows;
    for (bool on = q->prior(); on; on = q->prior(), --expected)
        ASSERT_EQ(q->current()[0].toLongLong(), expected);
    EXPECT_EQ(expected, 0);
    EXPECT_FALSE(q->hasCurrent()) << "before the first";
    EXPECT_EQ(q->recNo(), 0);
    EXPECT_FALSE(q->prior());
    ASSERT_TRUE(q->next());
    EXPECT_EQ(q->current()[0].toLongLong(), 1);

    EXPECT_EQ(q->recordCount(), Rows);
    ASSERT_TRUE(q->last());
    EXPECT_EQ(q->current()[0].toLongLong(), Rows);
    EXPECT_EQ(q->recNo(), Rows);
    ASSERT_TRUE(q->prior());
    EXPECT_EQ(q->current()[0].toLongLong(), Rows - 1);

    // Jumps by position, each followed by a step either way.
    const qint64 jumps[] = {1, Rows, 1234, 101, 100, 99, 2000, 1999, 2, 777};
    for (qint64 j : jumps) {
        SCOPED_TRACE(j);
        ASSERT_TRUE(q->moveToRecNo(j));
        EXPECT_EQ(q->current()[0].toLongLong(), j);
        EXPECT_EQ(q->recNo(), j);
        if (j < Rows) {
            ASSERT_TRUE(q->next());
            EXPECT_EQ(q->current()[0].toLongLong(), j + 1);
            ASSERT_TRUE(q->prior());
        }
        if (j > 1) {
            ASSERT_TRUE(q->prior());
            EXPECT_EQ(q->current()[0].toLongLong(), j - 1);
        }
    }
    const qint64 before = q->recNo();
    EXPECT_FALSE(q->moveToRecNo(Rows + 1));
    EXPECT_FALSE(q->moveToRecNo(0));
    EXPECT_EQ(q->recNo(), before) << "a refused move leaves the cursor where it was";

    // Bookmarks come back to their row from anywhere.
    ASSERT_TRUE(q->moveToRecNo(42));
    const QByteArray mark42 = q->bookmark();
    ASSERT_TRUE(q->moveToRecNo(2222));
    const QByteArray mark2222 = q->bookmark();
    ASSERT_TRUE(q->first());
    ASSERT_TRUE(q->gotoBookmark(mark2222));
    EXPECT_EQ(q->current()[0].toLongLong(), 2222);
    ASSERT_TRUE(q->gotoBookmark(mark42));
    EXPECT_EQ(q->current()[0].toLongLong(), 42);

    // Windows by position leave the cursor alone.
    QVector<Values> rows;
    q->fetchWindow(1990, 20, rows);
    ASSERT_EQ(rows.size(), 20);
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i][0].toLongLong(), 1990 + i);
    q->fetchWindow(Rows - 4, 10, rows);
    ASSERT_EQ(rows.size(), 5) << "fewer at the end";
    EXPECT_EQ(rows.last()[0].toLongLong(), Rows);
    EXPECT_EQ(q->current()[0].toLongLong(), 42);
}

TEST_F(PgTest, LocateOnAStreamedResultFindsTheFirstMatchFromTheStart)
{
    auto q = conn->openQuery(QStringLiteral("SELECT g, 'r' || g AS name FROM generate_series(1, ?) g ORDER BY g"), {Rows});
    ASSERT_TRUE(q->moveToRecNo(2400));
    struct Case {
        const char *label;
        QString value;
        LocateOptions options;
        qint64 found;   // 0: none
    } cases[] = {
        {"exact, far from the window", QStringLiteral("r2001"), {}, 2001},
        {"exact, before the window", QStringLiteral("r7"), {}, 7},
        {"case-insensitive", QStringLiteral("R1500"), {true, false}, 1500},
        {"case matters otherwise", QStringLiteral("R1500"), {}, 0},
        {"partial key: the first in order", QStringLiteral("r19"), {false, true}, 19},
        {"no such row", QStringLiteral("r99999"), {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(q->moveToRecNo(2400));
        const bool found = q->locate({QStringLiteral("name")}, {c.value}, c.options);
        EXPECT_EQ(found, c.found != 0);
        EXPECT_EQ(q->current()[0].toLongLong(), c.found ? c.found : 2400) << "a miss leaves the cursor where it was";
        if (c.found) {
            EXPECT_EQ(q->recNo(), c.found);
            ASSERT_TRUE(q->next());
            EXPECT_EQ(q->current()[0].toLongLong(), c.found + 1);
        }
    }
    EXPECT_TRUE(q->locate({QStringLiteral("g")}, {QVariant(2500)}, {}));
    EXPECT_EQ(q->recNo(), 2500);
}

TEST_F(PgTest, AnOpenResultHoldsATransactionOnlyWhileItStreams)
{
    auto idleInTransaction = [&] {
        return scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = ? AND state LIKE 'idle in transaction%'"),
                      {schema})
            .toInt();
    };
    {
        auto big = conn->openQuery(QStringLiteral("SELECT g FROM generate_series(1, 100000) g"), {});
        ASSERT_TRUE(big->first());
        EXPECT_EQ(idleInTransaction(), 1) << "the server cursor lives in a transaction";
        // The connection's own work is not part of that transaction: it is committed at once.
        conn->execSql(QStringLiteral("CREATE TABLE t (id integer PRIMARY KEY)"), {});
        conn->execSql(QStringLiteral("INSERT INTO t VALUES (1)"), {});
        EXPECT_EQ(psql(QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("1"));
        EXPECT_FALSE(conn->inTransaction());
        conn->startTransaction();
        conn->execSql(QStringLiteral("INSERT INTO t VALUES (2)"), {});
        // Inside the user's transaction a query sees its uncommitted rows.
        auto inside = conn->openQuery(QStringLiteral("SELECT count(*) FROM t"), {});
        ASSERT_TRUE(inside->first());
        EXPECT_EQ(inside->current()[0].toInt(), 2);
        conn->rollback();
        ASSERT_TRUE(big->last());
        EXPECT_EQ(big->current()[0].toInt(), 100000);
    }
    // Ending a result's transaction is sent without waiting for the answer, so the server may take a
    // moment to get there; nothing more is asked of the connection meanwhile.
    auto settledIdleInTransaction = [&] {
        QElapsedTimer clock;
        clock.start();
        int n = idleInTransaction();
        while (n != 0 && clock.elapsed() < 10000)
            n = idleInTransaction();
        return n;
    };
    EXPECT_EQ(settledIdleInTransaction(), 0) << "closing the result ends its transaction";
    {
        auto small = conn->openQuery(QStringLiteral("SELECT g FROM generate_series(1, 10) g"), {});
        EXPECT_EQ(settledIdleInTransaction(), 0) << "a result that fits the window is read whole at once and lets go";
        EXPECT_FALSE(dynamic_cast<QueryCursor *>(small.get())->streaming());
        EXPECT_TRUE(small->last());
        EXPECT_EQ(small->recordCount(), 10);
    }
    // Results opened one after another reuse the session kept for them: no connection is left behind.
    for (int i = 0; i < 5; ++i) {
        auto r = conn->openQuery(QStringLiteral("SELECT g FROM generate_series(1, 1000) g"), {});
        ASSERT_TRUE(r->last());
    }
    EXPECT_LE(scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = ?"), {schema}).toInt(),
              vandra::test::pg::throughPooler() ? 2 : 3)
        << "the connection, and a kept session or two for results";
}

// Statements that cannot be a scroll cursor still give their rows (read whole).
TEST_F(PgTest, StatementsThatAreNotPlainQueriesStillReturnTheirRows)
{
    conn->execSql(QStringLiteral("CREATE TABLE t (id serial PRIMARY KEY, name text)"), {});
    struct Case {
        const char *label;
        QString sql;
        QString first;
    } cases[] = {
        {"INSERT ... RETURNING", QStringLiteral("INSERT INTO t (name) VALUES ('a'), ('b') RETURNING name"), QStringLiteral("a")},
        {"FOR UPDATE", QStringLiteral("SELECT name FROM t ORDER BY id FOR UPDATE"), QStringLiteral("a")},
        {"a data-modifying WITH", QStringLiteral("WITH x AS (UPDATE t SET name = upper(name) RETURNING name) SELECT name FROM x ORDER BY 1"),
         QStringLiteral("A")},
        {"SHOW", QStringLiteral("SHOW standard_conforming_strings"), QStringLiteral("on")},
        {"a comment first", QStringLiteral("/* names */ -- all of them\n (SELECT name FROM t ORDER BY id)"), QStringLiteral("A")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        auto q = conn->openQuery(c.sql, {});
        ASSERT_TRUE(q->first());
        EXPECT_EQ(q->current()[0].toString(), c.first);
    }
    EXPECT_EQ(psql(QStringLiteral("SELECT string_agg(name, ',' ORDER BY id) FROM t")), QStringLiteral("A,B"))
        << "each statement ran once";
    // A syntax error is the server's, once.
    try {
        conn->openQuery(QStringLiteral("SELECT FROM WHERE"), {});
        ADD_FAILURE() << "accepted";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.SqlState(), QStringLiteral("42601")) << e.what();
    }
}

// A temporary table lives in the connection's own session; a query over it still finds it.
TEST_F(PgTest, AQueryOverATemporaryTableReadsTheConnectionsOwnSession)
{
    VANDRA_REQUIRE_OWN_SESSION("a temporary table lives in one server session");
    conn->execSql(QStringLiteral("CREATE TEMP TABLE scratch AS SELECT g FROM generate_series(1, 500) g"), {});
    auto q = conn->openQuery(QStringLiteral("SELECT g FROM scratch ORDER BY g"), {});
    ASSERT_TRUE(q->last());
    EXPECT_EQ(q->current()[0].toInt(), 500);
}
