// The SQLITE driver: one SQLite database file per connection, reached through the libsqlite3 C API.
//
// Alias parameter: "DATABASE NAME" = path of the database file (created when missing).
//
// How field values are stored (so other tools reading the file see ordinary SQLite data):
//   ftString, ftMemo, ftFmtMemo        TEXT (UTF-8)
//   ftSmallint, ftInteger, ftWord,     INTEGER
//   ftAutoInc                          INTEGER PRIMARY KEY AUTOINCREMENT (the table's rowid)
//   ftBoolean                          INTEGER 0 or 1
//   ftFloat, ftCurrency, ftBCD         REAL
//   ftDate                             TEXT 'YYYY-MM-DD'
//   ftTime                             TEXT 'HH:MM:SS.zzz'
//   ftDateTime                         TEXT 'YYYY-MM-DD HH:MM:SS.zzz' (local time, no zone)
//   ftBytes, ftVarBytes, ftBlob, ftGraphic, ftParadoxOle, ftDBaseOle, ftTypedBinary   BLOB
//
// Declared column types, chosen so that a table created from field definitions reports the same
// definitions back (sizes in parentheses where the type has one):
//   "VARCHAR(n)" "SMALLINT" "INTEGER" "WORD" "BOOLEAN" "FLOAT" "CURRENCY" "BCD(p,s)" "DATE" "TIME"
//   "DATETIME" "BYTES(n)" "VARBYTES(n)" "BLOB" "MEMO TEXT" "GRAPHIC" "FMTMEMO TEXT" "PARADOXOLE"
//   "DBASEOLE" "TYPEDBINARY"; ftAutoInc is "INTEGER PRIMARY KEY AUTOINCREMENT".
// The memo types carry the word TEXT because a column declared just "MEMO" gets NUMERIC affinity in
// SQLite, which would turn memo text such as "1.50" into the number 1.5. ftCursor and ftUnknown are
// refused. Columns of tables made by other tools map by their declared type ("TEXT" → ftMemo,
// "DECIMAL(p,s)" → ftBCD, "TIMESTAMP" → ftDateTime ...), falling back on SQLite's affinity rules.
//
// Indexes: unique, descending (per column), COLLATE NOCASE (ixCaseInsensitive) and the primary key
// (ixPrimary, reported with an empty name) round-trip; expression indexes are refused on creation and
// reported with ixExpression. An ftAutoInc field is the table's primary key; a primary index on other
// fields next to it is refused.
//
// Case-insensitive comparisons (NOCASE orders, locate options) fold ASCII letters only, as SQLite does.
#pragma once

#include "platform/engine/Driver.h"

struct sqlite3;

namespace vandra::engine {

// Registers "SQLITE" with the driver registry (called by registerBuiltinDrivers()).
void registerSqliteDriver();

// Opens (creating when missing) the database file `path`. Throws EDBEngineError when SQLite cannot.
std::unique_ptr<Connection> openSqliteConnection(const QString &path);

// A connection over an SQLite handle opened elsewhere (for instance an in-memory database with
// virtual tables registered), reusing this driver's cursors and SQL machinery. `driverName` is what
// driverName() reports. When `owns` is true the handle is closed when the connection and all its
// cursors are gone; otherwise the caller keeps it open at least that long.
std::unique_ptr<Connection> makeSqliteConnection(sqlite3 *db, bool owns, const QString &driverName);

} // namespace vandra::engine
