// Cursors of the POSTGRES driver.
//
// TableCursor is the keyset core (KeysetCursor.h) over TableSource: its order key is the order's
// columns followed by the row identity (primary key, unique NOT NULL key, else ctid), every read past
// the cached window is one "WHERE key > current ORDER BY key LIMIT n" statement, and FindNearest is one
// such statement with >=; nothing outlives a statement on the server, so the cursor works through a
// transaction pooler. NULLs sort first ascending and last descending, as on every other driver (the
// ORDER BY says NULLS FIRST/LAST where a column can be NULL).
// ctid identity has the server's limits: an UPDATE (or VACUUM FULL) gives a row a new ctid, so a
// bookmark of a row that was changed by someone else no longer finds it; rows this cursor updates are
// followed to their new ctid.
//
// QueryCursor streams a query's result from a server-side SCROLL cursor (see QueryCursor below), on the
// engine's result cursor; results of statements that cannot be declared as a cursor are held whole.
#pragma once

#include "platform/engine/KeysetCursor.h"
#include "platform/engine/ResultCursor.h"
#include "platform/engine/postgres/PgCatalog.h"

#include <QHash>

namespace vandra::engine::pg {

class TableSource;

// The table cursor: the keyset core over TableSource.
class TableCursor final : public KeysetCursor
{
public:
    TableCursor(std::shared_ptr<Session> session, std::shared_ptr<const TableInfo> table, const OrderSpec &order, bool readOnly);

    static constexpr int WindowRows = 100;
    // The window fetched with the open: about a screen, since opening waits for every row of it.
    static constexpr int FirstWindowRows = 50;

    // What first() runs (its columns as `*`), so the connection can send it ahead together with its
    // catalog check. The result handed back, once the connection found its columns to be the described
    // ones, serves the cursor's next fetch if that is first() and nothing else has run on the session
    // since (the rows are then as current as any window the cursor holds).
    Statement firstStatement() const;
    void setFetchedAhead(Result firstRows);
};

// What the keyset core reads a table through. The order key is the order's columns followed by the
// row identity, each part read as the server's text; a row stays the result it came in (decoded only
// when its values are read).
class TableSource final : public KeysetSource
{
public:
    TableSource(std::shared_ptr<Session> session, std::shared_ptr<const TableInfo> table, const OrderSpec &order, bool readOnly);

    ThreadGuardState &guard() override { return m_session->guard(); }
    const QVector<FieldDesc> &fields() const override { return m_table->fields; }
    QVector<IndexDesc> indexes() const override { return m_table->indexes; }
    OrderSpec order() const override { return m_order; }
    void setOrder(const OrderSpec &order) override;
    KeysetWindows windows() const override;
    bool canModify() const override { return m_canModify; }

    KeysetBatchPtr fetchFrom(const KeysetRow *from, KeysetDirection dir, int limit) override;
    KeysetBatchPtr seek(const Values &key, SeekMode mode, int limit) override;
    KeysetBatchPtr fetchIdentity(const QByteArray &identity) override;
    KeysetBatchPtr locate(const QStringList &fields, const Values &values, const LocateOptions &options) override;
    std::unique_ptr<KeysetPositions> readPositions() override;
    qint64 count() override;
    qint64 estimatedCount() override;
    KeysetBatchPtr insert(const Values &values) override;
    Updated update(const KeysetRow &row, const Values &values) override;
    void remove(const KeysetRow &row) override;

    Statement firstStatement() const;
    void setFetchedAhead(Result firstRows);
    // A row identity as bookmark bytes.
    static QByteArray packKey(const Params &key);

private:
    struct KeyPart {
        QByteArray expr;        // SQL expression of the part
        QByteArray cast;        // parameter type
        bool desc = false;
        bool nullable = true;
        bool lowered = false;   // case-insensitive: values compared through lower()
        int resultColumn = 0;   // where its text is in a row of the select list
    };
    void buildKey();
    QByteArray valueExpr(const KeyPart &part, int paramNo) const;
    // Rows strictly after (Forward) or before (Backward) `key`, or from the first part `n` of it on
    // (orEqual), in cursor order.
    QByteArray comparison(int n, const Params &key, bool after, bool orEqual, Params &params) const;
    QByteArray orderBy(KeysetDirection dir) const;
    QByteArray fetchSql(KeysetDirection dir, const QByteArray &where, int limit) const;
    QByteArray identityWhere(const Params &identity, Params &params) const;
    KeysetBatchPtr fetch(KeysetDirection dir, const QByteArray &where, const Params &params, int limit);
    KeysetBatchPtr batchOf(Result r) const;
    Params keyOf(const KeysetRow &row) const;
    Params identityOf(const KeysetRow &row) const;
    // " AND ..." conditions that hold while the stored row still reads as `row` did.
    QByteArray unchangedSince(const KeysetRow &row, Params &params) const;
    Params userKey(const Values &key, int n) const;
    static Params unpackKey(const QByteArray &blob);
    [[noreturn]] void throwReadOnly() const;

    std::shared_ptr<Session> m_session;
    std::shared_ptr<const TableInfo> m_table;
    OrderSpec m_order;
    bool m_canModify = false;
    QVector<KeyPart> m_parts;
    int m_orderParts = 0;               // leading parts that come from the order (the rest: identity)
    QVector<int> m_identityParts;       // parts that make the row identity
    QVector<int> m_keyColumns;          // result column of each part
    QVector<int> m_identityColumns;     // result column of each identity part
    QByteArray m_selectList;
    QByteArray m_from;
    Result m_ahead;                     // see setFetchedAhead
    QByteArray m_aheadSql;
    quint64 m_aheadRun = 0;
};

// Sessions that streamed query results run on: a result's server-side cursor lives in a transaction,
// and that transaction must not be the connection's own (the user's statements and posts would land in
// it, and a commit would close the cursor). Each open streamed result borrows one session, made as a
// clone of the connection's and kept idle for the next result once the cursor closes, so opening a
// query costs no connect after the first. Shared by the connection and its cursors (a cursor may
// outlive its connection).
class SessionPool
{
public:
    explicit SessionPool(std::shared_ptr<Session> main) : m_main(std::move(main)) {}
    // An idle session, or a new one connected like the main session. Its progress reports go to the
    // main session's handler.
    std::shared_ptr<Session> take();
    // Back from a cursor, outside any transaction; kept for the next one up to a few idle sessions.
    void give(std::shared_ptr<Session> session);
    // Cancels what the borrowed sessions run; callable from any thread.
    void cancelBorrowed();
    // Session settings the user made on the connection's own session (SET, RESET), so that a result
    // read on a borrowed session runs under them too: replayed as SET LOCAL in the result's
    // transaction, so they never stay behind on a server connection a pooler hands to others.
    void noteSetting(const QByteArray &statement);
    QVector<QByteArray> localSettings() const;

private:
    std::shared_ptr<Session> m_main;
    mutable QMutex m_mutex;
    QVector<std::shared_ptr<Session>> m_idle;
    QVector<std::weak_ptr<Session>> m_borrowed;
    QVector<QByteArray> m_settings;   // "SET LOCAL ..." statements, in the order they were made
};

// A query's result, streamed.
//
// The statement is declared as a SCROLL cursor in a transaction of a session borrowed from the pool
// (DECLARE ... SCROLL CURSOR, then FETCH and MOVE): the first screen is one round trip that reads one
// batch, the server keeps the positions (its cursor is the result's positional array), and this side
// holds a bounded window of rows around where the user is. Why a server cursor rather than the
// alternatives: libpq's single-row mode only walks forward and ties up the session until the whole
// result is read; a keyset needs a unique order the SQL may not have; re-running the statement per
// batch costs the whole statement each time. The price is that an open result holds a transaction,
// which pins one server connection of a transaction pooler while the result is open: results that fit
// in the window are read whole at once and let go of it immediately.
//
// Held whole instead (the cursor then reads the connection's own session, once): inside the user's
// transaction (the result must see its uncommitted changes), and for statements that are not
// queries (INSERT ... RETURNING, SHOW, EXPLAIN) or that the server refuses to declare as a scrollable
// cursor (FOR UPDATE, a temporary table only the connection's own session sees).
//
// Navigation, positions, bookmarks, locate and the sorted view of setOrder() are the engine's
// result cursor's (ResultCursor.h); this side supplies the rows: FETCH for the next batch, MOVE
// ABSOLUTE (sent with the FETCH that follows it) to stand anywhere, MOVE FORWARD to skip and count
// without the server sending rows.
//
// Guarded by the connection's guard, like every cursor of the connection.
class QueryCursor final : public ResultCursor
{
public:
    // A result read whole.
    QueryCursor(std::shared_ptr<Session> session, Result result);
    // Opens `sql` (with $n parameters) streamed when it can, else reads it whole on `main`.
    static std::unique_ptr<QueryCursor> open(const std::shared_ptr<Session> &main, const std::shared_ptr<SessionPool> &pool,
                                             const QByteArray &sql, const Params &params);
    ~QueryCursor() override;

    // Rows read per round trip, and the most rows held at once. The first batch is about a screen: it
    // is what opening waits for, and every row the server formats and sends costs there.
    static constexpr int FirstBatchRows = 50;
    static constexpr int BatchRows = 100;
    static constexpr int MaxWindowRows = 3 * BatchRows;

    // True while the result is read from a server-side cursor (not yet held whole).
    bool streaming() const;

private:
    explicit QueryCursor(std::unique_ptr<ResultSource> source);
};

} // namespace vandra::engine::pg
