// paradox_scan_1e6: reads every field of 10^6 Paradox records through TableFile::scan() and compares
// the time with a raw sequential read() of the same file in 1 MiB blocks touching every byte, both
// measured in this run (best of several rounds, warm page cache). Goal: ratio <= 1.5.
// The table is written once into $VANDRA_BENCH_CACHE (default ~/.cache/vandra-bench/) and reused.
#include "platform/engine/desktop/paradox/ParadoxTable.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace vandra::engine;

namespace {

constexpr int Records = 1000000;

QString cacheDir()
{
    const QString env = qEnvironmentVariable("VANDRA_BENCH_CACHE");
    return env.isEmpty() ? QDir::homePath() + QStringLiteral("/.cache/vandra-bench") : env;
}

void writeTable(const QString &path)
{
    TableDesc d;
    d.fields = {{QStringLiteral("Id"), ftInteger}, {QStringLiteral("Name"), ftString, 24}, {QStringLiteral("Qty"), ftSmallint},
                {QStringLiteral("Price"), ftCurrency}, {QStringLiteral("Day"), ftDate}, {QStringLiteral("Flag"), ftBoolean},
                {QStringLiteral("Note"), ftString, 30}, {QStringLiteral("Ratio"), ftFloat}};
    d.indexes = {{QString(), QStringLiteral("Id"), QString(), ixPrimary | ixUnique, QString()}};
    createParadoxTable(path, d);
    auto t = openParadoxTable(path);
    int i = 0;
    const QDate base(2000, 1, 1);
    dynamic_cast<ParadoxTableFile &>(*t).appendRecords([&](QVector<QVariant> &v) {
        v = {i + 1, QStringLiteral("customer %1").arg(i), i % 1000, i * 0.05, base.addDays(i % 9000), i % 3 == 0,
             QStringLiteral("note for record number %1").arg(i), i / 7.0};
        return ++i <= Records;
    });
}

double rawRead(const QString &path, std::uint64_t &sink)
{
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
    std::vector<unsigned char> buf(1 << 20);
    std::uint64_t sum = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            sum += buf[size_t(i)];
    }
    ::close(fd);
    sink += sum;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double scanAll(const QString &path, std::uint64_t &sink)
{
    const auto start = std::chrono::steady_clock::now();
    auto t = openParadoxTable(path, true);
    std::vector<TFieldType> types;
    for (const FieldDesc &f : t->fields())
        types.push_back(f.type);
    std::uint64_t sum = 0;
    double dsum = 0;
    std::int64_t seen = 0;
    t->scan(0, [&](std::int64_t, const RecordView &v) {
        for (int f = 0; f < int(types.size()); ++f) {
            if (v.isNull(f))
                continue;
            switch (types[size_t(f)]) {
            case ftString: sum += v.asBytes(f).size(); break;
            case ftFloat:
            case ftCurrency: dsum += v.asDouble(f); break;
            default: sum += std::uint64_t(v.asInt64(f)); break;
            }
        }
        ++seen;
        return true;
    });
    sink += sum + std::uint64_t(dsum) + std::uint64_t(seen);
    if (seen != Records)
        std::fprintf(stderr, "scan saw %lld records\n", static_cast<long long>(seen));
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    QDir().mkpath(cacheDir());
    const QString path = cacheDir() + QStringLiteral("/paradox_scan_1e6.db");
    bool valid = QFileInfo::exists(path);
    if (valid) {
        try {
            valid = openParadoxTable(path, true)->recordCount() == Records;
        } catch (const std::exception &) {
            valid = false;
        }
    }
    if (!valid)
        writeTable(path);
    std::uint64_t sink = 0;
    double ours = 1e300, baseline = 1e300;
    for (int round = 0; round < 5; ++round) {
        baseline = std::min(baseline, rawRead(path, sink));
        ours = std::min(ours, scanAll(path, sink));
    }
    std::printf("paradox_scan_1e6: ours=%.1f baseline=%.1f ratio=%.2f\n", ours, baseline, ours / baseline);
    std::fprintf(stderr, "(checksum %llu)\n", static_cast<unsigned long long>(sink));
    return 0;
}
