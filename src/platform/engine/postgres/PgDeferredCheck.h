// A read-only table cursor of the POSTGRES driver opened on a remembered description whose columns its
// first rows proved current (shapeMatches), with the rest of the description still to be checked.
//
// Why: the full check reads five catalogs, and a statement that names a catalog is planned afresh on
// every open (nothing stays prepared, for the sake of transaction poolers): it cost more server time
// than the first screen itself. Showing rows needs only the columns, which the first window's own
// result proves. Everything else the description says (NOT NULL, defaults and identity columns,
// comments, indexes and so the row identity, and which relation the name finds first on the search
// path) is checked against the catalog the first time anything relies on it: the field and index
// descriptions, a change of order, a seek, a bookmark. After that one check the cursor is as current
// as a cursor checked when it opened. When the check finds the table changed, the cursor goes on over
// the new description, on the same record where it can.
//
// Only read-only cursors are opened so: a cursor that may write relies on defaults and the row
// identity for its first post and is checked whole when it opens (PgConnection::openTable).
//
// Guarded by the connection's guard, like every cursor of the connection.
#pragma once

#include "platform/engine/postgres/PgCursor.h"

namespace vandra::engine::pg {

class DeferredCheckCursor final : public Cursor
{
public:
    DeferredCheckCursor(std::shared_ptr<Session> session, QString name, std::shared_ptr<const TableInfo> table,
                        std::unique_ptr<TableCursor> cursor);

    const QVector<FieldDesc> &fields() const override;
    QVector<IndexDesc> indexes() const override;
    void setOrder(const OrderSpec &order) override;
    OrderSpec order() const override { return m_cursor->order(); }
    bool first() override { return m_cursor->first(); }
    bool last() override { return m_cursor->last(); }
    bool next() override { return m_cursor->next(); }
    bool prior() override { return m_cursor->prior(); }
    bool hasCurrent() const override { return m_cursor->hasCurrent(); }
    const Values &current() const override { return m_cursor->current(); }
    QByteArray bookmark() const override;
    bool gotoBookmark(const QByteArray &bookmark) override;
    bool seek(const Values &key, SeekMode mode) override;
    bool locate(const QStringList &fields, const Values &values, const LocateOptions &options) override
    {
        return m_cursor->locate(fields, values, options);
    }
    qint64 recordCount() override { return m_cursor->recordCount(); }
    qint64 estimatedCount() override { return m_cursor->estimatedCount(); }
    qint64 recNo() override { return m_cursor->recNo(); }
    bool recNoKnown() override { return m_cursor->recNoKnown(); }
    qint64 fetchNear(qint64 offset, int count, QVector<Values> &rows) override { return m_cursor->fetchNear(offset, count, rows); }
    bool moveToRecNo(qint64 recNo) override { return m_cursor->moveToRecNo(recNo); }
    void fetchWindow(qint64 firstRecNo, int count, QVector<Values> &rows) override { m_cursor->fetchWindow(firstRecNo, count, rows); }
    bool canModify() const override { return m_cursor->canModify(); }
    void insertRecord(const Values &values) override { m_cursor->insertRecord(values); }
    void updateRecord(const Values &values) override { m_cursor->updateRecord(values); }
    void deleteRecord() override { m_cursor->deleteRecord(); }
    void refresh() override { m_cursor->refresh(); }

private:
    // Runs the check once; on a changed table goes on over the new description.
    void check() const;
    // Moves `to` (over `fresh`) onto the record this cursor stands on; false when it cannot tell it.
    bool findSameRecord(TableCursor &to, const TableInfo &fresh) const;

    std::shared_ptr<Session> m_session;
    QString m_name;
    mutable std::shared_ptr<const TableInfo> m_table;
    mutable std::unique_ptr<TableCursor> m_cursor;
    // The cursor the check replaced, kept for the life of this one: a caller may still hold a
    // reference to a record it read.
    mutable std::unique_ptr<TableCursor> m_replaced;
    mutable bool m_checked = false;
};

} // namespace vandra::engine::pg
