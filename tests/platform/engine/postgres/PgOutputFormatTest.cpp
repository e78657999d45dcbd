// Values read the same whatever output formats the server's or role's settings choose: the driver puts
// no settings in the startup packet (a transaction pooler refuses or drops them), so its decoders read
// every variant, and a date style other than ISO is corrected by a parameter the server reports
// (which poolers carry to every server connection).
#include "PgFixture.h"

#include "platform/engine/postgres/PgSession.h"

#include <QDate>
#include <cmath>

using namespace vandra::engine;
using vandra::test::pg::PgTest;

// money as cash_out prints it under the lc_monetary of several countries.
TEST(PgDecode, MoneyReadsInEveryMonetaryLocale)
{
    struct Case {
        const char *label, *text;
        double value;
    } cases[] = {
        {"C / en_US", "$1,234.56", 1234.56},
        {"en_US negative", "-$1,234.56", -1234.56},
        {"de_DE", "1.234,56 €", 1234.56},
        {"de_DE negative", "-1.234,56 €", -1234.56},
        {"fr_FR, blank groups", "1 234,56 €", 1234.56},
        {"sv_SE, suffix", "-1 234,56 kr", -1234.56},
        {"accounting parentheses", "($12.00)", -12.0},
        {"no fraction digits (ja_JP)", "￥1,234", 1234.0},
        {"under a thousand", "$0.07", 0.07},
        {"millions, grouped twice", "12.345.678,90 €", 12345678.90},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QVariant v = vandra::engine::pg::decodeValue(vandra::engine::pg::OidMoney, c.text, int(std::strlen(c.text)));
        EXPECT_NEAR(v.toDouble(), c.value, 1e-9) << c.text;
    }
}

TEST(PgDecode, ByteaReadsInHexAndEscapeOutput)
{
    struct Case {
        const char *label, *text;
        QByteArray bytes;
    } cases[] = {
        {"hex", "\\x00ff5c27", QByteArray("\x00\xff\x5c\x27", 4)},
        {"escape: octal bytes and a doubled backslash", "\\000\\377\\\\'", QByteArray("\x00\xff\x5c\x27", 4)},
        {"escape: printable text as itself", "abc", QByteArray("abc")},
        {"empty", "", QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(vandra::engine::pg::decodeValue(vandra::engine::pg::OidBytea, c.text, int(std::strlen(c.text))).toByteArray(),
                  c.bytes);
    }
}

// Regression: the driver set its output formats in the startup packet's options, which a pooler
// refuses (or drops, so the values came back in the server's formats and were misread).
TEST_F(PgTest, ARoleWithOtherOutputFormatsStillReadsDatesFloatsAndBytes)
{
    // A role of its own, set up before its first connection, so that every server connection a pooler
    // makes for it has these settings.
    vandra::test::pg::TestRole german;
    german.create(QStringLiteral("vg"));
    admin->execSql(QStringLiteral("ALTER ROLE %1 SET DateStyle = 'German, DMY'; ALTER ROLE %1 SET bytea_output = 'escape';"
                                  "ALTER ROLE %1 SET extra_float_digits = 0")
                       .arg(german.name),
                   {});
    struct Drop {
        vandra::test::pg::TestRole &role;
        ~Drop() { role.drop(); }
    } dropLater{german};
    auto c = connectPostgres(german.params());
    c->execSql(QStringLiteral("CREATE TABLE v (d date, t timestamp, b bytea, f double precision)"), {});
    c->execSql(QStringLiteral("INSERT INTO v VALUES ('2024-02-29', '2024-02-29 13:14:15.5', '\\x00ff5c27', 0.1)"), {});
    // Several statements and both kinds of result (streamed and read whole in a transaction), so that
    // through a pooler they land on more than one server connection.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const bool inTransaction = round == 1;
        if (inTransaction)
            c->startTransaction();
        auto q = c->openQuery(QStringLiteral("SELECT d, t, b, f FROM v"), {});
        ASSERT_TRUE(q->first());
        EXPECT_EQ(q->current()[0].toDate(), QDate(2024, 2, 29));
        EXPECT_EQ(q->current()[1].toDateTime(), QDateTime(QDate(2024, 2, 29), QTime(13, 14, 15, 500)));
        EXPECT_EQ(q->current()[2].toByteArray(), QByteArray("\x00\xff\x5c\x27", 4));
        EXPECT_NEAR(q->current()[3].toDouble(), 0.1, 1e-12);
        auto t = c->openTable(QStringLiteral("v"), {}, true);
        ASSERT_TRUE(t->first());
        EXPECT_EQ(t->current()[0].toDate(), QDate(2024, 2, 29));
        EXPECT_EQ(t->current()[2].toByteArray(), QByteArray("\x00\xff\x5c\x27", 4));
        if (inTransaction)
            c->commit();
    }
    // The role's day/month order still reads the user's literals.
    auto q = c->openQuery(QStringLiteral("SELECT DATE '1/2/1997'"), {});
    ASSERT_TRUE(q->first());
    EXPECT_EQ(q->current()[0].toDate(), QDate(1997, 2, 1)) << "DMY, as the role says";
    q.reset();
    c.reset();
}
