#include "platform/data/LiveQuery.h"

#include "platform/core/Exception.h"

#include <QRegularExpression>

namespace vandra::data {

QString singleTableOf(const QString &sql)
{
    static const QRegularExpression plain(
        QStringLiteral(R"(^\s*SELECT\s+(.+?)\s+FROM\s+("[^"]+"|\[[^\]]+\]|[A-Za-z_][\w.$]*)\s*(?:(?:AS\s+)?[A-Za-z_]\w*\s*)?)"
                       R"((?:(?:WHERE|ORDER\s+BY)\b.*)?;?\s*$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression refused(
        QStringLiteral(R"(\b(JOIN|GROUP\s+BY|HAVING|UNION|INTERSECT|EXCEPT|DISTINCT|LIMIT)\b|\(\s*SELECT\b)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = plain.match(sql);
    if (!m.hasMatch() || refused.match(sql).hasMatch())
        return {};
    // "FROM a alias, b" would have matched the alias pattern only up to the comma.
    const QString after = sql.mid(m.capturedEnd(2)).trimmed();
    if (after.startsWith(QLatin1Char(',')))
        return {};
    QString name = m.captured(2);
    if ((name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        || (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']'))))
        name = name.mid(1, name.size() - 2);
    return name;
}

std::unique_ptr<LiveQueryCursor> LiveQueryCursor::create(std::unique_ptr<engine::Cursor> query, Reopen reopen,
                                                         std::unique_ptr<engine::Cursor> table)
{
    std::unique_ptr<LiveQueryCursor> c(new LiveQueryCursor);
    const auto &qf = query->fields();
    const auto &tf = table->fields();
    for (const auto &f : qf) {
        int col = -1;
        for (int i = 0; i < tf.size(); ++i)
            if (tf[i].name.compare(f.name, Qt::CaseInsensitive) == 0)
                col = i;
        if (col < 0)
            return nullptr;
        c->m_tableColumn.append(col);
    }
    // The primary key identifies a record when the query shows all of it.
    for (const auto &idx : table->indexes()) {
        if (!(idx.options & ixPrimary))
            continue;
        QVector<int> cols;
        QStringList names;
        for (const QString &k : idx.fieldList()) {
            for (int i = 0; i < qf.size(); ++i)
                if (qf[i].name.compare(k, Qt::CaseInsensitive) == 0) {
                    cols.append(i);
                    names.append(tf[c->m_tableColumn[i]].name);
                }
        }
        if (!names.isEmpty() && names.size() == idx.fieldList().size()) {
            c->m_keyColumns = cols;
            c->m_keyNames = names;
        }
        break;
    }
    if (c->m_keyColumns.isEmpty()) {
        for (int i = 0; i < qf.size(); ++i) {
            c->m_keyColumns.append(i);
            c->m_keyNames.append(tf[c->m_tableColumn[i]].name);
        }
    }
    c->m_query = std::move(query);
    c->m_table = std::move(table);
    c->m_reopen = std::move(reopen);
    return c;
}

void LiveQueryCursor::findInTable(const engine::Values &queryRow)
{
    engine::Values key;
    for (int col : m_keyColumns)
        key.append(queryRow.value(col));
    if (!m_table->locate(m_keyNames, key, {}))
        throw EDatabaseError(QStringLiteral("Record not found"));
}

void LiveQueryCursor::rerun(const engine::Values &standOn, qint64 fallbackRecNo)
{
    m_query = m_reopen();
    if (!standOn.isEmpty()) {
        QStringList names;
        engine::Values key;
        for (int col : m_keyColumns) {
            names.append(m_query->fields().at(col).name);
            key.append(standOn.value(col));
        }
        if (m_query->locate(names, key, {}))
            return;
    }
    // The written record no longer meets the query's conditions: stand where it was.
    const qint64 n = m_query->recordCount();
    if (n > 0)
        m_query->moveToRecNo(qBound<qint64>(1, fallbackRecNo, n));
}

void LiveQueryCursor::insertRecord(const engine::Values &values)
{
    engine::Values row(m_table->fields().size());
    for (int i = 0; i < m_tableColumn.size(); ++i)
        row[m_tableColumn[i]] = values.value(i);
    const qint64 at = m_query->hasCurrent() ? m_query->recNo() : 1;
    m_table->insertRecord(row);
    // The engine may have filled an autoincrement key: read the written record back.
    engine::Values written(m_tableColumn.size());
    for (int i = 0; i < m_tableColumn.size(); ++i)
        written[i] = m_table->current().value(m_tableColumn[i]);
    rerun(written, at);
}

void LiveQueryCursor::updateRecord(const engine::Values &values)
{
    if (!m_query->hasCurrent())
        throw EDatabaseError(QStringLiteral("Record not found"));
    findInTable(m_query->current());
    engine::Values row = m_table->current();
    for (int i = 0; i < m_tableColumn.size(); ++i)
        row[m_tableColumn[i]] = values.value(i);
    const qint64 at = m_query->recNo();
    m_table->updateRecord(row);
    rerun(values, at);
}

void LiveQueryCursor::deleteRecord()
{
    if (!m_query->hasCurrent())
        throw EDatabaseError(QStringLiteral("Record not found"));
    findInTable(m_query->current());
    const qint64 at = m_query->recNo();
    m_table->deleteRecord();
    rerun({}, at);
}

void LiveQueryCursor::refresh()
{
    const engine::Values here = m_query->hasCurrent() ? m_query->current() : engine::Values();
    const qint64 at = m_query->hasCurrent() ? m_query->recNo() : 1;
    m_table->refresh();
    rerun(here, at);
}

} // namespace vandra::data
