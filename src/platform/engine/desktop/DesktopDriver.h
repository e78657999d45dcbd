// The STANDARD driver: a folder of desktop table files — Paradox (.db), dBASE (.dbf) and ASCII (.txt
// with its .sch schema) — as one database.
//
// Alias parameters: "PATH" = the folder; "DEFAULT DRIVER" = PARADOX (default), DBASE or ASCIIDRV, the
// format of a table created under a name without extension.
// Table names: the file names ("Parts.db", "Items.dbf", "Notes.txt"); a name without an extension
// means the existing file of that base name (.db before .dbf before .txt), or a new file of the
// default format when creating. Companion files (.px .mb .xNN .yNN .val .dbt .fpt .mdx .cdx .sch .vdx) are not tables.
// Names match files case-insensitively, so "PARTS.DB" made on another system opens as "Parts.db".
//
// Transactions: desktop files have no log of their own; the connection keeps one on disk
// (platform/core/FileJournal.h). Between startTransaction() and commit() every page a write changes is
// saved to the journal first; rollback() puts them back. A write outside a transaction runs under a
// journal of its own. Opening the folder rolls back the journals of processes that died.
#pragma once

#include "platform/engine/Driver.h"

namespace vandra::engine {

VANDRA_EXPORT void registerDesktopDriver();
// Throws EDBEngineError when the folder does not exist.
VANDRA_EXPORT std::unique_ptr<Connection> openDesktopConnection(const QString &folder, const QString &defaultDriver = {});

} // namespace vandra::engine
