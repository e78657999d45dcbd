// Desktop tables at real size through the STANDARD driver's cursor, each figure against the SQLITE
// driver doing the same operation on the same rows in the same run (warm page cache, best of rounds):
//   dbf_open_first_screen_1e6, paradox_open_first_screen_1e6   open in primary order, read 40 records
//   ascii_open_first_screen_1e6                                the same on a text table (physical
//                                                              order; its lines found as they are read)
//   dbf_open_secondary_1e6, paradox_open_secondary_1e6         the same in the order of NAME
//   dbf_post_1e6, paradox_post_1e6                             change one field of a random record, post
//                                                              (durable: each post commits and syncs)
//   dbf_append_1e5, paradox_append_1e5                         10^5 inserts in one transaction
//   dbf_memory_1e7                                             bytes a record while browsing 10^7 records
//                                                              in the order of NAME (goal <= 16; run
//                                                              only when named: its table takes long)
// The dBASE table keeps both indexes in its production .MDX (the primary one as its PRIMARYKEY tag), so
// both orders walk the index file; its figures include keeping the .MDX true on every write.
// Clocks start before the table is opened (the connection is already made, as an application's
// database is). The 10^6-row tables are written once into $VANDRA_BENCH_CACHE/desktop-tables.
// Prints "name: ours=<ms> baseline=<ms> ratio=<x>". Goal of each: ratio <= 2.
#include "platform/engine/Driver.h"
#include "platform/engine/desktop/ascii/AsciiTable.h"
#include "platform/engine/desktop/dbase/DbfTable.h"
#include "platform/engine/desktop/paradox/ParadoxTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdio>
#include <malloc.h>
#include <functional>
#include <numeric>
#include <set>

using namespace vandra::engine;

namespace {

constexpr int kRecords = 1000000;
constexpr int kAppends = 100000;

QString cacheDir()
{
    const QByteArray env = qgetenv("VANDRA_BENCH_CACHE");
    const QString base = env.isEmpty() ? QDir::homePath() + QStringLiteral("/.cache/vandra-bench") : QString::fromLocal8Bit(env);
    return base + QStringLiteral("/desktop-tables");
}

Values rowOf(int i)
{
    return {i, QStringLiteral("Name %1").arg((i * 7919) % kRecords, 7, 10, QLatin1Char('0')), QStringLiteral("City %1").arg(i % 5000),
            i / 100.0};
}

QVector<FieldDesc> fieldsOf()
{
    return {FieldDesc{QStringLiteral("ID"), ftInteger}, FieldDesc{QStringLiteral("NAME"), ftString, 20},
            FieldDesc{QStringLiteral("CITY"), ftString, 20}, FieldDesc{QStringLiteral("AMOUNT"), ftFloat}};
}

// SQLite index names are per database: the appended table's secondary index needs a name of its own.
QVector<IndexDesc> indexesOf(const QString &secondary = QStringLiteral("ByName"))
{
    return {IndexDesc{QString(), QStringLiteral("ID"), {}, TIndexOptions(ixPrimary | ixUnique), {}},
            IndexDesc{secondary, QStringLiteral("NAME"), {}, {}, {}}};
}

struct Target {
    QString label;                       // "dbf", "paradox", "ascii", "sqlite"
    std::unique_ptr<Connection> conn;
    QString table;
};

void ensureTable(Target &t)
{
    if (t.conn->tableExists(t.table)) {
        if (t.conn->openTable(t.table, {}, true)->recordCount() == kRecords)
            return;
        t.conn->deleteTable(t.table);
    }
    std::fprintf(stderr, "writing the %s table once...\n", qPrintable(t.label));
    // A text table has no index files: its definitions would only be kept beside it, and an order
    // by them is a sort of the whole table. It is read in its physical order.
    const bool text = t.label == QLatin1String("ascii");
    t.conn->createTable(TableDesc{t.table, fieldsOf(), text ? QVector<IndexDesc>{} : indexesOf()});
    if (t.label == QLatin1String("sqlite")) {
        auto c = t.conn->openTable(t.table, {}, false);
        t.conn->startTransaction();
        for (int i = 0; i < kRecords; ++i)
            c->insertRecord(rowOf(i));
        t.conn->commit();
        return;
    }
    // The codecs' bulk paths: a Paradox bulk append, dBASE appends one by one.
    const QString path = cacheDir() + QLatin1Char('/') + t.table;
    if (t.label == QLatin1String("paradox")) {
        auto file = openParadoxTable(path);
        int i = 0;
        dynamic_cast<ParadoxTableFile &>(*file).appendRecords([&](QVector<QVariant> &v) {
            v = rowOf(i);
            return ++i <= kRecords;
        });
    } else {
        auto file = text ? openAsciiTable(path) : openDbfTable(path);
        for (int i = 0; i < kRecords; ++i)
            file->appendRecord(rowOf(i));
        file->flush();
    }
}

qint64 g_sink = 0;

double openFirstScreen(Target &t, const OrderSpec &order)
{
    QElapsedTimer timer;
    timer.start();
    auto c = t.conn->openTable(t.table, order, true);
    int n = 0;
    for (bool ok = c->first(); ok && n < 40; ok = c->next(), ++n)
        for (const QVariant &v : c->current())
            g_sink += v.toString().size();
    return timer.nsecsElapsed() / 1e6;
}

// Mean milliseconds of one post: seek to a random ID outside the clock, change CITY, post.
double posts(Target &t, int count)
{
    auto c = t.conn->openTable(t.table, {}, false);
    QRandomGenerator rng(99);
    // A text no earlier run stored: a driver that skips writing unchanged fields must still write.
    const QString run = QString::number(QDateTime::currentMSecsSinceEpoch() % 1000000);
    double total = 0;
    for (int i = 0; i < count; ++i) {
        const int id = int(rng.bounded(kRecords));
        c->seek({id}, SeekMode::Exact);
        Values v = c->current();
        v[2] = QStringLiteral("Posted %1.%2").arg(run).arg(i);
        QElapsedTimer timer;
        timer.start();
        c->updateRecord(v);
        total += timer.nsecsElapsed() / 1e6;
    }
    return total / count;
}

double appends(Target &t)
{
    const QString table = t.label == QLatin1String("sqlite") ? QStringLiteral("appended")
                        : t.label == QLatin1String("paradox") ? QStringLiteral("appended.db") : QStringLiteral("appended.dbf");
    if (t.conn->tableExists(table))
        t.conn->deleteTable(table);
    t.conn->createTable(TableDesc{table, fieldsOf(), indexesOf(QStringLiteral("AppendedByName"))});
    QElapsedTimer timer;
    timer.start();
    auto c = t.conn->openTable(table, {}, false);
    t.conn->startTransaction();
    for (int i = 0; i < kAppends; ++i)
        c->insertRecord(rowOf(i));
    t.conn->commit();
    const double ms = timer.nsecsElapsed() / 1e6;
    c.reset();
    t.conn->deleteTable(table);
    return ms;
}

// Bytes this process has allocated now (in the heap and in mapped blocks): unlike the resident size,
// not blurred by memory freed earlier and taken again.
double allocatedBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks) + double(m.hblkhd);
}

constexpr int kBig = 10000000;

// Bytes a record while browsing 10^7 records in the order of NAME: open, first screen, a jump to the
// middle by position (which collects the order's record numbers), a window there, the last screen.
// The baseline is the raw form of what positions need: an array of the records' numbers, filled.
void memoryFigure(const QString &dir)
{
    const QString table = QStringLiteral("bench7.dbf");
    auto conn = connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), dir}});
    if (!conn->tableExists(table) || conn->openTable(table, {}, true)->recordCount() != kBig) {
        if (conn->tableExists(table))
            conn->deleteTable(table);
        std::fprintf(stderr, "writing the 10^7-record dbf table once...\n");
        conn->createTable(TableDesc{table, fieldsOf(), indexesOf()});
        auto file = openDbfTable(dir + QLatin1Char('/') + table);
        for (int i = 0; i < kBig; ++i)
            file->appendRecord({i, QStringLiteral("Name %1").arg((std::int64_t(i) * 7919) % kBig, 8, 10, QLatin1Char('0')),
                                QStringLiteral("City %1").arg(i % 5000), i / 100.0});
        file->flush();
    }
    OrderSpec byName;
    byName.fields = {QStringLiteral("NAME")};
    byName.indexName = QStringLiteral("ByName");
    const double before = allocatedBytes();
    {
        auto c = conn->openTable(table, byName, true);
        for (int n = 0; n < 40 && (n ? c->next() : c->first()); ++n)
            g_sink += c->current().value(1).toString().size();
        c->moveToRecNo(kBig / 2);
        QVector<Values> rows;
        c->fetchWindow(kBig / 2, 40, rows);
        c->last();
        g_sink += rows.size() + c->recordCount();
        const double ours = (allocatedBytes() - before) / kBig;
        std::vector<std::int64_t> raw;
        const double rawBefore = allocatedBytes();
        raw.resize(kBig);
        std::iota(raw.begin(), raw.end(), 0);
        const double baseline = (allocatedBytes() - rawBefore) / kBig;
        g_sink += raw[kBig / 3];
        std::printf("dbf_memory_1e7: ours=%.2f baseline=%.2f ratio=%.2f (bytes a record; goal ours <= 16)\n", ours, baseline,
                    ours / baseline);
        std::fflush(stdout);
    }
}

void print(const char *name, double ours, double baseline)
{
    std::printf("%s: ours=%.3f baseline=%.3f ratio=%.2f\n", name, ours, baseline, ours / baseline);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString filter = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const auto wanted = [&](const char *name) { return filter.isEmpty() || QLatin1String(name).contains(filter); };
    const QString dir = cacheDir();
    QDir().mkpath(dir);
    Target dbf{QStringLiteral("dbf"), connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), dir}}), QStringLiteral("bench.dbf")};
    Target px{QStringLiteral("paradox"), connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), dir}}), QStringLiteral("bench.db")};
    Target ascii{QStringLiteral("ascii"), connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), dir}}), QStringLiteral("bench.txt")};
    Target sql{QStringLiteral("sqlite"), connect(QStringLiteral("SQLITE"), {{QStringLiteral("DATABASE NAME"), dir + QStringLiteral("/bench.sqlite")}}),
               QStringLiteral("bench")};
    // Tables are written (once) only for the figures asked for.
    std::set<Target *> ensured;
    const auto ensure = [&](Target &t) {
        if (ensured.insert(&t).second)
            ensureTable(t);
    };

    const OrderSpec primary;
    OrderSpec byName;
    byName.fields = {QStringLiteral("NAME")};
    byName.indexName = QStringLiteral("ByName");
    struct Figure {
        const char *name;
        Target *ours;
        std::function<double(Target &)> run;
        int rounds;
    } figures[] = {
        // An open takes well under a millisecond: many short rounds, the best of each side kept.
        {"dbf_open_first_screen_1e6", &dbf, [&](Target &t) { return openFirstScreen(t, primary); }, 25},
        {"paradox_open_first_screen_1e6", &px, [&](Target &t) { return openFirstScreen(t, primary); }, 25},
        {"ascii_open_first_screen_1e6", &ascii, [&](Target &t) { return openFirstScreen(t, primary); }, 25},
        {"dbf_open_secondary_1e6", &dbf, [&](Target &t) { return openFirstScreen(t, byName); }, 25},
        {"paradox_open_secondary_1e6", &px, [&](Target &t) { return openFirstScreen(t, byName); }, 25},
        {"dbf_post_1e6", &dbf, [&](Target &t) { return posts(t, 20); }, 2},
        {"paradox_post_1e6", &px, [&](Target &t) { return posts(t, 20); }, 2},
        {"dbf_append_1e5", &dbf, [&](Target &t) { return appends(t); }, 1},
        {"paradox_append_1e5", &px, [&](Target &t) { return appends(t); }, 1},
    };
    for (const Figure &f : figures) {
        if (!wanted(f.name))
            continue;
        ensure(*f.ours);
        ensure(sql);
        f.run(*f.ours);   // warm the page cache for both sides
        f.run(sql);
        // The two sides take turns round by round, so a burst of load elsewhere on the machine falls on
        // both rather than on one side's rounds.
        double ours = 1e300, base = 1e300;
        for (int r = 0; r < f.rounds; ++r) {
            ours = std::min(ours, f.run(*f.ours));
            base = std::min(base, f.run(sql));
        }
        print(f.name, ours, base);
    }
    if (!filter.isEmpty() && QLatin1String("dbf_memory_1e7").contains(filter))
        memoryFigure(dir);
    if (g_sink == 42)
        std::puts("");
    return 0;
}
