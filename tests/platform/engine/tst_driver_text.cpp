// Text compares as people read it on every driver: upper and lower case of every letter, not only of
// ASCII, in SQL functions, case-insensitive LIKE and case-insensitive Locate.
#include "DriverSuite.h"

#include "platform/core/Exception.h"

#include <QDate>
#include <QStringList>

using namespace vandra;
using namespace vandra::engine;
using vandra::test::DriverSuite;

namespace {

void createWords(Connection &c)
{
    TableDesc t{QStringLiteral("Words"), {FieldDesc{QStringLiteral("Id"), ftInteger}, FieldDesc{QStringLiteral("Name"), ftString, 20}},
                {IndexDesc{QString(), QStringLiteral("Id"), QString(), ixPrimary, QString()}}};
    c.createTable(t);
    auto cur = c.openTable(QStringLiteral("Words"), {}, false);
    const QStringList words{QString::fromUtf16(u"Rome"), QString::fromUtf16(u"épée"), QString::fromUtf16(u"ÉPÉE"),
                            QString::fromUtf16(u"Épée"), QString::fromUtf16(u"São Paulo"), QString::fromUtf16(u"Ñandú")};
    for (int i = 0; i < words.size(); ++i)
        cur->insertRecord({i + 1, words[i]});
}

QVector<int> idsOf(Connection &c, const QString &sql)
{
    QVector<int> out;
    auto q = c.openQuery(sql, {});
    for (bool ok = q->first(); ok; ok = q->next())
        out << q->current().value(0).toInt();
    std::sort(out.begin(), out.end());
    return out;
}

TEST_P(DriverSuite, EveryLetterFoldsInSqlAndLocate)
{
    createWords(*conn);
    const QString table = conn->driverName() == QLatin1String("POSTGRES") ? QStringLiteral("\"Words\"") : QStringLiteral("Words");
    const QString name = conn->driverName() == QLatin1String("POSTGRES") ? QStringLiteral("\"Name\"") : QStringLiteral("Name");
    const QString id = conn->driverName() == QLatin1String("POSTGRES") ? QStringLiteral("\"Id\"") : QStringLiteral("Id");
    const QString select = QStringLiteral("SELECT %1 FROM %2 WHERE ").arg(id, table);
    EXPECT_EQ(idsOf(*conn, select + QStringLiteral("UPPER(%1) = UPPER('épée')").arg(name)), (QVector<int>{2, 3, 4}));
    EXPECT_EQ(idsOf(*conn, select + QStringLiteral("LOWER(%1) = 'épée'").arg(name)), (QVector<int>{2, 3, 4}));
    EXPECT_EQ(idsOf(*conn, select + QStringLiteral("UPPER(%1) LIKE UPPER('sÃo%')").arg(name)), (QVector<int>{5}));
    {
        auto q = conn->openQuery(QStringLiteral("SELECT UPPER('épée'), LOWER('ÑANDÚ')"), {});
        ASSERT_TRUE(q->first());
        EXPECT_EQ(q->current().value(0).toString(), QString::fromUtf16(u"ÉPÉE"));
        EXPECT_EQ(q->current().value(1).toString(), QString::fromUtf16(u"ñandú"));
    }

    auto cur = conn->openTable(QStringLiteral("Words"), {}, true);
    for (bool partial : {false, true}) {
        SCOPED_TRACE(partial ? "partial key" : "whole value");
        ASSERT_TRUE(cur->first());
        ASSERT_TRUE(cur->locate({QStringLiteral("Name")}, {partial ? QString::fromUtf16(u"SÃO P") : QString::fromUtf16(u"SÃO PAULO")},
                                {true, partial}));
        EXPECT_EQ(cur->current().value(0).toInt(), 5);
        ASSERT_TRUE(cur->locate({QStringLiteral("Name")}, {QString::fromUtf16(u"éPÉe")}, {true, partial}));
        EXPECT_EQ(cur->current().value(0).toInt(), 2);
    }
}

// Regression (desktop formats): locating a NULL as a partial key took the first record ("Rome"),
// since every text starts with nothing; a NULL (and on desktop tables an empty text) finds the blank
// record, with or without a partial key, as on every driver.
TEST_P(DriverSuite, LocateOfNullOrEmptyFindsTheBlankRecord)
{
    createWords(*conn);
    {
        auto cur = conn->openTable(QStringLiteral("Words"), {}, false);
        cur->insertRecord({7, QVariant()});
    }
    auto cur = conn->openTable(QStringLiteral("Words"), {}, true);
    // The desktop formats store an empty text as blank, the same as NULL; SQL engines keep '' apart.
    QVariantList wantedValues{QVariant()};
    if (conn->driverName() == QLatin1String("STANDARD"))
        wantedValues << QVariant(QString());
    for (const QVariant &wanted : wantedValues) {
        for (bool partial : {false, true}) {
            SCOPED_TRACE(std::string(wanted.isNull() ? "NULL" : "empty") + (partial ? ", partial key" : ""));
            ASSERT_TRUE(cur->first());
            ASSERT_TRUE(cur->locate({QStringLiteral("Name")}, {wanted}, {false, partial}));
            EXPECT_EQ(cur->current().value(0).toInt(), 7);
        }
    }
    // The same through an index over the field: a seek of the wanted value lands on the blank record.
    if (conn->driverName() == QLatin1String("STANDARD")) {
        OrderSpec order;
        order.fields = {QStringLiteral("Name")};
        auto byName = conn->openTable(QStringLiteral("Words"), order, true);
        for (const QVariant &wanted : wantedValues) {
            SCOPED_TRACE(wanted.isNull() ? "seek NULL" : "seek empty");
            ASSERT_TRUE(byName->seek({wanted}, SeekMode::Exact));
            EXPECT_EQ(byName->current().value(0).toInt(), 7);
        }
    }
}

} // namespace

namespace {

// A date, time or timestamp column takes only such values through SQL, on every driver.
TEST_P(DriverSuite, DateColumnsRefuseTextThatIsNoDate)
{
    const bool pg = conn->driverName() == QLatin1String("POSTGRES");
    auto q = [&](const char *n) { return pg ? QStringLiteral("\"%1\"").arg(QLatin1String(n)) : QString::fromLatin1(n); };
    try {
        conn->createTable(TableDesc{QStringLiteral("Hires"),
                                    {FieldDesc{QStringLiteral("Id"), ftInteger}, FieldDesc{QStringLiteral("Hired"), ftDate},
                                     FieldDesc{QStringLiteral("At"), ftTime}, FieldDesc{QStringLiteral("Seen"), ftDateTime}},
                                    {IndexDesc{QString(), QStringLiteral("Id"), QString(), ixPrimary, QString()}}});
    } catch (const EDBEngineError &e) {
        if (!e.Message().contains(QLatin1String("no time-of-day type")))
            throw;
        GTEST_SKIP() << "no time-of-day type";
    }
    const QString insert = QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5) VALUES ").arg(q("Hires"), q("Id"), q("Hired"), q("At"), q("Seen"));
    EXPECT_EQ(conn->execSql(insert + QStringLiteral("(1, '1999-06-02', '10:30:00', '1999-06-02 10:30:00')"), {}), 1);
    EXPECT_EQ(conn->execSql(insert + QStringLiteral("(2, NULL, NULL, NULL)"), {}), 1);
    const char *bad[] = {"(3, 'garbage', NULL, NULL)", "(4, '2020-02-30', NULL, NULL)", "(5, NULL, 'noon', NULL)",
                         "(6, NULL, NULL, 'whenever')"};
    for (const char *values : bad) {
        SCOPED_TRACE(values);
        EXPECT_THROW(conn->execSql(insert + QString::fromLatin1(values), {}), EDBEngineError);
    }
    auto cur = conn->openTable(QStringLiteral("Hires"), {}, true);
    EXPECT_EQ(cur->recordCount(), 2);
    ASSERT_TRUE(cur->first());
    EXPECT_EQ(cur->current().value(1).toDate(), QDate(1999, 6, 2));
}

} // namespace
