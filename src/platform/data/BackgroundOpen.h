// Opening a query off the main thread, safely: the worker opens an engine cursor on a connection of
// its own and hands the opened cursor over; the dataset, its state and the user's events stay on the
// main thread.
//
//   main thread                          worker
//   opening = query.BeginBackgroundOpen()            BeforeOpen runs here; the database's
//                                                    connection is cloned for the worker
//                                        opening->run()   the statement runs on the clone
//   query.FinishBackgroundOpen(opening)              the dataset adopts the cursor (and the
//                                                    clone), AfterOpen and AfterScroll run here
//
// Meanwhile the database's own connection is free: a grid or a table on it keeps working. Cancel()
// (any thread) stops the worker's statement; Finish then leaves the query closed.
//
// The clone sees committed data only; a query begun inside the database's transaction, or on a
// connection that cannot be made again (an in-memory database), is opened on the main thread by
// Finish instead (run() does nothing then).
#pragma once

#include "platform/core/vandra_export.h"

#include <QMutex>
#include <QString>
#include <QVariant>
#include <QVector>
#include <atomic>
#include <memory>

class TQuery;

namespace vandra::engine {
class Connection;
class Cursor;
} // namespace vandra::engine

namespace vandra::data {

class VANDRA_EXPORT QueryOpening
{
public:
    ~QueryOpening();
    QueryOpening(const QueryOpening &) = delete;
    QueryOpening &operator=(const QueryOpening &) = delete;

    // Runs the statement on the worker's connection. Catches everything: the message is kept for
    // Finish, which raises it on the main thread. Call once, from any one thread.
    void run() noexcept;
    // Stops the statement run() is running (or keeps it from starting). Callable from any thread.
    void cancel();
    bool cancelled() const { return m_cancelled.load(); }
    // Whether the engine has reported progress of the running statement (it is under way, past
    // preparing): a progress display can tell "starting" from "running" by it. Callable from any thread.
    bool underWay() const { return m_underWay.load(); }
    // Whether the statement runs on a connection of its own (false: Finish opens on the main thread).
    bool inBackground() const { return m_connection != nullptr; }
    // The engine's message when run() failed; empty otherwise.
    QString error() const;

private:
    friend class ::TQuery;
    QueryOpening() = default;

    std::unique_ptr<vandra::engine::Connection> m_connection;   // the worker's own; null: main thread
    QString m_sql;
    QVector<QVariant> m_params;
    std::unique_ptr<vandra::engine::Cursor> m_cursor;
    QString m_error;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_ran{false};
    std::atomic<bool> m_underWay{false};
    mutable QMutex m_lock;   // m_error, and cancel() against run()'s end
};

} // namespace vandra::data
