// The engine's worker paths under stress, without Qt's threads or event loop: a worker thread opens a
// connection and a cursor on it while the other thread cancels the running statement, and the opened
// cursor is closed on the other thread (handed over) or on the worker itself, 1,000 cycles per driver.
// Run in the thread-sanitizer build it checks the locking of these paths; in the address-sanitizer
// build its leak check and the descriptor count below check that every cycle gives back what it took.
#include "platform/core/Exception.h"
#include "platform/engine/Driver.h"

#include "support/TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace vandra::engine;

namespace {

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

struct StressDriver {
    const char *name;
};

class WorkerStress : public ::testing::TestWithParam<StressDriver>
{
protected:
    QMap<QString, QString> params() const
    {
        const QString driver = QLatin1String(GetParam().name);
        if (driver == QLatin1String("SQLITE"))
            return {{QStringLiteral("DATABASE NAME"), m_dir.file(QStringLiteral("stress.sqlite"))}};
        if (driver == QLatin1String("STANDARD"))
            return {{QStringLiteral("PATH"), m_dir.path()}};
        return {{QStringLiteral("SERVER NAME"), qEnvironmentVariable("PGHOST")},
                {QStringLiteral("PORT"), qEnvironmentVariable("PGPORT")},
                {QStringLiteral("USER NAME"), qEnvironmentVariable("PGUSER")},
                {QStringLiteral("DATABASE NAME"), qEnvironmentVariable("PGDATABASE")}};
    }
    vandra::test::TempDir m_dir;
};

// One cycle's meeting point of the two threads.
struct Handover {
    std::mutex mutex;
    std::condition_variable changed;
    Connection *connection = nullptr;   // published by the worker once connected
    bool queryDone = false;             // the worker's statement has returned
    bool cancelsDone = false;           // the other thread calls cancel() no more
    std::unique_ptr<Connection> ownedConnection;   // handed to the other thread to close
    std::unique_ptr<Cursor> ownedCursor;
    QString failure;                    // an error of the worker that is not a cancel
    qint64 rows = -1;
};

} // namespace

TEST_P(WorkerStress, OpenCancelAndCloseFromTwoThreadsGiveBackEverything)
{
    const QString driver = QLatin1String(GetParam().name);
    if (driver == QLatin1String("POSTGRES") && !qEnvironmentVariableIsSet("VANDRA_PG_AVAILABLE")) {
        if (qEnvironmentVariableIsSet("CI"))
            FAIL() << "No PostgreSQL test server: VANDRA_PG_AVAILABLE is unset (run through ./vandra test)";
        GTEST_SKIP() << "No PostgreSQL test server (source scripts/pg-test-server.sh and start one)";
    }
    const bool withTable = driver != QLatin1String("POSTGRES");
    if (withTable) {
        auto setup = connect(driver, params());
        TableDesc desc;
        desc.name = driver == QLatin1String("STANDARD") ? QStringLiteral("Parts.dbf") : QStringLiteral("Parts");
        desc.fields = {FieldDesc{QStringLiteral("ID"), ftInteger}, FieldDesc{QStringLiteral("NAME"), ftString, 20}};
        setup->createTable(desc);
        auto t = setup->openTable(desc.name, {}, false);
        for (int i = 0; i < 50; ++i)
            t->insertRecord({i, QStringLiteral("part %1").arg(i)});
    }
    const QString table = driver == QLatin1String("STANDARD") ? QStringLiteral("Parts.dbf") : QStringLiteral("Parts");
    // Long enough for a cancel to land in it, short enough when a cancel comes before it starts.
    const QString sql = QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 20000) "
                                       "SELECT COUNT(*) FROM c");
    const int descriptorsBefore = openDescriptors();
    int cancelled = 0, completed = 0, closedByWorker = 0;
    for (int cycle = 0; cycle < 1000; ++cycle) {
        Handover h;
        const bool workerCloses = cycle % 2 == 1;
        const int cancels = cycle % 4;   // 0 to 3 cancels per cycle, the first cycle of four none
        std::thread worker([&] {
            std::unique_ptr<Connection> conn;
            std::unique_ptr<Cursor> cursor;
            try {
                conn = connect(driver, params());
                {
                    std::lock_guard lock(h.mutex);
                    h.connection = conn.get();
                }
                h.changed.notify_all();
                if (withTable) {
                    auto t = conn->openTable(table, {}, true);
                    if (t->first())
                        (void)t->current();
                }
                cursor = conn->openQuery(sql, {});
                if (cursor->first()) {
                    std::lock_guard lock(h.mutex);
                    h.rows = cursor->current().value(0).toLongLong();
                }
            } catch (const Exception &e) {
                std::lock_guard lock(h.mutex);
                h.failure = e.Message();
            } catch (...) {
                std::lock_guard lock(h.mutex);
                h.failure = QStringLiteral("an exception of no known type");
            }
            std::unique_lock lock(h.mutex);
            h.queryDone = true;
            if (!h.connection) {   // the connect failed: nothing to cancel, nothing to hand over
                h.cancelsDone = true;
                lock.unlock();
                h.changed.notify_all();
                return;
            }
            h.changed.notify_all();
            h.changed.wait(lock, [&] { return h.cancelsDone; });
            if (!workerCloses) {
                h.ownedCursor = std::move(cursor);
                h.ownedConnection = std::move(conn);
                return;
            }
            lock.unlock();
            cursor.reset();
            conn.reset();
        });
        {
            std::unique_lock lock(h.mutex);
            h.changed.wait(lock, [&] { return h.connection || h.queryDone; });
            Connection *c = h.connection;
            for (int i = 0; c && i < cancels && !h.queryDone; ++i) {
                lock.unlock();
                c->cancel();   // from this thread, while the worker is inside the connection
                std::this_thread::yield();
                lock.lock();
            }
            h.cancelsDone = true;
        }
        h.changed.notify_all();
        worker.join();
        if (!h.failure.isEmpty()) {
            // A cancelled statement is the only error a cycle may end in.
            ASSERT_GT(cancels, 0) << "cycle " << cycle << ": " << h.failure.toStdString();
            ++cancelled;
        } else {
            ASSERT_EQ(h.rows, 20000) << "cycle " << cycle;
            ++completed;
        }
        if (workerCloses)
            ++closedByWorker;
        // Closed on this thread: what the worker handed over.
        h.ownedCursor.reset();
        h.ownedConnection.reset();
    }
    EXPECT_GT(completed, 0);
    EXPECT_EQ(closedByWorker, 500);
    RecordProperty("cancelled", cancelled);
    std::printf("%s: %d cycles completed, %d cancelled\n", GetParam().name, completed, cancelled);
    EXPECT_EQ(openDescriptors(), descriptorsBefore) << "descriptors left open by the cycles";
}

INSTANTIATE_TEST_SUITE_P(Drivers, WorkerStress,
                         ::testing::Values(StressDriver{"SQLITE"}, StressDriver{"STANDARD"}, StressDriver{"POSTGRES"}),
                         [](const auto &info) { return std::string(info.param.name); });
