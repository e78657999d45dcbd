// STANDARD tables at size: opening a table in its own order, showing a first screen, seeking and
// posting one record read a few blocks of the file, not the file.
#include "support/QtPrinters.h"
#include "platform/core/FileLayer.h"
#include "platform/engine/Driver.h"
#include "platform/engine/desktop/DesktopDriver.h"
#include "platform/engine/desktop/dbase/DbfTable.h"
#include "platform/engine/desktop/paradox/ParadoxTable.h"
#include "support/CrashChild.h"
#include "support/TempDir.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace vandra;
using namespace vandra::engine;

namespace {

constexpr int kRecords = 40000;

TableDesc tableDesc(const QString &name)
{
    return TableDesc{name,
                     {FieldDesc{QStringLiteral("ID"), ftInteger}, FieldDesc{QStringLiteral("Name"), ftString, 40}},
                     {IndexDesc{QString(), QStringLiteral("ID"), {}, TIndexOptions(ixPrimary | ixUnique), {}}}};
}

void fill(TableFile &t)
{
    if (auto *px = dynamic_cast<ParadoxTableFile *>(&t)) {
        int i = 0;
        px->appendRecords([&](QVector<QVariant> &v) {
            v = {i * 3, QStringLiteral("name %1").arg(i)};
            return ++i <= kRecords;
        });
        return;
    }
    for (int i = 0; i < kRecords; ++i)
        t.appendRecord({i * 3, QStringLiteral("name %1").arg(i)});
}

} // namespace

TEST(DesktopAtSize, OpenFirstScreenSeekAndPostReadLittleOfTheFile)
{
    struct Case {
        const char *table;
        bool seeks;   // the file's own order has a key
    } cases[] = {{"Keyed.db", true}, {"Plain.dbf", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        test::TempDir dir;
        const QString path = dir.file(QLatin1String(c.table));
        if (c.seeks) {
            createParadoxTable(path, tableDesc(QStringLiteral("Keyed")));
            fill(*openParadoxTable(path));
        } else {
            TableDesc d = tableDesc(QStringLiteral("Plain"));
            d.indexes.clear();
            createDbfTable(path, d);
            fill(*openDbfTable(path));
        }
        const std::int64_t size = QFileInfo(path).size();
        ASSERT_GT(size, 1500000);

        fs::FaultInjection::countOnly();
        auto conn = connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), dir.path()}});
        auto cur = conn->openTable(QLatin1String(c.table), {}, false);
        QStringList screen;
        for (bool ok = cur->first(); ok && screen.size() < 40; ok = cur->next())
            screen << cur->current().value(0).toString();
        if (c.seeks) {
            ASSERT_TRUE(cur->seek({60000}, SeekMode::Exact));
            EXPECT_EQ(cur->current().value(1).toString(), QStringLiteral("name 20000"));
            EXPECT_TRUE(cur->seek({60001}, SeekMode::Nearest));
            EXPECT_EQ(cur->current().value(0).toInt(), 60003);
        } else {
            // Positions of a table that keeps deleted records are built on request, after the
            // first screen: a jump to the end does not need them.
            ASSERT_TRUE(cur->last());
            for (int i = 0; i < 40; ++i)
                ASSERT_TRUE(cur->prior());
        }
        const QVariant postedId = cur->current().value(0);
        cur->updateRecord({postedId, QStringLiteral("posted")});
        const std::int64_t read = fs::FaultInjection::bytesRead();
        fs::FaultInjection::disarm();

        EXPECT_EQ(screen.size(), 40);
        EXPECT_EQ(screen.value(39), QString::number(39 * 3));
        // A binary search reads about log2(blocks) blocks, the post its block and the journal's copy.
        EXPECT_LT(read, size / 8) << read << " of " << size << " bytes read";
        EXPECT_EQ(postedId.toInt(), c.seeks ? 60003 : (kRecords - 41) * 3);
        auto check = conn->openTable(QLatin1String(c.table), {}, true);
        ASSERT_TRUE(check->locate({QStringLiteral("ID")}, {postedId}, {}));
        EXPECT_EQ(check->current().value(1).toString(), QStringLiteral("posted"));
        EXPECT_EQ(check->recordCount(), kRecords);
    }
}

// A post that changes no key finds its record's block through the .PX, as a seek does: its file
// calls do not grow with the table (no walk of the block list before the record), the secondary
// index's file included.
TEST(DesktopAtSize, APostInPlaceMakesAFewFileCallsWhereverItsRecordIs)
{
    test::TempDir dir;
    TableDesc d = tableDesc(QStringLiteral("Keyed"));
    d.fields << FieldDesc{QStringLiteral("City"), ftString, 20};
    d.indexes << IndexDesc{QStringLiteral("ByName"), QStringLiteral("Name"), {}, {}, {}};
    createParadoxTable(dir.file(QStringLiteral("Keyed.db")), d);
    {
        auto t = openParadoxTable(dir.file(QStringLiteral("Keyed.db")));
        int i = 0;
        dynamic_cast<ParadoxTableFile &>(*t).appendRecords([&](QVector<QVariant> &v) {
            v = {i * 3, QStringLiteral("name %1").arg(i), QStringLiteral("city")};
            return ++i <= kRecords;
        });
    }
    auto conn = connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), dir.path()}});
    auto cur = conn->openTable(QStringLiteral("Keyed.db"), {}, false);
    for (const int id : {3 * (kRecords - 5), 3 * (kRecords / 2), 30}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(cur->seek({id}, SeekMode::Exact));
        const QString name = cur->current().value(1).toString();
        const int calls = test::countFileCalls([&] { cur->updateRecord({id, name, QStringLiteral("posted %1").arg(id)}); });
        EXPECT_LT(calls, 100) << "a post of one record made " << calls << " file calls";
        auto check = connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), dir.path()}})->openTable(QStringLiteral("Keyed.db"), {}, true);
        ASSERT_TRUE(check->seek({id}, SeekMode::Exact));
        EXPECT_EQ(check->current().value(2).toString(), QStringLiteral("posted %1").arg(id));
        EXPECT_EQ(check->recordCount(), kRecords);
    }
}
