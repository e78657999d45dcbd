// Real-world tables that carry index files of other programs (.PX, .Xnn/.Ynn, .XGn/.YGn, .CDX, .NDX,
// .NTX): as long as the engine cannot keep those files true, such a table opens read-only, a write is
// refused with a message naming the index file, and no file of the set changes.
#include "support/QtPrinters.h"
#include "platform/core/Exception.h"
#include "platform/core/FileLayer.h"
#include "platform/engine/Driver.h"
#include "platform/engine/desktop/DesktopDriver.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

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
                                           IndexedFixture{"paradox/paradoxdriver/db", "AREACODES.DB", "AREACODES."},
                                           IndexedFixture{"paradox/paradoxdriver/fields", "long.db", "long.px"},
                                           IndexedFixture{"dbase/dbd-xbase", "rooms.dbf", "rooms.cdx"},
                                           IndexedFixture{"dbase/dbd-xbase", "ndx-char.dbf", "ndx-char.ndx"},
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
