// The stored text of numeric, date and character fields as the scan decodes it in place: widths on
// both sides of the eight-byte words the decoder reads, padding with spaces and NULs, signs, points,
// commas, exponents, and text that is not a value (which must be an error naming the field, never a
// wrong number).
#include "DbfTestUtil.h"

#include "platform/core/Exception.h"
#include "platform/engine/desktop/dbase/DbfFormat.h"
#include "support/TempDir.h"

#include <QDate>

#include <cstdlib>
#include <optional>
#include <string>

using namespace vandra;
using namespace vandra::engine;

namespace {

// A one-field, one-record table whose field holds exactly `text` (right-aligned with spaces when shorter).
class OneField
{
public:
    OneField(TFieldType type, int width, const std::string &text)
    {
        FieldDesc f;
        f.name = QStringLiteral("F");
        f.type = type;
        f.size = type == ftDate ? 0 : width;
        m_path = m_dir.file(QStringLiteral("t.dbf"));
        createDbfTable(m_path, TableDesc{QStringLiteral("t"), {f}, {}});
        openDbfTable(m_path)->appendRecord({QVariant()});
        QByteArray bytes = test::fileBytes(m_path);
        const int header = dbf::le16(reinterpret_cast<const unsigned char *>(bytes.constData()) + 8);
        const std::string stored = text.size() < std::size_t(width) ? std::string(width - text.size(), ' ') + text : text;
        EXPECT_EQ(stored.size(), std::size_t(width)) << "case text wider than its field";
        bytes.replace(header + 1, width, QByteArray(stored.data(), qsizetype(stored.size())));
        test::writeBytes(m_path, bytes);
        m_table = openDbfTable(m_path, true);
    }

    // Runs `fn` on the record's view inside a scan.
    template <typename Fn>
    void view(Fn fn)
    {
        bool seen = false;
        m_table->scan(0, [&](std::int64_t, const RecordView &v) {
            fn(v);
            seen = true;
            return false;
        });
        EXPECT_TRUE(seen);
    }

private:
    test::TempDir m_dir;
    QString m_path;
    std::unique_ptr<TableFile> m_table;
};

std::string printable(const std::string &s)
{
    std::string out;
    for (char c : s)
        out += c == 0 ? std::string("\\0") : std::string(1, c);
    return out;
}

struct NumberCase {
    const char *name;
    int width;
    std::string text;
    std::optional<std::int64_t> asInt;   // nullopt: asInt64 must throw
    std::optional<double> asDouble;      // nullopt: asDouble must throw
    bool isNull = false;
};

using namespace std::string_literals;

const NumberCase kNumbers[] = {
    {"OneDigit", 1, "7", 7, 7.0},
    {"ShortRightAligned", 6, "42", 42, 42.0},
    {"ShortNegative", 6, "-500", -500, -500.0},
    {"ExplicitPlus", 6, "+42", 42, 42.0},
    {"SevenDigitsFillSevenBytes", 7, "1234567", 1234567, 1234567.0},
    {"EightDigitsFillOneWord", 8, "12345678", 12345678, 12345678.0},
    {"NineDigitsCrossAWord", 9, "123456789", 123456789, 123456789.0},
    {"ElevenWideSixDigits", 11, "     123456", 123456, 123456.0},
    {"SixteenDigits", 16, "1234567890123456", 1234567890123456, 1234567890123456.0},
    {"SeventeenDigits", 17, "12345678901234567", 12345678901234567, 12345678901234567.0},
    {"EighteenDigits", 18, "123456789012345678", 123456789012345678, 123456789012345678.0},
    {"LeadingZeros", 9, "000000042", 42, 42.0},
    {"Decimals", 12, "    -1234.56", -1234, -1234.56},
    {"DecimalsAcrossAWord", 20, "   12345678.87654321", 12345678, 12345678.87654321},
    {"PointFirst", 4, "-.25", 0, -0.25},
    {"PointLast", 4, "  5.", 5, 5.0},
    {"LeftAlignedWithTrailingSpaces", 8, "12      ", 12, 12.0},
    {"PaddedWithNuls", 6, "\0\0\0"s "042"s, 42, 42.0},
    {"TrailingNuls", 6, "42\0\0\0\0"s, 42, 42.0},
    {"DecimalComma", 5, "  1,5", 1, 1.5},
    {"GroupingCommas", 9, " 1,200.00", 1200, 1200.0},
    {"Exponent", 8, "  1.5E+3", 1500, 1500.0},
    {"TwentyDigitsOnlyFitADouble", 20, "12345678901234567890", std::nullopt, 12345678901234567890.0},
    {"Blank", 8, "        ", 0, 0.0, true},
    {"BlankShort", 3, "   ", 0, 0.0, true},
    {"LetterInside", 6, "  12a4", std::nullopt, std::nullopt},
    {"SpaceInside", 6, "  1 24", std::nullopt, std::nullopt},
    {"TwoPoints", 6, " 1.2.3", std::nullopt, std::nullopt},
    {"DoubleSign", 6, "   --1", std::nullopt, std::nullopt},
    {"SignAlone", 3, "  -", std::nullopt, std::nullopt},
    {"OverflowStars", 6, "******", std::nullopt, std::nullopt},
    {"DigitsAfterTrailingSpace", 9, "1234 5678", std::nullopt, std::nullopt},
    {"SignApartFromDigits", 6, "  - 5", std::nullopt, std::nullopt},
    {"SignAfterDigits", 6, "   5-", std::nullopt, std::nullopt},
    {"PointAlone", 4, "   .", std::nullopt, std::nullopt},
    {"SevenDigitsAndPointFillTheLastWord", 9, " 1234567.", 1234567, 1234567.0},
    {"NegativeFillsTheLastWord", 9, " -1234.56", -1234, -1234.56},
    // Regression (found by fuzzing): a point in the lowest byte of the last word shifted by 64 bits.
    {"PointInTheLowestByteOfTheLastWord", 8, ".1234567", 0, 0.1234567},
    {"PointInTheLowestByteAfterPadding", 10, "  .1234567", 0, 0.1234567},
};

void PrintTo(const NumberCase &c, std::ostream *os) { *os << c.name; }

class DbfNumberText : public ::testing::TestWithParam<NumberCase>
{
};

TEST_P(DbfNumberText, DecodesLikeTheTextSaysOrIsAnError)
{
    const NumberCase &c = GetParam();
    SCOPED_TRACE("\"" + printable(c.text) + "\"");
    OneField t(ftBCD, c.width, c.text);
    t.view([&](const RecordView &v) {
        EXPECT_EQ(v.isNull(0), c.isNull);
        if (c.asInt)
            EXPECT_EQ(v.asInt64(0), *c.asInt);
        else
            EXPECT_THROW(v.asInt64(0), EDBEngineError);
        if (c.asDouble)
            EXPECT_EQ(v.asDouble(0), *c.asDouble);   // exact: the double nearest to the text
        else
            EXPECT_THROW(v.asDouble(0), EDBEngineError);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, DbfNumberText, ::testing::ValuesIn(kNumbers), [](const auto &info) { return std::string(info.param.name); });

// Decimal fractions are not exact in binary: the scan must give the nearest double, as strtod does,
// for every split of digits around the point.
TEST(DbfNumberRounding, DecimalFractionsAreCorrectlyRounded)
{
    const char *const texts[] = {"0.1", "0.3", "-2.675", "1234567.891", "9007199254.740993", "0.000000000000000001",
                                 "99999999999999.99", "123456789012.345678"};
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        OneField t(ftBCD, 20, text);
        t.view([&](const RecordView &v) { EXPECT_EQ(v.asDouble(0), std::strtod(text, nullptr)); });
    }
}

TEST(DbfDateText, DecodesToJulianDaysOrIsAnError)
{
    struct Case {
        std::string text;
        std::optional<std::int64_t> jdn;   // nullopt: an error
        bool isNull;
    } cases[] = {
        {"20240229", QDate(2024, 2, 29).toJulianDay(), false},
        {"00010101", QDate(1, 1, 1).toJulianDay(), false},
        {"99991231", QDate(9999, 12, 31).toJulianDay(), false},
        {"00000000", 0, true},
        {"        ", 0, true},
        {"20230229", std::nullopt, false},   // not a leap year
        {"20241301", std::nullopt, false},
        {"2024022x", std::nullopt, false},
        {"2024 229", std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        OneField t(ftDate, 8, c.text);
        t.view([&](const RecordView &v) {
            EXPECT_EQ(v.isNull(0), c.isNull);
            if (c.jdn)
                EXPECT_EQ(v.asInt64(0), *c.jdn);
            else
                EXPECT_THROW(v.asInt64(0), EDBEngineError);
        });
    }
}

TEST(DbfCharText, TrailingSpacesAndNulsAreCutAtEveryWidth)
{
    struct Case {
        int width;
        std::string text;      // stored left-aligned, padded with spaces to the width
        std::string expected;
    } cases[] = {
        {1, "x", "x"},
        {1, " ", ""},
        {7, "abc", "abc"},
        {8, "abcdefgh", "abcdefgh"},
        {8, "abcdefg", "abcdefg"},
        {8, "a", "a"},
        {9, "abcdefgh", "abcdefgh"},
        {9, "abcdefghi", "abcdefghi"},
        {16, "a b c", "a b c"},
        {16, "abcdefgh\0\0 \0"s, "abcdefgh"},
        {17, "abcdefghijklmnop", "abcdefghijklmnop"},
        {30, "Customer 123456", "Customer 123456"},
        {30, "  leading kept", "  leading kept"},
        {30, "", ""},
        {30, "inner\0nul"s, "inner\0nul"s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " \"" + printable(c.text) + "\"");
        OneField t(ftString, c.width, c.text + std::string(c.width - c.text.size(), ' '));
        t.view([&](const RecordView &v) {
            EXPECT_EQ(std::string(v.asBytes(0)), c.expected);
            EXPECT_EQ(v.isNull(0), c.expected.empty());
        });
    }
}

} // namespace
