// The Paradox table codec: reads .DB tables of versions 3.0 to 7.x with their .MB blob files, and
// creates and writes 7.x tables (4 KiB blocks) that other Paradox readers accept.
//
// Field types (TFieldType -> Paradox type letter; the same table is in docs/field-types-paradox.md):
//   | TFieldType     | Paradox | notes                                                          |
//   |----------------|---------|----------------------------------------------------------------|
//   | ftUnknown      | refused | no storage type                                                |
//   | ftString       | A       | size 1..255 characters                                         |
//   | ftSmallint     | S       | -32767..32767                                                  |
//   | ftInteger      | I       | -2147483647..2147483647                                        |
//   | ftWord         | refused | Paradox has no unsigned 16-bit type                            |
//   | ftBoolean      | L       |                                                                |
//   | ftFloat        | N       |                                                                |
//   | ftCurrency     | $       |                                                                |
//   | ftBCD          | #       | precision = decimals (0..32); always 32 digits (size reads 32)|
//   | ftDate         | D       |                                                                |
//   | ftTime         | T       | milliseconds                                                   |
//   | ftDateTime     | @       | milliseconds                                                   |
//   | ftBytes        | Y       | size 1..255 bytes; all-zero bytes read as blank                |
//   | ftVarBytes     | refused | no variable-length bytes type (B reads back as ftBlob)         |
//   | ftAutoInc      | +       | a blank value on append takes the next counter value          |
//   | ftBlob         | B       | size = bytes kept in the record (0..240), the rest in the .MB  |
//   | ftMemo         | M       | as B; text in the table's code page                            |
//   | ftGraphic      | G       | as B                                                           |
//   | ftFmtMemo      | F       | as B; carried as text                                          |
//   | ftParadoxOle   | O       | as B                                                           |
//   | ftDBaseOle     | refused | dBASE only                                                     |
//   | ftTypedBinary  | refused | G reads back as ftGraphic                                      |
//   | ftCursor       | refused | not a storage type                                             |
//
// Indexes: the primary index is the Paradox key (the first `n` fields, ascending, unique); it comes
// from the header, and the records are kept in its order. Paradox's own index files are read and
// kept true on every write (ParadoxIndex.h): the .PX (seeks on the key, and records deep in a large
// table, are found through it), and per secondary index an .Xnn/.Ynn (one field, case-sensitive) or
// an .XGn/.YGn (named, several fields, case-insensitive or descending), walked by openIndex(). A
// keyed table we create gets a .PX and those files for its secondary indexes. The sidecar
// "<table file name>.vdx" (platform/engine/TableSidecar.h), replaced atomically, keeps the index
// definitions as given (their order and unique flags, which the files do not hold; an unkeyed
// table's secondary indexes live there only) and the required flags of fields. A table opens
// read-only, readOnlyReason() naming the file, when an index file cannot be kept true: one Paradox
// rebuilds rather than maintains (its entries name records by number; it is used for walking only
// while every entry still names its record), one without its .Y, or one that is damaged.
//
// Writing: in place. A post writes the record into its block; an insert shifts the records of one
// block, or splits a full block into two (the new one in a block the chain no longer uses, else at the
// end of the file, linked into the chain after it); a delete closes the gap in its block and unlinks
// a block it empties. Blobs are appended to the .MB. Each call runs under the file layer's journal (the
// caller's transaction, or one of its own that commits when the call returns), so a failed or killed
// write leaves the old table, and the file is never rewritten whole.
// Not thread-safe: one thread at a time per table.
#pragma once

#include "platform/engine/TableFile.h"

#include <functional>
#include <memory>

namespace vandra::engine {

// Opens a .DB table. Throws EDBEngineError (naming the file and what is wrong) for a corrupt,
// encrypted or non-table file, EInOutError when the file cannot be read.
std::unique_ptr<TableFile> openParadoxTable(const QString &path, bool readOnly = false);

// Creates (or replaces) an empty table, its .MB when it has blob fields, and its sidecar when it has
// secondary indexes or required fields. Refuses a field type the format cannot hold with an
// EDBEngineError naming the field, its type name and "Paradox"; nothing is created then.
void createParadoxTable(const QString &path, const TableDesc &desc);

// What a Paradox table offers beyond TableFile (for tools, tests and bulk loads).
class ParadoxTableFile : public TableFile
{
public:
    virtual int versionByte() const = 0;       // 3 .. 12 (see ParadoxFormat.h)
    virtual int codePage() const = 0;          // of the text in the table
    virtual QString tableName() const = 0;     // as stored in the header
    virtual int keyFieldCount() const = 0;
    virtual int blockSize() const = 0;         // bytes
    // Appends records pulled from `next` until it returns false, with one rewrite of the file at the
    // end (keyed tables are sorted) and the index files written anew once. Returns how many were
    // added; nothing is added on error.
    virtual std::int64_t appendRecords(const std::function<bool(QVector<QVariant> &)> &next) = 0;
};

} // namespace vandra::engine
