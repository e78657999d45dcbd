// The editable result of a query over one table (TQuery::RequestLive): a cursor that reads the
// query's rows and writes through a table cursor of that table, finding the table's record by its
// primary key (or, for a table without one, by every column the query shows). After a write the query
// runs again and the cursor stands on the written record (after a delete, on the one that took its
// place), so what the user sees is what the table now holds under the query's conditions.
// Internal to the data layer; same threading as the cursors it wraps.
#pragma once

#include "platform/engine/Driver.h"

#include <functional>
#include <memory>

namespace vandra::data {

// The table a SELECT reads when it reads only one, plainly (no join, grouping, DISTINCT, UNION or
// subquery); empty otherwise. Quotes around the name are removed.
QString singleTableOf(const QString &sql);

class LiveQueryCursor : public engine::Cursor
{
public:
    using Reopen = std::function<std::unique_ptr<engine::Cursor>()>;
    // Null when a query column is no column of `table` (an expression or an alias): the result
    // then stays read-only.
    static std::unique_ptr<LiveQueryCursor> create(std::unique_ptr<engine::Cursor> query, Reopen reopen,
                                                   std::unique_ptr<engine::Cursor> table);

    const QVector<engine::FieldDesc> &fields() const override { return m_query->fields(); }
    void setOrder(const engine::OrderSpec &order) override { m_query->setOrder(order); }
    engine::OrderSpec order() const override { return m_query->order(); }
    bool first() override { return m_query->first(); }
    bool last() override { return m_query->last(); }
    bool next() override { return m_query->next(); }
    bool prior() override { return m_query->prior(); }
    bool hasCurrent() const override { return m_query->hasCurrent(); }
    const engine::Values &current() const override { return m_query->current(); }
    QByteArray bookmark() const override { return m_query->bookmark(); }
    bool gotoBookmark(const QByteArray &b) override { return m_query->gotoBookmark(b); }
    bool seek(const engine::Values &key, engine::SeekMode mode) override { return m_query->seek(key, mode); }
    bool locate(const QStringList &f, const engine::Values &v, const engine::LocateOptions &o) override
    {
        return m_query->locate(f, v, o);
    }
    qint64 recordCount() override { return m_query->recordCount(); }
    qint64 estimatedCount() override { return m_query->estimatedCount(); }
    qint64 recNo() override { return m_query->recNo(); }
    bool moveToRecNo(qint64 n) override { return m_query->moveToRecNo(n); }
    void fetchWindow(qint64 first, int count, QVector<engine::Values> &rows) override
    {
        m_query->fetchWindow(first, count, rows);
    }
    bool canModify() const override { return m_table->canModify(); }
    bool keepsGivenAutoInc() const override { return m_table->keepsGivenAutoInc(); }
    void insertRecord(const engine::Values &values) override;
    void updateRecord(const engine::Values &values) override;
    void deleteRecord() override;
    void refresh() override;
    void flush() override { m_table->flush(); }

private:
    LiveQueryCursor() = default;
    void findInTable(const engine::Values &queryRow);
    void rerun(const engine::Values &standOn, qint64 fallbackRecNo);

    std::unique_ptr<engine::Cursor> m_query;
    std::unique_ptr<engine::Cursor> m_table;
    Reopen m_reopen;
    QVector<int> m_tableColumn;        // per query column, its column in the table
    QVector<int> m_keyColumns;         // query columns that identify a table record
    QStringList m_keyNames;            // their names in the table
};

} // namespace vandra::data
