// SQL over a folder of desktop tables as the desktop dialect writes it: dates compared with literals in
// the engine's forms as dates (in SELECT, INSERT and UPDATE), table file names without quotes, and the
// standard SUBSTRING ... FROM ... FOR.
#include "platform/core/Exception.h"
#include "platform/engine/Driver.h"
#include "platform/engine/desktop/DesktopSqlText.h"
#include "support/TempDir.h"

#include <QDate>
#include <QLocale>
#include <gtest/gtest.h>

using namespace vandra;
using namespace vandra::engine;

namespace {

std::unique_ptr<Connection> standard(const QString &folder)
{
    return connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), folder}});
}

QStringList names(Connection &c, const QString &sql)
{
    QStringList out;
    auto q = c.openQuery(sql, {});
    for (bool ok = q->first(); ok; ok = q->next())
        out << q->current().value(0).toString();
    out.sort();
    return out;
}

class DatesInSql : public ::testing::TestWithParam<const char *>
{
protected:
    void SetUp() override
    {
        conn = standard(dir.path());
        table = QStringLiteral("STAFF") + QLatin1String(GetParam());
        TableDesc t{table, {FieldDesc{QStringLiteral("NAME"), ftString, 20}, FieldDesc{QStringLiteral("HIRED"), ftDate},
                            FieldDesc{QStringLiteral("SEEN"), ftDateTime}}, {}};
        conn->createTable(t);
        auto cur = conn->openTable(table, {}, false);
        cur->insertRecord({QStringLiteral("Ann"), QDate(1997, 1, 1), QDateTime(QDate(1997, 1, 1), QTime(9, 30))});
        cur->insertRecord({QStringLiteral("Bob"), QDate(1996, 12, 31), QDateTime(QDate(1996, 12, 31), QTime(23, 0))});
        cur->insertRecord({QStringLiteral("Cid"), QDate(1997, 1, 2), QDateTime(QDate(1997, 1, 2), QTime(0, 0))});
        cur->insertRecord({QStringLiteral("Dee"), QVariant(), QVariant()});
    }
    test::TempDir dir;
    std::unique_ptr<Connection> conn;
    QString table;
};

TEST_P(DatesInSql, LiteralsInTheEngineFormsCompareAsDates)
{
    const QString from = QStringLiteral(" FROM \"%1\" ").arg(table);
    const QString shortDate = QLocale().toString(QDate(1996, 12, 31), QLocale::ShortFormat);
    struct Case {
        QString where;
        QStringList expected;
    };
    const QStringList annCid{QStringLiteral("Ann"), QStringLiteral("Cid")};
    const Case cases[] = {
        {QStringLiteral("HIRED > '12/31/1996'"), annCid},
        {QStringLiteral("HIRED > \"12/31/1996\""), annCid},
        {QStringLiteral("HIRED > '1996-12-31'"), annCid},
        {QStringLiteral("HIRED > '%1'").arg(shortDate), annCid},
        {QStringLiteral("HIRED = '1/2/1997'"), {QStringLiteral("Cid")}},
        {QStringLiteral("HIRED <= '01/01/1997'"), {QStringLiteral("Ann"), QStringLiteral("Bob")}},
        {QStringLiteral("HIRED BETWEEN '12/31/1996' AND '1/1/1997'"), {QStringLiteral("Ann"), QStringLiteral("Bob")}},
        {QStringLiteral("HIRED <> '1/1/1997'"), {QStringLiteral("Bob"), QStringLiteral("Cid")}},
        {QStringLiteral("'1/1/1997' < HIRED"), {QStringLiteral("Cid")}},
        {QStringLiteral("SEEN >= '1/1/1997 09:30:00'"), annCid},
        {QStringLiteral("SEEN < '1997-01-01'"), {QStringLiteral("Bob")}},
        {QStringLiteral("HIRED IS NULL"), {QStringLiteral("Dee")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where.toStdString());
        EXPECT_EQ(names(*conn, QStringLiteral("SELECT NAME") + from + QStringLiteral("WHERE ") + c.where), c.expected);
    }
    // Text that is no date is an error, not a text comparison.
    EXPECT_THROW(names(*conn, QStringLiteral("SELECT NAME") + from + QStringLiteral("WHERE HIRED > 'soon'")), EDBEngineError);
}

TEST_P(DatesInSql, InsertAndUpdateTakeTheSameForms)
{
    EXPECT_EQ(conn->execSql(QStringLiteral("INSERT INTO \"%1\" (NAME, HIRED, SEEN) VALUES ('Eve', '2/3/1999', '2/3/1999 14:05:00')").arg(table), {}), 1);
    EXPECT_EQ(conn->execSql(QStringLiteral("UPDATE \"%1\" SET HIRED = '12/25/2001' WHERE NAME = 'Ann'").arg(table), {}), 1);
    auto q = conn->openQuery(QStringLiteral("SELECT NAME, HIRED, SEEN FROM \"%1\" WHERE NAME IN ('Eve', 'Ann') ORDER BY NAME").arg(table), {});
    ASSERT_TRUE(q->first());
    EXPECT_EQ(q->current().value(1).toDate(), QDate(2001, 12, 25));
    ASSERT_TRUE(q->next());
    EXPECT_EQ(q->current().value(1).toDate(), QDate(1999, 2, 3));
    EXPECT_EQ(q->current().value(2).toDateTime(), QDateTime(QDate(1999, 2, 3), QTime(14, 5)));
    EXPECT_THROW(conn->execSql(QStringLiteral("INSERT INTO \"%1\" (NAME, HIRED) VALUES ('Bad', 'garbage')").arg(table), {}), EDBEngineError);
}

TEST_P(DatesInSql, UnquotedFileNamesAndStandardSubstring)
{
    const QString file = table + (QLatin1String(GetParam()) == QLatin1String(".db") ? QString() : QString());
    EXPECT_EQ(names(*conn, QStringLiteral("SELECT NAME FROM %1 WHERE NAME = 'Bob'").arg(file)), QStringList{QStringLiteral("Bob")});
    EXPECT_EQ(names(*conn, QStringLiteral("SELECT SUBSTRING(NAME FROM 2 FOR 2) FROM %1 WHERE NAME <> 'Dee'").arg(file)),
              (QStringList{QStringLiteral("id"), QStringLiteral("nn"), QStringLiteral("ob")}));
    EXPECT_EQ(names(*conn, QStringLiteral("SELECT SUBSTRING(NAME FROM 2) FROM %1 WHERE NAME = 'Cid'").arg(file)), QStringList{QStringLiteral("id")});
}

INSTANTIATE_TEST_SUITE_P(Formats, DatesInSql, ::testing::Values(".db", ".dbf"), [](const auto &info) {
    return std::string(info.param + 1);
});

TEST(DesktopSqlText, RewritesOnlyOutsideLiteralsAndComments)
{
    const QStringList tables{QStringLiteral("STATES.DB"), QStringLiteral("STATES")};
    struct Case {
        const char *in, *out;
    };
    const Case cases[] = {
        {"SELECT * FROM STATES.DB", "SELECT * FROM \"STATES.DB\""},
        {"SELECT * FROM states.db s, STATES.DB t", "SELECT * FROM \"states.db\" s, \"STATES.DB\" t"},
        {"SELECT 'FROM STATES.DB' FROM x", "SELECT 'FROM STATES.DB' FROM x"},
        {"SELECT s.db FROM STATES s", "SELECT s.db FROM STATES s"},
        {"SELECT * FROM OTHER.DB", "SELECT * FROM OTHER.DB"},
        {"-- FROM STATES.DB\nSELECT 1", "-- FROM STATES.DB\nSELECT 1"},
        {"SELECT SUBSTRING(Name FROM 2 FOR 3) FROM t", "SELECT substr(Name, 2, 3) FROM t"},
        {"SELECT substring(a || 'FROM' FROM (1+1)) FROM t", "SELECT substr(a || 'FROM', (1+1)) FROM t"},
        {"SELECT SUBSTRING(SUBSTRING(x FROM 2) FROM 1 FOR 1)", "SELECT substr(substr(x, 2), 1, 1)"},
        {"SELECT SUBSTRING(x, 2, 3)", "SELECT SUBSTRING(x, 2, 3)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(desktop::rewriteDesktopSql(QString::fromUtf8(c.in), tables).toStdString(), c.out);
}

} // namespace
