// The query-result cursor of every SQL driver, written once: a driver hands it a ResultSource (the
// rows of one statement's result, read forward in batches) and it does the rest of the Cursor
// contract: the bounded window of rows, position and cracks, bookmarks, record numbers, locate, seek
// and the sorted view that setOrder() makes.
//
// Streaming: the cursor holds a window of consecutive rows of the result, [windowStart, windowEnd),
// at most ResultWindow::maxRows of them. Moving past its end reads on; moving before it or far past it
// positions the source again (the source's own positioning where it has one, else a restart and a
// skip that does not decode) and reads a window around the target. So a result of any size costs a
// window of memory, and its first screen costs its first rows only. recordCount() reads on to the end
// by skipping, without decoding or keeping rows.
//
// Held whole: when every row of the result is read (a result that fits in the window, or one read
// whole for setOrder), the source is released at once and later moves read nothing more.
//
// Threads and errors: each public call takes the guard the source names (its connection's). A call
// that fails (the source throws: an engine error, a cancel) leaves the cursor where it was.
#pragma once

#include "platform/engine/Driver.h"

#include <deque>
#include <vector>

namespace vandra::engine {

// Compares two engine values the way cursors order them: nulls first, numbers by value, text
// case-insensitively when asked, then by type. The one value order of the SQL drivers' cursors.
VANDRA_EXPORT int compareValues(const QVariant &a, const QVariant &b, bool caseInsensitive);

// A value the user gave (often text from an edit) read as the type of `like`, a value of the column it
// is compared with: a number from text, a date from ISO text. Invalid (QVariant()) when it cannot be.
// A null `want` stays null.
VANDRA_EXPORT QVariant convertLike(const QVariant &want, const QVariant &like);

// One statement's result as a driver gives it. The source keeps its own position: the ordinal
// (0-based) of the row fetch() gives next. It may move that itself between calls (a reader that lets
// go of its read lock restarts), since the cursor asks position() before every read.
class VANDRA_EXPORT ResultSource
{
public:
    virtual ~ResultSource();

    virtual const QVector<FieldDesc> &fields() const = 0;
    // The ordinal of the row fetch() gives next.
    virtual qint64 position() const = 0;
    // The first rows read (the whole result when it is shorter): columns whose type the statement
    // does not say can be typed and sized from them. Called once, before fields() is first read.
    virtual void describeFrom(const std::deque<Values> &firstRows) { (void)firstRows; }
    // Appends up to `count` decoded rows from position() on. Fewer (maybe none) only at the end of the
    // result; position() is then unspecified (a source may restart on its own at the end).
    virtual int fetch(int count, std::vector<Values> &out) = 0;
    // Steps over up to `count` rows without decoding them; returns how many there were (fewer only at
    // the end, position() then unspecified). The default fetches and drops them.
    virtual qint64 skip(qint64 count);
    // fetch() gives the first row next.
    virtual void restart() = 0;
    // Makes `ordinal`, which is before position() and so known to exist, the next row, cheaply.
    // False when the source has no such move; the cursor then restarts and skips.
    virtual bool rewindTo(qint64 ordinal) { (void)ordinal; return false; }
    // Every row the cursor needs is held: the source may let go of what it holds on the server (a
    // transaction, a session). Only rerun() reads from a released source again.
    virtual void release() noexcept {}
    // Runs the statement again for refresh(), its bindings kept, and gives its first row next. False
    // when the result cannot be read anew (the cursor then keeps what it holds).
    virtual bool rerun() { return false; }
    // The guard of the connection the result belongs to.
    virtual ThreadGuardState &guard() const = 0;
};

// How many rows a result cursor reads and holds; each driver sets its own (a round trip to a server
// costs more than a step of an embedded engine, and a skip there costs less than a restart here).
struct ResultWindow {
    int firstRows = 40;    // read on open (the first screen, and what types expression columns)
    int batchRows = 1;     // read at least this many when walking on past the window
    int backRows = 100;    // read before a row reached by a step back past the window or a jump
    int maxRows = 400;     // the most rows the window holds
    int scanRows = 1000;   // rows looked at per read by locate outside the window
};

class VANDRA_EXPORT ResultCursor : public Cursor
{
public:
    ResultCursor(std::unique_ptr<ResultSource> source, const ResultWindow &window);
    ~ResultCursor() override;

    const QVector<FieldDesc> &fields() const override { return m_fields; }
    // Ordered by the user, a result is read whole and sorted here: the statement cannot be run again
    // in another order, and a result that is sorted must be known to its end. That holds every row
    // (as does going back to no order afterwards, which needs no second read).
    void setOrder(const OrderSpec &order) override;
    OrderSpec order() const override { return m_order; }
    bool first() override;
    bool last() override;
    bool next() override;
    bool prior() override;
    bool hasCurrent() const override { return m_pos >= 0; }
    const Values &current() const override;
    // The row's ordinal in the result: valid across order changes.
    QByteArray bookmark() const override;
    bool gotoBookmark(const QByteArray &bookmark) override;
    // In the order set by setOrder(): a binary search of the sorted view.
    bool seek(const Values &key, SeekMode mode) override;
    // From the first row on, in the current order; values converted as convertLike() does. Rows
    // outside the window are looked at in batches and let go: the window moves only to a match.
    bool locate(const QStringList &fields, const Values &values, const LocateOptions &options) override;
    qint64 recordCount() override;
    qint64 recNo() override;
    bool moveToRecNo(qint64 recNo) override;
    void fetchWindow(qint64 firstRecNo, int count, QVector<Values> &rows) override;
    void insertRecord(const Values &values) override;
    void updateRecord(const Values &values) override;
    void deleteRecord() override;
    // Runs the statement again (where the source can) and returns to the same record number.
    void refresh() override;

    // Rows held now (the window, or the whole result): what the bound on memory is about.
    qint64 rowsHeld() const { return m_whole ? qint64(m_all.size()) : qint64(m_rows.size()); }
    bool heldWhole() const { return m_whole; }

protected:
    ResultSource &source() const { return *m_src; }

private:
    qint64 windowEnd() const { return m_windowStart + qint64(m_rows.size()); }
    int fieldIndex(const QString &name) const;
    // The source stands at `ordinal`; false (the count then known) when the result ends before it.
    bool positionSource(qint64 ordinal);
    // Reads [from, from + count) into `out`, fewer at the end (the count is learned then).
    void readRange(qint64 from, qint64 count, std::vector<Values> &out);
    // Makes result row `ordinal` part of the window; false when there is no such row.
    // `backward`: the row is reached going back (a step back, last()), so rows before it are read.
    bool ensureRow(qint64 ordinal, bool backward = false);
    // Rows of the view (the sorted order, or the result's): its size when known, -1 before.
    qint64 viewCount();
    const Values &viewRow(qint64 index) const;
    qint64 ordinalOf(qint64 viewIndex) const;
    // Stands on view row `index` (making it readable); false, cursor unchanged, when there is none.
    bool standOn(qint64 index, bool backward = false);
    void crack(bool atEnd);
    void readWhole();
    void releaseIfWhole();
    void resetRows();

    std::unique_ptr<ResultSource> m_src;
    ResultWindow m_cfg;
    QVector<FieldDesc> m_fields;
    std::deque<Values> m_rows;     // the window, in result order
    qint64 m_windowStart = 0;
    qint64 m_total = -1;           // rows of the result once known
    bool m_whole = false;          // m_all holds every row: the window is not used
    bool m_released = false;
    std::vector<Values> m_all;     // held whole: every row, in result order
    std::vector<qint64> m_perm;    // with an order: view index -> ordinal
    std::vector<Values> m_scratch; // rows just read, before they join the window
    OrderSpec m_order;
    qint64 m_pos = -1;             // view index of the current row, -1 on a crack
    bool m_crackAtEnd = false;
    Values m_empty;
};

} // namespace vandra::engine
