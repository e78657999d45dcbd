#include "platform/engine/sqlite/SqliteCursor.h"
#include "platform/engine/sqlite/SqliteFolding.h"

#include "platform/core/Exception.h"
#include "platform/engine/sqlite/SqliteTypes.h"

#include <QDateTime>
#include <QMultiHash>
#include <QMutex>
#include <QRegularExpression>
#include <QtEndian>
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
const QString kNoCurrent = QStringLiteral("No current record");

bool isText(TFieldType t) { return t == ftString || t == ftMemo || t == ftFmtMemo; }

QByteArray encodeId(qint64 id)
{
    QByteArray b(8, Qt::Uninitialized);
    qToBigEndian(id, b.data());
    return b;
}

bool decodeId(const QByteArray &b, qint64 *id)
{
    if (b.size() != 8)
        return false;
    *id = qFromBigEndian<qint64>(b.constData());
    return true;
}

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

SqliteTableCursor::SqliteTableCursor(std::shared_ptr<SqliteState> st, const TableDesc &desc, const OrderSpec &order,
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
    m_generation = m_st->writeGeneration;
}

SqliteTableCursor::~SqliteTableCursor() = default;

int SqliteTableCursor::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
}

void SqliteTableCursor::applyOrder(const OrderSpec &order)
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

void SqliteTableCursor::checkGeneration()
{
    if (m_generation == m_st->writeGeneration)
        return;
    m_generation = m_st->writeGeneration;
    m_count = -1;
    m_rowids.clear();
    m_rowids.shrink_to_fit();
    m_haveRowids = false;
    m_recNo = 0;
}

QString SqliteTableCursor::orderBy(bool forward) const
{
    QStringList parts;
    for (const KeyCol &k : m_keys)
        parts << k.expr + ((k.desc == forward) ? QStringLiteral(" DESC") : QString());
    parts << ((m_rowidDesc == forward) ? QStringLiteral("rowid DESC") : QStringLiteral("rowid"));
    return parts.join(QStringLiteral(", "));
}

// The rows after the position at level i, given equality on the columns before i. Parameters: ?k+1
// is key value k, ?nKeys+1 the rowid. An empty result means "every row".
QString SqliteTableCursor::afterLevel(int i, const Values &key, int nKeys, bool withRowid, bool forward) const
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
QStringList SqliteTableCursor::segments(const Values &key, int nKeys, bool withRowid, bool forward) const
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

void SqliteTableCursor::readRow(Stmt &s, Row &row) const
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

void SqliteTableCursor::fetchFrom(const Values &key, int nKeys, bool withRowid, qint64 rowid, bool forward, int limit,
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

void SqliteTableCursor::fetchEdge(bool forward, int limit, std::vector<Row> &out)
{
    fetchFrom({}, 0, false, 0, forward, limit, out);
}

bool SqliteTableCursor::fetchByRowid(qint64 rowid, Row &row)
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

void SqliteTableCursor::standOn(Row row, qint64 recNo)
{
    m_window.clear();
    m_window.push_back(std::move(row));
    m_pos = 0;
    m_recNo = recNo;
    m_growForward = m_growBackward = kScreen;
}

const Values &SqliteTableCursor::current() const { return m_pos >= 0 ? m_window[m_pos].values : m_empty; }

void SqliteTableCursor::setOrder(const OrderSpec &order)
{
    ConnectionGuard g(m_st->guard);
    checkGeneration();
    const bool had = m_pos >= 0;
    const qint64 rowid = had ? m_window[m_pos].rowid : 0;
    applyOrder(order);
    m_rowids.clear();
    m_rowids.shrink_to_fit();
    m_haveRowids = false;
    m_recNo = 0;
    m_window.clear();
    m_pos = -1;
    Row row;
    if (had && fetchByRowid(rowid, row))
        standOn(std::move(row), 0);
}

bool SqliteTableCursor::first()
{
    ConnectionGuard g(m_st->guard);
    checkGeneration();
    std::vector<Row> rows;
    fetchEdge(true, kScreen, rows);
    m_window = std::move(rows);
    m_growForward = m_growBackward = kScreen * 2;
    if (m_window.empty()) {
        m_pos = -1;
        m_crack = Crack::Eof;
        m_recNo = 0;
        return false;
    }
    m_pos = 0;
    m_recNo = 1;
    return true;
}

bool SqliteTableCursor::last()
{
    ConnectionGuard g(m_st->guard);
    checkGeneration();
    std::vector<Row> rows;
    fetchEdge(false, kScreen, rows);
    std::reverse(rows.begin(), rows.end());
    m_window = std::move(rows);
    m_growForward = m_growBackward = kScreen * 2;
    if (m_window.empty()) {
        m_pos = -1;
        m_crack = Crack::Bof;
        m_recNo = 0;
        return false;
    }
    m_pos = int(m_window.size()) - 1;
    m_recNo = m_count >= 0 ? m_count : (m_haveRowids ? qint64(m_rowids.size()) : 0);
    return true;
}

bool SqliteTableCursor::moveBy(bool forward)
{
    if (m_pos < 0) {
        // From the crack before the first record next() goes to the first, and from the crack after
        // the last prior() goes to the last.
        if (forward && m_crack == Crack::Bof)
            return first();
        if (!forward && m_crack == Crack::Eof)
            return last();
        return false;
    }
    if (forward && m_pos + 1 < int(m_window.size())) {
        ++m_pos;
        if (m_recNo)
            ++m_recNo;
        return true;
    }
    if (!forward && m_pos > 0) {
        --m_pos;
        if (m_recNo)
            --m_recNo;
        return true;
    }
    Row cur = m_window[m_pos];
    int &grow = forward ? m_growForward : m_growBackward;
    std::vector<Row> rows;
    fetchFrom(cur.key, int(m_keys.size()), true, cur.rowid, forward, grow, rows);
    grow = std::min(grow * 2, kMaxWindow);
    if (rows.empty()) {
        m_window.clear();
        m_pos = -1;
        m_crack = forward ? Crack::Eof : Crack::Bof;
        m_recNo = 0;
        return false;
    }
    // Keep the record we stand on in the new window, so stepping back over the edge costs nothing.
    std::vector<Row> window;
    window.reserve(rows.size() + 1);
    if (forward) {
        window.push_back(std::move(cur));
        for (Row &r : rows)
            window.push_back(std::move(r));
        m_pos = 1;
    } else {
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
            window.push_back(std::move(*it));
        window.push_back(std::move(cur));
        m_pos = int(window.size()) - 2;
    }
    m_window = std::move(window);
    if (m_recNo)
        m_recNo += forward ? 1 : -1;
    return true;
}

bool SqliteTableCursor::next()
{
    ConnectionGuard g(m_st->guard);
    checkGeneration();
    return moveBy(true);
}

bool SqliteTableCursor::prior()
{
    ConnectionGuard g(m_st->guard);
    checkGeneration();
    return moveBy(false);
}

QByteArray SqliteTableCursor::bookmark() const
{
    return m_pos >= 0 ? encodeId(m_window[m_pos].rowid) : QByteArray();
}

bool SqliteTableCursor::gotoBookmark(const QByteArray &bookmark)
{
    ConnectionGuard g(m_st->guard);
    checkGeneration();
    qint64 rowid;
    Row row;
    if (!decodeId(bookmark, &rowid) || !fetchByRowid(rowid, row))
        return false;
    standOn(std::move(row), 0);
    return true;
}

bool SqliteTableCursor::seek(const Values &key, SeekMode mode)
{
    ConnectionGuard g(m_st->guard);
    checkGeneration();
    if (key.size() > m_keys.size())
        throw EDatabaseError(QStringLiteral("The key has %1 values but the order has %2 fields").arg(key.size()).arg(m_keys.size()));
    Values stored(key.size());
    for (int i = 0; i < key.size(); ++i) {
        const FieldDesc &f = m_fields[m_keys[i].field];
        if (!toStored(key[i], f.type, &stored[i]))
            throw EDatabaseError(QStringLiteral("Invalid key value for field '%1'").arg(f.name));
    }
    std::vector<Row> rows;
    fetchFrom(stored, int(key.size()), false, 0, true, 1, rows);
    if (mode == SeekMode::Exact) {
        if (rows.empty())
            return false;
        for (int i = 0; i < key.size(); ++i) {
            const bool ci = m_order.caseInsensitive && isText(m_fields[m_keys[i].field].type);
            if (compareValues(rows[0].key[i], stored[i], ci) != 0)
                return false;
        }
    }
    if (rows.empty()) {
        m_window.clear();
        m_pos = -1;
        m_crack = Crack::Eof;
        m_recNo = 0;
        return false;
    }
    standOn(std::move(rows[0]), 0);
    return true;
}

bool SqliteTableCursor::locate(const QStringList &fields, const Values &values, const LocateOptions &options)
{
    ConnectionGuard g(m_st->guard);
    checkGeneration();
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
        return false;
    Row row;
    readRow(s, row);
    standOn(std::move(row), 0);
    return true;
}

qint64 SqliteTableCursor::recordCount()
{
    ConnectionGuard g(m_st->guard);
    checkGeneration();
    if (m_count < 0) {
        m_st->beginOperation(QStringLiteral("Counting records"));
        Stmt &s = m_cache.get(QStringLiteral("SELECT COUNT(*) FROM %1").arg(m_table));
        struct Reset {
            Stmt &s;
            ~Reset() { s.reset(); }
        } reset{s};
        s.step();
        m_count = sqlite3_column_int64(s.handle(), 0);
    }
    return m_count;
}

qint64 SqliteTableCursor::estimatedCount()
{
    ConnectionGuard g(m_st->guard);
    checkGeneration();
    if (m_count >= 0)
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

void SqliteTableCursor::ensureRowids()
{
    checkGeneration();
    if (m_haveRowids)
        return;
    // Reserved up front: growing a vector of ten million ids would briefly need twice the memory.
    const qint64 n = recordCount();
    m_rowids.clear();
    m_rowids.reserve(size_t(n));
    m_st->beginOperation(QStringLiteral("Reading record positions"));
    Stmt s(*m_st, QStringLiteral("SELECT rowid FROM %1 ORDER BY %2").arg(m_table, orderBy(true)));
    while (s.step())
        m_rowids.push_back(sqlite3_column_int64(s.handle(), 0));
    m_haveRowids = true;
}

qint64 SqliteTableCursor::recNo()
{
    ConnectionGuard g(m_st->guard);
    checkGeneration();
    if (m_pos < 0)
        return 0;
    if (m_recNo > 0)
        return m_recNo;
    ensureRowids();
    m_recNo = positionOf(m_window[m_pos]);
    return m_recNo;
}

qint64 SqliteTableCursor::positionOf(const Row &row)
{
    // The array is in cursor order, so "comes after `row`" is false up to the row and true beyond
    // it: a binary search with SQLite itself comparing (its collations, NULL placement), one rowid
    // lookup per probe.
    const int n = int(m_keys.size());
    Stmt &s = m_cache.get(QStringLiteral("SELECT 1 FROM %1 WHERE rowid = ?%2 AND %3")
                              .arg(m_table).arg(n + 2).arg(afterLevel(0, row.key, n, true, true)));
    size_t lo = 0, hi = m_rowids.size();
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
            s.bindInt(n + 2, m_rowids[mid]);
            after = s.step();
        }
        if (after)
            hi = mid;
        else
            lo = mid + 1;
    }
    if (lo > 0 && m_rowids[lo - 1] == row.rowid)
        return qint64(lo);
    // The table changed under the array (another connection wrote): fall back to a scan.
    const auto it = std::find(m_rowids.begin(), m_rowids.end(), row.rowid);
    return it == m_rowids.end() ? 0 : qint64(it - m_rowids.begin()) + 1;
}

bool SqliteTableCursor::moveToRecNo(qint64 recNo)
{
    ConnectionGuard g(m_st->guard);
    ensureRowids();
    if (recNo < 1 || recNo > qint64(m_rowids.size()))
        return false;
    Row row;
    if (!fetchByRowid(m_rowids[size_t(recNo - 1)], row))
        return false;
    standOn(std::move(row), recNo);
    return true;
}

void SqliteTableCursor::fetchWindow(qint64 firstRecNo, int count, QVector<Values> &rows)
{
    ConnectionGuard g(m_st->guard);
    rows.clear();
    checkGeneration();
    firstRecNo = std::max<qint64>(firstRecNo, 1);
    if (count > 0 && !m_haveRowids && fetchWindowNear(firstRecNo, count, rows))
        return;
    ensureRowids();
    if (count <= 0 || firstRecNo > qint64(m_rowids.size()))
        return;
    firstRecNo = std::max<qint64>(firstRecNo, 1);
    Row start;
    if (!fetchByRowid(m_rowids[size_t(firstRecNo - 1)], start))
        return;
    std::vector<Row> more;
    if (count > 1)
        fetchFrom(start.key, int(m_keys.size()), true, start.rowid, true, count - 1, more);
    rows.reserve(int(more.size()) + 1);
    rows.push_back(std::move(start.values));
    for (Row &r : more)
        rows.push_back(std::move(r.values));
}

bool SqliteTableCursor::recNoKnown()
{
    ConnectionGuard g(m_st->guard);
    checkGeneration();
    return m_pos < 0 || m_recNo > 0 || m_haveRowids;
}

// Read by key from the current record in both directions; a read back that reaches the start of the
// order tells the record's number on the way.
qint64 SqliteTableCursor::fetchNear(qint64 offset, int count, QVector<Values> &rows)
{
    ConnectionGuard g(m_st->guard);
    rows.clear();
    checkGeneration();
    if (m_pos < 0 || count <= 0)
        return offset;
    const Row cur = m_window[size_t(m_pos)];
    const int n = int(m_keys.size());
    const qint64 end = offset + count;   // offsets [offset, end) are wanted
    qint64 first = offset;
    if (offset < 0) {
        std::vector<Row> before;   // nearest first: before[i] is at offset -(i + 1)
        fetchFrom(cur.key, n, true, cur.rowid, false, int(std::min<qint64>(-offset, std::numeric_limits<int>::max())), before);
        if (qint64(before.size()) < -offset) {
            first = -qint64(before.size());
            if (m_recNo <= 0)
                m_recNo = qint64(before.size()) + 1;
        }
        for (qint64 o = first; o < std::min<qint64>(0, end); ++o)
            rows.push_back(before[size_t(-o - 1)].values);
    }
    if (end <= 0)
        return first;
    const qint64 from = std::max<qint64>(0, offset);   // the first offset wanted at or after the record
    if (from == 0)
        rows.push_back(cur.values);
    const qint64 skip = std::max<qint64>(0, from - 1);   // records after the current one not wanted
    const qint64 wanted = end - std::max<qint64>(1, from);
    if (wanted > 0) {
        std::vector<Row> after;
        fetchFrom(cur.key, n, true, cur.rowid, true, int(std::min<qint64>(skip + wanted, std::numeric_limits<int>::max())), after);
        for (size_t i = size_t(skip); i < after.size(); ++i)
            rows.push_back(std::move(after[i].values));
    }
    return first;
}

// Windows near the start of the order, or near the current record when its number is known, are
// read by key from there: a grid's first screen and the rows around a record it moved to never need
// the array of positions (which reads the whole order).
bool SqliteTableCursor::fetchWindowNear(qint64 firstRecNo, int count, QVector<Values> &rows)
{
    constexpr qint64 kNear = 4096;
    std::vector<Row> got;
    if (firstRecNo - 1 <= kNear) {
        fetchEdge(true, int(firstRecNo - 1) + count, got);
        for (size_t i = size_t(firstRecNo - 1); i < got.size(); ++i)
            rows.push_back(std::move(got[i].values));
        return true;
    }
    if (m_pos < 0 || m_recNo <= 0 || std::abs(firstRecNo - m_recNo) > kNear)
        return false;
    const Row &cur = m_window[size_t(m_pos)];
    const int n = int(m_keys.size());
    std::vector<Row> ordered;
    if (firstRecNo < m_recNo) {
        std::vector<Row> before;
        fetchFrom(cur.key, n, true, cur.rowid, false, int(m_recNo - firstRecNo), before);
        if (qint64(before.size()) < m_recNo - firstRecNo)
            return false;   // fewer records before it than its number says: the table changed
        std::reverse(before.begin(), before.end());
        ordered = std::move(before);
        ordered.push_back(cur);
    }
    qint64 skipAfter = 0;   // rows after the current one that come before the window
    if (firstRecNo == m_recNo)
        ordered.push_back(cur);
    else if (firstRecNo > m_recNo)
        skipAfter = firstRecNo - m_recNo - 1;
    const qint64 stillWanted = count - qint64(ordered.size());
    if (stillWanted > 0) {
        std::vector<Row> after;
        fetchFrom(cur.key, n, true, cur.rowid, true, int(skipAfter + stillWanted), after);
        for (size_t i = size_t(skipAfter); i < after.size(); ++i)
            ordered.push_back(std::move(after[i]));
    }
    for (Row &r : ordered) {
        if (rows.size() >= count)
            break;
        rows.push_back(std::move(r.values));
    }
    return true;
}

void SqliteTableCursor::requireModify() const
{
    if (m_readOnly)
        throw EDatabaseError(kReadOnly);
}

void SqliteTableCursor::requireCurrent() const
{
    if (m_pos < 0)
        throw EDatabaseError(kNoCurrent);
}

// Column names and stored values for an insert or update; null autoincrement values are left to
// SQLite (insert) or unchanged (update).
void SqliteTableCursor::setClause(const Values &values, QVector<QVariant> &stored, QStringList &cols, bool insert,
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

void SqliteTableCursor::insertRecord(const Values &values)
{
    ConnectionGuard g(m_st->guard);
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
    checkGeneration();
    Row row;
    if (fetchByRowid(rowid, row))
        standOn(std::move(row), 0);
}

void SqliteTableCursor::updateRecord(const Values &values)
{
    ConnectionGuard g(m_st->guard);
    requireModify();
    requireCurrent();
    QVector<QVariant> stored;
    QStringList cols;
    setClause(values, stored, cols, false, &m_window[m_pos].values);
    const qint64 rowid = m_window[m_pos].rowid;
    const Values oldKey = m_window[m_pos].key;
    const qint64 oldRecNo = m_recNo;
    const bool upToDate = m_generation == m_st->writeGeneration;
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
            if (!fetchByRowid(rowid, now) || now.values != m_window[m_pos].values)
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
    // Our own update that left the order's key alone moves no record and changes no count: the
    // positions and the count stay (a post must not make the next paint read the whole order).
    if (upToDate && m_generation + (cols.isEmpty() ? 0 : 1) == m_st->writeGeneration) {
        Row row;
        if (fetchByRowid(rowid, row) && row.key == oldKey) {
            m_generation = m_st->writeGeneration;
            standOn(std::move(row), oldRecNo);
            return;
        }
    }
    checkGeneration();
    Row row;
    if (fetchByRowid(rowid, row))
        standOn(std::move(row), 0);
}

void SqliteTableCursor::deleteRecord()
{
    ConnectionGuard g(m_st->guard);
    requireModify();
    requireCurrent();
    const Row old = m_window[m_pos];
    const qint64 oldRecNo = m_recNo;
    {
        Stmt &s = m_cache.get(QStringLiteral("DELETE FROM %1 WHERE rowid = ?1").arg(m_table));
        struct Reset {
            Stmt &s;
            ~Reset() { s.reset(); }
        } reset{s};
        s.bindInt(1, old.rowid);
        s.step();
    }
    m_st->changed();
    checkGeneration();
    std::vector<Row> rows;
    fetchFrom(old.key, int(m_keys.size()), true, old.rowid, true, 1, rows);
    if (!rows.empty()) {
        standOn(std::move(rows[0]), oldRecNo);
        return;
    }
    fetchFrom(old.key, int(m_keys.size()), true, old.rowid, false, 1, rows);
    if (!rows.empty()) {
        standOn(std::move(rows[0]), oldRecNo > 1 ? oldRecNo - 1 : 0);
        return;
    }
    m_window.clear();
    m_pos = -1;
    m_crack = Crack::Eof;
    m_recNo = 0;
}

void SqliteTableCursor::refresh()
{
    ConnectionGuard g(m_st->guard);
    checkGeneration();
    m_count = -1;
    m_rowids.clear();
    m_rowids.shrink_to_fit();
    m_haveRowids = false;
    m_recNo = 0;
    if (m_pos < 0) {
        m_window.clear();
        return;
    }
    const Row old = m_window[m_pos];
    Row row;
    if (fetchByRowid(old.rowid, row)) {
        standOn(std::move(row), 0);
        return;
    }
    // Deleted by someone else: stand where it was.
    std::vector<Row> rows;
    fetchFrom(old.key, int(m_keys.size()), true, old.rowid, true, 1, rows);
    if (rows.empty())
        fetchFrom(old.key, int(m_keys.size()), true, old.rowid, false, 1, rows);
    if (rows.empty()) {
        m_window.clear();
        m_pos = -1;
        m_crack = Crack::Eof;
        return;
    }
    standOn(std::move(rows[0]), 0);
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
