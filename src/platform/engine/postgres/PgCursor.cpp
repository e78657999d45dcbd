#include "platform/engine/postgres/PgCursor.h"

#include "platform/core/Exception.h"

#include <QDataStream>
#include <QMutexLocker>
#include <QIODevice>
#include <algorithm>
#include <cctype>
#include <limits>

#include <libpq-fe.h>

namespace vandra::engine::pg {

namespace {

const Values &emptyValues()
{
    static const Values none;
    return none;
}

bool isText(TFieldType t) { return t == ftString || t == ftMemo || t == ftFmtMemo; }

QByteArray ref(int paramNo) { return '$' + QByteArray::number(paramNo); }

constexpr int MaxCachedRows = 3 * TableCursor::WindowRows;

} // namespace

// --- TableCursor -------------------------------------------------------------------------------

TableCursor::TableCursor(std::shared_ptr<Session> session, std::shared_ptr<const TableInfo> table, const OrderSpec &order,
                         bool readOnly)
    : m_session(std::move(session)), m_table(std::move(table)), m_order(order)
{
    m_canModify = !readOnly && m_table->writable() && (m_table->useCtid || m_table->keyed);
    m_from = m_table->qualified;
    buildKey();
}

void TableCursor::buildKey()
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
}

QByteArray TableCursor::valueExpr(const KeyPart &part, int paramNo) const
{
    if (part.lowered)
        return "lower(" + ref(paramNo) + "::text)";
    return ref(paramNo) + "::" + part.cast;
}

QByteArray TableCursor::comparison(int n, const Params &key, bool after, bool orEqual, Params &params) const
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

QByteArray TableCursor::orderBy(Dir dir) const
{
    QList<QByteArray> out;
    // The server's default puts NULLs last ascending; ours puts them first (see comparison()).
    for (const KeyPart &p : m_parts) {
        const bool descending = p.desc == (dir == Dir::Forward);
        QByteArray term = descending ? p.expr + " DESC" : p.expr;
        if (p.nullable)
            term += descending ? " NULLS LAST" : " NULLS FIRST";
        out << term;
    }
    return out.join(", ");
}

QByteArray TableCursor::identityWhere(const Params &identity, Params &params) const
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

const Values &TableCursor::valuesOf(const Row &row) const
{
    if (!row.decoded) {
        const auto &cols = m_table->columns;
        row.values.resize(cols.size());
        for (int c = 0; c < cols.size(); ++c)
            if (!row.result.isNull(row.row, c))
                row.values[c] = decodeValue(cols[c].type, row.result.raw(row.row, c), row.result.length(row.row, c));
        row.decoded = true;
    }
    return row.values;
}

Params TableCursor::keyOf(const Row &row) const
{
    Params key;
    key.reserve(m_parts.size());
    for (const KeyPart &p : m_parts)
        key << (row.result.isNull(row.row, p.resultColumn) ? Param::null() : Param::text(row.result.bytes(row.row, p.resultColumn)));
    return key;
}

QByteArray TableCursor::fetchSql(Dir dir, const QByteArray &where, int limit) const
{
    QByteArray sql = "SELECT " + m_selectList + " FROM " + m_from;
    if (!where.isEmpty())
        sql += " WHERE " + where;
    sql += " ORDER BY " + orderBy(dir) + " LIMIT " + QByteArray::number(limit);
    return sql;
}

Statement TableCursor::firstStatement() const
{
    // The columns as `*`, so that the rows' own description shows every column the table has now; the
    // result is that of the statement first() runs when the columns are the described ones.
    QList<QByteArray> columns;
    for (const Column &c : m_table->columns)
        columns << c.sql;
    const QByteArray own = m_selectList.mid(columns.join(", ").size());
    const QByteArray star = columns.isEmpty() && !own.isEmpty() ? "*, " + own : "*" + own;
    return Statement{fetchSql(Dir::Forward, {}, FirstWindowRows).replace(7, m_selectList.size(), star), {}};
}

void TableCursor::setFetchedAhead(Result firstRows)
{
    m_ahead = std::move(firstRows);
    m_aheadSql = fetchSql(Dir::Forward, {}, FirstWindowRows);
    m_aheadRun = m_session->statementsRun();
}

QVector<TableCursor::Row> TableCursor::fetch(Dir dir, const QByteArray &where, const Params &params, int limit)
{
    const QByteArray sql = fetchSql(dir, where, limit);
    Result r;
    if (m_ahead.get() && params.isEmpty() && sql == m_aheadSql && m_session->statementsRun() == m_aheadRun)
        r = m_ahead;
    else
        r = m_session->exec(sql, params);
    m_ahead = Result();
    QVector<Row> rows;
    rows.reserve(r.rows());
    for (int i = 0; i < r.rows(); ++i)
        rows << rowFrom(r, i);
    if (dir == Dir::Backward)
        std::reverse(rows.begin(), rows.end());
    return rows;
}

Params TableCursor::identityOf(const Row &row) const
{
    const Params key = keyOf(row);
    Params out;
    for (int i : m_identityParts)
        out << key[i];
    return out;
}

Params TableCursor::userKey(const Values &key, int n) const
{
    Params out;
    for (int i = 0; i < n; ++i)
        out << encodeValue(key[i]);
    return out;
}

void TableCursor::standOn(QVector<Row> rows, int pos, bool knownStart, bool knownEnd)
{
    m_rows = std::move(rows);
    m_pos = pos;
    m_windowAtStart = knownStart;
    m_windowAtEnd = knownEnd;
}

void TableCursor::crack(bool atEnd)
{
    m_rows.clear();
    m_pos = atEnd ? 0 : -1;
    m_windowAtStart = m_windowAtEnd = false;
}

const Values &TableCursor::current() const { return hasCurrent() ? valuesOf(m_rows[m_pos]) : emptyValues(); }

void TableCursor::setOrder(const OrderSpec &order)
{
    ConnectionGuard g(m_session->guard());
    const QByteArray mark = bookmark();
    const OrderSpec previous = m_order;
    m_order = order;
    try {
        buildKey();
    } catch (...) {
        m_order = previous;
        buildKey();
        throw;
    }
    forgetPositions();
    crack(false);
    if (!mark.isEmpty())
        gotoBookmark(mark);
}

bool TableCursor::first()
{
    ConnectionGuard g(m_session->guard());
    const int limit = m_ahead.get() ? FirstWindowRows : WindowRows;
    QVector<Row> rows = fetch(Dir::Forward, {}, {}, limit);
    if (rows.isEmpty()) {
        crack(false);
        return false;
    }
    const bool end = rows.size() < limit;
    standOn(std::move(rows), 0, true, end);
    return true;
}

bool TableCursor::last()
{
    ConnectionGuard g(m_session->guard());
    QVector<Row> rows = fetch(Dir::Backward, {}, {}, WindowRows);
    if (rows.isEmpty()) {
        crack(true);
        return false;
    }
    const bool start = rows.size() < WindowRows;
    const int pos = int(rows.size()) - 1;
    standOn(std::move(rows), pos, start, true);
    return true;
}

bool TableCursor::next()
{
    ConnectionGuard g(m_session->guard());
    if (m_pos < 0) {
        if (m_rows.isEmpty())
            return first();
        m_pos = 0;
        return true;
    }
    if (m_pos >= m_rows.size())
        return false;
    if (m_pos + 1 < m_rows.size()) {
        ++m_pos;
        return true;
    }
    if (m_windowAtEnd) {
        m_pos = int(m_rows.size());
        return false;
    }
    Params params;
    const QByteArray where = comparison(int(m_parts.size()), keyOf(m_rows.last()), true, false, params);
    QVector<Row> batch = fetch(Dir::Forward, where, params, WindowRows);
    m_windowAtEnd = batch.size() < WindowRows;
    if (batch.isEmpty()) {
        m_pos = int(m_rows.size());
        return false;
    }
    m_pos = int(m_rows.size());
    m_rows += batch;
    if (m_rows.size() > MaxCachedRows) {
        const int drop = int(m_rows.size()) - MaxCachedRows;
        m_rows.remove(0, drop);
        m_pos -= drop;
        m_windowAtStart = false;
    }
    return true;
}

bool TableCursor::prior()
{
    ConnectionGuard g(m_session->guard());
    if (m_pos < 0)
        return false;
    if (m_pos >= m_rows.size()) {
        if (m_rows.isEmpty())
            return last();
        m_pos = int(m_rows.size()) - 1;
        return true;
    }
    if (m_pos > 0) {
        --m_pos;
        return true;
    }
    if (m_windowAtStart) {
        m_pos = -1;
        return false;
    }
    Params params;
    const QByteArray where = comparison(int(m_parts.size()), keyOf(m_rows.first()), false, false, params);
    QVector<Row> batch = fetch(Dir::Backward, where, params, WindowRows);
    m_windowAtStart = batch.size() < WindowRows;
    if (batch.isEmpty()) {
        m_pos = -1;
        return false;
    }
    m_pos = int(batch.size()) - 1;
    batch += m_rows;
    m_rows = std::move(batch);
    if (m_rows.size() > MaxCachedRows) {
        m_rows.resize(MaxCachedRows);
        m_windowAtEnd = false;
    }
    return true;
}

QByteArray TableCursor::packKey(const Params &key)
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

Params TableCursor::unpackKey(const QByteArray &blob)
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

QByteArray TableCursor::bookmark() const
{
    if (!hasCurrent())
        return {};
    return packKey(identityOf(m_rows[m_pos]));
}

bool TableCursor::gotoBookmark(const QByteArray &bookmark)
{
    ConnectionGuard g(m_session->guard());
    const Params identity = unpackKey(bookmark);
    if (identity.isEmpty() || identity.size() != m_identityParts.size())
        return false;
    Params params;
    const QByteArray where = identityWhere(identity, params);
    QVector<Row> rows = fetch(Dir::Forward, where, params, 1);
    if (rows.isEmpty())
        return false;
    standOn(std::move(rows), 0, false, false);
    return true;
}

bool TableCursor::seek(const Values &key, SeekMode mode)
{
    ConnectionGuard g(m_session->guard());
    const int orderParts = m_orderParts > 0 ? m_orderParts : int(m_parts.size());
    const int n = std::min(int(key.size()), orderParts);
    if (n == 0)
        return first();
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
    QVector<Row> rows = fetch(Dir::Forward, where, params, WindowRows);
    if (rows.isEmpty()) {
        if (mode == SeekMode::Nearest)
            crack(true);
        return false;
    }
    const bool end = mode == SeekMode::Nearest && rows.size() < WindowRows;
    standOn(std::move(rows), 0, false, end);
    return true;
}

bool TableCursor::locate(const QStringList &fields, const Values &values, const LocateOptions &options)
{
    ConnectionGuard g(m_session->guard());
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
    QVector<Row> rows = fetch(Dir::Forward, conj.join(" AND "), params, 1);
    if (rows.isEmpty())
        return false;
    standOn(std::move(rows), 0, false, false);
    return true;
}

qint64 TableCursor::recordCount()
{
    ConnectionGuard g(m_session->guard());
    if (m_positionsBuilt)
        return m_positions.rows();
    const Result r = m_session->exec("SELECT count(*) FROM " + m_from, {});
    return r.bytes(0, 0).toLongLong();
}

qint64 TableCursor::estimatedCount()
{
    ConnectionGuard g(m_session->guard());
    if (m_positionsBuilt)
        return m_positions.rows();
    const Result r = m_session->exec("SELECT reltuples::bigint FROM pg_class WHERE oid = $1",
                                     {Param::text(QByteArray::number(m_table->oid))});
    const qint64 n = r.rows() ? r.bytes(0, 0).toLongLong() : -1;
    return n >= 0 ? n : recordCount();
}

void TableCursor::forgetPositions()
{
    m_positionsBuilt = false;
    m_positionIndexBuilt = false;
    m_positions = Result();
    m_positionOf.clear();
    m_knownRecNo = 0;
    m_knownIdentity.clear();
    m_nearRecNo = 0;
    m_nearIdentity.clear();
}

void TableCursor::ensurePositions()
{
    if (m_positionsBuilt)
        return;
    // Only the identities travel: a position's full key is read with its row when the cursor goes there.
    QList<QByteArray> exprs;
    for (int i : m_identityParts)
        exprs << m_parts[i].expr;
    m_positions = m_session->exec("SELECT " + exprs.join(", ") + " FROM " + m_from + " ORDER BY " + orderBy(Dir::Forward), {});
    m_positionOf.clear();
    m_positionIndexBuilt = false;
    m_positionsBuilt = true;
}

Params TableCursor::identityAt(qint64 position) const
{
    Params out;
    const int row = int(position);
    for (int c = 0; c < m_identityParts.size(); ++c)
        out << (m_positions.isNull(row, c) ? Param::null() : Param::text(m_positions.bytes(row, c)));
    return out;
}

QByteArray TableCursor::identityHashKey(const Params &identity)
{
    QByteArray out;
    for (const Param &p : identity) {
        const quint32 n = p.isNull ? 0xffffffffu : quint32(p.data.size());
        out.append(reinterpret_cast<const char *>(&n), sizeof n);
        out += p.data;
    }
    return out;
}

qint64 TableCursor::recNo()
{
    ConnectionGuard g(m_session->guard());
    if (!hasCurrent())
        return 0;
    const Params identity = identityOf(m_rows[m_pos]);
    const QByteArray key = identityHashKey(identity);
    if (m_positionsBuilt && m_knownRecNo > 0 && key == m_knownIdentity)
        return m_knownRecNo;
    if (m_nearRecNo > 0 && key == m_nearIdentity)
        return m_nearRecNo;
    // A window read from the start of the order numbers its rows.
    if (m_windowAtStart)
        return m_pos + 1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        ensurePositions();
        if (!m_positionIndexBuilt) {
            const int n = m_positions.rows();
            m_positionOf.reserve(n);
            for (int row = 0; row < n; ++row)
                m_positionOf.insert(identityHashKey(identityAt(row)), row);
            m_positionIndexBuilt = true;
        }
        const auto it = m_positionOf.constFind(key);
        if (it != m_positionOf.constEnd())
            return it.value() + 1;
        forgetPositions();   // the table changed since the positions were read
    }
    return 0;
}

bool TableCursor::recNoKnown()
{
    ConnectionGuard g(m_session->guard());
    if (!hasCurrent() || m_windowAtStart || m_positionIndexBuilt)
        return true;
    const QByteArray key = identityHashKey(identityOf(m_rows[m_pos]));
    return (m_positionsBuilt && m_knownRecNo > 0 && key == m_knownIdentity) || (m_nearRecNo > 0 && key == m_nearIdentity);
}

// Read by key from the current record in both directions, like next() and prior() past the window,
// without the positions; a read back that reaches the start of the order tells the record's number.
qint64 TableCursor::fetchNear(qint64 offset, int count, QVector<Values> &out)
{
    ConnectionGuard g(m_session->guard());
    out.clear();
    if (!hasCurrent() || count <= 0)
        return offset;
    const Row cur = m_rows[m_pos];
    const Params key = keyOf(cur);
    const int n = int(m_parts.size());
    const qint64 end = offset + count;   // offsets [offset, end) are wanted
    constexpr qint64 MaxRead = std::numeric_limits<int>::max();
    qint64 first = offset;
    if (offset < 0) {
        Params params;
        const QByteArray where = comparison(n, key, false, false, params);
        // In cursor order: the last one is the record just before the current one.
        const QVector<Row> before = fetch(Dir::Backward, where, params, int(std::min<qint64>(-offset, MaxRead)));
        const qint64 got = before.size();
        if (got < -offset) {
            first = -got;
            m_nearRecNo = got + 1;
            m_nearIdentity = identityHashKey(identityOf(cur));
        }
        for (qint64 o = first; o < std::min<qint64>(0, end); ++o)
            out << valuesOf(before[int(got + o)]);
    }
    if (end <= 0)
        return first;
    const qint64 from = std::max<qint64>(0, offset);   // the first offset wanted at or after the record
    if (from == 0)
        out << valuesOf(cur);
    const qint64 skip = std::max<qint64>(0, from - 1);   // records after the current one not wanted
    const qint64 wanted = end - std::max<qint64>(1, from);
    if (wanted > 0) {
        Params params;
        const QByteArray where = comparison(n, key, true, false, params);
        const QVector<Row> after = fetch(Dir::Forward, where, params, int(std::min<qint64>(skip + wanted, MaxRead)));
        for (qint64 i = skip; i < after.size(); ++i)
            out << valuesOf(after[int(i)]);
    }
    return first;
}

bool TableCursor::moveToRecNo(qint64 recNo)
{
    ConnectionGuard g(m_session->guard());
    for (int attempt = 0; attempt < 2; ++attempt) {
        ensurePositions();
        if (recNo < 1 || recNo > m_positions.rows())
            return false;
        const Params identity = identityAt(recNo - 1);
        Params byIdentity;
        QVector<Row> landing = fetch(Dir::Forward, identityWhere(identity, byIdentity), byIdentity, 1);
        if (landing.isEmpty()) {
            forgetPositions();   // deleted since the positions were read: read them again
            continue;
        }
        Params params;
        const QByteArray where = comparison(int(m_parts.size()), keyOf(landing.first()), true, false, params);
        QVector<Row> rows = fetch(Dir::Forward, where, params, WindowRows - 1);
        const bool end = rows.size() < WindowRows - 1;
        landing += rows;
        standOn(std::move(landing), 0, recNo == 1, end);
        m_knownRecNo = recNo;
        m_knownIdentity = identityHashKey(identity);
        return true;
    }
    return false;
}

void TableCursor::fetchWindow(qint64 firstRecNo, int count, QVector<Values> &out)
{
    ConnectionGuard g(m_session->guard());
    out.clear();
    if (count <= 0 || firstRecNo < 1)
        return;
    for (int attempt = 0; attempt < 2; ++attempt) {
        ensurePositions();
        if (firstRecNo > m_positions.rows())
            return;
        Params byIdentity;
        const QVector<Row> first = fetch(Dir::Forward, identityWhere(identityAt(firstRecNo - 1), byIdentity), byIdentity, 1);
        if (first.isEmpty()) {
            forgetPositions();
            continue;
        }
        out << valuesOf(first.first());
        if (count > 1) {
            Params params;
            const QByteArray where = comparison(int(m_parts.size()), keyOf(first.first()), true, false, params);
            for (const Row &r : fetch(Dir::Forward, where, params, count - 1))
                out << valuesOf(r);
        }
        return;
    }
}

Param TableCursor::columnValue(int column, const QVariant &value) const
{
    Q_UNUSED(column);
    return encodeValue(value);
}

void TableCursor::throwReadOnly() const
{
    throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
}

void TableCursor::insertRecord(const Values &values)
{
    ConnectionGuard g(m_session->guard());
    if (!m_canModify)
        throwReadOnly();
    const auto &cols = m_table->columns;
    Params params;
    QList<QByteArray> names, refs;
    for (int c = 0; c < cols.size(); ++c) {
        const QVariant v = values.value(c);
        if ((!v.isValid() || v.isNull()) && cols[c].autoInc)
            continue;
        params << columnValue(c, v);
        names << cols[c].sql;
        refs << ref(int(params.size())) + "::" + cols[c].castType;
    }
    QByteArray sql = "INSERT INTO " + m_from;
    sql += names.isEmpty() ? QByteArray(" DEFAULT VALUES") : " (" + names.join(", ") + ") VALUES (" + refs.join(", ") + ')';
    sql += " RETURNING " + m_selectList;
    const Result r = m_session->exec(sql, params);
    forgetPositions();
    standOn({rowFrom(r, 0)}, 0, false, false);
}

void TableCursor::updateRecord(const Values &values)
{
    ConnectionGuard g(m_session->guard());
    if (!m_canModify)
        throwReadOnly();
    if (!hasCurrent())
        throw EDatabaseError(QStringLiteral("No current record"));
    const auto &cols = m_table->columns;
    const Row &row = m_rows[m_pos];
    Params params;
    QList<QByteArray> sets;
    for (int c = 0; c < cols.size() && c < values.size(); ++c) {
        const QVariant &v = values[c];
        const bool isNull = !v.isValid() || v.isNull();
        const QVariant &old = valuesOf(row)[c];
        const bool wasNull = !old.isValid() || old.isNull();
        if (isNull && cols[c].autoInc)
            continue;
        if (isNull == wasNull && (isNull || v == old))
            continue;
        params << columnValue(c, v);
        sets << cols[c].sql + " = " + ref(int(params.size())) + "::" + cols[c].castType;
    }
    if (sets.isEmpty())
        return;
    const QByteArray where = identityWhere(identityOf(row), params);
    const Result r = m_session->exec("UPDATE " + m_from + " SET " + sets.join(", ") + " WHERE " + where + " RETURNING " + m_selectList,
                                     params);
    if (r.rows() == 0)
        throw EDBEngineError(QStringLiteral("Couldn't perform the edit because another user changed the record."));
    forgetPositions();
    standOn({rowFrom(r, 0)}, 0, false, false);
}

void TableCursor::deleteRecord()
{
    ConnectionGuard g(m_session->guard());
    if (!m_canModify)
        throwReadOnly();
    if (!hasCurrent())
        throw EDatabaseError(QStringLiteral("No current record"));
    const Params key = keyOf(m_rows[m_pos]);
    Params params;
    const QByteArray where = identityWhere(identityOf(m_rows[m_pos]), params);
    const Result r = m_session->exec("DELETE FROM " + m_from + " WHERE " + where, params);
    if (r.affected() == 0)
        throw EDBEngineError(QStringLiteral("Couldn't perform the edit because another user changed the record."));
    forgetPositions();
    m_rows.remove(m_pos);
    if (m_pos < m_rows.size())
        return;
    if (!m_windowAtEnd) {
        Params p;
        const QByteArray after = comparison(int(m_parts.size()), key, true, false, p);
        QVector<Row> batch = fetch(Dir::Forward, after, p, WindowRows);
        m_windowAtEnd = batch.size() < WindowRows;
        if (!batch.isEmpty()) {
            m_rows += batch;
            return;
        }
    }
    if (!m_rows.isEmpty()) {
        m_pos = int(m_rows.size()) - 1;
        return;
    }
    Params p;
    const QByteArray before = comparison(int(m_parts.size()), key, false, false, p);
    QVector<Row> batch = fetch(Dir::Backward, before, p, WindowRows);
    if (batch.isEmpty()) {
        crack(false);
        return;
    }
    const bool start = batch.size() < WindowRows;
    const int pos = int(batch.size()) - 1;
    standOn(std::move(batch), pos, start, true);
}

void TableCursor::refresh()
{
    ConnectionGuard g(m_session->guard());
    forgetPositions();
    if (!hasCurrent()) {
        crack(m_pos >= 0);
        return;
    }
    const Row row = m_rows[m_pos];
    Params params;
    QVector<Row> rows = fetch(Dir::Forward, identityWhere(identityOf(row), params), params, 1);
    if (!rows.isEmpty()) {
        standOn(std::move(rows), 0, false, false);
        return;
    }
    Params p;
    rows = fetch(Dir::Forward, comparison(int(m_parts.size()), keyOf(row), true, false, p), p, WindowRows);
    if (rows.isEmpty()) {
        crack(true);
        return;
    }
    const bool end = rows.size() < WindowRows;
    standOn(std::move(rows), 0, false, end);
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

constexpr const char *ResultCursor = "vandra_result";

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
            batch << Statement{QByteArray("DECLARE ") + ResultCursor + " SCROLL CURSOR FOR " + sql, params}
                  << Statement{QByteArray("FETCH FORWARD ") + QByteArray::number(FirstBatchRows) + " FROM " + ResultCursor, {}};
            try {
                out = stream->execPipeline(batch);
            } catch (...) {
                pool->give(nullptr);   // a session that failed mid-batch is not reused
                throw;
            }
            if (std::all_of(out.begin(), out.end(), [](const Session::Outcome &o) { return o.ok; }))
                return std::unique_ptr<QueryCursor>(new QueryCursor(main, pool, std::move(stream), out.last().result));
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

QueryCursor::QueryCursor(std::shared_ptr<Session> session, Result result) : m_main(std::move(session))
{
    m_window.reserve(result.rows());
    for (int r = 0; r < result.rows(); ++r)
        m_window << Row{result, r};
    m_count = result.rows();
    m_serverPos = m_count + 1;
    describe(result, m_window);
}

QueryCursor::QueryCursor(std::shared_ptr<Session> main, std::shared_ptr<SessionPool> pool, std::shared_ptr<Session> stream,
                         Result firstBatch)
    : m_main(std::move(main)), m_pool(std::move(pool)), m_stream(std::move(stream))
{
    const int n = firstBatch.rows();
    for (int r = 0; r < n; ++r)
        m_window << Row{firstBatch, r};
    m_serverPos = n;
    if (n < FirstBatchRows) {
        m_count = n;
        m_serverPos = n + 1;
    }
    describe(firstBatch, m_window);
    releaseWhenHeldWhole();
}

QueryCursor::~QueryCursor() { release(); }

void QueryCursor::release() noexcept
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

void QueryCursor::releaseWhenHeldWhole()
{
    if (m_stream && m_count >= 0 && m_windowStart == 0 && m_window.size() == m_count)
        release();
}

void QueryCursor::describe(const Result &shape, const QVector<Row> &rows)
{
    for (int c = 0; c < shape.columns(); ++c) {
        m_types << shape.type(c);
        m_fields << describeResultColumn(shape.name(c), shape.type(c), shape.typmod(c), shape.fromTable(c));
        // A text expression has no declared length: the longest value of the first batch (the whole
        // result when it fits in one) sizes the field.
        FieldDesc &f = m_fields.last();
        if (f.type == ftString && f.size == 0 && shape.type(c) == OidText)
            for (const Row &r : rows)
                f.size = std::max(f.size, int(r.result.text(r.row, c).size()));
    }
}

Values QueryCursor::rowValues(const Row &row) const
{
    Values v(m_types.size());
    for (int c = 0; c < v.size(); ++c)
        if (!row.result.isNull(row.row, c))
            v[c] = decodeValue(m_types[c], row.result.raw(row.row, c), row.result.length(row.row, c));
    return v;
}

QVector<QueryCursor::Row> QueryCursor::readRange(qint64 first, int n)
{
    QVector<Row> out;
    if (first < 0 || n <= 0 || (m_count >= 0 && first >= m_count))
        return out;
    const qint64 windowEnd = m_windowStart + m_window.size();
    if (!m_stream || (first >= m_windowStart && first + n <= windowEnd) || (m_count >= 0 && first >= m_windowStart && windowEnd == m_count)) {
        for (qint64 i = std::max(first, m_windowStart); i < std::min(first + n, windowEnd); ++i)
            out << m_window[int(i - m_windowStart)];
        return out;
    }
    // From the server cursor: stand before row `first` (MOVE ABSOLUTE 0 is before the first row) and read
    // forward, one round trip either way.
    const QByteArray fetch = "FETCH FORWARD " + QByteArray::number(n) + " FROM " + ResultCursor;
    Result r;
    if (m_serverPos == first) {
        r = m_stream->exec(fetch);
    } else {
        const QVector<Session::Outcome> o = m_stream->execPipeline(
            {Statement{"MOVE ABSOLUTE " + QByteArray::number(first) + " IN " + ResultCursor, {}}, Statement{fetch, {}}});
        for (const auto &x : o)
            if (!x.ok)
                m_stream->raise(x);
        r = o[1].result;
    }
    const int got = r.rows();
    m_serverPos = first + got;
    if (got < n) {
        m_count = first + got;
        m_serverPos = m_count + 1;
    }
    out.reserve(got);
    for (int i = 0; i < got; ++i)
        out << Row{r, i};
    return out;
}

bool QueryCursor::ensureRow(qint64 i, qint64 start)
{
    if (i < 0 || (m_count >= 0 && i >= m_count))
        return false;
    const qint64 windowEnd = m_windowStart + m_window.size();
    if (i >= m_windowStart && i < windowEnd)
        return true;
    if (!m_stream)
        return false;
    if (i == windowEnd) {
        // Walking forward: the next batch joins the window, the oldest rows leave it.
        const QVector<Row> batch = readRange(windowEnd, BatchRows);
        if (batch.isEmpty())
            return false;
        m_window += batch;
        if (m_window.size() > MaxWindowRows) {
            const int drop = int(m_window.size()) - MaxWindowRows;
            m_window.remove(0, drop);
            m_windowStart += drop;
        }
        return true;
    }
    if (i == m_windowStart - 1) {
        // Walking back: the batch before the window joins it.
        const qint64 from = std::max<qint64>(0, m_windowStart - BatchRows);
        QVector<Row> batch = readRange(from, int(m_windowStart - from));
        if (batch.size() != m_windowStart - from)
            return false;
        batch += m_window;
        m_window = std::move(batch);
        m_windowStart = from;
        if (m_window.size() > MaxWindowRows)
            m_window.resize(MaxWindowRows);
        return true;
    }
    start = std::clamp<qint64>(start, 0, i);
    if (i - start >= BatchRows)
        start = i - BatchRows + 1;
    QVector<Row> batch = readRange(start, BatchRows);
    if (i - start >= batch.size())
        return false;
    m_window = std::move(batch);
    m_windowStart = start;
    releaseWhenHeldWhole();
    return true;
}

void QueryCursor::crack(bool atEnd)
{
    m_onRow = false;
    m_current.clear();
    m_pos = atEnd ? (m_count >= 0 ? m_count : m_pos + 1) : -1;
}

bool QueryCursor::moveTo(qint64 i, qint64 windowStart)
{
    if (i < 0) {
        crack(false);
        return false;
    }
    if (!ensureRow(i, windowStart)) {
        crack(true);
        return false;
    }
    m_pos = i;
    m_onRow = true;
    m_current = rowValues(m_window[int(i - m_windowStart)]);
    return true;
}

qint64 QueryCursor::count()
{
    if (m_count < 0) {
        // The server counts what is left without sending it.
        const Result r = m_stream->exec(QByteArray("MOVE FORWARD ALL IN ") + ResultCursor);
        m_count = std::max<qint64>(m_serverPos, 0) + std::max<qint64>(r.affected(), 0);
        m_serverPos = m_count + 1;
    }
    return m_count;
}

void QueryCursor::setOrder(const OrderSpec &order)
{
    if (!order.fields.isEmpty())
        throw EDatabaseError(QStringLiteral("A query result cannot be reordered; use ORDER BY in the query"));
}

bool QueryCursor::first() { ConnectionGuard g(m_main->guard()); return moveTo(0); }

bool QueryCursor::last()
{
    ConnectionGuard g(m_main->guard());
    const qint64 n = count();
    if (n == 0) {
        crack(true);
        return false;
    }
    return moveTo(n - 1, n - BatchRows);
}

bool QueryCursor::next()
{
    ConnectionGuard g(m_main->guard());
    if (!m_onRow && m_pos >= 0)
        return false;   // after the last
    return moveTo(m_pos + 1);
}

bool QueryCursor::prior()
{
    ConnectionGuard g(m_main->guard());
    if (m_pos < 0)
        return false;
    if (!m_onRow) {
        // After the last: the last row, read from the end.
        const qint64 n = count();
        return n > 0 && moveTo(n - 1, n - BatchRows);
    }
    return moveTo(m_pos - 1, m_pos - BatchRows);
}

QByteArray QueryCursor::bookmark() const
{
    return m_onRow ? QByteArray::number(m_pos) : QByteArray();
}

bool QueryCursor::gotoBookmark(const QByteArray &bookmark)
{
    ConnectionGuard g(m_main->guard());
    bool ok = false;
    const qint64 row = bookmark.toLongLong(&ok);
    if (!ok || row < 0 || (m_count >= 0 && row >= m_count))
        return false;
    if (!ensureRow(row, row - BatchRows / 2))
        return false;
    return moveTo(row);
}

bool QueryCursor::seek(const Values &, SeekMode)
{
    throw EDatabaseError(QStringLiteral("A query result has no index to search"));
}

bool QueryCursor::locate(const QStringList &fields, const Values &values, const LocateOptions &options)
{
    ConnectionGuard g(m_main->guard());
    QVector<int> cols;
    for (const QString &f : fields) {
        int found = -1;
        for (int c = 0; c < m_fields.size() && found < 0; ++c)
            if (m_fields[c].name.compare(f, Qt::CaseInsensitive) == 0)
                found = c;
        if (found < 0)
            throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(f));
        cols << found;
    }
    auto matches = [&](const Row &row) {
        for (int i = 0; i < cols.size(); ++i) {
            const QVariant want = values.value(i);
            const bool wantNull = !want.isValid() || want.isNull();
            if (row.result.isNull(row.row, cols[i])) {
                if (!wantNull)
                    return false;
                continue;
            }
            if (wantNull)
                return false;
            const QVariant have = decodeValue(m_types[cols[i]], row.result.raw(row.row, cols[i]), row.result.length(row.row, cols[i]));
            if (isText(m_fields[cols[i]].type)) {
                const Qt::CaseSensitivity cs = options.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
                if (!(options.partialKey ? have.toString().startsWith(want.toString(), cs)
                                         : have.toString().compare(want.toString(), cs) == 0))
                    return false;
            } else if (have != want) {
                return false;
            }
        }
        return true;
    };
    // From the first row on, in batches that are looked at and let go: the window stays where it is
    // until a row matches.
    constexpr int ScanRows = 1000;
    for (qint64 from = 0;; from += ScanRows) {
        const QVector<Row> batch = readRange(from, ScanRows);
        for (int i = 0; i < batch.size(); ++i) {
            if (matches(batch[i])) {
                const qint64 at = from + i;
                // The match and the rows after it become the window.
                QVector<Row> window = batch.mid(i, std::min<qsizetype>(batch.size() - i, MaxWindowRows));
                if (m_stream) {
                    m_window = std::move(window);
                    m_windowStart = at;
                }
                return moveTo(at);
            }
        }
        if (batch.size() < ScanRows)
            return false;
    }
}

qint64 QueryCursor::recordCount()
{
    ConnectionGuard g(m_main->guard());
    return count();
}

qint64 QueryCursor::recNo() { return m_onRow ? m_pos + 1 : 0; }

bool QueryCursor::moveToRecNo(qint64 recNo)
{
    ConnectionGuard g(m_main->guard());
    if (recNo < 1 || (m_count >= 0 && recNo > m_count))
        return false;
    // A window around the row, so that stepping either way from there stays in it.
    if (!ensureRow(recNo - 1, recNo - 1 - BatchRows / 2))
        return false;
    return moveTo(recNo - 1);
}

void QueryCursor::fetchWindow(qint64 firstRecNo, int count, QVector<Values> &rows)
{
    ConnectionGuard g(m_main->guard());
    rows.clear();
    const qint64 first = std::max<qint64>(firstRecNo, 1) - 1;
    const int n = int(firstRecNo + count - 1 - first);
    for (const Row &r : readRange(first, n))
        rows << rowValues(r);
}

void QueryCursor::insertRecord(const Values &) { throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset")); }
void QueryCursor::updateRecord(const Values &) { throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset")); }
void QueryCursor::deleteRecord() { throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset")); }
void QueryCursor::refresh() {}

} // namespace vandra::engine::pg
