// findnearest_dbf_1e6: TTable.FindNearest on an indexed text field of a 10^6-record dBASE table in a
// STANDARD folder, against the same TTable.FindNearest on the same rows in a SQLite file, measured in
// the same run: mean over 10,000 random keys, landing on the record and reading its fields.
// Both tables are written once into $VANDRA_BENCH_CACHE (default ~/.cache/vandra-bench/desktop).
// Prints: findnearest_dbf_1e6: ours=<µs> baseline=<µs> ratio=<x>   (goal: ratio <= 1.5)
#include "platform/data/Field.h"
#include "platform/data/Session.h"
#include "platform/data/Table.h"
#include "platform/engine/Driver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <cstdio>

using namespace vandra::engine;

namespace {

constexpr int kRecords = 1000000;
constexpr int kSeeks = 10000;

QString cacheDir()
{
    const QByteArray env = qgetenv("VANDRA_BENCH_CACHE");
    const QString base = env.isEmpty() ? QDir::homePath() + QStringLiteral("/.cache/vandra-bench") : QString::fromLocal8Bit(env);
    return base + QStringLiteral("/desktop");
}

QString nameOf(int i) { return QStringLiteral("Name %1").arg((i * 7919) % kRecords, 7, 10, QLatin1Char('0')); }

// Writes the table through the engine when the cached copy is missing or incomplete.
void ensure(const QString &driver, const QMap<QString, QString> &params, const QString &table)
{
    auto conn = connect(driver, params);
    if (conn->tableExists(table)) {
        auto c = conn->openTable(table, {}, true);
        if (c->recordCount() == kRecords)
            return;
        c.reset();
        conn->deleteTable(table);
    }
    std::fprintf(stderr, "findnearest_dbf_1e6: writing %s table once...\n", qPrintable(driver));
    FieldDesc id{QStringLiteral("ID"), ftInteger, 0, 0, false};
    FieldDesc name{QStringLiteral("NAME"), ftString, 20, 0, false};
    FieldDesc amount{QStringLiteral("AMOUNT"), ftFloat, 0, 0, false};
    IndexDesc byName{QStringLiteral("ByName"), QStringLiteral("NAME"), {}, {}, {}};
    conn->createTable(TableDesc{table, {id, name, amount}, {byName}});
    auto c = conn->openTable(table, {}, false);
    // One transaction on SQLite (a million commits would each sync the file); desktop files have no
    // commit cost to save.
    const bool sql = driver == QLatin1String("SQLITE");
    if (sql)
        conn->startTransaction();
    for (int i = 0; i < kRecords; ++i)
        c->insertRecord({i, nameOf(i), i / 100.0});
    if (sql)
        conn->commit();
    c->flush();
}

double meanSeekMicros(const QString &alias, const QString &table, const QStringList &keys)
{
    TTable t;
    t.SetDatabaseName(alias);
    t.SetTableName(table);
    t.SetIndexFieldNames(QStringLiteral("NAME"));
    t.Open();
    qint64 sink = 0;
    QElapsedTimer timer;
    timer.start();
    for (const QString &k : keys) {
        t.FindNearest({k});
        for (int f = 0; f < t.FieldCount(); ++f)
            sink += (*t.Fields())[f]->AsString().size();
    }
    const double us = timer.nsecsElapsed() / 1e3 / keys.size();
    if (sink == 42)
        std::puts("");
    return us;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString dir = cacheDir();
    QDir().mkpath(dir);
    const QString sqliteFile = dir + QStringLiteral("/findnearest.sqlite");
    ensure(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), dir}, {QStringLiteral("DEFAULT DRIVER"), QStringLiteral("DBASE")}},
           QStringLiteral("names.dbf"));
    ensure(QStringLiteral("SQLITE"), {{QStringLiteral("DATABASE NAME"), sqliteFile}}, QStringLiteral("names"));
    Session->AddAlias(QStringLiteral("BENCH_DBF"), QStringLiteral("STANDARD"), QStringList{QStringLiteral("PATH=") + dir});
    Session->AddAlias(QStringLiteral("BENCH_SQLITE"), QStringLiteral("SQLITE"), QStringList{QStringLiteral("DATABASE NAME=") + sqliteFile});

    QStringList keys;
    QRandomGenerator rng(1234);
    for (int i = 0; i < kSeeks; ++i)
        keys << nameOf(int(rng.bounded(kRecords))).left(9 + int(rng.bounded(4)));

    // Warm both, then take the better of two runs each.
    meanSeekMicros(QStringLiteral("BENCH_DBF"), QStringLiteral("names.dbf"), keys.mid(0, 100));
    meanSeekMicros(QStringLiteral("BENCH_SQLITE"), QStringLiteral("names"), keys.mid(0, 100));
    double ours = 1e18, base = 1e18;
    for (int run = 0; run < 2; ++run) {
        ours = std::min(ours, meanSeekMicros(QStringLiteral("BENCH_DBF"), QStringLiteral("names.dbf"), keys));
        base = std::min(base, meanSeekMicros(QStringLiteral("BENCH_SQLITE"), QStringLiteral("names"), keys));
    }
    std::printf("findnearest_dbf_1e6: ours=%.1f baseline=%.1f ratio=%.2f\n", ours, base, ours / base);
    return 0;
}
