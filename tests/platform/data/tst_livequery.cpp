// RequestLive: which statements open an editable result (a plain SELECT of one table) and which stay
// read-only. Edits, inserts and deletes through a live result are tested on every driver in
// tst_driver_features.cpp.
#include "DataFixture.h"

#include "platform/core/Exception.h"
#include "platform/data/Query.h"

namespace {

using vandra::test::DataTest;

class LiveQueryTest : public DataTest
{
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        createParts();
        q.SetDatabaseName(m_alias);
    }
    TQuery q;
};

// A query is editable only when it plainly reads one table; a join, a grouping, DISTINCT, UNION or a
// subquery leaves the result read-only, however the statement is spelled.
TEST_F(LiveQueryTest, OnlyAPlainSelectOfOneTableIsLive)
{
    createParts(QStringLiteral("Cities"));
    createParts(QStringLiteral("Old"));
    struct Case { const char *sql; bool live; };
    const Case cases[] = {
        {"SELECT * FROM Parts", true},
        {"select ID, NAME from Parts where CITY = 'Oslo' order by NAME", true},
        {"SELECT * FROM \"Parts\" p WHERE p.ID > 2", true},
        {"SELECT * FROM Parts;", true},
        {"SELECT * FROM Parts, Cities", false},
        {"SELECT * FROM Parts JOIN Cities ON Parts.CITY = Cities.CITY", false},
        {"SELECT CITY, COUNT(*) FROM Parts GROUP BY CITY", false},
        {"SELECT DISTINCT CITY FROM Parts", false},
        {"SELECT * FROM Parts UNION SELECT * FROM Old", false},
        {"SELECT * FROM Parts WHERE ID IN (SELECT ID FROM Old)", false},
    };
    for (const Case &c : cases) {
        TQuery query;
        query.SetDatabaseName(m_alias);
        query.SetSQLText(QString::fromLatin1(c.sql));
        query.SetRequestLive(true);
        query.Open();
        EXPECT_EQ(query.CanModify(), c.live) << c.sql;
        EXPECT_FALSE(query.Eof()) << c.sql << ": the query reads its rows, live or not";
    }
}

TEST_F(LiveQueryTest, OtherQueriesStayReadOnly)
{
    const char *const sqls[] = {
        "SELECT ID, NAME FROM Parts",                // live, but RequestLive is off
        "SELECT ID, PRICE * 2 AS DOUBLED FROM Parts",
        "SELECT CITY, COUNT(*) AS N FROM Parts GROUP BY CITY",
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(sqls[i]);
        q.Close();
        q.SetSQLText(QString::fromLatin1(sqls[i]));
        q.SetRequestLive(i > 0);
        q.Open();
        EXPECT_FALSE(q.CanModify());
        EXPECT_THROW(q.Edit(), EDatabaseError);
    }
}

} // namespace
