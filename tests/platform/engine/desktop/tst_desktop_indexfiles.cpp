// Real-world tables that carry index files of other programs that the engine cannot keep true (.PX,
// .Xnn/.Ynn, .XGn/.YGn, Clipper .NTX): such a table opens read-only, a write is refused with a message
// naming the index file, and no file of the set changes. (dBASE .NDX/.MDX and FoxPro .CDX files are
// kept true: see dbase/tst_dbf_indexfiles.cpp.)
#include "support/QtPrinters.h"
#include "platform/core/Exception.h"
#include "platform/core/FileLayer.h"
#include "platform/engine/Driver.h"
#include "platform/engine/desktop/DesktopDriver.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <cstring>

using namespace vandra;
using namespace vandra::engine;

namespace {

QString fixtureRoot() { return QStringLiteral(VANDRA_SOURCE_DIR "/../shared/fixtures/realworld"); }

struct IndexedFixture {
    const char *folder;   // under the fixture root
    const char *table;
    const char *indexFile;   // the one the message names (any of the set's index files will do)
};
void PrintTo(const IndexedFixture &f, std::ostream *os) { *os << f.table; }

class IndexedTable : public ::testing::TestWithParam<IndexedFixture>
{
};

} // namespace

TEST_P(IndexedTable, OpensReadOnlyAndAWriteNamesTheIndexFile)
{
    const IndexedFixture &f = GetParam();
    const QDir source(fixtureRoot() + QLatin1Char('/') + QLatin1String(f.folder));
    const QString base = QFileInfo(QLatin1String(f.table)).completeBaseName();
    if (!source.exists(QLatin1String(f.table)))
        GTEST_SKIP() << "fixture missing: " << f.table;
    test::TempDir dir;
    QMap<QString, QByteArray> before;
    for (const QString &entry : source.entryList(QDir::Files))
        if (QFileInfo(entry).completeBaseName().compare(base, Qt::CaseInsensitive) == 0) {
            before.insert(entry, fs::readFile(source.filePath(entry)));
            fs::atomicWrite(dir.file(entry), before.value(entry));
        }

    auto conn = connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), dir.path()}});
    auto cur = conn->openTable(QLatin1String(f.table), {}, false);
    EXPECT_FALSE(cur->canModify());
    ASSERT_TRUE(cur->first()) << "the table reads";
    const Values record = cur->current();
    for (const auto &write : {std::function<void()>([&] { cur->updateRecord(record); }),
                              std::function<void()>([&] { cur->insertRecord(record); }),
                              std::function<void()>([&] { cur->deleteRecord(); })}) {
        try {
            write();
            ADD_FAILURE() << "a write into a table with an unmaintained index file went through";
        } catch (const EDBEngineError &e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(f.indexFile), Qt::CaseInsensitive)) << e.what();
            EXPECT_TRUE(e.Message().contains(QStringLiteral("read-only"))) << e.what();
        }
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(fs::readFile(dir.file(it.key())), it.value()) << it.key().toStdString() << " changed";
}

INSTANTIATE_TEST_SUITE_P(RealWorld, IndexedTable,
                         ::testing::Values(IndexedFixture{"paradox/pxlib", "TypSammlung.DB", "TypSammlung."},
                                           IndexedFixture{"dbase/dbd-xbase", "ntx-char.dbf", "ntx-char.ntx"}),
                         [](const ::testing::TestParamInfo<IndexedFixture> &info) {
                             QString n = QLatin1String(info.param.table);
                             n.replace(QLatin1Char('.'), QLatin1Char('_')).replace(QLatin1Char('-'), QLatin1Char('_'));
                             return n.toStdString();
                         });

// A table without foreign index files stays writable.
TEST(IndexedTable, ATableWithoutIndexFilesStaysWritable)
{
    test::TempDir dir;
    auto conn = connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), dir.path()}});
    for (const char *name : {"Own.db", "Own.dbf"}) {
        conn->createTable(TableDesc{QLatin1String(name), {FieldDesc{QStringLiteral("ID"), ftInteger}},
                                    {IndexDesc{QString(), QStringLiteral("ID"), {}, TIndexOptions(ixPrimary | ixUnique), {}}}});
        auto cur = conn->openTable(QLatin1String(name), {}, false);
        EXPECT_TRUE(cur->canModify()) << name;
        cur->insertRecord({1});
        EXPECT_EQ(cur->recordCount(), 1) << name;
    }
}

namespace {

// The record numbers of an .NDX file in its own key order, read straight from its B-tree: block n at
// n*512 holds a key count, then entries of (child block, record number, key); a leaf's children are 0.
QVector<int> ndxOrder(const QByteArray &ndx)
{
    const auto u32 = [&](qsizetype at) {
        return at + 4 <= ndx.size() ? quint32(quint8(ndx[at])) | quint32(quint8(ndx[at + 1])) << 8 | quint32(quint8(ndx[at + 2])) << 16
                                          | quint32(quint8(ndx[at + 3])) << 24
                                    : 0u;
    };
    const int entrySize = quint8(ndx[18]) | quint8(ndx[19]) << 8;
    QVector<int> out;
    std::function<void(quint32, int)> walk = [&](quint32 block, int depth) {
        if (depth > 20 || block == 0)
            return;
        const qsizetype base = qsizetype(block) * 512;
        const quint32 keys = u32(base);
        const bool leaf = u32(base + 4) == 0;
        for (quint32 i = 0; i < keys + (leaf ? 0 : 1); ++i) {
            const qsizetype e = base + 4 + qsizetype(i) * entrySize;
            if (leaf)
                out << int(u32(e + 4));
            else
                walk(u32(e), depth + 1);
        }
    };
    walk(u32(0), 0);
    return out;
}

} // namespace

// The .NDX files of a table are listed among its indexes, and opening the table in that index's order
// gives the records in the order of the index file itself.
TEST(IndexedTable, NdxIndexesAreListedAndOrderLikeTheIndexFile)
{
    struct Case {
        const char *table, *index, *field;
    } cases[] = {{"ndx-char.dbf", "ndx-char", "V1"}, {"ndx-num.dbf", "ndx-num", "FIELD1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        const QString folder = fixtureRoot() + QStringLiteral("/dbase/dbd-xbase");
        if (!QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(c.table)))
            GTEST_SKIP() << "fixture missing";
        test::TempDir dir;
        const QString base = QFileInfo(QLatin1String(c.table)).completeBaseName();
        for (const QString &ext : {QStringLiteral(".dbf"), QStringLiteral(".ndx")})
            fs::atomicWrite(dir.file(base + ext), fs::readFile(folder + QLatin1Char('/') + base + ext));
        auto conn = connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), dir.path()}});
        auto cur = conn->openTable(QLatin1String(c.table), {}, true);
        const QVector<IndexDesc> indexes = cur->indexes();
        const auto it = std::find_if(indexes.begin(), indexes.end(), [&](const IndexDesc &ix) { return ix.name == QLatin1String(c.index); });
        ASSERT_NE(it, indexes.end()) << "the .NDX is not listed";
        EXPECT_EQ(it->fields.toUpper(), QLatin1String(c.field));

        // Records by number (1-based, as the index stores them), then the index file's order of them.
        QMap<int, QString> byRecNo;
        int n = 0;
        for (bool ok = cur->first(); ok; ok = cur->next())
            byRecNo.insert(++n, cur->current().value(0).toString());
        QStringList expected;
        for (int r : ndxOrder(fs::readFile(dir.file(base + QStringLiteral(".ndx")))))
            expected << byRecNo.value(r);
        ASSERT_EQ(expected.size(), n) << "the index file lists every record once";

        OrderSpec order;
        order.fields = it->fieldList();
        order.indexName = it->name;
        auto ordered = conn->openTable(QLatin1String(c.table), order, true);
        QStringList walked;
        for (bool ok = ordered->first(); ok; ok = ordered->next())
            walked << ordered->current().value(0).toString();
        EXPECT_EQ(walked, expected);
    }
}

// A Paradox table's single-field secondary index (.Xnn, nn the field number) is listed under its
// field's name, and that order is the index file's own: its records (the key, then a long and two
// shorts of bookkeeping) run in key order, so the keys read from it give the expected sequence.
TEST(IndexedTable, ParadoxSecondaryIndexesAreListedAndOrderLikeTheIndexFile)
{
    const QString folder = fixtureRoot() + QStringLiteral("/paradox/pxlib");
    if (!QFileInfo::exists(folder + QStringLiteral("/TypSammlung.DB")))
        GTEST_SKIP() << "fixture missing";
    test::TempDir dir;
    for (const QString &entry : QDir(folder).entryList({QStringLiteral("TypSammlung.*")}, QDir::Files))
        fs::atomicWrite(dir.file(entry), fs::readFile(folder + QLatin1Char('/') + entry));
    auto conn = connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), dir.path()}});
    auto cur = conn->openTable(QStringLiteral("TypSammlung.DB"), {}, true);
    QStringList names;
    for (const IndexDesc &ix : cur->indexes())
        if (!ix.options.testFlag(ixPrimary))
            names << ix.fields;
    EXPECT_TRUE(names.contains(QStringLiteral("Numerisch"))) << names.join(',').toStdString();
    EXPECT_TRUE(names.contains(QString::fromUtf8("Zähler"))) << names.join(',').toStdString();

    for (const auto &[suffix, field] : {std::pair{"X02", 1}, std::pair{"X0C", 11}}) {
        SCOPED_TRACE(suffix);
        const QByteArray x = fs::readFile(dir.file(QStringLiteral("TypSammlung.") + QLatin1String(suffix)));
        const int recSize = quint8(x[0]) | quint8(x[1]) << 8, headerSize = quint8(x[2]) | quint8(x[3]) << 8;
        const int keyLength = recSize - 8;
        const int last = qint16(quint8(x[headerSize + 4]) | quint8(x[headerSize + 5]) << 8);
        QVector<double> expected;
        for (int r = 0; r <= last / recSize; ++r) {
            const int at = headerSize + 6 + r * recSize;
            quint64 u = 0;
            for (int i = 0; i < keyLength; ++i)
                u = u << 8 | quint8(x[at + i]);
            if (keyLength == 4) {   // a long: big-endian, sign bit flipped
                expected << double(qint32(quint32(u) ^ 0x80000000u));
            } else {                // a number: the sign bit flipped, or every bit for negatives
                u = (u & 0x8000000000000000ull) ? (u & 0x7FFFFFFFFFFFFFFFull) : ~u;
                double d;
                std::memcpy(&d, &u, 8);
                expected << d;
            }
        }
        ASSERT_EQ(expected.size(), int(cur->recordCount()));
        OrderSpec order;
        order.fields = {cur->fields()[field].name};
        auto ordered = conn->openTable(QStringLiteral("TypSammlung.DB"), order, true);
        QVector<double> walked;
        for (bool ok = ordered->first(); ok; ok = ordered->next())
            walked << ordered->current().value(field).toDouble();
        EXPECT_EQ(walked, expected);
    }
}

namespace {

struct FixtureTable {
    const char *path;   // under the fixture root
};
void PrintTo(const FixtureTable &t, std::ostream *os) { *os << t.path; }

// Null first, then text (case-insensitively where the index says so), numbers, dates and times by
// value: how the test expects an index on one or more fields to order records.
bool keyLess(const Values &a, const Values &b, const QVector<int> &columns, const QVector<bool> &descending, bool ci)
{
    for (int i = 0; i < columns.size(); ++i) {
        const QVariant &x = a[columns[i]], &y = b[columns[i]];
        const bool xn = x.isNull(), yn = y.isNull();
        int c = 0;
        if (xn || yn)
            c = xn == yn ? 0 : (xn ? -1 : 1);
        else if (x.typeId() == QMetaType::QString)
            c = x.toString().compare(y.toString(), ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
        else if (x.typeId() == QMetaType::QDate)
            c = x.toDate() < y.toDate() ? -1 : (y.toDate() < x.toDate() ? 1 : 0);
        else if (x.typeId() == QMetaType::QDateTime)
            c = x.toDateTime() < y.toDateTime() ? -1 : (y.toDateTime() < x.toDateTime() ? 1 : 0);
        else if (x.typeId() == QMetaType::QTime)
            c = x.toTime() < y.toTime() ? -1 : (y.toTime() < x.toTime() ? 1 : 0);
        else if (x.typeId() == QMetaType::QByteArray)
            c = x.toByteArray().compare(y.toByteArray());
        else
            c = x.toDouble() < y.toDouble() ? -1 : (y.toDouble() < x.toDouble() ? 1 : 0);
        if (descending.value(i))
            c = -c;
        if (c)
            return c < 0;
    }
    return false;
}

class IndexOrders : public ::testing::TestWithParam<FixtureTable>
{
};

} // namespace

// Each real-world table with index files opens in each of its index orders with the same records in
// the same order as sorting the table by that index's key (records of equal keys may come in any order,
// so keys are compared, then the multiset of records).
TEST_P(IndexOrders, EachIndexOrderIsTheTableSortedByItsKey)
{
    const QFileInfo table(fixtureRoot() + QLatin1Char('/') + QLatin1String(GetParam().path));
    if (!table.exists())
        GTEST_SKIP() << "fixture missing";
    auto conn = connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), table.absolutePath()}});
    std::unique_ptr<Cursor> cur;
    try {
        cur = conn->openTable(table.fileName(), {}, true);
    } catch (const EDBEngineError &e) {
        GTEST_SKIP() << "the codec refuses this table: " << e.what();
    }
    QVector<Values> records;
    for (bool ok = cur->first(); ok; ok = cur->next())
        records << cur->current();
    int checked = 0;
    for (const IndexDesc &ix : cur->indexes()) {
        if (ix.options.testFlag(ixExpression) || ix.fields.isEmpty())
            continue;
        SCOPED_TRACE(ix.name.isEmpty() ? ix.fields.toStdString() : ix.name.toStdString());
        OrderSpec order;
        order.fields = ix.fieldList();
        order.caseInsensitive = ix.options.testFlag(ixCaseInsensitive);
        order.indexName = ix.name;
        QVector<int> columns;
        for (const QString &f : order.fields)
            for (int i = 0; i < cur->fields().size(); ++i)
                if (cur->fields()[i].name.compare(f, Qt::CaseInsensitive) == 0)
                    columns << i;
        for (const QString &f : order.fields)
            order.descending << (ix.options.testFlag(ixDescending)
                                 && (ix.descFields.isEmpty() || ix.descFields.split(';').contains(f, Qt::CaseInsensitive)));
        ASSERT_EQ(columns.size(), order.fields.size());
        QVector<Values> expected = records;
        std::stable_sort(expected.begin(), expected.end(),
                         [&](const Values &a, const Values &b) { return keyLess(a, b, columns, order.descending, order.caseInsensitive); });
        auto ordered = conn->openTable(table.fileName(), order, true);
        QVector<Values> walked;
        for (bool ok = ordered->first(); ok; ok = ordered->next())
            walked << ordered->current();
        ASSERT_EQ(walked.size(), expected.size());
        for (int i = 0; i < walked.size(); ++i) {
            EXPECT_FALSE(keyLess(walked[i], expected[i], columns, order.descending, order.caseInsensitive)
                         || keyLess(expected[i], walked[i], columns, order.descending, order.caseInsensitive))
                << "key of record " << i << " differs: " << walked[i].value(columns[0]).toString().toStdString() << " vs "
                << expected[i].value(columns[0]).toString().toStdString();
        }
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no index of this table could order it";
}

INSTANTIATE_TEST_SUITE_P(RealWorld, IndexOrders,
                         ::testing::Values(FixtureTable{"dbase/dbd-xbase/ndx-char.dbf"}, FixtureTable{"dbase/dbd-xbase/ndx-num.dbf"},
                                           FixtureTable{"dbase/dbd-xbase/rooms.dbf"}, FixtureTable{"dbase/go-dbase/database/employees.dbf"},
                                           FixtureTable{"dbase/infused-dbf/foxprodb/calls.dbf"},
                                           FixtureTable{"dbase/infused-dbf/foxprodb/contacts.dbf"},
                                           FixtureTable{"dbase/javadbf/foxpro-xsource/foxref_ref.dbf"},
                                           FixtureTable{"dbase/javadbf/foxpro-xsource/payments.dbf"},
                                           FixtureTable{"paradox/paradoxdriver/areas/ZIPCODES.DB"},
                                           FixtureTable{"paradox/paradoxdriver/db/AREACODES.DB"},
                                           FixtureTable{"paradox/paradoxdriver/db/GENERAL.DB"},
                                           FixtureTable{"paradox/paradoxdriver/fields/fmemo.db"},
                                           FixtureTable{"paradox/paradoxdriver/fields/long.db"},
                                           FixtureTable{"paradox/paradoxdriver/fields/memo.db"},
                                           FixtureTable{"paradox/paradoxdriver/geog/County.DB"},
                                           FixtureTable{"paradox/paradoxdriver/geog/tblsttes.DB"},
                                           FixtureTable{"paradox/paradoxdriver/joins/C.DB"},
                                           FixtureTable{"paradox/paradoxdriver/joins/multiple.db"},
                                           FixtureTable{"paradox/paradoxdriver/joins/two.db"},
                                           FixtureTable{"paradox/paradoxreader-teverett/HERCULES.DB"},
                                           FixtureTable{"paradox/pxlib/TypSammlung.DB"}),
                         [](const ::testing::TestParamInfo<FixtureTable> &info) {
                             QString n = QFileInfo(QLatin1String(info.param.path)).fileName();
                             n.replace(QLatin1Char('.'), QLatin1Char('_')).replace(QLatin1Char('-'), QLatin1Char('_'));
                             return n.toStdString();
                         });

// A damaged .CDX beside a table never crashes the open: random bytes of the index changed, the table
// still opens (read-only when the damage is seen on open) or is refused with an engine error.
TEST(IndexedTable, DamagedCdxNeverCrashesTheOpen)
{
    const QString folder = fixtureRoot() + QStringLiteral("/dbase/dbd-xbase");
    if (!QFileInfo::exists(folder + QStringLiteral("/rooms.cdx")))
        GTEST_SKIP() << "fixture missing";
    test::TempDir dir;
    fs::atomicWrite(dir.file(QStringLiteral("rooms.dbf")), fs::readFile(folder + QStringLiteral("/rooms.dbf")));
    const QByteArray cdx = fs::readFile(folder + QStringLiteral("/rooms.cdx"));
    QRandomGenerator rng(7);
    for (int round = 0; round < 300; ++round) {
        QByteArray damaged = cdx;
        for (int i = 0, n = 1 + int(rng.bounded(8)); i < n; ++i)
            damaged[int(rng.bounded(quint32(std::min<qsizetype>(damaged.size(), 2048))))] = char(rng.bounded(256));
        if (round % 10 == 9)
            damaged.truncate(int(rng.bounded(quint32(damaged.size()))));
        fs::atomicWrite(dir.file(QStringLiteral("rooms.cdx")), damaged);
        try {
            auto conn = connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), dir.path()}});
            auto cur = conn->openTable(QStringLiteral("rooms.dbf"), {}, true);
            EXPECT_FALSE(cur->canModify());
            for (const IndexDesc &ix : cur->indexes()) {
                OrderSpec order;
                order.fields = ix.fieldList();
                order.indexName = ix.name;
                auto ordered = conn->openTable(QStringLiteral("rooms.dbf"), order, true);
                int n = 0;
                for (bool ok = ordered->first(); ok && n < 1000; ok = ordered->next())
                    ++n;
            }
        } catch (const EDBEngineError &) {
        }
    }
}
