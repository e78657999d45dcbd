// Internal to the SQLITE driver: the keyset table cursor and the query cursor.
//
// Table cursor: the keyset core (KeysetCursor.h) over a source whose row identity is the rowid and
// whose order key is the order's stored column values. Every read is a prepared seek from a row
// (`WHERE k >= ? AND (k > ? OR rowid > ?) ORDER BY k, rowid LIMIT n`, never OFFSET), written so that
// SQLite keeps the range on the order's index. NULL keys sort first (last in descending orders) as
// SQLite sorts them; the seek conditions spell that out because a NULL never compares. The ordered
// array of rowids that positional access needs is read in one pass when the core first asks for it.
//
// Query cursor: rows are stepped from the statement on demand (the first window first) and kept, since
// a query result cannot be sought again cheaply.
#pragma once

#include "platform/engine/KeysetCursor.h"
#include "platform/engine/sqlite/SqliteConnection.h"

#include <deque>
#include <vector>

namespace vandra::engine::sqlitedrv {

// The table cursor: the keyset core over SqliteTableSource.
class SqliteTableCursor : public KeysetCursor
{
public:
    SqliteTableCursor(std::shared_ptr<SqliteState> st, const TableDesc &desc, const OrderSpec &order, bool readOnly);
    ~SqliteTableCursor() override;
};

// What the keyset core reads a table through: prepared seeks by (order key, rowid), kept in the
// statement cache by the shape of the position they start from. The generation is the connection's
// write count, so a write through any cursor of the connection drops the core's positions and counts.
class SqliteTableSource final : public KeysetSource
{
public:
    SqliteTableSource(std::shared_ptr<SqliteState> st, const TableDesc &desc, const OrderSpec &order, bool readOnly);
    ~SqliteTableSource() override;

    ThreadGuardState &guard() override { return m_st->guard; }
    const QVector<FieldDesc> &fields() const override { return m_fields; }
    QVector<IndexDesc> indexes() const override { return m_indexes; }
    OrderSpec order() const override { return m_order; }
    void setOrder(const OrderSpec &order) override;
    KeysetWindows windows() const override;
    bool canModify() const override { return !m_readOnly; }
    bool keepsGivenAutoInc() const override { return true; }
    quint64 generation() const override { return m_st->writeGeneration; }

    KeysetBatchPtr fetchFrom(const KeysetRow *from, KeysetDirection dir, int limit) override;
    KeysetBatchPtr seek(const Values &key, SeekMode mode, int limit) override;
    KeysetBatchPtr fetchIdentity(const QByteArray &identity) override;
    KeysetBatchPtr locate(const QStringList &fields, const Values &values, const LocateOptions &options) override;
    std::unique_ptr<KeysetPositions> readPositions() override;
    qint64 count() override;
    qint64 estimatedCount() override;
    qint64 knownCount() const override;
    void dropCaches() override { m_count = -1; }
    KeysetBatchPtr insert(const Values &values) override;
    Updated update(const KeysetRow &row, const Values &values) override;
    void remove(const KeysetRow &row) override;

    struct Row {
        qint64 rowid = 0;
        Values values;
        Values key;        // stored values of the order columns, rebound as they are
    };
    // 1-based place of `row` in `rowids` (the order's rowids), 0 when it is not there.
    qint64 placeOf(const std::vector<qint64> &rowids, const Row &row);

private:
    struct KeyCol {
        int field;
        QString expr;      // quoted column, with COLLATE NOCASE for case-insensitive orders
        bool desc;
        bool nullable;
    };

    void applyOrder(const OrderSpec &order);
    int fieldIndex(const QString &name) const;
    QString orderBy(bool forward) const;
    QString afterLevel(int i, const Values &key, int nKeys, bool withRowid, bool forward) const;
    QStringList segments(const Values &key, int nKeys, bool withRowid, bool forward) const;
    // Rows after (forward) or before the position (key, rowid), or at/after a partial key when
    // !withRowid, in move order.
    void fetchFrom(const Values &key, int nKeys, bool withRowid, qint64 rowid, bool forward, int limit,
                   std::vector<Row> &out);
    void readRow(Stmt &s, Row &row) const;
    bool fetchByRowid(qint64 rowid, Row &row);
    KeysetBatchPtr fetchOne(qint64 rowid);
    // `unchanged`: an update leaves out the fields whose value is still this one (the record as read).
    void setClause(const Values &values, QVector<QVariant> &stored, QStringList &cols, bool insert,
                   const Values *unchanged = nullptr) const;
    void requireModify() const;

    std::shared_ptr<SqliteState> m_st;
    StmtCache m_cache;
    QHash<quint64, QVector<Stmt *>> m_fetchStmts;   // fetchFrom's statements by position shape, in m_cache
    QString m_table;           // quoted
    QVector<FieldDesc> m_fields;
    QVector<bool> m_notNull;
    QVector<IndexDesc> m_indexes;
    QString m_selectList;
    bool m_readOnly;
    OrderSpec m_order;
    QVector<KeyCol> m_keys;
    bool m_rowidDesc = false;  // tie-break direction, matched to the order's index scan
    qint64 m_count = -1;       // valid while the connection's write count is m_countGeneration
    quint64 m_countGeneration = 0;
};

class SqliteQueryCursor : public Cursor
{
public:
    SqliteQueryCursor(std::shared_ptr<SqliteState> st, std::unique_ptr<Stmt> stmt);
    ~SqliteQueryCursor() override;

    const QVector<FieldDesc> &fields() const override { return m_fields; }
    void setOrder(const OrderSpec &order) override;
    OrderSpec order() const override { return m_order; }
    bool first() override;
    bool last() override;
    bool next() override;
    bool prior() override;
    bool hasCurrent() const override { return m_pos >= 0; }
    const Values &current() const override;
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

    // Ends the statement's read (and the file lock it holds) where it stands; the window stays and
    // a later move past it runs the statement again. Called with this cursor's guard held.
    void park();
    // Parks the streaming query cursors of other connections of this process on the same database
    // file whose guards are free, so that a writer on `writer`'s connection waiting for their read
    // locks can go on (SQLite's rollback journal lets no write commit while another connection reads).
    static void parkReadersOfOthers(const SqliteState &writer);

private:
    // Streaming: without an order set on it, the cursor holds a bounded window of consecutive rows
    // of the statement's result, [m_windowStart, m_windowStart + m_rows.size()). Moving past it
    // steps on; moving before it runs the statement again (its bindings kept) and steps to there
    // without decoding the rows it skips. So a result of any size costs a window of memory, and its
    // first screen costs the first rows only. (Rows of a statement run again are those committed by
    // then: a change by another connection meanwhile can shift them.)
    // With an order set, the result is read whole and sorted here (m_all, m_perm).
    bool readRow(Values &row);      // steps once, decoding; false at the end (the count is known then)
    bool skipRow();                 // steps once without decoding
    void restart();                 // the statement runs again from its first row
    void positionStatement(qint64 ordinal);   // the next row the statement gives is `ordinal`
    bool ensureRow(qint64 viewIndex);
    void readAllSorted();
    const Values &viewRow(qint64 viewIndex) const;
    bool sorted() const { return !m_perm.empty() || !m_order.fields.isEmpty(); }
    qint64 windowEnd() const { return m_windowStart + qint64(m_rows.size()); }
    int fieldIndex(const QString &name) const;

    std::shared_ptr<SqliteState> m_st;
    std::unique_ptr<Stmt> m_stmt;
    QVector<FieldDesc> m_fields;
    QVector<TFieldType> m_readAs;  // ftUnknown: by the value's storage class (expression columns)
    std::deque<Values> m_rows;     // the window, in statement order
    qint64 m_windowStart = 0;
    qint64 m_stmtPos = 0;          // ordinal of the next row the statement gives
    qint64 m_total = -1;           // rows of the result, once the statement has reached its end
    std::vector<Values> m_all;     // with an order: every row, in statement order
    std::vector<qint64> m_perm;    // with an order: view order -> m_all index
    OrderSpec m_order;
    qint64 m_pos = -1;             // view index of the current row, -1 on a crack
    bool m_atEof = false;
    Values m_empty;
    QString m_file;                // the database file, for parkReadersOfOthers (empty: in memory)
};

// Compares two engine values the way the cursors order them: nulls first, numbers by value, text
// case-insensitively when asked, then by type.
int compareValues(const QVariant &a, const QVariant &b, bool caseInsensitive);

} // namespace vandra::engine::sqlitedrv
