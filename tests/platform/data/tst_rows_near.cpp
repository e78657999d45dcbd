// The rows a grid shows around a record that FindNearest found in an index order of a desktop table:
// read around it by the dataset without the positions of the whole order, so the record's number
// stays unknown until something asks for it.
#include "DataFixture.h"

#include "platform/engine/Driver.h"

namespace {

using vandra::test::DataTest;

constexpr int kRecords = 3000;
constexpr int kStride = 1031;   // coprime with kRecords: record i's name is the (i * kStride % kRecords)-th

QString nameOfRank(int rank) { return QStringLiteral("N%1").arg(rank, 5, 10, QLatin1Char('0')); }

class RowsNearTest : public DataTest
{
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        m_std = QStringLiteral("NEARSTD");
        Session->AddStandardAlias(m_std, m_config->dir.path(), QStringLiteral("PARADOX"));
    }
    // A table with a secondary index ByName, filled through the engine in one transaction.
    void createTable(const QString &name)
    {
        using namespace vandra::engine;
        auto conn = connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), m_config->dir.path()}});
        conn->createTable(TableDesc{name,
                                    {FieldDesc{QStringLiteral("ID"), ftInteger, 0, 0, true}, FieldDesc{QStringLiteral("NAME"), ftString, 10}},
                                    {IndexDesc{QString(), QStringLiteral("ID"), {}, TIndexOptions(ixPrimary | ixUnique), {}},
                                     IndexDesc{QStringLiteral("ByName"), QStringLiteral("NAME"), {}, {}, {}}}});
        auto cur = conn->openTable(name, {}, false);
        conn->startTransaction();
        for (int i = 0; i < kRecords; ++i)
            cur->insertRecord({i, nameOfRank(i * kStride % kRecords)});
        conn->commit();
    }
    QString m_std;
};

} // namespace

TEST_F(RowsNearTest, RowsAroundARecordFoundByFindNearestNeedNoPositions)
{
    for (const char *table : {"near.dbf", "near.db"}) {
        SCOPED_TRACE(table);
        createTable(QLatin1String(table));
        TTable t;
        t.SetDatabaseName(m_std);
        t.SetTableName(QLatin1String(table));
        t.SetIndexName(QStringLiteral("ByName"));
        t.Open();
        EXPECT_TRUE(t.RecNoKnown()) << "on the first record";
        const int target = 2000;
        t.FindNearest({nameOfRank(target - 1) + QLatin1Char('Z')});   // after N01999, before N02000
        ASSERT_EQ(t.FieldByName("NAME")->AsString(), nameOfRank(target));
        EXPECT_FALSE(t.RecNoKnown());
        QVector<QVector<QVariant>> rows;
        EXPECT_EQ(t.FetchRowsNear(-5, 11, rows), -5);
        QStringList names, expected;
        for (const auto &r : rows)
            names << r.value(1).toString();
        for (int rank = target - 5; rank <= target + 5; ++rank)
            expected << nameOfRank(rank);
        EXPECT_EQ(names, expected);
        EXPECT_FALSE(t.RecNoKnown()) << "the rows around the record collected the positions";
        EXPECT_EQ(t.FieldByName("NAME")->AsString(), nameOfRank(target)) << "the dataset stays on its record";
        // Asked for, the number is right.
        EXPECT_EQ(t.RecNo(), target + 1);
        EXPECT_TRUE(t.RecNoKnown());
        t.Close();
    }
}
