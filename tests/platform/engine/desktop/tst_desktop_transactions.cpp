// STANDARD tables in long transactions, whose written pages the connection's journal holds until the
// commit: thousands of inserts, updates and deletes leave every index file holding each live record
// once in key order; a rollback leaves every file's bytes as they were; what the transaction wrote is
// seen by another program only once it is committed, while a post outside a transaction is on disk
// when it returns.
#include "support/QtPrinters.h"
#include "platform/core/Exception.h"
#include "platform/core/FileLayer.h"
#include "platform/engine/Driver.h"
#include "platform/engine/desktop/DesktopDriver.h"
#include "platform/engine/desktop/dbase/DbfTable.h"
#include "platform/engine/desktop/paradox/ParadoxTable.h"
#include "support/TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace vandra;
using namespace vandra::engine;

namespace {

std::unique_ptr<Connection> standard(const QString &folder)
{
    return connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), folder}});
}

struct TableCase {
    const char *table;
};
void PrintTo(const TableCase &c, std::ostream *os) { *os << c.table; }

class LongTransaction : public ::testing::TestWithParam<TableCase>
{
protected:
    void SetUp() override
    {
        TableDesc desc{table(),
                       {FieldDesc{QStringLiteral("ID"), ftInteger}, FieldDesc{QStringLiteral("Name"), ftString, 20}},
                       {IndexDesc{QString(), QStringLiteral("ID"), {}, TIndexOptions(ixPrimary | ixUnique), {}}}};
        if (isParadox())
            desc.indexes << IndexDesc{QStringLiteral("Name"), QStringLiteral("Name"), {}, {}, {}}
                         << IndexDesc{QStringLiteral("NameNoCase"), QStringLiteral("Name;ID"), {}, TIndexOptions(ixCaseInsensitive), {}};
        else
            desc.indexes << IndexDesc{QStringLiteral("BYNAME"), QStringLiteral("Name"), {}, {}, {}}
                         << IndexDesc{QStringLiteral("BYID"), QStringLiteral("ID"), {}, {}, {}};
        auto conn = standard(dir.path());
        conn->createTable(desc);
        auto cur = conn->openTable(table(), {}, false);
        for (int id = 1; id <= 200; ++id)
            insert(*cur, id * 10);
    }

    QString table() const { return QLatin1String(GetParam().table); }
    bool isParadox() const { return table().endsWith(QLatin1String(".db")); }

    void insert(Cursor &cur, int id)
    {
        cur.insertRecord({id, QStringLiteral("N%1").arg(id, 6, 10, QLatin1Char('0'))});
        names[id] = QStringLiteral("N%1").arg(id, 6, 10, QLatin1Char('0'));
    }

    // Thousands of inserts in a scattered key order (blocks and index pages split), posts that move
    // records in the name indexes, deletes: all in one transaction of `conn`, through `cur`.
    void work(Connection &conn, Cursor *cur)
    {
        conn.startTransaction();
        QRandomGenerator rng(7);
        std::vector<int> ids;
        for (int i = 0; i < 3000; ++i)
            ids.push_back(10001 + i * 3);
        std::shuffle(ids.begin(), ids.end(), rng);
        for (int id : ids)
            insert(*cur, id);
        for (int i = 0; i < 300; ++i) {
            const int id = ids[std::size_t(i * 7)];
            ASSERT_TRUE(cur->seek({id}, SeekMode::Exact)) << id;
            const QString renamed = QStringLiteral("M%1").arg(id, 6, 10, QLatin1Char('0'));
            cur->updateRecord({id, renamed});
            names[id] = renamed;
        }
        for (int i = 0; i < 300; ++i) {
            const int id = i % 2 ? ids[std::size_t(i * 9 + 1)] : (i + 1) * 10 / 2 * 2;
            if (!names.count(id) || !cur->seek({id}, SeekMode::Exact))
                continue;
            cur->deleteRecord();
            names.erase(id);
        }
    }

    // Each index file walked on its own: the live records it names (each once), in its key order.
    void expectIndexFilesTrue() const
    {
        std::unique_ptr<TableFile> file = isParadox() ? openParadoxTable(dir.file(table()), true) : openDbfTable(dir.file(table()), true);
        int walkedIndexes = 0;
        for (const IndexDesc &ix : file->indexes()) {
            auto order = file->openIndex(ix.name);
            if (!order)
                continue;
            SCOPED_TRACE(ix.name.toStdString());
            ++walkedIndexes;
            std::set<std::int64_t> recNos;
            std::map<int, QString> live;
            QStringList keys;
            QVector<QVariant> rec;
            for (bool ok = order->first(); ok; ok = order->next()) {
                EXPECT_TRUE(recNos.insert(order->recNo()).second) << "record " << order->recNo() << " twice";
                file->readRecord(order->recNo(), rec);
                if (file->isDeleted(order->recNo()))
                    continue;
                EXPECT_TRUE(live.emplace(rec.value(0).toInt(), rec.value(1).toString()).second) << "ID " << rec.value(0).toInt() << " twice";
                keys << (ix.fields == QLatin1String("ID") ? QStringLiteral("%1").arg(rec.value(0).toInt(), 8, 10, QLatin1Char('0'))
                                                          : rec.value(1).toString());
            }
            EXPECT_EQ(std::int64_t(recNos.size()), file->recordCount()) << "an index misses records";
            EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << "out of key order";
            EXPECT_TRUE(std::adjacent_find(keys.begin(), keys.end()) == keys.end()) << "a key twice";
            EXPECT_TRUE(live == names) << live.size() << " live records in the index, " << names.size() << " expected";
        }
        EXPECT_EQ(walkedIndexes, 3);
    }

    std::map<QString, QByteArray> files() const
    {
        std::map<QString, QByteArray> out;
        for (const QString &n : dir.entries())
            if (!n.startsWith(QLatin1Char('.')))
                out[n] = fs::readFile(dir.file(n));
        return out;
    }

    test::TempDir dir;
    std::map<int, QString> names;   // the live records by ID, as the work leaves them
};

} // namespace

TEST_P(LongTransaction, CommitKeepsEveryIndexFileTrue)
{
    {
        auto conn = standard(dir.path());
        work(*conn, conn->openTable(table(), {}, false).get());
        conn->commit();
    }
    expectIndexFilesTrue();
    auto check = standard(dir.path())->openTable(table(), {}, true);
    EXPECT_EQ(check->recordCount(), std::int64_t(names.size()));
    ASSERT_TRUE(check->locate({QStringLiteral("ID")}, {names.rbegin()->first}, {}));
    EXPECT_EQ(check->current().value(1).toString(), names.rbegin()->second);
}

TEST_P(LongTransaction, RollbackLeavesEveryFileAsItWas)
{
    const auto before = files();
    const auto namesBefore = names;
    {
        auto conn = standard(dir.path());
        auto cur = conn->openTable(table(), {}, false);
        work(*conn, cur.get());
        conn->rollback();
        // The table open across the rollback shows the table as it was.
        EXPECT_EQ(cur->recordCount(), 200);
        EXPECT_TRUE(cur->locate({QStringLiteral("ID")}, {10}, {}));
        EXPECT_FALSE(cur->locate({QStringLiteral("ID")}, {10001}, {}));
        ASSERT_TRUE(cur->last());
        EXPECT_EQ(cur->current().value(0).toInt(), 2000);
    }
    EXPECT_TRUE(files() == before) << "a file changed";
    names = namesBefore;
    expectIndexFilesTrue();
}

INSTANTIATE_TEST_SUITE_P(Formats, LongTransaction, ::testing::Values(TableCase{"Indexed.db"}, TableCase{"Tagged.dbf"}),
                         [](const ::testing::TestParamInfo<TableCase> &info) {
                             return QFileInfo(QLatin1String(info.param.table)).suffix().toStdString();
                         });

namespace {

class SeenElsewhere : public ::testing::TestWithParam<const char *>
{
protected:
    void SetUp() override
    {
        auto conn = standard(dir.path());
        conn->createTable(TableDesc{table(),
                                    {FieldDesc{QStringLiteral("ID"), ftInteger}, FieldDesc{QStringLiteral("City"), ftString, 20}},
                                    {IndexDesc{QString(), QStringLiteral("ID"), {}, TIndexOptions(ixPrimary | ixUnique), {}}}});
        auto cur = conn->openTable(table(), {}, false);
        for (int id = 1; id <= 10; ++id)
            cur->insertRecord({id, QStringLiteral("City %1").arg(id)});
    }
    QString table() const { return QLatin1String(GetParam()); }

    // What a program that opens the folder now reads: the record count and record 5's city, from a
    // child process of its own.
    QString readElsewhere() const
    {
        int out[2];
        if (::pipe(out) != 0)
            return QStringLiteral("<no pipe>");
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(out[0]);
            QByteArray answer = "<failed>";
            try {
                auto cur = standard(dir.path())->openTable(table(), {}, true);
                const qint64 count = cur->recordCount();
                answer = QByteArray::number(count) + ' '
                       + (cur->locate({QStringLiteral("ID")}, {5}, {}) ? cur->current().value(1).toString().toUtf8() : QByteArray("<missing>"));
            } catch (const std::exception &e) {
                answer = QByteArray("<error> ") + e.what();
            }
            const bool written = ::write(out[1], answer.constData(), size_t(answer.size())) == answer.size();
            ::_exit(written ? 0 : 1);
        }
        ::close(out[1]);
        QByteArray got;
        char buf[256];
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
            got.append(buf, n);
        ::close(out[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return QString::fromUtf8(got);
    }

    test::TempDir dir;
};

} // namespace

// Tables whose writes are in place (an ASCII table's replace its file whole, seen at once).
class SeenOnceCommitted : public SeenElsewhere
{
};

TEST_P(SeenOnceCommitted, AnotherProgramSeesATransactionOnlyOnceItIsCommitted)
{
    auto conn = standard(dir.path());
    auto cur = conn->openTable(table(), {}, false);
    conn->startTransaction();
    for (int id = 100; id < 140; ++id)
        cur->insertRecord({id, QStringLiteral("New %1").arg(id)});
    ASSERT_TRUE(cur->locate({QStringLiteral("ID")}, {5}, {}));
    cur->updateRecord({5, QStringLiteral("Changed")});
    // In this process the table shows the transaction's writes; elsewhere, the table as committed.
    EXPECT_EQ(standard(dir.path())->openTable(table(), {}, true)->recordCount(), 50);
    EXPECT_EQ(readElsewhere(), QStringLiteral("10 City 5"));
    conn->commit();
    EXPECT_EQ(readElsewhere(), QStringLiteral("50 Changed"));
}

TEST_P(SeenElsewhere, APostOutsideATransactionIsInTheFileWhenItReturns)
{
    auto conn = standard(dir.path());
    auto cur = conn->openTable(table(), {}, false);
    ASSERT_TRUE(cur->locate({QStringLiteral("ID")}, {5}, {}));
    cur->updateRecord({5, QStringLiteral("Posted")});
    EXPECT_EQ(readElsewhere(), QStringLiteral("10 Posted"));
    cur->insertRecord({77, QStringLiteral("Appended")});
    EXPECT_EQ(readElsewhere(), QStringLiteral("11 Posted"));
}

const auto suffixName = [](const ::testing::TestParamInfo<const char *> &info) {
    return QFileInfo(QLatin1String(info.param)).suffix().toStdString();
};
INSTANTIATE_TEST_SUITE_P(Formats, SeenElsewhere, ::testing::Values("Cities.db", "Cities.dbf", "Cities.txt"), suffixName);
INSTANTIATE_TEST_SUITE_P(Formats, SeenOnceCommitted, ::testing::Values("Cities.db", "Cities.dbf"), suffixName);
