// Hand-made corrupt files, each made from a good table by truncating or patching bytes: every one gives
// an EDBEngineError naming the file and the fault, on open or on the read that meets the damage.
#include "DbfTestUtil.h"

#include "platform/core/Exception.h"
#include "platform/engine/desktop/dbase/DbfFormat.h"
#include "support/TempDir.h"

#include <functional>

using namespace vandra;
using namespace vandra::engine;

namespace {

// A good dBASE IV table with a memo: C(10), N(8,2), D, M; three records.
void makeGoodTable(const QString &path)
{
    auto f = [](const char *n, TFieldType t, int size = 0, int prec = 0) {
        FieldDesc d;
        d.name = QString::fromLatin1(n);
        d.type = t;
        d.size = size;
        d.precision = prec;
        return d;
    };
    createDbfTable(path, TableDesc{{}, {f("NAME", ftString, 10), f("AMOUNT", ftBCD, 8, 2), f("DAY", ftDate), f("NOTE", ftMemo)}, {}});
    auto t = openDbfTable(path);
    for (int i = 0; i < 3; ++i)
        t->appendRecord({QStringLiteral("n%1").arg(i), 1.5 * i, QDate(2020, 1, 1 + i), QStringLiteral("memo %1").arg(i)});
}

void putLe16(QByteArray &b, int at, int v) { dbf::putLe16(reinterpret_cast<unsigned char *>(b.data()) + at, std::uint16_t(v)); }
void putLe32(QByteArray &b, int at, std::uint32_t v) { dbf::putLe32(reinterpret_cast<unsigned char *>(b.data()) + at, v); }

// Offsets in the good table: header 32 + 4*32 + 1 = 161; record 1 + 10 + 8 + 8 + 10 = 37.
constexpr int kHeader = 161;
constexpr int kRecord = 37;
constexpr int kMemoField = 1 + 10 + 8 + 8;

struct Corruption {
    const char *name;
    bool memoFile;                                // patch the .dbt instead of the .dbf
    std::function<void(QByteArray &)> patch;
    const char *message;                          // part of the error
    bool onRead;                                  // raised when the records are read, not on open
};

const Corruption kCorruptions[] = {
    {"empty file", false, [](QByteArray &b) { b.clear(); }, "header is truncated (0 bytes", false},
    {"truncated header", false, [](QByteArray &b) { b.truncate(20); }, "header is truncated (20 bytes", false},
    {"not a table", false, [](QByteArray &b) { b[0] = 'P'; }, "not a dBASE table (version byte 0x50)", false},
    {"encrypted", false, [](QByteArray &b) { b[15] = 1; }, "table is encrypted", false},
    {"header length too small", false, [](QByteArray &b) { putLe16(b, 8, 40); }, "header length 40 is too small", false},
    {"header length past the end", false, [](QByteArray &b) { putLe16(b, 8, 60000); }, "header length 60000 goes beyond the end of the file", false},
    {"record length zero", false, [](QByteArray &b) { putLe16(b, 10, 0); }, "record length 0 is out of range", false},
    {"record length shorter than fields", false, [](QByteArray &b) { putLe16(b, 10, 20); }, "beyond the record length 20", false},
    {"record count beyond the file", false, [](QByteArray &b) { putLe32(b, 4, 4); }, "record count 4 goes beyond the end of the file", false},
    {"huge record count", false, [](QByteArray &b) { putLe32(b, 4, 0xFFFFFFFF); }, "record count 4294967295 goes beyond", false},
    {"truncated records", false, [](QByteArray &b) { b.truncate(kHeader + kRecord + 5); }, "record count 3 goes beyond the end of the file", false},
    {"field length past the record", false, [](QByteArray &b) { b[32 + 16] = char(200); }, "field 1 (NAME) ends at byte 201", false},
    {"no field descriptors", false, [](QByteArray &b) { b[32] = 0x0D; }, "table has no fields", false},
    {"field without a name", false, [](QByteArray &b) { std::memset(b.data() + 64, 0, 11); }, "field 2 has no name", false},
    {"date field too short", false, [](QByteArray &b) { b[96 + 16] = 4; b[32 + 16] = 14; }, "date field DAY is 4 bytes long", false},
    {"memo reference size", false, [](QByteArray &b) { b[128 + 16] = 6; b[32 + 16] = 14; }, "memo field NOTE is 6 bytes long", false},
    {"unknown code page", false, [](QByteArray &b) { b[29] = char(0xEE); }, "unknown code page (language driver 0xee)", false},
    {"bad number", false, [](QByteArray &b) { std::memcpy(b.data() + kHeader + 11, "12x45.00", 8); }, "record 0, field AMOUNT: invalid number", true},
    {"bad date", false, [](QByteArray &b) { std::memcpy(b.data() + kHeader + kRecord + 19, "20201341", 8); }, "record 1, field DAY: invalid date", true},
    {"memo block past the end", false, [](QByteArray &b) { std::memcpy(b.data() + kHeader + kMemoField, "0000099999", 10); },
     "memo block 99999 is past the end of the memo file", true},
    {"memo block number not a number", false, [](QByteArray &b) { std::memcpy(b.data() + kHeader + kMemoField, "00000x0001", 10); },
     "record 0, field NOTE: invalid memo block number", true},
    {"memo length past the end", true, [](QByteArray &b) { putLe32(b, 512 + 4, 0x7FFFFFFF); }, "memo block 1 claims", true},
    {"memo length below its header", true, [](QByteArray &b) { putLe32(b, 512 + 4, 3); }, "memo block 1 has an invalid length 3", true},
    {"memo file truncated", true, [](QByteArray &b) { b.truncate(4); }, "memo file header is truncated (4 bytes)", false},
};

class DbfCorrupt : public ::testing::TestWithParam<Corruption>
{
};

TEST_P(DbfCorrupt, IsAnErrorNamingTheFileAndTheFault)
{
    const Corruption &c = GetParam();
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("t.dbf"));
    makeGoodTable(path);
    const QString target = c.memoFile ? dir.file(QStringLiteral("t.dbt")) : path;
    QByteArray bytes = test::fileBytes(target);
    ASSERT_EQ(c.memoFile ? bytes.size() % 512 : bytes.size(), c.memoFile ? 0 : kHeader + 3 * kRecord + 1) << "layout assumed by the table";
    c.patch(bytes);
    test::writeBytes(target, bytes);

    bool opened = false;
    try {
        auto t = openDbfTable(path, true);
        opened = true;
        test::readAll(*t);
        t->scan(0, [&](std::int64_t, const RecordView &v) {
            for (int i = 0; i < t->fields().size(); ++i) {
                v.value(i);
                v.asBytes(i);
            }
            return true;
        });
        ADD_FAILURE() << "no error";
    } catch (const EDBEngineError &e) {
        // A block the memo file does not have is reported against the memo file.
        const bool namesMemo = c.memoFile || QLatin1String(c.message).startsWith(QLatin1String("memo block 99999"));
        EXPECT_TRUE(e.Message().startsWith(namesMemo ? dir.file(QStringLiteral("t.dbt")) : path)) << e.what();
        EXPECT_TRUE(e.Message().contains(QLatin1String(c.message))) << e.what();
        EXPECT_EQ(opened, c.onRead) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DbfCorrupt, ::testing::ValuesIn(kCorruptions), [](const auto &info) {
    std::string s = info.param.name;
    for (char &ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return s;
});

// Regression (found by fuzz_dbase): a varchar field outside Visual FoxPro has no _NullFlags column to
// hold its length; reading and writing it must not look for one.
TEST(DbfCorruptRegression, VarcharFieldOutsideVisualFoxPro)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("t.dbf"));
    makeGoodTable(path);
    QByteArray b = test::fileBytes(path);
    b[32 + 11] = 'V';   // NAME becomes V(10)
    test::writeBytes(path, b);
    auto t = openDbfTable(path);
    EXPECT_EQ(test::readAll(*t)[1][0], QVariant(QStringLiteral("n1")));
    t->updateRecord(1, {QStringLiteral("changed"), 2.0, QDate(2021, 1, 1), QVariant()});
    EXPECT_EQ(test::readAll(*t)[1][0], QVariant(QStringLiteral("changed")));
}

// Regression (found by fuzz_dbase): a number too large for asInt64 is an error, not a wrapped value.
TEST(DbfCorruptRegression, HugeNumberAsInt64)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("t.dbf"));
    makeGoodTable(path);
    QByteArray b = test::fileBytes(path);
    std::memcpy(b.data() + kHeader + 11, "9.8e+050", 8);
    test::writeBytes(path, b);
    auto t = openDbfTable(path, true);
    t->scan(0, [&](std::int64_t, const RecordView &v) {
        EXPECT_DOUBLE_EQ(v.asDouble(1), 9.8e50);
        EXPECT_THROW(v.asInt64(1), EDBEngineError);
        return false;
    });
}

// Every truncation of a good table, byte by byte: opening and reading never crashes and reports
// either the table as it is or an error.
TEST(DbfCorruptTruncation, EveryLengthIsReadOrRefused)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("t.dbf"));
    makeGoodTable(path);
    const QByteArray bytes = test::fileBytes(path);
    int refused = 0;
    for (int len = 0; len <= bytes.size(); ++len) {
        test::writeBytes(path, bytes.left(len));
        try {
            auto t = openDbfTable(path, true);
            test::readAll(*t);
        } catch (const EDBEngineError &) {
            ++refused;
        }
    }
    EXPECT_EQ(refused, bytes.size() - 1) << "only the end-of-file marker may go missing";
}

} // namespace
