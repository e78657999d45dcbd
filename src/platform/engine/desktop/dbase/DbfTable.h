// The dBASE table codec: reads dBASE III, IV and 7 tables and the FoxPro / Visual FoxPro tables that
// share their layout (with .DBT / .FPT memo files), and creates and writes dBASE IV tables (dBASE 7
// where a field type or name needs it). See DbfFormat.h for the file layout and docs/field-types-dbase.md
// for the field-type mapping.
//
// Index files: the production .MDX (dBASE IV/7, found through the header's flag), the structural .CDX
// (FoxPro) and .NDX files of the table's name are read (DbfIndex.h): their tags are listed among the
// table's indexes, openIndex() walks them, and every append, update and delete keeps every tag true in
// place. A table created with indexes gets a production .MDX holding those a tag can hold (fields of
// text, number or date; a primary index as the tag PRIMARYKEY). The sidecar, "<table file name>.vdx"
// (platform/engine/TableSidecar.h), keeps the rest (expression indexes, the primary flag) and the field
// types the table was created with where dBASE has no type of its own (ftSmallint stored as N(6,0)...).
// A declared type applies only while the stored field is still what that type is stored as, so a table
// restructured by another program falls back to the plain mapping. A table with an index file that
// cannot be kept true (a Clipper .NTX, a FoxBASE .IDX, a damaged file, a key or FOR expression outside
// the evaluated set) opens read-only, readOnlyReason() naming the file and, for an expression, the
// expression.
#pragma once

#include "platform/engine/TableFile.h"

#include <QString>
#include <memory>

namespace vandra::engine {

// Opens a dBASE or FoxPro table. Throws EDBEngineError (naming the file and the fault) for a file that
// is not a table this codec reads, EInOutError when the operating system refuses.
std::unique_ptr<TableFile> openDbfTable(const QString &path, bool readOnly = false);

// Creates (or replaces) an empty table, its memo file when a field needs one, and its sidecar. Refuses a
// field type, size or name the format cannot hold with an EDBEngineError naming the field, its type name
// and "dBASE"; nothing is written then.
void createDbfTable(const QString &path, const TableDesc &desc);

// How one field is stored in a .DBF file.
struct DbfFieldSpec {
    char type = 0;       // dBASE type letter
    int length = 0;      // bytes in the record
    int decimals = 0;
    bool needsLevel7 = false;   // only a dBASE 7 table can hold it
    bool isMemo = false;        // the value lives in the memo file
    bool operator==(const DbfFieldSpec &) const = default;
};

struct DbfTypes
{
    // The TFieldType a stored field is reported as (without a sidecar entry). `visualFoxPro` selects the
    // FoxPro meanings of B (double) and I (little-endian). Unknown letters read as ftBytes.
    static TFieldType fieldTypeFor(char type, int length, int decimals, bool visualFoxPro, bool binaryFlag = false);
    // How a field of a TableDesc is stored. Returns false (and a reason) for what dBASE cannot hold.
    static bool specFor(const FieldDesc &field, DbfFieldSpec *storage, QString *reason = nullptr);
};

} // namespace vandra::engine
