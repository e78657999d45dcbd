#include "platform/engine/postgres/PgCursor.h"

#include "platform/core/Exception.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QMutexLocker>
#include <QIODevice>
#include <algorithm>
#include <cctype>
#include <limits>

#include <libpq-fe.h>

namespace vandra::engine::pg {

namespace {

bool isText(TFieldType t) { return t == ftString || t == ftMemo || t == ftFmtMemo; }

QByteArray ref(int paramNo) { return '$' + QByteArray::number(paramNo); }

} // namespace

// --- TableCursor -------------------------------------------------------------------------------

namespace {

// The rows of one result, decoded into values only when someone reads them. It keeps which result
// columns carry the order key and the identity, so a row stays readable whatever the source does later.
class PgBatch final : public KeysetBatch
{
public:
    PgBatch(Result r, std::shared_ptr<const TableInfo> table, QVector<int> keyColumns, QVector<int> identityColumns)
        : result(std::move(r)), m_table(std::move(table)), keyColumns(std::move(keyColumns)),
          identityColumns(std::move(identityColumns)), m_values(size_t(result.rows())), m_decoded(size_t(result.rows()), false)
    {
    }
    int size() const override { return result.rows(); }
    const Values &values(int row) const override
    {
        if (!m_decoded[size_t(row)]) {
            const auto &cols = m_table->columns;
            Values &v = m_values[size_t(row)];
            v.resize(cols.size());
            for (int c = 0; c < cols.size(); ++c)
                if (!result.isNull(row, c))
                    v[c] = decodeValue(cols[c].type, result.raw(row, c), result.length(row, c));
            m_decoded[size_t(row)] = true;
        }
        return m_values[size_t(row)];
    }
    QByteArray identity(int row) const override { return TableSource::packKey(texts(row, identityColumns)); }
    Params texts(int row, const QVector<int> &columns) const
    {
        Params out;
        out.reserve(columns.size());
        for (int c : columns)
            out << (result.isNull(row, c) ? Param::null() : Param::text(result.bytes(row, c)));
        return out;
    }

    Result result;

private:
    std::shared_ptr<const TableInfo> m_table;

public:
    QVector<int> keyColumns;        // result column of each order key part
    QVector<int> identityColumns;   // result column of each identity part

private:
    mutable std::vector<Values> m_values;
    mutable std::vector<bool> m_decoded;
};

const PgBatch &batchOfRow(const KeysetRow &row)
{
    // Every row the core holds came from this driver's reads.
    return static_cast<const PgBatch &>(*row.batch);
}

// The identities of every row in cursor order (the server's result, kept as it came). Which position
// a row has is looked up in an index over them built only when first asked.
class PgPositions final : public KeysetPositions
{
public:
    PgPositions(Result r, int identityParts) : m_result(std::move(r)), m_parts(identityParts) {}
    qint64 size() const override { return m_result.rows(); }
    QByteArray identityAt(qint64 recNo) const override { return identityOfRow(int(recNo - 1)); }
    qint64 recNoOf(const KeysetRow &row) override
    {
        if (!m_indexBuilt) {
            const int n = m_result.rows();
            m_index.reserve(n);
            for (int r = 0; r < n; ++r)
                m_index.insert(identityOfRow(r), r + 1);
            m_indexBuilt = true;
        }
        return m_index.value(row.identity(), 0);
    }

private:
    QByteArray identityOfRow(int row) const
    {
        Params out;
        for (int c = 0; c < m_parts; ++c)
            out << (m_result.isNull(row, c) ? Param::null() : Param::text(m_result.bytes(row, c)));
        return TableSource::packKey(out);
    }

    Result m_result;
    int m_parts;
    QHash<QByteArray, qint64> m_index;
    bool m_indexBuilt = false;
};

} // namespace

TableCursor::TableCursor(std::shared_ptr<Session> session, std::shared_ptr<const TableInfo> table, const OrderSpec &order,
                         bool readOnly)
    : KeysetCursor(std::make_unique<TableSource>(std::move(session), std::move(table), order, readOnly))
{
}

Statement TableCursor::firstStatement() const { return static_cast<const TableSource &>(source()).firstStatement(); }

void TableCursor::setFetchedAhead(Result firstRows) { static_cast<TableSource &>(source()).setFetchedAhead(std::move(firstRows)); }

TableSource::TableSource(std::shared_ptr<Session> session, std::shared_ptr<const TableInfo> table, const OrderSpec &order,
                         bool readOnly)
    : m_session(std::move(session)), m_table(std::move(table)), m_order(order)
{
    m_canModify = !readOnly && m_table->writable() && (m_table->useCtid || m_table->keyed);
    m_from = m_table->qualified;
    buildKey();
}

KeysetWindows TableSource::windows() const
{
    // Every read is a round trip: each asks for a window of rows, a seek included.
    KeysetWindows w;
    // first() and last() read about a screen: opening waits for every row of that window.
    w.edge = TableCursor::FirstWindowRows;
    w.landing = TableCursor::WindowRows;
    w.landingStep = w.edgeStep = w.maxStep = TableCursor::WindowRows;
    w.maxCached = 3 * TableCursor::WindowRows;
    return w;
}

void TableSource::setOrder(const OrderSpec &order)
{
    const OrderSpec previous = m_order;
    m_order = order;
    try {
        buildKey();
    } catch (...) {
        m_order = previous;
        buildKey();
        throw;
    }
}

void TableSource::buildKey()
{
    const auto &cols = m_table->columns;
    m_parts.clear();
    m_identityParts.clear();
    QList<QByteArray> extras;
    int nextResult = int(cols.size());
    for (int i = 0; i < m_order.fields.size(); ++i) {
        const int c = m_table->columnIndex(m_order.fields[i]);
        if (c < 0)
            throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(m_order.fields[i]));
        KeyPart p;
        p.desc = i < m_order.descending.size() && m_order.descending[i];
        p.nullable = !cols[c].notNull;
        p.lowered = m_order.caseInsensitive && isText(cols[c].desc.type);
        if (p.lowered) {
            p.expr = "lower(" + cols[c].sql + ')';
            p.cast = "text";
            p.resultColumn = nextResult++;
            extras << p.expr;
        } else {
            p.expr = cols[c].sql;
            p.cast = cols[c].castType;
            p.resultColumn = c;
        }
        m_parts << p;
    }
    m_orderParts = int(m_parts.size());
    // The identity breaks ties in the direction of the order's first part, so a uniformly descending
    // order stays one row comparison the server can run along an index.
    const bool tieDesc = !m_parts.isEmpty() && m_parts.first().desc;
    if (m_table->useCtid) {
        KeyPart p;
        p.expr = "ctid";
        p.cast = "tid";
        p.nullable = false;
        p.desc = tieDesc;
        p.resultColumn = nextResult++;
        extras << "ctid";
        m_identityParts << int(m_parts.size());
        m_parts << p;
    } else {
        for (int c : m_table->identity) {
            int found = -1;
            for (int i = 0; i < m_orderParts; ++i)
                if (!m_parts[i].lowered && m_parts[i].resultColumn == c)
                    found = i;
            if (found >= 0) {
                m_identityParts << found;
                continue;
            }
            KeyPart p;
            p.expr = cols[c].sql;
            p.cast = cols[c].castType;
            p.nullable = !cols[c].notNull;
            p.desc = tieDesc;
            p.resultColumn = c;
            m_identityParts << int(m_parts.size());
            m_parts << p;
        }
    }
    QList<QByteArray> list;
    for (const Column &c : cols)
        list << c.sql;
    list << extras;
    m_selectList = list.join(", ");
    m_keyColumns.clear();
    for (const KeyPart &p : m_parts)
        m_keyColumns << p.resultColumn;
    m_identityColumns.clear();
    for (int i : m_identityParts)
        m_identityColumns << m_parts[i].resultColumn;
}

QByteArray TableSource::valueExpr(const KeyPart &part, int paramNo) const
{
    if (part.lowered)
        return "lower(" + ref(paramNo) + "::text)";
    return ref(paramNo) + "::" + part.cast;
}

QByteArray TableSource::comparison(int n, const Params &key, bool after, bool orEqual, Params &params) const
{
    QVector<int> refs(n, 0);
    auto value = [&](int i) {
        if (!refs[i]) {
            params << key[i];
            refs[i] = int(params.size());
        }
        return valueExpr(m_parts[i], refs[i]);
    };
    bool uniform = true;
    for (int i = 0; i < n; ++i)
        uniform = uniform && m_parts[i].desc == m_parts[0].desc && !m_parts[i].nullable && !key[i].isNull;
    if (uniform) {
        // One row comparison: what a btree index answers as a range.
        const bool greater = after != m_parts[0].desc;
        QList<QByteArray> lhs, rhs;
        for (int i = 0; i < n; ++i) {
            lhs << m_parts[i].expr;
            rhs << value(i);
        }
        return '(' + lhs.join(", ") + ") " + (greater ? ">" : "<") + (orEqual ? "=" : "") + " (" + rhs.join(", ") + ')';
    }
    auto eq = [&](int i) -> QByteArray {
        return key[i].isNull ? m_parts[i].expr + " IS NULL" : m_parts[i].expr + " = " + value(i);
    };
    // NULL is below every value, as on every other driver: first ascending, last descending.
    auto strict = [&](int i) -> QByteArray {
        const KeyPart &p = m_parts[i];
        const bool greater = after != p.desc;
        if (greater)
            return key[i].isNull ? p.expr + " IS NOT NULL" : p.expr + " > " + value(i);
        if (key[i].isNull)
            return {};
        return p.nullable ? "(" + p.expr + " < " + value(i) + " OR " + p.expr + " IS NULL)" : p.expr + " < " + value(i);
    };
    QList<QByteArray> terms;
    for (int i = 0; i < n; ++i) {
        const QByteArray s = strict(i);
        if (s.isEmpty())
            continue;
        QList<QByteArray> conj;
        for (int j = 0; j < i; ++j)
            conj << eq(j);
        conj << s;
        terms << '(' + conj.join(" AND ") + ')';
    }
    if (orEqual) {
        QList<QByteArray> conj;
        for (int j = 0; j < n; ++j)
            conj << eq(j);
        terms << '(' + conj.join(" AND ") + ')';
    }
    return terms.isEmpty() ? QByteArray("FALSE") : terms.join(" OR ");
}

QByteArray TableSource::orderBy(KeysetDirection dir) const
{
    QList<QByteArray> out;
    // The server's default puts NULLs last ascending; ours puts them first (see comparison()).
    for (const KeyPart &p : m_parts) {
        const bool descending = p.desc == (dir == KeysetDirection::Forward);
        QByteArray term = descending ? p.expr + " DESC" : p.expr;
        if (p.nullable)
            term += descending ? " NULLS LAST" : " NULLS FIRST";
        out << term;
    }
    return out.join(", ");
}

QByteArray TableSource::identityWhere(const Params &identity, Params &params) const
{
    QList<QByteArray> conj;
    for (int i = 0; i < m_identityParts.size(); ++i) {
        const KeyPart &p = m_parts[m_identityParts[i]];
        if (identity[i].isNull) {
            conj << p.expr + " IS NULL";
        } else {
            params << identity[i];
            conj << p.expr + " = " + ref(int(params.size())) + "::" + p.cast;
        }
    }
    return conj.join(" AND ");
}

QByteArray TableSource::fetchSql(KeysetDirection dir, const QByteArray &where, int limit) const
{
    QByteArray sql = "SELECT " + m_selectList + " FROM " + m_from;
    if (!where.isEmpty())
        sql += " WHERE " + where;
    sql += " ORDER BY " + orderBy(dir) + " LIMIT " + QByteArray::number(limit);
    return sql;
}

Statement TableSource::firstStatement() const
{
    // The columns as `*`, so that the rows' own description shows every column the table has now; the
    // result is that of the statement first() runs when the columns are the described ones.
    QList<QByteArray> columns;
    for (const Column &c : m_table->columns)
        columns << c.sql;
    const QByteArray own = m_selectList.mid(columns.join(", ").size());
    const QByteArray star = columns.isEmpty() && !own.isEmpty() ? "*, " + own : "*" + own;
    return Statement{fetchSql(KeysetDirection::Forward, {}, TableCursor::FirstWindowRows).replace(7, m_selectList.size(), star), {}};
}

void TableSource::setFetchedAhead(Result firstRows)
{
    m_ahead = std::move(firstRows);
    m_aheadSql = fetchSql(KeysetDirection::Forward, {}, TableCursor::FirstWindowRows);
    m_aheadRun = m_session->statementsRun();
}

KeysetBatchPtr TableSource::batchOf(Result r) const
{
    return std::make_shared<PgBatch>(std::move(r), m_table, m_keyColumns, m_identityColumns);
}

// A backward read's result is nearest first already: its ORDER BY runs the other way.
KeysetBatchPtr TableSource::fetch(KeysetDirection dir, const QByteArray &where, const Params &params, int limit)
{
    const QByteArray sql = fetchSql(dir, where, limit);
    Result r;
    if (m_ahead.get() && params.isEmpty() && sql == m_aheadSql && m_session->statementsRun() == m_aheadRun)
        r = m_ahead;
    else
        r = m_session->exec(sql, params);
    m_ahead = Result();
    return batchOf(std::move(r));
}

Params TableSource::keyOf(const KeysetRow &row) const
{
    const PgBatch &b = batchOfRow(row);
    return b.texts(row.index, b.keyColumns);
}

Params TableSource::identityOf(const KeysetRow &row) const
{
    const PgBatch &b = batchOfRow(row);
    return b.texts(row.index, b.identityColumns);
}

Params TableSource::userKey(const Values &key, int n) const
{
    Params out;
    for (int i = 0; i < n; ++i)
        out << encodeValue(key[i]);
    return out;
}

QByteArray TableSource::packKey(const Params &key)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << quint32(key.size());
    for (const Param &p : key) {
        s << quint8(p.isNull ? 1 : 0);
        s << p.data;
    }
    return out;
}

Params TableSource::unpackKey(const QByteArray &blob)
{
    Params out;
    QDataStream s(blob);
    quint32 n = 0;
    s >> n;
    if (n > 1024)
        return {};
    for (quint32 i = 0; i < n && s.status() == QDataStream::Ok; ++i) {
        quint8 isNull = 0;
        QByteArray data;
        s >> isNull >> data;
        out << (isNull ? Param::null() : Param::text(data));
    }
    return s.status() == QDataStream::Ok ? out : Params{};
}

KeysetBatchPtr TableSource::fetchFrom(const KeysetRow *from, KeysetDirection dir, int limit)
{
    if (!from)
        return fetch(dir, {}, {}, limit);
    Params params;
    const QByteArray where = comparison(int(m_parts.size()), keyOf(*from), dir == KeysetDirection::Forward, false, params);
    return fetch(dir, where, params, limit);
}

KeysetBatchPtr TableSource::seek(const Values &key, SeekMode mode, int limit)
{
    const int orderParts = m_orderParts > 0 ? m_orderParts : int(m_parts.size());
    const int n = std::min(int(key.size()), orderParts);
    if (n == 0)
        return fetch(KeysetDirection::Forward, {}, {}, limit);
    const Params values = userKey(key, n);
    Params params;
    QByteArray where;
    if (mode == SeekMode::Nearest) {
        where = comparison(n, values, true, true, params);
    } else {
        QList<QByteArray> conj;
        for (int i = 0; i < n; ++i) {
            if (values[i].isNull) {
                conj << m_parts[i].expr + " IS NULL";
            } else {
                params << values[i];
                conj << m_parts[i].expr + " = " + valueExpr(m_parts[i], int(params.size()));
            }
        }
        where = conj.join(" AND ");
    }
    return fetch(KeysetDirection::Forward, where, params, limit);
}

KeysetBatchPtr TableSource::fetchIdentity(const QByteArray &bookmark)
{
    const Params identity = unpackKey(bookmark);
    if (identity.isEmpty() || identity.size() != m_identityParts.size())
        return {};
    Params params;
    const QByteArray where = identityWhere(identity, params);
    return fetch(KeysetDirection::Forward, where, params, 1);
}

KeysetBatchPtr TableSource::locate(const QStringList &fields, const Values &values, const LocateOptions &options)
{
    Params params;
    QList<QByteArray> conj;
    for (int i = 0; i < fields.size(); ++i) {
        const int c = m_table->columnIndex(fields[i]);
        if (c < 0)
            throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(fields[i]));
        const Column &col = m_table->columns[c];
        const QVariant v = values.value(i);
        if (!v.isValid() || v.isNull()) {
            conj << col.sql + " IS NULL";
            continue;
        }
        params << encodeValue(v);
        const QByteArray p = ref(int(params.size()));
        if (isText(col.desc.type) && (options.caseInsensitive || options.partialKey)) {
            const QByteArray lhs = options.caseInsensitive ? "lower(" + col.sql + "::text)" : col.sql + "::text";
            const QByteArray rhs = options.caseInsensitive ? "lower(" + p + "::text)" : p + "::text";
            conj << (options.partialKey ? "starts_with(" + lhs + ", " + rhs + ')' : lhs + " = " + rhs);
        } else {
            conj << col.sql + " = " + p + "::" + col.castType;
        }
    }
    return fetch(KeysetDirection::Forward, conj.join(" AND "), params, 1);
}

qint64 TableSource::count()
{
    const Result r = m_session->exec("SELECT count(*) FROM " + m_from, {});
    return r.bytes(0, 0).toLongLong();
}

qint64 TableSource::estimatedCount()
{
    const Result r = m_session->exec("SELECT reltuples::bigint FROM pg_class WHERE oid = $1",
                                     {Param::text(QByteArray::number(m_table->oid))});
    const qint64 n = r.rows() ? r.bytes(0, 0).toLongLong() : -1;
    return n >= 0 ? n : count();
}

std::unique_ptr<KeysetPositions> TableSource::readPositions()
{
    // Only the identities travel: a position's full key is read with its row when the cursor goes there.
    QList<QByteArray> exprs;
    for (int i : m_identityParts)
        exprs << m_parts[i].expr;
    Result r = m_session->exec("SELECT " + exprs.join(", ") + " FROM " + m_from + " ORDER BY " + orderBy(KeysetDirection::Forward), {});
    return std::make_unique<PgPositions>(std::move(r), int(m_identityParts.size()));
}

void TableSource::throwReadOnly() const
{
    throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
}

KeysetBatchPtr TableSource::insert(const Values &values)
{
    if (!m_canModify)
        throwReadOnly();
    const auto &cols = m_table->columns;
    Params params;
    QList<QByteArray> names, refs;
    for (int c = 0; c < cols.size(); ++c) {
        const QVariant v = values.value(c);
        if ((!v.isValid() || v.isNull()) && cols[c].autoInc)
            continue;
        params << encodeValue(v);
        names << cols[c].sql;
        refs << ref(int(params.size())) + "::" + cols[c].castType;
    }
    QByteArray sql = "INSERT INTO " + m_from;
    sql += names.isEmpty() ? QByteArray(" DEFAULT VALUES") : " (" + names.join(", ") + ") VALUES (" + refs.join(", ") + ')';
    sql += " RETURNING " + m_selectList;
    return batchOf(m_session->exec(sql, params));
}

// A record that another session changed since this cursor read it is never written over: the
// UPDATE matches the row only while every column still reads as it was read. The comparison is in
// the server's own text form of each value (format's %s is the type's output function, which gave
// the text this session read), so it needs no equality operator (json, point, xml have none) and no
// value round trip through the client's types; long values are compared by their digest.
QByteArray TableSource::unchangedSince(const KeysetRow &row, Params &params) const
{
    const PgBatch &b = batchOfRow(row);
    const auto &cols = m_table->columns;
    QByteArray out;
    for (int c = 0; c < cols.size(); ++c) {
        const QByteArray &col = cols[c].sql;
        if (b.result.isNull(row.index, c)) {
            out += " AND " + col + " IS NULL";
            continue;
        }
        const QByteArray text = b.result.bytes(row.index, c);
        if (text.size() > 64) {
            params << Param::text(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
            out += " AND md5(convert_to(format('%s', " + col + "), 'UTF8')) = " + ref(int(params.size()));
        } else {
            params << Param::text(text);
            out += " AND format('%s', " + col + ") = " + ref(int(params.size()));
        }
    }
    return out;
}

// The row comes back by RETURNING: with ctid identity, that is the row's new ctid, which the cursor
// then follows.
KeysetSource::Updated TableSource::update(const KeysetRow &row, const Values &values)
{
    if (!m_canModify)
        throwReadOnly();
    const auto &cols = m_table->columns;
    const Values &was = row.values();
    Params params;
    QList<QByteArray> sets;
    for (int c = 0; c < cols.size() && c < values.size(); ++c) {
        const QVariant &v = values[c];
        const bool isNull = !v.isValid() || v.isNull();
        const QVariant &old = was[c];
        const bool wasNull = !old.isValid() || old.isNull();
        if (isNull && cols[c].autoInc)
            continue;
        if (isNull == wasNull && (isNull || v == old))
            continue;
        params << encodeValue(v);
        sets << cols[c].sql + " = " + ref(int(params.size())) + "::" + cols[c].castType;
    }
    Updated out;
    if (sets.isEmpty()) {
        out.orderKept = true;   // nothing written: the cursor stays as it is
        return out;
    }
    const QByteArray where = identityWhere(identityOf(row), params) + unchangedSince(row, params);
    const Result r = m_session->exec("UPDATE " + m_from + " SET " + sets.join(", ") + " WHERE " + where + " RETURNING " + m_selectList,
                                     params);
    if (r.rows() == 0)
        throw EDBEngineError(QStringLiteral("Couldn't perform the edit because another user changed the record."));
    out.row = batchOf(r);
    return out;
}

void TableSource::remove(const KeysetRow &row)
{
    if (!m_canModify)
        throwReadOnly();
    Params params;
    const QByteArray where = identityWhere(identityOf(row), params);
    const Result r = m_session->exec("DELETE FROM " + m_from + " WHERE " + where, params);
    if (r.affected() == 0)
        throw EDBEngineError(QStringLiteral("Couldn't perform the edit because another user changed the record."));
}

// --- SessionPool -------------------------------------------------------------------------------

std::shared_ptr<Session> SessionPool::take()
{
    std::shared_ptr<Session> s;
    {
        QMutexLocker lock(&m_mutex);
        while (!m_idle.isEmpty() && !s) {
            s = m_idle.takeLast();
            if (PQstatus(s->conn()) != CONNECTION_OK)
                s.reset();
        }
    }
    if (s) {
        // The answer to the COMMIT of the result it served last is read now (it has long arrived); a
        // session still in a transaction after it (the COMMIT failed) or lost is not used.
        try {
            s->settle();
        } catch (const EDatabaseError &) {
            s.reset();
        }
        if (s && s->inTransaction())
            s.reset();
    }
    if (!s) {
        s = m_main->clone();
        // Reports of the borrowed session go wherever the connection's own go (nowhere once the
        // connection is gone: it clears the main session's handler).
        std::weak_ptr<Session> main = m_main;
        s->progress = [main](int percent, const QString &message) {
            if (auto m = main.lock(); m && m->progress)
                m->progress(percent, message);
        };
    }
    QMutexLocker lock(&m_mutex);
    m_borrowed.erase(std::remove_if(m_borrowed.begin(), m_borrowed.end(), [](const auto &w) { return w.expired(); }),
                     m_borrowed.end());
    m_borrowed << s;
    return s;
}

void SessionPool::give(std::shared_ptr<Session> session)
{
    QMutexLocker lock(&m_mutex);
    m_borrowed.erase(std::remove_if(m_borrowed.begin(), m_borrowed.end(),
                                    [&](const auto &w) { return w.expired() || w.lock() == session; }),
                     m_borrowed.end());
    if (session && PQstatus(session->conn()) == CONNECTION_OK && (session->answerPending() || !session->inTransaction())
        && m_idle.size() < 2)
        m_idle << std::move(session);
}

void SessionPool::cancelBorrowed()
{
    QVector<std::shared_ptr<Session>> busy;
    {
        QMutexLocker lock(&m_mutex);
        for (const auto &w : m_borrowed)
            if (auto s = w.lock())
                busy << s;
    }
    for (const auto &s : busy)
        s->cancel();
}

void SessionPool::noteSetting(const QByteArray &statement)
{
    // SET [SESSION] name {TO | =} value, SET name TO DEFAULT, SET TIME ZONE ..., RESET name, RESET ALL.
    // SET LOCAL and the transaction forms (SET TRANSACTION, SET CONSTRAINTS, SET SESSION
    // CHARACTERISTICS) end with their transaction and need nothing.
    QByteArray text = statement.trimmed();
    while (text.endsWith(';'))
        text.chop(1);
    if (text.contains(';'))
        return;   // a script: its statements are not told apart here
    const QList<QByteArray> words = text.simplified().split(' ');
    if (words.size() < 2)
        return;
    const QByteArray verb = words[0].toUpper(), second = words[1].toUpper();
    QByteArray local;
    if (verb == "SET") {
        if (second == "LOCAL" || second == "TRANSACTION" || second == "CONSTRAINTS"
            || (second == "SESSION" && words.size() > 2 && words[2].toUpper() == "CHARACTERISTICS"))
            return;
        QByteArray rest = text.mid(text.indexOf(words[1]));
        if (second == "SESSION")
            rest = rest.mid(rest.indexOf(words[2]));
        local = "SET LOCAL " + rest;
    } else if (verb == "RESET") {
        if (second == "ALL") {
            QMutexLocker lock(&m_mutex);
            m_settings.clear();
            return;
        }
        local = "SET LOCAL " + words[1] + " TO DEFAULT";
    } else {
        return;
    }
    QMutexLocker lock(&m_mutex);
    // A bound, not a policy: programs set a handful of things.
    if (m_settings.size() >= 64)
        m_settings.removeFirst();
    m_settings << local;
}

QVector<QByteArray> SessionPool::localSettings() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings;
}

// --- QueryCursor -------------------------------------------------------------------------------

namespace {

constexpr const char *ServerCursor = "vandra_result";

// The first keyword of a statement, past blanks, comments and opening parentheses.
QByteArray firstKeyword(const QByteArray &sql)
{
    qsizetype i = 0;
    const qsizetype n = sql.size();
    for (;;) {
        while (i < n && (std::isspace(uchar(sql[i])) || sql[i] == '('))
            ++i;
        if (i + 1 < n && sql[i] == '-' && sql[i + 1] == '-') {
            while (i < n && sql[i] != '\n')
                ++i;
        } else if (i + 1 < n && sql[i] == '/' && sql[i + 1] == '*') {
            const qsizetype end = sql.indexOf("*/", i + 2);
            i = end < 0 ? n : end + 2;
        } else {
            break;
        }
    }
    qsizetype j = i;
    while (j < n && std::isalpha(uchar(sql[j])))
        ++j;
    return sql.mid(i, j - i).toUpper();
}

// Errors after which the statement is not tried again on the connection's own session: the user
// cancelled it, or the server or the connection is in trouble.
bool worthRetrying(const QString &sqlState)
{
    return !(sqlState.startsWith(QLatin1String("57")) || sqlState.startsWith(QLatin1String("08"))
             || sqlState.startsWith(QLatin1String("53")) || sqlState.startsWith(QLatin1String("58")));
}

} // namespace

namespace {

// A result read from the server cursor of a session borrowed from the pool, or a result held whole
// (rows of a Result). The first batch came with the DECLARE and serves the first read.
class PgResultSource final : public ResultSource
{
public:
    // Held whole: every row is in `whole`.
    PgResultSource(std::shared_ptr<Session> main, Result whole)
        : m_main(std::move(main)), m_rows(std::move(whole)), m_held(true)
    {
        describe();
    }
    // Streamed: `firstBatch` is rows [0, firstBatch.rows()) and the server cursor stands after them.
    // `asked`: the rows the first FETCH asked for; fewer came at the end of the result.
    PgResultSource(std::shared_ptr<Session> main, std::shared_ptr<SessionPool> pool, std::shared_ptr<Session> stream,
                   Result firstBatch, int asked)
        : m_main(std::move(main)), m_pool(std::move(pool)), m_stream(std::move(stream)), m_rows(std::move(firstBatch)),
          m_server(m_rows.rows()), m_serverAtEnd(m_rows.rows() < asked)
    {
        describe();
    }
    ~PgResultSource() override { release(); }

    const QVector<FieldDesc> &fields() const override { return m_fields; }
    qint64 position() const override { return m_next; }
    void describeFrom(const std::deque<Values> &firstRows) override;
    int fetch(int count, std::vector<Values> &out) override;
    qint64 skip(qint64 count) override;
    void restart() override { rewindTo(0); }
    bool rewindTo(qint64 ordinal) override;
    void release() noexcept override;
    ThreadGuardState &guard() const override { return m_main->guard(); }

    bool streaming() const { return m_stream != nullptr; }

private:
    void describe();
    void append(const Result &r, int from, int count, std::vector<Values> &out) const;

    std::shared_ptr<Session> m_main;     // whose guard guards the cursor
    std::shared_ptr<SessionPool> m_pool;
    std::shared_ptr<Session> m_stream;   // the borrowed session with the open server cursor, or null
    Result m_rows;                       // held whole: the result; streamed: the first batch
    bool m_held = false;                 // m_rows is the whole result
    QVector<FieldDesc> m_fields;
    QVector<Oid> m_types;
    qint64 m_next = 0;                   // ordinal of the row fetch() gives next
    qint64 m_server = 0;                 // streamed: where the server cursor stands (rows before it)
    qint64 m_moveTo = -1;                // streamed: a MOVE ABSOLUTE sent with the next FETCH
    bool m_serverAtEnd = false;          // streamed: the first batch was the whole result
};

void PgResultSource::describe()
{
    for (int c = 0; c < m_rows.columns(); ++c) {
        m_types << m_rows.type(c);
        m_fields << describeResultColumn(m_rows.name(c), m_rows.type(c), m_rows.typmod(c), m_rows.fromTable(c));
    }
}

void PgResultSource::describeFrom(const std::deque<Values> &firstRows)
{
    // A text expression has no declared length: the longest value of the first rows (the whole
    // result when it fits in them) sizes the field.
    for (int c = 0; c < m_fields.size(); ++c) {
        FieldDesc &f = m_fields[c];
        if (f.type == ftString && f.size == 0 && m_types[c] == OidText)
            for (const Values &r : firstRows)
                f.size = std::max(f.size, int(r[c].toString().size()));
    }
}

void PgResultSource::append(const Result &r, int from, int count, std::vector<Values> &out) const
{
    for (int row = from; row < from + count; ++row) {
        Values v(m_types.size());
        for (int c = 0; c < v.size(); ++c)
            if (!r.isNull(row, c))
                v[c] = decodeValue(m_types[c], r.raw(row, c), r.length(row, c));
        out.push_back(std::move(v));
    }
}

int PgResultSource::fetch(int count, std::vector<Values> &out)
{
    if (count <= 0)
        return 0;
    if (m_held || (m_moveTo < 0 && m_next < m_rows.rows() && m_server == m_rows.rows())) {
        // From the rows at hand: the whole result, or the first batch (the server cursor after it).
        const int n = int(std::min<qint64>(count, m_rows.rows() - m_next));
        append(m_rows, int(m_next), n, out);
        m_next += n;
        if (n == count || m_held || !m_stream || m_serverAtEnd)
            return n;
        return n + fetch(count - n, out);
    }
    if (!m_stream)
        return 0;
    const QByteArray fetch = "FETCH FORWARD " + QByteArray::number(count) + " FROM " + ServerCursor;
    Result r;
    if (m_moveTo < 0) {
        r = m_stream->exec(fetch);
    } else {
        // Stand before the row (MOVE ABSOLUTE 0 is before the first) and read on: one round trip.
        const QVector<Session::Outcome> o = m_stream->execPipeline(
            {Statement{"MOVE ABSOLUTE " + QByteArray::number(m_moveTo) + " IN " + ServerCursor, {}}, Statement{fetch, {}}});
        for (const auto &x : o)
            if (!x.ok)
                m_stream->raise(x);
        r = o[1].result;
        m_moveTo = -1;
    }
    const int got = r.rows();
    append(r, 0, got, out);
    m_next += got;
    m_server = m_next;
    m_rows = Result();   // the first batch is read once
    return got;
}

qint64 PgResultSource::skip(qint64 count)
{
    if (count <= 0)
        return 0;
    if (m_held) {
        const qint64 n = std::min<qint64>(count, m_rows.rows() - m_next);
        m_next += n;
        return n;
    }
    if (!m_stream)
        return 0;
    if (m_moveTo >= 0) {
        m_stream->exec("MOVE ABSOLUTE " + QByteArray::number(m_moveTo) + " IN " + ServerCursor);
        m_server = m_moveTo;
        m_moveTo = -1;
    } else if (m_server != m_next) {
        m_stream->exec("MOVE ABSOLUTE " + QByteArray::number(m_next) + " IN " + ServerCursor);
        m_server = m_next;
    }
    m_rows = Result();
    // The server counts the rows it moves over without sending them.
    const QByteArray n = count > std::numeric_limits<int>::max() ? QByteArray("ALL") : QByteArray::number(count);
    const Result r = m_stream->exec("MOVE FORWARD " + n + " IN " + ServerCursor);
    const qint64 moved = std::clamp<qint64>(r.affected(), 0, count);
    m_next += moved;
    m_server = m_next;
    return moved;
}

bool PgResultSource::rewindTo(qint64 ordinal)
{
    if (m_held || (m_server == m_rows.rows() && ordinal < m_rows.rows())) {
        m_next = ordinal;
        m_moveTo = -1;
        return true;
    }
    if (!m_stream)
        return false;
    // Sent with the next FETCH (the server keeps the positions: its cursor is the positional array).
    m_next = ordinal;
    m_moveTo = ordinal;
    return true;
}

void PgResultSource::release() noexcept
{
    if (!m_stream)
        return;
    std::shared_ptr<Session> s = std::move(m_stream);
    m_stream.reset();
    // Ends the transaction, and with it the server cursor and the pooler's hold on a server
    // connection. Nobody waits for the answer: the session reads it before its next statement. A
    // session that cannot send it is dropped (closing it ends the transaction on the server); nothing
    // of the result is lost either way, it was only read.
    if (s->sendAndForget("COMMIT"))
        m_pool->give(std::move(s));
    else
        m_pool->give(nullptr);
}

} // namespace

std::unique_ptr<QueryCursor> QueryCursor::open(const std::shared_ptr<Session> &main, const std::shared_ptr<SessionPool> &pool,
                                               const QByteArray &sql, const Params &params)
{
    const QByteArray keyword = firstKeyword(sql);
    const bool query = keyword == "SELECT" || keyword == "WITH" || keyword == "VALUES" || keyword == "TABLE";
    if (query && !main->inTransaction()) {
        std::shared_ptr<Session> stream;
        try {
            stream = pool->take();
        } catch (const EDatabaseError &) {
            // No second session to be had (the server's connection limit, say): the result is read
            // whole on the connection's own, as it would be inside a transaction.
        }
        if (stream) {
            QVector<Session::Outcome> out;
            QVector<Statement> batch{Statement{"BEGIN", {}}};
            for (const QByteArray &setting : pool->localSettings())
                batch << Statement{setting, {}};
            batch << Statement{QByteArray("DECLARE ") + ServerCursor + " SCROLL CURSOR FOR " + sql, params}
                  << Statement{QByteArray("FETCH FORWARD ") + QByteArray::number(FirstBatchRows) + " FROM " + ServerCursor, {}};
            try {
                out = stream->execPipeline(batch);
            } catch (...) {
                pool->give(nullptr);   // a session that failed mid-batch is not reused
                throw;
            }
            if (std::all_of(out.begin(), out.end(), [](const Session::Outcome &o) { return o.ok; }))
                return std::unique_ptr<QueryCursor>(
                    new QueryCursor(std::make_unique<PgResultSource>(main, pool, std::move(stream), out.last().result, FirstBatchRows)));
            QString state;
            for (const auto &o : out)
                if (!o.ok && !o.sqlState.isEmpty() && state.isEmpty())
                    state = o.sqlState;
            try {
                if (stream->inTransaction())
                    stream->execScript("ROLLBACK");
                pool->give(stream);
            } catch (const EDatabaseError &) {
                pool->give(nullptr);
            }
            if (!worthRetrying(state)) {
                for (const auto &o : out)
                    if (!o.ok && !o.sqlState.isEmpty())
                        stream->raise(o);
            }
        }
    }
    return std::make_unique<QueryCursor>(main, main->exec(sql, params));
}

QueryCursor::QueryCursor(std::shared_ptr<Session> session, Result result)
    : QueryCursor(std::make_unique<PgResultSource>(std::move(session), std::move(result)))
{
}

QueryCursor::QueryCursor(std::unique_ptr<ResultSource> source)
    : ResultCursor(std::move(source), ResultWindow{FirstBatchRows, BatchRows, BatchRows, MaxWindowRows, 1000})
{
}

QueryCursor::~QueryCursor() = default;

bool QueryCursor::streaming() const { return static_cast<const PgResultSource &>(source()).streaming(); }

} // namespace vandra::engine::pg
