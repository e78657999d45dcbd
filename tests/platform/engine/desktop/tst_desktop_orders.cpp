// Sorted orders of desktop tables (orders that are not the file's own): walking one gives the records
// in the order that comparing their values gives (nulls first ascending, numbers by value, text by
// code point or case-insensitively, descending columns reversed, ties in record order), and seeks and
// posts keep to that order.
#include "support/QtPrinters.h"
#include "platform/engine/Driver.h"
#include "platform/engine/desktop/DesktopCursor.h"
#include "platform/engine/desktop/DesktopDriver.h"
#include "support/TempDir.h"

#include <QDate>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using namespace vandra;
using namespace vandra::engine;

namespace {

struct OrderCase {
    const char *name;
    QStringList fields;
    QVector<bool> descending;
    bool caseInsensitive;
};

QVector<Values> sampleRows()
{
    const QVariant null;
    return {
        {1, QStringLiteral("beta"), 2.5, QDate(2001, 5, 1)},   {2, QStringLiteral("Alpha"), -1.0, null},
        {3, null, 0.0, QDate(1999, 1, 1)},                      {4, QStringLiteral("alpha"), -0.0, QDate(2001, 5, 1)},
        {5, QStringLiteral("Beta"), null, QDate(2030, 12, 31)}, {6, QStringLiteral("beta"), 1e9, QDate(1900, 3, 1)},
        {7, QStringLiteral("al"), -1e9, QDate(2001, 5, 2)},     {8, QStringLiteral("Ästhetik"), 3.0, null},
        {9, QStringLiteral("alpha"), 2.5, QDate(2001, 5, 1)},   {10, QStringLiteral("zeta"), -2.5, QDate(1999, 1, 1)},
    };
}

} // namespace

TEST(DesktopOrders, WalkingASortedOrderFollowsTheValuesAndPostsKeepIt)
{
    test::TempDir dir;
    auto conn = connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), dir.path()}});
    conn->createTable(TableDesc{QStringLiteral("T.dbf"),
                                {FieldDesc{QStringLiteral("ID"), ftInteger}, FieldDesc{QStringLiteral("Name"), ftString, 12},
                                 FieldDesc{QStringLiteral("Amount"), ftFloat}, FieldDesc{QStringLiteral("Day"), ftDate}},
                                {}});
    {
        auto c = conn->openTable(QStringLiteral("T.dbf"), {}, false);
        for (const Values &r : sampleRows())
            c->insertRecord(r);
    }
    const OrderCase cases[] = {
        {"name", {"Name"}, {}, false},
        {"name, case-insensitive", {"Name"}, {}, true},
        {"name descending", {"Name"}, {true}, false},
        {"amount", {"Amount"}, {}, false},
        {"amount descending", {"Amount"}, {true}, false},
        {"day", {"Day"}, {}, false},
        {"day, then amount descending", {"Day", "Amount"}, {false, true}, false},
    };
    for (const OrderCase &oc : cases) {
        SCOPED_TRACE(oc.name);
        OrderSpec order;
        order.fields = oc.fields;
        order.descending = oc.descending;
        order.caseInsensitive = oc.caseInsensitive;
        auto c = conn->openTable(QStringLiteral("T.dbf"), order, false);

        // Expected: the stored rows (in record order) sorted by comparing their values.
        QVector<Values> stored;
        auto physical = conn->openTable(QStringLiteral("T.dbf"), {}, true);
        for (bool ok = physical->first(); ok; ok = physical->next())
            stored << physical->current();
        QVector<int> columns;
        for (const QString &f : oc.fields)
            columns << (f == QLatin1String("Name") ? 1 : f == QLatin1String("Amount") ? 2 : 3);
        std::vector<int> idx(size_t(stored.size()));
        std::iota(idx.begin(), idx.end(), 0);
        std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) {
            for (int i = 0; i < columns.size(); ++i) {
                int r = desktop::compareDesktopValues(stored[a][columns[i]], stored[b][columns[i]], oc.caseInsensitive);
                if (oc.descending.value(i))
                    r = -r;
                if (r)
                    return r < 0;
            }
            return false;
        });
        QStringList expected, walked;
        for (int i : idx)
            expected << stored[i][0].toString();
        for (bool ok = c->first(); ok; ok = c->next())
            walked << c->current().value(0).toString();
        EXPECT_EQ(walked, expected);

        // A post that changes the key moves the record to its new place.
        ASSERT_TRUE(c->first());
        Values moved = c->current();
        const int keyColumn = columns.front();
        moved[keyColumn] = keyColumn == 1 ? QVariant(QStringLiteral("mid")) : keyColumn == 2 ? QVariant(0.5) : QVariant(QDate(2001, 5, 1));
        c->updateRecord(moved);
        EXPECT_EQ(c->current().value(0), moved[0]);
        QStringList after;
        Values previous;
        for (bool ok = c->first(); ok; ok = c->next()) {
            if (!previous.isEmpty()) {
                int r = desktop::compareDesktopValues(previous[keyColumn], c->current()[keyColumn], oc.caseInsensitive);
                if (oc.descending.value(0))
                    r = -r;
                EXPECT_LE(r, 0) << "out of order after a post: " << previous[0].toString().toStdString() << " before "
                                << c->current()[0].toString().toStdString();
            }
            previous = c->current();
            after << previous.value(0).toString();
        }
        EXPECT_EQ(after.size(), expected.size());
        physical.reset();
        // Put the moved record back for the next case.
        auto fix = conn->openTable(QStringLiteral("T.dbf"), {}, false);
        ASSERT_TRUE(fix->locate({QStringLiteral("ID")}, {moved[0]}, {}));
        fix->updateRecord(sampleRows()[moved[0].toInt() - 1]);
    }
}

TEST(DesktopOrders, SeeksOnASortedOrderFindNearestAndExactKeys)
{
    test::TempDir dir;
    auto conn = connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), dir.path()}});
    conn->createTable(TableDesc{QStringLiteral("T.dbf"),
                                {FieldDesc{QStringLiteral("ID"), ftInteger}, FieldDesc{QStringLiteral("Name"), ftString, 12},
                                 FieldDesc{QStringLiteral("Amount"), ftFloat}, FieldDesc{QStringLiteral("Day"), ftDate}},
                                {}});
    {
        auto c = conn->openTable(QStringLiteral("T.dbf"), {}, false);
        for (const Values &r : sampleRows())
            c->insertRecord(r);
    }
    OrderSpec byName;
    byName.fields = {QStringLiteral("Name"), QStringLiteral("Amount")};
    auto c = conn->openTable(QStringLiteral("T.dbf"), byName, true);
    struct Seek {
        Values key;
        SeekMode mode;
        bool found;
        int id;
    } seeks[] = {
        {{QStringLiteral("alp")}, SeekMode::Nearest, true, 4},       // partial text: first "alpha" (amount -0)
        {{QStringLiteral("alpha")}, SeekMode::Exact, true, 4},       // fewer columns than the order
        {{QStringLiteral("alpha"), 2.5}, SeekMode::Exact, true, 9},
        {{QStringLiteral("alpha"), 2.4}, SeekMode::Exact, false, 0},
        {{QStringLiteral("b")}, SeekMode::Nearest, true, 1},
        {{QStringLiteral("zz")}, SeekMode::Nearest, true, 8},        // by code point "Ä" comes after "z"
        {{QString(QChar(0x00FF))}, SeekMode::Nearest, false, 0},    // past the last: the crack at the end
        {{QStringLiteral("A")}, SeekMode::Nearest, true, 2},
    };
    for (const Seek &s : seeks) {
        SCOPED_TRACE(s.key.value(0).toString().toStdString());
        EXPECT_EQ(c->seek(s.key, s.mode), s.found);
        if (s.found)
            EXPECT_EQ(c->current().value(0).toInt(), s.id);
    }
}
