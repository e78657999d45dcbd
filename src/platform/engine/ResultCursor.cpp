/*
 * Moves a cursor over a result that its source reads forward, holding either a bounded window of
 * rows or, once all of them are read, the whole result. Moves go through standOn() to ensureRow(),
 * which gets missing rows by readRange() and positionSource(); m_pos changes only once the row is
 * held, so current() can index without checks. m_pos is a view index, which m_perm maps to a
 * result ordinal while an order is set. A filled m_perm implies a whole result, so the streaming
 * paths never meet one. m_total stays -1 until a read or skip comes up short.
 */
#include "platform/engine/ResultCursor.h"

#include "platform/core/Exception.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <limits>
#include <numeric>

namespace vandra::engine {

namespace {

const QString kReadOnly = QStringLiteral("Cannot modify a read-only dataset");

bool isNull(const QVariant &v) { return !v.isValid() || v.isNull(); }

bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::Double: case QMetaType::Bool:
    case QMetaType::UInt: case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// The first key when kinds differ: every number type shares rank 1, so an Int and a Double still
// meet by value, while text ranks after any number. Types not listed get 6, between date-times and
// byte arrays, and are compared as text.
int typeRank(const QVariant &v)
{
    if (isNumber(v))
        return 1;
    switch (v.typeId()) {
    case QMetaType::QString: return 2;
    case QMetaType::QDate: return 3;
    case QMetaType::QTime: return 4;
    case QMetaType::QDateTime: return 5;
    case QMetaType::QByteArray: return 7;
    default: return 6;
    }
}

template<typename T>
int cmp(const T &a, const T &b) { return a < b ? -1 : (b < a ? 1 : 0); }

// Rows read per fetch when a result is read whole.
constexpr int kWholeBatch = 4096;

} // namespace

int compareValues(const QVariant &a, const QVariant &b, bool caseInsensitive)
{
    const bool an = isNull(a), bn = isNull(b);
    // Two nulls count as equal, so a sort goes on to the next field and seek() can match a null
    // key value.
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    const int ra = typeRank(a), rb = typeRank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    switch (ra) {
    case 1:
        // Doubles are used only when one side is a Double, because they merge neighbours above
        // 2^53: 9007199254740992 and 9007199254740993 would compare as equal.
        if (a.typeId() != QMetaType::Double && b.typeId() != QMetaType::Double)
            return cmp(a.toLongLong(), b.toLongLong());
        return cmp(a.toDouble(), b.toDouble());
    case 2: {
        const int c = a.toString().compare(b.toString(), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case 3: return cmp(a.toDate(), b.toDate());
    case 4: return cmp(a.toTime(), b.toTime());
    case 5: return cmp(a.toDateTime(), b.toDateTime());
    case 7: return cmp(a.toByteArray(), b.toByteArray());
    default: return cmp(a.toString(), b.toString());
    }
}

QVariant convertLike(const QVariant &want, const QVariant &like)
{
    if (isNull(want))
        return {};
    if (isNull(like) || want.typeId() == like.typeId())
        return want;
    if (like.typeId() == QMetaType::QString)
        return want.toString();
    if (isNumber(like)) {
        // A number is not cast to the column's exact type, since compareValues() works across
        // number types: 5 against 5.0 gives 0.
        if (isNumber(want))
            return want;
        // Text as typed into an edit: a number in the C locale's form, blanks around it allowed.
        bool ok = false;
        const QString text = want.toString().trimmed();
        // The integer form is tried first so that long whole numbers keep all their digits. " 12 "
        // gives the integer 12, "1.5" fails here and becomes a double, and "abc" fails both and
        // gives an invalid value.
        const qint64 i = text.toLongLong(&ok);
        if (ok)
            return i;
        const double d = text.toDouble(&ok);
        return ok ? QVariant(d) : QVariant();
    }
    QVariant converted = want;
    if (!converted.convert(like.metaType()) || isNull(converted))
        return {};
    return converted;
}

ResultSource::~ResultSource() = default;

qint64 ResultSource::skip(qint64 count)
{
    std::vector<Values> dropped;
    qint64 done = 0;
    while (done < count) {
        // Asking for at most 256 rows at a time bounds what is held during a long skip, as the
        // rows are dropped before the next fetch.
        const int n = int(std::min<qint64>(count - done, 256));
        dropped.clear();
        const int got = fetch(n, dropped);
        done += got;
        if (got < n)
            break;
    }
    return done;
}

ResultCursor::ResultCursor(std::unique_ptr<ResultSource> source, const ResultWindow &window)
    : m_src(std::move(source)), m_cfg(window)
{
    m_cfg.firstRows = std::max(1, m_cfg.firstRows);
    m_cfg.batchRows = std::max(1, m_cfg.batchRows);
    m_cfg.backRows = std::max(1, m_cfg.backRows);
    // The window must have room for a step back plus a read ahead, or trimming could drop the very
    // row being reached. With maxRows 50, backRows 100 and batchRows 1 it becomes 101.
    m_cfg.maxRows = std::max({m_cfg.maxRows, m_cfg.firstRows, m_cfg.backRows + m_cfg.batchRows});
    m_cfg.scanRows = std::max(1, m_cfg.scanRows);
    std::vector<Values> rows;
    readRange(0, m_cfg.firstRows, rows);
    for (Values &r : rows)
        m_rows.push_back(std::move(r));
    // This has to come before releaseIfWhole(), which moves the rows of a short result out of
    // m_rows and would leave nothing to type the columns from.
    m_src->describeFrom(m_rows);
    m_fields = m_src->fields();
    releaseIfWhole();
}

ResultCursor::~ResultCursor() = default;

int ResultCursor::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
}

bool ResultCursor::positionSource(qint64 ordinal)
{
    if (m_total >= 0 && ordinal > m_total)
        return false;
    qint64 pos = m_src->position();
    if (pos > ordinal) {
        // With the source at 500 and row 420 wanted, a source that cannot rewind restarts at 0 and
        // skips 420 rows. The position is asked for again afterwards because the two moves end in
        // different places.
        if (!m_src->rewindTo(ordinal))
            m_src->restart();
        pos = m_src->position();
    }
    if (pos < ordinal) {
        const qint64 skipped = m_src->skip(ordinal - pos);
        if (skipped < ordinal - pos) {
            // The skip ran out, which gives the size of the result: from position 100 with 150
            // wanted, 30 rows skipped means 130 rows in all.
            m_total = pos + skipped;
            return false;
        }
    }
    return true;
}

void ResultCursor::readRange(qint64 from, qint64 count, std::vector<Values> &out)
{
    out.clear();
    if (count <= 0 || (m_total >= 0 && from >= m_total) || !positionSource(from))
        return;
    const int n = int(std::min<qint64>(count, std::numeric_limits<int>::max()));
    const int got = m_src->fetch(n, out);
    // Only a short read reveals the end. When the last rows exactly fill the request, m_total
    // stays unknown until a later read or skip comes up short.
    if (got < n)
        m_total = from + got;
}

void ResultCursor::releaseIfWhole()
{
    // The window is the whole result only if it starts at row 0 and its size equals the known
    // total. The rows then move to m_all, and windowEnd() no longer describes what is held.
    if (!m_whole && m_total >= 0 && m_windowStart == 0 && qint64(m_rows.size()) == m_total) {
        m_all.assign(std::make_move_iterator(m_rows.begin()), std::make_move_iterator(m_rows.end()));
        m_rows.clear();
        m_whole = true;
    }
    // m_released keeps release() to one call per run of the statement; resetRows() clears it after
    // a rerun.
    if (m_whole && !m_released) {
        m_released = true;
        m_src->release();
    }
}

bool ResultCursor::ensureRow(qint64 ordinal, bool backward)
{
    if (ordinal < 0)
        return false;
    if (m_whole)
        return ordinal < qint64(m_all.size());
    if (m_total >= 0 && ordinal >= m_total)
        return false;
    if (ordinal >= m_windowStart && ordinal < windowEnd())
        return true;
    std::vector<Values> &rows = m_scratch;
    // The gap must be smaller than maxRows: all the rows up to the target are read and appended,
    // and trimming from the front then cannot reach the target. A longer jump reads a new window
    // instead of everything in between.
    if (!m_rows.empty() && ordinal >= windowEnd() && ordinal - windowEnd() < m_cfg.maxRows) {
        // Walking on: the rows up to it join the window, the oldest leave it.
        const qint64 from = windowEnd();
        readRange(from, std::max<qint64>(ordinal - from + 1, m_cfg.batchRows), rows);
        // The result ends before the row. The window has not been touched yet, so the current row
        // stays readable.
        if (from + qint64(rows.size()) <= ordinal)
            return false;
        for (Values &r : rows)
            m_rows.push_back(std::move(r));
        while (qint64(m_rows.size()) > m_cfg.maxRows) {
            m_rows.pop_front();
            ++m_windowStart;
        }
        releaseIfWhole();
        return true;
    }
    // Only targets within backRows of the window qualify, so one read of at most backRows rows
    // joins up with it without a gap. For a window starting at 300 and backRows 100, row 299
    // causes rows 200 to 299 to be read.
    if (!m_rows.empty() && ordinal < m_windowStart && m_windowStart - ordinal <= m_cfg.backRows) {
        // Walking back: the rows before the window join it, the newest leave it.
        const qint64 from = std::max<qint64>(0, m_windowStart - m_cfg.backRows);
        readRange(from, m_windowStart - from, rows);
        if (qint64(rows.size()) == m_windowStart - from) {
            for (auto it = rows.rbegin(); it != rows.rend(); ++it)
                m_rows.push_front(std::move(*it));
            m_windowStart = from;
            while (qint64(m_rows.size()) > m_cfg.maxRows)
                m_rows.pop_back();
            return true;
        }
        // Fewer rows than before: the statement, run again, gives another result now; read anew.
    }
    // Elsewhere: a window around the row, reaching further back when the row was reached going back.
    const qint64 start = std::max<qint64>(0, backward || ordinal < m_windowStart ? ordinal - m_cfg.backRows + 1
                                                                               : ordinal - m_cfg.backRows / 2);
    // With backRows 100 and batchRows 1, going back to row 999 reads 900 to 999, ready for more
    // steps back, while a jump ahead to row 1000 reads 950 to 1000. The old window is replaced
    // only after the target is known to have arrived.
    readRange(start, std::max<qint64>(ordinal - start + 1, m_cfg.batchRows), rows);
    if (start + qint64(rows.size()) <= ordinal)
        return false;
    m_rows.clear();
    for (Values &r : rows)
        m_rows.push_back(std::move(r));
    m_windowStart = start;
    releaseIfWhole();
    return true;
}

void ResultCursor::readWhole()
{
    if (m_whole)
        return;
    // Rows are collected apart from the window, so a fetch that throws leaves m_rows and the
    // current row as they were.
    std::vector<Values> all;
    if (positionSource(0)) {
        for (;;) {
            // A result of exactly 8192 rows takes three fetches: two full ones and an empty one
            // that shows the end.
            const int got = m_src->fetch(kWholeBatch, all);
            if (got < kWholeBatch)
                break;
        }
    }
    m_total = qint64(all.size());
    m_all = std::move(all);
    m_rows.clear();
    m_windowStart = 0;
    m_whole = true;
    releaseIfWhole();
}

void ResultCursor::resetRows()
{
    m_rows.clear();
    m_windowStart = 0;
    m_total = -1;
    m_whole = false;
    m_released = false;
    m_all.clear();
    m_perm.clear();
}

qint64 ResultCursor::viewCount()
{
    if (m_whole)
        return qint64(m_all.size());
    if (m_total < 0) {
        // Counted by stepping from wherever the source stands (the rows before it exist), without
        // decoding or keeping the rows.
        const qint64 pos = m_src->position();
        // The limit is reduced by pos so that adding the skipped rows to it cannot overflow.
        m_total = pos + m_src->skip(std::numeric_limits<qint64>::max() - pos);
        releaseIfWhole();
        if (m_whole)
            return qint64(m_all.size());
    }
    return m_total;
}

qint64 ResultCursor::ordinalOf(qint64 viewIndex) const
{
    return m_perm.empty() ? viewIndex : m_perm[size_t(viewIndex)];
}

// The row must already be held: either the result is whole, or ensureRow() has brought the index
// into the window. Nothing is checked or read here.
const Values &ResultCursor::viewRow(qint64 index) const
{
    if (m_whole)
        return m_all[size_t(ordinalOf(index))];
    return m_rows[size_t(index - m_windowStart)];
}

const Values &ResultCursor::current() const { return m_pos >= 0 ? viewRow(m_pos) : m_empty; }

bool ResultCursor::standOn(qint64 index, bool backward)
{
    if (!ensureRow(index, backward))   // in a sorted view every row is held: the index is checked
        return false;
    m_pos = index;
    m_crackAtEnd = false;
    return true;
}

// No row is current on a crack. The flag tells which end it lies at: from the start crack next()
// goes to the first row, from the end crack prior() goes to the last.
void ResultCursor::crack(bool atEnd)
{
    m_pos = -1;
    m_crackAtEnd = atEnd;
}

void ResultCursor::setOrder(const OrderSpec &order)
{
    ConnectionGuard g(m_src->guard());
    QVector<int> cols;
    for (const QString &f : order.fields)
        cols << fieldIndex(f);
    // The ordinal is taken through the old m_perm before that is replaced, so that the same row
    // can be found again in the new view. Unknown field names have already thrown by now, with
    // nothing changed.
    const qint64 original = m_pos < 0 ? -1 : ordinalOf(m_pos);
    if (cols.isEmpty()) {
        m_perm.clear();
        m_order = order;
        if (original >= 0 && !standOn(original))
            crack(false);
        return;
    }
    readWhole();
    std::vector<qint64> perm(m_all.size());
    std::iota(perm.begin(), perm.end(), 0);
    // Stable, so rows equal in every order field keep their result order. A descending field flips
    // only its own comparison, which also puts its nulls last.
    std::stable_sort(perm.begin(), perm.end(), [&](qint64 a, qint64 b) {
        for (int i = 0; i < cols.size(); ++i) {
            int c = compareValues(m_all[size_t(a)][cols[i]], m_all[size_t(b)][cols[i]], order.caseInsensitive);
            if (i < order.descending.size() && order.descending[i])
                c = -c;
            if (c)
                return c < 0;
        }
        return false;
    });
    m_perm = std::move(perm);
    m_order = order;
    // The current row keeps its identity but gets a new record number: if ordinal 7 sorts to third
    // place, m_pos becomes 2.
    if (original >= 0)
        m_pos = std::find(m_perm.begin(), m_perm.end(), original) - m_perm.begin();
}

bool ResultCursor::first()
{
    ConnectionGuard g(m_src->guard());
    if (standOn(0))
        return true;
    // In an empty result the crack is put at the end, so a following next() returns false without
    // another read.
    crack(true);
    return false;
}

bool ResultCursor::last()
{
    ConnectionGuard g(m_src->guard());
    const qint64 n = viewCount();
    if (n > 0 && standOn(n - 1, true))
        return true;
    crack(false);
    return false;
}

bool ResultCursor::next()
{
    ConnectionGuard g(m_src->guard());
    if (m_pos < 0) {
        if (m_crackAtEnd)
            return false;
        if (standOn(0))
            return true;
        crack(true);
        return false;
    }
    if (standOn(m_pos + 1))
        return true;
    crack(true);
    return false;
}

bool ResultCursor::prior()
{
    ConnectionGuard g(m_src->guard());
    if (m_pos < 0) {
        if (!m_crackAtEnd)
            return false;
        // Stepping back from the end crack needs the last row's index, so a streaming result may
        // have to be counted to its end here.
        const qint64 n = viewCount();
        if (n > 0 && standOn(n - 1, true))
            return true;
        crack(false);
        return false;
    }
    if (m_pos > 0 && standOn(m_pos - 1, true))
        return true;
    crack(false);
    return false;
}

QByteArray ResultCursor::bookmark() const
{
    return m_pos < 0 ? QByteArray() : numberBookmark(ordinalOf(m_pos));
}

bool ResultCursor::gotoBookmark(const QByteArray &bookmark)
{
    ConnectionGuard g(m_src->guard());
    qint64 ordinal;
    if (!numberFromBookmark(bookmark, &ordinal) || ordinal < 0)
        return false;
    if (m_perm.empty())
        return standOn(ordinal);
    // m_perm maps view index to ordinal only, so the reverse lookup is a linear search.
    const auto it = std::find(m_perm.begin(), m_perm.end(), ordinal);
    if (it == m_perm.end())
        return false;
    return standOn(it - m_perm.begin());
}

bool ResultCursor::seek(const Values &key, SeekMode mode)
{
    ConnectionGuard g(m_src->guard());
    if (m_order.fields.isEmpty())
        throw EDatabaseError(QStringLiteral("A query result can be searched by key only in an order set on it"));
    // Fewer values than order fields are allowed and match as a leading part of the order; an
    // empty key matches every row and so lands on the first.
    if (key.size() > m_order.fields.size())
        throw EDatabaseError(QStringLiteral("The key has %1 values but the order has %2 fields").arg(key.size()).arg(m_order.fields.size()));
    QVector<int> cols;
    for (int i = 0; i < key.size(); ++i)
        cols << fieldIndex(m_order.fields[i]);
    // <0: the row is before the key in the order, 0: the key's first fields match it.
    auto compareKey = [&](const Values &row) {
        for (int i = 0; i < cols.size(); ++i) {
            const QVariant &have = row[cols[i]];
            // The key is converted against each row's own value, as the result may hold different
            // types in one column. Against a null it stays as given, and compareValues() puts the
            // null first.
            QVariant want = convertLike(key[i], have);
            if (isNull(want) && !isNull(key[i]))
                want = key[i];   // not of the column's kind: ordered by kind as compareValues does
            int c = compareValues(have, want, m_order.caseInsensitive);
            if (i < m_order.descending.size() && m_order.descending[i])
                c = -c;
            if (c)
                return c;
        }
        return 0;
    };
    // The sorted view (every row held, since an order is set) is searched, not walked.
    const auto at = std::partition_point(m_perm.begin(), m_perm.end(),
                                         [&](qint64 ordinal) { return compareKey(m_all[size_t(ordinal)]) < 0; });
    // The search gives the first row not before the key. In an ascending order with values 10, 20,
    // 20, 30, key 20 gives index 1 and key 25 gives index 3; key 40 gives the end.
    if (at == m_perm.end()) {
        if (mode == SeekMode::Exact)
            return false;
        crack(true);
        return false;
    }
    // An exact search that finds no match returns before m_pos is set, so the cursor stays on its
    // row.
    if (mode == SeekMode::Exact && compareKey(m_all[size_t(*at)]) != 0)
        return false;
    m_pos = at - m_perm.begin();
    m_crackAtEnd = false;
    return true;
}

bool ResultCursor::locate(const QStringList &fields, const Values &values, const LocateOptions &options)
{
    ConnectionGuard g(m_src->guard());
    if (fields.size() != values.size() || fields.isEmpty())
        throw EDatabaseError(QStringLiteral("Locate needs one value per field"));
    QVector<int> cols;
    for (const QString &f : fields)
        cols << fieldIndex(f);
    const Qt::CaseSensitivity cs = options.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    auto matches = [&](const Values &row) {
        for (int i = 0; i < cols.size(); ++i) {
            const QVariant &have = row[cols[i]];
            const QVariant &want = values[i];
            // A null matches only a null, even with partialKey set.
            if (isNull(want) || isNull(have)) {
                if (isNull(want) != isNull(have))
                    return false;
                continue;
            }
            // Case and partial matching apply to text values only; other kinds must be equal once
            // the wanted value is converted.
            if (have.typeId() == QMetaType::QString) {
                const QString s = have.toString(), w = want.toString();
                if (options.partialKey ? !s.startsWith(w, cs) : s.compare(w, cs) != 0)
                    return false;
                continue;
            }
            const QVariant converted = convertLike(want, have);
            if (isNull(converted) || compareValues(have, converted, false) != 0)
                return false;
        }
        return true;
    };
    if (m_whole) {
        for (qint64 i = 0; i < qint64(m_all.size()); ++i) {
            if (matches(viewRow(i))) {
                m_pos = i;
                m_crackAtEnd = false;
                return true;
            }
        }
        return false;
    }
    // Streaming: the window's rows where it holds them, the others read in batches that are looked at
    // and let go; the window moves only to a match.
    std::vector<Values> batch;
    for (qint64 i = 0;;) {
        if (i >= m_windowStart && i < windowEnd()) {
            if (matches(m_rows[size_t(i - m_windowStart)])) {
                m_pos = i;
                m_crackAtEnd = false;
                return true;
            }
            ++i;
            continue;
        }
        if (m_total >= 0 && i >= m_total)
            return false;
        // A read before the window stops where the window starts, so rows already held are not
        // fetched twice. With the window at 1300 and scanRows 1000, the reads are 1000 and 300
        // rows, then the window itself is checked.
        const qint64 count = i < m_windowStart ? std::min<qint64>(m_windowStart - i, m_cfg.scanRows) : m_cfg.scanRows;
        readRange(i, count, batch);
        for (size_t k = 0; k < batch.size(); ++k) {
            if (!matches(batch[k]))
                continue;
            // The match and the rows around it become the window.
            const size_t from = k > size_t(m_cfg.backRows) ? k - size_t(m_cfg.backRows) : 0;
            // The match always falls inside the cut, as at most backRows rows precede it and
            // maxRows is larger. With backRows 100, maxRows 400, a full batch of 1000 and a match
            // at 250, rows 150 to 549 of the batch are kept.
            const size_t to = std::min(batch.size(), from + size_t(m_cfg.maxRows));
            m_rows.clear();
            for (size_t j = from; j < to; ++j)
                m_rows.push_back(std::move(batch[j]));
            m_windowStart = i + qint64(from);
            m_pos = i + qint64(k);
            m_crackAtEnd = false;
            releaseIfWhole();
            return true;
        }
        if (qint64(batch.size()) < count)
            return false;
        i += count;
    }
}

qint64 ResultCursor::recordCount()
{
    ConnectionGuard g(m_src->guard());
    return viewCount();
}

// Gives 0 on either crack, since m_pos is -1 there.
qint64 ResultCursor::recNo() { return m_pos + 1; }

bool ResultCursor::moveToRecNo(qint64 recNo)
{
    ConnectionGuard g(m_src->guard());
    return recNo >= 1 && standOn(recNo - 1);
}

void ResultCursor::fetchWindow(qint64 firstRecNo, int count, QVector<Values> &rows)
{
    ConnectionGuard g(m_src->guard());
    rows.clear();
    // The end is worked out from the number as asked for, before the start is raised to the first
    // record: firstRecNo -1 with count 5 gives records 1 to 3, not five rows.
    const qint64 end = firstRecNo - 1 + count;
    qint64 i = std::max<qint64>(firstRecNo, 1) - 1;
    if (m_whole) {
        for (; i < end && i < qint64(m_all.size()); ++i)
            rows.push_back(viewRow(i));
        return;
    }
    // The window where it holds the rows; the others straight from the source, so that the window
    // (and the current row in it) stays where it is.
    std::vector<Values> read;
    while (i < end) {
        if (i >= m_windowStart && i < windowEnd()) {
            rows.push_back(m_rows[size_t(i - m_windowStart)]);
            ++i;
            continue;
        }
        // Reading stops at the window's start when the window lies ahead, and its rows are then
        // copied from memory. Past the window one read covers the rest.
        const qint64 stop = i < m_windowStart && !m_rows.empty() ? std::min(end, m_windowStart) : end;
        readRange(i, stop - i, read);
        for (Values &r : read)
            rows.push_back(std::move(r));
        if (qint64(read.size()) < stop - i)
            return;
        i = stop;
    }
}

void ResultCursor::insertRecord(const Values &) { throw EDatabaseError(kReadOnly); }
void ResultCursor::updateRecord(const Values &) { throw EDatabaseError(kReadOnly); }
void ResultCursor::deleteRecord() { throw EDatabaseError(kReadOnly); }

void ResultCursor::refresh()
{
    ConnectionGuard g(m_src->guard());
    if (!m_src->rerun())
        return;
    // The position is saved as a record number, not as a bookmark, because ordinals of the earlier
    // run need not name the same rows in the new one.
    const qint64 pos = m_pos;
    const OrderSpec order = m_order;
    resetRows();
    m_order = {};
    m_pos = -1;
    // setOrder() takes the guard again while it is held here, so the guard has to allow nesting.
    // It sees m_pos as -1 and so looks for no old row.
    if (!order.fields.isEmpty())
        setOrder(order);
    // If the new result has fewer rows than the old record number, the cursor ends on the start
    // crack.
    if (pos < 0 || !standOn(pos))
        crack(false);
}

} // namespace vandra::engine
