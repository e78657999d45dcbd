// Table cursor of the STANDARD driver over one table file (any codec): the keyset core over a desktop
// source. A record's identity is its record number in the file (with the primary key, where the table
// has one, which finds it again after writes moved it). The order is one of three:
//   - physical, when the order asked for is the file's own (physical order, or a keyed Paradox table's
//     key): reads step over the record numbers, passing records flagged deleted; a seek is a search
//     over the file's records (through its primary index where it has one). Positions are the record
//     numbers themselves, except in a table that keeps deleted records, where they are the live
//     record numbers, read when first asked for.
//   - indexed, when the order is an index kept in one of the format's own index files (the codec's
//     openIndex gives an IndexOrder): reads walk the index's pages from a record and read the records
//     they land on, a seek goes through the index. Positions are the index's record numbers, collected
//     when first asked for (8 bytes a record).
//   - sorted, for any other order (an index kept only in the sidecar): an in-memory array of record
//     numbers sorted by key, built when the cursor opens or changes order (one scan through the
//     codec's in-place decoding); seeks are binary searches on it.
//
// Record numbers are the codec's; they are stable for dBASE tables and shift on inserts and deletes in
// keyed Paradox tables (and on deletes where a delete removes the record): rows read before such a
// write of this cursor have their numbers moved to match.
#pragma once

#include "platform/engine/KeysetCursor.h"
#include "platform/engine/TableFile.h"

#include <memory>

namespace vandra::engine::desktop {

class DesktopSource;

class DesktopCursor final : public KeysetCursor
{
public:
    DesktopCursor(std::shared_ptr<ThreadGuardState> guard, std::unique_ptr<TableFile> file, const OrderSpec &order,
                  bool readOnly);
    ~DesktopCursor() override;

    void flush() override;
    // After the table's files were put back (transaction rollback): read the file anew and re-sort,
    // staying on the same record when it still exists.
    void reopen(std::unique_ptr<TableFile> file);
    QString path() const;
    // Set by the connection for one write when its transaction holds the table's write lock and this
    // cursor made the table's last write: nobody can have written since, so the file's state need not
    // be read anew before the write.
    void setStateCurrent(bool current);

private:
    DesktopSource &desktop();
    const DesktopSource &desktop() const;
};

// Compares two field values of one column the way desktop indexes order them: nulls first, strings
// by code point (or case-insensitively), numbers, dates and times by value.
int compareDesktopValues(const QVariant &a, const QVariant &b, bool caseInsensitive);
// Converts a value given by a caller (a key typed as text, an int for a float field) to the QVariant
// type that fields of `type` carry; an unconvertible value is returned unchanged.
QVariant coerceToFieldType(const QVariant &value, TFieldType type);

} // namespace vandra::engine::desktop
