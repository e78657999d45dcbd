// Paradox's own index files: real files of other tools walk in the order of their keys and seek what a
// scan finds; after inserts, updates and deletes every index file we keep holds each live record once,
// in key order; pxlib reads our .DB with our .PX.
#include "platform/core/Exception.h"
#include "platform/core/FileJournal.h"
#include "platform/engine/desktop/paradox/ParadoxTable.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <gtest/gtest.h>
#include <random>

#ifdef VANDRA_HAVE_PXLIB
extern "C" {   // the C header does not declare its own linkage
#include <paradox.h>
}
#endif

using namespace vandra;
using namespace vandra::engine;

namespace {

QString realWorld(const char *rel) { return QStringLiteral(VANDRA_SOURCE_DIR "/../shared/fixtures/realworld/paradox/") + QLatin1String(rel); }

int fieldIndex(const TableFile &t, const QString &name)
{
    for (int i = 0; i < t.fields().size(); ++i)
        if (t.fields()[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Compares two values of one field as the index orders them: blanks first, text by its bytes
// (case-folded for a case-insensitive index), numbers and dates by value.
int compareValues(const QVariant &a, const QVariant &b, bool caseInsensitive)
{
    if (a.isNull() || b.isNull())
        return int(!a.isNull()) - int(!b.isNull());
    if (a.typeId() == QMetaType::QString) {
        const QByteArray x = (caseInsensitive ? a.toString().toUpper() : a.toString()).toLatin1();
        const QByteArray y = (caseInsensitive ? b.toString().toUpper() : b.toString()).toLatin1();
        return x < y ? -1 : x > y;
    }
    if (a.typeId() == QMetaType::QDate)
        return a.toDate() < b.toDate() ? -1 : a.toDate() > b.toDate();
    if (a.typeId() == QMetaType::QTime)
        return a.toTime() < b.toTime() ? -1 : a.toTime() > b.toTime();
    if (a.typeId() == QMetaType::QDateTime)
        return a.toDateTime() < b.toDateTime() ? -1 : a.toDateTime() > b.toDateTime();
    if (a.typeId() == QMetaType::Bool)
        return int(a.toBool()) - int(b.toBool());
    return a.toDouble() < b.toDouble() ? -1 : a.toDouble() > b.toDouble();
}

std::vector<QVector<QVariant>> allRecords(TableFile &t)
{
    std::vector<QVector<QVariant>> out(size_t(t.recordCount()));
    for (std::int64_t r = 0; r < t.recordCount(); ++r)
        t.readRecord(r, out[size_t(r)]);
    return out;
}

// The records in the order of `ix`, sorted here (ties in physical order, which is primary key order
// or, for an unkeyed table, record number order: how the index files break them).
std::vector<std::int64_t> sortedBy(TableFile &t, const IndexDesc &ix, const std::vector<QVector<QVariant>> &recs)
{
    QVector<int> cols;
    QVector<bool> desc;
    const QStringList descList = ix.descFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &f : ix.fieldList()) {
        cols << fieldIndex(t, f);
        desc << (ix.options.testFlag(ixDescending) || descList.contains(f, Qt::CaseInsensitive));
    }
    std::vector<std::int64_t> order(recs.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = std::int64_t(i);
    std::stable_sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
        for (int i = 0; i < cols.size(); ++i) {
            const int c = compareValues(recs[size_t(a)][cols[i]], recs[size_t(b)][cols[i]], ix.options.testFlag(ixCaseInsensitive));
            if (c)
                return desc[i] ? c > 0 : c < 0;
        }
        return false;
    });
    return order;
}

// Every secondary index of `t` walks the records sorted by its key, each once; returns how many were
// checked.
int checkSecondaries(TableFile &t, const char *what)
{
    const auto recs = allRecords(t);
    int checked = 0;
    for (const IndexDesc &ix : t.indexes()) {
        if (ix.options.testFlag(ixPrimary))
            continue;
        auto order = t.openIndex(ix.name);
        if (!order)
            continue;
        ++checked;
        std::vector<std::int64_t> walked;
        for (bool ok = order->first(); ok; ok = order->next())
            walked.push_back(order->recNo());
        EXPECT_EQ(order->count(), t.recordCount()) << what << " " << ix.name.toStdString();
        std::vector<std::int64_t> unique = walked;
        std::sort(unique.begin(), unique.end());
        EXPECT_TRUE(std::adjacent_find(unique.begin(), unique.end()) == unique.end()) << what << " " << ix.name.toStdString() << ": a record twice";
        const std::vector<std::int64_t> expected = sortedBy(t, ix, recs);
        EXPECT_EQ(walked.size(), expected.size()) << what << " " << ix.name.toStdString();
        if (walked.size() != expected.size())
            continue;
        for (size_t i = 0; i < walked.size(); ++i)
            EXPECT_EQ(recs[size_t(walked[i])], recs[size_t(expected[i])]) << what << " " << ix.name.toStdString() << " entry " << i;
        // Backwards the same entries; a seek on each entry's key lands on an entry with that key.
        std::vector<std::int64_t> back;
        for (bool ok = order->last(); ok; ok = order->prior())
            back.push_back(order->recNo());
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, walked) << what << " " << ix.name.toStdString();
        const QStringList fields = ix.fieldList();
        for (size_t i = 0; i < walked.size(); i += std::max<size_t>(1, walked.size() / 40)) {
            const auto &rec = recs[size_t(walked[i])];
            QVector<QVariant> key;
            for (const QString &f : fields)
                key << rec[fieldIndex(t, f)];
            const bool sought = order->seek(key, int(key.size()), false);
            EXPECT_TRUE(sought) << what << " " << ix.name.toStdString() << " entry " << i;
            if (!sought)
                continue;
            const auto &found = recs[size_t(order->recNo())];
            for (const QString &f : fields)
                EXPECT_EQ(compareValues(found[fieldIndex(t, f)], rec[fieldIndex(t, f)], ix.options.testFlag(ixCaseInsensitive)), 0)
                    << what << " " << ix.name.toStdString() << " entry " << i;
            EXPECT_TRUE(order->seekRecord(rec, walked[i])) << what << " " << ix.name.toStdString() << " entry " << i;
            EXPECT_EQ(order->recNo(), walked[i]);
        }
    }
    return checked;
}

// Seeking each record's primary key finds it; seeking past it finds the next one.
void checkPrimarySeeks(ParadoxTableFile &t, const char *what)
{
    auto order = t.openIndex(QString());
    if (t.keyFieldCount() == 0) {
        EXPECT_FALSE(order);
        return;
    }
    ASSERT_TRUE(order) << what;
    const auto recs = allRecords(t);
    for (size_t r = 0; r < recs.size(); r += std::max<size_t>(1, recs.size() / 60)) {
        const QVector<QVariant> key = recs[r].mid(0, t.keyFieldCount());
        ASSERT_TRUE(order->seek(key, int(key.size()), false)) << what << " record " << r;
        EXPECT_EQ(order->recNo(), std::int64_t(r)) << what;
        const bool more = order->seek(key, int(key.size()), true);
        EXPECT_EQ(more, r + 1 < recs.size()) << what;
        if (more)
            EXPECT_EQ(order->recNo(), std::int64_t(r + 1)) << what;
    }
}

struct RealCase {
    const char *table;
    int secondaries;   // index files walked (TypSammlung.X0C names records that have other values now:
                       // the table was written without it, and it is not used)
};

} // namespace

TEST(ParadoxIndexFiles, RealWorldIndexesWalkInKeyOrderAndSeek)
{
    const std::vector<RealCase> cases = {
        {"paradoxdriver/geog/County.DB", 0},  {"paradoxdriver/geog/tblsttes.DB", 0}, {"paradoxdriver/areas/ZIPCODES.DB", 0},
        {"paradoxdriver/db/AREACODES.DB", 1}, {"paradoxdriver/db/GENERAL.DB", 0},     {"paradoxdriver/joins/C.DB", 2},
        {"paradoxdriver/joins/multiple.db", 2}, {"paradoxdriver/joins/indexed.db", 1}, {"paradoxdriver/fields/long.db", 0},
        {"paradoxdriver/fields/memo.db", 0},  {"pxlib/TypSammlung.DB", 1},            {"paradoxreader-teverett/HERCULES.DB", 0},
    };
    for (const RealCase &c : cases) {
        const QString path = realWorld(c.table);
        if (!QFile::exists(path)) {
            ADD_FAILURE() << "missing fixture " << c.table;
            continue;
        }
        try {
            auto file = openParadoxTable(path, true);
            auto &t = dynamic_cast<ParadoxTableFile &>(*file);
            EXPECT_EQ(checkSecondaries(t, c.table), c.secondaries) << c.table;
            checkPrimarySeeks(t, c.table);
        } catch (const Exception &e) {
            ADD_FAILURE() << c.table << ": " << e.what();
        }
    }
}

TEST(ParadoxIndexFiles, RealWorldIndexOptionsAreRead)
{
    auto area = openParadoxTable(realWorld("paradoxdriver/db/AREACODES.DB"), true);
    bool found = false;
    for (const IndexDesc &ix : area->indexes())
        if (ix.name == QLatin1String("ste")) {
            found = true;
            EXPECT_EQ(ix.fields, QStringLiteral("State"));
            EXPECT_TRUE(ix.options.testFlag(ixCaseInsensitive));
        }
    EXPECT_TRUE(found);
    auto indexed = openParadoxTable(realWorld("paradoxdriver/joins/indexed.db"), true);
    found = false;
    for (const IndexDesc &ix : indexed->indexes())
        if (ix.name == QLatin1String("Descending")) {
            found = true;
            EXPECT_TRUE(ix.options.testFlag(ixDescending));
        }
    EXPECT_TRUE(found);
}

namespace {

TableDesc indexedDesc()
{
    TableDesc d;
    d.name = QStringLiteral("Indexed.db");
    d.fields = {FieldDesc{QStringLiteral("Id"), ftInteger}, FieldDesc{QStringLiteral("Name"), ftString, 40},
                FieldDesc{QStringLiteral("City"), ftString, 30}, FieldDesc{QStringLiteral("Amount"), ftFloat}};
    d.indexes = {IndexDesc{QString(), QStringLiteral("Id"), {}, TIndexOptions(ixPrimary | ixUnique), {}},
                 IndexDesc{QStringLiteral("Name"), QStringLiteral("Name"), {}, {}, {}},
                 IndexDesc{QStringLiteral("ByCity"), QStringLiteral("City;Name"), {}, TIndexOptions(ixCaseInsensitive), {}},
                 IndexDesc{QStringLiteral("AmountDown"), QStringLiteral("Amount"), {}, TIndexOptions(ixDescending), {}}};
    return d;
}

QVector<QVariant> row(int id, std::mt19937 &rng)
{
    static const char *cities[] = {"berlin", "Berlin", "PARIS", "paris", "Rome", "oslo", "Oslo", "Lima"};
    return {id, QStringLiteral("name %1").arg(int(rng() % 5000), 4, 10, QLatin1Char('0')),
            rng() % 10 == 0 ? QVariant() : QVariant(QString::fromLatin1(cities[rng() % 8])), double(int(rng() % 1000)) / 4};
}

} // namespace

TEST(ParadoxIndexFiles, WritesKeepEveryIndexFileTrue)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("Indexed.db"));
    createParadoxTable(path, indexedDesc());
    for (const char *f : {"Indexed.px", "Indexed.x02", "Indexed.y02", "Indexed.xg0", "Indexed.yg0", "Indexed.xg1", "Indexed.yg1"})
        EXPECT_TRUE(QFile::exists(dir.file(QLatin1String(f)))) << f;
    std::mt19937 rng(7);
    std::vector<int> ids(3000);
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i] = int(i) * 3 + 1;
    std::shuffle(ids.begin(), ids.end(), rng);
    {
        auto t = openParadoxTable(path);
        ASSERT_FALSE(t->isReadOnly()) << t->readOnlyReason().toStdString();
        // One transaction: the writes share a journal instead of syncing one each.
        fs::Journal journal(dir.path());
        fs::JournalScope scope(&journal);
        for (int id : ids)
            t->appendRecord(row(id, rng));
        // Updates: some change the name or city (the record moves in those indexes), some the key.
        QVector<QVariant> v;
        for (int i = 0; i < 300; ++i) {
            const std::int64_t r = std::int64_t(rng() % std::uint32_t(t->recordCount()));
            t->readRecord(r, v);
            QVector<QVariant> n = row(v[0].toInt(), rng);
            if (i % 3 == 0)
                n[0] = int(20000 + i);
            t->updateRecord(r, n);
        }
        for (int i = 0; i < 700; ++i)
            t->deleteRecord(std::int64_t(rng() % std::uint32_t(t->recordCount())));
        EXPECT_EQ(checkSecondaries(*t, "after writes"), 3);
        journal.commit();
    }
    auto file = openParadoxTable(path);
    auto &t = dynamic_cast<ParadoxTableFile &>(*file);
    EXPECT_FALSE(t.isReadOnly()) << t.readOnlyReason().toStdString();
    EXPECT_EQ(t.recordCount(), 3000 - 700);
    EXPECT_EQ(checkSecondaries(t, "reopened"), 3);
    checkPrimarySeeks(t, "reopened");
    // Deleting everything leaves empty index files that take new records again.
    while (t.recordCount() > 0)
        t.deleteRecord(t.recordCount() / 2);
    t.appendRecord(row(5, rng));
    EXPECT_EQ(checkSecondaries(t, "emptied"), 3);
    checkPrimarySeeks(t, "emptied");
}

TEST(ParadoxIndexFiles, CreatedSecondariesAreListedWithTheirOptions)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("Indexed.db"));
    createParadoxTable(path, indexedDesc());
    // Without the sidecar the index files alone say what the indexes are.
    QFile::remove(path + QStringLiteral(".vdx"));
    auto t = openParadoxTable(path);
    EXPECT_FALSE(t->isReadOnly()) << t->readOnlyReason().toStdString();
    QStringList seen;
    for (const IndexDesc &ix : t->indexes()) {
        seen << ix.name;
        if (ix.name == QLatin1String("ByCity")) {
            EXPECT_EQ(ix.fields, QStringLiteral("City;Name"));
            EXPECT_EQ(ix.options, TIndexOptions(ixCaseInsensitive));
        }
        if (ix.name == QLatin1String("AmountDown"))
            EXPECT_EQ(ix.options, TIndexOptions(ixDescending));
    }
    EXPECT_EQ(seen, (QStringList{QString(), QStringLiteral("Name"), QStringLiteral("ByCity"), QStringLiteral("AmountDown")}));
}

#ifdef VANDRA_HAVE_PXLIB
namespace {
struct PxlibCase {
    const char *name;
    int singles;   // records appended one by one (the .PX kept entry by entry)
    int bulk;      // records of one bulk load before them (the .PX written anew)
};
void PrintTo(const PxlibCase &c, std::ostream *os) { *os << c.name; }
} // namespace

class PxlibReadsOurs : public ::testing::TestWithParam<PxlibCase>
{
};

TEST_P(PxlibReadsOurs, TableWithOurPrimaryIndex)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("Indexed.db"));
    createParadoxTable(path, indexedDesc());
    std::mt19937 rng(3);
    {
        auto file = openParadoxTable(path);
        auto &t = dynamic_cast<ParadoxTableFile &>(*file);
        int n = 0;
        t.appendRecords([&](QVector<QVariant> &v) {
            v = row(200000 + n * 3, rng);
            return n++ < GetParam().bulk;
        });
        fs::Journal journal(dir.path());
        fs::JournalScope scope(&journal);
        for (int i = 0; i < GetParam().singles; ++i) {
            try {
                t.appendRecord(row(int(rng() % 300000), rng));
            } catch (const EDBEngineError &) {
                // a duplicate key: refused, and the table stays as it was
            }
        }
        journal.commit();
    }
    auto ours = openParadoxTable(path, true);
    const auto recs = allRecords(*ours);
    PX_boot();
    pxdoc_t *doc = PX_new();
    pxdoc_t *px = PX_new();
    ASSERT_GE(PX_open_file(doc, path.toLocal8Bit().constData()), 0);
    ASSERT_GE(PX_open_file(px, dir.file(QStringLiteral("Indexed.px")).toLocal8Bit().constData()), 0);
    EXPECT_EQ(PX_read_primary_index(px), 0);
    EXPECT_EQ(PX_add_primary_index(doc, px), 0);
    ASSERT_EQ(PX_get_num_records(doc), int(recs.size()));
    std::vector<char> buf(size_t(PX_get_recordsize(doc)));
    for (int r = 0; r < int(recs.size()); ++r) {
        ASSERT_TRUE(PX_get_record(doc, r, buf.data())) << r;
        long id = 0;
        ASSERT_EQ(PX_get_data_long(doc, buf.data(), 4, &id), 1);
        EXPECT_EQ(int(id), recs[size_t(r)][0].toInt()) << r;
    }
    PX_close(doc);
    PX_close(px);
    PX_delete(doc);
    PX_delete(px);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PxlibReadsOurs,
                         ::testing::Values(PxlibCase{"one_index_block", 400, 0}, PxlibCase{"two_levels_kept", 12000, 0},
                                           PxlibCase{"two_levels_written", 300, 15000}),
                         [](const ::testing::TestParamInfo<PxlibCase> &info) { return std::string(info.param.name); });
#endif

TEST(ParadoxIndexFiles, BulkLoadWritesTheIndexFilesAnew)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("Indexed.db"));
    createParadoxTable(path, indexedDesc());
    std::mt19937 rng(11);
    std::vector<int> ids(2500);
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i] = int(i) * 2 + 1;
    std::shuffle(ids.begin(), ids.end(), rng);
    auto file = openParadoxTable(path);
    auto &t = dynamic_cast<ParadoxTableFile &>(*file);
    size_t next = 0;
    EXPECT_EQ(t.appendRecords([&](QVector<QVariant> &v) {
                  if (next == ids.size())
                      return false;
                  v = row(ids[next++], rng);
                  return true;
              }),
              2500);
    EXPECT_EQ(checkSecondaries(t, "bulk"), 3);
    checkPrimarySeeks(t, "bulk");
    // Single writes go on from the rewritten files.
    t.appendRecord(row(2, rng));
    t.deleteRecord(100);
    EXPECT_EQ(checkSecondaries(t, "bulk then single"), 3);
    auto again = openParadoxTable(path, true);
    EXPECT_EQ(checkSecondaries(*again, "bulk reopened"), 3);
}

// Files that Paradox wrote take our writes: a case-insensitive composite .XG0 and the .PX stay true.
TEST(ParadoxIndexFiles, WritesIntoRealWorldIndexFiles)
{
    test::TempDir dir;
    const QDir source(realWorld("paradoxdriver/db"));
    for (const QString &entry : source.entryList({QStringLiteral("AREACODES.*")}, QDir::Files))
        QFile::copy(source.filePath(entry), dir.file(entry));
    const QString path = dir.file(QStringLiteral("AREACODES.DB"));
    auto t = openParadoxTable(path);
    ASSERT_FALSE(t->isReadOnly()) << t->readOnlyReason().toStdString();
    QVector<QVariant> v;
    t->readRecord(0, v);
    for (int i = 0; i < 120; ++i) {
        v[0] = QStringLiteral("%1").arg(100 + i * 7 % 900);
        v[1] = i % 2 ? QStringLiteral("ny") : QStringLiteral("NY");
        try {
            t->appendRecord(v);
        } catch (const EDBEngineError &) {
            // an area code the table has
        }
    }
    for (int i = 0; i < 40; ++i) {
        t->readRecord(i * 5, v);
        v[1] = QStringLiteral("zz");
        t->updateRecord(i * 5, v);
    }
    for (int i = 0; i < 30; ++i)
        t->deleteRecord(i * 3);
    EXPECT_EQ(checkSecondaries(*t, "AREACODES written"), 1);
    auto again = openParadoxTable(path, true);
    EXPECT_EQ(checkSecondaries(*again, "AREACODES reopened"), 1);
    checkPrimarySeeks(dynamic_cast<ParadoxTableFile &>(*again), "AREACODES reopened");
}
