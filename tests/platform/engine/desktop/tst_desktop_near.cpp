// Records near the current one without the positions of the whole order: after a seek in an index
// order of a big dBASE or Paradox table, the cursor does not know the record's number, and reading
// the page around it walks a few index pages from it instead of every leaf of the index.
#include "support/QtPrinters.h"
#include "platform/core/FileLayer.h"
#include "platform/engine/Driver.h"
#include "platform/engine/desktop/DesktopFormats.h"
#include "platform/engine/desktop/paradox/ParadoxTable.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace vandra;
using namespace vandra::engine;

namespace {

constexpr int kRecords = 100000;
constexpr int kStride = 7919;   // coprime with kRecords: record i's name is the (i * kStride % kRecords)-th

// The name that comes `rank`-th (0-based) in the order of NAME.
QString nameOfRank(int rank) { return QStringLiteral("name %1").arg(rank, 7, 10, QLatin1Char('0')); }

Values rowOf(int i) { return {i, nameOfRank(int(std::int64_t(i) * kStride % kRecords))}; }

TableDesc tableDesc(const QString &name)
{
    return TableDesc{name,
                     {FieldDesc{QStringLiteral("ID"), ftInteger, 0, 0, true}, FieldDesc{QStringLiteral("NAME"), ftString, 20}},
                     {IndexDesc{QString(), QStringLiteral("ID"), {}, TIndexOptions(ixPrimary | ixUnique), {}},
                      IndexDesc{QStringLiteral("ByName"), QStringLiteral("NAME"), {}, {}, {}}}};
}

// The table's index files together: what collecting every position would read at least.
std::int64_t indexBytes(const QString &folder, const QString &table)
{
    std::int64_t n = 0;
    const QString base = QFileInfo(table).completeBaseName();
    for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files))
        if (f.completeBaseName().compare(base, Qt::CaseInsensitive) == 0 && f.fileName().compare(table, Qt::CaseInsensitive) != 0)
            n += f.size();
    return n;
}

QStringList namesOf(const QVector<Values> &rows)
{
    QStringList out;
    for (const Values &r : rows)
        out << r.value(1).toString();
    return out;
}

QStringList ranks(int from, int to, int except = -1)
{
    QStringList out;
    for (int r = from; r < to; ++r)
        if (r != except)
            out << nameOfRank(r);
    return out;
}

} // namespace

TEST(DesktopNear, TheRecordsAroundASoughtOneAreReadWithoutThePositionsOfTheOrder)
{
    for (const char *table : {"Near.dbf", "Near.db"}) {
        SCOPED_TRACE(table);
        test::TempDir dir;
        auto conn = connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), dir.path()}});
        conn->createTable(tableDesc(QLatin1String(table)));
        {
            const QString path = dir.file(QLatin1String(table));
            auto file = desktop::openTableFile(path, false);
            if (auto *px = dynamic_cast<ParadoxTableFile *>(file.get())) {
                int i = 0;
                px->appendRecords([&](QVector<QVariant> &v) {
                    v = rowOf(i);
                    return ++i <= kRecords;
                });
            } else {
                for (int i = 0; i < kRecords; ++i)
                    file->appendRecord(rowOf(i));
            }
            file->flush();
        }
        // One record near the one sought is gone: the rows read around it pass over it (a dBASE
        // table keeps it flagged deleted in the file and in its index).
        const int target = 51000, gone = target + 3;
        {
            auto w = conn->openTable(QLatin1String(table), {{QStringLiteral("NAME")}, {}, false, QStringLiteral("ByName")}, false);
            ASSERT_TRUE(w->seek({nameOfRank(gone)}, SeekMode::Exact));
            w->deleteRecord();
        }
        const std::int64_t indexSize = indexBytes(dir.path(), QLatin1String(table));
        ASSERT_GT(indexSize, 500000);

        auto cur = conn->openTable(QLatin1String(table), {{QStringLiteral("NAME")}, {}, false, QStringLiteral("ByName")}, true);
        fs::FaultInjection::countOnly();
        ASSERT_TRUE(cur->seek({nameOfRank(target)}, SeekMode::Nearest));
        const Values here = cur->current();
        EXPECT_EQ(here.value(1).toString(), nameOfRank(target));
        EXPECT_FALSE(cur->recNoKnown()) << "a seek lands without its number";

        QVector<Values> rows;
        EXPECT_EQ(cur->fetchNear(-20, 41, rows), -20);
        EXPECT_EQ(namesOf(rows), ranks(target - 20, target + 22, gone));
        EXPECT_EQ(cur->fetchNear(5, 4, rows), 5);
        EXPECT_EQ(namesOf(rows), ranks(target + 6, target + 10));
        EXPECT_EQ(cur->current(), here) << "fetchNear moved the cursor";
        EXPECT_FALSE(cur->recNoKnown()) << "the page around the record collected the positions";
        // The walk goes on from the record, not from where fetchNear's reads ended.
        ASSERT_TRUE(cur->next());
        EXPECT_EQ(cur->current().value(1).toString(), nameOfRank(target + 1));
        ASSERT_TRUE(cur->prior());
        ASSERT_TRUE(cur->prior());
        EXPECT_EQ(cur->current().value(1).toString(), nameOfRank(target - 1));
        const std::int64_t read = fs::FaultInjection::bytesRead();
        fs::FaultInjection::disarm();
        // What the positions cost, measured on a cursor of its own: every leaf of the index.
        std::int64_t collecting = 0;
        {
            auto other = conn->openTable(QLatin1String(table), {{QStringLiteral("NAME")}, {}, false, QStringLiteral("ByName")}, true);
            ASSERT_TRUE(other->seek({nameOfRank(target)}, SeekMode::Nearest));
            fs::FaultInjection::countOnly();
            EXPECT_EQ(other->recNo(), target + 1);
            collecting = fs::FaultInjection::bytesRead();
            fs::FaultInjection::disarm();
        }
        EXPECT_GT(collecting, indexSize / 2);
        EXPECT_LT(read * 4, collecting) << read << " bytes read around the record; the positions read " << collecting;

        // A first screen by position (a grid's) is read from the start of the order by walking it.
        {
            auto fresh = conn->openTable(QLatin1String(table), {{QStringLiteral("NAME")}, {}, false, QStringLiteral("ByName")}, true);
            fs::FaultInjection::countOnly();
            fresh->fetchWindow(1, 60, rows);
            EXPECT_EQ(namesOf(rows), ranks(0, 60));
            fresh->fetchWindow(41, 30, rows);
            EXPECT_EQ(namesOf(rows), ranks(40, 70));
            ASSERT_TRUE(fresh->first());
            EXPECT_EQ(fresh->current().value(1).toString(), nameOfRank(0)) << "the window's walk did not move the cursor";
            EXPECT_FALSE(fresh->prior());
            ASSERT_TRUE(fresh->next()) << "from the crack before the first record";
            EXPECT_EQ(fresh->current().value(1).toString(), nameOfRank(0));
            ASSERT_TRUE(fresh->next());
            EXPECT_EQ(fresh->current().value(1).toString(), nameOfRank(1));
            EXPECT_EQ(fresh->recNo(), 2);
            EXPECT_LT(fs::FaultInjection::bytesRead() * 4, collecting) << "the first screen collected the positions";
            fs::FaultInjection::disarm();
        }

        // Near the start of the order a read back reaches it, and so tells the record's number.
        fs::FaultInjection::countOnly();
        ASSERT_TRUE(cur->seek({nameOfRank(5)}, SeekMode::Nearest));
        EXPECT_FALSE(cur->recNoKnown());
        EXPECT_EQ(cur->fetchNear(-10, 20, rows), -5);
        EXPECT_EQ(namesOf(rows), ranks(0, 15));
        EXPECT_TRUE(cur->recNoKnown());
        EXPECT_EQ(cur->recNo(), 6);
        ASSERT_TRUE(cur->next());
        EXPECT_EQ(cur->recNo(), 7) << "steps from a known number keep it";
        EXPECT_LT(fs::FaultInjection::bytesRead() * 4, collecting) << "the number was read without the positions";
        fs::FaultInjection::disarm();

        // Steps from the first record know their numbers too; positions, once read, agree with them.
        ASSERT_TRUE(cur->first());
        for (int i = 0; i < 9; ++i)
            ASSERT_TRUE(cur->next());
        EXPECT_TRUE(cur->recNoKnown());
        EXPECT_EQ(cur->recNo(), 10);
        ASSERT_TRUE(cur->moveToRecNo(target + 10));
        EXPECT_EQ(cur->current().value(1).toString(), nameOfRank(target + 10)) << "the record after the gone one";
        EXPECT_EQ(cur->recordCount(), kRecords - 1);
    }
}
