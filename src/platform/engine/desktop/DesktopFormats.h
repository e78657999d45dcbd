// Which codec serves a table file of a STANDARD folder, by extension or by the table type asked for.
#pragma once

#include "platform/engine/TableFile.h"

#include <QString>
#include <memory>

namespace vandra::engine::desktop {

enum class Format { Unknown, Paradox, DBase, Ascii };

// By the file's extension (case-insensitive): .db Paradox, .dbf dBASE, .txt ASCII.
Format formatOfPath(const QString &path);
QString extensionOf(Format format);       // ".db", ".dbf", ".txt"
QString formatName(Format format);        // "Paradox", "dBASE", "ASCII"

// Opens a table file with the codec its extension names. Throws EDBEngineError for an unknown kind.
std::unique_ptr<TableFile> openTableFile(const QString &path, bool readOnly);
// Creates a table file in `format`; refuses field types the format cannot hold (the codec's message).
void createTableFile(const QString &path, Format format, const TableDesc &desc);
// Refuses (EDBEngineError naming the index, the expression and the format) an expression index that a
// table of `format` could not keep: only a dBASE table keeps one, as a tag of its production .MDX,
// and only when the dBASE expression evaluator knows every function of the key and FOR expressions.
void checkExpressionIndexes(Format format, const TableDesc &desc);
// The table file (first) and every companion file it owns that exists.
QStringList tableFileSet(const QString &path);
// Removes the table file and every companion file it owns (memo, index, schema, sidecar files).
void deleteTableFiles(const QString &path);

} // namespace vandra::engine::desktop
