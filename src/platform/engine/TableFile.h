// The interface every desktop table codec (Paradox, dBASE, ASCII) implements, and through which the
// STANDARD driver reads and writes a table file. A codec knows one file format; ordering, seeking,
// SQL and editing state live above it in the driver.
//
// Records are addressed by physical record number, 0 .. recordCount()-1, in the file's own order
// (for a keyed Paradox table that is primary-key order). Numbers are stable until the next write that
// inserts or removes a record; the driver re-reads its orders after such a write.
//
// Two ways to read:
//   - readRecord(): one record into QVariants (see Types.h for which QVariant type each field type
//     uses). For edits, the grid, single lookups.
//   - scan(): every record in order through a RecordView that decodes fields in place from the
//     codec's block buffer, without allocating per field. For full scans, sorting and SQL.
//
// Every failure is an EDBEngineError (corrupt or unsupported file: the message names the file and
// what is wrong) or EInOutError (the operating system refused). File I/O goes through
// platform/core/FileLayer.h. Not thread-safe: one thread at a time per TableFile.
// Internal to the engine: the header is not installed and the shared library exports none of it.
#pragma once

#include "platform/engine/Types.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace vandra::engine {

// Which member of a FieldValue a field of `type` fills: the accessor its values are read through.
enum class FieldValueMember : std::uint8_t {
    Int,      // asInt64: integers, booleans, dates, times, timestamps
    Double,   // asDouble: float, currency, BCD
    Bytes,    // asBytes: character and byte fields
    None,     // blobs and memos: only `null`; their data is read through asBytes or value
};
inline FieldValueMember fieldValueMember(TFieldType type)
{
    switch (type) {
    case ftFloat: case ftCurrency: case ftBCD: return FieldValueMember::Double;
    case ftString: case ftBytes: case ftVarBytes: return FieldValueMember::Bytes;
    case ftMemo: case ftFmtMemo: case ftBlob: case ftGraphic: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary:
    case ftUnknown: case ftCursor:
        return FieldValueMember::None;
    default: return FieldValueMember::Int;
    }
}

// One field of a record as RecordView::values() gives it: whether it is null and, in the member
// fieldValueMember() names for its type, what that accessor returns. The other members, and every
// member of a null field, are zero or empty.
struct FieldValue {
    bool null = true;
    std::int64_t i = 0;
    double d = 0;
    std::string_view bytes;
};

// One record as the codec's buffer holds it. Valid only inside the scan callback.
class RecordView
{
public:
    virtual ~RecordView() = default;
    virtual bool isNull(int field) const = 0;
    // Numeric fields (integers, floats, currency, BCD, booleans as 0/1, dates as Julian day numbers,
    // times as milliseconds since midnight, timestamps as milliseconds since 0001-01-01 00:00).
    virtual std::int64_t asInt64(int field) const = 0;
    virtual double asDouble(int field) const = 0;
    // Raw bytes of a character field, trailing padding removed, in the table's code page.
    virtual std::string_view asBytes(int field) const = 0;
    // Full decoding, allocating; same value readRecord() gives.
    virtual QVariant value(int field) const = 0;
    // Fields first .. first+count-1 into out[0 .. count): the record in one call rather than two per
    // field, each field by a decoder the codec chose for it when the table was opened. Same values
    // as isNull() and the accessor of fieldValueMember(); `bytes` points into the scan's buffer.
    virtual void values(int first, int count, FieldValue *out) const = 0;
};

// A run of consecutive records of a scan, read a field at a time: the column read of
// TableFile::scanColumns(). Valid only inside the callback.
class RecordRun
{
public:
    virtual ~RecordRun() = default;
    virtual std::int64_t firstRecNo() const = 0;
    virtual int count() const = 0;
    // Field `field` of every record of the run into out[0 .. count()), each as RecordView::values()
    // gives it; `bytes` point into the scan's buffer.
    virtual void column(int field, FieldValue *out) const = 0;
};

// values() through the per-field accessors, for a codec without decoders of its own.
void fieldValuesThroughAccessors(const RecordView &view, const QVector<FieldDesc> &fields, int first, int count,
                                               FieldValue *out);

// An index kept in one of the format's own index files (a Paradox .PX or .Xnn/.XGn, a tag of a dBASE
// .MDX or an .NDX, a tag of a FoxPro .CDX), walked in key order by reading its pages and never the
// table. Entries are (key, record number) pairs in the index's order, its descending and
// case-insensitive options and its FOR filter applied as the file's makers apply them. An index
// order is valid until the table is written through its TableFile or reloaded; then open it anew.
// Failures are EDBEngineError naming the index file.
class IndexOrder
{
public:
    virtual ~IndexOrder();
    virtual const IndexDesc &desc() const = 0;
    virtual QString filePath() const = 0;      // the index file read
    // Move to the first / last entry; false when the index has none (then nothing is current).
    virtual bool first() = 0;
    virtual bool last() = 0;
    // Move one entry on / back; false (and nothing current) past either end.
    virtual bool next() = 0;
    virtual bool prior() = 0;
    virtual std::int64_t recNo() const = 0;    // the current entry's record
    // Moves to the first entry whose key is >= `key` (upper: > `key`), comparing the first `columns`
    // key values. Keys are QVariants typed as the fields are (see Types.h); for an expression index,
    // one value: the expression's result (a string for the usual character expressions). False, and
    // nothing current, when no entry is.
    virtual bool seek(const QVector<QVariant> &key, int columns, bool upper) = 0;
    // Moves to the entry of record `recNo`, whose current values are `record` (all fields, as
    // readRecord gives them); false when the index holds no such entry (a FOR filter excludes it).
    virtual bool seekRecord(const QVector<QVariant> &record, std::int64_t recNo) = 0;
    // The number of entries (the index's record count), read from the file where it keeps one.
    virtual std::int64_t count() = 0;
    // Every entry's record number in key order (a walk of the leaf pages), for positional access.
    virtual void collect(std::vector<std::int64_t> &recNos) = 0;
};

class TableFile
{
public:
    virtual ~TableFile();

    virtual QString path() const = 0;
    virtual QString formatName() const = 0;               // "Paradox", "dBASE", "ASCII"
    virtual const QVector<FieldDesc> &fields() const = 0;
    // Index definitions stored with the table (own index files or the sidecar file).
    virtual QVector<IndexDesc> indexes() const = 0;
    // The index `name` (as indexes() lists it; "" the primary) opened for walking, when it lives in an
    // index file of the format's own; null when it is kept only in the sidecar (the cursor sorts then).
    virtual std::unique_ptr<IndexOrder> openIndex(const QString &name) { (void)name; return nullptr; }
    virtual std::int64_t recordCount() const = 0;         // includes records flagged deleted
    // Whether record `recNo` exists. A codec that learns its count by reading (a text table's lines)
    // reads no further than that record; recordCount() reads to the end.
    virtual bool hasRecord(std::int64_t recNo) const { return recNo >= 0 && recNo < recordCount(); }
    // recordCount() or a cheap estimate of it, for sizing a first screen without reading to the end.
    virtual std::int64_t estimatedRecordCount() const { return recordCount(); }
    virtual bool isDeleted(std::int64_t recNo) const { return false; }
    // Whether isDeleted() can ever be true (dBASE keeps deleted records until a pack).
    virtual bool keepsDeletedRecords() const { return false; }
    // The fields (by position) whose ascending, case-sensitive order the physical order is: a keyed
    // Paradox table's key. Empty when the file is in no key order.
    virtual QVector<int> physicalOrderKey() const { return {}; }

    virtual void readRecord(std::int64_t recNo, QVector<QVariant> &values) = 0;
    // Calls `fn` for every record from `from` on, in physical order, until it returns false.
    // Deleted records are passed too (check isDeleted(recNo)).
    virtual void scan(std::int64_t from, const std::function<bool(std::int64_t recNo, const RecordView &)> &fn) = 0;
    // The same records from `from` on, in runs read a field at a time, until `fn` returns false: for
    // scans over a few fields of many records. A codec without a column read of its own gives runs of
    // one record each. Deleted records are passed too (check isDeleted()).
    virtual void scanColumns(std::int64_t from, const std::function<bool(const RecordRun &)> &fn);

    // Reads what may have changed anew (record count, block list, memo file size) and drops cached
    // records: another TableFile on the same file, in this process or another, may have written.
    virtual void reload() = 0;

    virtual bool isReadOnly() const { return false; }
    // Why a table asked for writing opened read-only (an index file of another program that this
    // engine cannot keep true), naming the file; empty otherwise.
    virtual QString readOnlyReason() const { return {}; }
    // The code page of the table's text; 0 where the format stores text as Unicode or has none.
    virtual int codePage() const { return 0; }
    // Writing. Values follow fields(); a null QVariant stores the format's blank. Returns the new
    // record's number (for keyed Paradox tables its place in key order).
    virtual std::int64_t appendRecord(const QVector<QVariant> &values) = 0;
    virtual void updateRecord(std::int64_t recNo, const QVector<QVariant> &values) = 0;
    virtual void deleteRecord(std::int64_t recNo) = 0;
    // Makes every change so far durable (DbiSaveChanges); errors are fatal and reported.
    virtual void flush() = 0;
};

// Files beside `tablePath` with the table's base name (compared case-insensitively) whose suffix,
// lower-cased, `matches` accepts: the companions of a table, found whatever case another system gave them.
QStringList companionFiles(const QString &tablePath, const std::function<bool(const QString &suffix)> &matches);
// The reason text for an index file this engine does not maintain: writing would leave it stale.
QString unmaintainedIndexReason(const QString &tablePath, const QString &indexFile, const QString &what);

} // namespace vandra::engine
