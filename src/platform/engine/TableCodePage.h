// Which code page the text of a desktop table is in, where its header does not say or says wrong.
//
// Old tables often carry no code page (a dBASE language driver byte of 0, a Paradox 3 header), so
// DOS-era Cyrillic or Western text cannot be told from Windows text by the file. Two settings, in the
// order they are looked at:
//  - per table: the "codePage" of its sidecar (setTableCodePage()); it applies whatever the header
//    says, for tables whose header names the wrong one;
//  - per alias: the STANDARD driver's LANGDRIVER parameter ("866", "cp866", "DB866RU0", "ANSI"),
//    recorded for the alias's folder; it applies only where the header names none we know.
// Otherwise the package's code page. What is written keeps the file's own header byte.
// Internal to the engine: the header is not installed and the shared library exports none of it.
#pragma once

#include <QString>

namespace vandra::engine {

// The code page a LANGDRIVER setting names: a number ("866"), "cp866", a dBASE language driver name
// ("DB866RU0", "DBWINUS0"), "ANSI" (1252) or "ASCII"/"OEM" (437). Throws EDBEngineError for anything else
// or a code page the package cannot convert.
int codePageFromSetting(const QString &setting);

// Per folder (the alias's PATH); 0 clears it.
void setFolderCodePage(const QString &folder, int codePage);
int folderCodePage(const QString &folder);

// Per table, kept in its sidecar; 0 clears it.
void setTableCodePage(const QString &tablePath, int codePage);
int tableCodePage(const QString &tablePath);

// The code page to read a table in: `headerCodePage` is what its header names (0 or -1 for none or
// one we do not know).
int chooseCodePage(const QString &tablePath, int headerCodePage);

} // namespace vandra::engine
