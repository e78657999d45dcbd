// dbf_scan_1e6: reads every field of 10^6 dBASE records through TableFile::scan() and compares the time
// with a plain C read-and-decode of the same fields (read() in 1 MiB blocks; numbers, dates and
// logicals parsed and, as the scan does, checked: a number is all of its field, a date eight digits
// of a day that exists; text trimmed; the same sum formed). dbf_scan_vs_read_1e6 compares the same scan
// with the read bound: a raw sequential read() of the file touching every byte. The table is written
// once into $VANDRA_BENCH_CACHE (default ~/.cache/vandra-bench/) and reused.
// The scan reads a column at a time (TableFile::scanColumns); against the same decoding baseline,
// dbf_scan_records_1e6 reads a record at a time (RecordView::values) and dbf_scan_fields_1e6 a field
// at a time (the per-field accessors).
// Prints: dbf_scan_1e6: ours=<ms> baseline=<ms> ratio=<x>            (goal: ratio <= 1.3)
//         dbf_scan_vs_read_1e6: ours=<ms> baseline=<ms> ratio=<x>    (goal: ratio <= 4)
//         dbf_scan_records_1e6, dbf_scan_fields_1e6: the same form
//         dbf_scan_vs_unchecked_decode_1e6: the scan against the decoding baseline without its checks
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

// How the scan reads the fields: a column at a time over each run of records (TableFile::scanColumns),
// a record at a time (RecordView::values), or a field at a time (the per-field accessors).
enum class Read { Columns, Records, Fields };

// The scan, timed from the open as the baselines are from theirs: every field of every record.
double oursMs(const QString &path, std::uint64_t &sink, Read how)
{
    const bool perField = how == Read::Fields;
    QElapsedTimer timer;
    timer.start();
    auto t = openDbfTable(path, true);
    const int n = t->fields().size();
    std::vector<TFieldType> types;
    for (const FieldDesc &f : t->fields())
        types.push_back(f.type);
    std::vector<FieldValue> values{std::size_t(n)};
    std::uint64_t sum = 0;
    if (how == Read::Columns) {
        std::vector<FieldValue> column;
        t->scanColumns(0, [&](const RecordRun &run) {
            column.resize(std::size_t(run.count()));
            for (int i = 0; i < n; ++i) {
                run.column(i, column.data());
                switch (types[std::size_t(i)]) {
                case ftString: for (const FieldValue &f : column) sum += f.bytes.size(); break;
                case ftBCD: for (const FieldValue &f : column) sum += std::uint64_t(f.d * 100); break;
                default: for (const FieldValue &f : column) sum += std::uint64_t(f.i); break;
                }
            }
            return true;
        });
        sink += sum;
        return timer.nsecsElapsed() / 1e6;
    }
    t->scan(0, [&](std::int64_t, const RecordView &v) {
        if (perField) {
            for (int i = 0; i < n; ++i) {
                switch (types[std::size_t(i)]) {
                case ftString: sum += v.asBytes(i).size(); break;
                case ftBCD: sum += std::uint64_t(v.asDouble(i) * 100); break;
                default: sum += std::uint64_t(v.asInt64(i)); break;
                }
            }
            return true;
        }
        v.values(0, n, values.data());
        for (int i = 0; i < n; ++i) {
            const FieldValue &f = values[std::size_t(i)];
            switch (types[std::size_t(i)]) {
            case ftString: sum += f.bytes.size(); break;
            case ftBCD: sum += std::uint64_t(f.d * 100); break;
            default: sum += std::uint64_t(f.i); break;
            }
        }
        return true;
    });
    sink += sum;
    return timer.nsecsElapsed() / 1e6;
}

// The fields as the header describes them, decoded by hand into the same sum the scan forms.
// `checked`: numbers and dates checked as the scan checks them (false: decoded without looking,
// the weaker baseline the figures were first quoted against; printed for comparison).
double decodeMs(const QString &path, std::uint64_t &sink, bool checked = true)
{
    QElapsedTimer timer;
    timer.start();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return -1;
    unsigned char head[32];
    if (::read(fd, head, 32) != 32) {
        ::close(fd);
        return -1;
    }
    const std::uint32_t records = head[4] | (head[5] << 8) | (head[6] << 16) | (std::uint32_t(head[7]) << 24);
    const int headerLength = head[8] | (head[9] << 8), recordLength = head[10] | (head[11] << 8);
    struct F {
        char type;
        int offset, length, decimals;
    };
    std::vector<F> fields;
    std::vector<unsigned char> desc(std::size_t(headerLength - 32));
    if (::read(fd, desc.data(), desc.size()) != ssize_t(desc.size())) {
        ::close(fd);
        return -1;
    }
    int offset = 1;
    for (std::size_t at = 0; at + 32 <= desc.size() && desc[at] != 0x0D; at += 32) {
        const F f{char(desc[at + 11]), offset, desc[at + 16], desc[at + 17]};
        offset += f.length;
        if (f.type != '0')   // the null-flags field is not a field of the table
            fields.push_back(f);
    }
    std::vector<unsigned char> buf(std::size_t(1 << 20) / std::size_t(recordLength) * std::size_t(recordLength));
    std::uint64_t sum = 0, invalid = 0;
    std::uint32_t done = 0;
    while (done < records) {
        const ssize_t got = ::read(fd, buf.data(), buf.size());
        if (got <= 0)
            break;
        for (ssize_t r = 0; r + recordLength <= got && done < records; r += recordLength, ++done) {
            const unsigned char *rec = buf.data() + r;
            if (rec[0] == '*')
                continue;
            for (const F &f : fields) {
                const unsigned char *p = rec + f.offset;
                switch (f.type) {
                case 'C': {
                    int n = f.length;
                    while (n > 0 && p[n - 1] == ' ')
                        --n;
                    sum += std::uint64_t(n);
                    break;
                }
                case 'N':
                case 'F': {
                    int i = 0;
                    while (i < f.length && p[i] == ' ')
                        ++i;
                    bool negative = false;
                    if (i < f.length && p[i] == '-') {
                        negative = true;
                        ++i;
                    }
                    std::int64_t whole = 0, frac = 0;
                    int fracDigits = 0;
                    for (; i < f.length && p[i] >= '0' && p[i] <= '9'; ++i)
                        whole = whole * 10 + (p[i] - '0');
                    if (i < f.length && p[i] == '.')
                        for (++i; i < f.length && p[i] >= '0' && p[i] <= '9'; ++i, ++fracDigits)
                            frac = frac * 10 + (p[i] - '0');
                    // What is not a number is refused, as any reader that does not make up values must.
                    if (checked && i != f.length)
                        ++invalid;
                    if (f.decimals > 0) {
                        double v = double(whole);
                        double scale = 1;
                        for (int d = 0; d < fracDigits; ++d)
                            scale *= 10;
                        v += double(frac) / scale;
                        sum += std::uint64_t((negative ? -v : v) * 100);
                    } else {
                        sum += std::uint64_t(negative ? -whole : whole);
                    }
                    break;
                }
                case 'D': {
                    if (p[0] == ' ')
                        break;
                    const int y = (p[0] - '0') * 1000 + (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
                    const int m = (p[4] - '0') * 10 + (p[5] - '0'), d = (p[6] - '0') * 10 + (p[7] - '0');
                    // Eight digits of a day that exists, or the value is refused.
                    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
                    if (!checked)
                        goto decoded;
                    {
                    bool digits = true;
                    for (int k = 0; k < 8; ++k)
                        digits = digits && p[k] >= '0' && p[k] <= '9';
                    const bool leap = (y & 3) == 0 && (y % 100 != 0 || y % 400 == 0);
                    if (!digits || m < 1 || m > 12 || d < 1 || d > days[m - 1] + (m == 2 && leap)) {
                        ++invalid;
                        break;
                    }
                    }
                decoded:
                    // Julian day number of a Gregorian date.
                    const int a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
                    sum += std::uint64_t(d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045);
                    break;
                }
                case 'L':
                    sum += (p[0] == 'T' || p[0] == 't' || p[0] == 'Y' || p[0] == 'y') ? 1 : 0;
                    break;
                default:
                    break;
                }
            }
        }
    }
    ::close(fd);
    if (invalid)
        std::fprintf(stderr, "dbf_scan_1e6: the decoding baseline found %llu invalid values\n", static_cast<unsigned long long>(invalid));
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
    double ours = 1e300, records = 1e300, fields = 1e300, base = 1e300, decode = 1e300, unchecked = 1e300;
    std::uint64_t sums[3] = {}, decodeSum = 0;
    for (int run = 0; run < 5; ++run) {
        base = std::min(base, baselineMs(path, sink));
        std::uint64_t b = 0, s[3] = {};
        decode = std::min(decode, decodeMs(path, b));
        std::uint64_t u = 0;
        unchecked = std::min(unchecked, decodeMs(path, u, false));
        ours = std::min(ours, oursMs(path, s[0], Read::Columns));
        records = std::min(records, oursMs(path, s[1], Read::Records));
        fields = std::min(fields, oursMs(path, s[2], Read::Fields));
        decodeSum = b;
        std::copy(s, s + 3, sums);
    }
    sink += sums[0] + sums[1] + sums[2] + decodeSum;
    for (std::uint64_t s : sums)
        if (s != decodeSum)
            std::fprintf(stderr, "dbf_scan_1e6: the decoding baseline summed %llu, a scan %llu\n",
                         static_cast<unsigned long long>(decodeSum), static_cast<unsigned long long>(s));
    std::printf("dbf_scan_1e6: ours=%.1f baseline=%.1f ratio=%.2f\n", ours, decode, ours / decode);
    std::printf("dbf_scan_vs_read_1e6: ours=%.1f baseline=%.1f ratio=%.2f\n", ours, base, ours / base);
    std::printf("dbf_scan_records_1e6: ours=%.1f baseline=%.1f ratio=%.2f\n", records, decode, records / decode);
    std::printf("dbf_scan_fields_1e6: ours=%.1f baseline=%.1f ratio=%.2f\n", fields, decode, fields / decode);
    std::printf("dbf_scan_vs_unchecked_decode_1e6: ours=%.1f baseline=%.1f ratio=%.2f\n", ours, unchecked, ours / unchecked);
    std::fprintf(stderr, "(checksum %llu)\n", static_cast<unsigned long long>(sink));
    return 0;
}
