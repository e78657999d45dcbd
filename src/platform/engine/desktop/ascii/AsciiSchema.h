// The schema file (".SCH") of a text table and the mapping between its field types and the host's.
//
// The schema is an INI-like text file; keys and type names are case-insensitive, blanks around
// '=' and ',' are ignored, lines starting with ';' are comments, lines may end in CR LF, LF or CR:
//
//   [PARTS]                          table name (the data file's base name); first section is used
//   FILETYPE = VARYING               VARYING (also read: DELIMITED) or FIXED
//   CHARSET = ANSIINTL               language driver name of the data file's text (code page below)
//   DELIMITER = "                    encloses character fields (VARYING); empty: none
//   SEPARATOR = ,                    between fields (VARYING); empty or missing: ','
//   Field1 = Name,CHAR,20,00,00      name, type, width, decimals, offset; Field1..FieldN, no gaps
//
// The field name is everything before the last four comma-separated items, so a name may itself
// contain commas. Widths and offsets count bytes of the data file. In FIXED files each field is the
// bytes [offset, offset + width) of its line and fields may not overlap; in VARYING files offsets
// are informational and not checked against each other.
//
// The schema file's own text (field and table names) is in the package's code page
// (Windows-1252 unless changed); CHARSET governs the data file only.
//
// Field types. The 23 host field types map to schema types as follows (also in
// docs/field-types-ascii.md). A schema alone reads back as the type in the last column; tables we
// create also keep the declared types in their sidecar, which then come back instead.
//
//   host type        schema type    width written          read back as
//   ftUnknown        refused
//   ftString         CHAR           size (1..1024)         ftString, size = width
//   ftSmallint       NUMBER         6                      ftSmallint
//   ftInteger        LONGINT        11                     ftInteger
//   ftWord           LONGINT        11                     ftInteger (no unsigned type in text tables)
//   ftBoolean        BOOL           1                      ftBoolean ("T" / "F")
//   ftFloat          FLOAT          24, decimals precision ftFloat, precision = decimals
//   ftCurrency       FLOAT          20, decimals precision ftFloat
//   ftBCD            FLOAT          size + 2 (min 20), decimals precision   ftFloat
//   ftDate           DATE           11                     ftDate ("m/d/yyyy")
//   ftTime           TIME           12                     ftTime ("hh:mm:ss", ".zzz" when not 0)
//   ftDateTime       TIMESTAMP      30                     ftDateTime ("m/d/yyyy hh:mm:ss[.zzz]")
//   ftBytes          refused        (binary)
//   ftVarBytes       refused        (binary)
//   ftAutoInc        LONGINT        11                     ftInteger (text tables do not number)
//   ftBlob           refused        (binary)
//   ftMemo           refused        (multi-line text cannot live in one line)
//   ftGraphic        refused        (binary)
//   ftFmtMemo        refused        (multi-line text)
//   ftParadoxOle     refused        (binary)
//   ftDBaseOle       refused        (binary)
//   ftTypedBinary    refused        (binary)
//   ftCursor         refused        (not a stored type)
//
// Type names also read: SHORTINT (= NUMBER), "LONG INTEGER" (= LONGINT), BOOLEAN (= BOOL).
#pragma once

#include "platform/core/vandra_export.h"
#include "platform/engine/Types.h"
#include "platform/engine/desktop/ascii/AsciiTable.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVector>

namespace vandra::engine {

enum class AsciiType { Char, Float, Number, LongInt, Bool, Date, Time, TimeStamp };

// Limits a schema must keep; anything outside is reported as a malformed schema.
constexpr int kAsciiMaxFieldWidth = 1024;
constexpr int kAsciiMaxLineLength = 65536;
constexpr int kAsciiMaxFields = 1024;
constexpr int kAsciiMaxDecimals = 30;

struct AsciiColumn {
    QString name;
    AsciiType type = AsciiType::Char;
    int width = 0;      // bytes in the data file
    int decimals = 0;   // FLOAT: digits written after the point; 0 = shortest exact form
    int offset = 0;     // FIXED: first byte of the field in its line
    bool operator==(const AsciiColumn &) const = default;
};

struct AsciiSchema {
    QString tableName;                 // section name
    AsciiFormat format = delimited;
    QString charSet;                   // as written in the file
    int codePage = 437;                // what charSet stands for
    char delimiter = '"';              // '\0': none
    char separator = ',';
    QVector<AsciiColumn> columns;

    int fixedLineLength() const;       // FIXED: end of the last field
};

// "CHAR", "FLOAT", ...: the names this codec writes.
QString asciiTypeName(AsciiType type);
// Case-insensitive, blanks ignored; false for an unknown name.
bool asciiTypeFromName(const QString &name, AsciiType *type);

// The schema type a host field type is stored as; false when text tables cannot hold the type.
bool asciiTypeOfFieldType(TFieldType type, AsciiType *out);
// The host field type a schema type reads back as.
TFieldType fieldTypeOfAsciiType(AsciiType type);
// The column a host field is stored as (type, width, decimals; offset 0); false when refused.
bool asciiColumnOfField(const FieldDesc &field, AsciiColumn *out);
// The host field description of a column.
FieldDesc fieldOfAsciiColumn(const AsciiColumn &column);

// Code page of a language driver name ("ascii" 437, "intl" 437, "ANSIINTL" 1252, "DB850..." 850,
// "cp1252" / "1252" ...); 0 when the name is unknown.
int asciiCodePageOfCharSet(const QString &charSet);

// Parses schema text. `fileName` names the file in error messages (EDBEngineError, with the line).
AsciiSchema parseAsciiSchema(QByteArrayView text, const QString &fileName);
// Reads and parses a schema file; a missing file is an EDBEngineError naming it.
AsciiSchema readAsciiSchema(const QString &schPath);
// The text of a schema (CR LF lines, package code page). Throws EDBEngineError when a name cannot be
// written in the package code page or would not read back the same.
QByteArray formatAsciiSchema(const AsciiSchema &schema);

} // namespace vandra::engine
