// For data-layer tests: an engine configuration file of the test's own in a temporary folder, and a
// SQLITE alias with a fresh name on a database file in that folder. Restores the engine configuration
// when it goes. Header-only: only test executables that link the data layer include it.
#pragma once

#include "platform/data/Session.h"
#include "support/TempDir.h"

namespace vandra::test {

class EngineConfigScope
{
public:
    // `prefix` names the alias ("TESTDB" -> "TESTDB1", "TESTDB2"...), `fileName` the database file.
    EngineConfigScope(const QString &prefix, const QString &fileName)
    {
        qputenv("VANDRA_ENGINE_CONFIG", dir.file(QStringLiteral("engine.ini")).toUtf8());
        vandra::data::reloadEngineConfig();
        static int serial = 0;
        alias = prefix + QString::number(++serial);
        databaseFile = dir.file(fileName);
        Session->AddAlias(alias, QStringLiteral("SQLITE"), QStringList{QStringLiteral("DATABASE NAME=") + databaseFile});
    }
    ~EngineConfigScope()
    {
        Session->DropConnections();
        qunsetenv("VANDRA_ENGINE_CONFIG");
        vandra::data::reloadEngineConfig();
    }
    EngineConfigScope(const EngineConfigScope &) = delete;
    EngineConfigScope &operator=(const EngineConfigScope &) = delete;

    TempDir dir;
    QString alias;
    QString databaseFile;
};

} // namespace vandra::test
