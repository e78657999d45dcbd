// The table cursor of the SQL drivers, written once: window, position, crack, bookmark, record number,
// positions array and the cursor's moves after a write. A driver supplies a KeysetSource, the small set
// of statements that read a table by key: rows after or before a row in the order, the first or last
// rows, a row by its identity, the ordered identities of the whole order, counts, a located row, and the
// writes. Row identity and order key stay the driver's: the core sees a row as a slot of a batch the
// driver fetched, its values, and its identity as bytes (the bookmark).
//
// Moves never count rows: every read is "the next n after this row" (or before it), so a move costs
// the same near the start of a table of millions of rows as anywhere else. The record number of the
// current row is known while the cursor can count its way from a known row (the window read from the
// start of the order, a move to a record number, a read back that reached the start); otherwise it
// comes from the positions array, which is read only when a record number, a jump to one or a far
// window is first asked for, and dropped by any write.
//
// Threads and errors: every public call takes the source's connection guard. A read that throws leaves
// the cursor where it was; a write the source refuses (it throws) changes neither the table nor the
// cursor.
#pragma once

#include "platform/engine/Driver.h"

#include <memory>
#include <vector>

namespace vandra::engine {

// Rows of one fetch, in the order the source fetched them (for a backward fetch: nearest first).
class VANDRA_EXPORT KeysetBatch
{
public:
    virtual ~KeysetBatch();
    virtual int size() const = 0;
    // The row's field values; a source may decode them on the first call.
    virtual const Values &values(int row) const = 0;
    // The row's identity: what bookmark() returns and fetchIdentity() takes.
    virtual QByteArray identity(int row) const = 0;
};
using KeysetBatchPtr = std::shared_ptr<const KeysetBatch>;

// One row held by the cursor: a slot of a batch (which the slot keeps alive).
struct KeysetRow {
    KeysetBatchPtr batch;
    int index = 0;
    const Values &values() const { return batch->values(index); }
    QByteArray identity() const { return batch->identity(index); }
};

// The ordered identities of the whole order, as the source read them.
class VANDRA_EXPORT KeysetPositions
{
public:
    virtual ~KeysetPositions();
    virtual qint64 size() const = 0;
    // Identity of the record at `recNo` (1-based, within size()).
    virtual QByteArray identityAt(qint64 recNo) const = 0;
    // 1-based place of `row` in the array; 0 when it is not there (the table changed since).
    virtual qint64 recNoOf(const KeysetRow &row) = 0;
};

// How many rows each read asks for.
struct KeysetWindows {
    int edge = 40;        // first() and last(): the first or last screen
    int landing = 1;      // where a read lands by key (a seek, a refresh whose record is gone): the
                          // landing row and this many - 1 after it
    int landingStep = 40; // the first read past the window after a landing (seek, bookmark, locate, recNo)
    int edgeStep = 80;    // the first read past the window after first() or last()
    int maxStep = 400;    // reads grow (doubling) while the user keeps moving the same way, up to this
    int maxCached = 800;  // rows kept in the window; the far end is dropped beyond this
};

enum class KeysetDirection { Forward, Backward };

class VANDRA_EXPORT KeysetSource
{
public:
    virtual ~KeysetSource();

    virtual ThreadGuardState &guard() = 0;
    virtual const QVector<FieldDesc> &fields() const = 0;
    virtual QVector<IndexDesc> indexes() const = 0;
    virtual OrderSpec order() const = 0;
    // Switches to `order`; throws (the old order kept) when the order names an unknown field.
    virtual void setOrder(const OrderSpec &order) = 0;
    virtual KeysetWindows windows() const { return {}; }
    virtual bool canModify() const = 0;
    // Called before every write: throws when the table cannot be written. By default, for a source
    // that cannot modify, the generic read-only error; a source that knows why (an index file it
    // cannot keep true) says so instead.
    virtual void requireWritable() const;
    virtual bool keepsGivenAutoInc() const { return false; }

    // Changes whenever the table may have changed under the cursor's cached positions and counts
    // (a write on the connection); the core then drops what it knows by counting.
    virtual quint64 generation() const { return 0; }

    // Up to `limit` rows strictly after (Forward) or before `from` in the order, nearest first; from
    // the start (Forward) or the end of the order when `from` is null.
    virtual KeysetBatchPtr fetchFrom(const KeysetRow *from, KeysetDirection dir, int limit) = 0;
    // Nearest: up to `limit` rows from the first whose key is >= `key` (a prefix of the order's
    // fields) on. Exact: rows whose key equals `key`, in order; none when no row does.
    virtual KeysetBatchPtr seek(const Values &key, SeekMode mode, int limit) = 0;
    // The row with this identity (one row), or none (deleted, or not an identity of this table).
    virtual KeysetBatchPtr fetchIdentity(const QByteArray &identity) = 0;
    // The first row in order whose `fields` match `values`, or none; pushed down as a condition.
    virtual KeysetBatchPtr locate(const QStringList &fields, const Values &values, const LocateOptions &options) = 0;
    // Reads the identities of the whole order.
    virtual std::unique_ptr<KeysetPositions> readPositions() = 0;
    virtual qint64 count() = 0;
    virtual qint64 estimatedCount() { return count(); }
    // The count when the source knows it without a statement, else -1.
    virtual qint64 knownCount() const { return -1; }
    // Forgets what the source caches about the table (refresh()).
    virtual void dropCaches() {}

    // Writes. Each returns the row as stored (the new identity where the write changed it), or none
    // when it cannot be read back; a refused write throws and changes nothing.
    virtual KeysetBatchPtr insert(const Values &values) = 0;
    struct Updated {
        KeysetBatchPtr row;
        bool orderKept = false;   // the row kept its place and identity: positions and count stay true
    };
    virtual Updated update(const KeysetRow &row, const Values &values) = 0;
    virtual void remove(const KeysetRow &row) = 0;
};

class VANDRA_EXPORT KeysetCursor : public Cursor
{
public:
    explicit KeysetCursor(std::unique_ptr<KeysetSource> source);
    ~KeysetCursor() override;

    const QVector<FieldDesc> &fields() const override { return m_source->fields(); }
    QVector<IndexDesc> indexes() const override { return m_source->indexes(); }
    void setOrder(const OrderSpec &order) override;
    OrderSpec order() const override { return m_source->order(); }
    bool first() override;
    bool last() override;
    bool next() override;
    bool prior() override;
    bool hasCurrent() const override { return m_pos >= 0 && m_pos < int(m_rows.size()); }
    const Values &current() const override;
    QByteArray bookmark() const override;
    bool gotoBookmark(const QByteArray &bookmark) override;
    bool seek(const Values &key, SeekMode mode) override;
    bool locate(const QStringList &fields, const Values &values, const LocateOptions &options) override;
    qint64 recordCount() override;
    qint64 estimatedCount() override;
    qint64 recNo() override;
    bool moveToRecNo(qint64 recNo) override;
    void fetchWindow(qint64 firstRecNo, int count, QVector<Values> &rows) override;
    bool recNoKnown() override;
    qint64 fetchNear(qint64 offset, int count, QVector<Values> &rows) override;
    bool canModify() const override { return m_source->canModify(); }
    bool keepsGivenAutoInc() const override { return m_source->keepsGivenAutoInc(); }
    void insertRecord(const Values &values) override;
    void updateRecord(const Values &values) override;
    void deleteRecord() override;
    void refresh() override;

protected:
    KeysetSource &source() { return *m_source; }
    const KeysetSource &source() const { return *m_source; }

private:
    void checkGeneration();
    void forgetPositions();
    void ensurePositions();
    // Replaces the window by `rows` (in cursor order), standing on rows[pos]. `startRecNo`: the record
    // number of rows[0], 0 when unknown.
    void standOn(std::vector<KeysetRow> rows, int pos, qint64 startRecNo, bool atStart, bool atEnd, int step);
    void standOnLanding(const KeysetBatchPtr &batch, qint64 recNo, bool atEnd);
    // Without a current record: before the first (atEnd false) or after the last record.
    void crack(bool atEnd);
    bool moveBy(KeysetDirection dir);
    // Appends the rows after (Forward) or before the window's far end; false when there are none.
    bool extend(KeysetDirection dir);
    // Adds up to `limit` rows read after (Forward) or before `from` to that end of the window.
    int extendFrom(const KeysetRow &from, KeysetDirection dir, int limit);
    void trim(KeysetDirection grown);
    bool fetchWindowNear(qint64 firstRecNo, int count, QVector<Values> &rows);
    static void append(std::vector<KeysetRow> &rows, const KeysetBatchPtr &batch, bool reversed);
    [[noreturn]] static void throwNoCurrent();

    std::unique_ptr<KeysetSource> m_source;
    KeysetWindows m_windows;
    std::vector<KeysetRow> m_rows;   // the window, in cursor order
    int m_pos = -1;                  // -1: before the window; m_rows.size(): after it
    bool m_atStart = false;          // no record before the window
    bool m_atEnd = false;            // no record after the window
    qint64 m_startRecNo = 0;         // record number of m_rows[0]; 0 when unknown
    int m_stepForward = 0;           // rows the next read past the window asks for
    int m_stepBackward = 0;
    quint64 m_generation = 0;
    std::unique_ptr<KeysetPositions> m_positions;
};

} // namespace vandra::engine
