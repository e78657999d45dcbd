// dbf_scan_1e6: reads every field of 10^6 dBASE records through TableFile::scan() and compares the time
// with a raw sequential read of the same file (read() in 1 MiB blocks, every byte touched). The table
// is written once into $VANDRA_BENCH_CACHE (default ~/.cache/vandra-bench/) and reused.
// Prints: dbf_scan_1e6: ours=<ms> baseline=<ms> ratio=<x>   (goal: ratio <= 1.5)
#include "platform/engine/desktop/dbase/DbfTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vandra::engine;

namespace {

constexpr std::int64_t kRecords = 1000000;

QString cacheDir()
{
    const QByteArray env = qgetenv("VANDRA_BENCH_CACHE");
    return env.isEmpty() ? QDir::homePath() + QStringLiteral("/.cache/vandra-bench") : QString::fromLocal8Bit(env);
}

FieldDesc field(const char *name, TFieldType type, int size = 0, int precision = 0)
{
    FieldDesc f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.size = size;
    f.precision = precision;
    return f;
}

void ensureTable(const QString &path)
{
    if (QFile::exists(path)) {
        try {
            if (openDbfTable(path, true)->recordCount() == kRecords)
                return;
        } catch (...) {
            // A stale or broken cache file is rebuilt below.
        }
    }
    std::fprintf(stderr, "dbf_scan_1e6: writing %s once...\n", qPrintable(path));
    createDbfTable(path, TableDesc{QStringLiteral("scan"),
                                   {field("ID", ftInteger), field("NAME", ftString, 30), field("CITY", ftString, 20),
                                    field("AMOUNT", ftBCD, 12, 2), field("DAY", ftDate), field("OK", ftBoolean),
                                    field("QTY", ftSmallint)},
                                   {}});
    auto t = openDbfTable(path);
    static const char *const cities[] = {"Amsterdam", "Berlin", "Cork", "Dresden", "Evora"};
    for (std::int64_t i = 0; i < kRecords; ++i)
        t->appendRecord({int(i), QStringLiteral("Customer %1").arg(i), QString::fromLatin1(cities[i % 5]), (i % 100000) / 100.0,
                         QDate(2000, 1, 1).addDays(i % 9000), i % 3 == 0, int(i % 1000) - 500});
    t->flush();
}

double oursMs(const QString &path, std::uint64_t &sink)
{
    auto t = openDbfTable(path, true);
    const int n = t->fields().size();
    std::vector<TFieldType> types;
    for (const FieldDesc &f : t->fields())
        types.push_back(f.type);
    QElapsedTimer timer;
    timer.start();
    std::uint64_t sum = 0;
    t->scan(0, [&](std::int64_t, const RecordView &v) {
        for (int i = 0; i < n; ++i) {
            switch (types[std::size_t(i)]) {
            case ftString: sum += v.asBytes(i).size(); break;
            case ftBCD: sum += std::uint64_t(v.asDouble(i) * 100); break;
            default: sum += std::uint64_t(v.asInt64(i)); break;
            }
        }
        return true;
    });
    sink += sum;
    return timer.nsecsElapsed() / 1e6;
}

double baselineMs(const QString &path, std::uint64_t &sink)
{
    QElapsedTimer timer;
    timer.start();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return -1;
    std::vector<unsigned char> buf(1 << 20);
    std::uint64_t sum = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buf.data(), buf.size());
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i)
            sum += buf[std::size_t(i)];
    }
    ::close(fd);
    sink += sum;
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QDir().mkpath(cacheDir());
    const QString path = cacheDir() + QStringLiteral("/dbf_scan_1e6.dbf");
    ensureTable(path);
    std::uint64_t sink = 0;
    // Warm the page cache, then keep the best of a few runs of each.
    baselineMs(path, sink);
    double ours = 1e300, base = 1e300;
    for (int run = 0; run < 5; ++run) {
        base = std::min(base, baselineMs(path, sink));
        ours = std::min(ours, oursMs(path, sink));
    }
    std::printf("dbf_scan_1e6: ours=%.1f baseline=%.1f ratio=%.2f\n", ours, base, ours / base);
    std::fprintf(stderr, "(checksum %llu)\n", static_cast<unsigned long long>(sink));
    return 0;
}
