// Files as other programs write them: binary memo pointers, headers other readers accept (a record
// length without the deletion flag, a stray decimals byte on a FoxPro character field, a table without
// fields, dBASE II). Each file is built byte by byte, so the test says exactly what is on disk.
#include "DbfTestUtil.h"

#include "platform/core/Exception.h"
#include "platform/engine/desktop/dbase/DbfFormat.h"
#include "platform/engine/TableCodePage.h"
#include "support/TempDir.h"

using namespace vandra;
using namespace vandra::engine;

namespace {

struct RawField {
    const char *name;
    char type;
    int length;
    int decimals = 0;
    int flags = 0;
};

// A dBASE III-layout table (32-byte descriptors). `recordLength` < 0 means the true one.
QByteArray buildDbf(unsigned char version, const std::vector<RawField> &fields, const std::vector<QByteArray> &records,
                    int recordLength = -1, unsigned char langDriver = 0x03)
{
    int rl = 1;
    for (const RawField &f : fields)
        rl += f.length;
    const int stored = recordLength < 0 ? rl : recordLength;
    const int headerLength = 32 + 32 * int(fields.size()) + 1;
    QByteArray b(headerLength, '\0');
    auto *h = reinterpret_cast<unsigned char *>(b.data());
    h[0] = version;
    h[1] = 99; h[2] = 1; h[3] = 1;
    dbf::putLe32(h + 4, std::uint32_t(records.size()));
    dbf::putLe16(h + 8, std::uint16_t(headerLength));
    dbf::putLe16(h + 10, std::uint16_t(stored));
    h[29] = langDriver;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        unsigned char *d = h + 32 + 32 * i;
        std::memcpy(d, fields[i].name, std::strlen(fields[i].name));
        d[11] = static_cast<unsigned char>(fields[i].type);
        d[16] = static_cast<unsigned char>(fields[i].length);
        d[17] = static_cast<unsigned char>(fields[i].decimals);
        d[18] = static_cast<unsigned char>(fields[i].flags);
    }
    h[headerLength - 1] = dbf::kHeaderTerminator;
    for (const QByteArray &r : records)
        b += r;
    b += char(dbf::kEndOfFile);
    return b;
}

QByteArray le32Bytes(std::uint32_t v)
{
    QByteArray b(4, '\0');
    dbf::putLe32(reinterpret_cast<unsigned char *>(b.data()), v);
    return b;
}

// A FoxPro memo file with 64-byte blocks and one text memo at each given block.
QByteArray buildFpt(const std::vector<std::pair<std::uint32_t, QByteArray>> &memos)
{
    constexpr int kBlock = 64;
    std::uint32_t end = 512 / kBlock;
    for (const auto &m : memos)
        end = std::max<std::uint32_t>(end, m.first + 1 + std::uint32_t(m.second.size() + 8) / kBlock);
    QByteArray b(int(end) * kBlock, '\0');
    auto *p = reinterpret_cast<unsigned char *>(b.data());
    dbf::putBe32(p, end);
    p[6] = 0; p[7] = kBlock;
    for (const auto &m : memos) {
        unsigned char *at = p + m.first * kBlock;
        dbf::putBe32(at, 1);
        dbf::putBe32(at + 4, std::uint32_t(m.second.size()));
        std::memcpy(at + 8, m.second.constData(), std::size_t(m.second.size()));
    }
    return b;
}

QVariant valueOf(TableFile &t, std::int64_t rec, const char *field)
{
    QVector<QVariant> v;
    t.readRecord(rec, v);
    for (int i = 0; i < t.fields().size(); ++i)
        if (t.fields()[i].name == QLatin1String(field))
            return v[i];
    ADD_FAILURE() << "no field " << field;
    return {};
}

TEST(DbfBinaryMemoPointers, ReadAsLittleEndianBlockNumbers)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("notes.dbf"));
    // Block 32 is 20 00 00 00: its first byte is a space, the rest are zeros, yet it is a number.
    const std::vector<QByteArray> recs = {
        " Alpha" + le32Bytes(32),
        " Beta " + le32Bytes(9),
        " Gamma" + le32Bytes(0),
        " Delta" + QByteArray("    "),
    };
    test::writeBytes(path, buildDbf(0x30, {{"NAME", 'C', 5}, {"NOTE", 'M', 4}}, recs));
    test::writeBytes(dir.file(QStringLiteral("notes.fpt")),
                     buildFpt({{32, QByteArray("the memo at block thirty-two")}, {9, QByteArray("nine")}}));
    auto t = openDbfTable(path, true);
    EXPECT_EQ(valueOf(*t, 0, "NOTE"), QStringLiteral("the memo at block thirty-two"));
    EXPECT_EQ(valueOf(*t, 1, "NOTE"), QStringLiteral("nine"));
    EXPECT_FALSE(valueOf(*t, 2, "NOTE").isValid());
    EXPECT_FALSE(valueOf(*t, 3, "NOTE").isValid());
    // The scan path agrees, null flags included.
    std::vector<bool> nulls;
    t->scan(0, [&](std::int64_t, const RecordView &v) { nulls.push_back(v.isNull(1)); return true; });
    EXPECT_EQ(nulls, (std::vector<bool>{false, false, true, true}));
}

TEST(DbfBinaryMemoPointers, AnAbsentBlockIsAnErrorOnThatFieldNotARefusedTable)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("notes.dbf"));
    test::writeBytes(path, buildDbf(0x30, {{"NAME", 'C', 5}, {"NOTE", 'M', 4}}, {" Alpha" + le32Bytes(9), " Beta " + le32Bytes(4000)}));
    test::writeBytes(dir.file(QStringLiteral("notes.fpt")), buildFpt({{9, QByteArray("nine")}}));
    auto t = openDbfTable(path, true);
    EXPECT_EQ(valueOf(*t, 0, "NOTE"), QStringLiteral("nine"));
    try {
        QVector<QVariant> v;
        t->readRecord(1, v);
        ADD_FAILURE() << "a pointer past the memo file read without an error";
    } catch (const EDBEngineError &e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("(record 1, field NOTE of notes.dbf)"))) << e.what();
        EXPECT_TRUE(e.Message().contains(QLatin1String("memo block 4000 is past the end"))) << e.what();
    }
}

TEST(DbfTolerantHeaders, RecordLengthWithoutTheDeletionFlagWhenTheFileSizeConfirmsIt)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("short.dbf"));
    const std::vector<QByteArray> recs = {" Rome  12", "*Paris 7 ", " Oslo   3"};
    // Fields 6 + 2 bytes, flag 1: the true record is 9 bytes, the header says 8.
    const QByteArray bytes = buildDbf(0x03, {{"CITY", 'C', 6}, {"N", 'N', 2}}, recs, 8);
    test::writeBytes(path, bytes);
    {
        auto t = openDbfTable(path);
        ASSERT_EQ(t->recordCount(), 3);
        EXPECT_EQ(valueOf(*t, 0, "CITY"), QStringLiteral("Rome"));
        EXPECT_EQ(valueOf(*t, 2, "CITY"), QStringLiteral("Oslo"));
        EXPECT_EQ(valueOf(*t, 2, "N").toInt(), 3);
        EXPECT_TRUE(t->isDeleted(1));
        // Writing would leave a file that others read at the header's length: refused, file untouched.
        EXPECT_THROW(t->appendRecord({QStringLiteral("Bern"), 1}), EDBEngineError);
    }
    EXPECT_EQ(test::fileBytes(path), bytes);

    // Without the bytes to confirm it (the last record cut short) the header is not second-guessed.
    QByteArray cut = bytes;
    cut.chop(3);
    test::writeBytes(path, cut);
    try {
        openDbfTable(path, true);
        ADD_FAILURE() << "a record length the file does not confirm was accepted";
    } catch (const EDBEngineError &e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("beyond the record length 8"))) << e.what();
    }
}

TEST(DbfTolerantHeaders, FoxProCharacterFieldWithAStrayDecimalsByte)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("stray.dbf"));
    // C(10) with decimals 2: read as 2*256+10 bytes it would run past the 16-byte record.
    test::writeBytes(path, buildDbf(0x30, {{"NAME", 'C', 10, 2}, {"CODE", 'C', 5}}, {" Lisbon    PT001"}));
    auto t = openDbfTable(path, true);
    ASSERT_EQ(t->fields().size(), 2);
    EXPECT_EQ(t->fields()[0].size, 10);
    EXPECT_EQ(valueOf(*t, 0, "NAME"), QStringLiteral("Lisbon"));
    EXPECT_EQ(valueOf(*t, 0, "CODE"), QStringLiteral("PT001"));

    // Where the record does hold the long reading, the high byte is the length's (Clipper long fields).
    QByteArray longRec(1 + 300, ' ');
    longRec.replace(1, 4, "long");
    test::writeBytes(path, buildDbf(0x03, {{"TEXT", 'C', 300 & 0xFF, 300 >> 8}}, {longRec}, 301));
    auto t2 = openDbfTable(path, true);
    EXPECT_EQ(t2->fields()[0].size, 300);
    EXPECT_EQ(valueOf(*t2, 0, "TEXT"), QStringLiteral("long"));
}

TEST(DbfTolerantHeaders, TableWithoutFields)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("shape.dbf"));
    test::writeBytes(path, buildDbf(0x03, {}, {" ", " ", "*"}));
    auto t = openDbfTable(path, true);
    EXPECT_TRUE(t->fields().isEmpty());
    EXPECT_EQ(t->recordCount(), 3);
    EXPECT_FALSE(t->isDeleted(0));
    EXPECT_TRUE(t->isDeleted(2));
    QVector<QVariant> v;
    t->readRecord(1, v);
    EXPECT_TRUE(v.isEmpty());
}

// dBASE II: 8-byte header, 16-byte descriptors, records from byte 521.
QByteArray buildDbase2(const std::vector<RawField> &fields, const std::vector<QByteArray> &records)
{
    int rl = 1;
    for (const RawField &f : fields)
        rl += f.length;
    QByteArray b(521, '\0');
    auto *h = reinterpret_cast<unsigned char *>(b.data());
    h[0] = 0x02;
    dbf::putLe16(h + 1, std::uint16_t(records.size()));
    h[3] = 12; h[4] = 31; h[5] = 84;
    dbf::putLe16(h + 6, std::uint16_t(rl));
    int pos = 8;
    for (const RawField &f : fields) {
        std::memcpy(h + pos, f.name, std::strlen(f.name));
        h[pos + 11] = static_cast<unsigned char>(f.type);
        h[pos + 12] = static_cast<unsigned char>(f.length);
        h[pos + 15] = static_cast<unsigned char>(f.decimals);
        pos += 16;
    }
    h[pos] = dbf::kHeaderTerminator;
    for (const QByteArray &r : records)
        b += r;
    b += char(dbf::kEndOfFile);
    return b;
}

TEST(DbfTolerantHeaders, DBaseTwoIsReadAndNotWritten)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("old.dbf"));
    test::writeBytes(path, buildDbase2({{"NAME", 'C', 8}, {"PRICE", 'N', 6, 2}, {"PAID", 'L', 1}},
                                       {" Widget    1.50T", "*Gadget   12.25F", " Gizmo   -3.00 "}));
    auto t = openDbfTable(path);
    ASSERT_EQ(t->fields().size(), 3);
    EXPECT_EQ(t->fields()[0].name, QStringLiteral("NAME"));
    EXPECT_EQ(t->fields()[1].name, QStringLiteral("PRICE"));
    EXPECT_EQ(t->fields()[1].type, ftFloat);
    ASSERT_EQ(t->recordCount(), 3);
    EXPECT_EQ(valueOf(*t, 0, "NAME"), QStringLiteral("Widget"));
    EXPECT_DOUBLE_EQ(valueOf(*t, 1, "PRICE").toDouble(), 12.25);
    EXPECT_DOUBLE_EQ(valueOf(*t, 2, "PRICE").toDouble(), -3.0);
    EXPECT_EQ(valueOf(*t, 0, "PAID"), QVariant(true));
    EXPECT_EQ(valueOf(*t, 1, "PAID"), QVariant(false));
    EXPECT_TRUE(t->isDeleted(1));
    try {
        t->appendRecord({QStringLiteral("New"), 1.0, true});
        ADD_FAILURE() << "a dBASE II table was written";
    } catch (const EDBEngineError &e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("dBASE II tables are read-only"))) << e.what();
    }
}

} // namespace

// ---- code pages -------------------------------------------------------------------------------------

namespace {

// "Москва" in cp866.
const QByteArray kMoscow866("\x8c\xae\xe1\xaa\xa2\xa0", 6);

TEST(DbfCodePages, ATableWithoutALanguageDriverTakesTheTableOrAliasSetting)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("city.dbf"));
    const QByteArray bytes = buildDbf(0x03, {{"NAME", 'C', 6}}, {" " + kMoscow866}, -1, 0x00);
    test::writeBytes(path, bytes);
    const QString moscow = QString::fromUtf16(u"Москва");

    EXPECT_NE(valueOf(*openDbfTable(path, true), 0, "NAME"), moscow);   // the package's 1252
    setFolderCodePage(dir.path(), 866);
    EXPECT_EQ(valueOf(*openDbfTable(path, true), 0, "NAME"), moscow);

    // What is written goes in the same code page and the header keeps its byte.
    {
        auto t = openDbfTable(path);
        t->appendRecord({QString::fromUtf16(u"Тула")});
        t->flush();
    }
    const QByteArray after = test::fileBytes(path);
    EXPECT_EQ(after.at(29), 0);
    EXPECT_EQ(after.mid(bytes.size() - 1 + 1, 4), QByteArray("\x92\xe3\xab\xa0", 4));
    EXPECT_EQ(valueOf(*openDbfTable(path, true), 1, "NAME"), QString::fromUtf16(u"Тула"));
    setFolderCodePage(dir.path(), 0);

    // The table's own setting wins over the alias's and over a header byte that is wrong.
    QByteArray wrong = bytes;
    wrong[29] = 0x03;   // says Windows-1252
    test::writeBytes(path, wrong);
    setTableCodePage(path, 866);
    EXPECT_EQ(valueOf(*openDbfTable(path, true), 0, "NAME"), moscow);
    EXPECT_EQ(tableCodePage(path), 866);
    setTableCodePage(path, 0);
    EXPECT_NE(valueOf(*openDbfTable(path, true), 0, "NAME"), moscow);
}

TEST(DbfCodePages, AnUnknownLanguageDriverOpensWithTheAliasSetting)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("odd.dbf"));
    test::writeBytes(path, buildDbf(0x03, {{"NAME", 'C', 6}}, {" " + kMoscow866}, -1, 0xF0));
    EXPECT_THROW(openDbfTable(path, true), EDBEngineError);
    setFolderCodePage(dir.path(), codePageFromSetting(QStringLiteral("DB866RU0")));
    EXPECT_EQ(valueOf(*openDbfTable(path, true), 0, "NAME"), QString::fromUtf16(u"Москва"));
    setFolderCodePage(dir.path(), 0);
}

TEST(DbfCodePages, SettingsAreNamedAsUsersWriteThem)
{
    EXPECT_EQ(codePageFromSetting(QStringLiteral("866")), 866);
    EXPECT_EQ(codePageFromSetting(QStringLiteral("cp850")), 850);
    EXPECT_EQ(codePageFromSetting(QStringLiteral("DB437US0")), 437);
    EXPECT_EQ(codePageFromSetting(QStringLiteral("DBWINUS0")), 1252);
    EXPECT_EQ(codePageFromSetting(QStringLiteral("ANSI")), 1252);
    EXPECT_THROW(codePageFromSetting(QStringLiteral("klingon")), EDBEngineError);
    EXPECT_THROW(codePageFromSetting(QStringLiteral("99999")), EDBEngineError);
}

TEST(DbfCodePages, A1AByteInADosCodePageMemoIsKept)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("fmt.dbf"));
    // cp850 (language driver 0x02); the memo holds 0x1A, 0x1C and 0x7F among text.
    const QByteArray memo("bold\x1a" "on\x1c" "x\x7f" "\x82t\xe9", 12);
    test::writeBytes(path, buildDbf(0x30, {{"NOTE", 'M', 4}}, {" " + le32Bytes(8)}, -1, 0x02));
    test::writeBytes(dir.file(QStringLiteral("fmt.fpt")), buildFpt({{8, memo}}));
    QString text;
    {
        auto t = openDbfTable(path);
        text = valueOf(*t, 0, "NOTE").toString();
        EXPECT_EQ(text, QString::fromUtf16(u"bold\u001aon\u001cx\u007fét"));
        t->appendRecord({text});
        t->flush();
    }
    // Written back, the memo holds the same bytes.
    const QByteArray fpt = test::fileBytes(dir.file(QStringLiteral("fmt.fpt")));
    EXPECT_TRUE(fpt.indexOf(memo, 9 * 64) > 0);
}

} // namespace
