// Local SQL of the STANDARD driver: SQL runs on an in-memory SQLite database in which every table file
// of the folder is a virtual table named like the file ("Parts.db", and "Parts" when no other table
// file has that base name). Double-quoted strings that name no column stay string literals, as the
// desktop SQL dialect expects.
#pragma once

#include <QString>
#include <QStringList>

struct sqlite3;

namespace vandra::engine::desktop {

// Opens the in-memory database with the virtual-table module registered. Throws EDBEngineError.
sqlite3 *openLocalSqlDatabase();
// Makes the virtual tables match the table files of `folder` (adds new ones, drops vanished ones).
// `known` holds the names created so far and is updated.
void syncVirtualTables(sqlite3 *db, const QString &folder, const QStringList &tableFiles, QStringList &known);

} // namespace vandra::engine::desktop
