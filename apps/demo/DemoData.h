// The demo's sample database, made on first run in the user's data folder: a folder of related
// Paradox, dBASE and ASCII tables (the STANDARD alias "VandraDemo") and a SQLite file with the same
// parts and customers (the SQLITE alias "VandraDemoSQL"). Every page uses these two aliases.
#pragma once

#include <QString>

namespace demo {

QString sampleFolder();          // writes the sample tables when the folder has none yet
QString sampleAlias();           // "VandraDemo", defined in the default session
QString sampleSqlAlias();        // "VandraDemoSQL"

} // namespace demo
