#include "platform/engine/postgres/PgDeferredCheck.h"

#include "platform/core/Exception.h"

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
    // The new cursor stands where the old one stood: on the same record found by its identity, or
    // where it was not on one, before the first (a later next() starts there, a prior() at the end).
    const QByteArray mark = m_cursor->hasCurrent() ? m_cursor->bookmark() : QByteArray();
    auto cursor = std::make_unique<TableCursor>(m_session, fresh, m_cursor->order(), true);
    if (!mark.isEmpty() && !cursor->gotoBookmark(mark))
        cursor->first();
    m_columnsChangedUnseen = !sameColumns(*m_table, *fresh);
    m_table = std::move(fresh);
    m_cursor = std::move(cursor);
    m_checked = true;
}

const QVector<FieldDesc> &DeferredCheckCursor::fields() const
{
    check();
    m_columnsChangedUnseen = false;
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

bool DeferredCheckCursor::canModify() const
{
    check();
    return m_cursor->canModify();
}

void DeferredCheckCursor::checkBeforeWrite()
{
    check();
    if (m_columnsChangedUnseen)
        throw EDatabaseError(QStringLiteral("Table %1 was changed by another user since it was opened; its fields are no longer "
                                            "those the record was made for: reopen the table").arg(m_name));
}

void DeferredCheckCursor::insertRecord(const Values &values)
{
    checkBeforeWrite();
    m_cursor->insertRecord(values);
}

void DeferredCheckCursor::updateRecord(const Values &values)
{
    checkBeforeWrite();
    m_cursor->updateRecord(values);
}

void DeferredCheckCursor::deleteRecord()
{
    checkBeforeWrite();
    m_cursor->deleteRecord();
}

} // namespace vandra::engine::pg
