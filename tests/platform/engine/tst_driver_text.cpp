// Text compares as people read it on every driver: upper and lower case of every letter, not only of
// ASCII, in SQL functions, case-insensitive LIKE and case-insensitive Locate.
#include "DriverSuite.h"

#include "platform/core/Exception.h"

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

} // namespace
