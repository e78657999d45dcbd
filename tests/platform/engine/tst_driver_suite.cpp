// The generic driver conformance suite (see DriverSuite.h for how a driver plugs in its fixture).
#include "DriverSuite.h"
#include "support/EngineDescs.h"

#include "platform/core/Exception.h"

#include <QDateTime>

#include <algorithm>
#include <future>
#include <thread>

using namespace vandra::engine;
using vandra::test::DriverFixture;
using vandra::test::DriverSuite;

namespace {

using vandra::test::field;
using vandra::test::index;

// One value of every type, as a user would store it. The memo holds text that looks like a number:
// an engine that stores memos with numeric affinity would hand back "1.5".
struct TypedValue {
    // The type is also the key that pairs a sample with a column: the round-trip test looks
    // samples up by it, so a type may appear once in the list.
    TFieldType type;
    int size;
    // Nonzero just for ftBCD in the samples, where size 10 and precision 2 describe the value
    // 12.5.
    int precision;
    QVariant value;
};
// Builds the list afresh on each call with the same contents, so the table definition and the
// expected row can be derived from separate calls and still agree.
QVector<TypedValue> sampleValues()
{
    // 70000 bytes is more than a 16-bit length can express (65535), so a driver that cuts or wraps
    // long blobs shows up. The storage starts uninitialized because the loop below writes every
    // byte; i * 7 cut to a char runs through all 256 byte values, zero included.
    QByteArray blob(70000, Qt::Uninitialized);
    for (int i = 0; i < blob.size(); ++i)
        blob[i] = char(i * 7);
    // The values sit on edges: the largest 32-bit and unsigned 16-bit integers, a leap day, times
    // with milliseconds, text with both quote characters and a semicolon. Binary values pass their
    // length to QByteArray because they contain zero bytes, which would otherwise end them. The
    // dBase value is written as two literals since "\x00db" in one piece would read d and b as
    // further hex digits.
    return {
        {ftString, 20, 0, QStringLiteral("Grüße 'x\" ;")},
        {ftSmallint, 0, 0, -1234},
        {ftInteger, 0, 0, 2147483647},
        {ftWord, 0, 0, 65535},
        {ftBoolean, 0, 0, true},
        {ftFloat, 0, 0, 3.25e-7},
        {ftCurrency, 0, 0, 1234567.25},
        {ftBCD, 10, 2, 12.5},
        {ftDate, 0, 0, QDate(1999, 12, 31)},
        {ftTime, 0, 0, QTime(23, 59, 58, 123)},
        {ftDateTime, 0, 0, QDateTime(QDate(2024, 2, 29), QTime(13, 14, 15, 16))},
        {ftBytes, 4, 0, QByteArray("\x00\x01\xfe\xff", 4)},
        {ftVarBytes, 16, 0, QByteArray("\x00var\x00", 5)},
        {ftBlob, 0, 0, blob},
        {ftMemo, 0, 0, QStringLiteral("1.50")},
        {ftGraphic, 0, 0, QByteArray("\x89PNG\r\n", 6)},
        {ftFmtMemo, 0, 0, QStringLiteral("{\\rtf1 007}")},
        {ftParadoxOle, 0, 0, QByteArray("ole\x00px", 6)},
        {ftDBaseOle, 0, 0, QByteArray("ole\x00" "db", 6)},
        {ftTypedBinary, 0, 0, QByteArray("\x00typed", 6)},
    };
}

// Derives the definition from what the connection says it can create, so a driver with fewer types
// gets a narrower table instead of a refusal. Callers must therefore go by the returned fields and
// not assume that each sample has a column.
TableDesc allTypesTable(const Connection &conn)
{
    // The autoincrement ID comes first, which is why the tests that compare sample columns start
    // at index 1.
    TableDesc t;
    t.name = QStringLiteral("AllTypes");
    t.fields << field(QStringLiteral("ID"), ftAutoInc);
    // Column names are "F_" plus the type name without its first two characters, so a failure
    // message that prints the field name also tells the type.
    const auto types = conn.capabilities().creatableTypes;
    for (const TypedValue &v : sampleValues())
        if (types.contains(v.type))
            t.fields << field(QStringLiteral("F_") + fieldTypeName(v.type).mid(2), v.type, v.size, v.precision);
    // The primary index has an empty name. Code that looks it up again has to go by the ixPrimary
    // flag.
    t.indexes << index(QString(), QStringLiteral("ID"), ixPrimary | ixUnique);
    return t;
}

// People: enough rows that walking the table crosses several fetch windows; duplicate and
// case-variant names, NULL cities, repeated scores.
const QStringList kNames{QStringLiteral("anna"), QStringLiteral("Bob"), QStringLiteral("ANNA"), QStringLiteral("carl"),
                         QStringLiteral("Dora"), QStringLiteral("bob"), QStringLiteral("Eve")};
// Four cities against seven names: the list lengths share no factor, so names and cities combine
// freely instead of pairing up.
const QStringList kCities{QStringLiteral("Oslo"), QStringLiteral("Bergen"), QStringLiteral("Athens"), QStringLiteral("Zagreb")};
// Tests that need edges compute them from this number, but some positions are written out, such as
// 123, 340 and 350, and need a table larger than that.
constexpr int kPeople = 700;
// Column positions in a People row. The order must match the field list in createPeople, because
// rows are indexed with these values directly.
enum PeopleCol { cId, cName, cCity, cScore, cNote };

// Creates and fills People with data that depends on the row number alone, so tests can predict
// single rows. Row i = 8, for example, gets the name "Bob" + "3", the city Oslo, the score 8 * 37
// % 101 = 94 and the note "note 8". The table must not exist yet.
void createPeople(Connection &c, int rows = kPeople)
{
    TableDesc t;
    t.name = QStringLiteral("People");
    // Name is the one required field here; the error test relies on that when it inserts a row
    // without a name.
    t.fields << field(QStringLiteral("ID"), ftAutoInc) << field(QStringLiteral("Name"), ftString, 20, 0, true)
             << field(QStringLiteral("City"), ftString, 20) << field(QStringLiteral("Score"), ftInteger)
             << field(QStringLiteral("Note"), ftString, 30);
    // The index names are referred to by the order specifications in the tests, and the options
    // must fit those orders: ByName ignores case and ByScore runs downwards.
    t.indexes << index(QString(), QStringLiteral("ID"), ixPrimary | ixUnique)
              << index(QStringLiteral("ByName"), QStringLiteral("Name"), ixCaseInsensitive)
              << index(QStringLiteral("ByCity"), QStringLiteral("City"), {})
              << index(QStringLiteral("ByScore"), QStringLiteral("Score"), ixDescending);
    c.createTable(t);
    // One transaction around the inserts spares the engine a commit per row.
    c.startTransaction();
    // ID is left out so that the engine numbers the rows. Identifiers go through quoteIdentifier
    // because quoting differs between engines; the values are bound as parameters.
    const QString sql = QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5) VALUES (?, ?, ?, ?)")
                            .arg(c.quoteIdentifier(t.name), c.quoteIdentifier(QStringLiteral("Name")),
                                 c.quoteIdentifier(QStringLiteral("City")), c.quoteIdentifier(QStringLiteral("Score")),
                                 c.quoteIdentifier(QStringLiteral("Note")));
    // Every sixth row has a NULL city, and every third name has no digit, which gives names that
    // differ in case alone. 37 and 101 share no factor, so scores do not repeat within the first
    // 101 rows; with 700 rows each score occurs six or seven times.
    for (int i = 0; i < rows; ++i)
        c.execSql(sql, {kNames[i % kNames.size()] + (i % 3 ? QString::number(i % 5) : QString()),
                        i % 6 == 0 ? QVariant() : QVariant(kCities[i % kCities.size()]), (i * 37) % 101,
                        QStringLiteral("note %1").arg(i)});
    c.commit();
}

// Collects the rows in the cursor's order, or reversed. An empty result gives an empty list
// because first() or last() fails at once. The loop ends when a step fails, so the cursor is left
// off the records and must be positioned again before its current record is used.
QVector<Values> walk(Cursor &cur, bool forward)
{
    QVector<Values> rows;
    for (bool ok = forward ? cur.first() : cur.last(); ok; ok = forward ? cur.next() : cur.prior())
        rows << cur.current();
    return rows;
}

// Reduces rows to their ID column, which makes orders easy to compare. It expects rows laid out as
// in People, with the ID at cId.
QVector<int> ids(const QVector<Values> &rows)
{
    QVector<int> r;
    for (const Values &v : rows)
        r << v[cId].toInt();
    return r;
}

// Accepts both forms a driver may use for NULL, an invalid QVariant and a typed one that holds a
// null.
bool isNull(const QVariant &v) { return !v.isValid() || v.isNull(); }

// Compares two keys by the type of the first: text by QString rules, the rest as 64-bit integers.
// Only the sign of the result has meaning, since QString::compare need not return exactly 1 or -1.
// NULLs must be filtered out first, as they would convert to an empty text or to 0.
int compareKey(const QVariant &a, const QVariant &b, bool ci)
{
    if (a.typeId() == QMetaType::QString)
        return a.toString().compare(b.toString(), ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
    return a.toLongLong() < b.toLongLong() ? -1 : (a.toLongLong() > b.toLongLong() ? 1 : 0);
}

} // namespace

// Creates a table from a description, reads the description back and compares the two. Fields are
// compared by position because column order is part of the definition; indexes are searched for,
// so the engine may list them in its own order.
TEST_P(DriverSuite, CreatedTableDescribesItsFieldsAndIndexesBack)
{
    TableDesc t = allTypesTable(*conn);
    t.fields << field(QStringLiteral("Name"), ftString, 30, 0, true) << field(QStringLiteral("City"), ftString, 25)
             << field(QStringLiteral("Amount"), ftInteger);
    // ByCityName sets ixDescending but names just one of its two fields as descending, so the
    // description must keep the direction per field and not merely a flag for the whole index.
    t.indexes << index(QStringLiteral("ByName"), QStringLiteral("Name"), ixUnique | ixCaseInsensitive)
              << index(QStringLiteral("ByAmount"), QStringLiteral("Amount"), ixDescending)
              << index(QStringLiteral("ByCityName"), QStringLiteral("City;Name"), ixDescending, QStringLiteral("Name"));
    conn->createTable(t);

    // The name is asked for in lower case although the table was created as AllTypes, so the
    // lookup has to ignore case.
    EXPECT_TRUE(conn->tableExists(QStringLiteral("alltypes")));
    EXPECT_TRUE(conn->tableNames(QStringLiteral("All*"), false, false).contains(QStringLiteral("AllTypes")));
    const TableDesc d = conn->describeTable(QStringLiteral("AllTypes"));
    // Fatal on purpose: the loop below indexes both lists with the same i and would run past the
    // shorter one.
    ASSERT_EQ(d.fields.size(), t.fields.size());
    for (int i = 0; i < t.fields.size(); ++i) {
        SCOPED_TRACE(t.fields[i].name.toStdString());
        EXPECT_EQ(d.fields[i].name, t.fields[i].name);
        // Comparing the names of the types instead of their numbers gives a readable failure
        // message.
        EXPECT_EQ(fieldTypeName(d.fields[i].type), fieldTypeName(t.fields[i].type));
        EXPECT_EQ(d.fields[i].size, t.fields[i].size);
        EXPECT_EQ(d.fields[i].precision, t.fields[i].precision);
        EXPECT_EQ(d.fields[i].required, t.fields[i].required);
    }
    ASSERT_EQ(d.indexes.size(), t.indexes.size());
    for (const IndexDesc &want : t.indexes) {
        SCOPED_TRACE(want.name.toStdString());
        // The wanted primary index has no name, and an engine may report one of its own, so it is
        // matched by its flag and the others by name.
        auto it = std::find_if(d.indexes.begin(), d.indexes.end(), [&](const IndexDesc &ix) {
            return (want.options & ixPrimary) ? bool(ix.options & ixPrimary) : ix.name == want.name;
        });
        ASSERT_NE(it, d.indexes.end());
        // Field lists are compared without regard to case, while the options in the next check
        // must match exactly, with no extra flag added by the driver.
        EXPECT_EQ(it->fields.toLower(), want.fields.toLower());
        EXPECT_EQ(int(it->options), int(want.options));
        EXPECT_EQ(it->descFields.toLower(), want.descFields.toLower());
    }
}

// Each case adds one bad part to an otherwise valid table. The cases share the table name, so a
// table left behind by one of them would also disturb the next.
TEST_P(DriverSuite, UnsupportedDefinitionsAreRefusedAndNothingIsCreated)
{
    struct Case {
        const char *name;
        // A case fills in either the field or the index; the one with an empty name is skipped
        // when the table is put together.
        FieldDesc badField;
        IndexDesc badIndex;
        // Text that the error message must contain, so that a refusal for some unrelated reason
        // does not pass. "xpression" lacks its first letter to match both "Expression" and
        // "expression".
        const char *messageWord;
    };
    // A function no engine knows: refused where expression indexes are made and where they are not.
    IndexDesc expr = index(QStringLiteral("ByExpr"), QString(), ixExpression);
    expr.expression = QStringLiteral("NOSUCHFUNCTION(A)");
    const Case cases[] = {
        {"cursor field", field(QStringLiteral("C"), ftCursor), {}, "ftCursor"},
        {"unknown field", field(QStringLiteral("U"), ftUnknown), {}, "ftUnknown"},
        {"expression index", {}, expr, "xpression"},
        {"index on a missing field", {}, index(QStringLiteral("ByNothing"), QStringLiteral("Nothing"), {}), "Nothing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TableDesc t;
        t.name = QStringLiteral("Refused");
        // A plain valid column, which leaves the added field or index as the thing to refuse.
        t.fields << field(QStringLiteral("A"), ftString, 10);
        if (!c.badField.name.isEmpty())
            t.fields << c.badField;
        if (!c.badIndex.name.isEmpty())
            t.indexes << c.badIndex;
        // ADD_FAILURE does not throw, so an unexpected success is recorded and the remaining cases
        // still run. An exception of another type is not caught here and fails the test.
        try {
            conn->createTable(t);
            ADD_FAILURE() << "created";
        } catch (const EDatabaseError &e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.messageWord))) << e.what();
        }
        // Matters most for the index cases: their columns are valid, so a driver that creates the
        // table first and the index second has to take the table away again.
        EXPECT_FALSE(conn->tableExists(QStringLiteral("Refused")));
    }
}

// Stores one row of samples and one row of NULLs, then reads both through a table cursor and
// through a query, since the two may convert values along different paths.
TEST_P(DriverSuite, ValuesOfEveryTypeAndNullsReadBackUnchanged)
{
    const TableDesc t = allTypesTable(*conn);
    conn->createTable(t);
    const auto samples = sampleValues();
    // Both rows start with an empty value for the autoincrement ID, so from then on positions in
    // the row equal positions in t.fields.
    Values row{QVariant()};
    Values nulls{QVariant()};
    for (int i = 1; i < t.fields.size(); ++i) {
        // Samples are looked up by type and not by position, because the table skips the types
        // that the driver cannot create.
        for (const TypedValue &v : samples)
            if (v.type == t.fields[i].type)
                row << v.value;
        nulls << QVariant();
    }
    {
        // The block ends the life of the writing cursor before the reading ones are opened, so the
        // checks cannot be served from rows it still holds.
        auto cur = conn->openTable(t.name, {}, false);
        cur->insertRecord(row);
        EXPECT_GT(cur->current().at(0).toInt(), 0) << "autoincrement filled in";
        cur->insertRecord(nulls);
    }
    // Expects the sample row first and the NULL row second, and nothing after them. The ASSERT
    // macros leave just this lambda, so a fatal failure for the table cursor does not stop the
    // query check.
    auto check = [&](Cursor &cur, const char *what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(cur.first());
        const Values got = cur.current();
        ASSERT_EQ(got.size(), row.size());
        // Starts at 1 because row[0] is the empty placeholder, while the row read back holds the
        // generated ID there.
        for (int i = 1; i < row.size(); ++i)
            EXPECT_EQ(got[i], row[i]) << t.fields[i].name.toStdString() << " read back as " << got[i].toString().left(40).toStdString();
        ASSERT_TRUE(cur.next());
        for (int i = 1; i < row.size(); ++i)
            EXPECT_TRUE(isNull(cur.current()[i])) << t.fields[i].name.toStdString();
        EXPECT_FALSE(cur.next());
    };
    auto table = conn->openTable(t.name, {}, true);
    check(*table, "table cursor");
    // The ORDER BY is needed because SQL promises no row order without it, and the check depends
    // on the sample row coming first.
    auto query = conn->openQuery(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(conn->quoteIdentifier(t.name), conn->quoteIdentifier(QStringLiteral("ID"))), {});
    check(*query, "query cursor");
}

// Walks the same 700 rows in several orders, with and without a matching index, and checks
// completeness, key order, the place of NULLs, the reverse walk and the behaviour at both ends.
TEST_P(DriverSuite, WalkingEachOrderVisitsEveryRecordOnceInKeyOrder)
{
    createPeople(*conn);
    struct Case {
        const char *name;
        OrderSpec order;
        // The column whose values are checked for order. For the two-field case this is the
        // leading field; the score is checked separately.
        PeopleCol col;
        bool desc;
    };
    // Orders that name an index can use it, while the others must be produced without one. "city
    // with nulls" is the one case that also reaches the tie check further down, as that asks for a
    // single ascending field other than the name.
    const Case cases[] = {
        {"primary", {}, cId, false},
        {"name case-insensitive", {{QStringLiteral("Name")}, {}, true, QStringLiteral("ByName")}, cName, false},
        {"name case-sensitive, no index", {{QStringLiteral("Name")}, {}, false}, cName, false},
        {"city with nulls", {{QStringLiteral("City")}, {}, false, QStringLiteral("ByCity")}, cCity, false},
        {"city descending", {{QStringLiteral("City")}, {true}, false}, cCity, true},
        {"score descending index", {{QStringLiteral("Score")}, {true}, false, QStringLiteral("ByScore")}, cScore, true},
        {"city then score, mixed directions", {{QStringLiteral("City"), QStringLiteral("Score")}, {false, true}, false}, cCity, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto cur = conn->openTable(QStringLiteral("People"), c.order, true);
        const QVector<Values> fwd = walk(*cur, true);
        // The count together with the duplicate search below proves that each record came once:
        // 700 rows with 700 different IDs leave none out.
        ASSERT_EQ(fwd.size(), kPeople);
        QVector<int> seen = ids(fwd);
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a record came twice";
        // Non-null keys are in order; nulls form one run at one end.
        int nullRuns = 0;
        // Counts a run of NULLs at its first row and compares each other key with the nearest
        // earlier key that is not NULL.
        for (int i = 0; i < fwd.size(); ++i) {
            const QVariant &k = fwd[i][c.col];
            if (isNull(k)) {
                if (i == 0 || !isNull(fwd[i - 1][c.col]))
                    ++nullRuns;
                continue;
            }
            // Looks back past NULLs for a key to compare with. It stops at the first one found,
            // since neighbours in order make the whole sequence ordered.
            for (int j = i - 1; j >= 0; --j) {
                if (isNull(fwd[j][c.col]))
                    continue;
                // Uses the case rule of the order under test; under the wrong rule "ANNA" and
                // "anna2" would compare differently.
                const int cmp = compareKey(fwd[j][c.col], k, c.order.caseInsensitive);
                EXPECT_TRUE(c.desc ? cmp >= 0 : cmp <= 0) << "row " << i;
                // Within one city the second field runs downwards, so the earlier row must have
                // the higher or an equal score. Rows with a NULL city do not get here.
                if (c.col == cCity && c.order.fields.size() == 2 && cmp == 0)
                    EXPECT_GE(fwd[j][cScore].toInt(), fwd[i][cScore].toInt()) << "row " << i;
                break;
            }
        }
        // The 700 rows contain 117 NULL cities, and they must stand together instead of being
        // scattered among the values.
        EXPECT_LE(nullRuns, 1);
        // NULL is below every value on every driver: first ascending, last descending.
        if (nullRuns)
            EXPECT_TRUE(c.desc ? isNull(fwd.last()[c.col]) : isNull(fwd.first()[c.col]))
                << "nulls are " << (c.desc ? "last" : "first") << " in this order";
        // Ties of a one-field ascending order come in row-identity order.
        if (c.order.fields.size() == 1 && !c.desc && c.col != cName)
            for (int i = 1; i < fwd.size(); ++i)
                if (fwd[i][c.col] == fwd[i - 1][c.col] || (isNull(fwd[i][c.col]) && isNull(fwd[i - 1][c.col])))
                    EXPECT_LT(fwd[i - 1][cId].toInt(), fwd[i][cId].toInt()) << "tie at row " << i;
        // The forward walk left the cursor beyond the last row; the backward walk starts with
        // last(), so that position does not matter.
        QVector<int> back = ids(walk(*cur, false));
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, ids(fwd)) << "walking back is the walk forward reversed";
        // Past either end the cursor sits on a crack and steps back onto the edge record.
        ASSERT_TRUE(cur->last());
        // A failed step still moves the cursor off the record, so hasCurrent() turns false and
        // current() is empty. One step in the other direction must give the edge record itself and
        // not the one beside it.
        EXPECT_FALSE(cur->next());
        EXPECT_FALSE(cur->hasCurrent());
        EXPECT_TRUE(cur->current().isEmpty());
        ASSERT_TRUE(cur->prior());
        EXPECT_EQ(cur->current()[cId], fwd.last()[cId]);
        ASSERT_TRUE(cur->first());
        EXPECT_FALSE(cur->prior());
        ASSERT_TRUE(cur->next());
        EXPECT_EQ(cur->current()[cId], fwd.first()[cId]);
    }
}

// Changes the order in the middle of a table and checks that the record stays while its neighbours
// and its number change.
TEST_P(DriverSuite, OrderSwitchKeepsTheCurrentRecord)
{
    createPeople(*conn);
    const OrderSpec byName{{QStringLiteral("Name")}, {}, true, QStringLiteral("ByName")};
    const OrderSpec byScore{{QStringLiteral("Score")}, {true}, false, QStringLiteral("ByScore")};
    auto cur = conn->openTable(QStringLiteral("People"), byName, true);
    // A separate cursor supplies the expected score order, so the cursor under test is not
    // measured against itself.
    const QVector<Values> scoreOrder = walk(*conn->openTable(QStringLiteral("People"), byScore, true), true);
    ASSERT_TRUE(cur->moveToRecNo(123));
    const Values here = cur->current();
    cur->setOrder(byScore);
    EXPECT_EQ(cur->order(), byScore);
    ASSERT_TRUE(cur->hasCurrent());
    EXPECT_EQ(cur->current(), here);
    // Position of the record in the new order, counted from 0.
    const int at = ids(scoreOrder).indexOf(here[cId].toInt());
    ASSERT_GE(at, 0);
    // The step below needs a successor, so the record at position 123 by name must not be the last
    // one by score.
    ASSERT_LT(at + 1, scoreOrder.size());
    ASSERT_TRUE(cur->next());
    EXPECT_EQ(cur->current()[cId], scoreOrder[at + 1][cId]) << "next follows the new order";
    // recNo counts from 1 and at from 0, and the cursor has moved one further: if at is 10, the
    // record had number 11 and the next one has 12.
    EXPECT_EQ(cur->recNo(), at + 2);
}

// Checks seeks on the case-insensitive name order, including where the cursor ends up when nothing
// is found, which differs between the two modes.
TEST_P(DriverSuite, SeekFindsNearestAndExactKeys)
{
    createPeople(*conn);
    auto cur = conn->openTable(QStringLiteral("People"), {{QStringLiteral("Name")}, {}, true, QStringLiteral("ByName")}, true);
    const QVector<Values> order = walk(*cur, true);
    // Works out the expected landing name by a plain scan of the walked rows: the first one not
    // below the key, ignoring case. For "Bo" that is a form of "Bob".
    auto firstAtOrAfter = [&](const QString &key) {
        for (const Values &r : order)
            if (r[cName].toString().compare(key, Qt::CaseInsensitive) >= 0)
                return r[cName].toString();
        return QString();
    };
    struct Case {
        const char *name;
        Values key;
        SeekMode mode;
        // What seek() should return. Nearest fails just when no record lies at or after the key,
        // Exact when no record equals it.
        bool found;
        QString expectName;   // empty: no record expected
    };
    const Case cases[] = {
        {"empty key lands on the first", {}, SeekMode::Nearest, true, order.first()[cName].toString()},
        {"partial key", {QStringLiteral("Bo")}, SeekMode::Nearest, true, firstAtOrAfter(QStringLiteral("Bo"))},
        {"other case, partial", {QStringLiteral("cA")}, SeekMode::Nearest, true, firstAtOrAfter(QStringLiteral("cA"))},
        {"between keys", {QStringLiteral("anna0")}, SeekMode::Nearest, true, firstAtOrAfter(QStringLiteral("anna0"))},
        {"past the end", {QStringLiteral("zzz")}, SeekMode::Nearest, false, QString()},
        {"exact, other case", {QStringLiteral("DORA")}, SeekMode::Exact, true, QStringLiteral("Dora")},
        {"exact, missing", {QStringLiteral("Dor")}, SeekMode::Exact, false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same known record, so its result does not depend on where the
        // previous seek ended.
        ASSERT_TRUE(cur->moveToRecNo(5));
        const Values before = cur->current();
        EXPECT_EQ(cur->seek(c.key, c.mode), c.found);
        if (c.found) {
            ASSERT_TRUE(cur->hasCurrent());
            // Case is ignored because names such as "Bob" and "bob" are equal in this order, and
            // either may come first.
            EXPECT_EQ(cur->current()[cName].toString().compare(c.expectName, Qt::CaseInsensitive), 0)
                << cur->current()[cName].toString().toStdString();
            // The landing record is the first of its key: the one before it is smaller.
            const qint64 pos = cur->recNo();
            // pos counts from 1, so order[pos - 1] is the landing record and order[pos - 2] the
            // one before it. That one must be strictly below the key; an equal one would mean the
            // seek landed in the middle of a group of equal keys.
            EXPECT_EQ(order[pos - 1][cId], cur->current()[cId]);
            if (pos > 1 && !c.key.isEmpty())
                EXPECT_LT(order[pos - 2][cName].toString().compare(c.key[0].toString(), Qt::CaseInsensitive), 0);
        } else if (c.mode == SeekMode::Exact) {
            EXPECT_EQ(cur->current(), before) << "a failed exact seek leaves the cursor";
        } else {
            // A nearest seek beyond the last key ends on the crack after the end, from where
            // prior() leads to the last record.
            EXPECT_FALSE(cur->hasCurrent());
            ASSERT_TRUE(cur->prior());
            EXPECT_EQ(cur->current()[cId], order.last()[cId]);
        }
    }
}

// Compares locate() with a plain scan of the same rows for different settings of case and prefix
// matching, on an indexed and an unindexed column.
TEST_P(DriverSuite, LocateHonoursEachOptionCombination)
{
    createPeople(*conn, 60);
    auto cur = conn->openTable(QStringLiteral("People"), {}, true);
    const QVector<Values> rows = walk(*cur, true);
    // Returns the ID of the first match in walk order, or 0 for none, which works as a marker
    // because generated IDs are positive. NULLs are skipped, as their text form is empty.
    auto firstMatch = [&](int col, const QString &v, bool ci, bool partial) {
        const Qt::CaseSensitivity cs = ci ? Qt::CaseInsensitive : Qt::CaseSensitive;
        for (const Values &r : rows) {
            const QString s = r[col].toString();
            if (!isNull(r[col]) && (partial ? s.startsWith(v, cs) : s.compare(v, cs) == 0))
                return r[cId].toInt();
        }
        return 0;
    };
    struct Case {
        const char *name;
        PeopleCol col;
        QString value;
        bool ci, partial;
    };
    // With 60 rows "ANNa" finds nothing although "ANNA" and "anna" exist, and "b%" finds nothing
    // although many names start with b. A driver that passes the value on as a LIKE pattern
    // without escaping would wrongly match the latter.
    const Case cases[] = {
        {"exact", cName, QStringLiteral("ANNA"), false, false},
        {"exact, no match in this case", cName, QStringLiteral("ANNa"), false, false},
        {"case-insensitive", cName, QStringLiteral("bob1"), true, false},
        {"partial", cName, QStringLiteral("bo"), false, true},
        {"partial, case-insensitive", cName, QStringLiteral("BO"), true, true},
        {"partial matches only prefixes", cNote, QStringLiteral("ote"), true, true},
        {"wildcards are plain characters", cName, QStringLiteral("b%"), true, true},
        {"unindexed column, case-insensitive", cNote, QStringLiteral("NOTE 42"), true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int want = firstMatch(c.col, c.value, c.ci, c.partial);
        // Starting from the last record shows that locate() searches from the beginning and not
        // onward from the cursor, and gives the failing cases a position to keep.
        ASSERT_TRUE(cur->last());
        const Values before = cur->current();
        // Enough for these cases, which use just these two columns; a case on another column needs
        // its name added here.
        const QString fieldName = c.col == cName ? QStringLiteral("Name") : QStringLiteral("Note");
        EXPECT_EQ(cur->locate({fieldName}, {c.value}, {c.ci, c.partial}), want != 0);
        if (want)
            EXPECT_EQ(cur->current()[cId].toInt(), want);
        else
            EXPECT_EQ(cur->current(), before);
    }
    // Several fields, one of them NULL; and a non-text field.
    ASSERT_TRUE(cur->locate({QStringLiteral("Name"), QStringLiteral("City")}, {QStringLiteral("anna"), QVariant()}, {}));
    // Row 0 is the first with the plain name "anna" and no city, so NULL in a locate value must
    // match a NULL field.
    EXPECT_EQ(cur->current()[cName].toString(), QStringLiteral("anna"));
    EXPECT_TRUE(isNull(cur->current()[cCity]));
    // The value is 17 * 37 % 101 = 23. With 60 rows the scores are still all different, so row 17
    // is the single match.
    ASSERT_TRUE(cur->locate({QStringLiteral("Score")}, {(17 * 37) % 101}, {}));
    EXPECT_EQ(cur->current()[cId].toInt(), rows[17][cId].toInt());
}

// Takes a bookmark in one order and uses it in another, so it must identify the record and not a
// position.
TEST_P(DriverSuite, BookmarksSurviveOrderChanges)
{
    createPeople(*conn, 120);
    auto cur = conn->openTable(QStringLiteral("People"), {{QStringLiteral("City")}, {}, false}, false);
    ASSERT_TRUE(cur->moveToRecNo(77));
    const Values marked = cur->current();
    const QByteArray bm = cur->bookmark();
    ASSERT_FALSE(bm.isEmpty());
    cur->setOrder({{QStringLiteral("Score")}, {true}, false});
    // Moves away first; otherwise gotoBookmark could succeed without doing anything.
    ASSERT_TRUE(cur->first());
    ASSERT_TRUE(cur->gotoBookmark(bm));
    EXPECT_EQ(cur->current(), marked);
    // The cursor stands on the marked record at this point, so this deletes the very record that
    // the bookmark refers to.
    cur->deleteRecord();
    ASSERT_TRUE(cur->first());
    EXPECT_FALSE(cur->gotoBookmark(bm)) << "the record is gone";
    // Reads a column of the current record, so it also depends on the failed jump leaving the
    // cursor on a record.
    EXPECT_NE(cur->current()[cId], marked[cId]);
}

// Record numbers run from 1 to recordCount. The test compares them with a full walk in a name
// order that names no index.
TEST_P(DriverSuite, PositionalAccessAgreesWithTheWalk)
{
    createPeople(*conn);
    auto cur = conn->openTable(QStringLiteral("People"), {{QStringLiteral("Name")}, {}, true}, true);
    const QVector<Values> order = walk(*cur, true);
    EXPECT_EQ(cur->recordCount(), kPeople);
    // Both ends, the second record and one in the middle; number n must give order[n - 1].
    for (const qint64 n : {qint64(1), qint64(2), qint64(350), qint64(kPeople)}) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(cur->moveToRecNo(n));
        EXPECT_EQ(cur->current(), order[n - 1]);
        EXPECT_EQ(cur->recNo(), n);
    }
    // Numbers just outside the range are refused and not moved to the nearest end.
    EXPECT_FALSE(cur->moveToRecNo(0));
    EXPECT_FALSE(cur->moveToRecNo(kPeople + 1));
    // recNo after a seek and after steps.
    ASSERT_TRUE(cur->seek({QStringLiteral("D")}, SeekMode::Nearest));
    // After a seek the cursor knows its record but was not told a number, so recNo has to be
    // worked out from the position in the order.
    const qint64 at = cur->recNo();
    EXPECT_EQ(order[at - 1][cId], cur->current()[cId]);
    ASSERT_TRUE(cur->next());
    EXPECT_EQ(cur->recNo(), at + 1);
    QVector<Values> window;
    // The window starts at record 340, counted from 1, which is order[339].
    cur->fetchWindow(340, 40, window);
    ASSERT_EQ(window.size(), 40);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(window[i], order[339 + i]);
    EXPECT_EQ(cur->recNo(), at + 1) << "fetchWindow does not move the cursor";
    // Starts at 695, so just the six records 695 to 700 are left of the forty asked for.
    cur->fetchWindow(kPeople - 5, 40, window);
    EXPECT_EQ(window.size(), 6);
    // The list still holds the six rows of the previous call, so an empty result also shows that
    // fetchWindow clears it.
    cur->fetchWindow(kPeople + 1, 10, window);
    EXPECT_TRUE(window.isEmpty());
}

// Records around the current one by offset (what a grid shows around a record it sought), in both
// directions and over both ends of the order, without moving the cursor.
TEST_P(DriverSuite, FetchNearReadsAroundTheCurrentRecordWithoutMoving)
{
    // Offsets count from the current record: 0 is the record itself and -3 the third before it.
    // The return value is the offset of the first row delivered, which differs from the one asked
    // for when the start of the order cuts the range.
    createPeople(*conn);
    auto cur = conn->openTable(QStringLiteral("People"), {{QStringLiteral("Name")}, {}, true}, true);
    const QVector<Values> order = walk(*cur, true);
    QVector<Values> rows;
    // Without a current record there is nothing to count from, so no rows come back and the offset
    // is returned as given.
    EXPECT_EQ(cur->fetchNear(-3, 7, rows), -3) << "on the crack after the walk";
    EXPECT_TRUE(rows.isEmpty());
    ASSERT_TRUE(cur->seek({QStringLiteral("D")}, SeekMode::Nearest));
    const Values here = cur->current();
    // The whole row is compared, and since it contains the ID it matches one position only.
    const qint64 at = std::find(order.begin(), order.end(), here) - order.begin();   // 0-based
    ASSERT_LT(at, order.size());
    // At least ten records on either side keep the first four cases, which reach nine back and six
    // ahead, clear of the ends.
    ASSERT_GT(at, 10);
    ASSERT_LT(at, order.size() - 10);
    // first is the offset that fetchNear should return and size the number of rows; when size is 0
    // the returned offset is not checked.
    struct Case { const char *what; qint64 offset; int count; qint64 first; int size; };
    // If at were 300, "over the start" would ask for offset -305 and ten rows, that is positions
    // -5 to 4. Five of them exist, so the answer is offset -300 with five rows. "over the end"
    // starts three records before the end and gets those three.
    const Case cases[] = {
        {"around it", -3, 7, -3, 7},
        {"from it", 0, 5, 0, 5},
        {"after it", 4, 3, 4, 3},
        {"before it", -9, 4, -9, 4},
        {"over the start", -(at + 5), 10, -at, 5},
        {"all before the start", -(at + 20), 10, -(at + 10), 0},
        {"over the end", qint64(order.size()) - at - 3, 10, qint64(order.size()) - at - 3, 3},
        {"past the end", qint64(order.size()) - at + 5, 10, qint64(order.size()) - at + 5, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 first = cur->fetchNear(c.offset, c.count, rows);
        if (c.size > 0)
            EXPECT_EQ(first, c.first);
        ASSERT_EQ(rows.size(), c.size);
        // Adding the returned offset to at gives the position in the walk, so this checks the rows
        // and the returned offset against each other.
        for (int i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i], order[at + first + i]) << i;
        EXPECT_EQ(cur->current(), here) << "fetchNear moved the cursor";
    }
    EXPECT_EQ(cur->recNo(), at + 1) << "the number read on the way agrees with the positions";
    EXPECT_TRUE(cur->recNoKnown());
}

// Follows one cursor through insert, update and delete on ten rows, and then checks that read-only
// cursors refuse to write.
TEST_P(DriverSuite, EditsMoveTheCursorAsDocumented)
{
    createPeople(*conn, 10);
    auto cur = conn->openTable(QStringLiteral("People"), {{QStringLiteral("Name")}, {}, true}, false);
    ASSERT_TRUE(cur->canModify());
    // Values come in column order, with an empty ID for the engine to fill. "Bea" sorts between
    // the anna names and "bob0", so the new record lands inside the order and not at an end.
    cur->insertRecord({QVariant(), QStringLiteral("Bea"), QStringLiteral("Rome"), 5, QVariant()});
    ASSERT_TRUE(cur->hasCurrent());
    const int newId = cur->current()[cId].toInt();
    EXPECT_GT(newId, 10) << "autoincrement filled";
    EXPECT_EQ(cur->current()[cName].toString(), QStringLiteral("Bea"));
    EXPECT_EQ(cur->recordCount(), 11);
    ASSERT_TRUE(cur->next());
    // Cut to three letters and lowered in case because the names carry digits and mixed case; here
    // the next one is "bob0".
    EXPECT_EQ(cur->current()[cName].toString().left(3).toLower(), QStringLiteral("bob")) << "next follows the new record's key";

    // An update that changes the key moves the record to its new place; the cursor stays on it.
    ASSERT_TRUE(cur->locate({QStringLiteral("ID")}, {newId}, {}));
    // The row is given complete, unchanged columns and the ID included. The new name moves the
    // record from the b names to the end, behind "Eve".
    cur->updateRecord({newId, QStringLiteral("Zed"), QStringLiteral("Rome"), 6, QStringLiteral("changed")});
    EXPECT_EQ(cur->current()[cName].toString(), QStringLiteral("Zed"));
    EXPECT_EQ(cur->current()[cNote].toString(), QStringLiteral("changed"));
    EXPECT_FALSE(cur->next()) << "Zed sorts last";

    // Delete stands on the next record, or on the previous one at the end.
    ASSERT_TRUE(cur->moveToRecNo(3));
    // Peeks at the fourth record and steps back, so the cursor is on the third again when it is
    // deleted.
    const Values fourth = [&] { cur->next(); Values v = cur->current(); cur->prior(); return v; }();
    cur->deleteRecord();
    EXPECT_EQ(cur->current(), fourth);
    // The last record is now "Zed". Its neighbour is noted first, since after the deletion there
    // is no next record and the cursor must fall back to it.
    ASSERT_TRUE(cur->last());
    ASSERT_TRUE(cur->prior());
    const Values beforeLast = cur->current();
    ASSERT_TRUE(cur->last());
    cur->deleteRecord();
    EXPECT_EQ(cur->current(), beforeLast);
    // Ten rows, one inserted and two deleted.
    EXPECT_EQ(cur->recordCount(), 9);
    // Ends when first() fails, which requires deleteRecord to cope with removing the last
    // remaining record.
    while (cur->first())
        cur->deleteRecord();
    EXPECT_FALSE(cur->hasCurrent());
    EXPECT_EQ(cur->recordCount(), 0);
    EXPECT_FALSE(cur->last());

    auto ro = conn->openTable(QStringLiteral("People"), {}, true);
    EXPECT_FALSE(ro->canModify());
    // The refusal has to come before the values matter, as the list is shorter than the table has
    // columns.
    EXPECT_THROW(ro->insertRecord({QVariant(), QStringLiteral("X")}), EDatabaseError);
    auto q = conn->openQuery(QStringLiteral("SELECT 1"), {});
    EXPECT_FALSE(q->canModify());
    EXPECT_THROW(q->insertRecord({1}), EDatabaseError);
}

// Uses one cursor before, during and after a transaction, so it must notice the rollback instead
// of showing rows it read earlier.
TEST_P(DriverSuite, RollbackUndoesAndCommitKeeps)
{
    createPeople(*conn, 10);
    auto cur = conn->openTable(QStringLiteral("People"), {}, false);
    conn->startTransaction();
    EXPECT_TRUE(conn->inTransaction());
    cur->insertRecord({QVariant(), QStringLiteral("Temp"), QVariant(), 1, QVariant()});
    ASSERT_TRUE(cur->first());
    cur->deleteRecord();
    // One insert and one delete cancel out, so the count is 10 both inside the transaction and
    // after the rollback. The two locate calls below are what tells the states apart.
    EXPECT_EQ(cur->recordCount(), 10);
    conn->rollback();
    EXPECT_FALSE(conn->inTransaction());
    EXPECT_EQ(cur->recordCount(), 10);
    EXPECT_FALSE(cur->locate({QStringLiteral("Name")}, {QStringLiteral("Temp")}, {}));
    EXPECT_TRUE(cur->locate({QStringLiteral("ID")}, {1}, {})) << "the deleted record is back";

    conn->startTransaction();
    cur->insertRecord({QVariant(), QStringLiteral("Kept"), QVariant(), 1, QVariant()});
    conn->commit();
    // A new cursor shows that the row is in the table and not just in the cursor that inserted it.
    auto fresh = conn->openTable(QStringLiteral("People"), {}, true);
    EXPECT_EQ(fresh->recordCount(), 11);
    EXPECT_TRUE(fresh->locate({QStringLiteral("Name")}, {QStringLiteral("Kept")}, {}));
}

// The handler's answer decides whether the statement goes on: true continues and false aborts. The
// fixture's query has to run long enough for at least three calls.
TEST_P(DriverSuite, ProgressHandlerSeesLongStatementsAndAbortStopsThem)
{
    int calls = 0;
    conn->setProgressHandler([&](int percent, const QString &) {
        EXPECT_GE(percent, -1);
        EXPECT_LE(percent, 100);
        // True for calls 1 and 2, false for call 3, so the test sees both a continued and an
        // aborted statement.
        return ++calls < 3;
    });
    // Opening and the first fetch are both inside the try, because a driver may do the work in
    // either of them.
    try {
        auto q = conn->openQuery(fixture->longRunningQuery(), {});
        q->first();
        ADD_FAILURE() << "the statement was not stopped";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Operation aborted"));
    }
    // Exactly three also means that no further call came after the abort.
    EXPECT_EQ(calls, 3) << "the handler was asked again after answering continue";
    // Has to be removed before the next query: the counter is past its limit, so the handler would
    // abort that one too, and it refers to a local variable.
    conn->setProgressHandler({});
    auto q = conn->openQuery(QStringLiteral("SELECT 1"), {});
    ASSERT_TRUE(q->first());
    EXPECT_EQ(q->current()[0].toInt(), 1) << "the connection works after an abort";
}

// Holds a worker thread inside a running statement and calls the same connection from the test
// thread. The promise inside reports that the worker is in the progress handler, and attempted
// lets it go on once the test thread has made its call, so the overlap does not depend on timing.
TEST_P(DriverSuite, SecondThreadGetsAnErrorWhileTheConnectionIsBusy)
{
    createPeople(*conn, 5);
    std::promise<void> inside, attempted;
    std::shared_future<void> attemptedF = attempted.get_future().share();
    bool first = true;
    conn->setProgressHandler([&](int, const QString &) {
        // A promise can be fulfilled once, and a second set_value would throw, so just the first
        // call takes part in the handshake.
        if (first) {
            first = false;
            inside.set_value();
            attemptedF.wait();
        }
        // Stops the long statement as soon as the worker is released.
        return false;
    });
    QString workerError;
    std::thread worker([&] {
        // The exception must be caught inside the thread, since one that leaves a thread function
        // ends the program.
        try {
            auto q = conn->openQuery(fixture->longRunningQuery(), {});
            q->first();
        } catch (const Exception &e) {
            workerError = e.Message();
        }
    });
    // Returns only after the handler has been called, so the fixture's query must run long enough
    // to report progress.
    inside.get_future().wait();
    // The result is noted and checked after the join. Leaving the test early through an ASSERT
    // would destroy a running std::thread, which terminates the program.
    bool refused = false;
    try {
        conn->tableNames(QString(), false, false);
    } catch (const EDatabaseError &) {
        refused = true;
    }
    // Must come before join(): the worker is waiting for this inside the handler, and the two
    // threads would otherwise wait for each other.
    attempted.set_value();
    worker.join();
    EXPECT_TRUE(refused) << "a call from a second thread while the first is inside must fail";
    // Reading the text without a lock is fine here because join() has already ended the worker.
    EXPECT_EQ(workerError, QStringLiteral("Operation aborted"));
    conn->setProgressHandler({});
    EXPECT_TRUE(conn->tableNames(QString(), false, false).contains(QStringLiteral("People"))) << "usable again afterwards";
}

// Errors from the engine must arrive as EDBEngineError with the engine's wording still in the
// message. That wording differs, so the fixture supplies the word to expect for a syntax error.
TEST_P(DriverSuite, SqlErrorsKeepTheEnginesText)
{
    try {
        conn->execSql(QStringLiteral("SELEC 1"), {});
        ADD_FAILURE() << "no error";
    } catch (const EDBEngineError &e) {
        EXPECT_TRUE(e.Message().contains(fixture->syntaxErrorWord(), Qt::CaseInsensitive)) << e.what();
    }
    try {
        // The error is expected from openQuery itself; no row is fetched here.
        conn->openQuery(QStringLiteral("SELECT * FROM no_such_table_here"), {});
        ADD_FAILURE() << "no error";
    } catch (const EDBEngineError &e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("no_such_table_here"))) << e.what();
    }
    createPeople(*conn, 1);
    auto cur = conn->openTable(QStringLiteral("People"), {}, false);
    // The second value is the name, which createPeople declares as required, so the NULL must be
    // rejected.
    EXPECT_THROW(cur->insertRecord({QVariant(), QVariant()}), EDBEngineError) << "Name is required";
}

// Sends awkward text through quoteString and quoteIdentifier and expects it back unchanged, for
// literals as well as for table and column names.
TEST_P(DriverSuite, QuotedTextStaysOneLiteralOrName)
{
    const QStringList nasty{QStringLiteral("O'Brien"), QStringLiteral("''; DROP TABLE x; --"), QStringLiteral("\"quoted\""),
                            QStringLiteral("back\\slash'"), QStringLiteral("")};
    TableDesc t;
    t.name = QStringLiteral("We\"ird 'name");
    t.fields << field(QStringLiteral("Col \"A\""), ftString, 40);
    conn->createTable(t);
    for (const QString &s : nasty) {
        SCOPED_TRACE(s.toStdString());
        // Tests the literal alone first, so a fault in quoting text can be told from one in
        // quoting names.
        auto q = conn->openQuery(QStringLiteral("SELECT %1").arg(conn->quoteString(s)), {});
        ASSERT_TRUE(q->first());
        EXPECT_EQ(q->current()[0].toString(), s);
        // The value is put into the statement as a literal on purpose; a bound parameter would
        // bypass quoteString.
        conn->execSql(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(conn->quoteIdentifier(t.name), conn->quoteIdentifier(t.fields[0].name), conn->quoteString(s)),
                      {});
    }
    auto cur = conn->openTable(t.name, {}, true);
    QStringList got;
    for (const Values &r : walk(*cur, true))
        got << r[0].toString();
    // The comparison includes the order: the table has no index, and its rows are expected back as
    // they were inserted.
    EXPECT_EQ(got, nasty);
}

// Computed columns have no declared field type behind them, so the driver must still come up with
// a useful one, such as a date for the minimum of a date column.
TEST_P(DriverSuite, QueryResultColumnsAreTypedAsUsersExpect)
{
    TableDesc t;
    t.name = QStringLiteral("Visits");
    t.fields << field(QStringLiteral("ID"), ftInteger, 0, 0, true) << field(QStringLiteral("Name"), ftString, 20)
             << field(QStringLiteral("Day"), ftDate);
    t.indexes << index(QString(), QStringLiteral("ID"), ixPrimary | ixUnique);
    conn->createTable(t);
    const QString insert = QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (?, ?, ?)")
                               .arg(conn->quoteIdentifier(t.name), conn->quoteIdentifier(QStringLiteral("ID")),
                                    conn->quoteIdentifier(QStringLiteral("Name")), conn->quoteIdentifier(QStringLiteral("Day")));
    conn->execSql(insert, {1, QStringLiteral("Ada"), QDate(1997, 1, 1)});
    conn->execSql(insert, {2, QStringLiteral("Bob"), QDate(2003, 6, 30)});
    // The NULL day counts for COUNT(*), which gives 3, but is ignored by MIN and MAX.
    conn->execSql(insert, {3, QStringLiteral("Cy"), QVariant()});
    const QString name = conn->quoteIdentifier(QStringLiteral("Name"));
    const QString day = conn->quoteIdentifier(QStringLiteral("Day"));
    // One column has an alias and the others have none, so typing must not depend on a column
    // being named. The last one nests two functions: the smallest name is "Ada", which becomes
    // "ADA".
    auto cur = conn->openQuery(QStringLiteral("SELECT COUNT(*), MIN(%1), MAX(%1) AS latest, UPPER(MIN(%2)) FROM %3")
                                   .arg(day, name, conn->quoteIdentifier(t.name)),
                               {});
    ASSERT_EQ(cur->fields().size(), 4);
    struct Expect {
        const char *what;
        TFieldType type;
        QVariant value;
    };
    const Expect expected[] = {
        {"COUNT(*)", ftInteger, 3},
        {"MIN of a date", ftDate, QDate(1997, 1, 1)},
        {"MAX of a date, named", ftDate, QDate(2003, 6, 30)},
        {"an expression over text", ftString, QStringLiteral("ADA")},
    };
    ASSERT_TRUE(cur->first());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].what);
        EXPECT_EQ(cur->fields()[i].type, expected[i].type)
            << fieldTypeName(cur->fields()[i].type).toStdString();
        // Compares the QVariant itself, so a date has to arrive as a date and not as some other
        // representation of it.
        EXPECT_EQ(cur->current()[i], expected[i].value);
    }
    EXPECT_EQ(cur->current()[0].toLongLong(), 3);
}

// Runs a filtered and sorted query through the operations that the table tests use, and compares
// it with rows filtered and sorted here from a plain table walk.
TEST_P(DriverSuite, QueryCursorWalksSeeksAndCountsLikeATable)
{
    createPeople(*conn, 300);
    const QString sql = QStringLiteral("SELECT %1, %2, %3 FROM %4 WHERE %3 >= ? ORDER BY %2, %1")
                            .arg(conn->quoteIdentifier(QStringLiteral("ID")), conn->quoteIdentifier(QStringLiteral("City")),
                                 conn->quoteIdentifier(QStringLiteral("Score")), conn->quoteIdentifier(QStringLiteral("People")));
    auto cur = conn->openQuery(sql, {20});
    EXPECT_FALSE(cur->canModify());
    // The expected rows from an independent walk of the table.
    auto table = conn->openTable(QStringLiteral("People"), {}, true);
    QVector<Values> all = walk(*table, true);
    QVector<Values> expected;
    // The same filter as in the statement, with the columns reduced to those it selects, in its
    // order: ID, City, Score.
    for (const Values &r : all)
        if (r[cScore].toInt() >= 20)
            expected << Values{r[cId], r[cCity], r[cScore]};
    // City and then ID, as in the ORDER BY. The ID makes the order complete, so no two rows are
    // left tied.
    std::stable_sort(expected.begin(), expected.end(), [](const Values &a, const Values &b) {
        if (isNull(a[1]) != isNull(b[1]))
            return isNull(a[1]);   // the query's NULLs: first, like a table's ascending order
        if (!isNull(a[1]) && a[1].toString() != b[1].toString())
            return a[1].toString() < b[1].toString();
        return a[0].toInt() < b[0].toInt();
    });
    ASSERT_FALSE(expected.isEmpty());
    QVector<Values> fwd = walk(*cur, true);
    QVector<int> gotIds, wantIds;
    for (const Values &r : fwd)
        gotIds << r[0].toInt();
    for (const Values &r : expected)
        wantIds << r[0].toInt();
    // NULL placement in ORDER BY is the engine's own (the SQL says what it wants); compare the rows
    // with a known city only, and the count of all.
    EXPECT_EQ(fwd.size(), expected.size());
    // Drops the rows without a city and keeps the IDs of the others in order.
    auto known = [](const QVector<Values> &rows) {
        QVector<int> out;
        for (const Values &r : rows)
            if (!isNull(r[1]))
                out << r[0].toInt();
        return out;
    };
    EXPECT_EQ(known(fwd), known(expected));
    QVector<Values> back = walk(*cur, false);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, fwd) << "walking back is the walk forward reversed";
    EXPECT_EQ(cur->recordCount(), fwd.size());
    // The first, middle and last row of the result; the numbers come from the walk because the
    // filter decides how many rows there are.
    for (const qint64 n : {qint64(1), qint64(fwd.size() / 2), qint64(fwd.size())}) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(cur->moveToRecNo(n));
        EXPECT_EQ(cur->current(), fwd[n - 1]);
        EXPECT_EQ(cur->recNo(), n);
    }
    // A bookmark leads back to its row; fetchWindow does not move the cursor.
    ASSERT_TRUE(cur->moveToRecNo(7));
    const QByteArray mark = cur->bookmark();
    QVector<Values> window;
    // Rows 3 to 7 of the result, so the first one is fwd[2].
    cur->fetchWindow(3, 5, window);
    ASSERT_EQ(window.size(), 5);
    EXPECT_EQ(window[0], fwd[2]);
    EXPECT_EQ(cur->recNo(), 7);
    ASSERT_TRUE(cur->last());
    ASSERT_TRUE(cur->gotoBookmark(mark));
    // The bookmark was taken at record number 7, which is index 6.
    EXPECT_EQ(cur->current(), fwd[6]);
    // Locate finds the first match in the result's order, with the value as the user typed it.
    const Values target = fwd[fwd.size() - 3];
    ASSERT_TRUE(cur->first());
    ASSERT_TRUE(cur->locate({QStringLiteral("ID")}, {target[0].toString()}, {}));
    EXPECT_EQ(cur->current()[0].toInt(), target[0].toInt()) << "a text value for an integer column";
    // Far above the 300 generated IDs, so it matches nothing.
    EXPECT_FALSE(cur->locate({QStringLiteral("ID")}, {999999}, {}));
    EXPECT_EQ(cur->current()[0].toInt(), target[0].toInt()) << "a failed locate leaves the cursor where it was";
}

// An order set on a query result (sorted on the client, the statement having no such order): the walk,
// positions, bookmarks and seeks follow it on every driver, keys typed as the user typed them.
TEST_P(DriverSuite, AQueryOrderedOnTheClientWalksAndSeeksThatOrder)
{
    createPeople(*conn, 150);
    auto q = [&](const char *name) { return conn->quoteIdentifier(QString::fromLatin1(name)); };
    auto cur = conn->openQuery(QStringLiteral("SELECT %1, %2, %3 FROM %4").arg(q("ID"), q("City"), q("Score"), q("People")), {});
    auto table = conn->openTable(QStringLiteral("People"), {}, true);
    QVector<Values> expected;
    for (const Values &r : walk(*table, true))
        expected << Values{r[cId], r[cCity], r[cScore]};
    // Score downwards, then ID upwards, the same as the order set on the cursor below.
    std::stable_sort(expected.begin(), expected.end(), [](const Values &a, const Values &b) {
        if (a[2].toInt() != b[2].toInt())
            return a[2].toInt() > b[2].toInt();
        return a[0].toInt() < b[0].toInt();
    });
    // The position and the bookmark are taken before the order is set, so both have to be carried
    // over into the sorted result.
    ASSERT_TRUE(cur->moveToRecNo(10));
    const QByteArray mark = cur->bookmark();
    const Values marked = cur->current();
    // Direction flags go with the fields by position: Score is descending and ID ascending. The
    // last member names no index.
    cur->setOrder({{QStringLiteral("Score"), QStringLiteral("ID")}, {true, false}, false, {}});
    EXPECT_EQ(cur->current(), marked) << "the current row stays";
    QVector<int> got, want;
    for (const Values &r : walk(*cur, true))
        got << r[0].toInt();
    for (const Values &r : expected)
        want << r[0].toInt();
    EXPECT_EQ(got, want);
    EXPECT_EQ(cur->recordCount(), expected.size());
    ASSERT_TRUE(cur->moveToRecNo(5));
    EXPECT_EQ(cur->current()[0].toInt(), expected[4][0].toInt());
    ASSERT_TRUE(cur->gotoBookmark(mark));
    EXPECT_EQ(cur->current(), marked);

    // Returns the first index in the expected order that meets the condition, or -1, the same
    // marker that the table below uses for a miss.
    auto firstIndex = [&](const std::function<bool(const Values &)> &pred) {
        for (int i = 0; i < expected.size(); ++i)
            if (pred(expected[i]))
                return i;
        return -1;
    };
    struct Seek {
        const char *what;
        Values key;
        SeekMode mode;
        int index;   // into expected; -1: none
    } seeks[] = {
        {"exact, a number typed as text", {QStringLiteral("37")}, SeekMode::Exact,
         firstIndex([](const Values &r) { return r[2].toInt() == 37; })},
        {"nearest: the first at or below in a descending order", {50}, SeekMode::Nearest,
         firstIndex([](const Values &r) { return r[2].toInt() <= 50; })},
        {"exact on both fields", {expected[7][2], expected[7][0]}, SeekMode::Exact, 7},
        {"exact miss", {1000}, SeekMode::Exact, -1},
    };
    for (const Seek &s : seeks) {
        SCOPED_TRACE(s.what);
        // Record 3 is the starting point that a failed exact seek has to keep.
        ASSERT_TRUE(cur->moveToRecNo(3));
        EXPECT_EQ(cur->seek(s.key, s.mode), s.index >= 0);
        EXPECT_EQ(cur->recNo(), s.index >= 0 ? s.index + 1 : 3);
        if (s.index >= 0)
            EXPECT_EQ(cur->current()[0].toInt(), expected[s.index][0].toInt());
    }
    // An empty order takes the sorting off again; the row count shows that no rows were lost by
    // it.
    cur->setOrder({});
    EXPECT_TRUE(cur->order().fields.isEmpty());
    EXPECT_EQ(walk(*cur, true).size(), expected.size());
}

// Every claim of capabilities() holds: what it lists createTable makes, what it leaves out is
// refused with a message and nothing is created.
TEST_P(DriverSuite, CapabilitiesSayWhatCreateTableDoes)
{
    const Capabilities caps = conn->capabilities();
    ASSERT_FALSE(caps.creatableTypes.isEmpty());
    // Numbers the tables, so each attempt has its own name and is not affected by what an earlier
    // one left.
    int made = 0;
    // Tries a definition and tells whether it was accepted. A refused table must not exist and an
    // accepted one must, and the latter is deleted again. Callers compare the answer with the
    // claim, so a driver fails for claiming too little as well as too much.
    auto attempt = [&](const TableDesc &t) {
        try {
            conn->createTable(t);
        } catch (const EDatabaseError &e) {
            EXPECT_FALSE(conn->tableExists(t.name)) << "a refused definition left a table behind";
            return false;
        }
        EXPECT_TRUE(conn->tableExists(t.name));
        conn->deleteTable(t.name);
        return true;
    };
    // Goes through the enumeration by number, from ftUnknown to ftCursor, so types that the driver
    // does not list are tried as well.
    for (int i = ftUnknown; i <= ftCursor; ++i) {
        const TFieldType type = TFieldType(i);
        SCOPED_TRACE(fieldTypeName(type).toStdString());
        TableDesc t;
        t.name = QStringLiteral("Cap%1").arg(++made);
        // Types with a length get 10 and ftBCD gets 8 with two decimals, so that a refusal is
        // about the type and not about a missing size.
        const int size = (type == ftString || type == ftBytes || type == ftVarBytes) ? 10 : (type == ftBCD ? 8 : 0);
        t.fields << field(QStringLiteral("K"), ftInteger, 0, 0, true) << field(QStringLiteral("V"), type, size, type == ftBCD ? 2 : 0);
        EXPECT_EQ(attempt(t), caps.creatableTypes.contains(type));
    }
    struct IndexCase {
        const char *name;
        TIndexOptions options;
        QString descFields;
        bool claimed;
    };
    // Each case has one option, apart from the primary index, which is also unique. The last has
    // no option but a descending B in the index on A and B, so the two fields run in different
    // directions.
    const IndexCase cases[] = {
        {"primary", ixPrimary | ixUnique, {}, bool(caps.indexOptions & ixPrimary)},
        {"unique", ixUnique, {}, bool(caps.indexOptions & ixUnique)},
        {"descending", ixDescending, {}, bool(caps.indexOptions & ixDescending)},
        {"case-insensitive", ixCaseInsensitive, {}, bool(caps.indexOptions & ixCaseInsensitive)},
        {"one field descending", {}, QStringLiteral("B"), caps.descendingFields},
    };
    for (const IndexCase &c : cases) {
        SCOPED_TRACE(c.name);
        TableDesc t;
        t.name = QStringLiteral("Cap%1").arg(++made);
        t.fields << field(QStringLiteral("A"), ftString, 10, 0, true) << field(QStringLiteral("B"), ftInteger, 0, 0, true);
        // The primary index stays unnamed, as elsewhere in this suite; the others take the table's
        // number into their name.
        t.indexes << index(c.options & ixPrimary ? QString() : QStringLiteral("Ix%1").arg(made), QStringLiteral("A;B"),
                           c.options, c.descFields);
        EXPECT_EQ(attempt(t), c.claimed);
    }
    {
        SCOPED_TRACE("expression index");
        TableDesc t;
        t.name = QStringLiteral("Cap%1").arg(++made);
        t.fields << field(QStringLiteral("A"), ftString, 10, 0, true) << field(QStringLiteral("B"), ftInteger, 0, 0, true);
        IndexDesc expr = index(QStringLiteral("Ix%1").arg(made), QString(), ixExpression);
        // The expression in each engine's own language: an xBase expression on desktop tables, SQL
        // (the field's name quoted as created) on the SQL engines.
        expr.expression = conn->driverName() == QLatin1String("STANDARD")
                              ? QStringLiteral("UPPER(A)")
                              : QStringLiteral("UPPER(%1)").arg(conn->quoteIdentifier(QStringLiteral("A")));
        t.indexes << expr;
        EXPECT_EQ(attempt(t), bool(caps.indexOptions & ixExpression));
    }
    {
        SCOPED_TRACE("autoincrement beside a primary index on other fields");
        TableDesc t;
        t.name = QStringLiteral("Cap%1").arg(++made);
        // The autoincrement field N is not part of the primary key, which some engines do not
        // allow; the capability flag says which outcome to expect.
        t.fields << field(QStringLiteral("N"), ftAutoInc) << field(QStringLiteral("A"), ftString, 10, 0, true);
        t.indexes << index(QString(), QStringLiteral("A"), ixPrimary | ixUnique);
        EXPECT_EQ(attempt(t), caps.autoIncOutsidePrimaryKey);
    }
    // Checked only where transactions are claimed; a driver without them is not asked to refuse
    // one.
    if (caps.transactions) {
        conn->startTransaction();
        EXPECT_TRUE(conn->inTransaction());
        conn->rollback();
        EXPECT_FALSE(conn->inTransaction());
    }
}
