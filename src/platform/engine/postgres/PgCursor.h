// Cursors of the POSTGRES driver.
//
// TableCursor browses a table through keyset windows: its order key is the order's columns followed by
// the row identity (primary key, unique NOT NULL key, else ctid), every move past the cached window is
// one prepared "WHERE key > current ORDER BY key LIMIT n" statement, and FindNearest is one such
// statement with >=. NULLs sort last ascending and first descending, as the server's indexes do.
// ctid identity has the server's limits: an UPDATE (or VACUUM FULL) gives a row a new ctid, so a
// bookmark of a row that was changed by someone else no longer finds it; rows this cursor updates are
// followed to their new ctid.
//
// QueryCursor holds the whole result of a statement (run asynchronously, so it can be cancelled) and is
// read-only.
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
    bool moveToRecNo(qint64 recNo) override;
    void fetchWindow(qint64 firstRecNo, int count, QVector<Values> &rows) override;
    bool canModify() const override { return m_canModify; }
    void insertRecord(const Values &values) override;
    void updateRecord(const Values &values) override;
    void deleteRecord() override;
    void refresh() override;

    static constexpr int WindowRows = 100;

    // What first() runs, so the connection can send it ahead together with its catalog check. The
    // result handed back serves the cursor's next fetch if that is this same statement and nothing
    // else has run on the session since (the rows are then as current as any window the cursor holds).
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
    // Positional access: the ordered keys of every row, built when first asked for.
    QVector<QByteArray> m_positions;
    QHash<QByteArray, qint64> m_positionOf;
    bool m_positionsBuilt = false;
    Result m_ahead;                     // see setFetchedAhead
    QByteArray m_aheadSql;
    quint64 m_aheadRun = 0;
};

class QueryCursor final : public Cursor
{
public:
    QueryCursor(std::shared_ptr<Session> session, Result result);

    const QVector<FieldDesc> &fields() const override { return m_fields; }
    void setOrder(const OrderSpec &order) override;
    OrderSpec order() const override { return {}; }
    bool first() override;
    bool last() override;
    bool next() override;
    bool prior() override;
    bool hasCurrent() const override { return m_pos >= 0 && m_pos < m_result.rows(); }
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

private:
    Values rowValues(int row) const;
    bool moveTo(int row);

    std::shared_ptr<Session> m_session;
    Result m_result;
    QVector<FieldDesc> m_fields;
    int m_pos = -1;
    Values m_current;
};

} // namespace vandra::engine::pg
