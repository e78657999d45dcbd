/*
 * Walks a table in order by keeping a run of rows in memory and reading more by key when a move
 * leaves it. Calls that read or write take the connection guard, then checkGeneration() drops
 * counted knowledge made stale by a write, and only then is the window used. Moves go through
 * moveBy(), extend() and extendFrom(); jumps fetch first and replace the window through standOn(),
 * so a throwing fetch leaves the old one in place. Record numbers follow from m_startRecNo plus
 * m_pos while the start is known, otherwise from the positions array. Writes take over the new
 * generation themselves and then repair the window by hand.
 */
#include "platform/engine/KeysetCursor.h"

#include "platform/core/Exception.h"

#include <algorithm>
#include <limits>

namespace vandra::engine {

namespace {

// Windows this far from the start of the order, or from a current record whose number is known, are
// read by key from there rather than through the positions array (which reads the whole order).
constexpr qint64 kNear = 4096;

// Only the upper side is limited; callers pass positive row counts.
int clampToInt(qint64 n) { return int(std::min<qint64>(n, std::numeric_limits<int>::max())); }

bool empty(const KeysetBatchPtr &b) { return !b || b->size() == 0; }

} // namespace

KeysetBatch::~KeysetBatch() = default;
KeysetPositions::~KeysetPositions() = default;
KeysetSource::~KeysetSource() = default;

void KeysetSource::requireWritable() const
{
    if (!canModify())
        throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
}

// The source must not be null: it is asked for its windows and generation here, and the window
// sizes are not asked for again. A new cursor has an empty window and m_pos -1, so next() goes to
// first() and prior() stays.
KeysetCursor::KeysetCursor(std::unique_ptr<KeysetSource> source)
    : m_source(std::move(source)), m_windows(m_source->windows()), m_generation(m_source->generation())
{
}

KeysetCursor::~KeysetCursor() = default;

// Adds a batch in cursor order. A backward batch comes nearest first, so its slots are taken from
// the end: records 7, 6, 5 are pushed as slots 2, 1, 0 and become 5, 6, 7.
void KeysetCursor::append(std::vector<KeysetRow> &rows, const KeysetBatchPtr &batch, bool reversed)
{
    if (!batch)
        return;
    const int n = batch->size();
    // Grows geometrically: a window extended a row at a time is not copied on every move.
    if (rows.capacity() < rows.size() + size_t(n))
        rows.reserve(std::max(rows.size() + size_t(n), rows.capacity() * 2));
    for (int i = 0; i < n; ++i)
        rows.push_back({batch, reversed ? n - 1 - i : i});
}

void KeysetCursor::throwNoCurrent() { throw EDatabaseError(QStringLiteral("No current record")); }

// Must run under the guard and before m_startRecNo, the end flags or m_positions are used. The
// rows and m_pos stay, so the current record survives a write made elsewhere on the connection.
void KeysetCursor::checkGeneration()
{
    const quint64 now = m_source->generation();
    if (now == m_generation)
        return;
    // Someone wrote on the connection: what the cursor knew by counting may be off now.
    m_generation = now;
    forgetPositions();
    m_startRecNo = 0;
    // With the flags cleared, a move off either end of the window reads again instead of trusting
    // an end that may have moved.
    m_atStart = m_atEnd = false;
}

void KeysetCursor::forgetPositions() { m_positions.reset(); }

void KeysetCursor::ensurePositions()
{
    if (!m_positions)
        m_positions = m_source->readPositions();
}

// Both steps restart here, so growth reached by earlier moves does not carry over a jump. A window
// at the start numbers its first row 1, whatever startRecNo says.
void KeysetCursor::standOn(std::vector<KeysetRow> rows, int pos, qint64 startRecNo, bool atStart, bool atEnd, int step)
{
    m_rows = std::move(rows);
    m_pos = pos;
    m_atStart = atStart;
    m_atEnd = atEnd;
    m_startRecNo = atStart ? 1 : startRecNo;
    m_stepForward = m_stepBackward = step;
}

// The batch must be in forward order; its first row becomes current. A recNo of 0 means unknown
// and leaves the start flag false, while 1 proves that nothing comes before.
void KeysetCursor::standOnLanding(const KeysetBatchPtr &batch, qint64 recNo, bool atEnd)
{
    std::vector<KeysetRow> rows;
    append(rows, batch, false);
    standOn(std::move(rows), 0, recNo, recNo == 1, atEnd, m_windows.landingStep);
}

// The empty window still tells the two sides apart: -1 is before it, and 0 equals its size and so
// is after it. From there moveBy() can only go on through first() or last().
void KeysetCursor::crack(bool atEnd)
{
    m_rows.clear();
    m_pos = atEnd ? 0 : -1;
    m_atStart = m_atEnd = false;
    m_startRecNo = 0;
}

// The shared empty value gives the reference something to refer to when there is no record.
// Otherwise it comes from the row's batch, so do not hold it across a call that may replace or
// trim the window.
const Values &KeysetCursor::current() const
{
    static const Values none;
    return hasCurrent() ? m_rows[size_t(m_pos)].values() : none;
}

// Cuts the end opposite to the growth. Going forward from m_pos 799 with 1200 rows and a limit of
// 800, 400 rows go from the front, m_pos becomes 399 and a start number of 1 becomes 401.
void KeysetCursor::trim(KeysetDirection grown)
{
    const int excess = int(m_rows.size()) - m_windows.maxCached;
    if (excess <= 0)
        return;
    if (grown == KeysetDirection::Forward) {
        // Drop from the front, never the current row.
        const int drop = std::min(excess, std::max(0, m_pos));
        if (drop <= 0)
            return;
        m_rows.erase(m_rows.begin(), m_rows.begin() + drop);
        m_pos -= drop;
        m_atStart = false;
        // An unknown start must stay 0; adding to it would make up a number.
        if (m_startRecNo > 0)
            m_startRecNo += drop;
    } else {
        // The current row is kept even if that leaves more than maxCached rows.
        const int keep = std::max(m_windows.maxCached, m_pos + 1);
        if (keep >= int(m_rows.size()))
            return;
        m_rows.resize(size_t(keep));
        m_atEnd = false;
    }
}

// Returns the number of rows read, even if trim() then drops some at the other end. The row in
// from need not be in the window: deleteRecord() passes the one it has just removed.
int KeysetCursor::extendFrom(const KeysetRow &from, KeysetDirection dir, int limit)
{
    const KeysetBatchPtr batch = m_source->fetchFrom(&from, dir, limit);
    const int got = batch ? batch->size() : 0;
    if (dir == KeysetDirection::Forward) {
        // Only a short read proves the end. If exactly limit rows were left, the flag stays false
        // and the next read, which finds none, sets it.
        if (got < limit)
            m_atEnd = true;
        append(m_rows, batch, false);
    } else {
        std::vector<KeysetRow> rows;
        append(rows, batch, true);
        rows.insert(rows.end(), std::make_move_iterator(m_rows.begin()), std::make_move_iterator(m_rows.end()));
        m_rows = std::move(rows);
        // Rows put in front shift the current one, so its index moves by the same amount.
        m_pos += got;
        // A start of 41 with 40 rows put before it becomes 1. A result below 1 contradicts the
        // numbering and becomes 0, unknown.
        if (m_startRecNo > 0)
            m_startRecNo = std::max<qint64>(0, m_startRecNo - got);
        if (got < limit) {
            // The read reached the start of the order: the window now numbers its rows.
            m_atStart = true;
            m_startRecNo = 1;
        }
    }
    if (got > 0)
        trim(dir);
    return got;
}

// The window must not be empty. Each direction has its own step: from 80 with a maximum of 400 the
// reads ask for 80, 160, 320, then 400 rows.
bool KeysetCursor::extend(KeysetDirection dir)
{
    const bool forward = dir == KeysetDirection::Forward;
    int &step = forward ? m_stepForward : m_stepBackward;
    // At least one row is asked for, since a read of none could neither move the cursor nor prove
    // an end.
    const int limit = std::max(1, step);
    step = std::min(limit * 2, m_windows.maxStep);
    const KeysetRow from = forward ? m_rows.back() : m_rows.front();
    return extendFrom(from, dir, limit) > 0;
}

// Returns true when the cursor lands on a record. When it runs off an end, the window is kept and
// m_pos goes one place outside it, so that turning back can often be served without a read.
bool KeysetCursor::moveBy(KeysetDirection dir)
{
    const bool forward = dir == KeysetDirection::Forward;
    const int n = int(m_rows.size());
    if (m_pos < 0) {
        // From the crack before the first record next() goes to the first; prior() stays.
        if (!forward)
            return false;
        // The kept window begins at the first record only if m_atStart still holds; after a
        // foreign write it is cleared and first() reads again.
        if (n > 0 && m_atStart) {
            m_pos = 0;
            return true;
        }
        // first() takes the guard again while next() holds it, so the guard has to allow nesting
        // on one thread.
        return first();
    }
    if (m_pos >= n) {
        if (forward)
            return false;
        if (n > 0 && m_atEnd) {
            m_pos = n - 1;
            return true;
        }
        return last();
    }
    if (forward && m_pos + 1 < n) {
        ++m_pos;
        return true;
    }
    if (!forward && m_pos > 0) {
        --m_pos;
        return true;
    }
    // The end is already known, so the cursor steps off it without a read.
    if (forward ? m_atEnd : m_atStart) {
        m_pos = forward ? n : -1;
        return false;
    }
    if (!extend(dir)) {
        m_pos = forward ? int(m_rows.size()) : -1;
        return false;
    }
    // extendFrom() has already corrected m_pos for added or trimmed rows. Going back from index 0
    // with 80 rows read, it stands at 80 and moves to 79.
    m_pos += forward ? 1 : -1;
    return true;
}

bool KeysetCursor::first()
{
    ConnectionGuard g(m_source->guard());
    checkGeneration();
    const KeysetBatchPtr batch = m_source->fetchFrom(nullptr, KeysetDirection::Forward, m_windows.edge);
    // In an empty table the cursor ends up after the last record, so next() stays false while
    // prior() tries last().
    if (empty(batch)) {
        crack(true);
        return false;
    }
    std::vector<KeysetRow> rows;
    append(rows, batch, false);
    // Fewer rows than asked for means the whole order fits in this window.
    const bool atEnd = int(rows.size()) < m_windows.edge;
    standOn(std::move(rows), 0, 1, true, atEnd, m_windows.edgeStep);
    return true;
}

bool KeysetCursor::last()
{
    ConnectionGuard g(m_source->guard());
    checkGeneration();
    const KeysetBatchPtr batch = m_source->fetchFrom(nullptr, KeysetDirection::Backward, m_windows.edge);
    // The mirror of first(): the cursor is left before the first record, so prior() stays and
    // next() tries first().
    if (empty(batch)) {
        crack(false);
        return false;
    }
    std::vector<KeysetRow> rows;
    append(rows, batch, true);
    const int n = int(rows.size());
    const bool atStart = n < m_windows.edge;
    // Uses a count only if it is at hand, as running one would make this move depend on the
    // table's size.
    const qint64 count = m_positions ? m_positions->size() : m_source->knownCount();
    // With 1000 records and 40 rows read, the first row is number 961. An unknown count of -1
    // gives 0; a short read is numbered from 1 by standOn() anyway.
    const qint64 start = count >= n ? count - n + 1 : 0;
    standOn(std::move(rows), n - 1, start, atStart, true, m_windows.edgeStep);
    return true;
}

bool KeysetCursor::next()
{
    ConnectionGuard g(m_source->guard());
    checkGeneration();
    return moveBy(KeysetDirection::Forward);
}

bool KeysetCursor::prior()
{
    ConnectionGuard g(m_source->guard());
    checkGeneration();
    return moveBy(KeysetDirection::Backward);
}

// Empty bytes stand for no current record, and gotoBookmark() refuses them.
QByteArray KeysetCursor::bookmark() const
{
    return hasCurrent() ? m_rows[size_t(m_pos)].identity() : QByteArray();
}

bool KeysetCursor::gotoBookmark(const QByteArray &bookmark)
{
    ConnectionGuard g(m_source->guard());
    checkGeneration();
    if (bookmark.isEmpty())
        return false;
    const KeysetBatchPtr batch = m_source->fetchIdentity(bookmark);
    // A record that is gone leaves the cursor where it was.
    if (empty(batch))
        return false;
    standOnLanding(batch, 0, false);
    return true;
}

void KeysetCursor::setOrder(const OrderSpec &order)
{
    ConnectionGuard g(m_source->guard());
    checkGeneration();
    // The identity has to be taken before crack() empties the window. It is looked up again after
    // the switch, to find the same record in the new order.
    const QByteArray mark = bookmark();
    m_source->setOrder(order);
    forgetPositions();
    // Rows in the old order cannot be extended in the new one. If the record is not found again,
    // the cursor stays before the first.
    crack(false);
    if (mark.isEmpty())
        return;
    const KeysetBatchPtr batch = m_source->fetchIdentity(mark);
    if (!empty(batch))
        standOnLanding(batch, 0, false);
}

// An empty key goes to the first record. A miss in Nearest mode leaves the cursor after the last
// record, since no key is as large; a miss in Exact mode does not move it.
bool KeysetCursor::seek(const Values &key, SeekMode mode)
{
    ConnectionGuard g(m_source->guard());
    checkGeneration();
    if (key.isEmpty())
        return first();
    const int limit = std::max(1, m_windows.landing);
    const KeysetBatchPtr batch = m_source->seek(key, mode, limit);
    if (empty(batch)) {
        if (mode == SeekMode::Nearest)
            crack(true);
        return false;
    }
    // A short Nearest read has run out of records, which proves the end. A short Exact read only
    // means that few keys are equal and says nothing about what follows.
    standOnLanding(batch, 0, mode == SeekMode::Nearest && batch->size() < limit);
    return true;
}

bool KeysetCursor::locate(const QStringList &fields, const Values &values, const LocateOptions &options)
{
    ConnectionGuard g(m_source->guard());
    checkGeneration();
    const KeysetBatchPtr batch = m_source->locate(fields, values, options);
    if (empty(batch))
        return false;
    standOnLanding(batch, 0, false);
    return true;
}

qint64 KeysetCursor::recordCount()
{
    ConnectionGuard g(m_source->guard());
    checkGeneration();
    // A loaded positions array already holds the count and saves asking the source.
    return m_positions ? m_positions->size() : m_source->count();
}

qint64 KeysetCursor::estimatedCount()
{
    ConnectionGuard g(m_source->guard());
    checkGeneration();
    return m_positions ? m_positions->size() : m_source->estimatedCount();
}

qint64 KeysetCursor::recNo()
{
    ConnectionGuard g(m_source->guard());
    checkGeneration();
    if (!hasCurrent())
        return 0;
    // A start of 961 and m_pos 39 give record 1000 without a read.
    if (m_startRecNo > 0)
        return m_startRecNo + m_pos;
    for (int attempt = 0; attempt < 2; ++attempt) {
        ensurePositions();
        const qint64 n = m_positions->recNoOf(m_rows[size_t(m_pos)]);
        if (n > 0) {
            // Remembers the window's start, so later calls need no lookup: record 50 at index 10
            // gives 40. If the window holds more rows before the record than its number allows,
            // the start stays unknown.
            if (n - m_pos >= 1)
                m_startRecNo = n - m_pos;
            return n;
        }
        forgetPositions();   // the table changed since the positions were read: read them again
    }
    // The record is missing even from a freshly read array, so it has no number.
    return 0;
}

// Tells whether recNo() has something to answer from before the array is read. Without a current
// record it is true, because the answer is simply 0.
bool KeysetCursor::recNoKnown()
{
    ConnectionGuard g(m_source->guard());
    checkGeneration();
    return !hasCurrent() || m_startRecNo > 0 || m_positions != nullptr;
}

bool KeysetCursor::moveToRecNo(qint64 recNo)
{
    ConnectionGuard g(m_source->guard());
    checkGeneration();
    for (int attempt = 0; attempt < 2; ++attempt) {
        ensurePositions();
        // Checked on both attempts, because the array read again may be shorter and identityAt()
        // needs a number within it.
        if (recNo < 1 || recNo > m_positions->size())
            return false;
        const KeysetBatchPtr batch = m_source->fetchIdentity(m_positions->identityAt(recNo));
        if (empty(batch)) {
            forgetPositions();   // deleted since the positions were read
            continue;
        }
        standOnLanding(batch, recNo, false);
        return true;
    }
    return false;
}

// Fills rows without moving the cursor. They are cleared first, so a window past the end comes
// back empty.
void KeysetCursor::fetchWindow(qint64 firstRecNo, int count, QVector<Values> &rows)
{
    ConnectionGuard g(m_source->guard());
    rows.clear();
    checkGeneration();
    // Raising the first number does not shorten the window: -5 with a count of 10 gives records 1
    // to 10.
    firstRecNo = std::max<qint64>(firstRecNo, 1);
    if (count <= 0)
        return;
    // With the array loaded, looking up the first row's identity is direct. A false result from
    // fetchWindowNear() has added nothing to rows, so the slower way starts clean.
    if (!m_positions && fetchWindowNear(firstRecNo, count, rows))
        return;
    for (int attempt = 0; attempt < 2; ++attempt) {
        ensurePositions();
        if (firstRecNo > m_positions->size())
            return;
        const KeysetBatchPtr start = m_source->fetchIdentity(m_positions->identityAt(firstRecNo));
        if (empty(start)) {
            forgetPositions();
            continue;
        }
        rows.reserve(count);
        rows.push_back(start->values(0));
        if (count > 1) {
            const KeysetRow from{start, 0};
            // The start row is already in rows, and a read by key begins strictly after it, hence
            // one row fewer.
            const KeysetBatchPtr more = m_source->fetchFrom(&from, KeysetDirection::Forward, count - 1);
            for (int i = 0; more && i < more->size(); ++i)
                rows.push_back(more->values(i));
        }
        return;
    }
}

// Windows near the start of the order, or near the current record when its number is known, are
// read by key from there: a grid's first screen and the rows around a record it moved to never need
// the positions.
bool KeysetCursor::fetchWindowNear(qint64 firstRecNo, int count, QVector<Values> &rows)
{
    // For record 101 and a count of 50 this reads 150 rows and skips the first 100. The skipped
    // part is at most kNear rows.
    if (firstRecNo - 1 <= kNear) {
        const KeysetBatchPtr got = m_source->fetchFrom(nullptr, KeysetDirection::Forward, int(firstRecNo - 1) + count);
        for (int i = int(firstRecNo - 1); got && i < got->size(); ++i)
            rows.push_back(got->values(i));
        return true;
    }
    if (!hasCurrent() || m_startRecNo <= 0)
        return false;
    const qint64 here = m_startRecNo + m_pos;
    if (std::abs(firstRecNo - here) > kNear)
        return false;
    const KeysetRow cur = m_rows[size_t(m_pos)];
    std::vector<KeysetRow> ordered;
    if (firstRecNo < here) {
        const int wanted = int(here - firstRecNo);
        const KeysetBatchPtr before = m_source->fetchFrom(&cur, KeysetDirection::Backward, wanted);
        if (!before || before->size() < wanted)
            return false;   // fewer records before it than its number says: the table changed
        // From record 10000, a window at 9990 reads 9999 back to 9990, turns them round and then
        // adds the current row.
        append(ordered, before, true);
        ordered.push_back(cur);
    }
    qint64 skipAfter = 0;   // rows after the current one that come before the window
    if (firstRecNo == here)
        ordered.push_back(cur);
    else if (firstRecNo > here)
        skipAfter = firstRecNo - here - 1;
    // Zero or less when the window ends at or before the current record; no read forward is needed
    // then.
    const qint64 stillWanted = count - qint64(ordered.size());
    if (stillWanted > 0) {
        const KeysetBatchPtr after = m_source->fetchFrom(&cur, KeysetDirection::Forward, int(skipAfter + stillWanted));
        for (int i = int(skipAfter); after && i < after->size(); ++i)
            ordered.push_back({after, i});
    }
    rows.reserve(std::min<int>(count, int(ordered.size())));
    for (const KeysetRow &r : ordered) {
        // The rows read back run up to the current record, so a window of 5 starting 10 before it
        // has gathered 11 rows and returns the first 5.
        if (rows.size() >= count)
            break;
        rows.push_back(r.values());
    }
    return true;
}

// Read by key from the current record in both directions; a read back that reaches the start of the
// order tells the record's number on the way.
qint64 KeysetCursor::fetchNear(qint64 offset, int count, QVector<Values> &rows)
{
    ConnectionGuard g(m_source->guard());
    rows.clear();
    checkGeneration();
    // Nothing can be read around a missing record; the offset goes back unchanged with no rows.
    if (!hasCurrent() || count <= 0)
        return offset;
    const KeysetRow cur = m_rows[size_t(m_pos)];
    const qint64 end = offset + count;   // offsets [offset, end) are wanted
    qint64 first = offset;
    if (offset < 0) {
        // Nearest first: before[i] is at offset -(i + 1).
        const KeysetBatchPtr before = m_source->fetchFrom(&cur, KeysetDirection::Backward, clampToInt(-offset));
        const qint64 got = before ? before->size() : 0;
        // Asked for 10 rows back and given 3, the rows begin at offset -3 and the current record
        // is number 4, so the window starts at 4 - m_pos. A number already known is left alone.
        if (got < -offset) {
            first = -got;
            if (m_startRecNo <= 0 && got + 1 - m_pos >= 1)
                m_startRecNo = got + 1 - m_pos;
        }
        // Turns nearest first into cursor order: offset -3 is slot 2 and -1 is slot 0. A null
        // batch gives got 0, and the loop does not run.
        for (qint64 o = first; o < std::min<qint64>(0, end); ++o)
            rows.push_back(before->values(int(-o - 1)));
    }
    if (end <= 0)
        return first;
    const qint64 from = std::max<qint64>(0, offset);   // the first offset wanted at or after the record
    if (from == 0)
        rows.push_back(cur.values());
    // For offset 5 and count 3, skip is 4 and wanted is 3: seven rows are read and slots 4 to 6
    // kept, which are offsets 5 to 7.
    const qint64 skip = std::max<qint64>(0, from - 1);   // records after the current one not wanted
    const qint64 wanted = end - std::max<qint64>(1, from);
    if (wanted > 0) {
        const KeysetBatchPtr after = m_source->fetchFrom(&cur, KeysetDirection::Forward, clampToInt(skip + wanted));
        for (qint64 i = skip; after && i < after->size(); ++i)
            rows.push_back(after->values(int(i)));
    }
    return first;
}

void KeysetCursor::insertRecord(const Values &values)
{
    ConnectionGuard g(m_source->guard());
    checkGeneration();
    m_source->requireWritable();
    const KeysetBatchPtr row = m_source->insert(values);
    // Takes over the generation of the cursor's own write, so the next checkGeneration() does not
    // treat it as foreign. What the write made stale must therefore be dropped here.
    m_generation = m_source->generation();
    forgetPositions();
    if (!empty(row)) {
        standOnLanding(row, 0, false);
    } else {
        // The new record cannot be read back: numbers counted before the write may be off by it.
        m_startRecNo = 0;
        m_atStart = m_atEnd = false;
    }
}

void KeysetCursor::updateRecord(const Values &values)
{
    ConnectionGuard g(m_source->guard());
    checkGeneration();
    m_source->requireWritable();
    if (!hasCurrent())
        throwNoCurrent();
    // If this throws, nothing in the window has changed yet.
    const KeysetSource::Updated done = m_source->update(m_rows[size_t(m_pos)], values);
    m_generation = m_source->generation();
    if (done.orderKept) {
        // The record kept its place: the window around it, its number, the positions and the count stay.
        if (!empty(done.row))
            m_rows[size_t(m_pos)] = KeysetRow{done.row, 0};
        return;
    }
    forgetPositions();
    if (!empty(done.row)) {
        // The record may now stand elsewhere in the order, so its old neighbours are dropped and
        // reading starts again from its new place.
        standOnLanding(done.row, 0, false);
    } else {
        m_startRecNo = 0;
        m_atStart = m_atEnd = false;
    }
}

void KeysetCursor::deleteRecord()
{
    ConnectionGuard g(m_source->guard());
    checkGeneration();
    m_source->requireWritable();
    if (!hasCurrent())
        throwNoCurrent();
    // This copy keeps the batch alive after the slot is erased; the reads below still need the row
    // as their starting key.
    const KeysetRow old = m_rows[size_t(m_pos)];
    const qint64 oldRecNo = m_startRecNo > 0 ? m_startRecNo + m_pos : 0;
    m_source->remove(old);
    m_generation = m_source->generation();
    forgetPositions();
    // Later rows move down one, so m_pos now names the following record. The start number still
    // holds: with start 1 and m_pos 4, the former record 6 is now number 5.
    m_rows.erase(m_rows.begin() + m_pos);
    // Stand on the record after it: the next in the window, else the first read after it.
    if (m_pos < int(m_rows.size()))
        return;
    if (!m_atEnd) {
        const int limit = std::max(1, m_windows.landingStep);
        // m_pos equals the window's size here, so the first row added becomes the current one.
        if (extendFrom(old, KeysetDirection::Forward, limit) > 0)
            return;
    }
    // At the end: stand on the record before it.
    if (!m_rows.empty()) {
        m_pos = int(m_rows.size()) - 1;
        return;
    }
    const int limit = std::max(1, m_windows.landingStep);
    const KeysetBatchPtr before = m_source->fetchFrom(&old, KeysetDirection::Backward, limit);
    if (empty(before)) {
        crack(true);
        return;
    }
    std::vector<KeysetRow> rows;
    append(rows, before, true);
    const int n = int(rows.size());
    // If record 41 was deleted and 40 rows were read before it, the first of them is number 1. An
    // unknown old number stays unknown.
    const qint64 start = oldRecNo > n ? oldRecNo - n : 0;
    standOn(std::move(rows), n - 1, start, n < limit, true, m_windows.landingStep);
}

void KeysetCursor::refresh()
{
    ConnectionGuard g(m_source->guard());
    checkGeneration();
    m_source->dropCaches();
    forgetPositions();
    if (!hasCurrent()) {
        // Without a record only the side is kept: before the first or after the last. The cached
        // rows go, so the next move reads afresh.
        crack(m_pos >= 0);
        return;
    }
    const KeysetRow old = m_rows[size_t(m_pos)];
    KeysetBatchPtr batch = m_source->fetchIdentity(old.identity());
    if (!empty(batch)) {
        standOnLanding(batch, 0, false);
        return;
    }
    // Deleted by someone else: stand where it was.
    const int limit = std::max(1, m_windows.landing);
    batch = m_source->fetchFrom(&old, KeysetDirection::Forward, limit);
    if (!empty(batch)) {
        // The following record takes the place of the missing one; a short read shows that the
        // order ends in this batch.
        standOnLanding(batch, 0, batch->size() < limit);
        return;
    }
    batch = m_source->fetchFrom(&old, KeysetDirection::Backward, limit);
    if (empty(batch)) {
        crack(true);
        return;
    }
    std::vector<KeysetRow> rows;
    append(rows, batch, true);
    const int n = int(rows.size());
    // Nothing follows the missing record, so the one just before it becomes current and the end is
    // known. Its number stays unknown unless the read back reached the start.
    standOn(std::move(rows), n - 1, 0, n < limit, true, m_windows.landingStep);
}

} // namespace vandra::engine
