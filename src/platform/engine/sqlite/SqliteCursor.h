// Internal to the SQLITE driver: the keyset table cursor and the query cursor.
//
// Table cursor: the keyset core (KeysetCursor.h) over a source whose row identity is the rowid and
// whose order key is the order's stored column values. Every read is a prepared seek from a row
// (`WHERE k >= ? AND (k > ? OR rowid > ?) ORDER BY k, rowid LIMIT n`, never OFFSET), written so that
// SQLite keeps the range on the order's index. NULL keys sort first (last in descending orders) as
// SQLite sorts them; the seek conditions spell that out because a NULL never compares. The ordered
// array of rowids that positional access needs is read in one pass when the core first asks for it.
//
// Query cursor: the engine's result cursor (ResultCursor.h) over the statement's rows, stepped on demand.
#pragma once

#include "platform/engine/KeysetCursor.h"
#include "platform/engine/ResultCursor.h"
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

// The query cursor: the engine's result cursor over the statement, stepped on demand (see
// ResultCursor.h). Moving before its window runs the statement again and steps there without decoding.
class SqliteQueryCursor : public ResultCursor
{
public:
    SqliteQueryCursor(std::shared_ptr<SqliteState> st, std::unique_ptr<Stmt> stmt);
    ~SqliteQueryCursor() override;

    // Ends the statement's read (and the file lock it holds) where it stands; the window stays and
    // a later move past it runs the statement again. Called with this cursor's guard held.
    void park();
    // Parks the streaming query cursors of other connections of this process on the same database
    // file whose guards are free, so that a writer on `writer`'s connection waiting for their read
    // locks can go on (SQLite's rollback journal lets no write commit while another connection reads).
    static void parkReadersOfOthers(const SqliteState &writer);

private:
    std::shared_ptr<SqliteState> m_st;
    QString m_file;                // the database file, for parkReadersOfOthers (empty: in memory)
};

// The cursors' one value order (nulls first, numbers by value, text case-insensitively when asked).
using engine::compareValues;

} // namespace vandra::engine::sqlitedrv
