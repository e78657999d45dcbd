// POSTGRES driver: keyset table cursors over the three kinds of row identity (primary key, unique
// NOT NULL key, ctid): navigation in every order, FindNearest/FindKey, locate, bookmarks, positions,
// and edits written back by key.
#include "PgFixture.h"

#include <QSet>

using namespace vandra::engine;
using vandra::test::pg::PgTest;

namespace {

constexpr int Rows = 257;   // more than two windows

struct IdentityCase {
    const char *label;
    const char *idColumn;     // DDL of the id column
    const char *extra;        // constraint added after the columns
};

const IdentityCase identities[] = {
    {"primary key", "id integer PRIMARY KEY", ""},
    {"unique key", "id integer NOT NULL", ", UNIQUE (id)"},
    {"ctid", "id integer NOT NULL", ""},
};

// Values that sort with ties, NULLs and mixed case.
QVariant nameOf(int i) { return i % 17 == 0 ? QVariant() : QVariant(QStringLiteral("%1name%2").arg(i % 3 ? "n" : "N").arg(i % 40, 2, 10, QLatin1Char('0'))); }
QVariant cityOf(int i) { return QStringLiteral("city%1").arg(i % 7); }
QVariant scoreOf(int i) { return i % 11 == 0 ? QVariant() : QVariant((i * 37) % 50); }

class PgCursorTest : public PgTest, public ::testing::WithParamInterface<IdentityCase>
{
protected:
    void SetUp() override
    {
        PgTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        conn->execSql(QStringLiteral("CREATE TABLE people (%1, name varchar(40), city varchar(20) NOT NULL, score integer%2)")
                          .arg(QLatin1String(GetParam().idColumn), QLatin1String(GetParam().extra)), {});
        conn->startTransaction();
        for (int i = 1; i <= Rows; ++i)
            conn->execSql(QStringLiteral("INSERT INTO people VALUES (?, ?, ?, ?)"), {i, nameOf(i), cityOf(i), scoreOf(i)});
        conn->commit();
    }

    static QVector<int> ids(Cursor &c, bool forward)
    {
        QVector<int> out;
        for (bool on = forward ? c.first() : c.last(); on; on = forward ? c.next() : c.prior())
            out << c.current().value(0).toInt();
        return out;
    }
};

// Compares two rows in the order the cursors walk: NULL below every value (first ascending, last
// descending), as on every driver.
int compareRows(const Values &a, const Values &b, const OrderSpec &o)
{
    static const QMap<QString, int> column{{"id", 0}, {"name", 1}, {"city", 2}, {"score", 3}};
    for (int i = 0; i < o.fields.size(); ++i) {
        const QVariant &x = a[column[o.fields[i]]], &y = b[column[o.fields[i]]];
        const bool desc = o.descending.value(i);
        int c = 0;
        if (x.isNull() != y.isNull())
            c = x.isNull() ? -1 : 1;
        else if (!x.isNull())
            c = x.typeId() == QMetaType::QString
                    ? (o.caseInsensitive ? x.toString().toLower().compare(y.toString().toLower()) : x.toString().compare(y.toString()))
                    : (x.toInt() < y.toInt() ? -1 : x.toInt() > y.toInt());
        if (c != 0)
            return desc ? -c : c;
    }
    return 0;
}

Values rowOf(int i) { return {i, nameOf(i), cityOf(i), scoreOf(i)}; }

const OrderSpec orders[] = {
    {},
    {{"name"}, {}, false, {}},
    {{"name"}, {}, true, {}},
    {{"city", "name"}, {true, false}, false, {}},
    {{"score"}, {true}, false, {}},
    {{"city", "score"}, {false, true}, false, {}},
    {{"id"}, {true}, false, {}},
};

} // namespace

TEST_P(PgCursorTest, EveryOrderVisitsEveryRowOnceInOrderBothWays)
{
    auto cur = conn->openTable(QStringLiteral("people"), {}, false);
    for (const OrderSpec &o : orders) {
        SCOPED_TRACE(o.fields.join(',').toStdString() + (o.caseInsensitive ? " ci" : ""));
        cur->setOrder(o);
        const QVector<int> forward = ids(*cur, true);
        ASSERT_EQ(forward.size(), Rows);
        EXPECT_EQ(QSet<int>(forward.begin(), forward.end()).size(), Rows) << "a row was visited twice";
        for (int i = 1; i < forward.size(); ++i)
            ASSERT_LE(compareRows(rowOf(forward[i - 1]), rowOf(forward[i]), o), 0) << "rows " << forward[i - 1] << ", " << forward[i];
        QVector<int> backward = ids(*cur, false);
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, forward);
        EXPECT_FALSE(cur->hasCurrent());
        EXPECT_TRUE(cur->current().isEmpty());
        // From the crack before the first record, next() comes back to the first one.
        EXPECT_TRUE(cur->next());
        EXPECT_EQ(cur->current().value(0).toInt(), forward.first());
    }
}

TEST_P(PgCursorTest, SeekFindsNearestAndExactKeys)
{
    auto cur = conn->openTable(QStringLiteral("people"), {{"city", "name"}, {}, false, {}}, false);
    const QVector<int> all = ids(*cur, true);
    struct SeekCase {
        const char *label;
        Values key;
        SeekMode mode;
        bool found;
    } cases[] = {
        {"nearest on a partial key", {QStringLiteral("city3")}, SeekMode::Nearest, true},
        {"nearest between keys", {QStringLiteral("city3"), QStringLiteral("n")}, SeekMode::Nearest, true},
        {"nearest before everything", {QStringLiteral("a")}, SeekMode::Nearest, true},
        {"nearest after everything", {QStringLiteral("zzz")}, SeekMode::Nearest, false},
        {"exact full key", {QStringLiteral("city2"), QStringLiteral("Nname09")}, SeekMode::Exact, true},
        {"exact with a NULL part", {QStringLiteral("city5"), QVariant()}, SeekMode::Exact, true},
        {"exact missing key", {QStringLiteral("city2"), QStringLiteral("nothing")}, SeekMode::Exact, false},
    };
    const OrderSpec o = cur->order();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(cur->first());
        const int before = cur->current().value(0).toInt();
        // Expected: the first row, in cursor order, whose key is >= (nearest) or == (exact) the given one.
        int expected = -1;
        for (int id : all) {
            Values keyRow = rowOf(id);
            Values probe = keyRow;
            for (int k = 0; k < c.key.size(); ++k)
                probe[k == 0 ? 2 : 1] = c.key[k];
            OrderSpec prefix{o.fields.mid(0, c.key.size()), {}, false, {}};
            const int cmp = compareRows(keyRow, probe, prefix);
            if (c.mode == SeekMode::Nearest ? cmp >= 0 : cmp == 0) {
                expected = id;
                break;
            }
        }
        EXPECT_EQ(cur->seek(c.key, c.mode), c.found);
        EXPECT_EQ(expected >= 0, c.found);
        if (c.found) {
            EXPECT_EQ(cur->current().value(0).toInt(), expected);
            // Browsing continues from the found record in order.
            const int at = int(all.indexOf(expected));
            if (at + 1 < all.size()) {
                ASSERT_TRUE(cur->next());
                EXPECT_EQ(cur->current().value(0).toInt(), all[at + 1]);
            }
        } else if (c.mode == SeekMode::Exact) {
            EXPECT_EQ(cur->current().value(0).toInt(), before) << "a failed FindKey leaves the cursor where it was";
        }
    }
}

TEST_P(PgCursorTest, FetchNearAfterASeekReadsByKeyWithoutThePositions)
{
    for (const OrderSpec &order : {OrderSpec{{"city", "name"}, {}, false, {}}, OrderSpec{{"score"}, {true}, false, {}}}) {
        SCOPED_TRACE(order.fields.join(QLatin1Char(',')).toStdString());
        auto walker = conn->openTable(QStringLiteral("people"), order, true);
        QVector<Values> all;
        for (bool on = walker->first(); on; on = walker->next())
            all << walker->current();
        auto cur = conn->openTable(QStringLiteral("people"), order, true);
        ASSERT_TRUE(cur->seek({order.fields[0] == QLatin1String("city") ? QVariant(QStringLiteral("city3")) : QVariant(25)}, SeekMode::Nearest));
        const qint64 at = std::find(all.begin(), all.end(), cur->current()) - all.begin();
        ASSERT_GT(at, 20);
        ASSERT_LT(at, all.size() - 20);
        EXPECT_FALSE(cur->recNoKnown()) << "a seek lands without knowing its number";

        QVector<Values> rows;
        EXPECT_EQ(cur->fetchNear(-5, 11, rows), -5);
        ASSERT_EQ(rows.size(), 11);
        for (int i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i], all[at - 5 + i]) << i;
        EXPECT_FALSE(cur->recNoKnown()) << "a page around the record needs no positions";
        EXPECT_EQ(cur->current(), all[at]);

        // Reading back over the start tells the record's number; the cursor still walks on from it.
        EXPECT_EQ(cur->fetchNear(-(at + 3), 5, rows), -at);
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[0], all[0]);
        EXPECT_TRUE(cur->recNoKnown());
        EXPECT_EQ(cur->recNo(), at + 1);
        ASSERT_TRUE(cur->next());
        EXPECT_EQ(cur->current(), all[at + 1]);
    }
}

TEST_P(PgCursorTest, LocateMatchesTheFirstRecordInOrder)
{
    auto cur = conn->openTable(QStringLiteral("people"), {{"score"}, {true}, false, {}}, false);
    const QVector<int> all = ids(*cur, true);
    struct LocateCase {
        const char *label;
        QStringList fields;
        Values values;
        LocateOptions options;
        std::function<bool(int)> matches;
    } cases[] = {
        {"exact", {"name"}, {QStringLiteral("nname05")}, {}, [](int i) { return nameOf(i) == QStringLiteral("nname05"); }},
        {"case-insensitive", {"NAME"}, {QStringLiteral("NNAME05")}, {true, false},
         [](int i) { return nameOf(i).toString().toLower() == QStringLiteral("nname05"); }},
        {"partial", {"name"}, {QStringLiteral("Nname1")}, {false, true}, [](int i) { return nameOf(i).toString().startsWith(QStringLiteral("Nname1")); }},
        {"partial case-insensitive", {"name"}, {QStringLiteral("NNAME1")}, {true, true},
         [](int i) { return nameOf(i).toString().toLower().startsWith(QStringLiteral("nname1")); }},
        {"two fields with a NULL", {"city", "score"}, {QStringLiteral("city0"), QVariant()}, {},
         [](int i) { return cityOf(i) == QStringLiteral("city0") && scoreOf(i).isNull(); }},
        {"wildcards are literal", {"name"}, {QStringLiteral("%")}, {false, true}, [](int) { return false; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(cur->last());
        const int before = cur->current().value(0).toInt();
        const auto it = std::find_if(all.begin(), all.end(), c.matches);
        const bool found = cur->locate(c.fields, c.values, c.options);
        EXPECT_EQ(found, it != all.end());
        EXPECT_EQ(cur->current().value(0).toInt(), found ? *it : before);
    }
    EXPECT_THROW(cur->locate({"nosuchfield"}, {1}, {}), EDatabaseError);
}

TEST_P(PgCursorTest, BookmarksSurviveOrderChangesAndPositionsMatchTheOrder)
{
    auto cur = conn->openTable(QStringLiteral("people"), {{"name"}, {}, true, {}}, false);
    const QVector<int> all = ids(*cur, true);
    ASSERT_TRUE(cur->moveToRecNo(150));
    EXPECT_EQ(cur->current().value(0).toInt(), all[149]);
    EXPECT_EQ(cur->recNo(), 150);
    EXPECT_EQ(cur->recordCount(), Rows);
    EXPECT_FALSE(cur->moveToRecNo(Rows + 1));
    QVector<Values> window;
    cur->fetchWindow(Rows - 2, 10, window);
    ASSERT_EQ(window.size(), 3) << "fewer rows at the end";
    EXPECT_EQ(window[0].value(0).toInt(), all[Rows - 3]);
    EXPECT_EQ(cur->current().value(0).toInt(), all[149]) << "fetchWindow does not move the cursor";

    const QByteArray mark = cur->bookmark();
    const int id = cur->current().value(0).toInt();
    cur->setOrder({{"score"}, {true}, false, {}});
    EXPECT_EQ(cur->current().value(0).toInt(), id) << "an order change stays on the record";
    ASSERT_TRUE(cur->first());
    ASSERT_TRUE(cur->gotoBookmark(mark));
    EXPECT_EQ(cur->current().value(0).toInt(), id);
    conn->execSql(QStringLiteral("DELETE FROM people WHERE id = ?"), {id});
    ASSERT_TRUE(cur->first());
    EXPECT_FALSE(cur->gotoBookmark(mark));
    EXPECT_FALSE(cur->gotoBookmark(QByteArray("garbage")));
    cur->refresh();
    EXPECT_EQ(cur->recordCount(), Rows - 1);
}

TEST_P(PgCursorTest, EditsAreWrittenBackByKey)
{
    auto cur = conn->openTable(QStringLiteral("people"), {{"name"}, {}, false, {}}, false);
    ASSERT_TRUE(cur->canModify());
    ASSERT_TRUE(cur->locate({"id"}, {42}, {}));
    Values v = cur->current();
    v[1] = QStringLiteral("changed'; DROP TABLE people; --");
    v[3] = 999;
    cur->updateRecord(v);
    EXPECT_EQ(cur->current().value(1), v[1]);
    EXPECT_EQ(psql("SELECT name || '|' || score FROM people WHERE id = 42"), QStringLiteral("changed'; DROP TABLE people; --|999"));
    EXPECT_EQ(psql("SELECT count(*) FROM people WHERE score = 999"), QStringLiteral("1")) << "only that row changed";

    // The record still moves on from where it now sorts.
    const QByteArray mark = cur->bookmark();
    ASSERT_TRUE(cur->first());
    ASSERT_TRUE(cur->gotoBookmark(mark));
    EXPECT_EQ(cur->current().value(0).toInt(), 42);

    cur->insertRecord({1000, QStringLiteral("aaa-first"), QStringLiteral("cityX"), 1});
    EXPECT_EQ(cur->current().value(0).toInt(), 1000);
    EXPECT_EQ(psql("SELECT city FROM people WHERE id = 1000"), QStringLiteral("cityX"));
    // In the server's C collation 'N' < 'a' < 'c' < 'n': the new record sits after the 'N' names, then
    // comes the record renamed above, then the 'n' names.
    ASSERT_TRUE(cur->prior());
    EXPECT_TRUE(cur->current().value(1).toString().startsWith(QLatin1Char('N')));
    ASSERT_TRUE(cur->next());
    ASSERT_TRUE(cur->next());
    EXPECT_EQ(cur->current().value(0).toInt(), 42);
    ASSERT_TRUE(cur->next());
    EXPECT_TRUE(cur->current().value(1).toString().startsWith(QLatin1Char('n')));
}

TEST_P(PgCursorTest, DeleteStandsOnTheNextRecordAndConflictsAreReported)
{
    auto cur = conn->openTable(QStringLiteral("people"), {{"id"}, {}, false, {}}, false);
    ASSERT_TRUE(cur->seek({100}, SeekMode::Exact));
    cur->deleteRecord();
    EXPECT_EQ(cur->current().value(0).toInt(), 101);
    EXPECT_EQ(psql("SELECT count(*) FROM people WHERE id = 100"), QStringLiteral("0"));
    ASSERT_TRUE(cur->last());
    cur->deleteRecord();
    EXPECT_EQ(cur->current().value(0).toInt(), Rows - 1) << "at the end, the record before";

    // Another session removes the record this cursor stands on.
    ASSERT_TRUE(cur->seek({50}, SeekMode::Exact));
    admin->execSql(QStringLiteral("DELETE FROM %1.people WHERE id = 50").arg(schema), {});
    Values v = cur->current();
    v[3] = 1;
    EXPECT_THROW(cur->updateRecord(v), EDBEngineError);
    EXPECT_THROW(cur->deleteRecord(), EDBEngineError);

    auto ro = conn->openTable(QStringLiteral("people"), {}, true);
    EXPECT_FALSE(ro->canModify());
    ASSERT_TRUE(ro->first());
    EXPECT_THROW(ro->deleteRecord(), EDatabaseError);
}

// A post over a record another session changed since this cursor read it is refused and writes
// nothing; read again, the same edit goes through with the other session's change kept.
TEST_P(PgCursorTest, APostOverARecordAnotherSessionChangedIsRefused)
{
    auto cur = conn->openTable(QStringLiteral("people"), {{"id"}, {}, false, {}}, false);
    ASSERT_TRUE(cur->seek({60}, SeekMode::Exact));
    admin->execSql(QStringLiteral("UPDATE %1.people SET city = 'elsewhere' WHERE id = 60").arg(schema), {});
    Values v = cur->current();
    v[3] = 7;
    EXPECT_THROW(cur->updateRecord(v), EDBEngineError);
    EXPECT_EQ(psql("SELECT city, coalesce(score::text, 'null') FROM people WHERE id = 60"),
              QStringLiteral("elsewhere|%1").arg(scoreOf(60).isNull() ? QStringLiteral("null") : scoreOf(60).toString()));

    ASSERT_TRUE(cur->seek({60}, SeekMode::Exact));
    EXPECT_EQ(cur->current().value(2).toString(), QStringLiteral("elsewhere"));
    v = cur->current();
    v[3] = 7;
    cur->updateRecord(v);
    EXPECT_EQ(psql("SELECT city, score FROM people WHERE id = 60"), QStringLiteral("elsewhere|7"));
    // Its own post is what the cursor now holds: a second edit of the same record goes through.
    v = cur->current();
    v[1] = QStringLiteral("renamed");
    cur->updateRecord(v);
    EXPECT_EQ(psql("SELECT name, city, score FROM people WHERE id = 60"), QStringLiteral("renamed|elsewhere|7"));
}

INSTANTIATE_TEST_SUITE_P(Identity, PgCursorTest, ::testing::ValuesIn(identities),
                         [](const auto &info) { return std::string(info.param.label == std::string("primary key") ? "PrimaryKey"
                                                                   : info.param.label == std::string("unique key") ? "UniqueKey" : "Ctid"); });

TEST_F(PgTest, EmptyTableAndViewCursors)
{
    conn->execSql(QStringLiteral("CREATE TABLE empty (id int PRIMARY KEY); CREATE VIEW v AS SELECT 1 AS a, 'x'::text AS b "
                                 "UNION ALL SELECT 2, NULL"), {});
    auto e = conn->openTable(QStringLiteral("empty"), {}, false);
    EXPECT_FALSE(e->first());
    EXPECT_FALSE(e->last());
    EXPECT_FALSE(e->next());
    EXPECT_FALSE(e->seek({1}, SeekMode::Nearest));
    EXPECT_EQ(e->recordCount(), 0);
    EXPECT_EQ(e->recNo(), 0);

    auto v = conn->openTable(QStringLiteral("v"), {{"b"}, {}, false, {}}, false);
    EXPECT_FALSE(v->canModify()) << "a view without a key is read-only";
    ASSERT_TRUE(v->first());
    EXPECT_TRUE(v->current().value(1).isNull()) << "NULL first in an ascending order";
    ASSERT_TRUE(v->next());
    EXPECT_EQ(v->current().value(1).toString(), QStringLiteral("x"));
    EXPECT_FALSE(v->next());
}

// The changed-record check compares every column as the server reads it out: values of every kind
// (padded fixed-width text, floats, booleans, times with zones, binaries, json, long text) read and
// posted back unchanged must not look changed.
TEST_F(PgTest, PostsOverRowsOfEveryKindOfValueAreNotMistakenForChangedOnes)
{
    conn->execSql(QStringLiteral("CREATE TABLE kinds (id integer PRIMARY KEY, c char(6), f float8, r real, b boolean, n numeric(12,3),"
                                 " t timestamptz, d date, tm time, bin bytea, j json, jb jsonb, memo text, i interval, u uuid, note integer)"), {});
    conn->execSql(QStringLiteral("INSERT INTO kinds VALUES (1, 'ab', 0.1, 1.1, true, 12.5, '2026-12-25 10:11:12.345678+03', '1999-12-31',"
                                 " '23:59:59.5', '\\x00ff10', '{\"a\": [1, 2.50]}', '{\"b\": 1}', repeat('x', 500) || 'ü',"
                                 " '1 day 02:03:04', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', 0)"), {});
    auto cur = conn->openTable(QStringLiteral("kinds"), {}, false);
    ASSERT_TRUE(cur->first());
    for (int i = 1; i <= 3; ++i) {
        Values v = cur->current();
        v[15] = i;
        ASSERT_NO_THROW(cur->updateRecord(v)) << "post " << i;
    }
    EXPECT_EQ(psql("SELECT note, c, b, length(memo) FROM kinds"), QStringLiteral("3|ab    |t|501"));
}
