// Text tables end to end: creating, writing and reading back both layouts; reading hand-made files
// of other writers; malformed data files; atomic writes under injected faults; the index sidecar.
#include "platform/core/Exception.h"
#include "platform/core/FileLayer.h"
#include "platform/engine/desktop/ascii/AsciiSchema.h"
#include "platform/engine/desktop/ascii/AsciiTable.h"
#include "support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace vandra;
using namespace vandra::engine;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

std::string engineMessage(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const EDBEngineError &e) {
        return e.Message().toStdString();
    } catch (const Exception &e) {
        return "wrong exception type: " + e.Message().toStdString();
    }
    return "no error";
}

QVector<QVector<QVariant>> readAll(TableFile &t)
{
    QVector<QVector<QVariant>> rows;
    for (std::int64_t i = 0; i < t.recordCount(); ++i) {
        QVector<QVariant> v;
        t.readRecord(i, v);
        rows.append(v);
    }
    return rows;
}

std::string show(const QVector<QVariant> &row)
{
    QStringList parts;
    for (const QVariant &v : row)
        parts << (v.isValid() ? QStringLiteral("%1:%2").arg(QString::fromLatin1(v.typeName()), v.toString()) : QStringLiteral("null"));
    return parts.join(QStringLiteral(" | ")).toStdString();
}

// Every field type a text table holds, with the QVariant kind each reads back as.
TableDesc everyTypeDesc()
{
    TableDesc d;
    d.name = QStringLiteral("EVERY");
    d.fields = {
        {QStringLiteral("Name"), ftString, 60, 0, false},   {QStringLiteral("Small"), ftSmallint, 0, 0, false},
        {QStringLiteral("Int"), ftInteger, 0, 0, false},    {QStringLiteral("Word"), ftWord, 0, 0, false},
        {QStringLiteral("Flag"), ftBoolean, 0, 0, false},   {QStringLiteral("Ratio"), ftFloat, 0, 0, false},
        {QStringLiteral("Price"), ftCurrency, 0, 2, false}, {QStringLiteral("Amount"), ftBCD, 12, 3, false},
        {QStringLiteral("Day"), ftDate, 0, 0, false},       {QStringLiteral("At"), ftTime, 0, 0, false},
        {QStringLiteral("Stamp"), ftDateTime, 0, 0, false}, {QStringLiteral("Counter"), ftAutoInc, 0, 0, false},
    };
    return d;
}

QVector<QVector<QVariant>> everyTypeRows(const QString &text)
{
    const QVariant null;
    return {
        {text, 12, 100000, 65535, true, 0.1, 19.99, 123.456, QDate(1994, 4, 3), QTime(10, 30), QDateTime(QDate(1994, 4, 3), QTime(10, 30, 15)), 1},
        {null, null, null, null, null, null, null, null, null, null, null, null},
        {QStringLiteral("Say \"hi\", then \"\"bye\"\""), -32768, std::numeric_limits<int>::min(), 0, false, -2.2250738585072014e-308,
         -0.5, -99999999.999, QDate(1, 1, 1), QTime(23, 59, 59, 999), QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999)), 2},
        {QStringLiteral("  leading blanks, commas;semicolons'quotes'"), 32767, std::numeric_limits<int>::max(), 1, true, 1e300,
         1e15, 0.001, QDate(2000, 2, 29), QTime(0, 0), QDateTime(QDate(1970, 1, 1), QTime(0, 0)), std::numeric_limits<int>::max()},
    };
}

struct LayoutCase {
    const char *name;
    AsciiOptions options;
    const char *text;   // UTF-8; non-ASCII characters the charset holds
};

void PrintTo(const LayoutCase &c, std::ostream *os) { *os << c.name; }

class AsciiRoundTrip : public ::testing::TestWithParam<LayoutCase>
{
};

} // namespace

// Values of every supported type, nulls, delimiters and separators inside values and non-ASCII
// text come back as written, through readRecord and through scan.
TEST_P(AsciiRoundTrip, EveryTypeNullsQuotesAndNonAsciiTextComeBack)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("EVERY.TXT"));
    const TableDesc desc = everyTypeDesc();
    createAsciiTable(path, desc, GetParam().options);
    const auto rows = everyTypeRows(QString::fromUtf8(GetParam().text));
    {
        auto t = openAsciiTable(path);
        for (qsizetype i = 0; i < rows.size(); ++i)
            EXPECT_EQ(t->appendRecord(rows[i]), i);
        t->flush();
    }
    auto t = openAsciiTable(path, true);
    EXPECT_EQ(t->formatName(), QStringLiteral("ASCII"));
    ASSERT_EQ(t->fields(), desc.fields) << "declared types come back (ftWord, ftCurrency, ftBCD, ftAutoInc via the sidecar)";
    ASSERT_EQ(t->recordCount(), rows.size());
    const auto back = readAll(*t);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i) + ": " + show(back[i]));
        for (qsizetype f = 0; f < rows[i].size(); ++f) {
            SCOPED_TRACE(desc.fields[f].name.toStdString());
            const QVariant &want = rows[i][f];
            const QVariant &got = back[i][f];
            ASSERT_EQ(got.isValid(), want.isValid());
            if (!want.isValid())
                continue;
            if (desc.fields[f].type == ftBCD)   // three decimals are kept
                EXPECT_DOUBLE_EQ(got.toDouble(), want.toDouble());
            else
                EXPECT_EQ(got, want) << got.toString().toStdString();
        }
    }

    // scan() decodes the same values in place, and the numeric forms of the interface.
    std::int64_t seen = 0;
    t->scan(0, [&](std::int64_t recNo, const RecordView &v) {
        for (int f = 0; f < desc.fields.size(); ++f)
            EXPECT_EQ(v.value(f), back[recNo][f]) << "record " << recNo << " field " << f;
        if (recNo == 0) {
            EXPECT_EQ(v.asInt64(1), 12);
            EXPECT_EQ(v.asInt64(4), 1);
            EXPECT_DOUBLE_EQ(v.asDouble(5), 0.1);
            EXPECT_EQ(v.asInt64(8), QDate(1994, 4, 3).toJulianDay());
            EXPECT_EQ(v.asInt64(9), 37800000);
            EXPECT_EQ(v.asInt64(10), (QDate(1994, 4, 3).toJulianDay() - QDate(1, 1, 1).toJulianDay()) * 86400000LL + 37815000);
        }
        if (recNo == 1) {
            for (int f = 0; f < desc.fields.size(); ++f)
                EXPECT_TRUE(v.isNull(f)) << f;
        }
        ++seen;
        return true;
    });
    EXPECT_EQ(seen, rows.size());
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, AsciiRoundTrip,
    ::testing::Values(LayoutCase{"delimited_ansi", {delimited, QStringLiteral("ANSIINTL"), '"', ','}, "Gr\u00fc\u00dfe \u20ac \u00bd"},
                      LayoutCase{"delimited_semicolon_quote", {delimited, QStringLiteral("ANSIINTL"), '\'', ';'}, "Ol\u00e9, \"ni\u00f1o\""},
                      LayoutCase{"fixed_ansi", {fixed, QStringLiteral("ANSIINTL"), '"', ','}, "Gr\u00fc\u00dfe \u20ac \u00bd"},
                      LayoutCase{"fixed_dos_437", {fixed, QStringLiteral("ascii"), '"', ','}, "Gr\u00fc\u00dfe \u00bd \u2592"},
                      LayoutCase{"delimited_dos_437", {delimited, QStringLiteral("ascii"), '"', ','}, "\u00c7a \u2592\u2593"}),
    [](const ::testing::TestParamInfo<LayoutCase> &info) { return std::string(info.param.name); });

// What the files hold: schema text, CR LF lines, delimited and fixed records laid out as the
// engine lays them out, text in the table's code page.
TEST(AsciiTableFiles, DelimitedAndFixedFilesHoldTheEngineLayout)
{
    test::TempDir dir;
    TableDesc desc;
    desc.fields = {{QStringLiteral("Customer No"), ftFloat, 0, 4, false},
                   {QStringLiteral("Name"), ftString, 12, 0, false},
                   {QStringLiteral("First Contact"), ftDate, 0, 0, false},
                   {QStringLiteral("Active"), ftBoolean, 0, 0, false}};
    const QVector<QVariant> row{1221.0, QStringLiteral("K\u00e4ts \"Dive\""), QDate(1994, 4, 3), true};

    const QString vpath = dir.file(QStringLiteral("CUSTOMER.TXT"));
    createAsciiTable(vpath, desc);
    EXPECT_EQ(fileBytes(dir.file(QStringLiteral("CUSTOMER.SCH"))),
              QByteArray("[CUSTOMER]\r\nFILETYPE = VARYING\r\nCHARSET = ANSIINTL\r\nDELIMITER = \"\r\nSEPARATOR = ,\r\n"
                         "Field1 = Customer No,FLOAT,24,04,00\r\n"
                         "Field2 = Name,CHAR,12,00,24\r\n"
                         "Field3 = First Contact,DATE,11,00,36\r\n"
                         "Field4 = Active,BOOL,01,00,47\r\n"));
    EXPECT_EQ(fileBytes(vpath), QByteArray());
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("CUSTOMER.TXT.vdx")))) << "no indexes and plain types: no sidecar";
    {
        auto t = openAsciiTable(vpath);
        t->appendRecord(row);
        t->appendRecord({QVariant(), QVariant(), QVariant(), false});
    }
    EXPECT_EQ(fileBytes(vpath), QByteArray("1221.0000,\"K\xe4ts \"\"Dive\"\"\",4/3/1994,T\r\n,,,F\r\n"));

    const QString fpath = dir.file(QStringLiteral("custfix.txt"));
    createAsciiTable(fpath, desc, fixed);
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("custfix.sch")))) << "schema extension follows the data file's case";
    {
        auto t = openAsciiTable(fpath);
        t->appendRecord(row);
        t->appendRecord({QVariant(), QVariant(), QVariant(), QVariant()});
    }
    EXPECT_EQ(fileBytes(fpath), QByteArray("               1221.0000K\xe4ts \"Dive\" 4/3/1994   T\r\n") + QByteArray(48, ' ') + "\r\n");
}

// Files other writers made: any line ending, a missing last terminator, a Ctrl-Z trailer, empty
// lines, blanks around values, unquoted text, short lines.
TEST(AsciiTableRead, FilesOfOtherWritersRead)
{
    const QByteArray varying = "[T]\r\nFILETYPE = VARYING\r\nCHARSET = ANSIINTL\r\nDELIMITER = \"\r\nSEPARATOR = ,\r\n"
                               "Field1 = Name,CHAR,10,0,0\r\nField2 = Qty,LONGINT,11,0,10\r\nField3 = Day,DATE,11,0,21\r\n";
    const QByteArray fixedSch = "[T]\r\nFILETYPE = FIXED\r\nCHARSET = ANSIINTL\r\n"
                                "Field1 = Name,CHAR,5,0,0\r\nField2 = Qty,LONGINT,4,0,5\r\nField3 = Day,DATE,8,0,9\r\n";
    const QVariant null;
    using Rows = QVector<QVector<QVariant>>;
    struct Case {
        const char *name;
        QByteArray schema;
        QByteArray data;
        Rows expected;
    };
    const Rows ab{{QStringLiteral("a"), 1, QDate(1994, 4, 3)}, {QStringLiteral("b"), 2, null}};
    const Case cases[] = {
        {"CR LF", varying, "\"a\",1,4/3/1994\r\n\"b\",2,\r\n", ab},
        {"LF", varying, "\"a\",1,4/3/1994\n\"b\",2,\n", ab},
        {"CR", varying, "\"a\",1,4/3/1994\r\"b\",2,\r", ab},
        {"no last terminator", varying, "\"a\",1,4/3/1994\r\n\"b\",2,", ab},
        {"ctrl-z trailer", varying, "\"a\",1,4/3/1994\r\n\"b\",2,\r\n\x1a", ab},
        {"empty lines are not records", varying, "\r\n\"a\",1,4/3/1994\r\n\r\n\n\"b\",2,\r\n\r\n", ab},
        {"blanks around values", varying, "  \"a\" , 1 ,  4/3/1994 \r\n\"b\",  2  ,\r\n", ab},
        {"unquoted text and two-digit year", varying, "a,1,04/03/94\r\nb,2\r\n", ab},
        {"missing fields are null", varying, "\"a\",1,4/3/1994\r\n\"b\",2\r\n", ab},
        {"trailing empty field", varying, "\"a\",1,4/3/1994,\r\n\"b\",2,,\r\n", ab},
        {"empty quoted is null", varying, "\"\",,\r\n", Rows{{null, null, null}}},
        {"separator and doubled delimiter in quotes", varying, "\"x,\"\"y\"\"\",3,\r\n", Rows{{QStringLiteral("x,\"y\""), 3, null}}},
        {"1252 text", varying, "\"\x80 Gr\xfc\xdf" "e\",,\r\n", Rows{{QString::fromUtf8("\u20ac Gr\u00fc\u00dfe"), null, null}}},
        {"fixed", fixedSch, "a       104/03/94\r\nb       2\r\n", ab},
        {"fixed short line gives nulls", fixedSch, "a       104/03/94\r\nb       2", ab},
        {"fixed line cut inside a field", fixedSch, "a       104/03/94\r\nb     2\r\n", Rows{ab[0], {QStringLiteral("b"), 2, null}}},
        {"fixed leading blanks are text", fixedSch, " a   \r\n", Rows{{QStringLiteral(" a"), null, null}}},
        {"fixed longer line ignored past the layout", fixedSch, "a       104/03/94 extra\r\n", Rows{ab[0]}},
        {"unassigned Windows-1252 bytes read as the C1 control of that number", varying, "\"\x81\",,\r\n", Rows{{QString(QChar(0x81)), null, null}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        writeFile(dir.file(QStringLiteral("T.SCH")), c.schema);
        writeFile(dir.file(QStringLiteral("T.TXT")), c.data);
        auto t = openAsciiTable(dir.file(QStringLiteral("T.TXT")), true);
        const auto rows = readAll(*t);
        ASSERT_EQ(rows.size(), c.expected.size());
        for (qsizetype i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i], c.expected[i]) << "record " << i << ": " << show(rows[i]);
    }
}

// A FLOAT field with decimals holds that many: more digits in the file read as they would be
// written, so a record written back unchanged stays the same.
TEST(AsciiTableRead, FloatsWithDecimalsReadAsTheFieldHoldsThem)
{
    test::TempDir dir;
    const QString txt = dir.file(QStringLiteral("T.TXT"));
    writeFile(dir.file(QStringLiteral("T.SCH")), "[T]\r\nFILETYPE = VARYING\r\nField1 = R,FLOAT,20,02,0\r\nField2 = S,FLOAT,20,00,20\r\n");
    writeFile(txt, "1.509,1.509\r\n1e2,1e2\r\n-0.125,-0.125\r\n");
    auto t = openAsciiTable(txt);
    const auto rows = readAll(*t);
    EXPECT_EQ(rows, (QVector<QVector<QVariant>>{{1.51, 1.509}, {100.0, 100.0}, {-0.13, -0.125}}));
    t->updateRecord(0, rows[0]);
    EXPECT_TRUE(fileBytes(txt).startsWith("1.51,1.509\r\n"));
}

// Malformed data: a clean engine error naming the file, the line and what is wrong; never a crash.
TEST(AsciiTableRead, MalformedDataIsReportedWithFileLineAndField)
{
    const QByteArray schema = "[T]\r\nFILETYPE = VARYING\r\nCHARSET = ANSIINTL\r\nDELIMITER = \"\r\nSEPARATOR = ,\r\n"
                              "Field1 = Name,CHAR,10,0,0\r\nField2 = Qty,NUMBER,6,0,10\r\nField3 = Day,DATE,11,0,16\r\n"
                              "Field4 = Ok,BOOL,1,0,27\r\nField5 = At,TIMESTAMP,30,0,28\r\n";
    struct Case {
        const char *name;
        const char *badLine;   // the third line of the file (second record, after an empty line)
        const char *expectWhat;
    };
    const Case cases[] = {
        {"unterminated delimiter", "\"abc,1,,,", "no closing delimiter"},
        {"text after the closing delimiter", "\"abc\"x,1,,,", "text after the closing delimiter of field 1"},
        {"too many fields", "\"a\",1,,,,surplus", "more than the 5 fields"},
        {"not a number", "\"a\",one,,,", "field \"Qty\": \"one\" is not a NUMBER"},
        {"number out of range", "\"a\",40000,,,", "in the range of a NUMBER"},
        {"impossible date", "\"a\",1,2/30/2000,,", "field \"Day\": \"2/30/2000\" is not a DATE"},
        {"not a boolean", "\"a\",1,,X,", "field \"Ok\": \"X\" is not a BOOL"},
        {"bad timestamp", "\"a\",1,,,1/1/2000 25:00", "is not a TIMESTAMP"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const QString txt = dir.file(QStringLiteral("T.TXT"));
        writeFile(dir.file(QStringLiteral("T.SCH")), schema);
        writeFile(txt, QByteArray("\"good\",1,1/1/2000,T,\r\n\r\n") + c.badLine + "\r\n");
        auto t = openAsciiTable(txt, true);
        ASSERT_EQ(t->recordCount(), 2);
        QVector<QVariant> v;
        t->readRecord(0, v);   // the good record is unaffected
        EXPECT_EQ(v[0], QStringLiteral("good"));
        const std::string msg = engineMessage([&] {
            QVector<QVariant> values;
            t->readRecord(1, values);
        });
        EXPECT_NE(msg.find(txt.toStdString()), std::string::npos) << msg;
        EXPECT_NE(msg.find("line 3"), std::string::npos) << msg;
        EXPECT_NE(msg.find(c.expectWhat), std::string::npos) << msg;
        const std::string scanMsg = engineMessage([&] {
            t->scan(0, [](std::int64_t, const RecordView &view) {
                for (int f = 0; f < 5; ++f)
                    view.value(f);
                return true;
            });
        });
        EXPECT_EQ(scanMsg, msg) << "scan reports the same fault";
    }
}

TEST(AsciiTableRead, MissingSchemaOrSidecarFaultsAreNamed)
{
    test::TempDir dir;
    const QString txt = dir.file(QStringLiteral("LONELY.TXT"));
    writeFile(txt, "\"a\"\r\n");
    std::string msg = engineMessage([&] { openAsciiTable(txt); });
    EXPECT_NE(msg.find("LONELY.SCH"), std::string::npos) << msg;
    EXPECT_NE(msg.find("missing"), std::string::npos) << msg;

    writeFile(dir.file(QStringLiteral("lonely.Sch")), "[LONELY]\r\nFILETYPE = VARYING\r\nField1 = A,CHAR,5,0,0\r\n");
    EXPECT_EQ(openAsciiTable(txt)->recordCount(), 1) << "the schema is found in any case";

    for (const QByteArray &bad : {QByteArray("{not json"), QByteArray("[]"), QByteArray("{\"indexes\":[{\"fields\":\"A\",\"options\":[\"ixFancy\"]}]}"),
                                  QByteArray("{\"indexes\":[{\"name\":\"x\"}]}"), QByteArray("{\"indexes\":[{\"fields\":7}]}"),
                                  QByteArray("{\"indexes\":[],\"fields\":[{\"name\":\"A\",\"type\":\"ftNothing\"}]}")}) {
        SCOPED_TRACE(bad.toStdString());
        writeFile(dir.file(QStringLiteral("LONELY.TXT.vdx")), bad);
        msg = engineMessage([&] { openAsciiTable(txt); });
        EXPECT_NE(msg.find("LONELY.TXT.vdx"), std::string::npos) << msg;
    }
}

TEST(AsciiTableWrite, UpdateAndDeleteRewriteAndKeepUntouchedLines)
{
    test::TempDir dir;
    const QString txt = dir.file(QStringLiteral("T.TXT"));
    writeFile(dir.file(QStringLiteral("T.SCH")),
              "[T]\nFILETYPE = VARYING\nCHARSET = ANSIINTL\nDELIMITER = \"\nSEPARATOR = ,\nField1 = Name,CHAR,10,0,0\nField2 = Qty,LONGINT,11,0,10\n");
    // Other writers' spellings in untouched lines survive byte for byte; line ends become CR LF.
    writeFile(txt, " \"first\" , 0001 \n\n\"second\",2\n'odd\x81',3");
    auto t = openAsciiTable(txt);
    ASSERT_EQ(t->recordCount(), 3);
    t->updateRecord(1, {QStringLiteral("zwei"), 22});
    EXPECT_EQ(fileBytes(txt), QByteArray(" \"first\" , 0001 \r\n\"zwei\",22\r\n'odd\x81',3\r\n"));
    QVector<QVariant> v;
    t->readRecord(1, v);
    EXPECT_EQ(v, (QVector<QVariant>{QStringLiteral("zwei"), 22}));
    t->deleteRecord(0);
    EXPECT_EQ(t->recordCount(), 2);
    EXPECT_EQ(fileBytes(txt), QByteArray("\"zwei\",22\r\n'odd\x81',3\r\n"));
    EXPECT_EQ(t->appendRecord({QStringLiteral("drei"), 3}), 2);
    t->deleteRecord(1);
    EXPECT_EQ(fileBytes(txt), QByteArray("\"zwei\",22\r\n\"drei\",3\r\n"));
    t->readRecord(1, v);
    EXPECT_EQ(v, (QVector<QVariant>{QStringLiteral("drei"), 3}));
    EXPECT_EQ(dir.entries(), (QStringList{QStringLiteral("T.SCH"), QStringLiteral("T.TXT")})) << "no temporary file is left";
}

TEST(AsciiTableWrite, AppendEndsAnOpenLastLineAndDropsACtrlZTrailer)
{
    test::TempDir dir;
    const QString txt = dir.file(QStringLiteral("T.TXT"));
    writeFile(dir.file(QStringLiteral("T.SCH")), "[T]\r\nFILETYPE = VARYING\r\nField1 = N,LONGINT,11,0,0\r\n");
    for (const QByteArray &before : {QByteArray("1"), QByteArray("1\r\n\x1a\x1a"), QByteArray("1\r")}) {
        SCOPED_TRACE(before.toStdString());
        writeFile(txt, before);
        auto t = openAsciiTable(txt);
        EXPECT_EQ(t->appendRecord({2}), 1);
        t->flush();
        const QByteArray expected = before.endsWith('\r') ? QByteArray("1\r2\r\n") : QByteArray("1\r\n2\r\n");
        EXPECT_EQ(fileBytes(txt), expected);
        EXPECT_EQ(openAsciiTable(txt)->recordCount(), 2);
    }
}

// Values a text table cannot hold are refused before anything is written.
TEST(AsciiTableWrite, UnstorableValuesAreRefusedAndTheFileIsUnchanged)
{
    test::TempDir dir;
    const QString txt = dir.file(QStringLiteral("T.TXT"));
    TableDesc desc;
    desc.fields = {{QStringLiteral("Name"), ftString, 6, 0, false}, {QStringLiteral("Small"), ftSmallint, 0, 0, false},
                   {QStringLiteral("Int"), ftInteger, 0, 0, false},  {QStringLiteral("Ratio"), ftFloat, 0, 0, false},
                   {QStringLiteral("Day"), ftDate, 0, 0, false}};
    createAsciiTable(txt, desc, AsciiOptions{delimited, QStringLiteral("ascii"), '"', ','});
    auto t = openAsciiTable(txt);
    t->appendRecord({QStringLiteral("ok"), 1, 2, 3.5, QDate(2020, 1, 1)});
    const QByteArray before = fileBytes(txt);
    const QVariant n;
    struct Case {
        const char *name;
        QVector<QVariant> values;
        const char *expectWhat;
    };
    const Case cases[] = {
        {"too long", {QStringLiteral("toolong"), n, n, n, n}, "longer than the field's 6"},
        {"line break", {QStringLiteral("a\nb"), n, n, n, n}, "line break"},
        {"not in code page 437", {QString::fromUtf8("\u20ac"), n, n, n, n}, "code page 437"},
        {"smallint range", {n, 40000, n, n, n}, "out of the range of a NUMBER"},
        {"integer range", {n, n, 3000000000LL, n, n}, "out of the range of a LONGINT"},
        {"fraction in an integer", {n, n, 2.5, n, n}, "not an integer"},
        {"text in an integer", {n, n, QStringLiteral("two"), n, n}, "not an integer"},
        {"infinity", {n, n, n, std::numeric_limits<double>::infinity(), n}, "not a finite number"},
        {"not a date", {n, n, n, n, QStringLiteral("someday")}, "not a date"},
        {"year beyond 9999", {n, n, n, n, QDate(10000, 1, 1)}, "outside 1..9999"},
        {"wrong value count", {n, n}, "has 5 fields; 2 values"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string msg = engineMessage([&] { t->appendRecord(c.values); });
        EXPECT_NE(msg.find(c.expectWhat), std::string::npos) << msg;
        EXPECT_NE(engineMessage([&] { t->updateRecord(0, c.values); }), "no error");
        EXPECT_EQ(fileBytes(txt), before);
        EXPECT_EQ(t->recordCount(), 1);
    }
    EXPECT_NE(engineMessage([&] { t->updateRecord(5, {n, n, n, n, n}); }).find("record 5 does not exist"), std::string::npos);
    EXPECT_NE(engineMessage([&] { t->deleteRecord(-1); }), "no error");
}

TEST(AsciiTableWrite, WithoutADelimiterValuesThatWouldNotReadBackAreRefused)
{
    test::TempDir dir;
    const QString txt = dir.file(QStringLiteral("T.TXT"));
    TableDesc desc;
    desc.fields = {{QStringLiteral("Name"), ftString, 20, 0, false}};
    createAsciiTable(txt, desc, AsciiOptions{delimited, QStringLiteral("ANSIINTL"), '\0', ';'});
    EXPECT_TRUE(fileBytes(dir.file(QStringLiteral("T.SCH"))).contains("DELIMITER = \r\n"));
    auto t = openAsciiTable(txt);
    t->appendRecord({QStringLiteral("plain, text")});
    t->appendRecord({QVariant()});   // a lone null must still be a line
    EXPECT_NE(engineMessage([&] { t->appendRecord({QStringLiteral("a;b")}); }).find("separator"), std::string::npos);
    EXPECT_NE(engineMessage([&] { t->appendRecord({QStringLiteral(" pad")}); }).find("blanks"), std::string::npos);
    t = openAsciiTable(txt, true);
    EXPECT_EQ(readAll(*t), (QVector<QVector<QVariant>>{{QStringLiteral("plain, text")}, {QVariant()}}));
}

TEST(AsciiTableWrite, ReadOnlyTablesRefuseWrites)
{
    test::TempDir dir;
    const QString txt = dir.file(QStringLiteral("T.TXT"));
    createAsciiTable(txt, TableDesc{QStringLiteral("T"), {{QStringLiteral("A"), ftInteger, 0, 0, false}}, {}});
    openAsciiTable(txt)->appendRecord({1});
    auto t = openAsciiTable(txt, true);
    EXPECT_TRUE(t->isReadOnly());
    for (const auto &write : std::initializer_list<std::function<void()>>{
             [&] { t->appendRecord({2}); }, [&] { t->updateRecord(0, {2}); }, [&] { t->deleteRecord(0); }}) {
        EXPECT_NE(engineMessage(write).find("read-only"), std::string::npos);
    }
    EXPECT_EQ(fileBytes(txt), QByteArray("1\r\n"));
}

// A failure at any file call of a write leaves the old file or the new one, whole; the open table
// still reads what the file holds and the next write works.
TEST(AsciiTableWrite, AFailureAtEveryFileCallLeavesTheOldOrTheNewFile)
{
    struct Op {
        const char *name;
        std::function<void(TableFile &)> run;
        QByteArray after;
    };
    const QByteArray start("\"a\",1\r\n\"b\",2\r\n");
    const Op ops[] = {
        {"append", [](TableFile &t) { t.appendRecord({QStringLiteral("c"), 3}); t.flush(); }, "\"a\",1\r\n\"b\",2\r\n\"c\",3\r\n"},
        {"update", [](TableFile &t) { t.updateRecord(0, {QStringLiteral("A"), 10}); }, "\"A\",10\r\n\"b\",2\r\n"},
        {"delete", [](TableFile &t) { t.deleteRecord(0); }, "\"b\",2\r\n"},
    };
    for (const Op &op : ops) {
        SCOPED_TRACE(op.name);
        test::TempDir dir;
        const QString txt = dir.file(QStringLiteral("T.TXT"));
        createAsciiTable(txt, TableDesc{QStringLiteral("T"), {{QStringLiteral("N"), ftString, 5, 0, false}, {QStringLiteral("Q"), ftInteger, 0, 0, false}}, {}});
        int calls = 0;
        {
            writeFile(txt, start);
            auto t = openAsciiTable(txt);
            fs::FaultInjection::countOnly();
            op.run(*t);
            calls = fs::FaultInjection::calls();
            fs::FaultInjection::disarm();
        }
        ASSERT_GT(calls, 0);
        for (int nth = 1; nth <= calls; ++nth) {
            SCOPED_TRACE("failing call " + std::to_string(nth));
            writeFile(txt, start);
            auto t = openAsciiTable(txt);
            bool threw = false;
            {
                fs::FaultScope fault(nth);
                try {
                    op.run(*t);
                } catch (const EInOutError &) {
                    threw = true;
                }
            }
            EXPECT_TRUE(threw);
            const QByteArray now = fileBytes(txt);
            EXPECT_TRUE(now == start || now == op.after) << now.toStdString();
            EXPECT_EQ(dir.entries().size(), 2) << dir.entries().join(QLatin1Char(' ')).toStdString();
            // The open table agrees with the file, and writes again.
            auto fresh = openAsciiTable(txt, true);
            EXPECT_EQ(readAll(*t), readAll(*fresh));
            if (now == start) {
                op.run(*t);
                EXPECT_EQ(fileBytes(txt), op.after);
            }
        }
    }
}

TEST(AsciiTableCreate, TypesTextTablesCannotHoldAreRefusedAndNothingIsCreated)
{
    for (const TFieldType type : {ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftBytes, ftVarBytes, ftCursor, ftUnknown}) {
        SCOPED_TRACE(fieldTypeName(type).toStdString());
        test::TempDir dir;
        TableDesc desc{QStringLiteral("T"), {{QStringLiteral("Id"), ftInteger, 0, 0, false}, {QStringLiteral("Payload"), type, 10, 0, false}}, {}};
        const std::string msg = engineMessage([&] { createAsciiTable(dir.file(QStringLiteral("T.TXT")), desc); });
        EXPECT_NE(msg.find("\"Payload\""), std::string::npos) << msg;
        EXPECT_NE(msg.find(fieldTypeName(type).toStdString()), std::string::npos) << msg;
        EXPECT_NE(msg.find("ASCII"), std::string::npos) << msg;
        EXPECT_TRUE(dir.entries().isEmpty());
    }
}

TEST(AsciiTableCreate, BadDefinitionsAreRefusedAndNothingIsCreated)
{
    const FieldDesc a{QStringLiteral("A"), ftString, 10, 0, false};
    struct Case {
        const char *name;
        TableDesc desc;
        AsciiOptions options;
        const char *expectWhat;
    };
    const Case cases[] = {
        {"no fields", {QStringLiteral("T"), {}, {}}, {}, "at least one field"},
        {"duplicate names", {QStringLiteral("T"), {a, {QStringLiteral("a"), ftInteger, 0, 0, false}}, {}}, {}, "used twice"},
        {"empty name", {QStringLiteral("T"), {{QString(), ftInteger, 0, 0, false}}, {}}, {}, "no name"},
        {"string size zero", {QStringLiteral("T"), {{QStringLiteral("S"), ftString, 0, 0, false}}, {}}, {}, "size 0 of field \"S\""},
        {"string too long", {QStringLiteral("T"), {{QStringLiteral("S"), ftString, 5000, 0, false}}, {}}, {}, "out of range"},
        {"name outside the package code page", {QStringLiteral("T"), {{QString::fromUtf8("\u0416"), ftInteger, 0, 0, false}}, {}}, {}, "code page"},
        {"index on an unknown field", {QStringLiteral("T"), {a}, {{QStringLiteral("ix"), QStringLiteral("A;B"), {}, {}, {}}}}, {}, "unknown field \"B\""},
        {"unknown charset", {QStringLiteral("T"), {a}, {}}, {delimited, QStringLiteral("klingon"), '"', ','}, "unknown CHARSET"},
        {"separator equals delimiter", {QStringLiteral("T"), {a}, {}}, {delimited, QStringLiteral("ascii"), ',', ','}, "DELIMITER and SEPARATOR"},
        {"digit separator", {QStringLiteral("T"), {a}, {}}, {delimited, QStringLiteral("ascii"), '"', '1'}, "DELIMITER and SEPARATOR"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string msg = engineMessage([&] { createAsciiTable(dir.file(QStringLiteral("T.TXT")), c.desc, c.options); });
        EXPECT_NE(msg.find(c.expectWhat), std::string::npos) << msg;
        EXPECT_TRUE(dir.entries().isEmpty()) << dir.entries().join(QLatin1Char(' ')).toStdString();
    }
}

// Index definitions come back from the sidecar; re-creating without indexes removes it.
TEST(AsciiTableCreate, IndexDefinitionsRoundTripThroughTheSidecar)
{
    test::TempDir dir;
    const QString txt = dir.file(QStringLiteral("PARTS.TXT"));
    TableDesc desc;
    desc.fields = {{QStringLiteral("PartNo"), ftInteger, 0, 0, false},
                   {QStringLiteral("Name"), ftString, 20, 0, false},
                   {QStringLiteral("Price"), ftCurrency, 0, 0, false}};
    desc.indexes = {{QString(), QStringLiteral("PartNo"), {}, ixPrimary | ixUnique, {}},
                    {QStringLiteral("ByName"), QStringLiteral("Name;PartNo"), {}, ixCaseInsensitive | ixDescending, QStringLiteral("Name")},
                    {QStringLiteral("ByExpr"), {}, QStringLiteral("UPPER(Name)"), ixExpression, {}}};
    createAsciiTable(txt, desc, fixed);
    const QString sidecar = dir.file(QStringLiteral("PARTS.TXT.vdx"));
    ASSERT_TRUE(QFile::exists(sidecar));
    EXPECT_TRUE(fileBytes(sidecar).contains("\"ixCaseInsensitive\""));
    auto t = openAsciiTable(txt, true);
    EXPECT_EQ(t->indexes(), desc.indexes);
    EXPECT_EQ(t->fields(), desc.fields) << "ftCurrency is stored as FLOAT and declared in the sidecar";

    desc.indexes.clear();
    createAsciiTable(txt, desc);
    EXPECT_TRUE(openAsciiTable(txt)->indexes().isEmpty()) << "a stale sidecar would give back indexes the table no longer has";
    EXPECT_EQ(openAsciiTable(txt)->fields()[2].type, ftCurrency);

    desc.fields[2].type = ftFloat;   // nothing left that the schema cannot say itself
    createAsciiTable(txt, desc);
    EXPECT_FALSE(QFile::exists(sidecar));
    EXPECT_EQ(openAsciiTable(txt)->fields(), desc.fields);
}

// The sidecar's declared types apply only while the schema agrees with them: a schema edited by
// hand afterwards wins, field by field.
TEST(AsciiTableCreate, DeclaredTypesYieldToAnEditedSchema)
{
    test::TempDir dir;
    const QString txt = dir.file(QStringLiteral("T.TXT"));
    const TableDesc desc{QStringLiteral("T"),
                         {{QStringLiteral("Count"), ftWord, 0, 0, true}, {QStringLiteral("Serial"), ftAutoInc, 0, 0, false}},
                         {}};
    createAsciiTable(txt, desc);
    ASSERT_TRUE(QFile::exists(dir.file(QStringLiteral("T.TXT.vdx"))));
    EXPECT_EQ(openAsciiTable(txt)->fields(), desc.fields);

    writeFile(dir.file(QStringLiteral("T.SCH")),
              "[T]\r\nFILETYPE = VARYING\r\nField1 = Count,CHAR,11,00,00\r\nField2 = Serial,LONGINT,11,00,11\r\n");
    EXPECT_EQ(openAsciiTable(txt)->fields(),
              (QVector<FieldDesc>{{QStringLiteral("Count"), ftString, 11, 0, false}, {QStringLiteral("Serial"), ftAutoInc, 0, 0, false}}));
    writeFile(dir.file(QStringLiteral("T.SCH")), "[T]\r\nFILETYPE = VARYING\r\nField1 = Count,LONGINT,11,00,00\r\n");
    EXPECT_EQ(openAsciiTable(txt)->fields(), (QVector<FieldDesc>{{QStringLiteral("Count"), ftInteger, 0, 0, false}}))
        << "a different field count: the sidecar's types no longer describe the table";
}

TEST(AsciiTableCreate, ReplacingATableEmptiesItAndScanStopsWhenAsked)
{
    test::TempDir dir;
    const QString txt = dir.file(QStringLiteral("T.TXT"));
    const TableDesc desc{QStringLiteral("T"), {{QStringLiteral("N"), ftInteger, 0, 0, false}}, {}};
    createAsciiTable(txt, desc);
    {
        auto t = openAsciiTable(txt);
        for (int i = 0; i < 100; ++i)
            t->appendRecord({i});
        std::vector<std::int64_t> seen;
        t->scan(95, [&](std::int64_t recNo, const RecordView &v) {
            seen.push_back(v.asInt64(0));
            return recNo < 97;
        });
        EXPECT_EQ(seen, (std::vector<std::int64_t>{95, 96, 97}));
    }
    createAsciiTable(txt, desc, fixed);
    auto t = openAsciiTable(txt);
    EXPECT_EQ(t->recordCount(), 0);
    EXPECT_TRUE(fileBytes(dir.file(QStringLiteral("T.SCH"))).contains("FILETYPE = FIXED"));
}

// Regression: a callback that writes to the table must not leave the scan reading a stale line
// index or block (out-of-bounds reads under the address sanitizer).
TEST(AsciiTableCreate, WritesFromInsideAScanAreSafe)
{
    test::TempDir dir;
    const QString txt = dir.file(QStringLiteral("T.TXT"));
    createAsciiTable(txt, TableDesc{QStringLiteral("T"), {{QStringLiteral("N"), ftInteger, 0, 0, false}}, {}});
    auto t = openAsciiTable(txt);
    for (int i = 0; i < 6; ++i)
        t->appendRecord({i});
    std::vector<std::int64_t> seen;
    t->scan(0, [&](std::int64_t recNo, const RecordView &v) {
        seen.push_back(v.asInt64(0));
        if (recNo < t->recordCount())
            t->deleteRecord(recNo);   // each visit removes the record it sees
        return true;
    });
    // Records 0, 2 and 4 are visited and removed; the shifted 1, 3 and 5 remain.
    EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 2, 4}));
    EXPECT_EQ(fileBytes(txt), QByteArray("1\r\n3\r\n5\r\n"));
}

TEST(AsciiTableRead, ManyLinesAcrossReadBlocks)
{
    test::TempDir dir;
    const QString txt = dir.file(QStringLiteral("BIG.TXT"));
    writeFile(dir.file(QStringLiteral("BIG.SCH")), "[BIG]\r\nFILETYPE = VARYING\r\nField1 = N,LONGINT,11,0,0\r\nField2 = S,CHAR,200,0,11\r\n");
    // Lines straddle the 1 MiB blocks of the line index and of scans, CR LF pairs split included.
    QByteArray data;
    const QByteArray pad(150, 'x');
    const int n = 20000;
    for (int i = 0; i < n; ++i)
        data += QByteArray::number(i) + ",\"" + pad.left(i % 150) + (i % 3 == 0 ? "\"\n" : "\"\r\n");
    writeFile(txt, data);
    auto t = openAsciiTable(txt, true);
    ASSERT_EQ(t->recordCount(), n);
    std::int64_t expected = 0;
    t->scan(0, [&](std::int64_t recNo, const RecordView &v) {
        EXPECT_EQ(v.asInt64(0), recNo);
        EXPECT_EQ(v.asBytes(1).size(), size_t(recNo % 150));
        ++expected;
        return true;
    });
    EXPECT_EQ(expected, n);
    QVector<QVariant> last;
    t->readRecord(n - 1, last);
    EXPECT_EQ(last[0], n - 1);
}

TEST(AsciiTableWrite, FlushReportsAFailedSync)
{
    test::TempDir dir;
    const QString txt = dir.file(QStringLiteral("T.TXT"));
    createAsciiTable(txt, TableDesc{QStringLiteral("T"), {{QStringLiteral("N"), ftInteger, 0, 0, false}}, {}});
    auto t = openAsciiTable(txt);
    t->appendRecord({1});
    {
        fs::FaultScope fault(1);
        EXPECT_THROW(t->flush(), EInOutError);
    }
}
