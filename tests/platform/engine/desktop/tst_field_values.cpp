// RecordView::values(), the whole-record read of a scan, gives what the per-field accessors give:
// the same null flags and, in the member its type names, the same value, and fails where they fail.
// Over every real-world table of the fixture set (dBASE, FoxPro, Paradox) and tables of our own with
// blanks, signs, long decimals and every field type.
#include "platform/core/Exception.h"
#include "platform/engine/desktop/ascii/AsciiTable.h"
#include "platform/engine/desktop/dbase/DbfTable.h"
#include "platform/engine/desktop/paradox/ParadoxTable.h"
#include "support/TempDir.h"

#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace vandra::engine;

namespace {

QString fixtures()
{
    return QStringLiteral(VANDRA_SOURCE_DIR "/../shared/fixtures/realworld");
}

// Runs `read`; the message of what it threw, or "" when it threw nothing.
template <typename Fn>
std::string failure(Fn read)
{
    try {
        read();
    } catch (const std::exception &e) {
        return e.what()[0] ? e.what() : "(empty message)";
    }
    return {};
}

bool sameDouble(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// A FieldValue that outlives the scan's buffer.
struct Kept {
    bool null;
    std::int64_t i;
    double d;
    std::string bytes;
    bool operator==(const Kept &o) const { return null == o.null && i == o.i && sameDouble(d, o.d) && bytes == o.bytes; }
};
Kept keep(const FieldValue &v) { return {v.null, v.i, v.d, std::string(v.bytes)}; }

// Every record through the three ways of reading (per-field accessors, values(), scanColumns());
// returns how many field values were compared.
int compareWithAccessors(TableFile &t, const std::string &what)
{
    const QVector<FieldDesc> &fields = t.fields();
    const int n = fields.size();
    std::vector<FieldValue> batch(size_t(n) + 1);
    std::vector<std::vector<Kept>> rows;   // values() of each record read without an error
    bool allRead = true;
    int compared = 0;
    const std::string scanned = failure([&] {
        t.scan(0, [&](std::int64_t r, const RecordView &v) {
            const std::string whole = failure([&] { v.values(0, n, batch.data()); });
            for (int f = 0; f < n; ++f) {
                SCOPED_TRACE(what + ": record " + std::to_string(r) + ", field " + fields[f].name.toStdString());
                FieldValue one;
                const std::string single = failure([&] { v.values(f, 1, &one); });
                bool null = true;
                FieldValue want;
                const std::string accessor = failure([&] {
                    null = v.isNull(f);
                    want.null = null;
                    if (null)
                        return;
                    switch (fieldValueMember(fields[f].type)) {
                    case FieldValueMember::Int: want.i = v.asInt64(f); break;
                    case FieldValueMember::Double: want.d = v.asDouble(f); break;
                    case FieldValueMember::Bytes: want.bytes = v.asBytes(f); break;
                    case FieldValueMember::None: break;
                    }
                });
                EXPECT_EQ(single, accessor) << "values() fails where the accessors do not, or the other way round";
                if (!whole.empty() || !single.empty() || !accessor.empty())
                    allRead = false;
                if (!whole.empty()) {
                    EXPECT_FALSE(accessor.empty() && f == n - 1 && single.empty()) << "the record read failed: " << whole;
                    continue;
                }
                if (!single.empty() || !accessor.empty())
                    continue;
                ++compared;
                if (int(rows.size()) <= r)
                    rows.resize(size_t(r) + 1);
                rows[size_t(r)].push_back(keep(batch[size_t(f)]));
                for (const FieldValue *got : {static_cast<const FieldValue *>(&batch[size_t(f)]), static_cast<const FieldValue *>(&one)}) {
                    EXPECT_EQ(got->null, want.null);
                    EXPECT_EQ(got->i, want.i);
                    EXPECT_TRUE(sameDouble(got->d, want.d)) << got->d << " != " << want.d;
                    EXPECT_EQ(got->bytes, want.bytes);
                }
            }
            return true;
        });
    });
    // A table whose companions (memo file) are missing may fail its scan: the fixtures' own tests
    // say which must open; here both ways of reading are compared as far as the scan goes.
    if (!scanned.empty())
        std::printf("%s: scan stopped: %s\n", what.c_str(), scanned.c_str());
    if (!allRead || !scanned.empty())
        return compared;
    // The column read gives the same values, run after run, for every record.
    std::int64_t next = 0;
    std::vector<FieldValue> column;
    t.scanColumns(0, [&](const RecordRun &run) {
        EXPECT_EQ(run.firstRecNo(), next) << what;
        EXPECT_GT(run.count(), 0) << what;
        column.assign(size_t(run.count()), FieldValue());
        for (int f = 0; f < n; ++f) {
            run.column(f, column.data());
            for (int k = 0; k < run.count(); ++k) {
                const std::int64_t r = run.firstRecNo() + k;
                EXPECT_TRUE(size_t(r) < rows.size() && keep(column[size_t(k)]) == rows[size_t(r)][size_t(f)])
                    << what << ": column read of record " << r << ", field " << fields[f].name.toStdString();
            }
        }
        next += run.count();
        return true;
    });
    EXPECT_EQ(next, t.recordCount()) << what;
    return compared;
}

TEST(FieldValues, RealWorldTablesReadTheSameThroughValuesAndTheAccessors)
{
    if (!QFile::exists(fixtures()))
        GTEST_SKIP() << "no fixture set at " << fixtures().toStdString();
    int tables = 0, compared = 0;
    QDirIterator it(fixtures(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString suffix = QFileInfo(path).suffix().toLower();
        std::unique_ptr<TableFile> t;
        try {
            if (suffix == QLatin1String("dbf"))
                t = openDbfTable(path, true);
            else if (suffix == QLatin1String("db"))
                t = openParadoxTable(path, true);
            else
                continue;
        } catch (const std::exception &) {
            continue;   // refused at open (encrypted, unsupported): nothing to read either way
        }
        ++tables;
        compared += compareWithAccessors(*t, path.mid(fixtures().size() + 1).toStdString());
    }
    EXPECT_GE(tables, 60);
    EXPECT_GE(compared, 10000);
}

// Our own tables: every creatable type, blanks, negative and long numbers, the extremes.
TEST(FieldValues, TablesOfEveryTypeWithBlanksAndExtremes)
{
    vandra::test::TempDir dir;
    const QVector<FieldDesc> pxFields = {
        {QStringLiteral("A"), ftString, 12}, {QStringLiteral("S"), ftSmallint}, {QStringLiteral("I"), ftInteger},
        {QStringLiteral("F"), ftFloat}, {QStringLiteral("C"), ftCurrency}, {QStringLiteral("N"), ftBCD, 0, 4},
        {QStringLiteral("D"), ftDate}, {QStringLiteral("T"), ftTime}, {QStringLiteral("TS"), ftDateTime},
        {QStringLiteral("L"), ftBoolean}, {QStringLiteral("Y"), ftBytes, 3}, {QStringLiteral("AI"), ftAutoInc}};
    const QVector<FieldDesc> dbfFields = {
        {QStringLiteral("A"), ftString, 12}, {QStringLiteral("S"), ftSmallint}, {QStringLiteral("I"), ftInteger},
        {QStringLiteral("F"), ftFloat, 20, 6}, {QStringLiteral("N"), ftBCD, 19, 4}, {QStringLiteral("W"), ftBCD, 20, 0},
        {QStringLiteral("D"), ftDate}, {QStringLiteral("L"), ftBoolean}, {QStringLiteral("TS"), ftDateTime},
        {QStringLiteral("AI"), ftAutoInc}};
    const QVariant null;
    struct Row {
        QVariant a, s, i, f, n, w, d, l, ts, y;
    };
    const Row rows[] = {
        {QStringLiteral("text"), 1, 2, 1.5, 12.25, 7.0, QDate(2024, 3, 9), true, QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)), QByteArray("ab")},
        {null, null, null, null, null, null, null, null, null, null},
        {QStringLiteral("  lead"), -32767, -2147483647, -1e-9, -99999999.9999, 9007199254740993.0, QDate(1, 1, 1), false,
         QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999)), QByteArray("\x01\x00\x02", 3)},
        {QStringLiteral("x"), 0, 0, 0.0, 0.0, 0.0, QDate(1970, 1, 1), false, QDateTime(QDate(1970, 1, 1), QTime(0, 0)), QByteArray("\xff", 1)},
    };
    auto px = [&] {
        const QString path = dir.file(QStringLiteral("all.db"));
        createParadoxTable(path, TableDesc{QStringLiteral("all"), pxFields, {}});
        auto t = openParadoxTable(path);
        for (const Row &r : rows)
            t->appendRecord({r.a, r.s, r.i, r.f, r.n, r.n, r.d, r.ts.isNull() ? null : QVariant(r.ts.toDateTime().time()), r.ts, r.l, r.y, null});
        return t;
    }();
    EXPECT_EQ(compareWithAccessors(*px, "all.db"), int(std::size(rows)) * pxFields.size());
    auto dbf = [&] {
        const QString path = dir.file(QStringLiteral("all.dbf"));
        createDbfTable(path, TableDesc{QStringLiteral("all"), dbfFields, {}});
        auto t = openDbfTable(path);
        for (const Row &r : rows)
            t->appendRecord({r.a, r.s, r.i, r.f, r.n, r.w, r.d, r.l, r.ts, null});
        return t;
    }();
    EXPECT_EQ(compareWithAccessors(*dbf, "all.dbf"), int(std::size(rows)) * dbfFields.size());
}

// A column scan from a record on starts there, in runs that follow each other, and stops when asked.
TEST(FieldValues, ColumnScansStartWhereAskedAndStopWhenTold)
{
    vandra::test::TempDir dir;
    const TableDesc desc{QStringLiteral("n"), {{QStringLiteral("N"), ftInteger}}, {}};
    createDbfTable(dir.file(QStringLiteral("n.dbf")), desc);
    createParadoxTable(dir.file(QStringLiteral("n.db")), desc);
    const int records = 3000;   // several Paradox blocks
    for (const char *name : {"n.dbf", "n.db"}) {
        SCOPED_TRACE(name);
        const QString path = dir.file(QString::fromLatin1(name));
        if (QString::fromLatin1(name).endsWith(QLatin1String(".dbf"))) {
            auto w = openDbfTable(path);
            for (int i = 0; i < records; ++i)
                w->appendRecord({i * 7});
        } else {
            auto w = openParadoxTable(path);
            int i = 0;
            dynamic_cast<ParadoxTableFile &>(*w).appendRecords([&](QVector<QVariant> &v) {
                v = {i * 7};
                return ++i <= records;
            });
        }
        auto t = QString::fromLatin1(name).endsWith(QLatin1String(".dbf")) ? openDbfTable(path, true) : openParadoxTable(path, true);
        for (const std::int64_t from : {std::int64_t(0), std::int64_t(1), std::int64_t(1234), std::int64_t(records - 1), std::int64_t(records)}) {
            std::int64_t next = from;
            std::vector<FieldValue> column;
            t->scanColumns(from, [&](const RecordRun &run) {
                EXPECT_EQ(run.firstRecNo(), next);
                column.resize(size_t(run.count()));
                run.column(0, column.data());
                for (int k = 0; k < run.count(); ++k)
                    EXPECT_EQ(column[size_t(k)].i, (run.firstRecNo() + k) * 7);
                next += run.count();
                return true;
            });
            EXPECT_EQ(next, records) << "from " << from;
        }
        int runs = 0;
        t->scanColumns(0, [&](const RecordRun &) { return ++runs < 1; });
        EXPECT_EQ(runs, 1);
    }
}

TEST(FieldValues, AFieldRangeOutsideTheRecordIsRefused)
{
    vandra::test::TempDir dir;
    const QString path = dir.file(QStringLiteral("two.dbf"));
    createDbfTable(path, TableDesc{QStringLiteral("two"), {{QStringLiteral("A"), ftString, 4}, {QStringLiteral("B"), ftInteger}}, {}});
    openDbfTable(path)->appendRecord({QStringLiteral("a"), 1});
    auto t = openDbfTable(path, true);
    FieldValue out[3];
    t->scan(0, [&](std::int64_t, const RecordView &v) {
        EXPECT_THROW(v.values(1, 2, out), EDBEngineError);
        EXPECT_THROW(v.values(-1, 1, out), EDBEngineError);
        EXPECT_NO_THROW(v.values(2, 0, out));
        v.values(1, 1, out);
        EXPECT_EQ(out[0].i, 1);
        return true;
    });
}

} // namespace
