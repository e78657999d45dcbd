#include "platform/engine/desktop/DesktopCursor.h"

#include "platform/core/Exception.h"

#include <QBuffer>
#include <QDataStream>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <cstring>
#include <limits>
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

namespace {

// Moves of record numbers made by this cursor's own writes, in order: a removal at d moves every
// record after d one back; an insertion at i moves every record at i or after one on. A row read
// before a write finds its number now by applying what came after its read.
struct Shift {
    std::int64_t recNo;
    bool inserted;
};
using ShiftLog = std::vector<Shift>;

// Where a row read earlier stands now: its record number, or, when this cursor removed it since,
// the number of the record that took its place (gone).
struct RowPlace {
    std::int64_t recNo = -1;
    bool gone = false;
};

class DesktopBatch final : public KeysetBatch
{
public:
    struct Entry {
        std::int64_t recNo;
        Values values;
    };
    std::vector<Entry> rows;
    QVector<int> primary;   // columns of the primary key, part of every identity
    std::shared_ptr<const ShiftLog> shifts;
    std::size_t shiftMark = 0;

    int size() const override { return int(rows.size()); }
    const Values &values(int row) const override { return rows[std::size_t(row)].values; }
    QByteArray identity(int row) const override
    {
        const RowPlace p = place(row);
        return identityOf(p.gone ? -1 : p.recNo, rows[std::size_t(row)].values, primary);
    }
    RowPlace place(int row) const
    {
        RowPlace p{rows[std::size_t(row)].recNo, false};
        if (shifts)
            for (std::size_t i = shiftMark; i < shifts->size(); ++i) {
                const Shift &s = (*shifts)[i];
                if (s.inserted) {
                    if (p.recNo >= s.recNo)
                        ++p.recNo;
                } else if (p.recNo > s.recNo) {
                    --p.recNo;
                } else if (p.recNo == s.recNo && !p.gone) {
                    p.gone = true;   // the record after it now has its number
                }
            }
        return p;
    }
    static QByteArray identityOf(std::int64_t recNo, const Values &record, const QVector<int> &primary)
    {
        Values key;
        for (int c : primary)
            key.append(record.value(c));
        QByteArray out;
        QDataStream s(&out, QIODevice::WriteOnly);
        s << qint64(recNo) << key;
        return out;
    }
};

RowPlace placeOf(const KeysetRow &row)
{
    const auto *b = dynamic_cast<const DesktopBatch *>(row.batch.get());
    if (!b)
        throw EDatabaseError(QStringLiteral("Row of another cursor"));
    return b->place(row.index);
}

} // namespace

class DesktopSource final : public KeysetSource
{
public:
    DesktopSource(std::shared_ptr<ThreadGuardState> guard, std::unique_ptr<TableFile> file, const OrderSpec &order, bool readOnly)
        : m_guard(std::move(guard)), m_file(std::move(file)), m_readOnly(readOnly || m_file->isReadOnly())
    {
        resolveOrder(order);
        rebuildOrder();
    }

    ThreadGuardState &guard() override { return *m_guard; }
    const QVector<FieldDesc> &fields() const override { return m_file->fields(); }
    QVector<IndexDesc> indexes() const override { return m_file->indexes(); }
    OrderSpec order() const override { return m_order; }
    void setOrder(const OrderSpec &order) override
    {
        resolveOrder(order);
        rebuildOrder();
    }
    // Records are read from local files: a read costs the rows it decodes, not a round trip, so each
    // asks for what the move needs, as a walk of the file or index would; a short window is kept for
    // moving back.
    KeysetWindows windows() const override
    {
        KeysetWindows w;
        w.edge = 1;
        w.landing = 1;
        w.landingStep = 1;
        w.edgeStep = 1;
        w.maxStep = 1;
        w.maxCached = 256;
        return w;
    }
    bool canModify() const override { return !m_readOnly; }
    void requireWritable() const override;
    bool keepsGivenAutoInc() const override { return true; }
    quint64 generation() const override { return m_generation; }

    KeysetBatchPtr fetchFrom(const KeysetRow *from, KeysetDirection dir, int limit) override;
    KeysetBatchPtr seek(const Values &key, SeekMode mode, int limit) override;
    KeysetBatchPtr fetchIdentity(const QByteArray &identity) override;
    KeysetBatchPtr locate(const QStringList &fields, const Values &values, const LocateOptions &options) override;
    std::unique_ptr<KeysetPositions> readPositions() override;
    qint64 count() override;
    qint64 estimatedCount() override;
    qint64 knownCount() const override;
    void dropCaches() override
    {
        m_file->reload();
        m_indexStale = true;
        rebuildOrder();
        ++m_generation;
    }
    KeysetBatchPtr insert(const Values &values) override;
    Updated update(const KeysetRow &row, const Values &values) override;
    void remove(const KeysetRow &row) override;

    void replaceFile(std::unique_ptr<TableFile> file)
    {
        m_file = std::move(file);
        m_indexStale = true;
        m_readOnly = m_readOnly || m_file->isReadOnly();
        resolveOrder(m_order);
        rebuildOrder();
        ++m_generation;
    }
    TableFile &file() { return *m_file; }
    const TableFile &file() const { return *m_file; }
    void setStateCurrent(bool current) { m_stateCurrent = current; }
    // The identity of record `recNo` as it is in the file now.
    QByteArray identityAt(std::int64_t recNo)
    {
        Values record;
        if (!m_primaryColumns.isEmpty())
            m_file->readRecord(recNo, record);
        return DesktopBatch::identityOf(recNo, record, m_primaryColumns);
    }

private:
    int fieldIndex(const QString &name) const;
    void resolveOrder(const OrderSpec &order);
    void rebuildOrder();
    IndexOrder &index();
    bool live(std::int64_t recNo) const { return recNo >= 0 && m_file->hasRecord(recNo) && !m_file->isDeleted(recNo); }
    std::shared_ptr<DesktopBatch> newBatch() const;
    void add(DesktopBatch &b, std::int64_t recNo);
    // Indexed: the index standing on the entry of `recNo` (whose values are `record`).
    bool indexOn(const Values &record, std::int64_t recNo);
    // Indexed: the index standing on the first entry after where a record with these values and
    // this number stands in the order; false (and `past`) when there is none.
    bool placeAfter(const Values &record, std::int64_t recNo, bool &past);
    KeysetBatchPtr fetchFromPositions(const RowPlace &p, KeysetDirection dir, int limit);
    std::vector<std::int64_t> collectIndex();
    std::int64_t sortedPlace(const Values &record, std::int64_t recNo) const;
    void detachSorted();
    KeysetBatchPtr rowIfInOrder(std::int64_t recNo);
    Values primaryKeyOf(const Values &record) const;
    Values keyOf(const Values &record) const;
    std::string sortKey(const Values &key) const;
    int compareKey(const Values &a, const Values &b, int columns) const;
    Values coerceKey(const Values &key) const;
    bool numbersShift() const { return !m_file->physicalOrderKey().isEmpty(); }
    std::int64_t findByColumns(const QVector<int> &columns, const Values &key);
    std::int64_t seekDirect(const Values &key, int columns, bool upper);
    std::int64_t storedRecNo(const KeysetRow &row);
    void logShift(std::int64_t recNo, bool inserted);
    void afterWrite(bool shifted);

    std::shared_ptr<ThreadGuardState> m_guard;
    std::unique_ptr<TableFile> m_file;
    bool m_readOnly;
    OrderSpec m_order;               // as asked for
    QVector<int> m_keyColumns;       // resolved: empty means physical order
    QVector<int> m_primaryColumns;   // the primary index's columns, part of every identity
    QVector<bool> m_descending;
    bool m_caseInsensitive = false;
    bool m_direct = false;
    bool m_indexed = false;
    QString m_indexName;
    std::unique_ptr<IndexOrder> m_index;   // valid until the next write or reload: then opened anew
    bool m_indexStale = false;
    std::int64_t m_indexAt = -1;           // the record whose entry the index stands on, -1 unknown
    // Sorted: record numbers of live records in order, and their sort keys (see sortKey).
    std::shared_ptr<std::vector<std::int64_t>> m_sorted = std::make_shared<std::vector<std::int64_t>>();
    std::vector<std::string> m_keys;
    std::shared_ptr<ShiftLog> m_shifts = std::make_shared<ShiftLog>();
    quint64 m_generation = 0;
    qint64 m_counted = -1;   // the count read at generation m_countedAt; -1 none
    quint64 m_countedAt = 0;
    bool m_stateCurrent = false;
};

namespace {

// Positions that are the record numbers themselves (a physical order without deleted records). The
// count is read only when asked for: a file that learns its count by reading (a text table's lines)
// numbers a record without reading to its end.
class PhysicalPositions final : public KeysetPositions
{
public:
    explicit PhysicalPositions(DesktopSource &source) : m_source(source) {}
    qint64 size() const override
    {
        if (m_size < 0)
            m_size = m_source.file().recordCount();
        return m_size;
    }
    QByteArray identityAt(qint64 recNo) const override { return m_source.identityAt(recNo - 1); }
    qint64 recNoOf(const KeysetRow &row) override
    {
        const RowPlace p = placeOf(row);
        return !p.gone && m_source.file().hasRecord(p.recNo) ? p.recNo + 1 : 0;
    }

private:
    DesktopSource &m_source;
    mutable qint64 m_size = -1;
};

// Positions as an array of record numbers in order (8 bytes a record).
class ListPositions final : public KeysetPositions
{
public:
    ListPositions(DesktopSource &source, std::shared_ptr<const std::vector<std::int64_t>> recNos, bool ascending)
        : m_source(source), m_recNos(std::move(recNos)), m_ascending(ascending)
    {
    }
    qint64 size() const override { return qint64(m_recNos->size()); }
    QByteArray identityAt(qint64 recNo) const override { return m_source.identityAt((*m_recNos)[std::size_t(recNo - 1)]); }
    qint64 recNoOf(const KeysetRow &row) override
    {
        const RowPlace p = placeOf(row);
        if (p.gone)
            return 0;
        const auto &v = *m_recNos;
        if (m_ascending) {
            const auto it = std::lower_bound(v.begin(), v.end(), p.recNo);
            return it != v.end() && *it == p.recNo ? qint64(it - v.begin()) + 1 : 0;
        }
        // Near the last one found first (a grid asks for neighbours), else the whole array.
        for (std::int64_t i = std::max<std::int64_t>(0, m_hint - 64); i < std::min<std::int64_t>(std::int64_t(v.size()), m_hint + 64); ++i)
            if (v[std::size_t(i)] == p.recNo)
                return (m_hint = i) + 1;
        const auto it = std::find(v.begin(), v.end(), p.recNo);
        if (it == v.end())
            return 0;
        m_hint = std::int64_t(it - v.begin());
        return m_hint + 1;
    }

private:
    DesktopSource &m_source;
    std::shared_ptr<const std::vector<std::int64_t>> m_recNos;
    bool m_ascending;
    std::int64_t m_hint = 0;
};

} // namespace

int DesktopSource::fieldIndex(const QString &name) const
{
    const auto &f = m_file->fields();
    for (int i = 0; i < f.size(); ++i)
        if (f[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void DesktopSource::resolveOrder(const OrderSpec &order)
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
            m_indexStale = false;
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


// Opens the order anew: the index order (valid until the next write), or the sorted array.
void DesktopSource::rebuildOrder()
{
    m_keys.clear();
    m_sorted = std::make_shared<std::vector<std::int64_t>>();
    m_indexAt = -1;
    if (m_direct)
        return;
    if (m_indexed) {
        index();   // opened anew unless resolving the order just opened it
        return;
    }
    std::vector<std::int64_t> &rows = *m_sorted;
    const std::int64_t total = m_file->recordCount();
    rows.reserve(size_t(std::max<std::int64_t>(total, 0)));
    std::vector<std::string> keys;
    keys.reserve(rows.capacity());
    m_file->scan(0, [&](std::int64_t recNo, const RecordView &view) {
        if (m_file->isDeleted(recNo))
            return true;
        rows.push_back(recNo);
        std::string k;
        for (int i = 0; i < m_keyColumns.size(); ++i) {
            const int c = m_keyColumns[i];
            appendKeyColumn(k, view.isNull(c) ? QVariant() : view.value(c), m_caseInsensitive, m_descending.value(i));
        }
        keys.push_back(std::move(k));
        return true;
    });
    std::vector<std::size_t> perm(rows.size());
    std::iota(perm.begin(), perm.end(), 0);
    // Record numbers ascend in the scan: ties keep them in that order.
    std::stable_sort(perm.begin(), perm.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<std::int64_t> sorted(perm.size());
    m_keys.resize(perm.size());
    for (std::size_t i = 0; i < perm.size(); ++i) {
        sorted[i] = rows[perm[i]];
        m_keys[i] = std::move(keys[perm[i]]);
    }
    rows = std::move(sorted);
}

IndexOrder &DesktopSource::index()
{
    if (m_indexStale || !m_index) {
        m_index = m_file->openIndex(m_indexName);
        if (!m_index)
            throw EDBEngineError(QStringLiteral("%1: index %2 is gone").arg(m_file->path(), m_indexName));
        m_indexStale = false;
        m_indexAt = -1;
    }
    return *m_index;
}

std::shared_ptr<DesktopBatch> DesktopSource::newBatch() const
{
    auto b = std::make_shared<DesktopBatch>();
    b->primary = m_primaryColumns;
    b->shifts = m_shifts;
    b->shiftMark = m_shifts->size();
    return b;
}

void DesktopSource::add(DesktopBatch &b, std::int64_t recNo)
{
    b.rows.push_back({recNo, {}});
    m_file->readRecord(recNo, b.rows.back().values);
}

bool DesktopSource::indexOn(const Values &record, std::int64_t recNo)
{
    IndexOrder &ix = index();
    if (m_indexAt >= 0 && m_indexAt == recNo)
        return true;
    m_indexAt = -1;
    if (!ix.seekRecord(record, recNo))
        return false;
    m_indexAt = recNo;
    return true;
}

bool DesktopSource::placeAfter(const Values &record, std::int64_t recNo, bool &past)
{
    IndexOrder &ix = index();
    const Values key = coerceKey(keyOf(record));
    const int columns = int(key.size());
    past = false;
    // Entries of an equal key stand in record-number order: those before the record are passed.
    bool ok = ix.seek(key, columns, false);
    Values v;
    while (ok) {
        const std::int64_t r = ix.recNo();
        if (r >= recNo || r < 0 || !m_file->hasRecord(r))
            return true;
        m_file->readRecord(r, v);
        if (compareKey(coerceKey(keyOf(v)), key, columns) != 0)
            return true;
        ok = ix.next();
    }
    past = true;
    return false;
}

std::vector<std::int64_t> DesktopSource::collectIndex()
{
    std::vector<std::int64_t> rows;
    index().collect(rows);
    m_indexAt = -1;
    const std::int64_t n = m_file->recordCount();
    std::vector<bool> gone(std::size_t(std::max<std::int64_t>(n, 0)), false);
    if (m_file->keepsDeletedRecords())
        m_file->scan(0, [&](std::int64_t recNo, const RecordView &) {
            gone[std::size_t(recNo)] = m_file->isDeleted(recNo);
            return true;
        });
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](std::int64_t r) { return r < 0 || r >= n || gone[std::size_t(r)]; }),
               rows.end());
    rows.shrink_to_fit();
    return rows;
}

KeysetBatchPtr DesktopSource::fetchFrom(const KeysetRow *from, KeysetDirection dir, int limit)
{
    auto b = newBatch();
    if (limit <= 0)
        return b;
    b->rows.reserve(std::size_t(std::min(limit, 256)));
    const bool forward = dir == KeysetDirection::Forward;
    const RowPlace p = from ? placeOf(*from) : RowPlace{};
    if (m_direct) {
        if (forward) {
            for (std::int64_t r = from ? (p.gone ? p.recNo : p.recNo + 1) : 0; b->size() < limit && m_file->hasRecord(r); ++r)
                if (!m_file->isDeleted(r))
                    add(*b, r);
        } else {
            // A file whose count is learned by reading is read no further than the row moved from.
            std::int64_t r = from ? p.recNo - 1 : -1;
            if (!from || !m_file->hasRecord(r))
                r = std::min(from ? r : std::numeric_limits<std::int64_t>::max(), m_file->recordCount() - 1);
            for (; b->size() < limit && r >= 0; --r)
                if (!m_file->isDeleted(r))
                    add(*b, r);
        }
        return b;
    }
    if (m_indexed) {
        IndexOrder &ix = index();
        // A record the index no longer holds as it was read (another writer changed it, or this
        // cursor removed it) has no entry to walk from: its neighbours come from the positions then.
        const std::int64_t n = m_file->recordCount();
        const auto step = [&] { return forward ? ix.next() : ix.prior(); };
        bool ok;
        if (!from) {
            m_indexAt = -1;
            ok = forward ? ix.first() : ix.last();
        } else if (!p.gone && indexOn(from->values(), p.recNo)) {
            m_indexAt = -1;
            ok = step();
        } else if (!m_keyColumns.isEmpty()) {
            // A record the index no longer holds as it was read (another writer changed it, or this
            // cursor removed it) has no entry to walk from: the walk starts where its key was.
            m_indexAt = -1;
            bool past = false;
            ok = placeAfter(from->values(), p.recNo, past);
            if (!forward)
                ok = past ? ix.last() : ok && ix.prior();
        } else {
            return fetchFromPositions(p, dir, limit);
        }
        while (ok) {
            const std::int64_t r = ix.recNo();
            if (r >= 0 && r < n && !m_file->isDeleted(r)) {
                add(*b, r);
                if (b->size() >= limit) {
                    m_indexAt = r;
                    break;
                }
            }
            ok = step();
        }
        return b;
    }
    const auto &rows = *m_sorted;
    const std::int64_t size = std::int64_t(rows.size());
    std::int64_t at;
    if (!from) {
        at = forward ? 0 : size - 1;
    } else {
        const std::int64_t pos = sortedPlace(from->values(), p.recNo);
        const bool there = !p.gone && pos < size && rows[std::size_t(pos)] == p.recNo;
        at = forward ? (there ? pos + 1 : pos) : pos - 1;
    }
    for (; at >= 0 && at < size && b->size() < limit; at += forward ? 1 : -1)
        if (live(rows[std::size_t(at)]))
            add(*b, rows[std::size_t(at)]);
    return b;
}

// Indexed on an expression, from a row the index holds no entry of: its place among the index's record
// numbers, then the rows after or before it.
KeysetBatchPtr DesktopSource::fetchFromPositions(const RowPlace &p, KeysetDirection dir, int limit)
{
    const std::vector<std::int64_t> rows = collectIndex();
    const std::int64_t size = std::int64_t(rows.size());
    std::int64_t pos = -1;
    bool there = false;
    if (!p.gone) {
        const auto it = std::find(rows.begin(), rows.end(), p.recNo);
        if (it != rows.end()) {
            pos = std::int64_t(it - rows.begin());
            there = true;
        }
    }
    // Not there either: an expression's order has no key to find the row's place by, so the rows are
    // read from the start of the order then.
    if (!there)
        pos = 0;
    auto b = newBatch();
    const bool forward = dir == KeysetDirection::Forward;
    for (std::int64_t at = forward ? (there ? pos + 1 : pos) : pos - 1; at >= 0 && at < size && b->size() < limit;
         at += forward ? 1 : -1)
        add(*b, rows[std::size_t(at)]);
    return b;
}

// Sorted: where a row with these values and this record number stands in the order (or would).
std::int64_t DesktopSource::sortedPlace(const Values &record, std::int64_t recNo) const
{
    const std::string key = sortKey(keyOf(record));
    const auto &rows = *m_sorted;
    std::size_t lo = 0, hi = rows.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const int c = m_keys[mid].compare(key);
        if (c < 0 || (c == 0 && rows[mid] < recNo))
            lo = mid + 1;
        else
            hi = mid;
    }
    return std::int64_t(lo);
}

KeysetBatchPtr DesktopSource::seek(const Values &key, SeekMode mode, int limit)
{
    auto b = newBatch();
    const bool exact = mode == SeekMode::Exact;
    if (m_indexed) {
        IndexOrder &ix = index();
        const Values k = m_keyColumns.isEmpty() ? key : coerceKey(key);
        const int n = std::max(1, int(k.size()));
        m_indexAt = -1;
        // An expression's key is one value: the entries that match it end where a seek past it lands.
        std::int64_t pastMatches = -2;
        if (exact && m_keyColumns.isEmpty())
            pastMatches = ix.seek(k, n, true) ? ix.recNo() : -1;
        const std::int64_t total = m_file->recordCount();
        for (bool ok = ix.seek(k, n, false); ok; ok = ix.next()) {
            const std::int64_t r = ix.recNo();
            if (exact && m_keyColumns.isEmpty() && r == pastMatches)
                break;
            if (r < 0 || r >= total || m_file->isDeleted(r))
                continue;
            add(*b, r);
            if (exact && !m_keyColumns.isEmpty() && compareKey(keyOf(b->rows.back().values), k, int(k.size())) != 0) {
                b->rows.pop_back();
                break;
            }
            if (b->size() >= limit) {
                m_indexAt = r;
                break;
            }
        }
        return b;
    }
    if (m_keyColumns.isEmpty())
        throw EDatabaseError(QStringLiteral("Table %1 has no index to search on").arg(m_file->path()));
    const Values k = coerceKey(key);
    const int n = int(k.size());
    if (m_direct) {
        for (std::int64_t r = seekDirect(k, n, false); b->size() < limit && m_file->hasRecord(r); ++r) {
            if (m_file->isDeleted(r))
                continue;
            add(*b, r);
            if (exact && compareKey(keyOf(b->rows.back().values), k, n) != 0) {
                b->rows.pop_back();
                break;
            }
        }
        return b;
    }
    const std::string wanted = sortKey(k);
    const auto &rows = *m_sorted;
    // Columns are self-delimiting: equal in the given columns is a prefix match.
    for (auto pos = std::size_t(std::lower_bound(m_keys.begin(), m_keys.end(), wanted) - m_keys.begin());
         pos < rows.size() && b->size() < limit; ++pos) {
        if (exact && m_keys[pos].compare(0, wanted.size(), wanted) != 0)
            break;
        if (live(rows[pos]))
            add(*b, rows[pos]);
    }
    return b;
}

// The record `recNo` as a row of this order, or none when the order does not hold it.
KeysetBatchPtr DesktopSource::rowIfInOrder(std::int64_t recNo)
{
    auto b = newBatch();
    if (!live(recNo))
        return b;
    add(*b, recNo);
    if (m_indexed && !indexOn(b->rows.front().values, recNo))
        return newBatch();   // left out by the index's filter
    return b;
}

KeysetBatchPtr DesktopSource::fetchIdentity(const QByteArray &identity)
{
    QDataStream s(identity);
    qint64 recNo = -1;
    Values key;
    s >> recNo >> key;
    if (s.status() != QDataStream::Ok)
        return newBatch();
    KeysetBatchPtr got = rowIfInOrder(recNo);
    if (m_primaryColumns.isEmpty() || key.isEmpty())
        return got;
    if (got->size() == 1 && compareKey(primaryKeyOf(got->values(0)), key, int(key.size())) == 0)
        return got;
    // Not where it was, or something else is there now: a write moved it; its key finds it.
    if (numbersShift()) {
        const std::int64_t now = findByColumns(m_primaryColumns, key);
        return now >= 0 ? rowIfInOrder(now) : newBatch();
    }
    QStringList names;
    for (int c : m_primaryColumns)
        names << m_file->fields()[c].name;
    return locate(names, key, {});
}

KeysetBatchPtr DesktopSource::locate(const QStringList &fieldNames, const Values &values, const LocateOptions &options)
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
        return seek({wanted[0]}, SeekMode::Exact, 1);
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
    m_file->scan(0, [&](std::int64_t recNo, const RecordView &view) {
        if (m_file->isDeleted(recNo) || !matches(view))
            return true;
        found.push_back(recNo);
        return !m_direct;   // in physical order the first match is the answer
    });
    if (found.empty())
        return newBatch();
    if (m_direct)
        return rowIfInOrder(found.front());
    std::sort(found.begin(), found.end());
    const auto isFound = [&](std::int64_t r) { return std::binary_search(found.begin(), found.end(), r); };
    if (m_indexed) {
        IndexOrder &ix = index();
        m_indexAt = -1;
        for (bool ok = ix.first(); ok; ok = ix.next())
            if (isFound(ix.recNo()))
                return rowIfInOrder(ix.recNo());
        return newBatch();
    }
    for (std::int64_t r : *m_sorted)
        if (isFound(r))
            return rowIfInOrder(r);
    return newBatch();
}

std::unique_ptr<KeysetPositions> DesktopSource::readPositions()
{
    if (m_direct && !m_file->keepsDeletedRecords())
        return std::make_unique<PhysicalPositions>(*this);
    if (m_direct) {
        auto rows = std::make_shared<std::vector<std::int64_t>>();
        m_file->scan(0, [&](std::int64_t recNo, const RecordView &) {
            if (!m_file->isDeleted(recNo))
                rows->push_back(recNo);
            return true;
        });
        rows->shrink_to_fit();
        return std::make_unique<ListPositions>(*this, std::move(rows), true);
    }
    if (m_indexed)
        return std::make_unique<ListPositions>(*this, std::make_shared<const std::vector<std::int64_t>>(collectIndex()), false);
    return std::make_unique<ListPositions>(*this, m_sorted, false);
}

qint64 DesktopSource::count()
{
    if (m_direct && !m_file->keepsDeletedRecords())
        return m_file->recordCount();
    if (!m_direct && !m_indexed)
        return qint64(m_sorted->size());
    // Counting reads the whole file or index: the count is kept until the table may have changed.
    if (m_counted >= 0 && m_countedAt == m_generation)
        return m_counted;
    qint64 n = 0;
    if (m_direct) {
        m_file->scan(0, [&](std::int64_t recNo, const RecordView &) {
            n += m_file->isDeleted(recNo) ? 0 : 1;
            return true;
        });
    } else {
        n = qint64(collectIndex().size());
    }
    m_counted = n;
    m_countedAt = m_generation;
    return n;
}

qint64 DesktopSource::estimatedCount()
{
    if (!m_direct && !m_indexed)
        return qint64(m_sorted->size());
    // A physical order that keeps deleted records counts its live ones exactly (what a progress
    // report of deleting them all needs).
    if (m_direct && m_file->keepsDeletedRecords())
        return count();
    // The file's own estimate (a text table's from the lines read so far); in an index order the
    // table's records, those an index's filter leaves out and flagged deleted ones included: the
    // exact count would read every leaf of the index.
    return m_file->estimatedRecordCount();
}

qint64 DesktopSource::knownCount() const
{
    if (m_direct && !m_file->keepsDeletedRecords())
        return m_file->recordCount();
    if (!m_direct && !m_indexed)
        return qint64(m_sorted->size());
    return -1;
}

std::string DesktopSource::sortKey(const Values &key) const
{
    std::string out;
    for (int i = 0; i < key.size() && i < m_keyColumns.size(); ++i)
        appendKeyColumn(out, key[i], m_caseInsensitive, m_descending.value(i));
    return out;
}

Values DesktopSource::keyOf(const Values &record) const
{
    Values key;
    key.reserve(m_keyColumns.size());
    for (int c : m_keyColumns)
        key.append(record.value(c));
    return key;
}

Values DesktopSource::primaryKeyOf(const Values &record) const
{
    Values key;
    for (int c : m_primaryColumns)
        key.append(record.value(c));
    return key;
}

int DesktopSource::compareKey(const Values &a, const Values &b, int columns) const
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

Values DesktopSource::coerceKey(const Values &key) const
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

// The record whose `columns` equal `key`, by a binary search over a file in the order of those
// columns (a keyed Paradox table's key); -1 when there is none.
std::int64_t DesktopSource::findByColumns(const QVector<int> &columns, const Values &key)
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

// Binary search over a file in key order: the first record whose key is >= `key` (or > with `upper`).
std::int64_t DesktopSource::seekDirect(const Values &key, int columns, bool upper)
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

void DesktopSource::requireWritable() const
{
    if (!m_file->readOnlyReason().isEmpty())
        throw EDBEngineError(m_file->readOnlyReason());
    if (m_readOnly)
        throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
}

// Before a write: reads the file's state anew (another table object or process may have written),
// unless the connection vouches that nobody can have (see setStateCurrent), and returns where the
// row's record is now. A record that changed or went since this cursor read it is never written
// over: the write is refused and the caller keeps its edit.
std::int64_t DesktopSource::storedRecNo(const KeysetRow &row)
{
    if (!m_stateCurrent) {
        m_file->reload();
        m_indexStale = true;
        ++m_generation;   // others' writes, now seen
    }
    const RowPlace p = placeOf(row);
    const Values &was = row.values();
    std::int64_t now = -1;
    if (numbersShift())
        now = findByColumns(m_primaryColumns, primaryKeyOf(was));
    else if (!p.gone && live(p.recNo))
        now = p.recNo;
    Values stored;
    if (now >= 0)
        m_file->readRecord(now, stored);
    if (now < 0 || stored != was)
        throw EDBEngineError(QStringLiteral("Record changed by another user"));
    return now;
}

void DesktopSource::logShift(std::int64_t recNo, bool inserted)
{
    // Rows read earlier share the log: a new one is made when none do, so it does not grow forever.
    if (m_shifts.use_count() == 1)
        m_shifts->clear();
    m_shifts->push_back({recNo, inserted});
}

// Copy on write: positions handed out share the sorted array.
void DesktopSource::detachSorted()
{
    if (m_sorted.use_count() > 1)
        m_sorted = std::make_shared<std::vector<std::int64_t>>(*m_sorted);
}

void DesktopSource::afterWrite(bool shifted)
{
    ++m_generation;
    m_indexAt = -1;
    if (m_indexed)
        m_indexStale = true;
    else if (!m_direct && shifted)
        rebuildOrder();
}

KeysetBatchPtr DesktopSource::insert(const Values &values)
{
    requireWritable();
    if (!m_stateCurrent) {
        m_file->reload();   // appends go after what others appended meanwhile
        m_indexStale = true;
        ++m_generation;
    }
    const std::int64_t before = m_file->recordCount();
    const std::int64_t recNo = m_file->appendRecord(values);
    // The codec put the record among the others (a keyed Paradox table): numbers moved.
    const bool shifted = recNo != before || m_file->recordCount() != before + 1;
    if (shifted)
        logShift(recNo, true);
    afterWrite(shifted);
    if (!m_direct && !m_indexed && !shifted) {
        // Appended at the end: placed in the order without reading the table again.
        Values record;
        m_file->readRecord(recNo, record);
        detachSorted();
        const std::string key = sortKey(keyOf(record));
        const auto it = std::upper_bound(m_keys.begin(), m_keys.end(), key);
        m_sorted->insert(m_sorted->begin() + (it - m_keys.begin()), recNo);
        m_keys.insert(it, key);
    }
    return rowIfInOrder(recNo);
}

KeysetSource::Updated DesktopSource::update(const KeysetRow &row, const Values &values)
{
    requireWritable();
    const std::int64_t recNo = storedRecNo(row);
    const Values oldKey = keyOf(row.values());
    m_file->updateRecord(recNo, values);
    std::int64_t now = recNo;
    if (numbersShift()) {
        // A keyed Paradox table keeps key order physically: the record's number follows its key.
        Values key;
        const auto &f = m_file->fields();
        for (int c : m_primaryColumns)
            key.append(coerceToFieldType(values.value(c), f[c].type));
        if (const std::int64_t found = findByColumns(m_primaryColumns, key); found >= 0)
            now = found;
    }
    const bool moved = now != recNo;
    if (moved) {
        logShift(recNo, false);
        logShift(now, true);
    }
    Values record;
    m_file->readRecord(now, record);
    const bool keyKept = !m_keyColumns.isEmpty() && compareKey(oldKey, keyOf(record), int(m_keyColumns.size())) == 0
                         && sortKey(oldKey) == sortKey(keyOf(record));
    afterWrite(moved);
    if (!m_direct && !m_indexed && !moved && !keyKept) {
        // Numbers are stable: the record taken out of the order and put back at its new key.
        detachSorted();
        auto &rows = *m_sorted;
        const auto it = std::find(rows.begin(), rows.end(), recNo);
        if (it != rows.end()) {
            const auto pos = it - rows.begin();
            rows.erase(it);
            m_keys.erase(m_keys.begin() + pos);
        }
        const std::string key = sortKey(keyOf(record));
        auto at = std::lower_bound(m_keys.begin(), m_keys.end(), key);
        // Equal keys stay in record-number order, as the sort that built the order left them.
        while (at != m_keys.end() && *at == key && rows[size_t(at - m_keys.begin())] < recNo)
            ++at;
        rows.insert(rows.begin() + (at - m_keys.begin()), recNo);
        m_keys.insert(at, key);
    }
    Updated done;
    done.row = rowIfInOrder(now);
    // The record kept its number and its place in the order: positions and count stay true. An
    // expression's order cannot tell (its key is computed), nor can an index that may filter.
    done.orderKept = !moved && done.row->size() == 1 && (m_keyColumns.isEmpty() ? m_direct : keyKept);
    return done;
}

void DesktopSource::remove(const KeysetRow &row)
{
    requireWritable();
    const std::int64_t recNo = storedRecNo(row);
    m_file->deleteRecord(recNo);
    // Flagged deleted, the record keeps its number; removed, the next one takes it.
    const bool shifted = !m_file->keepsDeletedRecords();
    if (shifted)
        logShift(recNo, false);
    afterWrite(shifted);
    if (!m_direct && !m_indexed && !shifted) {
        detachSorted();
        auto &rows = *m_sorted;
        const auto it = std::find(rows.begin(), rows.end(), recNo);
        if (it != rows.end()) {
            m_keys.erase(m_keys.begin() + (it - rows.begin()));
            rows.erase(it);
        }
    }
}

DesktopCursor::DesktopCursor(std::shared_ptr<ThreadGuardState> guard, std::unique_ptr<TableFile> file,
                             const OrderSpec &order, bool readOnly)
    : KeysetCursor(std::make_unique<DesktopSource>(std::move(guard), std::move(file), order, readOnly))
{
}

DesktopCursor::~DesktopCursor() = default;

DesktopSource &DesktopCursor::desktop() { return static_cast<DesktopSource &>(source()); }
const DesktopSource &DesktopCursor::desktop() const { return static_cast<const DesktopSource &>(source()); }

void DesktopCursor::flush()
{
    ConnectionGuard g(desktop().guard());
    desktop().file().flush();
}

void DesktopCursor::reopen(std::unique_ptr<TableFile> file)
{
    {
        ConnectionGuard g(desktop().guard());
        desktop().replaceFile(std::move(file));
    }
    refresh();
}

QString DesktopCursor::path() const { return desktop().file().path(); }

void DesktopCursor::setStateCurrent(bool current) { desktop().setStateCurrent(current); }

} // namespace vandra::engine::desktop
