// Cursors of the POSTGRES driver.
//
// TableCursor browses a table through keyset windows: its order key is the order's columns followed by
// the row identity (primary key, unique NOT NULL key, else ctid), every move past the cached window is
// one "WHERE key > current ORDER BY key LIMIT n" statement, and FindNearest is one such statement with
// >=; nothing outlives a statement on the server, so the cursor works through a transaction pooler.
// NULLs sort last ascending and first descending, as the server's indexes do.
// ctid identity has the server's limits: an UPDATE (or VACUUM FULL) gives a row a new ctid, so a
// bookmark of a row that was changed by someone else no longer finds it; rows this cursor updates are
// followed to their new ctid.
//
// QueryCursor streams a query's result from a server-side SCROLL cursor (see QueryCursor below); results
// of statements that cannot be declared as a cursor are held whole.
#pragma once

#include "platform/engine/postgres/PgCatalog.h"

#include <QHash>

namespace vandra::engine::pg {

class TableCursor final : public Cursor
{
public:
    TableCursor(std::shared_ptr<Session> session, std::shared_ptr<const TableInfo> table, const OrderSpec &order, bool readOnly);

    const QVector<FieldDesc> &fields() const override { return m_table->fields; }
    QVector<IndexDesc> indexes() const override { return m_table->indexes; }
    void setOrder(const OrderSpec &order) override;
    OrderSpec order() const override { return m_order; }
    bool first() override;
    bool last() override;
    bool next() override;
    bool prior() override;
    bool hasCurrent() const override { return m_pos >= 0 && m_pos < m_rows.size(); }
    const Values &current() const override;
    QByteArray bookmark() const override;
    bool gotoBookmark(const QByteArray &bookmark) override;
    bool seek(const Values &key, SeekMode mode) override;
    bool locate(const QStringList &fields, const Values &values, const LocateOptions &options) override;
    qint64 recordCount() override;
    qint64 estimatedCount() override;
    qint64 recNo() override;
    bool recNoKnown() override;
    qint64 fetchNear(qint64 offset, int count, QVector<Values> &rows) override;
    bool moveToRecNo(qint64 recNo) override;
    void fetchWindow(qint64 firstRecNo, int count, QVector<Values> &rows) override;
    bool canModify() const override { return m_canModify; }
    void insertRecord(const Values &values) override;
    void updateRecord(const Values &values) override;
    void deleteRecord() override;
    void refresh() override;

    static constexpr int WindowRows = 100;
    // The window fetched with the open: about a screen, since opening waits for every row of it.
    static constexpr int FirstWindowRows = 50;

    // What first() runs (its columns as `*`), so the connection can send it ahead together with its
    // catalog check. The result handed back, once the connection found its columns to be the described
    // ones, serves the cursor's next fetch if that is first() and nothing else has run on the session
    // since (the rows are then as current as any window the cursor holds).
    Statement firstStatement() const;
    void setFetchedAhead(Result firstRows);

private:
    struct KeyPart {
        QByteArray expr;        // SQL expression of the part
        QByteArray cast;        // parameter type
        bool desc = false;
        bool nullable = true;
        bool lowered = false;   // case-insensitive: values compared through lower()
        int resultColumn = 0;   // where its text is in a row of the select list
    };
    // A row of a fetched result, decoded into values only when someone reads it.
    struct Row {
        Result result;
        int row = 0;
        mutable Values values;
        mutable bool decoded = false;
    };
    enum class Dir { Forward, Backward };

    void buildKey();
    QByteArray valueExpr(const KeyPart &part, int paramNo) const;
    // Rows strictly after (Forward) or before (Backward) `key`, or from the first part `n` of it on
    // (orEqual), in cursor order.
    QByteArray comparison(int n, const Params &key, bool after, bool orEqual, Params &params) const;
    QByteArray orderBy(Dir dir) const;
    QByteArray fetchSql(Dir dir, const QByteArray &where, int limit) const;
    QByteArray identityWhere(const Params &identity, Params &params) const;
    QVector<Row> fetch(Dir dir, const QByteArray &where, const Params &params, int limit);
    Row rowFrom(const Result &r, int row) const { return Row{r, row, {}, false}; }
    const Values &valuesOf(const Row &row) const;
    Params keyOf(const Row &row) const;
    Params identityOf(const Row &row) const;
    Params userKey(const Values &key, int n) const;
    void standOn(QVector<Row> rows, int pos, bool knownStart, bool knownEnd);
    void crack(bool atEnd);
    void ensurePositions();
    static QByteArray packKey(const Params &key);
    static Params unpackKey(const QByteArray &blob);
    Param columnValue(int column, const QVariant &value) const;
    [[noreturn]] void throwReadOnly() const;

    std::shared_ptr<Session> m_session;
    std::shared_ptr<const TableInfo> m_table;
    OrderSpec m_order;
    bool m_canModify = false;
    QVector<KeyPart> m_parts;
    int m_orderParts = 0;               // leading parts that come from the order (the rest: identity)
    QVector<int> m_identityParts;       // parts that make the row identity
    QByteArray m_selectList;
    QByteArray m_from;
    QVector<Row> m_rows;                // cached window, in cursor order
    int m_pos = -1;
    bool m_windowAtStart = false;       // no rows before the window
    bool m_windowAtEnd = false;         // no rows after the window
    bool m_crackAtEnd = false;          // without a current record: after the last (true) or before the first
    // Positional access: the identities of every row in cursor order (the server's result, kept as it
    // came), read when first asked for. Which position a row has (recNo) is looked up in an index over
    // them built only when a position is asked for that the cursor does not know already: a move to a
    // record number knows where it landed.
    void forgetPositions();
    Params identityAt(qint64 position) const;
    static QByteArray identityHashKey(const Params &identity);
    Result m_positions;
    QHash<QByteArray, qint64> m_positionOf;
    bool m_positionsBuilt = false;
    bool m_positionIndexBuilt = false;
    qint64 m_knownRecNo = 0;            // the record number of the row with identity m_knownIdentity
    QByteArray m_knownIdentity;
    // A record number learned without the positions: a read back from a record by key (fetchNear)
    // that reached the start of the order. Forgotten with the positions.
    qint64 m_nearRecNo = 0;
    QByteArray m_nearIdentity;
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
// Guarded by the connection's guard, like every cursor of the connection.
class QueryCursor final : public Cursor
{
public:
    // A result read whole.
    QueryCursor(std::shared_ptr<Session> session, Result result);
    // Opens `sql` (with $n parameters) streamed when it can, else reads it whole on `main`.
    static std::unique_ptr<QueryCursor> open(const std::shared_ptr<Session> &main, const std::shared_ptr<SessionPool> &pool,
                                             const QByteArray &sql, const Params &params);
    ~QueryCursor() override;

    const QVector<FieldDesc> &fields() const override { return m_fields; }
    void setOrder(const OrderSpec &order) override;
    OrderSpec order() const override { return {}; }
    bool first() override;
    bool last() override;
    bool next() override;
    bool prior() override;
    bool hasCurrent() const override { return m_onRow; }
    const Values &current() const override { return m_current; }
    QByteArray bookmark() const override;
    bool gotoBookmark(const QByteArray &bookmark) override;
    bool seek(const Values &key, SeekMode mode) override;
    bool locate(const QStringList &fields, const Values &values, const LocateOptions &options) override;
    qint64 recordCount() override;
    qint64 recNo() override;
    bool moveToRecNo(qint64 recNo) override;
    void fetchWindow(qint64 firstRecNo, int count, QVector<Values> &rows) override;
    void insertRecord(const Values &values) override;
    void updateRecord(const Values &values) override;
    void deleteRecord() override;
    void refresh() override;

    // Rows read per round trip, and the most rows held at once. The first batch is about a screen: it
    // is what opening waits for, and every row the server formats and sends costs there.
    static constexpr int FirstBatchRows = 50;
    static constexpr int BatchRows = 100;
    static constexpr int MaxWindowRows = 3 * BatchRows;

    // True while the result is read from a server-side cursor (not yet held whole).
    bool streaming() const { return m_stream != nullptr; }

private:
    struct Row {
        Result result;
        int row = 0;
    };
    QueryCursor(std::shared_ptr<Session> main, std::shared_ptr<SessionPool> pool, std::shared_ptr<Session> stream,
                Result firstBatch);
    void describe(const Result &shape, const QVector<Row> &rows);
    Values rowValues(const Row &row) const;
    // Rows [first, first + count) of the result (0-based), fewer at its end.
    QVector<Row> readRange(qint64 first, int count);
    // Makes row `i` part of the window, reading a batch that starts at `start` when it is not. False when
    // the result has no row `i`.
    bool ensureRow(qint64 i, qint64 start);
    bool moveTo(qint64 i, qint64 windowStart);
    bool moveTo(qint64 i) { return moveTo(i, i); }
    void crack(bool atEnd);
    qint64 count();
    // Lets go of the server cursor once every row is in the window.
    void releaseWhenHeldWhole();
    void release() noexcept;

    std::shared_ptr<Session> m_main;     // whose guard guards this cursor
    std::shared_ptr<SessionPool> m_pool;
    std::shared_ptr<Session> m_stream;   // the borrowed session with the open server cursor, or null
    QVector<FieldDesc> m_fields;
    QVector<Oid> m_types;
    QVector<Row> m_window;               // rows [m_windowStart, m_windowStart + size)
    qint64 m_windowStart = 0;
    qint64 m_count = -1;                 // rows in the result; -1 while unknown
    qint64 m_serverPos = 0;              // where the server cursor stands: 0 before the first row,
                                         // k on row k (1-based), m_count + 1 after the last
    qint64 m_pos = -1;                   // current row (0-based); -1 before the first
    bool m_onRow = false;
    Values m_current;
};

} // namespace vandra::engine::pg
