// The desktop engine's text tables: a data file ("PARTS.TXT", one record per line) described by a
// schema file beside it ("PARTS.SCH"), in one of two layouts:
//   - delimited ("FILETYPE = VARYING"): fields separated by a separator character, character
//     fields enclosed in a delimiter character, a delimiter inside a value doubled;
//   - fixed ("FILETYPE = FIXED"): every field at its offset with its width, blank-padded.
// The schema format and the field-type mapping are described in AsciiSchema.h and
// docs/field-types-ascii.md.
//
// Text tables have no indexes of their own; index definitions given at creation are kept in the
// table's sidecar "<table file name>.vdx" ("PARTS.TXT.vdx", see platform/engine/TableSidecar.h) so
// that they come back when the table is described again; nothing maintains or uses them for
// ordering. The sidecar also keeps the declared field types the schema cannot tell apart (ftWord,
// ftCurrency, ftBCD and ftAutoInc are stored as LONGINT or FLOAT), so fields() gives them back.
//
// Reading: opening reads the schema and the end of the data file only; the offsets of the lines are
// found forward from the start as records are asked for, so the first screen of a big table reads
// about a screen of text. recordCount() (and so a last(), a position) reads the whole line index.
//
// Writing: appendRecord() appends a line in place (flush() makes it durable; a failed append is cut
// back off the file); updateRecord() and deleteRecord() replace the whole data file atomically, so a
// failure leaves the old file whole. Lines that are not touched are copied byte for byte. One process
// writes a table at a time; the files are not locked.
#pragma once

#include "platform/engine/TableFile.h"
#include "platform/engine/Types.h"

#include <QString>
#include <memory>

namespace vandra::engine {

// Layout of the data file.
enum AsciiFormat {
    delimited,   // "VARYING"
    fixed,       // "FIXED"
};

// Everything createAsciiTable() can be told about the new table's text.
struct AsciiOptions {
    AsciiFormat format = delimited;
    // Language driver name written as CHARSET; decides the data file's code page
    // (see asciiCodePageOfCharSet()). The default is the package's Windows-1252.
    QString charSet = QStringLiteral("ANSIINTL");
    char delimiter = '"';   // delimited layout only; '\0' for none
    char separator = ',';   // delimited layout only
};

// Opens the table whose data file is `txtPath`; its schema is the ".SCH" file of the same base name
// in the same folder (found regardless of case). Throws EDBEngineError when the schema is missing or
// malformed, when the data file is missing, or when the sidecar is malformed; EInOutError when the
// operating system refuses a file.
std::unique_ptr<TableFile> openAsciiTable(const QString &txtPath, bool readOnly = false);

// Creates (or replaces) an empty table: the data file, its schema and, when `desc` has indexes or
// types the schema cannot tell apart, the sidecar (a stale sidecar is removed when it has neither). Every file is written atomically. Refuses,
// before anything is written, a field type that text tables cannot hold (the message names the
// field, its type name and "ASCII"), duplicate or empty field names, text the schema's code pages
// cannot hold, and index definitions naming unknown fields.
void createAsciiTable(const QString &txtPath, const TableDesc &desc, AsciiFormat fmt = delimited);
void createAsciiTable(const QString &txtPath, const TableDesc &desc, const AsciiOptions &options);

// The schema file that belongs to `txtPath`: an existing one of any case, else the base name with
// ".SCH" (".sch" when the data file's extension is lower case).
QString asciiSchemaPath(const QString &txtPath);

} // namespace vandra::engine
