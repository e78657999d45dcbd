// Records whose numbers a cursor's own write moved: where a delete removes the record (ASCII, an
// unkeyed Paradox table) or a keyed Paradox table puts a record among the others, the records after it
// take other numbers. The rows the cursor already read and still shows stay those records: they can be
// edited, bookmarked and walked from, and the file holds exactly what was written.
#include "support/QtPrinters.h"
#include "platform/engine/Driver.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace vandra;
using namespace vandra::engine;

namespace {

struct ShiftCase {
    const char *table;
    bool keyed;
    const char *order;   // "" physical, else a field without an index: a sorted order
};

TableDesc tableOf(const ShiftCase &c)
{
    QVector<IndexDesc> indexes;
    if (c.keyed)
        indexes.append(IndexDesc{QString(), QStringLiteral("ID"), {}, TIndexOptions(ixPrimary | ixUnique), {}});
    return TableDesc{QLatin1String(c.table),
                     {FieldDesc{QStringLiteral("ID"), ftInteger, 0, 0, c.keyed}, FieldDesc{QStringLiteral("NAME"), ftString, 12}},
                     indexes};
}

OrderSpec orderOf(const ShiftCase &c)
{
    OrderSpec o;
    if (*c.order)
        o.fields = {QLatin1String(c.order)};
    return o;
}

// The table's records in physical order, as a new cursor reads them.
QStringList contents(Connection &conn, const ShiftCase &c)
{
    QStringList out;
    auto cur = conn.openTable(QLatin1String(c.table), {}, true);
    for (bool ok = cur->first(); ok; ok = cur->next())
        out << QStringLiteral("%1=%2").arg(cur->current().value(0).toInt()).arg(cur->current().value(1).toString());
    std::sort(out.begin(), out.end(), [](const QString &a, const QString &b) { return a.section('=', 0, 0).toInt() < b.section('=', 0, 0).toInt(); });
    return out;
}

QStringList expected(const QList<int> &ids, int renamed, const QString &newName)
{
    QStringList out;
    for (int i : ids)
        out << QStringLiteral("%1=%2").arg(i).arg(i == renamed ? newName : QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0')));
    return out;
}

const ShiftCase kCases[] = {
    {"A.txt", false, ""},   {"A.txt", false, "NAME"}, {"U.db", false, ""}, {"U.db", false, "NAME"},
    {"K.db", true, ""},     {"K.db", true, "NAME"},   {"D.dbf", false, ""}, {"D.dbf", false, "NAME"},
};

int idOf(Cursor &c) { return c.hasCurrent() ? c.current().value(0).toInt() : 0; }

} // namespace

TEST(DesktopShifts, RowsReadBeforeADeleteAreStillTheirRecords)
{
    for (const ShiftCase &c : kCases) {
        SCOPED_TRACE(std::string(c.table) + " order " + c.order);
        test::TempDir dir;
        auto conn = connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), dir.path()}});
        conn->createTable(tableOf(c));
        {
            auto w = conn->openTable(QLatin1String(c.table), {}, false);
            for (int i = 1; i <= 8; ++i)
                w->insertRecord({i, QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0'))});
        }
        auto cur = conn->openTable(QLatin1String(c.table), orderOf(c), false);
        ASSERT_TRUE(cur->first());
        ASSERT_TRUE(cur->next());
        ASSERT_EQ(idOf(*cur), 2);
        cur->deleteRecord();
        ASSERT_EQ(idOf(*cur), 3) << "the record after the deleted one";
        EXPECT_EQ(cur->recNo(), 2);
        const QByteArray mark = cur->bookmark();
        // Edited where it stands: the post finds the record, not its old number's new holder.
        cur->updateRecord({3, QStringLiteral("n03x")});
        EXPECT_EQ(idOf(*cur), 3);
        ASSERT_TRUE(cur->next());
        EXPECT_EQ(idOf(*cur), 4);
        ASSERT_TRUE(cur->next());
        EXPECT_EQ(idOf(*cur), 5);
        cur->deleteRecord();
        EXPECT_EQ(idOf(*cur), 6);
        ASSERT_TRUE(cur->prior());
        EXPECT_EQ(idOf(*cur), 4);
        ASSERT_TRUE(cur->gotoBookmark(mark));
        EXPECT_EQ(idOf(*cur), 3);
        EXPECT_EQ(cur->current().value(1).toString(), QStringLiteral("n03x"));
        EXPECT_EQ(cur->recordCount(), 6);
        EXPECT_EQ(contents(*conn, c), expected({1, 3, 4, 6, 7, 8}, 3, QStringLiteral("n03x")));
    }
}

// A keyed Paradox table puts an inserted record at its key's place: the rows read before it, on
// either side, are still their records.
TEST(DesktopShifts, RowsReadBeforeAnInsertAmongThemAreStillTheirRecords)
{
    for (const char *order : {"", "NAME"}) {
        const ShiftCase c{"K.db", true, order};
        SCOPED_TRACE(std::string("order ") + order);
        test::TempDir dir;
        auto conn = connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), dir.path()}});
        conn->createTable(tableOf(c));
        {
            auto w = conn->openTable(QLatin1String(c.table), {}, false);
            for (int i : {1, 3, 5, 7})
                w->insertRecord({i, QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0'))});
        }
        auto cur = conn->openTable(QLatin1String(c.table), orderOf(c), false);
        ASSERT_TRUE(cur->last());
        const QByteArray seven = cur->bookmark();
        ASSERT_TRUE(cur->first());
        cur->insertRecord({4, QStringLiteral("n04")});
        EXPECT_EQ(idOf(*cur), 4);
        ASSERT_TRUE(cur->gotoBookmark(seven));
        EXPECT_EQ(idOf(*cur), 7);
        cur->updateRecord({7, QStringLiteral("seven")});
        ASSERT_TRUE(cur->prior());
        EXPECT_EQ(idOf(*cur), 5);
        ASSERT_TRUE(cur->prior());
        EXPECT_EQ(idOf(*cur), 4);
        EXPECT_EQ(contents(*conn, c), expected({1, 3, 4, 5, 7}, 7, QStringLiteral("seven")));
    }
}
