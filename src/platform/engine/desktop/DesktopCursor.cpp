#include "platform/engine/desktop/DesktopCursor.h"

#include "platform/core/Exception.h"

#include <QBuffer>
#include <QDataStream>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <cstring>
#include <numeric>

namespace vandra::engine::desktop {

namespace {

bool isStringType(TFieldType t) { return t == ftString || t == ftMemo || t == ftFmtMemo; }

int sign(qint64 v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

template <typename T>
int cmp(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Sort keys as bytes: a key's encoding compares (as a byte string) the way compareDesktopValues
// compares its values, column by column, so a sorted order is a sort of plain strings. Each column
// is self-delimiting: a null/non-null byte (nulls first), then a number as eight order-preserving
// bytes, or text as UTF-16 code units (big-endian, as QString compares them) ending in 0x0000, or
// bytes ending in 0x00. A descending column has all its bytes inverted.
void appendSortable(std::string &out, double d)
{
    if (d == 0)
        d = 0;   // -0 and 0 are one value
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    u = (u & 0x8000000000000000ull) ? ~u : (u | 0x8000000000000000ull);
    for (int i = 7; i >= 0; --i)
        out.push_back(char(std::uint8_t(u >> (i * 8))));
}

void appendSortable(std::string &out, const QString &text)
{
    for (const QChar c : text) {
        out.push_back(char(c.unicode() >> 8));
        out.push_back(char(c.unicode() & 0xFF));
    }
    out.push_back('\0');
    out.push_back('\0');
}

void appendKeyColumn(std::string &out, const QVariant &v, bool caseInsensitive, bool descending)
{
    const std::size_t start = out.size();
    if (!v.isValid() || v.isNull()) {
        out.push_back('\0');
    } else {
        out.push_back('\1');
        switch (v.typeId()) {
        case QMetaType::QString:
            appendSortable(out, caseInsensitive ? v.toString().toCaseFolded() : v.toString());
            break;
        case QMetaType::QDate:
            appendSortable(out, double(v.toDate().toJulianDay()));
            break;
        case QMetaType::QTime:
            appendSortable(out, double(v.toTime().msecsSinceStartOfDay()));
            break;
        case QMetaType::QDateTime:
            appendSortable(out, double(v.toDateTime().toMSecsSinceEpoch()));
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            out.append(b.constData(), size_t(b.size()));
            out.push_back('\0');
            break;
        }
        default:
            appendSortable(out, v.toDouble());
            break;
        }
    }
    if (descending)
        for (std::size_t i = start; i < out.size(); ++i)
            out[i] = char(~std::uint8_t(out[i]));
}

} // namespace

int compareDesktopValues(const QVariant &a, const QVariant &b, bool caseInsensitive)
{
    const bool an = !a.isValid() || a.isNull(), bn = !b.isValid() || b.isNull();
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    const int ta = a.typeId(), tb = b.typeId();
    if (ta == QMetaType::QString || tb == QMetaType::QString) {
        if (ta == tb)
            return sign(a.toString().compare(b.toString(), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive));
    }
    if (ta == QMetaType::QDate && tb == QMetaType::QDate)
        return cmp(a.toDate(), b.toDate());
    if (ta == QMetaType::QTime && tb == QMetaType::QTime)
        return cmp(a.toTime(), b.toTime());
    if (ta == QMetaType::QDateTime || tb == QMetaType::QDateTime)
        return cmp(a.toDateTime(), b.toDateTime());
    if (ta == QMetaType::QByteArray && tb == QMetaType::QByteArray)
        return sign(a.toByteArray().compare(b.toByteArray()));
    bool okA = false, okB = false;
    const double da = a.toDouble(&okA), db = b.toDouble(&okB);
    if (okA && okB)
        return cmp(da, db);
    return sign(a.toString().compare(b.toString(), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive));
}

QVariant coerceToFieldType(const QVariant &value, TFieldType type)
{
    if (!value.isValid() || value.isNull())
        return value;
    QVariant v = value;
    switch (type) {
    case ftString: case ftMemo: case ftFmtMemo:
        return v.toString();
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: {
        bool ok = false;
        const int i = v.toInt(&ok);
        if (ok)
            return i;
        const double d = v.toDouble(&ok);
        return ok ? QVariant(qRound(d)) : value;
    }
    case ftFloat: case ftCurrency: case ftBCD: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        return ok ? QVariant(d) : value;
    }
    case ftBoolean:
        return v.toBool();
    case ftDate:
        if (v.typeId() == QMetaType::QDateTime)
            return v.toDateTime().date();
        if (v.canConvert<QDate>() && v.convert(QMetaType(QMetaType::QDate)))
            return v;
        return value;
    case ftTime:
        if (v.typeId() == QMetaType::QDateTime)
            return v.toDateTime().time();
        if (v.convert(QMetaType(QMetaType::QTime)))
            return v;
        return value;
    case ftDateTime:
        if (v.typeId() == QMetaType::QDate)
            return QDateTime(v.toDate(), QTime(0, 0));
        if (v.convert(QMetaType(QMetaType::QDateTime)))
            return v;
        return value;
    default:
        if (v.typeId() == QMetaType::QString)
            return v.toString().toUtf8();
        return v.toByteArray();
    }
}

DesktopCursor::DesktopCursor(std::shared_ptr<ThreadGuardState> guard, std::unique_ptr<TableFile> file,
                             const OrderSpec &order, bool readOnly)
    : m_guard(std::move(guard)), m_file(std::move(file)), m_readOnly(readOnly || m_file->isReadOnly())
{
    resolveOrder(order);
    rebuild();
}

const QVector<FieldDesc> &DesktopCursor::fields() const { return m_file->fields(); }

QVector<IndexDesc> DesktopCursor::indexes() const { return m_file->indexes(); }

OrderSpec DesktopCursor::order() const { return m_order; }

int DesktopCursor::fieldIndex(const QString &name) const
{
    const auto &f = m_file->fields();
    for (int i = 0; i < f.size(); ++i)
        if (f[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void DesktopCursor::resolveOrder(const OrderSpec &order)
{
    m_primaryColumns.clear();
    for (const IndexDesc &ix : m_file->indexes())
        if (ix.options.testFlag(ixPrimary) && ix.expression.isEmpty()) {
            for (const QString &name : ix.fieldList())
                if (const int i = fieldIndex(name.trimmed()); i >= 0)
                    m_primaryColumns.append(i);
            break;
        }
    OrderSpec effective = order;
    // An order named after an expression index (its fields empty) is that index's order, not the key's.
    const IndexDesc *expression = nullptr;
    if (order.fields.isEmpty() && !order.indexName.isEmpty())
        for (const IndexDesc &ix : m_file->indexes())
            if (!ix.expression.isEmpty() && ix.name.compare(order.indexName, Qt::CaseInsensitive) == 0) {
                expression = &ix;
                break;
            }
    if (effective.fields.isEmpty() && !expression) {
        // The primary order of a keyed table is its key; seeks need the key columns.
        for (const IndexDesc &ix : m_file->indexes())
            if (ix.options.testFlag(ixPrimary) && ix.expression.isEmpty()) {
                effective.fields = ix.fieldList();
                effective.caseInsensitive = ix.options.testFlag(ixCaseInsensitive);
                break;
            }
    }
    QVector<int> columns;
    for (const QString &name : effective.fields) {
        const int i = fieldIndex(name.trimmed());
        if (i < 0)
            throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name.trimmed()));
        columns.append(i);
    }
    m_order = order;
    m_keyColumns = columns;
    m_descending = effective.descending;
    m_descending.resize(columns.size());
    m_caseInsensitive = effective.caseInsensitive;
    bool ascending = true;
    for (bool d : m_descending)
        ascending = ascending && !d;
    m_direct = columns.isEmpty() || (columns == m_file->physicalOrderKey() && ascending && !m_caseInsensitive);
    // An index of the format's own index files: the one named, or one on exactly these fields.
    m_indexed = false;
    m_indexName.clear();
    m_index.reset();
    QString name = order.indexName;
    bool named = !name.isEmpty();
    if (!named && !m_direct) {
        for (const IndexDesc &ix : m_file->indexes()) {
            if (ix.fields.isEmpty() || ix.options.testFlag(ixCaseInsensitive) != m_caseInsensitive)
                continue;
            const QStringList f = ix.fieldList();
            bool same = f.size() == effective.fields.size();
            for (int i = 0; same && i < f.size(); ++i)
                same = f[i].trimmed().compare(effective.fields[i].trimmed(), Qt::CaseInsensitive) == 0
                    && m_descending.value(i) == ix.options.testFlag(ixDescending);
            if (same) {
                name = ix.name;
                named = true;
                break;
            }
        }
    }
    if (named && (!m_direct || columns.isEmpty())) {
        if (auto index = m_file->openIndex(name)) {
            m_index = std::move(index);
            m_indexed = true;
            m_indexName = name;
            m_direct = false;
        }
    }
    // Only an index file can give an expression's order (the sorted mode orders by fields).
    if (expression && !m_indexed)
        throw EDatabaseError(QStringLiteral("Index '%1' of %2 is an expression index and cannot order the table")
                                 .arg(order.indexName, m_file->path()));
}

// Before a write: reads the file's state anew (another table object or process may have written),
// unless the connection vouches that nobody can have (see setStateCurrent), and returns where the
// current record is now. A record that changed or went since this cursor read it is
// never written over: the post is refused and the caller keeps its edit.
std::int64_t DesktopCursor::storedRecNo()
{
    if (!m_stateCurrent)
        m_file->reload();
    m_positions = false;
    const std::int64_t recNo = currentRecNo();
    std::int64_t now = -1;
    if (numbersShift())
        now = findByColumns(m_primaryColumns, primaryKeyOf(m_current));
    else if (m_file->hasRecord(recNo) && !m_file->isDeleted(recNo))
        now = recNo;
    Values stored;
    if (now >= 0)
        m_file->readRecord(now, stored);
    if (now < 0 || stored != m_current)
        throw EDBEngineError(QStringLiteral("Record changed by another user"));
    return now;
}

// The record whose `columns` equal `key`, by a binary search over a file in the order of those
// columns (a keyed Paradox table's key); -1 when there is none.
std::int64_t DesktopCursor::findByColumns(const QVector<int> &columns, const Values &key)
{
    std::int64_t lo = 0, hi = m_file->recordCount();
    Values record;
    const auto compare = [&](const Values &r) {
        for (int i = 0; i < columns.size(); ++i)
            if (const int c = compareDesktopValues(r.value(columns[i]), key.value(i), false))
                return c;
        return 0;
    };
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        m_file->readRecord(mid, record);
        const int c = compare(record);
        if (c == 0)
            return mid;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

bool DesktopCursor::numbersShift() const { return !m_file->physicalOrderKey().isEmpty(); }

std::int64_t DesktopCursor::currentRecNo() const
{
    if (m_indexed)
        return m_curRec;
    return m_direct ? m_pos : m_rows[size_t(m_pos)];
}

// Indexed: stands on the index's current entry when `ok`, passing over records flagged deleted (an
// index keeps them) and entries past the table's end, in direction `dir`; else on the crack.
bool DesktopCursor::landIndexed(bool ok, int dir)
{
    m_knownRecNo = 0;
    const std::int64_t n = m_file->recordCount();
    while (ok) {
        const std::int64_t r = m_index->recNo();
        if (r >= 0 && r < n && !m_file->isDeleted(r)) {
            m_file->readRecord(r, m_current);
            m_curRec = r;
            if (m_positions) {
                const auto it = std::find(m_rows.begin(), m_rows.end(), r);
                m_pos = it - m_rows.begin();
            } else {
                m_pos = 0;
            }
            return true;
        }
        ok = dir > 0 ? m_index->next() : m_index->prior();
    }
    m_current.clear();
    m_curRec = -1;
    m_pos = dir > 0 ? (m_positions ? std::int64_t(m_rows.size()) : 1) : -1;
    return false;
}

// Indexed: stands on record `recNo`, found in the index through its key; false when the index does not
// hold it (gone, deleted, or left out by the index's filter).
bool DesktopCursor::gotoRecordIndexed(std::int64_t recNo)
{
    if (recNo < 0 || recNo >= m_file->recordCount() || m_file->isDeleted(recNo))
        return false;
    Values record;
    m_file->readRecord(recNo, record);
    if (!m_index->seekRecord(record, recNo))
        return false;
    return landIndexed(true, 1);
}

bool DesktopCursor::seekIndexed(const Values &key, SeekMode mode)
{
    const Values k = m_keyColumns.isEmpty() ? key : coerceKey(key);
    const int n = std::max(1, int(k.size()));
    const Values savedCurrent = m_current;
    const std::int64_t savedPos = m_pos, savedRec = m_curRec;
    std::int64_t pastMatches = -2;
    if (mode == SeekMode::Exact && m_keyColumns.isEmpty())
        pastMatches = m_index->seek(k, n, true) ? m_index->recNo() : -1;
    const bool ok = landIndexed(m_index->seek(k, n, false), 1);
    bool found = ok;
    if (ok && mode == SeekMode::Exact)
        found = m_keyColumns.isEmpty() ? m_curRec != pastMatches : compareKey(keyOf(m_current), k, int(k.size())) == 0;
    if (mode == SeekMode::Exact && !found) {
        m_current = savedCurrent;
        m_pos = savedPos;
        m_curRec = savedRec;
        if (walking() && savedRec >= 0 && !m_current.isEmpty())
            m_index->seekRecord(m_current, savedRec);
        return false;
    }
    return ok;
}

// Indexed, after the table was written: the index order opened anew, standing on `recNo` (or on
// `fallback`, or on the first record).
void DesktopCursor::afterIndexedWrite(std::int64_t recNo, std::int64_t fallback)
{
    rebuild();
    if (recNo >= 0 && gotoRecordIndexed(recNo))
        return;
    if (fallback >= 0 && gotoRecordIndexed(fallback))
        return;
    landIndexed(false, -1);
}

std::string DesktopCursor::sortKey(const Values &key) const
{
    std::string out;
    for (int i = 0; i < key.size() && i < m_keyColumns.size(); ++i)
        appendKeyColumn(out, key[i], m_caseInsensitive, m_descending.value(i));
    return out;
}

Values DesktopCursor::keyOf(const Values &record) const
{
    Values key;
    key.reserve(m_keyColumns.size());
    for (int c : m_keyColumns)
        key.append(record.value(c));
    return key;
}

// From record `recNo` on in direction `step`, the first record not flagged deleted.
bool DesktopCursor::moveDirect(std::int64_t recNo, int step)
{
    if (m_file->keepsDeletedRecords()) {
        const std::int64_t n = m_file->recordCount();
        while (recNo >= 0 && recNo < n && m_file->isDeleted(recNo))
            recNo += step;
    }
    return moveToPos(recNo);
}

// Positions in a table that keeps deleted records: the live record numbers, read once when asked.
void DesktopCursor::ensurePositions()
{
    if (m_positions)
        return;
    if (m_indexed) {
        // The index's record numbers in its order, without the records flagged deleted.
        m_index->collect(m_rows);
        const std::int64_t n = m_file->recordCount();
        std::vector<bool> gone(std::size_t(std::max<std::int64_t>(n, 0)), false);
        if (m_file->keepsDeletedRecords())
            m_file->scan(0, [&](std::int64_t recNo, const RecordView &) {
                gone[std::size_t(recNo)] = m_file->isDeleted(recNo);
                return true;
            });
        m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(), [&](std::int64_t r) { return r < 0 || r >= n || gone[std::size_t(r)]; }),
                     m_rows.end());
        m_rows.shrink_to_fit();
        m_positions = true;
        if (!m_current.isEmpty()) {
            const auto it = std::find(m_rows.begin(), m_rows.end(), m_curRec);
            m_pos = it - m_rows.begin();
        } else if (m_pos > 0) {
            m_pos = std::int64_t(m_rows.size());
        }
        return;
    }
    m_rows.clear();
    m_file->scan(0, [&](std::int64_t recNo, const RecordView &) {
        if (!m_file->isDeleted(recNo))
            m_rows.push_back(recNo);
        return true;
    });
    m_positions = true;
}

// Binary search over a file in key order: the first record whose key is >= `key` (or > with `upper`).
std::int64_t DesktopCursor::seekDirect(const Values &key, int columns, bool upper)
{
    // The file's own primary index (a Paradox .PX) names the block: its pages and one data block are
    // read instead of a record per step of the search. A key it cannot encode is searched for below.
    if (m_keyColumns == m_file->physicalOrderKey())
        if (auto primary = m_file->openIndex(QString())) {
            try {
                return primary->seek(key.mid(0, columns), columns, upper) ? primary->recNo() : m_file->recordCount();
            } catch (const EDBEngineError &) {
            }
        }
    std::int64_t lo = 0, hi = m_file->recordCount();
    Values record;
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        m_file->readRecord(mid, record);
        const int c = compareKey(keyOf(record), key, columns);
        if (upper ? c <= 0 : c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void DesktopCursor::rebuild()
{
    m_rows.clear();
    m_keys.clear();
    m_positions = false;
    m_knownRecNo = 0;
    if (m_direct) {
        m_pos = -1;
        m_current.clear();
        return;
    }
    if (m_indexed) {
        // Valid until the next write: opened anew every time.
        m_index = m_file->openIndex(m_indexName);
        if (!m_index)
            throw EDBEngineError(QStringLiteral("%1: index %2 is gone").arg(m_file->path(), m_indexName));
        m_rows.shrink_to_fit();
        m_pos = -1;
        m_curRec = -1;
        m_current.clear();
        return;
    }
    const std::int64_t total = m_file->recordCount();
    m_rows.reserve(size_t(std::max<std::int64_t>(total, 0)));
    std::vector<std::string> keys;
    const bool keyed = !m_keyColumns.isEmpty();
    if (keyed)
        keys.reserve(m_rows.capacity());
    m_file->scan(0, [&](std::int64_t recNo, const RecordView &view) {
        if (m_file->isDeleted(recNo))
            return true;
        m_rows.push_back(recNo);
        if (keyed) {
            std::string k;
            for (int i = 0; i < m_keyColumns.size(); ++i) {
                const int c = m_keyColumns[i];
                appendKeyColumn(k, view.isNull(c) ? QVariant() : view.value(c), m_caseInsensitive, m_descending.value(i));
            }
            keys.push_back(std::move(k));
        }
        return true;
    });
    if (keyed) {
        std::vector<std::size_t> perm(m_rows.size());
        std::iota(perm.begin(), perm.end(), 0);
        // Record numbers ascend in the scan: ties keep them in that order.
        std::stable_sort(perm.begin(), perm.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        std::vector<std::int64_t> rows(perm.size());
        m_keys.resize(perm.size());
        for (std::size_t i = 0; i < perm.size(); ++i) {
            rows[i] = m_rows[perm[i]];
            m_keys[i] = std::move(keys[perm[i]]);
        }
        m_rows = std::move(rows);
    }
    m_pos = -1;
    m_current.clear();
}

int DesktopCursor::compareKey(const Values &a, const Values &b, int columns) const
{
    for (int i = 0; i < columns && i < a.size() && i < b.size(); ++i) {
        int c = compareDesktopValues(a[i], b[i], m_caseInsensitive);
        if (m_descending.value(i))
            c = -c;
        if (c)
            return c;
    }
    return 0;
}

bool DesktopCursor::moveToPos(std::int64_t pos)
{
    m_knownRecNo = 0;
    if (m_indexed)
        ensurePositions();
    // A file whose count is learned by reading is read up to `pos` only; a record that is not there
    // means it was read to its end, and then its count is known.
    const bool there = m_direct ? m_file->hasRecord(pos) : pos >= 0 && pos < std::int64_t(m_rows.size());
    if (!there) {
        m_pos = pos < 0 ? -1 : (m_direct ? m_file->recordCount() : std::int64_t(m_rows.size()));
        m_current.clear();
        return false;
    }
    m_pos = pos;
    m_file->readRecord(m_direct ? pos : m_rows[size_t(pos)], m_current);
    if (m_indexed)
        m_curRec = m_rows[size_t(pos)];
    return true;
}

std::int64_t DesktopCursor::posOfRecNo(std::int64_t recNo) const
{
    if (m_direct)
        return m_file->hasRecord(recNo) && !m_file->isDeleted(recNo) ? recNo : -1;
    if (m_keyColumns.isEmpty() && !m_indexed) {
        const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), recNo);
        return it != m_rows.end() && *it == recNo ? std::int64_t(it - m_rows.begin()) : -1;
    }
    const auto it = std::find(m_rows.begin(), m_rows.end(), recNo);
    return it != m_rows.end() ? std::int64_t(it - m_rows.begin()) : -1;
}

void DesktopCursor::setOrder(const OrderSpec &order)
{
    ConnectionGuard g(*m_guard);
    const bool had = hasCurrent();
    const std::int64_t recNo = had ? currentRecNo() : -1;
    resolveOrder(order);
    rebuild();
    if (had && m_indexed)
        gotoRecordIndexed(recNo);
    else if (had)
        moveToPos(posOfRecNo(recNo));
}

bool DesktopCursor::first()
{
    ConnectionGuard g(*m_guard);
    const bool stepping = numbersByStepping();
    const bool ok = walking() ? landIndexed(m_index->first(), 1) : m_direct ? moveDirect(0, 1) : moveToPos(0);
    if (ok && stepping)
        m_knownRecNo = 1;
    return ok;
}

bool DesktopCursor::last()
{
    ConnectionGuard g(*m_guard);
    if (walking())
        return landIndexed(m_index->last(), -1);
    const std::int64_t n = m_direct ? m_file->recordCount() : std::int64_t(m_rows.size());
    if (m_direct ? moveDirect(n - 1, -1) : moveToPos(n - 1))
        return true;
    moveToPos(n);
    return false;
}

bool DesktopCursor::next()
{
    ConnectionGuard g(*m_guard);
    const bool stepping = numbersByStepping();
    // From the crack before the first record the next one is number 1.
    const bool fromStart = !hasCurrent() && m_pos < 0;
    const std::int64_t known = hasCurrent() ? m_knownRecNo : 0;
    bool ok;
    if (walking()) {
        if (m_current.isEmpty())
            ok = m_pos < 0 ? landIndexed(m_index->first(), 1) : false;
        else
            ok = landIndexed(m_index->next(), 1);
    } else if (m_direct) {
        // moveToPos reads no further than the record asked for; past the end stays past the end.
        ok = moveDirect(m_pos + 1, 1);
    } else {
        ok = moveToPos(std::min<std::int64_t>(m_pos + 1, std::int64_t(m_rows.size())));
    }
    if (ok && stepping)
        m_knownRecNo = fromStart ? 1 : (known > 0 ? known + 1 : 0);
    return ok;
}

bool DesktopCursor::prior()
{
    ConnectionGuard g(*m_guard);
    const bool stepping = numbersByStepping();
    const std::int64_t known = hasCurrent() ? m_knownRecNo : 0;
    bool ok;
    if (walking()) {
        if (m_current.isEmpty())
            ok = m_pos > 0 ? landIndexed(m_index->last(), -1) : false;
        else
            ok = landIndexed(m_index->prior(), -1);
    } else {
        ok = m_direct ? moveDirect(std::max<std::int64_t>(m_pos - 1, -1), -1) : moveToPos(std::max<std::int64_t>(m_pos - 1, -1));
    }
    if (ok && stepping && known > 1)
        m_knownRecNo = known - 1;
    return ok;
}

bool DesktopCursor::hasCurrent() const
{
    if (walking())
        return !m_current.isEmpty();
    return m_pos >= 0 && (m_direct ? m_file->hasRecord(m_pos) : m_pos < std::int64_t(m_rows.size())) && !m_current.isEmpty();
}

const Values &DesktopCursor::current() const { return m_current; }

Values DesktopCursor::primaryKeyOf(const Values &record) const
{
    Values key;
    for (int c : m_primaryColumns)
        key.append(record.value(c));
    return key;
}

// A bookmark is the record number plus the primary key: in a keyed Paradox table a write elsewhere
// moves records, and the key is what finds the marked one again (or shows that it is gone).
QByteArray DesktopCursor::bookmark() const
{
    if (!hasCurrent())
        return {};
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << qint64(currentRecNo()) << primaryKeyOf(m_current);
    return out;
}

bool DesktopCursor::gotoBookmark(const QByteArray &bookmark)
{
    ConnectionGuard g(*m_guard);
    QDataStream s(bookmark);
    qint64 recNo = -1;
    Values key;
    s >> recNo >> key;
    if (s.status() != QDataStream::Ok)
        return false;
    if (m_indexed) {
        // Found again through its key in the index; a record whose primary key changed is looked for
        // by that key.
        const Values saved = m_current;
        const std::int64_t savedPos = m_pos, savedRec = m_curRec;
        if (gotoRecordIndexed(recNo)
            && (m_primaryColumns.isEmpty() || compareKey(primaryKeyOf(m_current), key, int(key.size())) == 0))
            return true;
        m_current = saved;
        m_pos = savedPos;
        m_curRec = savedRec;
        if (walking() && savedRec >= 0 && !saved.isEmpty())
            m_index->seekRecord(saved, savedRec);
        if (m_primaryColumns.isEmpty())
            return false;
    }
    if (m_indexed)
        ensurePositions();
    std::int64_t pos = posOfRecNo(recNo);
    if (!m_primaryColumns.isEmpty()) {
        Values at;
        if (pos >= 0)
            m_file->readRecord(recNo, at);
        if (pos < 0 || compareKey(primaryKeyOf(at), key, int(key.size())) != 0) {
            pos = -1;
            QStringList names;
            for (int c : m_primaryColumns)
                names << m_file->fields()[c].name;
            const Values saved = m_current;
            const std::int64_t savedPos = m_pos;
            if (locateUnguarded(names, key, {}))
                return true;
            m_pos = savedPos;
            m_current = saved;
            return false;
        }
    }
    return pos >= 0 && moveToPos(pos);
}

Values DesktopCursor::coerceKey(const Values &key) const
{
    Values out;
    const auto &f = m_file->fields();
    for (int i = 0; i < key.size() && i < m_keyColumns.size(); ++i) {
        QVariant v = coerceToFieldType(key[i], f[m_keyColumns[i]].type);
        // The desktop formats store an empty text as blank, which reads as NULL: seek it as such.
        if (v.typeId() == QMetaType::QString && v.toString().isEmpty())
            v = QVariant();
        out.append(v);
    }
    return out;
}

bool DesktopCursor::seek(const Values &key, SeekMode mode)
{
    ConnectionGuard g(*m_guard);
    if (m_indexed)
        return seekIndexed(key, mode);
    if (m_keyColumns.isEmpty())
        throw EDatabaseError(QStringLiteral("Table %1 has no index to search on").arg(m_file->path()));
    const Values k = coerceKey(key);
    const int n = int(k.size());
    if (m_direct) {
        const std::int64_t at = seekDirect(k, n, false);
        if (mode == SeekMode::Exact) {
            Values record;
            if (at >= m_file->recordCount())
                return false;
            m_file->readRecord(at, record);
            if (compareKey(keyOf(record), k, n) != 0)
                return false;
        }
        return moveToPos(at);
    }
    const std::string wanted = sortKey(k);
    const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), wanted);
    const auto pos = std::int64_t(it - m_keys.begin());
    if (mode == SeekMode::Exact) {
        // Columns are self-delimiting: equal in the given columns is a prefix match.
        if (it == m_keys.end() || it->compare(0, wanted.size(), wanted) != 0)
            return false;
        return moveToPos(pos);
    }
    return moveToPos(pos);
}

bool DesktopCursor::locate(const QStringList &fieldNames, const Values &values, const LocateOptions &options)
{
    ConnectionGuard g(*m_guard);
    return locateUnguarded(fieldNames, values, options);
}

bool DesktopCursor::locateUnguarded(const QStringList &fieldNames, const Values &values, const LocateOptions &options)
{
    QVector<int> cols;
    for (const QString &name : fieldNames) {
        const int i = fieldIndex(name.trimmed());
        if (i < 0)
            throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name.trimmed()));
        cols.append(i);
    }
    const auto &f = m_file->fields();
    Values wanted;
    for (int i = 0; i < cols.size(); ++i)
        wanted.append(coerceToFieldType(values.value(i), f[cols[i]].type));
    // On the leading field of an index order, one whole value: a seek finds it.
    if (m_indexed && cols.size() == 1 && !m_keyColumns.isEmpty() && cols[0] == m_keyColumns[0] && !options.partialKey
        && options.caseInsensitive == m_caseInsensitive && !wanted[0].isNull()
        && !(wanted[0].typeId() == QMetaType::QString && wanted[0].toString().isEmpty()))
        return seekIndexed({wanted[0]}, SeekMode::Exact);
    if (m_indexed)
        ensurePositions();
    const Qt::CaseSensitivity cs = options.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const auto matches = [&](const RecordView &view) {
        for (int i = 0; i < cols.size(); ++i) {
            const QVariant &w = wanted[i];
            const bool wantNull = !w.isValid() || w.isNull() || (w.typeId() == QMetaType::QString && w.toString().isEmpty());
            if (view.isNull(cols[i])) {
                if (!wantNull)
                    return false;
                continue;
            }
            const QVariant v = view.value(cols[i]);
            if (isStringType(f[cols[i]].type)) {
                const QString s = v.toString(), ws = w.toString();
                // A NULL or empty value finds a blank record only, also as a partial key (every text
                // starts with nothing, so that would take the first record).
                if (wantNull) {
                    if (!s.isEmpty())
                        return false;
                    continue;
                }
                if (options.partialKey ? !s.startsWith(ws, cs) : s.compare(ws, cs) != 0)
                    return false;
            } else if (wantNull || compareDesktopValues(v, w, false) != 0) {
                return false;
            }
        }
        return true;
    };
    // Find every match in one pass over the file, then take the one that comes first in this order.
    std::vector<std::int64_t> found;
    const bool physical = m_direct;   // the file's order is this order: the first match is the answer
    m_file->scan(0, [&](std::int64_t recNo, const RecordView &view) {
        if (m_file->isDeleted(recNo) || !matches(view))
            return true;
        found.push_back(recNo);
        return !physical;   // in physical order the first match is the answer
    });
    if (found.empty())
        return false;
    if (physical)
        return moveToPos(posOfRecNo(found.front()));
    std::sort(found.begin(), found.end());
    for (std::size_t pos = 0; pos < m_rows.size(); ++pos)
        if (std::binary_search(found.begin(), found.end(), m_rows[pos]))
            return moveToPos(std::int64_t(pos));
    return false;
}

qint64 DesktopCursor::recordCount()
{
    ConnectionGuard g(*m_guard);
    if (m_direct && !m_file->keepsDeletedRecords())
        return m_file->recordCount();
    if (m_direct || m_indexed)
        ensurePositions();
    return qint64(m_rows.size());
}

qint64 DesktopCursor::estimatedCount()
{
    ConnectionGuard g(*m_guard);
    if (m_positions || (!m_direct && !m_indexed))
        return qint64(m_rows.size());
    // A physical order that keeps deleted records counts its live ones exactly (what a progress
    // report of deleting them all needs).
    if (m_direct && m_file->keepsDeletedRecords())
        return recordCount();
    // The file's own estimate (a text table's from the lines read so far); in an index order the
    // table's records, those an index's filter leaves out and flagged deleted ones included: the
    // exact count would read every leaf of the index.
    return m_file->estimatedRecordCount();
}

qint64 DesktopCursor::recNo()
{
    ConnectionGuard g(*m_guard);
    if (!hasCurrent())
        return 0;
    if (numbersByStepping() && m_knownRecNo > 0)
        return m_knownRecNo;
    if (m_indexed)
        ensurePositions();
    if (!m_direct || !m_file->keepsDeletedRecords())
        return m_pos + 1;
    ensurePositions();
    return qint64(std::lower_bound(m_rows.begin(), m_rows.end(), m_pos) - m_rows.begin()) + 1;
}

bool DesktopCursor::moveToRecNo(qint64 recNo)
{
    ConnectionGuard g(*m_guard);
    const bool mapped = m_direct && m_file->keepsDeletedRecords();
    if (mapped || m_indexed)
        ensurePositions();
    const qint64 n = m_direct && !mapped ? m_file->recordCount() : qint64(m_rows.size());
    if (recNo < 1 || recNo > n)
        return false;
    return moveToPos(mapped ? m_rows[size_t(recNo - 1)] : recNo - 1);
}

void DesktopCursor::fetchWindow(qint64 firstRecNo, int count, QVector<Values> &rows)
{
    ConnectionGuard g(*m_guard);
    rows.clear();
    if (numbersByStepping() && fetchWindowByStepping(firstRecNo, count, rows))
        return;
    const bool mapped = !m_direct || m_file->keepsDeletedRecords();
    if ((m_direct && mapped) || m_indexed)
        ensurePositions();
    // Unmapped, the file is read no further than the window's last record.
    const auto there = [&](qint64 r) { return mapped ? r <= qint64(m_rows.size()) : m_file->hasRecord(r - 1); };
    for (qint64 r = std::max<qint64>(firstRecNo, 1); r < firstRecNo + count && there(r); ++r) {
        Values v;
        m_file->readRecord(mapped ? m_rows[size_t(r - 1)] : r - 1, v);
        rows.append(std::move(v));
    }
}

// Windows near the start of the order, or near a current record whose number is known, are read by
// stepping from there: a grid's first screen, and the rows around a record it walked to, never wait
// for the positions of the whole order. False for a window elsewhere.
bool DesktopCursor::fetchWindowByStepping(qint64 firstRecNo, int count, QVector<Values> &rows)
{
    constexpr qint64 kNear = 4096;
    firstRecNo = std::max<qint64>(firstRecNo, 1);
    if (count <= 0)
        return true;
    if (hasCurrent() && m_knownRecNo > 0 && std::abs(firstRecNo - m_knownRecNo) <= kNear) {
        fetchNearByStepping(firstRecNo - m_knownRecNo, count, rows);
        return true;
    }
    if (firstRecNo - 1 > kNear)
        return false;
    const std::int64_t n = m_file->recordCount();
    const qint64 last = firstRecNo + count - 1;   // the window's last number
    qint64 number = 0;
    const auto take = [&](std::int64_t r) {
        if (r < 0 || r >= n || m_file->isDeleted(r))
            return true;
        if (++number >= firstRecNo) {
            Values v;
            m_file->readRecord(r, v);
            rows.append(std::move(v));
        }
        return number < last;
    };
    if (m_indexed) {
        try {
            for (bool ok = m_index->first(); ok && take(m_index->recNo()); ok = m_index->next()) {
            }
        } catch (...) {
            if (hasCurrent())
                m_index->seekRecord(m_current, m_curRec);
            throw;
        }
        // The walk goes on from the current record (from the crack, next() and prior() start anew).
        if (hasCurrent())
            m_index->seekRecord(m_current, m_curRec);
        return true;
    }
    for (std::int64_t r = 0; r < n && take(r); ++r) {
    }
    return true;
}

bool DesktopCursor::recNoKnown()
{
    ConnectionGuard g(*m_guard);
    return !hasCurrent() || !numbersByStepping() || m_knownRecNo > 0;
}

qint64 DesktopCursor::fetchNear(qint64 offset, int count, QVector<Values> &rows)
{
    ConnectionGuard g(*m_guard);
    rows.clear();
    if (!hasCurrent() || count <= 0)
        return offset;
    if (numbersByStepping())
        return fetchNearByStepping(offset, count, rows);
    return Cursor::fetchNear(offset, count, rows);   // the number is at hand: a window of positions
}

// Records around the current one read by stepping from it through the index (or over the record
// numbers, passing records flagged deleted), the way next() and prior() go: no positions are
// collected. A read back that reaches the start of the order tells the current record's number.
qint64 DesktopCursor::fetchNearByStepping(qint64 offset, int count, QVector<Values> &rows)
{
    const qint64 end = offset + count;   // offsets [offset, end) are wanted
    const std::int64_t n = m_file->recordCount();
    const std::int64_t here = currentRecNo();
    const bool indexed = m_indexed;
    // A record the index no longer holds as it was read (another writer changed it) has no place to
    // step from: its neighbours come from the positions then.
    if (indexed && !m_index->seekRecord(m_current, here)) {
        m_knownRecNo = 0;
        ensurePositions();   // and so no more stepping: the windows below come from the positions
        return Cursor::fetchNear(offset, count, rows);
    }
    std::int64_t at = here;
    const auto restart = [&] {
        at = here;
        if (indexed)
            m_index->seekRecord(m_current, here);
    };
    // To the next record of the order in direction `dir`; false past its end.
    const auto step = [&](int dir) {
        if (indexed) {
            while (dir > 0 ? m_index->next() : m_index->prior()) {
                const std::int64_t r = m_index->recNo();
                if (r >= 0 && r < n && !m_file->isDeleted(r)) {
                    at = r;
                    return true;
                }
            }
            return false;
        }
        for (std::int64_t r = at + dir; r >= 0 && r < n; r += dir)
            if (!m_file->isDeleted(r)) {
                at = r;
                return true;
            }
        return false;
    };
    const auto read = [&](std::int64_t recNo) {
        Values v;
        m_file->readRecord(recNo, v);
        rows.append(std::move(v));
    };
    qint64 first = offset;
    try {
        if (offset < 0) {
            restart();
            std::vector<std::int64_t> before;   // nearest first: before[i] is at offset -(i + 1)
            while (qint64(before.size()) < -offset && step(-1))
                before.push_back(at);
            if (qint64(before.size()) < -offset) {
                first = -qint64(before.size());
                m_knownRecNo = std::int64_t(before.size()) + 1;
            }
            for (qint64 o = first; o < std::min<qint64>(0, end); ++o)
                read(before[size_t(-o - 1)]);
        }
        if (end > 0) {
            if (offset <= 0)
                rows.append(m_current);
            restart();
            const qint64 from = std::max<qint64>(1, offset);
            for (qint64 o = 1; o < end && step(1); ++o)
                if (o >= from)
                    read(at);
        }
    } catch (...) {
        if (indexed)
            m_index->seekRecord(m_current, here);
        throw;
    }
    // The walk goes on from the current record.
    if (indexed)
        m_index->seekRecord(m_current, here);
    return first;
}

bool DesktopCursor::canModify() const { return !m_readOnly; }

void DesktopCursor::requireWritable() const
{
    if (!m_file->readOnlyReason().isEmpty())
        throw EDBEngineError(m_file->readOnlyReason());
    if (m_readOnly)
        throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
}

void DesktopCursor::requireCurrent(const char *operation) const
{
    if (!hasCurrent())
        throw EDatabaseError(QStringLiteral("Cannot %1: no current record").arg(QLatin1String(operation)));
}

void DesktopCursor::insertRecord(const Values &values)
{
    ConnectionGuard g(*m_guard);
    requireWritable();
    if (!m_stateCurrent)
        m_file->reload();   // appends go after what others appended meanwhile
    m_positions = false;
    const std::int64_t before = m_file->recordCount();
    const std::int64_t recNo = m_file->appendRecord(values);
    if (m_indexed) {
        afterIndexedWrite(recNo, -1);
        return;
    }
    if (m_direct) {
        moveToPos(recNo);
        return;
    }
    if (recNo != before || m_file->recordCount() != before + 1) {
        // The codec put the record among the others (a keyed Paradox table): numbers moved.
        rebuild();
        moveToPos(posOfRecNo(recNo));
        return;
    }
    // Appended at the end: place it in the order without re-reading the table.
    Values record;
    m_file->readRecord(recNo, record);
    if (m_keyColumns.isEmpty()) {
        m_rows.push_back(recNo);
        moveToPos(std::int64_t(m_rows.size()) - 1);
        return;
    }
    const std::string key = sortKey(keyOf(record));
    const auto it = std::upper_bound(m_keys.begin(), m_keys.end(), key);
    const auto pos = it - m_keys.begin();
    m_keys.insert(it, key);
    m_rows.insert(m_rows.begin() + pos, recNo);
    moveToPos(pos);
}

void DesktopCursor::updateRecord(const Values &values)
{
    ConnectionGuard g(*m_guard);
    requireWritable();
    requireCurrent("update");
    const std::int64_t recNo = storedRecNo();
    if (m_direct)
        m_pos = recNo;
    const Values oldKey = keyOf(m_current);
    m_file->updateRecord(recNo, values);
    if (m_indexed) {
        // A keyed Paradox table keeps key order physically: the record's number follows its key.
        if (numbersShift()) {
            Values key;
            const auto &f = m_file->fields();
            for (int c : m_primaryColumns)
                key.append(coerceToFieldType(values.value(c), f[c].type));
            const std::int64_t now = findByColumns(m_primaryColumns, key);
            afterIndexedWrite(now >= 0 ? now : recNo, -1);
            return;
        }
        afterIndexedWrite(recNo, -1);
        return;
    }
    if (m_direct) {
        std::int64_t at = recNo;
        if (numbersShift() && compareKey(oldKey, keyOf(coerceKey(keyOf(values))), int(m_keyColumns.size())) != 0) {
            // The record moved to its key's place: find it there by a seek, not a scan.
            at = seekDirect(coerceKey(keyOf(values)), int(m_keyColumns.size()), false);
        }
        moveToPos(std::min<std::int64_t>(at, m_file->recordCount() - 1));
        return;
    }
    if (!numbersShift()) {
        // Numbers are stable: take the record out of the order and put it back at its new key.
        Values record;
        m_file->readRecord(recNo, record);
        if (m_keyColumns.isEmpty() || sortKey(keyOf(record)) == m_keys[size_t(m_pos)]) {
            moveToPos(m_pos);   // the key is as it was: the record keeps its place
            return;
        }
        m_rows.erase(m_rows.begin() + m_pos);
        if (!m_keyColumns.isEmpty()) {
            m_keys.erase(m_keys.begin() + m_pos);
            const std::string key = sortKey(keyOf(record));
            auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key);
            // Equal keys stay in record-number order, as the sort that built the order left them.
            while (it != m_keys.end() && *it == key && m_rows[size_t(it - m_keys.begin())] < recNo)
                ++it;
            const auto pos = it - m_keys.begin();
            m_keys.insert(it, key);
            m_rows.insert(m_rows.begin() + pos, recNo);
            moveToPos(pos);
        } else {
            const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), recNo);
            const auto pos = it - m_rows.begin();
            m_rows.insert(it, recNo);
            moveToPos(pos);
        }
        return;
    }
    rebuild();
    // A keyed Paradox table keeps key order physically: a changed key moves the record. Find it again
    // by its values when the old number now holds something else.
    std::int64_t pos = posOfRecNo(recNo);
    Values check;
    if (pos >= 0) {
        m_file->readRecord(recNo, check);
        if (check != values)
            pos = -1;
    }
    if (pos < 0) {
        for (std::size_t i = 0; i < m_rows.size() && pos < 0; ++i) {
            m_file->readRecord(m_rows[i], check);
            if (check == values)
                pos = std::int64_t(i);
        }
    }
    if (pos < 0)
        pos = posOfRecNo(recNo);
    moveToPos(pos);
}

void DesktopCursor::deleteRecord()
{
    ConnectionGuard g(*m_guard);
    requireWritable();
    requireCurrent("delete");
    const std::int64_t recNo = storedRecNo();
    if (m_direct)
        m_pos = recNo;
    const std::int64_t pos = m_pos;
    if (m_indexed) {
        // The neighbour in the index's order takes the deleted record's place.
        std::int64_t neighbour = -1;
        if (m_positions) {
            if (pos + 1 < std::int64_t(m_rows.size()))
                neighbour = m_rows[size_t(pos + 1)];
            else if (pos > 0)
                neighbour = m_rows[size_t(pos - 1)];
        } else if (const Values was = m_current; m_index->seekRecord(was, recNo)) {
            if (landIndexed(m_index->next(), 1) || (m_index->seekRecord(was, recNo) && landIndexed(m_index->prior(), -1)))
                neighbour = m_curRec;
        }
        Values neighbourKey;
        if (neighbour >= 0 && numbersShift()) {
            Values v;
            m_file->readRecord(neighbour, v);
            neighbourKey = primaryKeyOf(v);
        }
        m_file->deleteRecord(recNo);
        if (!neighbourKey.isEmpty())
            neighbour = findByColumns(m_primaryColumns, neighbourKey);
        afterIndexedWrite(neighbour, -1);
        return;
    }
    m_file->deleteRecord(recNo);
    if (m_direct) {
        // Flagged deleted, the next live record is after it; removed, the next one took its number.
        const std::int64_t after = m_file->keepsDeletedRecords() ? recNo + 1 : recNo;
        if (!moveDirect(after, 1) && !moveDirect(recNo - 1, -1))
            moveToPos(m_file->recordCount());
        return;
    }
    if (numbersShift()) {
        rebuild();
    } else {
        m_rows.erase(m_rows.begin() + pos);
        if (!m_keys.empty())
            m_keys.erase(m_keys.begin() + pos);
    }
    if (!moveToPos(std::min<std::int64_t>(pos, std::int64_t(m_rows.size()) - 1)))
        moveToPos(std::int64_t(m_rows.size()));
}

void DesktopCursor::refresh()
{
    ConnectionGuard g(*m_guard);
    const bool had = hasCurrent();
    const std::int64_t recNo = had ? currentRecNo() : -1;
    const std::int64_t pos = m_pos;
    const Values was = m_current;
    m_file->reload();
    // In a keyed Paradox table others' inserts and deletes move records: the key finds ours again.
    std::int64_t target = recNo;
    if (had && numbersShift())
        target = findByColumns(m_primaryColumns, primaryKeyOf(was));
    if (m_indexed) {
        rebuild();
        if (had && !gotoRecordIndexed(target))
            landIndexed(m_index->first(), 1);
        return;
    }
    rebuild();
    if (!had)
        return;
    if (const std::int64_t p = target >= 0 ? posOfRecNo(target) : -1; p >= 0) {
        moveToPos(p);
        return;
    }
    // The record is gone: stand near where it was.
    if (m_direct) {
        if (!moveDirect(std::min<std::int64_t>(recNo, m_file->recordCount() - 1), -1))
            moveToPos(-1);
        return;
    }
    moveToPos(std::min<std::int64_t>(pos, std::int64_t(m_rows.size()) - 1));
}

void DesktopCursor::reopen(std::unique_ptr<TableFile> file)
{
    ConnectionGuard g(*m_guard);
    const QByteArray mark = bookmark();
    const std::int64_t pos = m_pos;
    m_file = std::move(file);
    resolveOrder(m_order);
    rebuild();
    if (!mark.isEmpty() && !gotoBookmark(mark))
        moveToPos(std::min<std::int64_t>(pos, std::int64_t(m_rows.size()) - 1));
}

void DesktopCursor::flush()
{
    ConnectionGuard g(*m_guard);
    m_file->flush();
}

} // namespace vandra::engine::desktop
