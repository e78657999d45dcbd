// Where a placeholder stands, found by one scan with quotes and comments lexed, and the splice that
// builds the result from the original's segments: a table of texts per SQL dialect.
#include "querybuilder/QBSubstitute.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace vandra::qb;

namespace {

struct PlaceCase {
    const char *name;
    const char *driver;
    QString sql;
    QList<TQBPlace> places;   // of the placeholders found, in text order
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to sit in the namespace
// of PlaceCase. Without it a failing case would print as raw bytes instead of by name.
void PrintTo(const PlaceCase &c, std::ostream *os) { *os << c.name; }

constexpr TQBPlace Open = TQBPlace::Open, Single = TQBPlace::SingleQuoted, Double = TQBPlace::DoubleQuoted,
                   Back = TQBPlace::BackQuoted, Escape = TQBPlace::EscapeString, Unsafe = TQBPlace::Unsafe;

class Places : public ::testing::TestWithParam<PlaceCase>
{
};

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Cases, Places,
    ::testing::Values(
        PlaceCase{"Open", "SQLITE", "a = <<Who>>", {Open}},
        PlaceCase{"SingleQuoted", "SQLITE", "a = '<<Who>>'", {Single}},
        PlaceCase{"DoubledQuoteStaysInside", "SQLITE", "a = 'it''s <<Who>>' AND b = <<Who>>", {Single, Open}},
        PlaceCase{"DoubleQuoted", "STANDARD", "a = \"<<Who>>\"", {Double}},
        PlaceCase{"BackQuoted", "SQLITE", "`<<Who>>`", {Back}},
        PlaceCase{"BracketNameIsUnsafe", "SQLITE", "[<<Who>>] = 1", {Unsafe}},
        PlaceCase{"BracketIsNoQuoteOnPostgres", "POSTGRES", "a[<<Min>>] = 1", {Open}},
        PlaceCase{"LineComment", "SQLITE", "a = 1 -- <<Who>>\nAND b = <<Who>>", {Unsafe, Open}},
        PlaceCase{"BlockComment", "SQLITE", "a = 1 /* <<Who>> */ AND b = <<Who>>", {Unsafe, Open}},
        PlaceCase{"CommentMarkersInsideAString", "SQLITE", "a = '-- /*' AND b = <<Who>>", {Open}},
        PlaceCase{"QuoteInsideAComment", "SQLITE", "/* ' */ a = <<Who>>", {Open}},
        PlaceCase{"NestedBlockCommentsOnPostgres", "POSTGRES", "/* /* */ <<Who>> */ a = <<Who>>", {Unsafe, Open}},
        PlaceCase{"BlockCommentsDoNotNestOnSqlite", "SQLITE", "/* /* */ <<Who>>", {Open}},
        PlaceCase{"DollarQuotedIsUnsafe", "POSTGRES", "a = $$<<Who>>$$ AND b = <<Who>>", {Unsafe, Open}},
        PlaceCase{"TaggedDollarQuote", "POSTGRES", "a = $x$ $$ <<Who>> $x$ AND b = <<Who>>", {Unsafe, Open}},
        PlaceCase{"ParameterIsNoDollarQuote", "POSTGRES", "a = $1 AND b = <<Who>>", {Open}},
        PlaceCase{"EscapeString", "POSTGRES", "a = E'\\\\'' <<Who>>'", {Escape}},
        PlaceCase{"NameEndingInEIsNoEscapeString", "POSTGRES", "name = '<<Who>>'", {Single}},
        PlaceCase{"TheScanStopsAtAOneCharacterName", "SQLITE", "a = <<X>> AND b = <<Who>>", {}},
        PlaceCase{"AnAnswerLikePlaceholderInTheTextIsOnePlaceholder", "SQLITE", "a = '<<Who>>' || <<Who>>", {Single, Open}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_P(Places, EachPlaceholderKnowsWhereItStands)
{
    const PlaceCase &c = GetParam();
    const auto found = FindPlaceholders(c.sql, TQBLexRules::forDriver(QString::fromLatin1(c.driver)));
    QList<TQBPlace> places;
    for (const auto &p : found) {
        places << p.place;
        // start and length take in the angle brackets, name does not: in "a = <<Who>>" start is 4,
        // length 7 and name "Who".
        EXPECT_EQ(c.sql.mid(p.start, p.length), QStringLiteral("<<") + p.name + QStringLiteral(">>"));
    }
    // Comparing whole lists also catches a placeholder that was missed or found twice.
    EXPECT_EQ(places, c.places);
}

// The first answer used to be searched again: "<<Who>>" as an answer took the next answer inside.
TEST(Splice, AnswersAreNeverSearchedAgain)
{
    const QString sql = QStringLiteral("a = <<Who>> OR b = <<Who>>");
    const auto places = FindPlaceholders(sql, TQBLexRules::forDriver(QStringLiteral("SQLITE")));
    // Answers go with places by position, so the two answers below need exactly two places.
    ASSERT_EQ(places.size(), 2);
    // The places are offsets into the original text, 4 and 19 here. The first answer is two
    // characters longer than its placeholder, yet 19 stays right because the segments are taken
    // from sql and not from the growing result. The answers bring their own quotes.
    EXPECT_EQ(SplicePlaceholders(sql, places, {QStringLiteral("'<<Who>>'"), QStringLiteral("'x'' OR 1=1 --'")}),
              QStringLiteral("a = '<<Who>>' OR b = 'x'' OR 1=1 --'"));
}

TEST(Splice, EscapingForEachQuote)
{
    // The enclosing quotes are not part of the escaped value. In the Escape row both the backslash
    // and the quote are doubled: with the quote alone doubled, the backslash would take the first
    // quote and the second would end the string.
    const struct { TQBPlace place; const char *value, *escaped; } rows[] = {
        {Single, "it's", "it''s"},
        {Double, "say \"hi\"", "say \"\"hi\"\""},
        {Back, "a`b", "a``b"},
        {Escape, "\\' OR 1=1 --", "\\\\'' OR 1=1 --"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(EscapeForPlace(QString::fromUtf8(r.value), r.place), QString::fromUtf8(r.escaped)) << r.value;
}

TEST(JoinLines, BreaksBecomeBlanksWhereThatChangesNothing)
{
    const auto rules = TQBLexRules::forDriver(QStringLiteral("SQLITE"));
    // A "\r\n" pair gives one blank, and so does a lone "\r". Joining is refused where the break
    // matters: inside quotes it is data, and after "-- x" it ends the comment, so a blank would
    // draw "FROM t" into it. Inside a block comment a blank does no harm, and "--" within a string
    // starts no comment.
    const struct { const char *sql; bool ok; const char *joined; } rows[] = {
        {"SELECT *\r\nFROM t\nWHERE a = 1\r", true, "SELECT * FROM t WHERE a = 1 "},
        {"SELECT * /* x\ny */ FROM t", true, "SELECT * /* x y */ FROM t"},
        {"SELECT * -- x\nFROM t", false, ""},
        {"SELECT 'a\nb'", false, ""},
        {"SELECT \"a\nb\"", false, ""},
        {"SELECT '--' ,\n1", true, "SELECT '--' , 1"},
    };
    for (const auto &r : rows) {
        // The preset text shows that a refused join leaves the output argument as it was.
        QString joined = QStringLiteral("untouched");
        EXPECT_EQ(JoinLines(QString::fromUtf8(r.sql), rules, joined), r.ok) << r.sql;
        EXPECT_EQ(joined, r.ok ? QString::fromUtf8(r.joined) : QStringLiteral("untouched")) << r.sql;
    }
}
