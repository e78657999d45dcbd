// Text that compares as people read it on SQLite connections: SQLite's own UPPER, LOWER, LIKE and
// NOCASE fold ASCII letters only ('épée' upper-cases to 'éPéE'). These replacements fold every letter,
// the way the desktop codecs' case-insensitive indexes compare (Unicode simple case folding).
//
// Files other programs open stay theirs: indexes the engine creates keep SQLite's NOCASE, which the
// sqlite3 client and every other SQLite program know; the folding collation is used only by the
// statements the engine runs, where a NOCASE comparison would give another answer (a search for text
// with letters beyond ASCII).
#pragma once

#include <QString>

struct sqlite3;

namespace vandra::engine::sqlitedrv {

// The name of the folding collation registered on every connection.
inline constexpr const char *kFoldingCollation = "VANDRA_NOCASE";

// Registers UPPER(x), LOWER(x), LIKE (x LIKE y [ESCAPE z], case-insensitive) and the folding
// collation on `db`. Returns false when SQLite refuses one of them.
bool registerFoldingFunctions(sqlite3 *db);

// True when folding `text` gives what NOCASE gives for it (it holds no letter beyond ASCII).
bool foldsAsAscii(const QString &text);

} // namespace vandra::engine::sqlitedrv
