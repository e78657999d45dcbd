#include "platform/engine/postgres/PgDeferredCheck.h"

namespace vandra::engine::pg {

DeferredCheckCursor::DeferredCheckCursor(std::shared_ptr<Session> session, QString name, std::shared_ptr<const TableInfo> table,
                                         std::unique_ptr<TableCursor> cursor)
    : m_session(std::move(session)), m_name(std::move(name)), m_table(std::move(table)), m_cursor(std::move(cursor))
{
}

void DeferredCheckCursor::check() const
{
    if (m_checked)
        return;
    ConnectionGuard g(m_session->guard());
    const Statement st = checkStatement(*m_session, *m_table);
    if (stillCurrent(*m_table, m_session->exec(st.sql, st.params))) {
        m_checked = true;
        return;
    }
    std::shared_ptr<const TableInfo> fresh = describeAfresh(*m_session, m_name);
    // The new cursor stands where the old one stood: on the same record, or where it was not on one,
    // before the first (a later next() starts there, a prior() at the end).
    auto cursor = std::make_unique<TableCursor>(m_session, fresh, m_cursor->order(), true);
    if (m_cursor->hasCurrent() && !findSameRecord(*cursor, *fresh))
        cursor->first();
    m_table = std::move(fresh);
    m_replaced = std::move(m_cursor);
    m_cursor = std::move(cursor);
    m_checked = true;
}

bool DeferredCheckCursor::findSameRecord(TableCursor &to, const TableInfo &fresh) const
{
    // Both by row address: the bookmark says it. Otherwise by the columns of a key, the new one or
    // (a key dropped, the new identity a row address) the old one, read from the record as it was
    // read: a bookmark is the old identity, which may be of other columns or of another kind.
    if (fresh.useCtid && m_table->useCtid)
        return to.gotoBookmark(m_cursor->bookmark());
    const TableInfo &keyed = fresh.useCtid ? *m_table : fresh;
    if (keyed.useCtid)
        return false;
    QStringList names;
    Values values;
    const Values &row = m_cursor->current();
    for (int c : keyed.identity) {
        const QString &name = keyed.columns[c].name;
        const int old = m_table->columnIndex(name);
        if (old < 0 || fresh.columnIndex(name) < 0)
            return false;
        names << name;
        values << row.value(old);
    }
    return !names.isEmpty() && to.locate(names, values, {});
}

const QVector<FieldDesc> &DeferredCheckCursor::fields() const
{
    check();
    return m_cursor->fields();
}

QVector<IndexDesc> DeferredCheckCursor::indexes() const
{
    check();
    return m_cursor->indexes();
}

void DeferredCheckCursor::setOrder(const OrderSpec &order)
{
    check();
    m_cursor->setOrder(order);
}

QByteArray DeferredCheckCursor::bookmark() const
{
    // A bookmark is the row identity, which the indexes decide.
    check();
    return m_cursor->bookmark();
}

bool DeferredCheckCursor::gotoBookmark(const QByteArray &bookmark)
{
    check();
    return m_cursor->gotoBookmark(bookmark);
}

bool DeferredCheckCursor::seek(const Values &key, SeekMode mode)
{
    check();
    return m_cursor->seek(key, mode);
}

} // namespace vandra::engine::pg
