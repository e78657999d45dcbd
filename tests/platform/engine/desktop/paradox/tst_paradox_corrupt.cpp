// Hand-made corrupt files, each made from a good table by truncating or patching bytes: every one
// must give an EDBEngineError that names the file and what is wrong, never a crash, a hang or a
// read out of bounds (run this under the address-sanitizer build too).
#include "platform/engine/desktop/paradox/ParadoxTable.h"
#include "platform/core/Exception.h"
#include "platform/core/FileLayer.h"
#include "support/TempDir.h"

#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <functional>

using namespace vandra::engine;
using vandra::test::TempDir;

namespace {

void put16(QByteArray &b, int at, int v) { b[at] = char(v & 0xFF); b[at + 1] = char((v >> 8) & 0xFF); }
void put32(QByteArray &b, int at, quint32 v) { for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF); }
int get16(const QByteArray &b, int at) { return quint8(b[at]) | (quint8(b[at + 1]) << 8); }

constexpr int RecordSize = 4 + 20 + 11;   // Id I4, Name A20, Note M11 (1 byte inline)

// A keyed table of 300 records in three 4 KiB blocks; record 0 has a memo in the .MB.
struct GoodTable {
    TempDir dir;
    QString db = dir.file(QStringLiteral("good.db"));
    QString mb = dir.file(QStringLiteral("good.mb"));
    QByteArray dbBytes, mbBytes;
    int headerSize = 0;
    GoodTable()
    {
        TableDesc d;
        d.fields = {{QStringLiteral("Id"), ftInteger}, {QStringLiteral("Name"), ftString, 20}, {QStringLiteral("Note"), ftMemo, 1}};
        d.indexes = {{QString(), QStringLiteral("Id"), QString(), ixPrimary | ixUnique, QString()}};
        createParadoxTable(db, d);
        auto t = openParadoxTable(db);
        auto *px = dynamic_cast<ParadoxTableFile *>(t.get());
        int i = 0;
        px->appendRecords([&](QVector<QVariant> &v) {
            v = {i, QStringLiteral("name %1").arg(i), i == 0 ? QVariant(QStringLiteral("a memo that lives in the blob file")) : QVariant()};
            return ++i <= 300;
        });
        t.reset();
        dbBytes = vandra::fs::readFile(db);
        mbBytes = vandra::fs::readFile(mb);
        headerSize = get16(dbBytes, 2);
    }
    int block(int n) const { return headerSize + (n - 1) * 4096; }
    int record0() const { return block(1) + 6; }
};

struct CorruptCase {
    const char *name;
    std::function<void(GoodTable &, QByteArray &db, QByteArray &mb)> patch;
    const char *reason;       // part of the message
    bool onRead = false;      // the table opens; reading record 0 fails
};

std::vector<CorruptCase> corruptCases()
{
    return {
        {"empty file", [](GoodTable &, QByteArray &db, QByteArray &) { db.clear(); }, "truncated header"},
        {"truncated header", [](GoodTable &, QByteArray &db, QByteArray &) { db.truncate(50); }, "truncated header"},
        {"truncated in field names", [](GoodTable &, QByteArray &db, QByteArray &) { db.truncate(0x100); }, "header size"},
        {"field count zero", [](GoodTable &, QByteArray &db, QByteArray &) { put16(db, 0x21, 0); }, "field count"},
        {"field count 300", [](GoodTable &, QByteArray &db, QByteArray &) { put16(db, 0x21, 300); }, "field count"},
        {"field count one more", [](GoodTable &, QByteArray &db, QByteArray &) { put16(db, 0x21, 4); }, "field 4"},
        {"record size off by one", [](GoodTable &, QByteArray &db, QByteArray &) { put16(db, 0, RecordSize + 1); }, "record size"},
        {"record size zero", [](GoodTable &, QByteArray &db, QByteArray &) { put16(db, 0, 0); }, "record size"},
        {"record size beyond block", [](GoodTable &, QByteArray &db, QByteArray &) { put16(db, 0, 60000); }, "record size"},
        {"block size byte", [](GoodTable &, QByteArray &db, QByteArray &) { db[5] = char(7); }, "block size"},
        {"header size beyond file", [](GoodTable &, QByteArray &db, QByteArray &) { put16(db, 2, 0xF000); }, "header size"},
        {"unknown field type", [](GoodTable &, QByteArray &db, QByteArray &) { db[0x78] = char(0x30); }, "unknown type"},
        {"alpha size zero", [](GoodTable &, QByteArray &db, QByteArray &) { db[0x7B] = char(0); }, "invalid size"},
        {"key fields beyond fields", [](GoodTable &, QByteArray &db, QByteArray &) { put16(db, 0x23, 9); }, "key field count"},
        {"version byte", [](GoodTable &, QByteArray &db, QByteArray &) { db[0x39] = char(99); }, "version"},
        {"index file type", [](GoodTable &, QByteArray &db, QByteArray &) { db[4] = char(1); }, "index file"},
        {"unknown file type", [](GoodTable &, QByteArray &db, QByteArray &) { db[4] = char(42); }, "file type"},
        {"bad code page", [](GoodTable &, QByteArray &db, QByteArray &) { put16(db, 0x6A, 12345); }, "code page"},
        {"encrypted", [](GoodTable &, QByteArray &db, QByteArray &) { put32(db, 0x5C, 0x12345678); }, "encrypted"},
        {"first block out of range", [](GoodTable &, QByteArray &db, QByteArray &) { put16(db, 0x0E, 99); }, "out of range"},
        {"next block out of range", [](GoodTable &g, QByteArray &db, QByteArray &) { put16(db, g.block(1), 77); }, "out of range"},
        {"chain loops to itself", [](GoodTable &g, QByteArray &db, QByteArray &) { put16(db, g.block(1), 1); }, "loops"},
        {"chain loops back", [](GoodTable &g, QByteArray &db, QByteArray &) { put16(db, g.block(3), 1); }, "loops"},
        {"record count beyond the file", [](GoodTable &, QByteArray &db, QByteArray &) { put32(db, 0x06, 100000000); }, "does not fit"},
        {"record count one more", [](GoodTable &, QByteArray &db, QByteArray &) { put32(db, 0x06, 301); }, "header says 301"},
        {"block record count not a multiple", [](GoodTable &g, QByteArray &db, QByteArray &) { put16(db, g.block(1) + 4, 7); }, "invalid record count"},
        {"block record count too big", [](GoodTable &g, QByteArray &db, QByteArray &) { put16(db, g.block(1) + 4, RecordSize * 200); }, "invalid record count"},
        {"data truncated", [](GoodTable &g, QByteArray &db, QByteArray &) { db.truncate(g.block(3) + 100); }, "past the end"},
        {"last block header cut", [](GoodTable &g, QByteArray &db, QByteArray &) { db.truncate(g.block(3) + 3); }, "past the end"},
        {"blob offset past end of .MB", [](GoodTable &g, QByteArray &db, QByteArray &) { put32(db, g.record0() + 25, 0x7FFFFFFF); }, "past the end", true},
        {"blob length beyond its block", [](GoodTable &g, QByteArray &db, QByteArray &) { put32(db, g.record0() + 29, 0x00FFFFFF); }, "does not match", true},
        {"inline blob longer than inline part", [](GoodTable &g, QByteArray &db, QByteArray &) { put32(db, g.record0() + 25, 0); }, "no blob file offset", true},
        {"blob block type", [](GoodTable &, QByteArray &, QByteArray &mb) { mb[4096] = char(9); }, "not a blob block", true},
        {"blob block count", [](GoodTable &, QByteArray &, QByteArray &mb) { mb[4097] = char(0); mb[4098] = char(0); }, "does not fit", true},
        {"blob file truncated", [](GoodTable &, QByteArray &, QByteArray &mb) { mb.truncate(4096 + 20); }, "past the end", true},
        {"suballocation entry", [](GoodTable &g, QByteArray &db, QByteArray &mb) { mb[4096] = char(3); db[g.record0() + 25] = char(5); }, "length", true},
    };
}

class ParadoxCorrupt : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(ParadoxCorrupt, IsReportedNamingTheFileAndTheFault)
{
    const CorruptCase &c = GetParam();
    GoodTable g;
    QByteArray db = g.dbBytes, mb = g.mbBytes;
    c.patch(g, db, mb);
    vandra::fs::atomicWrite(g.db, db);
    vandra::fs::atomicWrite(g.mb, mb);
    try {
        auto t = openParadoxTable(g.db, true);
        ASSERT_TRUE(c.onRead) << "opened a corrupt table";
        QVector<QVariant> row;
        t->readRecord(0, row);
        FAIL() << "read a corrupt blob";
    } catch (const EDBEngineError &e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String(c.reason))) << e.what();
        EXPECT_TRUE(e.Message().contains(g.db)) << e.what();   // blob errors name the .MB as well
        if (mb != g.mbBytes) {
            EXPECT_TRUE(e.Message().contains(g.mb)) << e.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParadoxCorrupt, ::testing::ValuesIn(corruptCases()),
                         [](const ::testing::TestParamInfo<CorruptCase> &i) {
                             std::string n = i.param.name;
                             for (char &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

TEST(ParadoxCorrupt, GoodTableOfTheCasesReadsCompletely)
{
    // The corrupt cases start from this file: it must be good, or they prove nothing.
    GoodTable g;
    auto t = openParadoxTable(g.db, true);
    ASSERT_EQ(t->recordCount(), 300);
    QVector<QVariant> row;
    t->readRecord(0, row);
    EXPECT_EQ(row[2].toString(), QStringLiteral("a memo that lives in the blob file"));
    EXPECT_EQ(get16(g.dbBytes, 0x0C), 3);   // three data blocks, so the chain cases have a chain
}

// Random damage to header, block headers and blob file: the outcome is a table that reads
// completely or an engine error; nothing else (crashes and hangs show up as test failures).
TEST(ParadoxCorrupt, RandomByteDamageNeverCrashes)
{
    GoodTable g;
    QRandomGenerator rng(20240229);
    for (int round = 0; round < 300; ++round) {
        QByteArray db = g.dbBytes, mb = g.mbBytes;
        const int flips = 1 + int(rng.bounded(4));
        for (int i = 0; i < flips; ++i) {
            const bool inHeader = rng.bounded(3) != 0;
            QByteArray &target = (rng.bounded(5) == 0) ? mb : db;
            const int limit = (inHeader && &target == &db) ? g.headerSize : int(target.size());
            target[int(rng.bounded(limit))] = char(rng.bounded(256));
        }
        if (rng.bounded(6) == 0)
            db.truncate(int(rng.bounded(int(db.size()))));
        vandra::fs::atomicWrite(g.db, db);
        vandra::fs::atomicWrite(g.mb, mb);
        try {
            auto t = openParadoxTable(g.db, true);
            QVector<QVariant> row;
            for (std::int64_t r = 0; r < t->recordCount(); ++r)
                t->readRecord(r, row);
            t->scan(0, [&](std::int64_t, const RecordView &v) {
                for (int f = 0; f < t->fields().size(); ++f) {
                    v.isNull(f);
                    v.asInt64(f);
                    v.asDouble(f);
                    v.asBytes(f);
                }
                return true;
            });
        } catch (const EDBEngineError &) {
        }
    }
}

} // namespace

// A large table's block chain is followed as records are reached, not at open: a loop far down the
// chain is then reported when the reading gets there (naming the file and the fault), and a write,
// which needs the whole chain, is refused before it changes anything.
TEST(ParadoxCorrupt, ALateChainFaultOfALargeTableIsReportedWhenReached)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("large.db"));
    TableDesc d;
    d.fields = {{QStringLiteral("Id"), ftInteger}, {QStringLiteral("Name"), ftString, 40}};
    d.indexes = {{QString(), QStringLiteral("Id"), QString(), ixPrimary | ixUnique, QString()}};
    createParadoxTable(path, d);
    {
        auto t = openParadoxTable(path);
        int i = 0;
        dynamic_cast<ParadoxTableFile &>(*t).appendRecords([&](QVector<QVariant> &v) {
            v = {i, QStringLiteral("name %1").arg(i)};
            return ++i <= 40000;
        });
    }
    QByteArray db = vandra::fs::readFile(path);
    const int headerSize = get16(db, 0x02), blockSize = db[0x05] * 1024;
    ASSERT_GT(get16(db, 0x0C), 400);
    const int block = 400;   // its "next" word points back to the first block
    db[headerSize + (block - 1) * blockSize] = 1;
    db[headerSize + (block - 1) * blockSize + 1] = 0;
    vandra::fs::atomicWrite(path, db);

    auto t = openParadoxTable(path);
    QVector<QVariant> row;
    t->readRecord(0, row);
    EXPECT_EQ(row[1].toString(), QStringLiteral("name 0"));
    const auto expectLoop = [&](const std::function<void()> &f, const char *what) {
        try {
            f();
            ADD_FAILURE() << what << " went through a looping chain";
        } catch (const EDBEngineError &e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("loops back"))) << e.what();
            EXPECT_TRUE(e.Message().contains(path)) << e.what();
        }
    };
    expectLoop([&] { t->scan(0, [](std::int64_t, const RecordView &) { return true; }); }, "a scan");
    auto w = openParadoxTable(path);
    expectLoop([&] { w->appendRecord({-1, QStringLiteral("first")}); }, "an append");
    EXPECT_EQ(vandra::fs::readFile(path), db) << "the refused write changed the file";
}
