// Internal to the SQLITE driver: the keyset table cursor and the query cursor.
//
// Table cursor: the current record is its order key plus its rowid. Every move is a prepared seek
// from there (`WHERE k >= ? AND (k > ? OR rowid > ?) ORDER BY k, rowid LIMIT n`, never OFFSET), written
// so that SQLite keeps the range on the order's index. Rows come in small windows that grow while the
// user keeps moving the same way. NULL keys sort first (last in descending orders) as SQLite sorts
// them; the seek conditions spell that out because a NULL never compares. The ordered array of
// rowids that positional access needs is built in one pass when first asked for and dropped by any
// write.
//
// Query cursor: the engine's result cursor (ResultCursor.h) over the statement's rows, stepped on demand.
#pragma once

#include "platform/engine/ResultCursor.h"
#include "platform/engine/sqlite/SqliteConnection.h"

#include <deque>
#include <vector>

namespace vandra::engine::sqlitedrv {

class SqliteTableCursor : public Cursor
{
public:
    SqliteTableCursor(std::shared_ptr<SqliteState> st, const TableDesc &desc, const OrderSpec &order, bool readOnly);
    ~SqliteTableCursor() override;

    const QVector<FieldDesc> &fields() const override { return m_fields; }
    QVector<IndexDesc> indexes() const override { return m_indexes; }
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
    qint64 estimatedCount() override;
    qint64 recNo() override;
    bool moveToRecNo(qint64 recNo) override;
    void fetchWindow(qint64 firstRecNo, int count, QVector<Values> &rows) override;
    bool recNoKnown() override;
    qint64 fetchNear(qint64 offset, int count, QVector<Values> &rows) override;
    bool canModify() const override { return !m_readOnly; }
    bool keepsGivenAutoInc() const override { return true; }
    void insertRecord(const Values &values) override;
    void updateRecord(const Values &values) override;
    void deleteRecord() override;
    void refresh() override;

private:
    struct Row {
        qint64 rowid = 0;
        Values values;
        Values key;        // stored values of the order columns, rebound as they are
    };
    struct KeyCol {
        int field;
        QString expr;      // quoted column, with COLLATE NOCASE for case-insensitive orders
        bool desc;
        bool nullable;
    };
    enum class Crack { Bof, Eof };

    void applyOrder(const OrderSpec &order);
    void checkGeneration();
    int fieldIndex(const QString &name) const;
    QString orderBy(bool forward) const;
    QString afterLevel(int i, const Values &key, int nKeys, bool withRowid, bool forward) const;
    QStringList segments(const Values &key, int nKeys, bool withRowid, bool forward) const;
    // Rows after (forward) or before the position (key, rowid), or at/after a partial key when
    // !withRowid, in move order.
    void fetchFrom(const Values &key, int nKeys, bool withRowid, qint64 rowid, bool forward, int limit,
                   std::vector<Row> &out);
    void fetchEdge(bool forward, int limit, std::vector<Row> &out);
    void readRow(Stmt &s, Row &row) const;
    bool fetchByRowid(qint64 rowid, Row &row);
    void standOn(Row row, qint64 recNo);
    bool fetchWindowNear(qint64 firstRecNo, int count, QVector<Values> &rows);
    bool moveBy(bool forward);
    void ensureRowids();
    // 1-based place of `row` in m_rowids, 0 when it is not there.
    qint64 positionOf(const Row &row);
    void requireModify() const;
    void requireCurrent() const;
    // `unchanged`: an update leaves out the fields whose value is still this one (the record as read).
    void setClause(const Values &values, QVector<QVariant> &stored, QStringList &cols, bool insert,
                   const Values *unchanged = nullptr) const;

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

    std::vector<Row> m_window; // in order; m_pos indexes it, -1 on a crack
    int m_pos = -1;
    Crack m_crack = Crack::Bof;
    int m_growForward = 0;     // size of the next window fetched when moving forward
    int m_growBackward = 0;
    qint64 m_recNo = 0;        // of the current record when known, else 0

    quint64 m_generation = 0;
    qint64 m_count = -1;
    std::vector<qint64> m_rowids;
    bool m_haveRowids = false;
    Values m_empty;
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
