// STANDARD tables and crashes: a child process writing a table is killed at each of its file calls in
// turn (one post, one append, a three-record transaction, in each format, and a dBASE table whose
// production .MDX holds tags); opening the folder afterwards must show the table exactly as it was
// before the write or exactly as the write left it, its index files included.
#include "support/QtPrinters.h"
#include "platform/core/Exception.h"
#include "platform/core/FileJournal.h"
#include "platform/core/FileLayer.h"
#include "platform/engine/Driver.h"
#include "platform/engine/desktop/DesktopDriver.h"
#include "platform/engine/desktop/dbase/DbfTable.h"
#include "platform/engine/desktop/paradox/ParadoxTable.h"
#include "support/CrashChild.h"
#include "support/TempDir.h"

#include <QDir>
#include <algorithm>
#include <numeric>
#include <gtest/gtest.h>

using namespace vandra;
using namespace vandra::engine;

namespace {

std::unique_ptr<Connection> standard(const QString &folder)
{
    return connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), folder}});
}

struct FormatCase {
    const char *table;
    bool memo;
    bool tags = false;   // dBASE: tags on Name and ID in a production .MDX
    bool secondaries = false;   // Paradox: secondary indexes in .Xnn/.XGn files beside the .PX
};
void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.table; }

class CrashedWrite : public ::testing::TestWithParam<FormatCase>
{
protected:
    void SetUp() override
    {
        const FormatCase &fc = GetParam();
        TableDesc desc{QLatin1String(fc.table),
                       {FieldDesc{QStringLiteral("ID"), ftInteger}, FieldDesc{QStringLiteral("Name"), ftString, 20}},
                       {IndexDesc{QString(), QStringLiteral("ID"), {}, TIndexOptions(ixPrimary | ixUnique), {}}}};
        if (fc.memo)
            desc.fields.append(FieldDesc{QStringLiteral("Notes"), ftMemo, 10});
        if (fc.tags)
            desc.indexes << IndexDesc{QStringLiteral("BYNAME"), QStringLiteral("Name"), {}, {}, {}}
                         << IndexDesc{QStringLiteral("BYID"), QStringLiteral("ID"), {}, {}, {}};
        if (fc.secondaries)
            desc.indexes << IndexDesc{QStringLiteral("Name"), QStringLiteral("Name"), {}, {}, {}}
                         << IndexDesc{QStringLiteral("NameNoCase"), QStringLiteral("Name;ID"), {}, TIndexOptions(ixCaseInsensitive), {}};
        {
            auto conn = standard(dir.path());
            conn->createTable(desc);
            auto cur = conn->openTable(QLatin1String(fc.table), {}, false);
            for (int i = 1; i <= 30; ++i)
                cur->insertRecord(record(i * 10, QStringLiteral("name %1").arg(i), QStringLiteral("memo of %1 ").arg(i).repeated(i)));
        }
        for (const QString &name : dir.entries())
            pristine.insert(name, fs::readFile(dir.file(name)));
        before = contents();
    }

    Values record(int id, const QString &name, const QString &memo) const
    {
        Values v{id, name};
        if (GetParam().memo)
            v.append(memo);
        return v;
    }

    void restore()
    {
        for (const QString &name : dir.entries())
            if (!pristine.contains(name))
                fs::remove(dir.file(name));
        for (auto it = pristine.cbegin(); it != pristine.cend(); ++it)
            fs::atomicWrite(dir.file(it.key()), it.value());
    }

    // Every record as text, in primary order, read by a new connection (which recovers the folder).
    QStringList contents() const
    {
        auto conn = standard(dir.path());
        auto cur = conn->openTable(QLatin1String(GetParam().table), {}, true);
        QStringList out;
        for (bool ok = cur->first(); ok; ok = cur->next()) {
            QStringList fields;
            for (const QVariant &v : cur->current())
                fields << v.toString();
            out << fields.join(QLatin1Char('|'));
        }
        out << QStringLiteral("count=%1").arg(cur->recordCount());
        if (GetParam().tags) {
            // The records in the order of the name tag, and whether each tag of the index file holds
            // every record exactly once.
            OrderSpec byName;
            byName.fields = {QStringLiteral("Name")};
            byName.indexName = QStringLiteral("BYNAME");
            auto ordered = conn->openTable(QLatin1String(GetParam().table), byName, true);
            QStringList names;
            for (bool ok = ordered->first(); ok; ok = ordered->next())
                names << ordered->current().value(1).toString();
            out << QStringLiteral("by name: ") + names.join(QLatin1Char(','));
            out << (std::is_sorted(names.begin(), names.end()) ? QStringLiteral("in order") : QStringLiteral("OUT OF ORDER"));
            auto file = openDbfTable(dir.file(QLatin1String(GetParam().table)), true);
            for (const IndexDesc &ix : file->indexes()) {
                auto order = file->openIndex(ix.name);
                if (!order)
                    continue;
                std::vector<std::int64_t> recNos;
                order->collect(recNos);
                std::sort(recNos.begin(), recNos.end());
                std::vector<std::int64_t> all(std::size_t(file->recordCount()));
                std::iota(all.begin(), all.end(), 0);
                out << ix.name + (recNos == all ? QStringLiteral(" whole") : QStringLiteral(" broken"));
            }
        }
        // Each index file the Paradox codec keeps, walked: the IDs in its order.
        if (GetParam().secondaries) {
            auto file = openParadoxTable(dir.file(QLatin1String(GetParam().table)), true);
            for (const IndexDesc &ix : file->indexes()) {
                auto order = file->openIndex(ix.name);
                if (!order)
                    continue;
                QStringList ids;
                QVector<QVariant> rec;
                for (bool ok = order->first(); ok; ok = order->next()) {
                    file->readRecord(order->recNo(), rec);
                    ids << rec.value(0).toString();
                }
                out << QStringLiteral("index %1 (%2 entries): %3").arg(ix.name).arg(order->count()).arg(ids.join(QLatin1Char(',')));
            }
        }
        return out;
    }

    QStringList leftovers() const
    {
        QStringList out;
        for (const QString &n : dir.entries())
            if (fs::Journal::isJournalFileName(n))
                out << n;
        return out;
    }

    // Kills the child at every file call of `work` and checks what the folder shows afterwards: the
    // table as before, as after, or as one of `between` (the states after the steps of a
    // multi-step work) left it.
    void killAtEveryCall(const std::function<void(Connection &, Cursor &)> &work, const QList<QStringList> &between = {})
    {
        const auto run = [&] {
            auto conn = standard(dir.path());
            auto cur = conn->openTable(QLatin1String(GetParam().table), {}, false);
            work(*conn, *cur);
        };
        run();
        const QStringList after = contents();
        ASSERT_NE(after, before);
        ASSERT_FALSE(after.contains(QStringLiteral("OUT OF ORDER")) || after.join('\n').contains(QStringLiteral(" broken")))
            << after.join('\n').toStdString();
        restore();
        const int calls = test::countFileCalls(run);
        ASSERT_GT(calls, 5);
        int asBefore = 0, asAfter = 0;
        for (int nth = 1; nth <= calls; ++nth) {
            restore();
            ASSERT_EQ(test::runKilledAt(nth, run), test::ChildEnd::Killed) << "call " << nth << " of " << calls;
            QStringList now;
            try {
                now = contents();
            } catch (const Exception &e) {
                ADD_FAILURE() << "unreadable after a kill at call " << nth << ": " << e.what();
                continue;
            }
            EXPECT_TRUE(now == before || now == after || between.contains(now)) << "kill at call " << nth << " of " << calls << " left:\n"
                                                       << now.join('\n').toStdString();
            asBefore += now == before;
            asAfter += now == after;
            EXPECT_TRUE(leftovers().isEmpty()) << "call " << nth << ": " << leftovers().join(',').toStdString();
        }
        EXPECT_GT(asBefore, 0);
        EXPECT_GT(asAfter, 0);
    }

    test::TempDir dir;
    QMap<QString, QByteArray> pristine;
    QStringList before;
};

bool moveToId(Cursor &cur, int id)
{
    for (bool ok = cur.first(); ok; ok = cur.next())
        if (cur.current().value(0).toInt() == id)
            return true;
    return false;
}

} // namespace

TEST_P(CrashedWrite, OnePost)
{
    killAtEveryCall([this](Connection &, Cursor &cur) {
        ASSERT_TRUE(moveToId(cur, 70));
        cur.updateRecord(record(70, QStringLiteral("changed"), QStringLiteral("a longer memo than before ").repeated(20)));
    });
}

TEST_P(CrashedWrite, OneAppend)
{
    killAtEveryCall([this](Connection &, Cursor &cur) {
        cur.insertRecord(record(15, QStringLiteral("appended"), QStringLiteral("new memo")));
    });
}

TEST_P(CrashedWrite, ThreeRecordTransaction)
{
    killAtEveryCall([this](Connection &conn, Cursor &cur) {
        conn.startTransaction();
        cur.insertRecord(record(999, QStringLiteral("inserted"), QStringLiteral("inserted memo")));
        ASSERT_TRUE(moveToId(cur, 30));
        cur.updateRecord(record(30, QStringLiteral("updated"), QStringLiteral("updated memo")));
        ASSERT_TRUE(moveToId(cur, 50));
        cur.deleteRecord();
        conn.commit();
    });
}

// Writes outside a transaction share one journal, cut back after each: a kill in the second of two
// posts leaves the first one done and the second either done or not.
TEST_P(CrashedWrite, TwoPostsInARow)
{
    const auto first = [this](Cursor &cur) {
        ASSERT_TRUE(moveToId(cur, 40));
        cur.updateRecord(record(40, QStringLiteral("first post"), QStringLiteral("memo of the first post")));
    };
    {
        auto conn = standard(dir.path());
        auto cur = conn->openTable(QLatin1String(GetParam().table), {}, false);
        first(*cur);
    }
    const QStringList afterFirst = contents();
    restore();
    killAtEveryCall(
        [&](Connection &, Cursor &cur) {
            first(cur);
            ASSERT_TRUE(moveToId(cur, 80));
            cur.updateRecord(record(80, QStringLiteral("second post"), QStringLiteral("memo of the second post")));
        },
        {afterFirst});
}

INSTANTIATE_TEST_SUITE_P(Formats, CrashedWrite,
                         ::testing::Values(FormatCase{"Keyed.db", true}, FormatCase{"Indexed.db", false, false, true},
                                           FormatCase{"Table.dbf", true}, FormatCase{"Table.txt", false},
                                           FormatCase{"Tagged.dbf", false, true}),
                         [](const ::testing::TestParamInfo<FormatCase> &info) {
                             return QFileInfo(QLatin1String(info.param.table)).suffix().toStdString()
                                  + (info.param.tags ? "_mdx" : "") + (info.param.secondaries ? "_indexed" : "");
                         });
