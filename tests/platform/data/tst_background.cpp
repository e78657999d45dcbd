// Opening a query in the background: the worker runs only the statement, on a connection of its
// own; the query adopts the cursor on the main thread, where its events run; another dataset on the
// same database keeps moving meanwhile; closing the query stops the worker's statement.
#include "DataFixture.h"
#include "support/QtPrinters.h"

#include "platform/core/Exception.h"
#include "platform/data/BackgroundOpen.h"
#include "platform/data/Query.h"
#include "platform/engine/Driver.h"
#include "support/ErrorCapture.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>

using namespace vandra::test;
using vandra::data::QueryOpening;

namespace {

// A statement that runs for a while before its first row: two million numbers, sorted on an
// expression no index serves.
const QString kSlowSql = QStringLiteral(
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000) "
    "SELECT x FROM c ORDER BY (x * 7919) % 1000003");

class BackgroundTest : public DataTest
{
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        createParts();
        query.SetDatabaseName(m_alias);
    }

    // Runs opening->run() on a worker; `whileRunning` is called on the main thread, with events
    // processed in between, until the worker has ended.
    void runOnWorker(const std::shared_ptr<QueryOpening> &opening, const std::function<void()> &whileRunning = {})
    {
        running = true;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            workerThread = QThread::currentThread();
            opening->run();
            running = false;
        }));
        worker->start();
        while (running) {
            if (whileRunning)
                whileRunning();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        ASSERT_TRUE(worker->wait(60000));
    }

    TQuery query;
    std::atomic<bool> running{false};
    QThread *workerThread = nullptr;
};

} // namespace

TEST_F(BackgroundTest, UserEventsRunOnTheMainThreadAndTheCursorIsAdopted)
{
    QStringList trace;
    QThread *mainThread = QThread::currentThread();
    auto note = [&](const char *what) {
        return [&, what](TDataSet *) {
            trace << QString::fromLatin1(what) + (QThread::currentThread() == mainThread ? "@main" : "@worker");
        };
    };
    query.BeforeOpen = note("BeforeOpen");
    query.AfterOpen = note("AfterOpen");
    query.AfterScroll = note("AfterScroll");
    query.SetSQLText(QStringLiteral("SELECT NAME, PRICE FROM Parts WHERE PRICE > :Least ORDER BY NAME"));
    query.ParamByName(QStringLiteral("Least"))->SetValue(2);

    const std::shared_ptr<QueryOpening> opening = query.BeginBackgroundOpen();
    ASSERT_TRUE(opening);
    EXPECT_TRUE(opening->inBackground()) << "a SQLite file can be opened a second time";
    EXPECT_TRUE(query.Opening());
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(trace, QStringList{QStringLiteral("BeforeOpen@main")});
    runOnWorker(opening);
    EXPECT_NE(workerThread, mainThread);
    EXPECT_EQ(trace.size(), 1) << "nothing of the dataset ran on the worker";
    ASSERT_TRUE(query.FinishBackgroundOpen(opening));
    EXPECT_FALSE(query.Opening());
    ASSERT_TRUE(query.Active());
    EXPECT_EQ(trace, (QStringList{QStringLiteral("BeforeOpen@main"), QStringLiteral("AfterOpen@main"),
                                  QStringLiteral("AfterScroll@main")}));
    EXPECT_EQ(column(query, QStringLiteral("NAME")), QStringLiteral("Anvil,Chain,anchor")) << "SQLite compares names by their bytes";
    query.Close();
    EXPECT_FALSE(query.Active());
}

TEST_F(BackgroundTest, ATableOnTheSameDatabaseKeepsMovingWhileTheQueryOpens)
{
    TTable parts;
    parts.SetDatabaseName(m_alias);
    parts.SetTableName(QStringLiteral("Parts"));
    parts.Open();
    query.SetSQLText(kSlowSql);
    ErrorCapture errors;
    const std::shared_ptr<QueryOpening> opening = query.BeginBackgroundOpen();
    ASSERT_TRUE(opening && opening->inBackground());
    int movesWhileRunning = 0;
    QStringList refused;
    runOnWorker(opening, [&] {
        const bool before = running;
        try {
            if (parts.Eof())
                parts.First();
            else
                parts.Next();
            (void)parts.FieldByName(QStringLiteral("NAME"))->AsString();
        } catch (const std::exception &e) {
            refused << vandra::Application::messageOf(e);
        }
        if (before && running)
            ++movesWhileRunning;
    });
    EXPECT_TRUE(refused.isEmpty()) << refused.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(movesWhileRunning, 0) << "the statement ended before the table could move: it is too quick to show anything";
    ASSERT_TRUE(query.FinishBackgroundOpen(opening));
    // (x * 7919) % 1000003 is 0 only at x = 1000003: the first row of the sorted result.
    EXPECT_EQ(query.FieldByName(QStringLiteral("x"))->AsInteger(), 1000003);
    EXPECT_TRUE(errors.messages().isEmpty());
}

TEST_F(BackgroundTest, ClosingTheQueryStopsTheWorkersStatement)
{
    bool afterOpen = false;
    query.AfterOpen = [&](TDataSet *) { afterOpen = true; };
    query.SetSQLText(kSlowSql);
    const std::shared_ptr<QueryOpening> opening = query.BeginBackgroundOpen();
    ASSERT_TRUE(opening && opening->inBackground());
    bool closed = false;
    runOnWorker(opening, [&] {
        if (!closed) {
            query.Close();   // Active := false while it opens
            closed = true;
        }
    });
    EXPECT_TRUE(opening->cancelled());
    EXPECT_FALSE(opening->error().isEmpty()) << "the statement was stopped, not run to its end";
    EXPECT_FALSE(query.FinishBackgroundOpen(opening));
    EXPECT_FALSE(query.Active());
    EXPECT_FALSE(query.Opening());
    EXPECT_FALSE(afterOpen);
    // The query opens normally afterwards.
    query.SetSQLText(QStringLiteral("SELECT COUNT(*) AS N FROM Parts"));
    query.Open();
    EXPECT_EQ(query.FieldByName(QStringLiteral("N"))->AsInteger(), 5);
}

// The close comes while the statement is well under way, on a statement that would never end by
// itself (it sorts an endless series): only an interrupt of the worker's statement lets the worker
// come back. A worker still running long after the close fails the test instead of hanging it.
TEST_F(BackgroundTest, AStatementUnderWayIsInterruptedByTheClose)
{
    query.SetSQLText(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                    "SELECT x FROM c ORDER BY (x * 7919) % 1000003"));
    const std::shared_ptr<QueryOpening> opening = query.BeginBackgroundOpen();
    ASSERT_TRUE(opening && opening->inBackground());
    running = true;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        opening->run();
        running = false;
    }));
    worker->start();
    // The close must come while SQLite runs the statement, not before it begins: the engine's
    // progress reports say when it is under way.
    QDeadlineTimer started(30000);
    while (!opening->underWay() && running && !started.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!opening->underWay()) {
        opening->cancel();
        worker->wait();
        FAIL() << "the statement never reported progress";
    }
    ASSERT_TRUE(running) << "the endless statement ended by itself";
    query.Close();
    QDeadlineTimer deadline(30000);
    while (running && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_FALSE(running) << "the worker's statement went on after the close";
    ASSERT_TRUE(worker->wait(1000));
    EXPECT_TRUE(opening->cancelled());
    // Stopped by SQLite itself: its interrupt, or its progress callback answering "stop" (whichever
    // the running statement met first).
    EXPECT_TRUE(opening->error() == QLatin1String("interrupted") || opening->error() == QLatin1String("Operation aborted"))
        << opening->error().toStdString();
    EXPECT_FALSE(query.FinishBackgroundOpen(opening));
    EXPECT_FALSE(query.Active());
}

TEST_F(BackgroundTest, AFailingStatementIsRaisedOnTheMainThreadAndLeavesTheQueryClosed)
{
    bool afterOpen = false;
    query.AfterOpen = [&](TDataSet *) { afterOpen = true; };
    query.SetSQLText(QStringLiteral("SELECT NOSUCHCOLUMN FROM Parts"));
    const std::shared_ptr<QueryOpening> opening = query.BeginBackgroundOpen();
    ASSERT_TRUE(opening);
    runOnWorker(opening);
    EXPECT_TRUE(opening->error().contains(QLatin1String("NOSUCHCOLUMN"))) << opening->error().toStdString();
    try {
        query.FinishBackgroundOpen(opening);
        ADD_FAILURE() << "no error raised";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("no such column"))) << e.Message().toStdString();
    }
    EXPECT_FALSE(query.Active());
    EXPECT_FALSE(afterOpen);
}

TEST_F(BackgroundTest, InsideATransactionTheQueryOpensOnTheConnectionThatSeesItsChanges)
{
    TDatabase *db = Session->OpenDatabase(m_alias);
    db->StartTransaction();
    db->connection()->execSql(QStringLiteral("INSERT INTO Parts (ID, NAME) VALUES (6, 'Uncommitted')"), {});
    query.SetSQLText(QStringLiteral("SELECT COUNT(*) AS N FROM Parts"));
    const std::shared_ptr<QueryOpening> opening = query.BeginBackgroundOpen();
    ASSERT_TRUE(opening);
    EXPECT_FALSE(opening->inBackground());
    opening->run();   // nothing to run on a worker
    ASSERT_TRUE(query.FinishBackgroundOpen(opening));
    EXPECT_EQ(query.FieldByName(QStringLiteral("N"))->AsInteger(), 6);
    query.Close();
    db->Rollback();
    Session->CloseDatabase(db);
}

// Regression: the worker's connection kept asking the opening whether to go on, after the opening
// had been handed over and released; reading on through the adopted cursor then called into freed
// memory (under ASan, a report).
TEST_F(BackgroundTest, TheAdoptedCursorReadsOnAfterTheOpeningIsGone)
{
    query.SetSQLText(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 200000) "
                                    "SELECT x FROM c"));
    {
        const std::shared_ptr<QueryOpening> opening = query.BeginBackgroundOpen();
        ASSERT_TRUE(opening && opening->inBackground());
        runOnWorker(opening);
        ASSERT_TRUE(query.FinishBackgroundOpen(opening));
    }
    int rows = 0;
    for (query.First(); !query.Eof(); query.Next())
        ++rows;
    EXPECT_EQ(rows, 200000);
    query.Last();
    EXPECT_EQ(query.FieldByName(QStringLiteral("x"))->AsInteger(), 200000);
}
