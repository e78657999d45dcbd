#include "platform/data/CachedCursor.h"

#include "platform/core/Exception.h"

#include <algorithm>

namespace vandra::data {

using namespace vandra::engine;

int compareValues(const QVariant &a, const QVariant &b, bool caseInsensitive)
{
    const bool an = !a.isValid() || a.isNull();
    const bool bn = !b.isValid() || b.isNull();
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    switch (a.typeId()) {
    case QMetaType::QString:
        return a.toString().compare(b.toString(), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::Bool: {
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case QMetaType::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case QMetaType::QDate: return a.toDate() < b.toDate() ? -1 : (b.toDate() < a.toDate() ? 1 : 0);
    case QMetaType::QTime: return a.toTime() < b.toTime() ? -1 : (b.toTime() < a.toTime() ? 1 : 0);
    case QMetaType::QDateTime: return a.toDateTime() < b.toDateTime() ? -1 : (b.toDateTime() < a.toDateTime() ? 1 : 0);
    case QMetaType::QByteArray: return a.toByteArray().compare(b.toByteArray());
    default: {
        const QPartialOrdering o = QVariant::compare(a, b);
        return o == QPartialOrdering::Less ? -1 : (o == QPartialOrdering::Greater ? 1 : 0);
    }
    }
}

CachedCursor::CachedCursor(Cursor *base, const ProgressFn &progress) : m_base(base), m_fields(base->fields()), m_order(base->order())
{
    const qint64 total = base->estimatedCount();
    qint64 n = 0;
    for (bool on = base->first(); on; on = base->next()) {
        Row r;
        r.baseBookmark = base->bookmark();
        r.id = QByteArray("c") + QByteArray::number(m_nextId++);
        r.values = base->current();
        m_rows.push_back(std::move(r));
        m_visible.push_back(int(m_rows.size()) - 1);
        if (progress && (++n % 1000) == 0 && !progress(total > 0 ? int(qMin<qint64>(100, n * 100 / total)) : -1,
                                                        QStringLiteral("Reading records")))
            throw EDBEngineError(QStringLiteral("Operation aborted"));
    }
    m_pos = -1;
}

QVector<int> CachedCursor::columnsOf(const QStringList &fields) const
{
    QVector<int> cols;
    for (const QString &f : fields) {
        int c = -1;
        for (int i = 0; i < m_fields.size(); ++i)
            if (m_fields[i].name.compare(f, Qt::CaseInsensitive) == 0)
                c = i;
        if (c < 0)
            throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(f));
        cols.append(c);
    }
    return cols;
}

int CachedCursor::compareRows(const Row &a, const Row &b) const
{
    const QVector<int> cols = columnsOf(m_order.fields);
    for (int i = 0; i < cols.size(); ++i) {
        int c = compareValues(a.values.value(cols[i]), b.values.value(cols[i]), m_order.caseInsensitive);
        if (i < m_order.descending.size() && m_order.descending[i])
            c = -c;
        if (c != 0)
            return c;
    }
    return 0;
}

int CachedCursor::compareKey(const Row &row, const Values &key, int keyLen) const
{
    const QVector<int> cols = columnsOf(m_order.fields);
    for (int i = 0; i < keyLen && i < cols.size(); ++i) {
        int c = compareValues(row.values.value(cols[i]), key[i], m_order.caseInsensitive);
        if (i < m_order.descending.size() && m_order.descending[i])
            c = -c;
        if (c != 0)
            return c;
    }
    return 0;
}

void CachedCursor::sortVisible()
{
    if (m_order.fields.isEmpty())
        return;
    std::stable_sort(m_visible.begin(), m_visible.end(),
                     [this](int a, int b) { return compareRows(m_rows[size_t(a)], m_rows[size_t(b)]) < 0; });
}

void CachedCursor::setOrder(const OrderSpec &order)
{
    const QByteArray here = bookmark();
    m_order = order;
    if (order.fields.isEmpty()) {
        // Primary order: the order the records were read in, inserted ones last.
        std::sort(m_visible.begin(), m_visible.end());
    } else {
        sortVisible();
    }
    if (!here.isEmpty())
        gotoBookmark(here);
}

bool CachedCursor::first()
{
    m_pos = m_visible.empty() ? -1 : 0;
    return hasCurrent();
}

bool CachedCursor::last()
{
    m_pos = m_visible.empty() ? 0 : int(m_visible.size()) - 1;
    if (m_visible.empty())
        m_pos = 0;
    return hasCurrent();
}

bool CachedCursor::next()
{
    if (m_pos < int(m_visible.size()))
        ++m_pos;
    return hasCurrent();
}

bool CachedCursor::prior()
{
    if (m_pos >= 0)
        --m_pos;
    return hasCurrent();
}

const Values &CachedCursor::current() const
{
    static const Values none;
    return hasCurrent() ? m_rows[size_t(m_visible[size_t(m_pos)])].values : none;
}

QByteArray CachedCursor::bookmark() const
{
    return hasCurrent() ? m_rows[size_t(m_visible[size_t(m_pos)])].id : QByteArray();
}

bool CachedCursor::gotoBookmark(const QByteArray &bookmark)
{
    for (size_t i = 0; i < m_visible.size(); ++i)
        if (m_rows[size_t(m_visible[i])].id == bookmark) {
            m_pos = int(i);
            return true;
        }
    return false;
}

bool CachedCursor::seek(const Values &key, SeekMode mode)
{
    const int keyLen = int(qMin<qsizetype>(key.size(), m_order.fields.size()));
    if (m_order.fields.isEmpty())
        throw EDatabaseError(QStringLiteral("No index is active for a seek"));
    auto it = std::lower_bound(m_visible.begin(), m_visible.end(), 0, [&](int row, int) {
        return compareKey(m_rows[size_t(row)], key, keyLen) < 0;
    });
    const int pos = int(it - m_visible.begin());
    if (mode == SeekMode::Exact) {
        if (it == m_visible.end() || compareKey(m_rows[size_t(*it)], key, keyLen) != 0)
            return false;
    }
    m_pos = pos;
    return hasCurrent();
}

bool CachedCursor::locate(const QStringList &fields, const Values &values, const LocateOptions &options)
{
    const QVector<int> cols = columnsOf(fields);
    for (size_t i = 0; i < m_visible.size(); ++i) {
        const Row &r = m_rows[size_t(m_visible[i])];
        bool match = true;
        for (int k = 0; k < cols.size() && match; ++k) {
            const QVariant &have = r.values.value(cols[k]);
            const QVariant &want = values.value(k);
            if (have.typeId() == QMetaType::QString && want.isValid() && !want.isNull()) {
                const Qt::CaseSensitivity cs = options.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
                match = options.partialKey ? have.toString().startsWith(want.toString(), cs)
                                           : have.toString().compare(want.toString(), cs) == 0;
            } else {
                match = compareValues(have, want, false) == 0;
            }
        }
        if (match) {
            m_pos = int(i);
            return true;
        }
    }
    return false;
}

bool CachedCursor::moveToRecNo(qint64 recNo)
{
    if (recNo < 1 || recNo > qint64(m_visible.size()))
        return false;
    m_pos = int(recNo - 1);
    return true;
}

void CachedCursor::fetchWindow(qint64 firstRecNo, int count, QVector<Values> &rows)
{
    rows.clear();
    for (qint64 i = qMax<qint64>(firstRecNo, 1) - 1; i < qint64(m_visible.size()) && rows.size() < count; ++i)
        rows.append(m_rows[size_t(m_visible[size_t(i)])].values);
}

void CachedCursor::insertRecord(const Values &values)
{
    Row r;
    r.id = QByteArray("c") + QByteArray::number(m_nextId++);
    r.values = values;
    r.values.resize(m_fields.size());
    r.status = usInserted;
    m_rows.push_back(std::move(r));
    m_visible.push_back(int(m_rows.size()) - 1);
    const QByteArray id = m_rows.back().id;
    sortVisible();
    gotoBookmark(id);
}

void CachedCursor::updateRecord(const Values &values)
{
    if (!hasCurrent())
        throw EDatabaseError(QStringLiteral("No current record"));
    Row &r = m_rows[size_t(m_visible[size_t(m_pos)])];
    r.values = values;
    r.values.resize(m_fields.size());
    if (r.status == usUnmodified)
        r.status = usModified;
    const QByteArray id = r.id;
    sortVisible();
    gotoBookmark(id);
}

void CachedCursor::deleteRecord()
{
    if (!hasCurrent())
        throw EDatabaseError(QStringLiteral("No current record"));
    Row &r = m_rows[size_t(m_visible[size_t(m_pos)])];
    r.status = r.status == usInserted ? usUnmodified : usDeleted;
    if (r.baseBookmark.isEmpty())
        r.status = usUnmodified;   // an inserted row that is deleted again leaves nothing to apply
    m_visible.erase(m_visible.begin() + m_pos);
    if (m_pos >= int(m_visible.size()))
        m_pos = int(m_visible.size()) - 1;
}

bool CachedCursor::updatesPending() const
{
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Row &r = m_rows[i];
        if (r.status == usDeleted || r.status == usModified)
            return true;
        if (r.status == usInserted && std::find(m_visible.begin(), m_visible.end(), int(i)) != m_visible.end())
            return true;
    }
    return false;
}

TUpdateStatus CachedCursor::status() const
{
    return hasCurrent() ? m_rows[size_t(m_visible[size_t(m_pos)])].status : usUnmodified;
}

void CachedCursor::applyTo(const ProgressFn &progress)
{
    std::vector<const Row *> deletes, updates, inserts;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Row &r = m_rows[i];
        const bool live = std::find(m_visible.begin(), m_visible.end(), int(i)) != m_visible.end();
        if (r.status == usDeleted)
            deletes.push_back(&r);
        else if (r.status == usModified && live)
            updates.push_back(&r);
        else if (r.status == usInserted && live)
            inserts.push_back(&r);
    }
    const size_t total = deletes.size() + updates.size() + inserts.size();
    size_t done = 0;
    auto step = [&] {
        ++done;
        if (progress && !progress(int(done * 100 / qMax<size_t>(total, 1)), QStringLiteral("Applying updates")))
            throw EDBEngineError(QStringLiteral("Operation aborted"));
    };
    auto locateBase = [&](const Row *r) {
        if (!m_base->gotoBookmark(r->baseBookmark))
            throw EDBEngineError(QStringLiteral("Record changed by another user"));
    };
    for (const Row *r : deletes) {
        locateBase(r);
        m_base->deleteRecord();
        step();
    }
    for (const Row *r : updates) {
        locateBase(r);
        m_base->updateRecord(r->values);
        step();
    }
    for (const Row *r : inserts) {
        m_base->insertRecord(r->values);
        step();
    }
}

} // namespace vandra::data
