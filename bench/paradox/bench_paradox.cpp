// paradox_scan_1e6: reads every field of 10^6 Paradox records through TableFile::scan() and compares
// the time with a plain C read-and-decode of the same fields (read() in 1 MiB blocks, each block's
// records decoded by hand into the same sums). Goal: ratio <= 1.3.
// paradox_scan_vs_read_1e6: the same scan against the read bound, a raw sequential read() of the
// file touching every byte. Goal: ratio <= 4. Both measured in this run (best of several rounds,
// warm page cache).
// The scan reads a column at a time (TableFile::scanColumns); against the same decoding baseline,
// paradox_scan_records_1e6 reads a record at a time (RecordView::values) and paradox_scan_fields_1e6
// a field at a time (isNull and the per-field accessors).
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
#include <cstring>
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

// The header's field list, then every data block in file order (the bench table's chain runs through
// the file in order), each record's fields decoded: integers and dates big-endian with the sign bit
// flipped, doubles with the sign bit or all bits flipped, text up to its NUL.
double decodeAll(const QString &path, std::uint64_t &sink)
{
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
    unsigned char head[2048];
    if (fd < 0 || ::read(fd, head, sizeof head) != ssize_t(sizeof head))
        return -1;
    const int recSize = head[0] | (head[1] << 8), headerSize = head[2] | (head[3] << 8), blockSize = head[5] * 1024;
    const int fieldCount = head[0x21] | (head[0x22] << 8);
    struct F {
        unsigned char code;
        int offset, length;
    };
    std::vector<F> fields;
    int offset = 0;
    for (int i = 0; i < fieldCount; ++i) {
        const F f{head[0x78 + 2 * i], offset, head[0x78 + 2 * i + 1]};
        fields.push_back(f);
        offset += f.length;
    }
    const auto be = [](const unsigned char *p, int n) {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | p[i];
        return v;
    };
    const auto isZero = [](const unsigned char *p, int n) {
        for (int i = 0; i < n; ++i)
            if (p[i])
                return false;
        return true;
    };
    ::lseek(fd, headerSize, SEEK_SET);
    std::vector<unsigned char> buf(std::size_t(1 << 20) / std::size_t(blockSize) * std::size_t(blockSize));
    std::uint64_t sum = 0;
    double dsum = 0;
    std::int64_t seen = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buf.data(), buf.size());
        if (got <= 0)
            break;
        for (ssize_t b = 0; b + blockSize <= got; b += blockSize) {
            const unsigned char *blk = buf.data() + b;
            const int last = std::int16_t(blk[4] | (blk[5] << 8));
            const int count = last < 0 ? 0 : last / recSize + 1;
            for (int r = 0; r < count; ++r) {
                const unsigned char *rec = blk + 6 + r * recSize;
                for (const F &f : fields) {
                    const unsigned char *p = rec + f.offset;
                    switch (f.code) {
                    case 0x01: {   // alpha
                        int n = 0;
                        while (n < f.length && p[n])
                            ++n;
                        sum += std::uint64_t(n);
                        break;
                    }
                    case 0x03:   // short
                        if (!isZero(p, 2))
                            sum += std::uint64_t(std::int64_t(std::int16_t(std::uint16_t(be(p, 2) ^ 0x8000))));
                        break;
                    case 0x02:   // date: days since 1 January of year 1, as a Julian day number
                    case 0x04:   // long
                        if (!isZero(p, 4))
                            sum += std::uint64_t(std::int64_t(std::int32_t(std::uint32_t(be(p, 4) ^ 0x80000000u)))
                                                 + (f.code == 0x02 ? 1721425 : 0));
                        break;
                    case 0x05:   // money
                    case 0x06: { // number
                        if (isZero(p, 8))
                            break;
                        std::uint64_t u = be(p, 8);
                        u = (u & 0x8000000000000000ull) ? (u & 0x7FFFFFFFFFFFFFFFull) : ~u;
                        double d;
                        std::memcpy(&d, &u, 8);
                        dsum += d;
                        break;
                    }
                    case 0x09:   // logical
                        if (p[0])
                            sum += (p[0] & 0x7F) ? 1 : 0;
                        break;
                    default:
                        break;
                    }
                }
                ++seen;
            }
        }
    }
    ::close(fd);
    sink += sum + std::uint64_t(dsum) + std::uint64_t(seen);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// How the scan reads the fields: a column at a time over each run of records (TableFile::scanColumns),
// a record at a time (RecordView::values), or a field at a time (isNull and the per-field accessors).
enum class Read { Columns, Records, Fields };

double scanAll(const QString &path, std::uint64_t &sink, Read how)
{
    const bool perField = how == Read::Fields;
    const auto start = std::chrono::steady_clock::now();
    auto t = openParadoxTable(path, true);
    std::vector<TFieldType> types;
    for (const FieldDesc &f : t->fields())
        types.push_back(f.type);
    std::vector<FieldValue> values(types.size());
    std::uint64_t sum = 0;
    double dsum = 0;
    std::int64_t seen = 0;
    if (how == Read::Columns) {
        std::vector<FieldValue> column;
        t->scanColumns(0, [&](const RecordRun &run) {
            column.resize(std::size_t(run.count()));
            for (std::size_t f = 0; f < types.size(); ++f) {
                run.column(int(f), column.data());
                switch (types[f]) {
                case ftString: for (const FieldValue &x : column) sum += x.bytes.size(); break;
                case ftFloat:
                case ftCurrency: for (const FieldValue &x : column) dsum += x.d; break;
                default: for (const FieldValue &x : column) sum += std::uint64_t(x.i); break;
                }
            }
            seen += run.count();
            return true;
        });
        sink += sum + std::uint64_t(dsum) + std::uint64_t(seen);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    t->scan(0, [&](std::int64_t, const RecordView &v) {
        if (!perField) {
            v.values(0, int(types.size()), values.data());
            for (std::size_t f = 0; f < types.size(); ++f) {
                const FieldValue &x = values[f];
                if (x.null)
                    continue;
                switch (types[f]) {
                case ftString: sum += x.bytes.size(); break;
                case ftFloat:
                case ftCurrency: dsum += x.d; break;
                default: sum += std::uint64_t(x.i); break;
                }
            }
            ++seen;
            return true;
        }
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
    double ours = 1e300, records = 1e300, fields = 1e300, baseline = 1e300, decode = 1e300;
    std::uint64_t sums[3] = {}, decodeSum = 0;
    for (int round = 0; round < 5; ++round) {
        baseline = std::min(baseline, rawRead(path, sink));
        std::uint64_t b = 0, s[3] = {};
        decode = std::min(decode, decodeAll(path, b));
        ours = std::min(ours, scanAll(path, s[0], Read::Columns));
        records = std::min(records, scanAll(path, s[1], Read::Records));
        fields = std::min(fields, scanAll(path, s[2], Read::Fields));
        decodeSum = b;
        std::copy(s, s + 3, sums);
    }
    sink += sums[0] + sums[1] + sums[2] + decodeSum;
    for (std::uint64_t s : sums)
        if (s != decodeSum)
            std::fprintf(stderr, "paradox_scan_1e6: the decoding baseline summed %llu, a scan %llu\n",
                         static_cast<unsigned long long>(decodeSum), static_cast<unsigned long long>(s));
    std::printf("paradox_scan_1e6: ours=%.1f baseline=%.1f ratio=%.2f\n", ours, decode, ours / decode);
    std::printf("paradox_scan_vs_read_1e6: ours=%.1f baseline=%.1f ratio=%.2f\n", ours, baseline, ours / baseline);
    std::printf("paradox_scan_records_1e6: ours=%.1f baseline=%.1f ratio=%.2f\n", records, decode, records / decode);
    std::printf("paradox_scan_fields_1e6: ours=%.1f baseline=%.1f ratio=%.2f\n", fields, decode, fields / decode);
    std::fprintf(stderr, "(checksum %llu)\n", static_cast<unsigned long long>(sink));
    return 0;
}
