// Master-detail and ranges on every driver: a detail table follows its master through moves,
// inserts, deletes and key edits; a range seeks and walks only its keys; a query's parameters come
// from its DataSource.
#include "search/SearchFixture.h"

#include "platform/core/Exception.h"
#include "platform/data/Query.h"

namespace {

using vandra::test::SearchData;
using vandra::test::SearchDriver;

class MasterDetailTest : public ::testing::TestWithParam<SearchDriver>
{
protected:
    void SetUp() override
    {
        if (!SearchData::available(GetParam()))
            GTEST_SKIP() << "No PostgreSQL test server (source scripts/pg-test-server.sh and start one)";
        data = std::make_unique<SearchData>(GetParam());
        data->openParts();
        // Items(ORDERNO, PARTID, QTY) indexed on PARTID;ORDERNO; one item has no part.
        TTable t;
        t.SetDatabaseName(data->alias);
        t.SetTableName("Items");
        t.FieldDefs()->Add("ORDERNO", ftInteger, 0, true);
        t.FieldDefs()->Add("PARTID", ftInteger, 0, false);
        t.FieldDefs()->Add("QTY", ftInteger, 0, false);
        if (GetParam() == SearchDriver::DBase)
            t.IndexDefs()->Add("ItemsByNo", "ORDERNO", ixUnique);
        else
            t.IndexDefs()->Add(QString(), "ORDERNO", ixPrimary | ixUnique);
        t.IndexDefs()->Add(GetParam() == SearchDriver::Paradox || GetParam() == SearchDriver::DBase ? "ByPart" : "ItemsByPart",
                           "PARTID;ORDERNO", {});
        t.CreateTable();
        t.Open();
        const int rows[][2] = {{10, 1}, {11, 1}, {12, 3}, {13, 5}, {14, 5}, {15, 5}, {16, 0}};
        for (const auto &r : rows) {
            t.Append();
            t.FieldByName("ORDERNO")->SetAsInteger(r[0]);
            if (r[1])
                t.FieldByName("PARTID")->SetAsInteger(r[1]);
            t.FieldByName("QTY")->SetAsInteger(r[0] * 2);
            t.Post();
        }
        t.Close();
        items.SetDatabaseName(data->alias);
        items.SetTableName("Items");
        items.SetIndexFieldNames("PARTID;ORDERNO");
    }
    void TearDown() override
    {
        items.Close();
        data.reset();
    }
    QString detail()
    {
        QStringList out;
        for (items.First(); !items.Eof(); items.Next())
            out << items.FieldByName("ORDERNO")->AsString();
        return out.join(',');
    }
    std::unique_ptr<SearchData> data;
    TTable items;
};

TEST_P(MasterDetailTest, DetailFollowsTheMasterThroughMovesInsertsDeletesAndKeyEdits)
{
    TTable &parts = *data->table;
    items.SetMasterSource(data->source.get());
    items.SetMasterFields("ID");
    items.Open();
    EXPECT_EQ(detail(), "10,11");
    parts.Next();
    EXPECT_EQ(detail(), "") << "part 2 has no items";
    EXPECT_TRUE(items.IsEmpty());
    parts.Next();
    EXPECT_EQ(detail(), "12");
    ASSERT_TRUE(parts.Locate("ID", 5, {}));
    EXPECT_EQ(detail(), "13,14,15");
    items.Last();
    EXPECT_EQ(items.FieldByName("ORDERNO")->AsInteger(), 15);
    EXPECT_EQ(items.RecordCount(), 3);
    items.Prior();
    EXPECT_EQ(items.FieldByName("ORDERNO")->AsInteger(), 14);

    // A detail inserted under part 3 takes its key.
    ASSERT_TRUE(parts.Locate("ID", 3, {}));
    items.Insert();
    EXPECT_EQ(items.FieldByName("PARTID")->AsInteger(), 3);
    items.FieldByName("ORDERNO")->SetAsInteger(20);
    items.Post();
    EXPECT_EQ(detail(), "12,20");
    // Moving it to part 5 takes it out of part 3's items.
    ASSERT_TRUE(items.Locate("ORDERNO", 20, {}));
    items.Edit();
    items.FieldByName("PARTID")->SetAsInteger(5);
    items.Post();
    EXPECT_EQ(detail(), "12");
    // The master's key edit, insert and delete.
    parts.Edit();
    parts.FieldByName("ID")->SetAsInteger(5);
    EXPECT_EQ(detail(), "13,14,15,20") << "the detail follows the master's key as it is typed";
    parts.Cancel();
    EXPECT_EQ(detail(), "12");
    parts.Insert();
    EXPECT_EQ(detail(), "") << "a master without a key has no items";
    parts.Cancel();
    ASSERT_TRUE(parts.Locate("ID", 2, {}));
    parts.Delete();
    EXPECT_EQ(parts.FieldByName("ID")->AsInteger(), 3);
    EXPECT_EQ(detail(), "12");
    // Without a master every item shows again.
    items.SetMasterSource(nullptr);
    EXPECT_EQ(items.RecordCount(), 8);
}

TEST_P(MasterDetailTest, ARangeSeeksAndWalksOnlyItsKeys)
{
    items.Open();
    items.SetRange({3}, {5});
    EXPECT_EQ(detail(), "12,13,14,15");
    items.Last();
    EXPECT_EQ(items.FieldByName("ORDERNO")->AsInteger(), 15);
    items.Next();
    EXPECT_TRUE(items.Eof());
    EXPECT_EQ(items.FieldByName("ORDERNO")->AsInteger(), 15);
    EXPECT_EQ(items.RecordCount(), 4);
    EXPECT_FALSE(items.Locate("ORDERNO", 10, {})) << "outside the range";
    EXPECT_TRUE(items.Locate("ORDERNO", 14, {}));
    // Two fields bound the whole key; a range with no record is empty.
    items.SetRange({5, 14}, {5, 15});
    EXPECT_EQ(detail(), "14,15");
    items.SetRange({4}, {4});
    EXPECT_TRUE(items.IsEmpty());
    EXPECT_TRUE(items.Eof() && items.Bof());
    items.CancelRange();
    EXPECT_EQ(items.RecordCount(), 7);
    items.ApplyRange();
    EXPECT_TRUE(items.IsEmpty());
    EXPECT_THROW(items.SetRange({1, 2, 3}, {1, 2, 3}), EDatabaseError);
    // A new order ends a range set by hand.
    items.SetRange({1}, {1});
    items.SetIndexFieldNames("ORDERNO");
    EXPECT_FALSE(items.RangeActive());
    EXPECT_EQ(items.RecordCount(), 7);
}

TEST_P(MasterDetailTest, AQueryTakesItsParametersFromItsDataSource)
{
    TQuery q;
    q.SetDatabaseName(data->alias);
    const QString col = GetParam() == SearchDriver::Postgres ? "\"PARTID\"" : "PARTID";
    const QString no = GetParam() == SearchDriver::Postgres ? "\"ORDERNO\"" : "ORDERNO";
    q.SetSQLText(QStringLiteral("SELECT %1 AS ORDERNO FROM %2 WHERE %3 = :ID ORDER BY %1").arg(no, data->sqlName("Items"), col));
    q.SetDataSource(data->source.get());
    q.Open();
    auto rows = [&] {
        QStringList out;
        for (q.First(); !q.Eof(); q.Next())
            out << q.Fields()->Fields(0)->AsString();
        return out.join(',');
    };
    EXPECT_EQ(rows(), "10,11");
    ASSERT_TRUE(data->table->Locate("ID", 5, {}));
    EXPECT_EQ(rows(), "13,14,15");
    data->table->Prior();
    EXPECT_EQ(rows(), "");
    data->table->Last();
    EXPECT_EQ(rows(), "") << "part 8 has no items";
}

TEST_P(MasterDetailTest, TwoTablesBothHaveAnIndexByName)
{
    // Regression: the second table failed with "index ByName already exists" on SQLite and PostgreSQL.
    for (const char *table : {"Vendors", "Shippers"}) {
        SCOPED_TRACE(table);
        TTable t;
        t.SetDatabaseName(data->alias);
        t.SetTableName(QString::fromLatin1(table));
        t.FieldDefs()->Add("ID", ftInteger, 0, true);
        t.FieldDefs()->Add("NAME", ftString, 20, false);
        if (GetParam() == SearchDriver::DBase)
            t.IndexDefs()->Add("ById", "ID", ixUnique);
        else
            t.IndexDefs()->Add(QString(), "ID", ixPrimary | ixUnique);
        t.IndexDefs()->Add("ByName", "NAME", {});
        t.CreateTable();
        t.Open();
        for (const char *n : {"b", "c", "a"}) {
            t.Append();
            t.FieldByName("ID")->SetAsInteger(t.RecordCount() + 1);
            t.FieldByName("NAME")->SetAsString(QString::fromLatin1(n));
            t.Post();
        }
        QStringList names;
        t.GetIndexNames(names);
        EXPECT_TRUE(names.contains("ByName")) << names.join(',').toStdString();
        t.SetIndexName("ByName");
        QStringList order;
        for (t.First(); !t.Eof(); t.Next())
            order << t.FieldByName("NAME")->AsString();
        EXPECT_EQ(order.join(','), "a,b,c");
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, MasterDetailTest, VANDRA_ALL_SEARCH_DRIVERS);

} // namespace
