#include "DemoData.h"

#include "platform/data/Session.h"
#include "platform/engine/Driver.h"
#include "platform/engine/desktop/SampleData.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace demo {

namespace {

QString dataRoot()
{
    QString root = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (root.isEmpty())
        root = QDir::home().filePath(QStringLiteral(".vandra-demo"));
    return root;
}

// Copies the sample's parts and customers into the SQLite file, so the SQL-server pages have data.
void writeSqliteSample(const QString &folder, const QString &file)
{
    using namespace vandra::engine;
    auto from = connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), folder}});
    auto to = connect(QStringLiteral("SQLITE"), {{QStringLiteral("DATABASE NAME"), file}});
    to->startTransaction();
    for (const QString &table : {QStringLiteral("Parts.db"), QStringLiteral("Customer.dbf"), QStringLiteral("Items.db")}) {
        TableDesc desc = from->describeTable(table);
        desc.name = QFileInfo(table).completeBaseName();
        for (IndexDesc &ix : desc.indexes)
            if (!ix.name.isEmpty())
                ix.name = desc.name + QLatin1Char('_') + ix.name;   // SQLite index names are per file
        if (to->tableExists(desc.name))
            to->deleteTable(desc.name);
        to->createTable(desc);
        auto src = from->openTable(table, {}, true);
        auto dst = to->openTable(desc.name, {}, false);
        for (bool ok = src->first(); ok; ok = src->next())
            dst->insertRecord(src->current());
    }
    to->commit();
}

} // namespace

QString sampleFolder()
{
    const QString folder = QDir(dataRoot()).filePath(QStringLiteral("sample"));
    const QString sqlite = QDir(dataRoot()).filePath(QStringLiteral("sample.sqlite"));
    if (!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("Parts.db")))) {
        vandra::engine::writeSampleFolder(folder);
        QFile::remove(sqlite);
    }
    if (!QFileInfo::exists(sqlite))
        writeSqliteSample(folder, sqlite);
    if (!Session->IsAlias(sampleAlias()))
        Session->AddAlias(sampleAlias(), QStringLiteral("STANDARD"), QStringList{QStringLiteral("PATH=") + folder});
    if (!Session->IsAlias(sampleSqlAlias()))
        Session->AddAlias(sampleSqlAlias(), QStringLiteral("SQLITE"), QStringList{QStringLiteral("DATABASE NAME=") + sqlite});
    return folder;
}

QString sampleAlias() { return QStringLiteral("VandraDemo"); }
QString sampleSqlAlias() { return QStringLiteral("VandraDemoSQL"); }

} // namespace demo
