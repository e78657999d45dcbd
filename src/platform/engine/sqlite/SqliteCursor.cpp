#include "platform/engine/sqlite/SqliteCursor.h"
#include "platform/engine/sqlite/SqliteFolding.h"

#include "platform/core/Exception.h"
#include "platform/engine/sqlite/SqliteTypes.h"

#include <QDateTime>
#include <QMultiHash>
#include <QMutex>
#include <QRegularExpression>
#include <algorithm>
#include <limits>
#include <numeric>

namespace vandra::engine::sqlitedrv {

namespace {

// The top-level items of a SELECT's result list and the text from its FROM on, found by a small
// lexer that skips quoted text, comments and parenthesised parts. Empty when the text is not one
// plain SELECT.
struct SelectParts {
    QStringList items;
    QString tail;   // "FROM ..." to the end
};

SelectParts splitSelect(const QString &sql)
{
    SelectParts out;
    const int n = int(sql.size());
    int depth = 0, itemStart = -1;
    auto wordAt = [&](int i, QLatin1String w) {
        if (i + int(w.size()) > n || sql.mid(i, int(w.size())).compare(w, Qt::CaseInsensitive) != 0)
            return false;
        const bool before = i == 0 || !(sql.at(i - 1).isLetterOrNumber() || sql.at(i - 1) == QLatin1Char('_'));
        const int e = i + int(w.size());
        const bool after = e >= n || !(sql.at(e).isLetterOrNumber() || sql.at(e) == QLatin1Char('_'));
        return before && after;
    };
    for (int i = 0; i < n; ++i) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            for (++i; i < n && sql.at(i) != close; ++i) {
            }
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            while (i < n && sql.at(i) != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            const int e = sql.indexOf(QLatin1String("*/"), i + 2);
            i = e < 0 ? n : e + 1;
            continue;
        }
        if (c == QLatin1Char('(')) {
            ++depth;
            continue;
        }
        if (c == QLatin1Char(')')) {
            --depth;
            continue;
        }
        if (depth != 0)
            continue;
        if (itemStart < 0) {
            if (wordAt(i, QLatin1String("SELECT"))) {
                itemStart = i + 6;
                i += 5;
            } else if (!c.isSpace()) {
                return {};   // WITH, VALUES, PRAGMA ...
            }
            continue;
        }
        if (c == QLatin1Char(',')) {
            out.items << sql.mid(itemStart, i - itemStart).trimmed();
            itemStart = i + 1;
        } else if (wordAt(i, QLatin1String("FROM"))) {
            out.items << sql.mid(itemStart, i - itemStart).trimmed();
            out.tail = sql.mid(i);
            return out;
        }
    }
    return {};
}

// MIN(x) and MAX(x) are the value of x: a column's declared type carries over to them, which
// SQLite does not report for expressions. Found by preparing "SELECT x FROM ..." (never run).
QString minMaxDeclaredType(sqlite3 *db, const SelectParts &parts, int column)
{
    if (column >= parts.items.size())
        return {};
    static const QRegularExpression re(
        QStringLiteral("^(?:min|max)\\s*\\(\\s*([A-Za-z_][\\w$]*(?:\\s*\\.\\s*[A-Za-z_][\\w$]*)?|\"[^\"]+\"(?:\\.\"[^\"]+\")?)\\s*\\)"
                       "(?:\\s+(?:as\\s+)?(?:[A-Za-z_][\\w$]*|\"[^\"]*\"))?$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(parts.items.at(column));
    if (!m.hasMatch())
        return {};
    const QByteArray probe = (QStringLiteral("SELECT ") + m.captured(1) + QLatin1Char(' ') + parts.tail).toUtf8();
    sqlite3_stmt *h = nullptr;
    if (sqlite3_prepare_v2(db, probe.constData(), int(probe.size()), &h, nullptr) != SQLITE_OK || !h) {
        sqlite3_finalize(h);
        return {};
    }
    const char *decl = sqlite3_column_count(h) == 1 ? sqlite3_column_decltype(h, 0) : nullptr;
    const QString out = decl ? QString::fromUtf8(decl) : QString();
    sqlite3_finalize(h);
    return out;
}

// Window sizes: the first (or last) screen of a table comes in one statement of one screen; windows
// then grow while the user keeps moving the same way. A seek, locate or bookmark reads the landing
// record only.
constexpr int kScreen = 40;
constexpr int kFirstWindow = 16;   // query cursors: rows stepped before the first is shown (they type expression columns)
constexpr int kMaxWindow = 400;

const QString kReadOnly = QStringLiteral("Cannot modify a read-only dataset");

bool isText(TFieldType t) { return t == ftString || t == ftMemo || t == ftFmtMemo; }

QString asciiLower(const QString &s)
{
    QString r = s;
    for (QChar &c : r)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + 32);
    return r;
}

// The smallest string greater than every string starting with `prefix` (code-point order, which is
// SQLite's byte order of UTF-8); empty when there is none.
QString prefixUpperBound(const QString &prefix)
{
    QList<uint> cps = prefix.toUcs4();
    while (!cps.isEmpty()) {
        uint &last = cps.last();
        if (last < 0x10FFFF) {
            ++last;
            if (last >= 0xD800 && last <= 0xDFFF)
                last = 0xE000;
            return QString::fromUcs4(reinterpret_cast<const char32_t *>(cps.constData()), cps.size());
        }
        cps.removeLast();
    }
    return {};
}

} // namespace

// === SqliteTableCursor ========================================================================

namespace {

// Rows of one read, with their rowids and order keys for the reads that start from them.
class SqliteBatch final : public KeysetBatch
{
public:
    std::vector<SqliteTableSource::Row> rows;
    int size() const override { return int(rows.size()); }
    const Values &values(int row) const override { return rows[size_t(row)].values; }
    QByteArray identity(int row) const override { return numberBookmark(rows[size_t(row)].rowid); }
};

const SqliteTableSource::Row &rowOf(const KeysetRow &r)
{
    // Every row the core holds came from this driver's reads.
    return static_cast<const SqliteBatch &>(*r.batch).rows[size_t(r.index)];
}

KeysetBatchPtr batchOf(std::vector<SqliteTableSource::Row> rows)
{
    auto b = std::make_shared<SqliteBatch>();
    b->rows = std::move(rows);
    return b;
}

class SqlitePositions final : public KeysetPositions
{
public:
    SqlitePositions(SqliteTableSource &source, std::vector<qint64> rowids) : m_source(source), m_rowids(std::move(rowids)) {}
    qint64 size() const override { return qint64(m_rowids.size()); }
    QByteArray identityAt(qint64 recNo) const override { return numberBookmark(m_rowids[size_t(recNo - 1)]); }
    qint64 recNoOf(const KeysetRow &row) override { return m_source.placeOf(m_rowids, rowOf(row)); }

private:
    SqliteTableSource &m_source;
    std::vector<qint64> m_rowids;
};

} // namespace

SqliteTableCursor::SqliteTableCursor(std::shared_ptr<SqliteState> st, const TableDesc &desc, const OrderSpec &order,
                                     bool readOnly)
    : KeysetCursor(std::make_unique<SqliteTableSource>(std::move(st), desc, order, readOnly))
{
}

SqliteTableCursor::~SqliteTableCursor() = default;

SqliteTableSource::SqliteTableSource(std::shared_ptr<SqliteState> st, const TableDesc &desc, const OrderSpec &order,
                                     bool readOnly)
    : m_st(std::move(st)), m_cache(*m_st), m_table(quoteIdent(desc.name)), m_fields(desc.fields),
      m_indexes(desc.indexes), m_readOnly(readOnly)
{
    QStringList cols{QStringLiteral("rowid")};
    for (const FieldDesc &f : m_fields) {
        cols << quoteIdent(f.name);
        m_notNull << (f.required || f.type == ftAutoInc);
    }
    m_selectList = cols.join(QStringLiteral(", "));
    applyOrder(order);
}

SqliteTableSource::~SqliteTableSource() = default;

KeysetWindows SqliteTableSource::windows() const
{
    // The first (or last) screen of a table comes in one statement of one screen; reads then grow
    // while the user keeps moving the same way. A seek, locate or bookmark reads the landing record only.
    KeysetWindows w;
    w.edge = kScreen;
    w.landing = 1;
    w.landingStep = kScreen;
    w.edgeStep = kScreen * 2;
    w.maxStep = kMaxWindow;
    w.maxCached = kMaxWindow * 2;
    return w;
}

int SqliteTableSource::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
}

void SqliteTableSource::setOrder(const OrderSpec &order) { applyOrder(order); }
void SqliteTableSource::applyOrder(const OrderSpec &order)
{
    QStringList names = order.fields;
    QVector<bool> desc = order.descending;
    bool ci = order.caseInsensitive;
    if (names.isEmpty()) {
        // The primary order: the primary key, else the rowid.
        for (const IndexDesc &ix : m_indexes) {
            if (!(ix.options & ixPrimary))
                continue;
            names = ix.fieldList();
            const QStringList descFields = ix.descFields.isEmpty() ? QStringList{} : ix.descFields.split(QLatin1Char(';'));
            desc.clear();
            for (const QString &n : names)
                desc << (descFields.isEmpty() ? bool(ix.options & ixDescending) : descFields.contains(n, Qt::CaseInsensitive));
            ci = ix.options & ixCaseInsensitive;
            break;
        }
    }
    QVector<KeyCol> keys;
    for (int i = 0; i < names.size(); ++i) {
        const int fi = fieldIndex(names[i]);
        const bool textCi = ci && isText(m_fields[fi].type);
        keys.push_back({fi, quoteIdent(m_fields[fi].name) + (textCi ? QStringLiteral(" COLLATE NOCASE") : QString()),
                        i < desc.size() && desc[i], !m_notNull[fi]});
    }
    // Ties are broken by rowid in the direction the order's index stores them, so that SQLite walks
    // the index without sorting.
    bool rowidDesc = !keys.isEmpty() && keys.last().desc;
    for (const IndexDesc &ix : m_indexes) {
        const QStringList fl = ix.fieldList();
        if (keys.isEmpty() || fl.size() < keys.size())
            continue;
        bool match = true;
        for (int i = 0; i < keys.size() && match; ++i)
            match = fl[i].compare(m_fields[keys[i].field].name, Qt::CaseInsensitive) == 0;
        if (!match || (isText(m_fields[keys.last().field].type) && bool(ix.options & ixCaseInsensitive) != ci))
            continue;
        const QString lastName = fl[keys.size() - 1];
        const bool ixDesc = ix.descFields.isEmpty() ? bool(ix.options & ixDescending)
                                                    : ix.descFields.split(QLatin1Char(';')).contains(lastName, Qt::CaseInsensitive);
        rowidDesc = keys.last().desc != ixDesc;
        if (ix.options & ixPrimary && ix.name.isEmpty() && fl.size() == 1 && m_fields[keys.last().field].type == ftAutoInc)
            rowidDesc = keys.last().desc;   // the rowid itself
        break;
    }
    m_keys = keys;
    m_rowidDesc = rowidDesc;
    m_fetchStmts.clear();
    m_order = order;
}

QString SqliteTableSource::orderBy(bool forward) const
{
    QStringList parts;
    for (const KeyCol &k : m_keys)
        parts << k.expr + ((k.desc == forward) ? QStringLiteral(" DESC") : QString());
    parts << ((m_rowidDesc == forward) ? QStringLiteral("rowid DESC") : QStringLiteral("rowid"));
    return parts.join(QStringLiteral(", "));
}

// The rows after the position at level i, given equality on the columns before i. Parameters: ?k+1
// is key value k, ?nKeys+1 the rowid. An empty result means "every row".
QString SqliteTableSource::afterLevel(int i, const Values &key, int nKeys, bool withRowid, bool forward) const
{
    if (i == nKeys) {
        if (!withRowid)
            return {};
        return QStringLiteral("rowid %1 ?%2").arg(forward != m_rowidDesc ? QLatin1Char('>') : QLatin1Char('<')).arg(nKeys + 1);
    }
    const KeyCol &k = m_keys[i];
    const bool up = forward != k.desc;   // moving towards greater values of this column
    const QString rest = afterLevel(i + 1, key, nKeys, withRowid, forward);
    const QString &e = k.expr;
    const QString p = QStringLiteral("?%1").arg(i + 1);
    if (!key[i].isValid() || key[i].isNull()) {
        // NULL is the smallest value and never compares.
        if (up)
            return rest.isEmpty() ? QString() : QStringLiteral("(%1 IS NOT NULL OR (%1 IS NULL AND %2))").arg(e, rest);
        return rest.isEmpty() ? QStringLiteral("%1 IS NULL").arg(e) : QStringLiteral("(%1 IS NULL AND %2)").arg(e, rest);
    }
    if (up)
        return rest.isEmpty() ? QStringLiteral("%1 >= %2").arg(e, p)
                              : QStringLiteral("(%1 > %2 OR (%1 = %2 AND %3))").arg(e, p, rest);
    const QString nulls = k.nullable ? QStringLiteral(" OR %1 IS NULL").arg(e) : QString();
    return rest.isEmpty() ? QStringLiteral("(%1 <= %2%3)").arg(e, p, nulls)
                          : QStringLiteral("(%1 < %2%3 OR (%1 = %2 AND %4))").arg(e, p, nulls, rest);
}

// The conditions, in fetch order, whose rows together follow the position. The first column gets a
// plain range so that SQLite seeks on the order's index; rows whose first column is NULL (where the
// direction reaches them) come as a segment of their own, because an OR with IS NULL would make SQLite
// walk the whole index.
QStringList SqliteTableSource::segments(const Values &key, int nKeys, bool withRowid, bool forward) const
{
    if (nKeys == 0) {
        if (!withRowid)
            return {QString()};
        return {afterLevel(0, key, 0, true, forward)};
    }
    const KeyCol &k = m_keys[0];
    const bool up = forward != k.desc;
    const QString &e = k.expr;
    const QString rest = afterLevel(1, key, nKeys, withRowid, forward);
    auto both = [](const QString &a, const QString &b) { return b.isEmpty() ? a : a + QStringLiteral(" AND ") + b; };
    if (!key[0].isValid() || key[0].isNull()) {
        const QString nullPart = both(QStringLiteral("%1 IS NULL").arg(e), rest);
        if (up)
            return {nullPart, QStringLiteral("%1 IS NOT NULL").arg(e)};
        return {nullPart};
    }
    QString range;
    if (up)
        range = both(QStringLiteral("%1 >= ?1").arg(e), rest.isEmpty() ? QString() : QStringLiteral("(%1 > ?1 OR %2)").arg(e, rest));
    else
        range = both(QStringLiteral("%1 <= ?1").arg(e), rest.isEmpty() ? QString() : QStringLiteral("(%1 < ?1 OR %2)").arg(e, rest));
    if (!up && k.nullable)
        return {range, QStringLiteral("%1 IS NULL").arg(e)};
    return {range};
}

void SqliteTableSource::readRow(Stmt &s, Row &row) const
{
    sqlite3_stmt *h = s.handle();
    row.rowid = sqlite3_column_int64(h, 0);
    row.values.resize(m_fields.size());
    ReadPlace where{nullptr, ReadPlace::Rowid, row.rowid};
    for (int i = 0; i < m_fields.size(); ++i) {
        where.field = &m_fields[i].name;
        row.values[i] = readValue(h, i + 1, m_fields[i].type, where);
    }
    row.key.resize(m_keys.size());
    for (int k = 0; k < m_keys.size(); ++k) {
        // Where the value read is the stored value itself (text in a text field, a real in a float
        // field), the key shares it instead of decoding the column twice.
        const int f = m_keys[k].field;
        const int storage = sqlite3_column_type(h, f + 1);
        const TFieldType t = m_fields[f].type;
        if ((storage == SQLITE_TEXT && isText(t)) || (storage == SQLITE_FLOAT && (t == ftFloat || t == ftCurrency || t == ftBCD)))
            row.key[k] = row.values[f];
        else
            row.key[k] = readStored(h, f + 1);
    }
}

void SqliteTableSource::fetchFrom(const Values &key, int nKeys, bool withRowid, qint64 rowid, bool forward, int limit,
                                  std::vector<Row> &out)
{
    // The statements depend only on the shape of the position (how many key values, which are NULL,
    // the direction); they are built once per shape and order.
    quint64 shape = quint64(nKeys) | (quint64(withRowid) << 8) | (quint64(forward) << 9);
    for (int i = 0; i < nKeys && i < 50; ++i)
        if (!key[i].isValid() || key[i].isNull())
            shape |= quint64(1) << (10 + i);
    auto memo = nKeys < 50 ? m_fetchStmts.find(shape) : m_fetchStmts.end();
    if (memo == m_fetchStmts.end()) {
        QVector<Stmt *> stmts;
        const QString order = orderBy(forward);
        for (const QString &seg : segments(key, nKeys, withRowid, forward)) {
            QString sql = QStringLiteral("SELECT %1 FROM %2").arg(m_selectList, m_table);
            if (!seg.isEmpty())
                sql += QStringLiteral(" WHERE ") + seg;
            sql += QStringLiteral(" ORDER BY %1 LIMIT ?%2").arg(order).arg(nKeys + 2);
            stmts << &m_cache.get(sql);
        }
        memo = m_fetchStmts.insert(shape, stmts);
    }
    out.reserve(size_t(limit));
    for (Stmt *stmt : std::as_const(*memo)) {
        if (int(out.size()) >= limit)
            break;
        Stmt &s = *stmt;
        struct Reset {
            Stmt &s;
            ~Reset() { s.reset(); }
        } reset{s};
        for (int i = 0; i < nKeys; ++i)
            if (key[i].isValid() && !key[i].isNull())
                s.bind(i + 1, key[i]);
        if (withRowid)
            s.bindInt(nKeys + 1, rowid);
        s.bindInt(nKeys + 2, limit - int(out.size()));
        while (s.step()) {
            out.emplace_back();
            readRow(s, out.back());
        }
    }
}

bool SqliteTableSource::fetchByRowid(qint64 rowid, Row &row)
{
    Stmt &s = m_cache.get(QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?1").arg(m_selectList, m_table));
    struct Reset {
        Stmt &s;
        ~Reset() { s.reset(); }
    } reset{s};
    s.bindInt(1, rowid);
    if (!s.step())
        return false;
    readRow(s, row);
    return true;
}

KeysetBatchPtr SqliteTableSource::fetchOne(qint64 rowid)
{
    std::vector<Row> rows(1);
    if (!fetchByRowid(rowid, rows[0]))
        return {};
    return batchOf(std::move(rows));
}

KeysetBatchPtr SqliteTableSource::fetchFrom(const KeysetRow *from, KeysetDirection dir, int limit)
{
    std::vector<Row> rows;
    const bool forward = dir == KeysetDirection::Forward;
    if (!from) {
        fetchFrom({}, 0, false, 0, forward, limit, rows);
    } else {
        const Row &r = rowOf(*from);
        fetchFrom(r.key, int(m_keys.size()), true, r.rowid, forward, limit, rows);
    }
    return batchOf(std::move(rows));
}

KeysetBatchPtr SqliteTableSource::seek(const Values &key, SeekMode mode, int limit)
{
    if (key.size() > m_keys.size())
        throw EDatabaseError(QStringLiteral("The key has %1 values but the order has %2 fields").arg(key.size()).arg(m_keys.size()));
    Values stored(key.size());
    for (int i = 0; i < key.size(); ++i) {
        const FieldDesc &f = m_fields[m_keys[i].field];
        if (!toStored(key[i], f.type, &stored[i]))
            throw EDatabaseError(QStringLiteral("Invalid key value for field '%1'").arg(f.name));
    }
    std::vector<Row> rows;
    fetchFrom(stored, int(key.size()), false, 0, true, limit, rows);
    if (mode == SeekMode::Exact) {
        // The rows from the nearest on that carry the key itself.
        auto differs = [&](const Row &r) {
            for (int i = 0; i < key.size(); ++i) {
                const bool ci = m_order.caseInsensitive && isText(m_fields[m_keys[i].field].type);
                if (compareValues(r.key[i], stored[i], ci) != 0)
                    return true;
            }
            return false;
        };
        rows.erase(std::find_if(rows.begin(), rows.end(), differs), rows.end());
    }
    return batchOf(std::move(rows));
}

KeysetBatchPtr SqliteTableSource::fetchIdentity(const QByteArray &identity)
{
    qint64 rowid;
    if (!numberFromBookmark(identity, &rowid))
        return {};
    return fetchOne(rowid);
}

KeysetBatchPtr SqliteTableSource::locate(const QStringList &fields, const Values &values, const LocateOptions &options)
{
    if (fields.size() != values.size() || fields.isEmpty())
        throw EDatabaseError(QStringLiteral("Locate needs one value per field"));
    QStringList conds;
    Values binds;
    auto param = [&](const QVariant &v) {
        binds << v;
        return QStringLiteral("?%1").arg(binds.size());
    };
    for (int i = 0; i < fields.size(); ++i) {
        const int fi = fieldIndex(fields[i]);
        const FieldDesc &f = m_fields[fi];
        const QString col = quoteIdent(f.name);
        const QVariant &v = values[i];
        if (!v.isValid() || v.isNull()) {
            conds << col + QStringLiteral(" IS NULL");
            continue;
        }
        if (isText(f.type)) {
            const QString s = v.toString();
            // Prefixes become ranges rather than LIKE patterns: no wildcard in the value can widen
            // the match, and a NOCASE index on the column serves the case-insensitive range.
            // Letters beyond ASCII need the folding collation (NOCASE leaves 'Ã' and 'ã' apart); the
            // range then runs over folded text.
            const bool folding = options.caseInsensitive && !foldsAsAscii(s);
            const QString coll = !options.caseInsensitive ? QStringLiteral(" COLLATE BINARY")
                                 : folding ? QStringLiteral(" COLLATE ") + QLatin1String(kFoldingCollation)
                                           : QStringLiteral(" COLLATE NOCASE");
            if (options.partialKey) {
                const QString lo = folding ? s.toCaseFolded() : options.caseInsensitive ? asciiLower(s) : s;
                if (lo.isEmpty()) {
                    conds << col + QStringLiteral(" IS NOT NULL");
                    continue;
                }
                QString c = col + coll + QStringLiteral(" >= ") + param(lo);
                const QString hi = prefixUpperBound(lo);
                if (!hi.isEmpty())
                    c += QStringLiteral(" AND ") + col + coll + QStringLiteral(" < ") + param(hi);
                conds << c;
            } else {
                conds << col + coll + QStringLiteral(" = ") + param(s);
            }
            continue;
        }
        QVariant stored;
        if (!toStored(v, f.type, &stored))
            throw EDatabaseError(QStringLiteral("Invalid value for field '%1'").arg(f.name));
        conds << col + QStringLiteral(" = ") + param(stored);
    }
    m_st->beginOperation(QStringLiteral("Locating record"));
    // With no index on any located field, SQLite would walk the order's index and read each row it
    // passes from the table (a random read per row: half a minute at ten million rows). A scan of the
    // table in storage order with the matches sorted is one sequential read whatever the order.
    bool served = false;
    for (const QString &name : fields) {
        if (m_fields[fieldIndex(name)].type == ftAutoInc)
            served = true;
        for (const IndexDesc &ix : m_indexes)
            if (!(ix.options & ixExpression) && ix.fieldList().value(0).compare(name, Qt::CaseInsensitive) == 0)
                served = true;
    }
    const QString sql = QStringLiteral("SELECT %1 FROM %2%5 WHERE %3 ORDER BY %4 LIMIT 1")
                            .arg(m_selectList, m_table, conds.join(QStringLiteral(" AND ")), orderBy(true),
                                 served || m_keys.isEmpty() ? QString() : QStringLiteral(" NOT INDEXED"));
    Stmt &s = m_cache.get(sql);
    struct Reset {
        Stmt &s;
        ~Reset() { s.reset(); }
    } reset{s};
    for (int i = 0; i < binds.size(); ++i)
        s.bind(i + 1, binds[i]);
    if (!s.step())
        return {};
    std::vector<Row> rows(1);
    readRow(s, rows[0]);
    return batchOf(std::move(rows));
}

qint64 SqliteTableSource::knownCount() const
{
    return m_countGeneration == m_st->writeGeneration ? m_count : -1;
}

qint64 SqliteTableSource::count()
{
    if (knownCount() < 0) {
        m_st->beginOperation(QStringLiteral("Counting records"));
        Stmt &s = m_cache.get(QStringLiteral("SELECT COUNT(*) FROM %1").arg(m_table));
        struct Reset {
            Stmt &s;
            ~Reset() { s.reset(); }
        } reset{s};
        s.step();
        m_count = sqlite3_column_int64(s.handle(), 0);
        m_countGeneration = m_st->writeGeneration;
    }
    return m_count;
}

qint64 SqliteTableSource::estimatedCount()
{
    if (knownCount() >= 0)
        return m_count;
    // The rowid range costs two b-tree descents; gaps left by deletes make it an overestimate. Each
    // bound is a query of its own: SQLite answers a lone MIN or MAX from the b-tree's edge, but an
    // expression over both from a scan of the whole table.
    Stmt &s = m_cache.get(QStringLiteral("SELECT COALESCE((SELECT MAX(rowid) FROM %1) - (SELECT MIN(rowid) FROM %1) + 1, 0)")
                              .arg(m_table));
    struct Reset {
        Stmt &s;
        ~Reset() { s.reset(); }
    } reset{s};
    s.step();
    return sqlite3_column_int64(s.handle(), 0);
}

std::unique_ptr<KeysetPositions> SqliteTableSource::readPositions()
{
    // Reserved up front: growing a vector of ten million ids would briefly need twice the memory.
    const qint64 n = count();
    std::vector<qint64> rowids;
    rowids.reserve(size_t(n));
    m_st->beginOperation(QStringLiteral("Reading record positions"));
    Stmt s(*m_st, QStringLiteral("SELECT rowid FROM %1 ORDER BY %2").arg(m_table, orderBy(true)));
    while (s.step())
        rowids.push_back(sqlite3_column_int64(s.handle(), 0));
    return std::make_unique<SqlitePositions>(*this, std::move(rowids));
}

qint64 SqliteTableSource::placeOf(const std::vector<qint64> &rowids, const Row &row)
{
    // The array is in cursor order, so "comes after `row`" is false up to the row and true beyond
    // it: a binary search with SQLite itself comparing (its collations, NULL placement), one rowid
    // lookup per probe.
    const int n = int(m_keys.size());
    Stmt &s = m_cache.get(QStringLiteral("SELECT 1 FROM %1 WHERE rowid = ?%2 AND %3")
                              .arg(m_table).arg(n + 2).arg(afterLevel(0, row.key, n, true, true)));
    size_t lo = 0, hi = rowids.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        bool after;
        {
            struct Reset {
                Stmt &s;
                ~Reset() { s.reset(); }
            } reset{s};
            for (int i = 0; i < n; ++i)
                if (row.key[i].isValid() && !row.key[i].isNull())
                    s.bind(i + 1, row.key[i]);
            s.bindInt(n + 1, row.rowid);
            s.bindInt(n + 2, rowids[mid]);
            after = s.step();
        }
        if (after)
            hi = mid;
        else
            lo = mid + 1;
    }
    if (lo > 0 && rowids[lo - 1] == row.rowid)
        return qint64(lo);
    // The table changed under the array (another connection wrote): fall back to a scan.
    const auto it = std::find(rowids.begin(), rowids.end(), row.rowid);
    return it == rowids.end() ? 0 : qint64(it - rowids.begin()) + 1;
}

void SqliteTableSource::requireModify() const
{
    if (m_readOnly)
        throw EDatabaseError(kReadOnly);
}

// Column names and stored values for an insert or update; null autoincrement values are left to
// SQLite (insert) or unchanged (update).
void SqliteTableSource::setClause(const Values &values, QVector<QVariant> &stored, QStringList &cols, bool insert,
                                  const Values *unchanged) const
{
    if (values.size() > m_fields.size())
        throw EDatabaseError(QStringLiteral("%1 values given for %2 fields").arg(values.size()).arg(m_fields.size()));
    for (int i = 0; i < m_fields.size(); ++i) {
        const FieldDesc &f = m_fields[i];
        const QVariant v = i < values.size() ? values[i] : QVariant();
        if (f.type == ftAutoInc && (!v.isValid() || v.isNull()))
            continue;
        if (!insert && i >= values.size())
            continue;
        // A field the edit did not change is not written: fewer bytes, no index entry rewritten,
        // and another writer's change to it stays.
        if (!insert && unchanged && i < unchanged->size()) {
            const QVariant &was = (*unchanged)[i];
            const bool vNull = !v.isValid() || v.isNull(), wasNull = !was.isValid() || was.isNull();
            if (vNull && wasNull)
                continue;
            if (!vNull && !wasNull && v.typeId() == was.typeId() && v == was)
                continue;
        }
        QVariant s;
        if (!toStored(v, f.type, &s))
            throw EDatabaseError(QStringLiteral("Invalid value for field '%1'").arg(f.name));
        cols << quoteIdent(f.name);
        stored << s;
    }
}

KeysetBatchPtr SqliteTableSource::insert(const Values &values)
{
    requireModify();
    QVector<QVariant> stored;
    QStringList cols;
    setClause(values, stored, cols, true);
    QString sql;
    if (cols.isEmpty()) {
        sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_table);
    } else {
        QStringList params;
        for (int i = 0; i < cols.size(); ++i)
            params << QStringLiteral("?%1").arg(i + 1);
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(m_table, cols.join(QStringLiteral(", ")), params.join(QStringLiteral(", ")));
    }
    Stmt &s = m_cache.get(sql);
    {
        struct Reset {
            Stmt &s;
            ~Reset() { s.reset(); }
        } reset{s};
        for (int i = 0; i < stored.size(); ++i)
            s.bind(i + 1, stored[i]);
        s.step();
    }
    const qint64 rowid = sqlite3_last_insert_rowid(m_st->db);
    m_st->changed();
    return fetchOne(rowid);
}

KeysetSource::Updated SqliteTableSource::update(const KeysetRow &current, const Values &values)
{
    requireModify();
    const Row &was = rowOf(current);
    QVector<QVariant> stored;
    QStringList cols;
    setClause(values, stored, cols, false, &was.values);
    const qint64 rowid = was.rowid;
    const bool countKnown = knownCount() >= 0;
    if (!cols.isEmpty()) {
        // A record that another writer (a table of this process or another program) changed or
        // deleted since it was read is never written over: the comparison and the write are one
        // transaction (a savepoint, so it nests in the user's), and a refused post writes nothing.
        auto run = [this](const QString &sql) {
            Stmt &st = m_cache.get(sql);
            struct Reset {
                Stmt &s;
                ~Reset() { s.reset(); }
            } reset{st};
            st.step();
        };
        run(QStringLiteral("SAVEPOINT vandra_post"));
        try {
            Row now;
            if (!fetchByRowid(rowid, now) || now.values != was.values)
                throw EDBEngineError(QStringLiteral("Record changed by another user"));
            QStringList sets;
            for (int i = 0; i < cols.size(); ++i)
                sets << QStringLiteral("%1 = ?%2").arg(cols[i]).arg(i + 1);
            Stmt &s = m_cache.get(QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?%3").arg(m_table, sets.join(QStringLiteral(", "))).arg(cols.size() + 1));
            struct Reset {
                Stmt &s;
                ~Reset() { s.reset(); }
            } reset{s};
            for (int i = 0; i < stored.size(); ++i)
                s.bind(i + 1, stored[i]);
            s.bindInt(cols.size() + 1, rowid);
            s.step();
            run(QStringLiteral("RELEASE vandra_post"));
        } catch (...) {
            sqlite3_exec(m_st->db, "ROLLBACK TO vandra_post; RELEASE vandra_post", nullptr, nullptr, nullptr);
            throw;
        }
        m_st->changed();
    }
    Updated out;
    std::vector<Row> rows(1);
    if (!fetchByRowid(rowid, rows[0]))
        return out;
    // Our own update that left the order's key alone moves no record and changes no count: the
    // positions and the count stay (a post must not make the next paint read the whole order).
    out.orderKept = rows[0].key == was.key;
    if (out.orderKept && countKnown)
        m_countGeneration = m_st->writeGeneration;
    out.row = batchOf(std::move(rows));
    return out;
}

void SqliteTableSource::remove(const KeysetRow &current)
{
    requireModify();
    Stmt &s = m_cache.get(QStringLiteral("DELETE FROM %1 WHERE rowid = ?1").arg(m_table));
    struct Reset {
        Stmt &s;
        ~Reset() { s.reset(); }
    } reset{s};
    s.bindInt(1, rowOf(current).rowid);
    s.step();
    m_st->changed();
}

// === SqliteQueryCursor ========================================================================

namespace {

// Rows a streaming query cursor holds at most (a few screens of a grid on either side of the current
// row). A step back past the window runs the statement again, so the window reaches far back.
constexpr ResultWindow kQueryWindow{kFirstWindow, 1, 1024, 2048, 1000};

// The statement's result, stepped on demand. Moving before the row the statement gives next runs it
// again (its bindings kept) and steps there without decoding. (Rows of a statement run again are
// those committed by then: a change by another connection meanwhile can shift them.)
class SqliteResultSource final : public ResultSource
{
public:
    SqliteResultSource(std::shared_ptr<SqliteState> st, std::unique_ptr<Stmt> stmt);

    const QVector<FieldDesc> &fields() const override { return m_fields; }
    qint64 position() const override { return m_stmtPos; }
    void describeFrom(const std::deque<Values> &firstRows) override;
    int fetch(int count, std::vector<Values> &out) override;
    qint64 skip(qint64 count) override;
    void restart() override { reset(); }
    bool rerun() override { reset(); return true; }
    ThreadGuardState &guard() const override { return m_st->guard; }

    sqlite3_stmt *handle() const { return m_stmt->handle(); }
    // Ends the statement's read (and the file lock it holds) where it stands.
    void park()
    {
        if (m_stmtPos > 0)
            reset();
    }

private:
    void reset()
    {
        sqlite3_reset(m_stmt->handle());
        m_stmtPos = 0;
    }
    // One step; false at the end, where the statement is reset (ending its read transaction, the
    // bindings kept for a later run). A failed step leaves it reset too: a later read starts over.
    bool step();

    std::shared_ptr<SqliteState> m_st;
    std::unique_ptr<Stmt> m_stmt;
    QVector<FieldDesc> m_fields;
    QVector<TFieldType> m_readAs;  // ftUnknown: by the value's storage class (expression columns)
    qint64 m_stmtPos = 0;          // ordinal of the next row the statement gives
};

SqliteResultSource::SqliteResultSource(std::shared_ptr<SqliteState> st, std::unique_ptr<Stmt> stmt)
    : m_st(std::move(st)), m_stmt(std::move(stmt))
{
    sqlite3_stmt *h = m_stmt->handle();
    const int n = sqlite3_column_count(h);
    SelectParts select;
    bool splitDone = false;
    for (int i = 0; i < n; ++i) {
        QString decl = QString::fromUtf8(sqlite3_column_decltype(h, i));
        const QString name = QString::fromUtf8(sqlite3_column_name(h, i));
        if (decl.isEmpty()) {
            if (!splitDone) {
                select = splitSelect(QString::fromUtf8(sqlite3_sql(h)));
                splitDone = true;
            }
            decl = minMaxDeclaredType(sqlite3_db_handle(h), select, i);
        }
        if (!decl.isEmpty()) {
            m_fields << fieldFromDeclaredType(name, decl, false, false);
            m_readAs << m_fields.last().type;
        } else {
            FieldDesc f;
            f.name = name;
            m_fields << f;
            m_readAs << ftUnknown;
        }
    }
}

void SqliteResultSource::describeFrom(const std::deque<Values> &firstRows)
{
    // Expression columns have no declared type: the first value of the first rows names it.
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_readAs[i] != ftUnknown)
            continue;
        FieldDesc &f = m_fields[i];
        f.type = ftString;
        for (const Values &row : firstRows) {
            const QVariant &v = row[i];
            if (!v.isValid() || v.isNull())
                continue;
            switch (v.typeId()) {
            case QMetaType::Int: case QMetaType::LongLong: f.type = ftInteger; break;
            case QMetaType::Double: f.type = ftFloat; break;
            case QMetaType::QByteArray: f.type = ftBlob; break;
            default: f.type = ftString; break;
            }
            break;
        }
        if (f.type == ftString)
            for (const Values &row : firstRows)
                f.size = std::max<int>(f.size, int(row[i].toString().size()));
    }
}

bool SqliteResultSource::step()
{
    bool more;
    try {
        more = m_stmt->step();
    } catch (...) {
        reset();
        throw;
    }
    if (!more)
        reset();
    return more;
}

int SqliteResultSource::fetch(int count, std::vector<Values> &out)
{
    sqlite3_stmt *h = m_stmt->handle();
    int got = 0;
    for (; got < count; ++got) {
        if (!step())
            break;
        Values row(m_fields.size());
        ReadPlace where{nullptr, ReadPlace::ResultRow, m_stmtPos + 1};
        try {
            for (int i = 0; i < m_fields.size(); ++i) {
                where.field = &m_fields[i].name;
                row[i] = readValue(h, i, m_readAs[i], where);
            }
        } catch (...) {
            // A value that does not decode: as after a failed step, a later read starts over.
            reset();
            throw;
        }
        ++m_stmtPos;
        out.push_back(std::move(row));
    }
    return got;
}

qint64 SqliteResultSource::skip(qint64 count)
{
    qint64 done = 0;
    for (; done < count; ++done) {
        if (!step())
            break;
        ++m_stmtPos;
    }
    return done;
}

// Streaming query cursors by database file, for parkReadersOfOthers().
struct Readers {
    QMutex mutex;
    QMultiHash<QString, SqliteQueryCursor *> byFile;
};
Readers &readers()
{
    static Readers r;
    return r;
}

} // namespace

SqliteQueryCursor::SqliteQueryCursor(std::shared_ptr<SqliteState> st, std::unique_ptr<Stmt> stmt)
    : ResultCursor(std::make_unique<SqliteResultSource>(st, std::move(stmt)), kQueryWindow), m_st(std::move(st))
{
    sqlite3_stmt *h = static_cast<SqliteResultSource &>(source()).handle();
    if (const char *file = sqlite3_db_filename(sqlite3_db_handle(h), "main"); file && *file) {
        m_file = QString::fromUtf8(file);
        QMutexLocker lock(&readers().mutex);
        readers().byFile.insert(m_file, this);
    }
}

SqliteQueryCursor::~SqliteQueryCursor()
{
    if (!m_file.isEmpty()) {
        QMutexLocker lock(&readers().mutex);
        readers().byFile.remove(m_file, this);
    }
}

void SqliteQueryCursor::park() { static_cast<SqliteResultSource &>(source()).park(); }

void SqliteQueryCursor::parkReadersOfOthers(const SqliteState &writer)
{
    const char *file = sqlite3_db_filename(writer.db, "main");
    if (!file || !*file)
        return;
    const QString path = QString::fromUtf8(file);
    QMutexLocker lock(&readers().mutex);
    const auto range = readers().byFile.equal_range(path);
    for (auto it = range.first; it != range.second; ++it) {
        SqliteQueryCursor *c = it.value();
        if (c->m_st.get() == &writer)
            continue;   // the writer's own reads do not block it
        try {
            ConnectionGuard g(c->m_st->guard);
            c->park();
        } catch (const EDatabaseError &) {
            // Its thread is inside a call: it is parked on a later retry of the busy writer.
        }
    }
}

} // namespace vandra::engine::sqlitedrv
