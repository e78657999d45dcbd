// Record numbers of a filtered dataset on every driver: RecNo, SetRecNo, RecordCount, FetchRows and
// FetchRowsNear give what a plain walk through the filter gives, whether the numbers were met on a
// walk, carried by moves, learnt by a read that reached the start or read anew after a change; and
// RecNoKnown / RecordCountKnown say when an answer would cost a walk.
//
// The table holds Rows records, ID 1..Rows and KIND = ID mod 3; the filter takes KIND 0, so the
// visible record number n is ID 3n, and there are Rows / 3 of them (more than one mark's distance of
// the dataset's walk, so its marks are used, not only its first record).
#include "DataFixture.h"

#include "platform/core/Exception.h"
#include "platform/data/Database.h"

#include <functional>

using namespace vandra::test;

namespace {

constexpr int Rows = 1800;
constexpr int Visible = Rows / 3;

class FilterPositionsTest : public DriverDataTest
{
protected:
    void createKinds()
    {
        TTable t;
        t.SetDatabaseName(m_alias);
        t.SetTableName(QStringLiteral("Kinds"));
        t.FieldDefs()->Add(QStringLiteral("ID"), ftInteger, 0, true);
        t.FieldDefs()->Add(QStringLiteral("KIND"), ftInteger, 0, false);
        if (GetParam() == DataDriver::DBase)
            t.IndexDefs()->Add(QStringLiteral("KindsById"), QStringLiteral("ID"), ixUnique);
        else
            t.IndexDefs()->Add(QString(), QStringLiteral("ID"), ixPrimary | ixUnique);
        t.CreateTable();
        t.Open();
        // One transaction: one sync for the whole fill.
        t.Database()->StartTransaction();
        for (int id = 1; id <= Rows; ++id) {
            t.Append();
            t.FieldByName(QStringLiteral("ID"))->SetAsInteger(id);
            t.FieldByName(QStringLiteral("KIND"))->SetAsInteger(id % 3);
            t.Post();
        }
        t.Database()->Commit();
        t.Close();
    }

    // The table in ID order, filtered to KIND 0 by the text filter or by OnFilterRecord.
    void open(TTable &t, bool byHandler)
    {
        t.SetDatabaseName(m_alias);
        t.SetTableName(QStringLiteral("Kinds"));
        if (GetParam() == DataDriver::DBase)
            t.SetIndexName(QStringLiteral("KindsById"));
        if (byHandler)
            t.OnFilterRecord = [](TDataSet *ds, bool &accept) { accept = ds->FieldByName(QStringLiteral("KIND"))->AsInteger() == 0; };
        else
            t.SetFilter(QStringLiteral("KIND = 0"));
        t.SetFiltered(true);
        t.Open();
    }

    static int id(TTable &t) { return t.FieldByName(QStringLiteral("ID"))->AsInteger(); }
    static QList<int> ids(const QVector<QVector<QVariant>> &rows)
    {
        QList<int> out;
        for (const auto &r : rows)
            out.append(r.value(0).toInt());
        return out;
    }
    static QList<int> multiplesOfThree(int fromNo, int count)
    {
        QList<int> out;
        for (int n = fromNo; n < fromNo + count && n <= Visible; ++n)
            out.append(3 * n);
        return out;
    }
};

TEST_P(FilterPositionsTest, NumbersAndCountsAreThoseOfAWalkThroughTheFilter)
{
    createKinds();
    for (bool byHandler : {false, true}) {
        SCOPED_TRACE(byHandler ? "OnFilterRecord" : "text filter");
        TTable t;
        open(t, byHandler);
        ASSERT_EQ(id(t), 3);

        // The first record's number is known from the opening; the count is not.
        EXPECT_TRUE(t.RecNoKnown());
        EXPECT_EQ(t.RecNo(), 1);
        EXPECT_FALSE(t.RecordCountKnown()) << "opening walked the whole table";

        // Moves carry the number; a locate numbers the record it found on its walk.
        t.MoveBy(4);
        EXPECT_TRUE(t.RecNoKnown());
        EXPECT_EQ(t.RecNo(), 5);
        ASSERT_TRUE(t.Locate(QStringLiteral("ID"), 1200, {}));
        EXPECT_TRUE(t.RecNoKnown());
        EXPECT_EQ(t.RecNo(), 400);

        // Rows around the current record, and rows by number, without moving.
        QVector<QVector<QVariant>> rows;
        EXPECT_EQ(t.FetchRowsNear(-5, 10, rows), -5);
        EXPECT_EQ(ids(rows), multiplesOfThree(395, 10));
        t.FetchRows(300, 6, rows);
        EXPECT_EQ(ids(rows), multiplesOfThree(300, 6));
        t.FetchRows(Visible - 2, 10, rows);
        EXPECT_EQ(ids(rows), multiplesOfThree(Visible - 2, 3)) << "the read stops at the last visible record";
        EXPECT_EQ(id(t), 1200) << "reading rows moved the dataset";

        // SetRecNo goes by visible records, and past the last one stops there.
        t.SetRecNo(250);
        EXPECT_EQ(id(t), 750);
        EXPECT_EQ(t.RecNo(), 250);
        t.MoveBy(-3);
        EXPECT_EQ(id(t), 741);
        EXPECT_EQ(t.RecNo(), 247);
        t.SetRecNo(Visible + 50);
        EXPECT_EQ(id(t), Rows);
        EXPECT_TRUE(t.Eof());

        EXPECT_EQ(t.RecordCount(), Visible);
        EXPECT_TRUE(t.RecordCountKnown());
        t.Last();
        EXPECT_TRUE(t.RecNoKnown()) << "the last record of a counted dataset is numbered by the count";
        EXPECT_EQ(t.RecNo(), Visible);
        t.MoveBy(-Visible);
        EXPECT_TRUE(t.Bof());
        EXPECT_EQ(id(t), 3);
        EXPECT_EQ(t.RecNo(), 1);
    }
}

// After a refresh nothing is known; a read back to the start, or RecNo's own walk, numbers the record
// again, and a record that leaves or joins the filter renumbers the ones after it.
TEST_P(FilterPositionsTest, ChangesAreCountedAnew)
{
    createKinds();
    TTable t;
    open(t, false);
    ASSERT_TRUE(t.Locate(QStringLiteral("ID"), 30, {}));
    t.Refresh();
    ASSERT_EQ(id(t), 30);
    EXPECT_FALSE(t.RecNoKnown());
    EXPECT_FALSE(t.RecordCountKnown());
    QVector<QVector<QVariant>> rows;
    EXPECT_EQ(t.FetchRowsNear(-1000, 4, rows), -9) << "nine visible records lie before ID 30";
    EXPECT_EQ(ids(rows), multiplesOfThree(1, 4));
    EXPECT_TRUE(t.RecNoKnown()) << "the read reached the start";
    EXPECT_EQ(t.RecNo(), 10);

    // Far from the start, after a refresh: RecNo walks, and says what the walk says.
    ASSERT_TRUE(t.Locate(QStringLiteral("ID"), 1503, {}));
    t.Refresh();
    EXPECT_FALSE(t.RecNoKnown());
    EXPECT_EQ(t.RecNo(), 501);
    EXPECT_TRUE(t.RecNoKnown());
    EXPECT_EQ(t.RecordCount(), Visible);

    struct Change
    {
        const char *name;
        std::function<void(TTable &)> apply;
        int count;         // visible records afterwards
        int numberOf1503;  // the visible number of ID 1503 afterwards
        bool countKept;    // the count stays known through the change (adjusted by the one record)
    };
    const std::vector<Change> changes = {
        {"a record leaves the filter", [](TTable &x) {
             ASSERT_TRUE(x.Locate(QStringLiteral("ID"), 300, {}));
             x.Edit();
             x.FieldByName(QStringLiteral("KIND"))->SetAsInteger(1);
             x.Post();
         }, Visible - 1, 500, true},
        {"a record joins it", [](TTable &x) {
             x.Append();
             x.FieldByName(QStringLiteral("ID"))->SetAsInteger(Rows + 3);
             x.FieldByName(QStringLiteral("KIND"))->SetAsInteger(0);
             x.Post();
         }, Visible, 500, true},
        {"a record before it is deleted", [](TTable &x) {
             ASSERT_TRUE(x.Locate(QStringLiteral("ID"), 6, {}));
             x.Delete();
         }, Visible - 1, 499, true},
        {"a record posted out of the filter is deleted", [](TTable &x) {
             ASSERT_TRUE(x.Locate(QStringLiteral("ID"), 303, {}));
             x.Edit();
             x.FieldByName(QStringLiteral("KIND"))->SetAsInteger(2);
             x.Post();
             x.Delete();   // the record stood current, unseen: it was counted out already
         }, Visible - 2, 498, true},
        // KIND 0 above ID 600: 603 .. 1800 and the appended 1803.
        {"the filter changes", [](TTable &x) { x.SetFilter(QStringLiteral("KIND = 0 AND ID > 600")); }, 401, 301, false},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.name);
        // Counted and numbered before the change, so that what the walks learnt is what could go stale.
        EXPECT_GT(t.RecordCount(), 0);
        ASSERT_TRUE(t.Locate(QStringLiteral("ID"), 1503, {}));
        EXPECT_GT(t.RecNo(), 0);
        c.apply(t);
        EXPECT_EQ(t.RecordCountKnown(), c.countKept);
        EXPECT_EQ(t.RecordCount(), c.count);
        ASSERT_TRUE(t.Locate(QStringLiteral("ID"), 1503, {}));
        EXPECT_EQ(t.RecNo(), c.numberOf1503);
        t.SetRecNo(c.numberOf1503);
        EXPECT_EQ(id(t), 1503);
    }

    // A seek and another order keep the count; the numbers are read anew.
    t.SetFilter(QStringLiteral("KIND = 0"));
    const int all = t.RecordCount();
    ASSERT_TRUE(t.FindKey({903}));
    EXPECT_TRUE(t.RecordCountKnown());
    EXPECT_EQ(t.RecordCount(), all);
    EXPECT_EQ(t.RecNo(), 301 - 3);   // IDs 6 and 303 are gone, ID 300 left the filter

    // A handler that decides otherwise is read anew after a refresh.
    t.SetFilter(QString());
    int cutoff = 900;
    t.OnFilterRecord = [&cutoff](TDataSet *ds, bool &accept) {
        accept = ds->FieldByName(QStringLiteral("KIND"))->AsInteger() == 0 && ds->FieldByName(QStringLiteral("ID"))->AsInteger() <= cutoff;
    };
    t.Refresh();
    EXPECT_EQ(t.RecordCount(), 300 - 3);   // ID 300 left the filter, IDs 6 and 303 are gone
    cutoff = 450;
    t.Refresh();
    EXPECT_EQ(t.RecordCount(), 150 - 3);
}

INSTANTIATE_TEST_SUITE_P(Drivers, FilterPositionsTest, VANDRA_ALL_DATA_DRIVERS);

} // namespace
