// The data layer's features on every driver (SQLite, the STANDARD Paradox and dBASE formats,
// PostgreSQL when the test server is up): text filters with their options and errors, display and
// edit formats in several locales, and RequestLive queries whose edits reach the table.
#include "DataFixture.h"
#include "support/LocaleScope.h"

#include "platform/core/Exception.h"
#include "platform/data/Query.h"

#include <QLocale>

namespace {

using vandra::test::DriverDataTest;

using vandra::test::LocaleScope;

class DriverFeaturesTest : public DriverDataTest
{
protected:
    // The NAME of the record with `id`, read by a table of its own ("(none)" when there is none).
    QString stored(int id, const char *field)
    {
        TTable t;
        t.SetDatabaseName(m_alias);
        t.SetTableName("Parts");
        t.Open();
        return t.Locate("ID", id, {}) ? t.FieldByName(QString::fromLatin1(field))->AsString() : QStringLiteral("(none)");
    }
};

TEST_P(DriverFeaturesTest, EditTextReadsBackInEveryLocale)
{
    for (const char *name : {"C", "en_US", "de_DE", "fr_FR"}) {
        SCOPED_TRACE(name);
        LocaleScope scope{QLocale(QString::fromLatin1(name))};
        TTable parts;
        parts.SetDatabaseName(m_alias);
        parts.SetTableName("Parts");
        parts.Open();
        ASSERT_TRUE(parts.Locate("ID", 3, {}));
        auto *price = qobject_cast<TFloatField *>(parts.FieldByName("PRICE"));
        ASSERT_NE(price, nullptr);
        price->SetDisplayFormat("#,##0.000 'units'");
        EXPECT_EQ(price->DisplayText(), QLocale().toString(7.25, 'f', 3) + " units");
        const QString edited = price->Text();
        EXPECT_EQ(edited, QLocale().toString(7.25, 'f', 3));
        parts.Edit();
        price->SetText(edited);
        EXPECT_EQ(price->AsFloat(), 7.25);
        price->SetEditFormat("0.0");
        EXPECT_EQ(price->Text(), QLocale().toString(7.3, 'f', 1));
        parts.Cancel();
    }
}

TEST_P(DriverFeaturesTest, TextFilters)
{
    struct Case { const char *filter; TFilterOptions options; const char *names; };
    const Case cases[] = {
        {"CITY = 'Oslo'", {}, "Bolt,Chain"},
        {"PRICE > 5", {}, "anchor,Chain,Anvil"},
        {"PRICE >= 7.25 AND CITY <> 'Oslo'", {}, "anchor,Anvil"},
        {"CITY = 'Trondheim' OR ID = 1", {}, "Bolt,bracket"},
        {"NOT (CITY = 'Oslo' OR CITY = 'Bergen')", {}, "bracket"},
        {"NAME = 'b*'", {}, "bracket"},
        {"NAME = 'b*'", foCaseInsensitive, "Bolt,bracket"},
        {"NAME = 'b*'", foNoPartialCompare, ""},
        {"NAME <> 'A*'", foCaseInsensitive, "Bolt,Chain,bracket"},
        {"name = 'chain'", foCaseInsensitive, "Chain"},
        {"[NAME] < 'B'", {}, "Anvil"},
        {"CITY IS NULL", {}, ""},
        {"CITY IS NOT NULL AND (PRICE < 2 OR PRICE = 30)", {}, "Bolt,Anvil"},
        {"ID >= '4'", {}, "Anvil,bracket"},
        {"", {}, "Bolt,anchor,Chain,Anvil,bracket"},
    };
    TTable parts;
    parts.SetDatabaseName(m_alias);
    parts.SetTableName("Parts");
    parts.Open();
    parts.SetFiltered(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter);
        parts.SetFilterOptions(c.options);
        parts.SetFilter(QString::fromLatin1(c.filter));
        EXPECT_EQ(column(parts, "NAME"), QString::fromLatin1(c.names));
        EXPECT_EQ(parts.RecordCount(), c.names[0] ? QString::fromLatin1(c.names).count(',') + 1 : 0);
    }
    // Both filters must accept a record.
    parts.SetFilterOptions({});
    parts.SetFilter("CITY = 'Oslo' OR CITY = 'Bergen'");
    parts.OnFilterRecord = [](TDataSet *ds, bool &accept) { accept = ds->FieldByName("PRICE")->AsFloat() < 10; };
    EXPECT_EQ(column(parts, "NAME"), "Bolt,Chain");
    parts.SetFiltered(false);
    EXPECT_EQ(parts.RecordCount(), 5);

    // A record without a city: only IS NULL finds it, and a comparison never does.
    parts.OnFilterRecord = nullptr;
    parts.Append();
    parts.FieldByName("ID")->SetAsInteger(6);
    parts.FieldByName("NAME")->SetAsString("Rivet");
    parts.Post();
    parts.SetFiltered(true);
    parts.SetFilter("CITY IS NULL");
    EXPECT_EQ(column(parts, "NAME"), "Rivet");
    parts.SetFilter("CITY > 'A'");
    EXPECT_EQ(parts.RecordCount(), 5);
    parts.SetFilter("CITY IS NOT NULL");
    EXPECT_EQ(parts.RecordCount(), 5);
}

TEST_P(DriverFeaturesTest, FilterTextThatDoesNotParseKeepsTheOldFilter)
{
    TTable parts;
    parts.SetDatabaseName(m_alias);
    parts.SetTableName("Parts");
    parts.Open();
    parts.SetFilter("CITY = 'Oslo'");
    parts.SetFiltered(true);
    for (const char *bad : {"CITY = ", "CITY 'Oslo'", "(CITY = 'Oslo'", "CITY = 'Oslo", "AND CITY = 'x'", "CITY = 'a' #"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parts.SetFilter(QString::fromLatin1(bad)), EDatabaseError);
        EXPECT_EQ(parts.Filter(), "CITY = 'Oslo'");
        EXPECT_EQ(column(parts, "NAME"), "Bolt,Chain");
    }
    // A name that is no field, and a value that is none of its field's type, say so on use.
    parts.SetFiltered(false);
    parts.SetFilter("COLOUR = 'red'");
    EXPECT_THROW(parts.SetFiltered(true), EDatabaseError);
    parts.SetFiltered(false);
    parts.SetFilter("PRICE = 'cheap'");
    EXPECT_THROW(parts.SetFiltered(true), EConvertError);
}


// A query over one table with RequestLive opens an editable result whose edits, inserts and deletes
// reach the table; columns the query does not show are kept.
TEST_P(DriverFeaturesTest, RequestLiveEditsInsertsAndDeletesReachTheTable)
{
    TQuery q;
    q.SetDatabaseName(m_alias);
    q.SetSQLText(QStringLiteral("SELECT %1, %2, %3 FROM %4 WHERE %5 = 'Oslo' ORDER BY %1")
                     .arg(col("ID"), col("NAME"), col("PRICE"), sqlName(), col("CITY")));
    q.SetRequestLive(true);
    q.Open();
    ASSERT_TRUE(q.CanModify());
    EXPECT_EQ(column(q, "NAME"), "Bolt,Chain");
    q.First();
    q.Next();
    q.Edit();
    q.FieldByName("NAME")->SetAsString("Shackle");
    q.Post();
    EXPECT_EQ(q.FieldByName("NAME")->AsString(), "Shackle") << "stands on the written record";
    EXPECT_EQ(stored(3, "NAME"), "Shackle");
    EXPECT_EQ(stored(3, "CITY"), "Oslo") << "columns the query does not show are kept";
    q.Insert();
    q.FieldByName("ID")->SetAsInteger(8);
    q.FieldByName("NAME")->SetAsString("Nail");
    q.Post();
    EXPECT_EQ(stored(8, "NAME"), "Nail");
    q.First();
    q.Delete();
    EXPECT_EQ(stored(1, "NAME"), "(none)");
    EXPECT_EQ(stored(2, "NAME"), "anchor") << "only the query's record was deleted";
    EXPECT_EQ(column(q, "NAME"), "Shackle");
}

TEST_P(DriverFeaturesTest, RequestLiveOnAQueryNotOverOneTableStaysReadOnlyAndSaysSo)
{
    const QString sqls[] = {
        QStringLiteral("SELECT %1, %2 FROM %3").arg(col("ID"), col("NAME"), sqlName()),   // RequestLive off
        QStringLiteral("SELECT %1, %2 * 2 AS DOUBLED FROM %3").arg(col("ID"), col("PRICE"), sqlName()),
        QStringLiteral("SELECT %1, COUNT(*) AS N FROM %2 GROUP BY %1").arg(col("CITY"), sqlName()),
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(sqls[i].toStdString());
        TQuery q;
        q.SetDatabaseName(m_alias);
        q.SetSQLText(sqls[i]);
        q.SetRequestLive(i > 0);
        q.Open();
        EXPECT_FALSE(q.CanModify());
        try {
            q.Edit();
            ADD_FAILURE() << "a read-only result went into edit mode";
        } catch (const EDatabaseError &e) {
            EXPECT_FALSE(e.Message().isEmpty());
        }
        EXPECT_EQ(q.State(), dsBrowse);
    }
}

// A move past either end stays on the last record reached, in a plain walk (which takes no bookmark
// before each step) as in a filtered one, and the next move the other way starts from there.
TEST_P(DriverFeaturesTest, AMovePastEitherEndStaysOnTheLastRecordReached)
{
    struct Case {
        const char *label;
        const char *filter;       // empty: unfiltered
        bool readOnly;
        const char *order;        // IndexFieldNames
        int count;                // records the walk shows
    };
    const Case cases[] = {
        {"Plain", "", false, "", 5},
        {"PlainReadOnlyByName", "", true, "NAME", 5},
        {"Filtered", "CITY = 'Oslo'", false, "", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TTable t;
        t.SetDatabaseName(m_alias);
        t.SetTableName("Parts");
        t.SetReadOnly(c.readOnly);
        t.SetIndexFieldNames(QString::fromLatin1(c.order));
        if (*c.filter) {
            t.SetFilter(QString::fromLatin1(c.filter));
            t.SetFiltered(true);
        }
        t.Open();
        // The ends as a walk from the start finds them.
        const QStringList walk = vandra::test::columnOf(t, QStringLiteral("ID")).split(QLatin1Char(','));
        ASSERT_EQ(walk.size(), c.count);
        const int first = walk.first().toInt(), last = walk.last().toInt();
        t.First();
        EXPECT_EQ(t.MoveBy(10), c.count - 1);
        EXPECT_TRUE(t.Eof());
        EXPECT_EQ(t.FieldByName("ID")->AsInteger(), last);
        t.Next();
        EXPECT_TRUE(t.Eof());
        EXPECT_EQ(t.FieldByName("ID")->AsInteger(), last) << "a Next at the end stays";
        EXPECT_EQ(t.MoveBy(-10), -(c.count - 1));
        EXPECT_TRUE(t.Bof());
        EXPECT_EQ(t.FieldByName("ID")->AsInteger(), first);
        t.Prior();
        EXPECT_EQ(t.FieldByName("ID")->AsInteger(), first) << "a Prior at the start stays";
        t.Next();
        EXPECT_FALSE(t.Bof());
        EXPECT_EQ(t.FieldByName("ID")->AsInteger(), walk.at(1).toInt());
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, DriverFeaturesTest, VANDRA_ALL_DATA_DRIVERS);

} // namespace
