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

namespace vandra::engine {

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
};

class VANDRA_EXPORT TableFile
{
public:
    virtual ~TableFile();

    virtual QString path() const = 0;
    virtual QString formatName() const = 0;               // "Paradox", "dBASE", "ASCII"
    virtual const QVector<FieldDesc> &fields() const = 0;
    // Index definitions stored with the table (own index files or the sidecar file).
    virtual QVector<IndexDesc> indexes() const = 0;
    virtual std::int64_t recordCount() const = 0;         // includes records flagged deleted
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
VANDRA_EXPORT QStringList companionFiles(const QString &tablePath, const std::function<bool(const QString &suffix)> &matches);
// The reason text for an index file this engine does not maintain: writing would leave it stale.
VANDRA_EXPORT QString unmaintainedIndexReason(const QString &tablePath, const QString &indexFile, const QString &what);

} // namespace vandra::engine
