// Schema files of text tables: the real sample from another tool, hand-made malformed schemas, the
// field-type mapping over the whole host enumeration, and character-set names.
#include "platform/core/Exception.h"
#include "platform/engine/desktop/ascii/AsciiSchema.h"
#include "platform/engine/desktop/ascii/AsciiTable.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace vandra::engine;

namespace {

QString realWorldDir()
{
    return QStringLiteral(VANDRA_SOURCE_DIR "/../shared/fixtures/realworld/ascii/pxlib");
}

std::string messageOf(const std::function<void()> &fn)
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

} // namespace

// The schema written by another tool for an export of a Paradox table (the data file itself was
// never published): its fields, types, widths and settings as the manifest lists them.
TEST(AsciiSchemaRealWorld, TypSammlungSchemaReadsAsTheManifestLists)
{
    const QString sch = realWorldDir() + QStringLiteral("/TYPSAMMLUNG.sch");
    if (!QFile::exists(sch))
        GTEST_SKIP() << "fixture not present: " << sch.toStdString();
    const AsciiSchema s = readAsciiSchema(sch);
    EXPECT_EQ(s.tableName, QStringLiteral("TYPSAMMLUNG"));
    EXPECT_EQ(s.format, delimited);
    EXPECT_EQ(s.delimiter, '"');
    EXPECT_EQ(s.separator, ',');           // "Separator=" left empty: the comma
    EXPECT_EQ(s.charSet, QStringLiteral("intl"));
    EXPECT_EQ(s.codePage, 437);

    struct Expected {
        const char *name;
        TFieldType type;
        int width, decimals, offset;
    };
    const Expected expected[] = {
        {"Alpha", ftString, 30, 0, 0},          {"Numerisch", ftFloat, 20, 2, 30},
        {"W\u00e4hrung", ftFloat, 21, 2, 50},   {"Integer kurz", ftSmallint, 6, 0, 71},
        {"Integer lang", ftInteger, 11, 0, 77}, {"BCD", ftFloat, 20, 6, 88},
        {"Datum", ftDate, 11, 0, 108},          {"Zeit", ftTime, 10, 0, 119},
        {"Datum/Zeit", ftDateTime, 30, 0, 129}, {"Logisch", ftBoolean, 1, 0, 159},
        {"Z\u00e4hler", ftInteger, 11, 0, 160},
    };
    ASSERT_EQ(s.columns.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        const AsciiColumn &c = s.columns[qsizetype(i)];
        EXPECT_EQ(c.name, QString::fromUtf8(expected[i].name));   // umlauts are single 1252 bytes
        EXPECT_EQ(fieldTypeOfAsciiType(c.type), expected[i].type);
        EXPECT_EQ(c.width, expected[i].width);
        EXPECT_EQ(c.decimals, expected[i].decimals);
        EXPECT_EQ(c.offset, expected[i].offset);
    }
}

TEST(AsciiSchemaRealWorld, OpeningWithoutItsDataFileSaysTheDataFileIsMissing)
{
    const QString dir = realWorldDir();
    if (!QFile::exists(dir + QStringLiteral("/TYPSAMMLUNG.sch")))
        GTEST_SKIP() << "fixture not present";
    const std::string msg = messageOf([&] { openAsciiTable(dir + QStringLiteral("/TYPSAMMLUNG.TXT"), true); });
    EXPECT_NE(msg.find("data file"), std::string::npos) << msg;
    EXPECT_NE(msg.find("TYPSAMMLUNG.TXT"), std::string::npos) << msg;
    EXPECT_NE(msg.find("missing"), std::string::npos) << msg;
}

// Each malformed schema is refused with an engine error naming the file, the line where there is
// one, and what is wrong.
TEST(AsciiSchemaParse, MalformedSchemasAreRefusedWithTheirLineAndReason)
{
    struct Case {
        const char *name;
        const char *text;
        const char *expectLine;   // "" when the fault has no single line
        const char *expectWhat;
    };
    const Case cases[] = {
        {"empty file", "", "", "no [table] section"},
        {"no section", "FILETYPE = VARYING\r\nField1 = A,CHAR,5,0,0\r\n", "line 1", "no [table] section"},
        {"unclosed section", "[T\r\nFILETYPE = FIXED\r\n", "line 1", "closing"},
        {"empty section name", "[ ]\r\n", "line 1", "empty section name"},
        {"line without =", "[T]\r\nFILETYPE VARYING\r\n", "line 2", "KEY = value"},
        {"missing filetype", "[T]\r\nField1 = A,CHAR,5,0,0\r\n", "", "FILETYPE is missing"},
        {"unknown filetype", "[T]\r\nFILETYPE = CSV\r\nField1 = A,CHAR,5,0,0\r\n", "line 2", "unknown FILETYPE \"CSV\""},
        {"unknown charset", "[T]\r\nFILETYPE = FIXED\r\nCHARSET = klingon\r\nField1 = A,CHAR,5,0,0\r\n", "line 3", "unknown CHARSET \"klingon\""},
        {"no fields", "[T]\r\nFILETYPE = FIXED\r\n", "", "no fields"},
        {"gap in fields", "[T]\r\nFILETYPE = FIXED\r\nField1 = A,CHAR,5,0,0\r\nField3 = B,CHAR,5,0,5\r\n", "line 4", "Field2 is missing"},
        {"field twice", "[T]\r\nFILETYPE = FIXED\r\nField1 = A,CHAR,5,0,0\r\nfield1 = B,CHAR,5,0,5\r\n", "line 4", "Field1 is defined twice"},
        {"setting twice", "[T]\r\nFILETYPE = FIXED\r\nFiletype = VARYING\r\n", "line 3", "FILETYPE is set twice"},
        {"too few items", "[T]\r\nFILETYPE = FIXED\r\nField1 = A,CHAR,5,0\r\n", "line 3", "needs name, type, width, decimals and offset"},
        {"no name", "[T]\r\nFILETYPE = FIXED\r\nField1 = ,CHAR,5,0,0\r\n", "line 3", "has no name"},
        {"unknown type", "[T]\r\nFILETYPE = FIXED\r\nField1 = Pic,BLOB,10,0,0\r\n", "line 3", "unknown field type \"BLOB\""},
        {"zero width", "[T]\r\nFILETYPE = FIXED\r\nField1 = A,CHAR,0,0,0\r\n", "line 3", "width \"0\" of field \"A\" is out of range"},
        {"huge width", "[T]\r\nFILETYPE = FIXED\r\nField1 = A,CHAR,99999,0,0\r\n", "line 3", "out of range"},
        {"width not a number", "[T]\r\nFILETYPE = FIXED\r\nField1 = A,CHAR,ten,0,0\r\n", "line 3", "width \"ten\""},
        {"negative offset", "[T]\r\nFILETYPE = FIXED\r\nField1 = A,CHAR,5,0,-1\r\n", "line 3", "offset \"-1\""},
        {"offset past the line", "[T]\r\nFILETYPE = FIXED\r\nField1 = A,CHAR,5,0,65535\r\n", "line 3", "offset \"65535\""},
        {"decimals fill the width", "[T]\r\nFILETYPE = FIXED\r\nField1 = X,FLOAT,4,4,0\r\n", "line 3", "4 decimals in a width of 4"},
        {"too many decimals", "[T]\r\nFILETYPE = FIXED\r\nField1 = X,FLOAT,60,31,0\r\n", "line 3", "decimals \"31\""},
        {"overlapping fixed fields", "[T]\r\nFILETYPE = FIXED\r\nField1 = A,CHAR,5,0,0\r\nField2 = B,CHAR,5,0,4\r\n", "line 4", "overlap"},
        {"duplicate names", "[T]\r\nFILETYPE = FIXED\r\nField1 = Name,CHAR,5,0,0\r\nField2 = NAME,CHAR,5,0,5\r\n", "line 4", "used twice"},
        {"separator is the delimiter", "[T]\r\nFILETYPE = VARYING\r\nDELIMITER = ,\r\nSEPARATOR = ,\r\nField1 = A,CHAR,5,0,0\r\n", "line 3", "same character"},
        {"two-character separator", "[T]\r\nFILETYPE = VARYING\r\nSEPARATOR = ;;\r\nField1 = A,CHAR,5,0,0\r\n", "line 3", "single character"},
        {"field number zero", "[T]\r\nFILETYPE = FIXED\r\nField0 = A,CHAR,5,0,0\r\n", "line 3", "out of range"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string msg = messageOf([&] { parseAsciiSchema(QByteArray(c.text), QStringLiteral("/data/BAD.SCH")); });
        EXPECT_NE(msg.find("/data/BAD.SCH"), std::string::npos) << msg;
        EXPECT_NE(msg.find(c.expectLine), std::string::npos) << msg;
        EXPECT_NE(msg.find(c.expectWhat), std::string::npos) << msg;
    }
}

// What other tools write besides our own spelling: mixed case, blanks, comments, LF or CR lines,
// "DELIMITED", spelled-out type names, names with commas, later sections ignored.
TEST(AsciiSchemaParse, AcceptsTheSpellingsOfOtherWriters)
{
    const QByteArray text = "; exported\n"
                            "[Orders]\r"
                            "  filetype=Delimited \n"
                            "charset = ANSIINTL\n"
                            "Delimiter = '\n"
                            "separator = ;\n"
                            "Field1 = Id, Long Integer, 11, 00, 00\n"
                            "FIELD2=Name, last, first,char,40,0,11\n"
                            "Field3 = Flag,boolean,1,0,51\n"
                            "Field4 = Qty,ShortInt,6,0,52\n"
                            "[Other]\n"
                            "Field5 = Ignored,CHAR,1,0,0\n";
    const AsciiSchema s = parseAsciiSchema(text, QStringLiteral("ORDERS.SCH"));
    EXPECT_EQ(s.tableName, QStringLiteral("Orders"));
    EXPECT_EQ(s.format, delimited);
    EXPECT_EQ(s.codePage, 1252);
    EXPECT_EQ(s.delimiter, '\'');
    EXPECT_EQ(s.separator, ';');
    ASSERT_EQ(s.columns.size(), 4);
    EXPECT_EQ(s.columns[0].type, AsciiType::LongInt);
    EXPECT_EQ(s.columns[1].name, QStringLiteral("Name, last, first"));
    EXPECT_EQ(s.columns[1].type, AsciiType::Char);
    EXPECT_EQ(s.columns[1].width, 40);
    EXPECT_EQ(s.columns[2].type, AsciiType::Bool);
    EXPECT_EQ(s.columns[3].type, AsciiType::Number);
}

TEST(AsciiSchemaParse, MissingSettingsTakeTheEngineDefaults)
{
    const AsciiSchema s = parseAsciiSchema(QByteArray("[T]\r\nFILETYPE = VARYING\r\nField1 = A,CHAR,5,0,0\r\n"), QStringLiteral("T.SCH"));
    EXPECT_EQ(s.codePage, 437);   // "ascii"
    EXPECT_EQ(s.delimiter, '"');
    EXPECT_EQ(s.separator, ',');
    const AsciiSchema none = parseAsciiSchema(QByteArray("[T]\r\nFILETYPE = VARYING\r\nDELIMITER =\r\nField1 = A,CHAR,5,0,0\r\n"),
                                              QStringLiteral("T.SCH"));
    EXPECT_EQ(none.delimiter, '\0');   // explicitly empty: no delimiter at all
}

TEST(AsciiSchemaParse, MissingSchemaFileIsNamed)
{
    const std::string msg = messageOf([] { readAsciiSchema(QStringLiteral("/nonexistent/folder/PARTS.SCH")); });
    EXPECT_NE(msg.find("/nonexistent/folder/PARTS.SCH"), std::string::npos) << msg;
    EXPECT_NE(msg.find("missing"), std::string::npos) << msg;
}

TEST(AsciiSchemaFormat, WrittenSchemaReadsBackTheSame)
{
    AsciiSchema s;
    s.tableName = QStringLiteral("Kunden");
    s.format = fixed;
    s.charSet = QStringLiteral("ANSIINTL");
    s.codePage = 1252;
    s.columns = {{QStringLiteral("Stra\u00dfe"), AsciiType::Char, 30, 0, 0},
                 {QStringLiteral("Umsatz"), AsciiType::Float, 20, 2, 30},
                 {QStringLiteral("Seit"), AsciiType::TimeStamp, 30, 0, 50}};
    const QByteArray text = formatAsciiSchema(s);
    EXPECT_TRUE(text.startsWith("[Kunden]\r\nFILETYPE = FIXED\r\nCHARSET = ANSIINTL\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("Field2 = Umsatz,FLOAT,20,02,30\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("Stra\xdf" "e,CHAR,30,00,00")) << "names are written in Windows-1252";
    EXPECT_FALSE(text.contains("DELIMITER")) << "fixed files have no delimiter";
    const AsciiSchema back = parseAsciiSchema(text, QStringLiteral("Kunden.SCH"));
    EXPECT_EQ(back.columns, s.columns);
    EXPECT_EQ(back.format, fixed);
    EXPECT_EQ(back.codePage, 1252);
}

TEST(AsciiSchemaFormat, NamesThatCannotReadBackAreRefused)
{
    AsciiSchema s;
    s.tableName = QStringLiteral("T");
    s.charSet = QStringLiteral("ascii");
    for (const QString &bad : {QStringLiteral("Line\nbreak"), QStringLiteral(" padded "), QStringLiteral("\u0416ena")}) {
        SCOPED_TRACE(bad.toStdString());
        s.columns = {{bad, AsciiType::Char, 5, 0, 0}};
        EXPECT_THROW(formatAsciiSchema(s), EDBEngineError);
    }
}

// Every host field type either maps to a schema type that reads back as a type carrying the same
// QVariant kind, or is refused; the table covers the whole enumeration.
TEST(AsciiFieldTypes, EveryHostTypeMapsOrIsRefused)
{
    struct Row {
        TFieldType type;
        bool stored;
        TFieldType readBack;
    };
    const Row rows[] = {
        {ftUnknown, false, ftUnknown},     {ftString, true, ftString},       {ftSmallint, true, ftSmallint},
        {ftInteger, true, ftInteger},      {ftWord, true, ftInteger},        {ftBoolean, true, ftBoolean},
        {ftFloat, true, ftFloat},          {ftCurrency, true, ftFloat},      {ftBCD, true, ftFloat},
        {ftDate, true, ftDate},            {ftTime, true, ftTime},           {ftDateTime, true, ftDateTime},
        {ftBytes, false, ftUnknown},       {ftVarBytes, false, ftUnknown},   {ftAutoInc, true, ftInteger},
        {ftBlob, false, ftUnknown},        {ftMemo, false, ftUnknown},       {ftGraphic, false, ftUnknown},
        {ftFmtMemo, false, ftUnknown},     {ftParadoxOle, false, ftUnknown}, {ftDBaseOle, false, ftUnknown},
        {ftTypedBinary, false, ftUnknown}, {ftCursor, false, ftUnknown},
    };
    static_assert(std::size(rows) == FieldTypeCount, "one row per host field type");
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row &r = rows[i];
        SCOPED_TRACE(fieldTypeName(r.type).toStdString());
        EXPECT_EQ(int(r.type), int(i)) << "rows follow the enumeration";
        FieldDesc f{QStringLiteral("F"), r.type, r.type == ftString ? 10 : 0, 0, false};
        AsciiColumn c;
        ASSERT_EQ(asciiColumnOfField(f, &c), r.stored);
        if (!r.stored)
            continue;
        EXPECT_GE(c.width, 1);
        EXPECT_EQ(fieldOfAsciiColumn(c).type, r.readBack);
        AsciiType byName;
        ASSERT_TRUE(asciiTypeFromName(asciiTypeName(c.type), &byName));
        EXPECT_EQ(byName, c.type);
    }
}

TEST(AsciiFieldTypes, SizesAndDecimalsCarryOver)
{
    AsciiColumn c;
    ASSERT_TRUE(asciiColumnOfField({QStringLiteral("Name"), ftString, 40, 0, false}, &c));
    EXPECT_EQ(c.width, 40);
    EXPECT_EQ(fieldOfAsciiColumn(c), (FieldDesc{QStringLiteral("Name"), ftString, 40, 0, false}));
    ASSERT_TRUE(asciiColumnOfField({QStringLiteral("Amount"), ftBCD, 32, 4, false}, &c));
    EXPECT_EQ(c.decimals, 4);
    EXPECT_GE(c.width, 34) << "32 digits, a sign and a point";
    EXPECT_EQ(fieldOfAsciiColumn(c).precision, 4);
}

TEST(AsciiCharSets, LanguageDriverNamesGiveTheirCodePages)
{
    struct Row {
        const char *name;
        int codePage;
    };
    const Row rows[] = {
        {"ascii", 437},  {"intl", 437},     {"ANSIINTL", 1252}, {"ansii850", 1252}, {"DBWINUS0", 1252},
        {"DB437US0", 437}, {"DB850DE0", 850}, {"intl850", 850},  {"nordan", 865},   {"cp1252", 1252},
        {"866", 866},    {"klingon", 0},    {"", 0},            {"DB999XX0", 0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(asciiCodePageOfCharSet(QString::fromLatin1(r.name)), r.codePage) << r.name;
}
