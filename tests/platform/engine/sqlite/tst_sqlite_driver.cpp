// SQLITE-only behaviour: what the file holds (as any SQLite reader sees it), the mapping of other
// tools' declared types, that seeks and indexed locates run on the index, and the engine's codes.
#include "platform/core/Exception.h"
#include "support/EngineDescs.h"
#include "platform/engine/Driver.h"
#include "platform/engine/sqlite/SqliteDriver.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <future>
#include <thread>

using namespace vandra::engine;

namespace {

using vandra::test::field;

// A raw handle the test reads through, with the driver's connection over the same handle.
class SqliteDriverTest : public ::testing::Test
{
protected:
    // A fatal failure here makes gtest skip the test body but still call TearDown, which copes
    // with an empty conn and a null db.
    void SetUp() override
    {
        ASSERT_EQ(sqlite3_open(m_dir.file(QStringLiteral("t.sqlite")).toUtf8().constData(), &db), SQLITE_OK);
        // The fixture closes db itself in TearDown, so the connection works on a handle it shares
        // with the raw helpers. Both see the same transaction state and the same uncommitted
        // changes.
        conn = makeSqliteConnection(db, false, QStringLiteral("SQLITE"));
    }
    void TearDown() override
    {
        // The connection goes first because its statements belong to db; closing the handle under
        // them would leave SQLite keeping it alive until the last one is finalized.
        conn.reset();
        sqlite3_close_v2(db);
    }
    // First row of a raw query, each column as text ("NULL" for null).
    QStringList raw(const char *sql)
    {
        // Starts as null so that a failed prepare skips the step, and the finalize below does
        // nothing.
        sqlite3_stmt *s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        QStringList out;
        // A query without rows gives an empty list, which callers meet as an empty string through
        // value(0). The column type is asked before the text is taken, because sqlite3_column_text
        // may convert the value in place. A blob comes out as its bytes read as UTF-8.
        if (s && sqlite3_step(s) == SQLITE_ROW)
            for (int i = 0; i < sqlite3_column_count(s); ++i)
                out << (sqlite3_column_type(s, i) == SQLITE_NULL ? QStringLiteral("NULL")
                                                                 : QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, i))));
        sqlite3_finalize(s);
        return out;
    }
    // The ASSERT returns from this helper only, so a test goes on with its next line after a
    // failed statement. The text may hold several statements separated by semicolons.
    void rawExec(const char *sql) { ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db); }
    // Full-scan steps made by every statement of the handle since the last call.
    qint64 fullScanSteps()
    {
        // Adds up the counter of each statement still prepared on the handle. The last argument,
        // 1, sets each counter back to zero as it is read, which is why a call that ignores the
        // result serves to start a fresh measurement. Steps of a statement already finalized are
        // not in the sum.
        qint64 n = 0;
        for (sqlite3_stmt *s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
            n += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
        return n;
    }

    // Declared first, so it is destroyed last, after conn has let go of the file inside the
    // directory.
    vandra::test::TempDir m_dir;
    sqlite3 *db = nullptr;
    std::unique_ptr<Connection> conn;
};

// Fills one table with a column for each kind of lookup: ID is the key, Name has a
// case-insensitive index, Code a case-sensitive one, and Plain has none, so a search on it has to
// scan. Tests rely on the column order ID, Name, Plain, Code when they index into a row.
void createNames(Connection &c, int rows)
{
    TableDesc t;
    t.name = QStringLiteral("Names");
    t.fields << field(QStringLiteral("ID"), ftAutoInc) << field(QStringLiteral("Name"), ftString, 20)
             << field(QStringLiteral("Plain"), ftString, 20) << field(QStringLiteral("Code"), ftString, 10);
    IndexDesc pk, byName, byCode;
    // The primary key index is left without a name; its options mark it as the key.
    pk.fields = QStringLiteral("ID");
    pk.options = ixPrimary | ixUnique;
    byName.name = QStringLiteral("ByName");
    byName.fields = QStringLiteral("Name");
    byName.options = ixCaseInsensitive;
    byCode.name = QStringLiteral("ByCode");
    byCode.fields = QStringLiteral("Code");
    t.indexes << pk << byName << byCode;
    c.createTable(t);
    // One transaction for all the rows, since a commit for each insert would make the tests with
    // thousands of rows slow.
    c.startTransaction();
    // 7919 is prime and divides none of the row counts used here, so i * 7919 % rows gives each
    // number below rows exactly once. Names are therefore unique but not in ID order: with 3000
    // rows, i = 1 gets ID 2 and the name Name001919. The six-digit padding makes text order equal
    // number order, so record k in name order is Name followed by k - 1. Code is NULL on every
    // tenth row and repeats otherwise, so it has ties as well as NULLs.
    for (int i = 0; i < rows; ++i)
        c.execSql(QStringLiteral("INSERT INTO Names (Name, Plain, Code) VALUES (?, ?, ?)"),
                  {QStringLiteral("Name%1").arg((i * 7919) % rows, 6, 10, QLatin1Char('0')), QStringLiteral("p%1").arg(i),
                   i % 10 == 0 ? QVariant() : QVariant(QStringLiteral("C%1").arg(i % 97))});
    c.commit();
}

} // namespace

TEST_F(SqliteDriverTest, FileHoldsValuesInTheDocumentedStorageForms)
{
    struct Case {
        const char *name;
        FieldDesc field;
        QVariant value;
        const char *declared;   // as pragma_table_info reports it
        const char *typeOf;     // SQLite storage class of the stored value
        const char *text;       // the stored value as text
    };
    // The memo types carry TEXT in their declared name because SQLite derives a column's affinity
    // from it. Under a bare MEMO the affinity would be numeric, and the texts 1.50 and 007 would
    // be stored as the numbers 1.5 and 7. Dates and times have numeric affinity too, but their
    // text does not look like a number and so stays text.
    const Case cases[] = {
        {"string", field(QStringLiteral("S"), ftString, 20), QStringLiteral("abc"), "VARCHAR(20)", "text", "abc"},
        {"memo that looks like a number", field(QStringLiteral("M"), ftMemo), QStringLiteral("1.50"), "MEMO TEXT", "text", "1.50"},
        {"formatted memo", field(QStringLiteral("FM"), ftFmtMemo), QStringLiteral("007"), "FMTMEMO TEXT", "text", "007"},
        {"smallint", field(QStringLiteral("SI"), ftSmallint), -5, "SMALLINT", "integer", "-5"},
        {"word", field(QStringLiteral("W"), ftWord), 65535, "WORD", "integer", "65535"},
        {"boolean", field(QStringLiteral("B"), ftBoolean), true, "BOOLEAN", "integer", "1"},
        {"currency", field(QStringLiteral("C"), ftCurrency), 12.25, "CURRENCY", "real", "12.25"},
        {"bcd", field(QStringLiteral("N"), ftBCD, 8, 2), 1.5, "BCD(8,2)", "real", "1.5"},
        {"date", field(QStringLiteral("D"), ftDate), QDate(2024, 3, 9), "DATE", "text", "2024-03-09"},
        {"time", field(QStringLiteral("T"), ftTime), QTime(7, 8, 9, 10), "TIME", "text", "07:08:09.010"},
        {"datetime", field(QStringLiteral("DT"), ftDateTime), QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6, 7)), "DATETIME", "text", "2001-02-03 04:05:06.007"},
        {"bytes", field(QStringLiteral("BY"), ftBytes, 2), QByteArray("hi"), "BYTES(2)", "blob", "hi"},
        {"graphic", field(QStringLiteral("G"), ftGraphic), QByteArray("png"), "GRAPHIC", "blob", "png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TableDesc t;
        // The field names differ from case to case, so each case gets a table of its own in the
        // one file.
        t.name = QStringLiteral("T_") + c.field.name;
        t.fields << c.field;
        conn->createTable(t);
        // The cursor is a temporary and is gone at the end of the statement, before the raw handle
        // reads the row back.
        conn->openTable(t.name, {}, false)->insertRecord({c.value});
        const QByteArray table = t.name.toUtf8();
        // Table and field names are pasted into the SQL unescaped, which works because they come
        // from the array above and hold only letters and an underscore.
        EXPECT_EQ(raw(QByteArray("SELECT type FROM pragma_table_info('" + table + "')")).value(0), QLatin1String(c.declared));
        EXPECT_EQ(raw(QByteArray("SELECT typeof(\"" + c.field.name.toUtf8() + "\"), \"" + c.field.name.toUtf8() + "\" FROM " + table)),
                  (QStringList{QLatin1String(c.typeOf), QLatin1String(c.text)}));
    }
    TableDesc a;
    a.name = QStringLiteral("Auto");
    a.fields << field(QStringLiteral("ID"), ftAutoInc);
    conn->createTable(a);
    EXPECT_TRUE(raw("SELECT sql FROM sqlite_schema WHERE name = 'Auto'").value(0).contains(QLatin1String("INTEGER PRIMARY KEY AUTOINCREMENT")));
}

TEST_F(SqliteDriverTest, TablesOfOtherToolsMapByDeclaredType)
{
    // Each column stands for one rule of the mapping. Column f has no type at all and reads as a
    // blob; STRINGISH matches no known name and reads as a float, in line with the numeric
    // affinity SQLite gives it.
    rawExec("CREATE TABLE Foreign1 (a TEXT, b DECIMAL(10,2), c TIMESTAMP, d BIGINT, e CHAR(3), f, g DOUBLE PRECISION,"
            " h NVARCHAR(7), i BLOB, j VARYING CHARACTER(4), k STRINGISH, l INT PRIMARY KEY)");
    // 9000000000 needs more than 32 bits, so the value read back at the end shows whether a BIGINT
    // survives although its field type is ftInteger.
    rawExec("INSERT INTO Foreign1 (d, l) VALUES (9000000000, 1)");
    struct Expect {
        TFieldType type;
        int size, precision;
    };
    // In the order of the columns a to l. Only types that declare a length or precision carry one:
    // DECIMAL(10,2) gives 10 and 2, CHAR(3) gives 3.
    const Expect want[] = {{ftMemo, 0, 0}, {ftBCD, 10, 2}, {ftDateTime, 0, 0}, {ftInteger, 0, 0}, {ftString, 3, 0}, {ftBlob, 0, 0},
                           {ftFloat, 0, 0}, {ftString, 7, 0}, {ftBlob, 0, 0}, {ftString, 4, 0}, {ftFloat, 0, 0}, {ftInteger, 0, 0}};
    // Asked for in lower case on purpose; the description must come back with the spelling the
    // file holds.
    const TableDesc d = conn->describeTable(QStringLiteral("foreign1"));
    EXPECT_EQ(d.name, QStringLiteral("Foreign1"));
    // Fatal on a mismatch, because the loop uses the same index into want.
    ASSERT_EQ(d.fields.size(), int(std::size(want)));
    for (int i = 0; i < d.fields.size(); ++i) {
        SCOPED_TRACE(d.fields[i].name.toStdString());
        // Compares type names instead of enum values so that a failure prints something readable.
        EXPECT_EQ(fieldTypeName(d.fields[i].type), fieldTypeName(want[i].type));
        EXPECT_EQ(d.fields[i].size, want[i].size);
        EXPECT_EQ(d.fields[i].precision, want[i].precision);
    }
    // SQLite treats only the exact type INTEGER as an alias of the rowid. INT PRIMARY KEY gets an
    // index of its own, which has to appear in the description.
    ASSERT_EQ(d.indexes.size(), 1);
    EXPECT_TRUE(d.indexes[0].options & ixPrimary) << "INT PRIMARY KEY is a unique index, not the rowid";
    auto cur = conn->openTable(QStringLiteral("Foreign1"), {}, true);
    ASSERT_TRUE(cur->first());
    EXPECT_EQ(cur->current()[3].toLongLong(), 9000000000LL) << "64-bit integers do not wrap";
}

TEST_F(SqliteDriverTest, SeeksAndIndexedLocatesRunOnTheIndex)
{
    // 3000 rows make a scan stand out clearly against the step limits below.
    createNames(*conn, 3000);
    auto cur = conn->openTable(QStringLiteral("Names"), {{QStringLiteral("Name")}, {}, true, QStringLiteral("ByName")}, true);
    ASSERT_TRUE(cur->first());
    // Throws away the steps made while filling the table and opening the cursor, so the first case
    // is measured from zero.
    fullScanSteps();
    struct Case {
        const char *name;
        std::function<bool()> op;
        qint64 maxSteps;   // -1: must scan
    };
    // The cases share one cursor and run in order. The exact seek leaves it on Name001500, so the
    // walk of 500 ends on Name002000 and the walk back returns to Name001500, both well inside the
    // 3000 names. The seek and locate texts vary in case to show that the NOCASE index serves
    // them. The last case looks for p2999, which the last inserted row holds, so a scan by rowid
    // passes nearly the whole table.
    const Case cases[] = {
        {"seek nearest", [&] { return cur->seek({QStringLiteral("name0015")}, SeekMode::Nearest); }, 0},
        {"seek exact", [&] { return cur->seek({QStringLiteral("NAME001500")}, SeekMode::Exact); }, 0},
        {"walk 500 across windows", [&] { bool ok = true; for (int i = 0; i < 500; ++i) ok = ok && cur->next(); return ok; }, 0},
        {"walk back 500", [&] { bool ok = true; for (int i = 0; i < 500; ++i) ok = ok && cur->prior(); return ok; }, 0},
        {"last then prior", [&] { return cur->last() && cur->prior(); }, 100},  // an edge window counts as a bounded scan
        {"locate case-insensitive", [&] { return cur->locate({QStringLiteral("Name")}, {QStringLiteral("nAmE002999")}, {true, false}); }, 0},
        {"locate partial case-insensitive", [&] { return cur->locate({QStringLiteral("Name")}, {QStringLiteral("NAME0029")}, {true, true}); }, 0},
        {"locate on a binary index", [&] { return cur->locate({QStringLiteral("Code")}, {QStringLiteral("C42")}, {false, false}); }, 0},
        {"locate unindexed (the measure is real)", [&] { return cur->locate({QStringLiteral("Plain")}, {QStringLiteral("p2999")}, {}); }, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.op());
        // Reading the counters also clears them, so each case is charged only for its own steps.
        const qint64 steps = fullScanSteps();
        if (c.maxSteps >= 0)
            EXPECT_LE(steps, c.maxSteps);
        else
            EXPECT_GT(steps, 1000);
    }
    // A seek on an order over a nullable column walks back over the NULLs without scanning.
    cur->setOrder({{QStringLiteral("Code")}, {}, false, QStringLiteral("ByCode")});
    // C1 is on many rows, so a nearest seek must stop on the first of them for the count below to
    // come out.
    ASSERT_TRUE(cur->seek({QStringLiteral("C1")}, SeekMode::Nearest));
    // Clears the steps of setOrder and the seek, leaving only the backward walk to be measured at
    // the end.
    fullScanSteps();
    int back = 0;
    while (cur->prior())
        ++back;
    // SQLite sorts NULL before text. Of the 3000 rows 300 have i divisible by 10 and 31 have i
    // divisible by 97, with 4 in both groups (0, 970, 1940, 2910), so the walk must pass 300 + 31
    // - 4 = 327 rows.
    int expected = 0;   // NULL codes (every tenth row) and the "C0" codes sort before "C1"
    for (int i = 0; i < 3000; ++i)
        expected += i % 10 == 0 || i % 97 == 0;
    EXPECT_EQ(back, expected);
    EXPECT_EQ(fullScanSteps(), 0);
}

TEST_F(SqliteDriverTest, EngineCodesAndConstraintTextsReachTheCaller)
{
    // Three rows give the IDs 1 to 3 and the Plain values p0 to p2; the cases and the update count
    // below depend on them.
    createNames(*conn, 3);
    // Created through the raw handle after the rows are in, so that the insert of a second p1
    // breaks a constraint.
    rawExec("CREATE UNIQUE INDEX UPlain ON Names(Plain)");
    struct Case {
        const char *name;
        const char *sql;
        int code;
        const char *text;
    };
    // The codes are SQLite's primary result codes: a unique violation is expected as
    // SQLITE_CONSTRAINT, not as its extended form.
    const Case cases[] = {
        {"syntax", "SELEC 1", SQLITE_ERROR, "syntax error"},
        {"unique", "INSERT INTO Names (Plain) VALUES ('p1')", SQLITE_CONSTRAINT, "UNIQUE constraint failed: Names.Plain"},
        {"missing table", "DELETE FROM Nope", SQLITE_ERROR, "no such table: Nope"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            conn->execSql(QString::fromUtf8(c.sql), {});
            // Reached only when the statement went through without an exception.
            ADD_FAILURE();
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(e.ErrorCode(), c.code);
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.text))) << e.what();
        }
    }
    // execSql returns the number of changed rows: of the IDs 1, 2 and 3 two are above 1.
    EXPECT_EQ(conn->execSql(QStringLiteral("UPDATE Names SET Code = ? WHERE ID > ?"), {QStringLiteral("x"), 1}), 2);
    EXPECT_THROW(conn->execSql(QStringLiteral("UPDATE Names SET Code = ?"), {}), EDatabaseError) << "missing parameter";
}

TEST_F(SqliteDriverTest, CancelFromAnotherThreadInterruptsTheStatement)
{
    // The two promises hold both threads in step. The worker reports that its statement is running
    // and then waits inside the progress handler until the main thread has cancelled. Without them
    // the cancel could come before the statement has started or at any later moment, and the
    // outcome would depend on timing.
    std::promise<void> inside, cancelled;
    std::shared_future<void> cancelledF = cancelled.get_future().share();
    // The handler is called again and again while the statement runs, and setting a promise twice
    // throws, so only the first call takes part in the handshake. The flag needs no lock, as the
    // handler runs on the thread that executes the statement.
    bool first = true;
    conn->setProgressHandler([&](int, const QString &) {
        if (first) {
            first = false;
            inside.set_value();
            cancelledF.wait();
        }
        // True lets the statement go on, so the interruption the test sees comes from cancel() and
        // not from the handler.
        return true;
    });
    // Written by the worker and read after join(), which orders the two accesses. It stays 0 if
    // the statement ends without an error.
    int code = 0;
    std::thread worker([&] {
        try {
            // Counting to a billion takes far longer than the handshake, so the statement is still
            // at work when the cancel arrives.
            conn->execSql(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000000) SELECT COUNT(*) FROM c"), {});
        } catch (const EDBEngineError &e) {
            code = e.ErrorCode();
        }
    });
    inside.get_future().wait();
    // Must come before cancelled is set: the worker is still held in the handler, so the request
    // is in place when the statement resumes.
    conn->cancel();
    cancelled.set_value();
    worker.join();
    EXPECT_EQ(code, SQLITE_INTERRUPT);
}

TEST_F(SqliteDriverTest, WithoutRowidTablesAreRefusedAndViewsReadLikeQueries)
{
    // The rows go in as b, a, so that reading a first shows the order asked for on the view was
    // applied.
    rawExec("CREATE TABLE K (k TEXT PRIMARY KEY, v INT) WITHOUT ROWID; INSERT INTO K VALUES ('b', 2), ('a', 1);"
            "CREATE VIEW KV AS SELECT k, v * 10 AS v10 FROM K");
    // Such a table has no rowid, the number by which this driver identifies a record, for instance
    // in its error texts.
    EXPECT_THROW(conn->openTable(QStringLiteral("K"), {}, true), EDBEngineError);
    auto view = conn->openTable(QStringLiteral("KV"), {{QStringLiteral("k")}, {}, false}, true);
    EXPECT_FALSE(view->canModify());
    ASSERT_TRUE(view->first());
    // The view computes v * 10, so the row with v = 1 must read as 10.
    EXPECT_EQ(view->current(), (Values{QStringLiteral("a"), 10}));
    EXPECT_TRUE(conn->tableNames(QString(), false, false).contains(QStringLiteral("KV")));
}

// The driver name is given once in lower and once in upper case, and the table is created as x and
// looked up as X; none of these differences may matter.
TEST(SqliteRegistry, DatabaseNameOpensOrCreatesTheFile)
{
    vandra::test::TempDir dir;
    const QString path = dir.file(QStringLiteral("new.sqlite"));
    {
        // The inner block ends the connection before the file is checked and opened again, so the
        // second connection depends on what was really written.
        auto c = connect(QStringLiteral("sqlite"), {{QStringLiteral("DATABASE NAME"), path}});
        EXPECT_EQ(c->driverName(), QStringLiteral("SQLITE"));
        c->execSql(QStringLiteral("CREATE TABLE x (a)"), {});
    }
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(connect(QStringLiteral("SQLITE"), {{QStringLiteral("DATABASE NAME"), path}})->tableExists(QStringLiteral("X")));
    // A missing database name is an error raised without the engine. In the next line SQLite
    // itself fails, because it creates a file but not the directories above it, and so the
    // engine's exception type is expected.
    EXPECT_THROW(connect(QStringLiteral("SQLITE"), {}), EDatabaseError);
    EXPECT_THROW(connect(QStringLiteral("SQLITE"), {{QStringLiteral("DATABASE NAME"), dir.file(QStringLiteral("no/such/dir/x.sqlite"))}}), EDBEngineError);
}

namespace {

// Turns fields into name:type texts, so that a whole table compares in one line and a failure
// shows both lists in full.
QStringList fieldNames(const QVector<FieldDesc> &fields)
{
    QStringList names;
    for (const FieldDesc &f : fields)
        names << f.name + QLatin1Char(':') + fieldTypeName(f.type);
    return names;
}

// Index names as name:fields. The nameless primary key is written as <primary> so that it cannot
// be mistaken for an index whose name got lost.
QStringList indexNames(const TableDesc &d)
{
    QStringList names;
    for (const IndexDesc &ix : d.indexes)
        names << (ix.name.isEmpty() ? QStringLiteral("<primary>") : ix.name) + QLatin1Char(':') + ix.fields;
    return names;
}

} // namespace

// Descriptions are kept across connections; each step changes the schema behind the driver's back
// (another handle, a rolled-back change, a different file at the same path) and the next open must
// describe the table as it now is.
TEST(SqliteDescriptions, OpensSeeTheTableAsItIsNow)
{
    vandra::test::TempDir dir;
    const QString path = dir.file(QStringLiteral("d.sqlite"));
    const QString other = dir.file(QStringLiteral("other.sqlite"));
    // Opens and closes a handle of its own for each call, so the driver's connections get no
    // notice of the change from their own handles. The lambda returns nothing because ASSERT needs
    // a void function, and a failed ASSERT leaves only the lambda.
    auto execOn = [](const QString &file, const char *sql) {
        sqlite3 *h = nullptr;
        ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &h), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(h, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
        sqlite3_close(h);
    };
    auto schemaVersion = [](const QString &file) {
        sqlite3 *h = nullptr;
        sqlite3_stmt *st = nullptr;
        QByteArray v;
        if (sqlite3_open(file.toUtf8().constData(), &h) == SQLITE_OK &&
            sqlite3_prepare_v2(h, "PRAGMA schema_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            v = QByteArray::number(sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(h);
        return v;
    };
    execOn(path, "CREATE TABLE T (a INTEGER, b VARCHAR(5)); INSERT INTO T VALUES (1, 'x')");
    auto kept = connect(QStringLiteral("SQLITE"), {{QStringLiteral("DATABASE NAME"), path}});
    // Describes the table once before the steps begin, so that the first of them already has an
    // earlier description that could wrongly be used again.
    EXPECT_EQ(fieldNames(kept->describeTable(QStringLiteral("T")).fields), (QStringList{"a:ftInteger", "b:ftString"}));

    // The steps build on each other: fields and indexes are what must hold after this change and
    // all those before it.
    struct Step {
        const char *what;
        std::function<void()> change;
        QStringList fields, indexes;
    };
    const Step steps[] = {
        {"column added by another connection", [&] { execOn(path, "ALTER TABLE T ADD COLUMN c DATE"); },
         {"a:ftInteger", "b:ftString", "c:ftDate"}, {}},
        {"index created by another connection", [&] { execOn(path, "CREATE INDEX ByB ON T(b)"); },
         {"a:ftInteger", "b:ftString", "c:ftDate"}, {"ByB:b"}},
        {"column renamed", [&] { execOn(path, "ALTER TABLE T RENAME COLUMN b TO bee"); },
         {"a:ftInteger", "bee:ftString", "c:ftDate"}, {"ByB:bee"}},
        {"index dropped", [&] { execOn(path, "DROP INDEX ByB"); }, {"a:ftInteger", "bee:ftString", "c:ftDate"}, {}},
        {"change rolled back on the kept connection", [&] {
             // The rollback also takes back the schema version, so a later change can arrive at
             // the same number with different columns. A description made inside the transaction
             // must therefore not outlive it: four fields are right before the rollback, three
             // after it.
             kept->startTransaction();
             kept->execSql(QStringLiteral("ALTER TABLE T ADD COLUMN d BOOLEAN"), {});
             EXPECT_EQ(kept->describeTable(QStringLiteral("T")).fields.size(), 4) << "the open transaction sees its column";
             kept->rollback();
         },
         {"a:ftInteger", "bee:ftString", "c:ftDate"}, {}},
        // A file made anew holds the same schema version as the one it replaces.
        {"file replaced by another with the same schema version", [&] {
             // The connection has to be closed before its file is removed and another one put in
             // its place.
             kept.reset();
             // Read while the old file still exists. Forcing the same number on the new file takes
             // away the one thing that a check of the version alone could notice.
             const QByteArray version = schemaVersion(path);
             execOn(other, "CREATE TABLE T (a VARCHAR(3), b INTEGER, c DATE); INSERT INTO T VALUES ('z', 2, '2020-01-02')");
             execOn(other, QByteArray("PRAGMA schema_version = " + version).constData());
             ASSERT_EQ(schemaVersion(other), version);
             // QFile::rename does not overwrite an existing file, so the old one has to be removed
             // first.
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QFile::rename(other, path));
             kept = connect(QStringLiteral("SQLITE"), {{QStringLiteral("DATABASE NAME"), path}});
         },
         {"a:ftString", "b:ftInteger", "c:ftDate"}, {}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        // Asked for in lower case, while the table is named T, so that a kept description is also
        // found under another spelling.
        const TableDesc d = kept->describeTable(QStringLiteral("t"));
        EXPECT_EQ(fieldNames(d.fields), s.fields);
        EXPECT_EQ(indexNames(d), s.indexes);
        // A fresh connection opens the table with the same fields and reads the row with them.
        auto fresh = connect(QStringLiteral("SQLITE"), {{QStringLiteral("DATABASE NAME"), path}});
        auto cur = fresh->openTable(QStringLiteral("T"), {}, true);
        EXPECT_EQ(fieldNames(cur->fields()), s.fields);
        ASSERT_TRUE(cur->first());
        // The stored row dates from before the added column. SQLite fills such a column with its
        // default, here NULL, and the row must still be as wide as the field list.
        EXPECT_EQ(cur->current().size(), s.fields.size());
    }
}

// recNo of a record reached without counting (bookmark, seek, locate) is its place in the order,
// whatever the order: ties, NULL keys, descending and case-insensitive columns.
TEST_F(SqliteDriverTest, RecNoOfAnyRecordIsItsPlaceInTheOrder)
{
    // Some orders below have an index that fits them and others have none, so both ways of finding
    // a place are covered.
    rawExec("CREATE TABLE R (id INTEGER PRIMARY KEY, name VARCHAR(10), grp INTEGER, d DATE);"
            "CREATE INDEX RName ON R(name COLLATE NOCASE); CREATE INDEX RGrpName ON R(grp DESC, name)");
    {
        conn->startTransaction();
        // The data is made to collide. Names differ only in case on some rows (i = 3 gives An3 and
        // i = 20 gives an3, equal under NOCASE), every eleventh name and every seventh grp is
        // NULL, and d takes only nine values.
        for (int i = 1; i <= 240; ++i)
            conn->execSql(QStringLiteral("INSERT INTO R VALUES (?, ?, ?, ?)"),
                          {i, i % 11 == 0 ? QVariant() : QVariant(QStringLiteral("%1n%2").arg(i % 3 ? "a" : "A").arg(i % 17)),
                           i % 7 == 0 ? QVariant() : QVariant(i % 5), QDate(2020, 1, 1).addDays(i % 9)});
        conn->commit();
    }
    // The members are the fields, the descending flag for each field, the case-insensitive flag
    // and the index name. The empty order is the table's own. The fourth mixes a descending column
    // with an ascending one, so a single comparison of the whole key cannot tell what comes before
    // a record.
    const OrderSpec orders[] = {
        {},
        {{QStringLiteral("name")}, {}, true, QStringLiteral("RName")},
        {{QStringLiteral("name")}, {true}, false, {}},
        {{QStringLiteral("grp"), QStringLiteral("name")}, {true, false}, false, QStringLiteral("RGrpName")},
        {{QStringLiteral("d"), QStringLiteral("grp")}, {false, true}, false, {}},
    };
    for (const OrderSpec &o : orders) {
        SCOPED_TRACE(o.fields.join(QLatin1Char(',')).toStdString());
        auto cur = conn->openTable(QStringLiteral("R"), o, true);
        // One full walk sets the standard: the bookmark at position i belongs to record i + 1, as
        // record numbers start at 1. Rows with equal keys need one fixed order among themselves,
        // or their numbers would differ from the walk.
        QVector<QByteArray> marks;
        for (bool ok = cur->first(); ok; ok = cur->next())
            marks << cur->bookmark();
        ASSERT_EQ(marks.size(), 240);
        for (int i = 0; i < marks.size(); ++i) {
            ASSERT_TRUE(cur->gotoBookmark(marks[i]));
            ASSERT_EQ(cur->recNo(), i + 1);
        }
    }
}

// A query cursor streams: its first screen costs the first rows, not the result.
TEST_F(SqliteDriverTest, QueryResultStreamsItsFirstScreenWithoutReadingTheRest)
{
    // A billion rows: reading them all would call the progress handler millions of times.
    int progressCalls = 0;
    // From its thousandth call on the handler returns false, which stops the statement. A cursor
    // that tried to read the whole result would thus fail the test soon instead of running through
    // a billion rows.
    conn->setProgressHandler([&](int, const QString &) { return ++progressCalls < 1000; });
    auto q = conn->openQuery(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                            "WHERE x < 1000000000) SELECT x, 'row ' || x AS label FROM c"),
                             {});
    ASSERT_TRUE(q->first());
    QVector<Values> screen;
    // The window starts at record 1 and asks for 40 rows. It must not move the cursor, since the
    // 39 steps below count from the first row to reach row 40.
    q->fetchWindow(1, 40, screen);
    ASSERT_EQ(screen.size(), 40);
    EXPECT_EQ(screen.last()[0].toInt(), 40);
    EXPECT_EQ(screen.last()[1].toString(), QStringLiteral("row 40"));
    for (int i = 0; i < 39; ++i)
        ASSERT_TRUE(q->next());
    EXPECT_EQ(q->current()[0].toInt(), 40);
    EXPECT_LT(progressCalls, 1000);
}

// It holds a bounded window of rows (the statement runs again to go back before it), so every move,
// count and bookmark must still land on the right row across windows.
TEST_F(SqliteDriverTest, QueryCursorMovesAnywhereInAResultLargerThanItsWindow)
{
    // The query yields the numbers 1 to n, so the value of x is also the record number and shows
    // at once whether a move landed on the right row.
    constexpr int n = 20000;
    auto q = conn->openQuery(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < ?) "
                                            "SELECT x FROM c"),
                             {n});
    int expected = 0;
    for (bool ok = q->first(); ok; ok = q->next())
        ASSERT_EQ(q->current()[0].toInt(), ++expected);
    EXPECT_EQ(expected, n);
    // One past the end, because the walk back lowers it before each comparison: the first row
    // checked must be n, the last one 1.
    expected = n + 1;
    for (bool ok = q->last(); ok; ok = q->prior())
        ASSERT_EQ(q->current()[0].toInt(), --expected) << "walking back across windows";
    EXPECT_EQ(expected, 1);
    EXPECT_EQ(q->recordCount(), n);
    struct Jump {
        const char *name;
        qint64 recNo;
    };
    // The order of the jumps matters: it mixes forward moves with moves back to rows the cursor
    // has already passed, where a streaming statement has to start again.
    for (const Jump &j : {Jump{"middle", 10000}, Jump{"start", 1}, Jump{"end", n}, Jump{"back far", 3}, Jump{"near", 2500}}) {
        SCOPED_TRACE(j.name);
        ASSERT_TRUE(q->moveToRecNo(j.recNo));
        EXPECT_EQ(q->current()[0].toLongLong(), j.recNo);
        EXPECT_EQ(q->recNo(), j.recNo);
    }
    ASSERT_TRUE(q->moveToRecNo(9000));
    const QByteArray mark = q->bookmark();
    QVector<Values> far;
    q->fetchWindow(19990, 20, far);
    // Twenty rows were asked for from 19990, but the result ends at 20000, so eleven come back.
    ASSERT_EQ(far.size(), 11);
    EXPECT_EQ(far.first()[0].toInt(), 19990);
    EXPECT_EQ(q->current()[0].toInt(), 9000) << "fetchWindow leaves the cursor and its row alone";
    // Moves away first, so that the bookmark has to bring the cursor back from a distant row. The
    // step to 8999 then shows that its neighbours are right as well.
    ASSERT_TRUE(q->first());
    ASSERT_TRUE(q->gotoBookmark(mark));
    EXPECT_EQ(q->current()[0].toInt(), 9000);
    ASSERT_TRUE(q->prior());
    EXPECT_EQ(q->current()[0].toInt(), 8999);
    ASSERT_TRUE(q->locate({QStringLiteral("x")}, {17777}, {}));
    EXPECT_EQ(q->recNo(), 17777);
    EXPECT_FALSE(q->locate({QStringLiteral("x")}, {n + 5}, {}));
    EXPECT_EQ(q->current()[0].toInt(), 17777) << "a failed locate leaves the cursor on its row";
    // The first number past the end is refused, and like a failed locate it must leave the
    // position alone.
    EXPECT_FALSE(q->moveToRecNo(n + 1));
    EXPECT_EQ(q->current()[0].toInt(), 17777);
    // An order set on the result sorts it here; taking it off streams again from the same row.
    q->setOrder({{QStringLiteral("x")}, {true}, false});
    EXPECT_EQ(q->current()[0].toInt(), 17777);
    ASSERT_TRUE(q->first());
    EXPECT_EQ(q->current()[0].toInt(), n);
    q->setOrder({});
    ASSERT_TRUE(q->first());
    EXPECT_EQ(q->current()[0].toInt(), 1);
    EXPECT_EQ(q->recordCount(), n);
}

// A grid's first screen, and the rows around a record it stepped to, are read by key: the array of
// every position in the order (one read of the whole index) is built only for a jump far away.
TEST_F(SqliteDriverTest, WindowsNearTheStartOrTheCurrentRecordNeedNoPositions)
{
    constexpr int n = 12000;
    createNames(*conn, n);
    auto cur = conn->openTable(QStringLiteral("Names"), {{QStringLiteral("Name")}, {}, true, QStringLiteral("ByName")}, true);
    // The reference is collected by plain stepping before the trace starts, so the statements of
    // this walk are not counted against the windows.
    QVector<Values> order;
    for (bool ok = cur->first(); ok; ok = cur->next())
        order << cur->current();
    ASSERT_EQ(order.size(), n);
    QStringList statements;
    // The callback gets the address of statements as its context, so the list has to live until
    // the trace is switched off. sqlite3_sql returns the text with its placeholders, not the bound
    // values, which keeps the prefix test below simple.
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, [](unsigned, void *ctx, void *stmt, void *) {
        static_cast<QStringList *>(ctx)->append(QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt *>(stmt))));
        return 0;
    }, &statements);
    auto window = [&](qint64 first, int count) {
        QVector<Values> rows;
        cur->fetchWindow(first, count, rows);
        return rows;
    };
    // Record numbers start at 1 and vector indexes at 0, hence first - 1. mid() stops at the end
    // of the vector: for the window from 11990 it gives 11 rows, and the cursor must do the same.
    auto expected = [&](qint64 first, int count) { return order.mid(first - 1, count); };
    ASSERT_TRUE(cur->first());
    EXPECT_EQ(window(1, 40), expected(1, 40)) << "the first screen";
    EXPECT_EQ(window(3000, 40), expected(3000, 40)) << "near the start";
    // From record 1, 9000 steps lead to record 9001, which the windows below are placed around.
    for (int i = 0; i < 9000; ++i)
        ASSERT_TRUE(cur->next());
    EXPECT_EQ(cur->recNo(), 9001);
    struct Case {
        const char *name;
        qint64 first;
    };
    // 8962 + 39 = 9001, so the first window has the current record as its last row. The others
    // contain it, start at it, lie 499 records after it, or run into the end of the table.
    for (const Case &c : {Case{"ending at the current record", 8962}, Case{"around it", 8990}, Case{"from it", 9001},
                          Case{"after it", 9500}, Case{"to the end", n - 10}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(window(c.first, 40), expected(c.first, 40));
    }
    EXPECT_EQ(cur->current(), order[9000]) << "fetchWindow does not move the cursor";
    // A statement with this beginning is the one that reads the rowids of the whole order, so its
    // absence shows that the windows were read by key.
    const bool builtPositions = std::any_of(statements.begin(), statements.end(), [](const QString &s) {
        return s.startsWith(QLatin1String("SELECT rowid FROM"));
    });
    EXPECT_FALSE(builtPositions) << statements.join(QLatin1Char('\n')).toStdString();
    // A jump far from both builds the positions, and reads the same rows.
    ASSERT_TRUE(cur->first());
    EXPECT_EQ(window(10000, 40), expected(10000, 40));
    // Switched off before statements goes out of scope, because db lives on into TearDown and
    // would call back with a dangling address.
    sqlite3_trace_v2(db, 0, nullptr, nullptr);
}

// Regression: every post dropped the count and the positions, so the grid's repaint after it read the
// whole order again (a post froze the window for a tenth of a second on a million rows). An update
// through the cursor that leaves the order's key alone keeps both; one that moves the record does not.
TEST_F(SqliteDriverTest, AnUpdateThatKeepsTheKeyKeepsPositionsAndCount)
{
    constexpr int n = 6000;
    createNames(*conn, n);
    auto cur = conn->openTable(QStringLiteral("Names"), {{QStringLiteral("Name")}, {}, true, QStringLiteral("ByName")}, false);
    ASSERT_TRUE(cur->moveToRecNo(5000));   // builds the positions
    // Asks for the count before tracing starts, so that both count and positions are already known
    // when the update is made.
    EXPECT_EQ(cur->recordCount(), n);
    QStringList statements;
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, [](unsigned, void *ctx, void *stmt, void *) {
        static_cast<QStringList *>(ctx)->append(QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt *>(stmt))));
        return 0;
    }, &statements);
    // Recognizes both costly statements by their first words: the one that reads all positions and
    // the one that counts the rows.
    auto rereadWholeOrder = [&] {
        return std::any_of(statements.begin(), statements.end(), [](const QString &s) {
            return s.startsWith(QLatin1String("SELECT rowid FROM")) || s.startsWith(QLatin1String("SELECT COUNT(*)"));
        });
    };
    Values v = cur->current();
    const QString name = v[1].toString();
    // Plain is not part of the name order, so this change cannot move the record.
    v[2] = QStringLiteral("changed plain");
    cur->updateRecord(v);
    EXPECT_EQ(cur->recNo(), 5000);
    EXPECT_EQ(cur->recordCount(), n);
    QVector<Values> rows;
    // Reads records 4999 to 5001, so the changed one is rows[1]. Keeping the positions must not
    // mean keeping old row contents.
    cur->fetchWindow(4999, 3, rows);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1][2].toString(), QStringLiteral("changed plain"));
    EXPECT_FALSE(rereadWholeOrder()) << statements.join(QLatin1Char('\n')).toStdString();
    // Changing the key moves the record: its new number is found again.
    v = cur->current();
    // Sorts before all the names that begin with Name, so the record goes from place 5000 to place
    // 1.
    v[1] = QStringLiteral("AAAA first");
    cur->updateRecord(v);
    EXPECT_EQ(cur->recNo(), 1);
    EXPECT_EQ(cur->current()[1].toString(), QStringLiteral("AAAA first"));
    // The records that were 1 to 4999 are now 2 to 5000, so place 5000 holds Name004998 instead of
    // Name004999.
    ASSERT_TRUE(cur->moveToRecNo(5000));
    EXPECT_NE(cur->current()[1].toString(), name) << "the records after it moved up one place";
    sqlite3_trace_v2(db, 0, nullptr, nullptr);
}

// A record another writer changed or deleted since this cursor read it is never written over: the
// post is refused with the record left as the other writer left it; a post writes only the fields it
// changed, and after a refresh the same edit goes through.
TEST_F(SqliteDriverTest, APostOverARecordChangedElsewhereIsRefused)
{
    createNames(*conn, 10);
    auto cur = conn->openTable(QStringLiteral("Names"), {}, false);
    ASSERT_TRUE(cur->first());
    const qint64 id = cur->current()[0].toLongLong();
    // Joined as Name|Plain|Code, so value(1) of the split below is the Plain text as it was before
    // the edit.
    const QString before = raw(QStringLiteral("SELECT Name, Plain, Code FROM Names WHERE ID = %1").arg(id).toUtf8().constData()).join('|');
    // Another program changes the record under the cursor.
    rawExec(QStringLiteral("UPDATE Names SET Code = 'theirs' WHERE ID = %1").arg(id).toUtf8().constData());
    // The cursor has not read the row again, so v still holds the old Code. Only Plain is edited,
    // which means a post that wrote the whole row would undo the other change.
    Values v = cur->current();
    v[2] = QStringLiteral("mine");
    try {
        cur->updateRecord(v);
        ADD_FAILURE() << "the post wrote over another writer's change";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Record changed by another user"));
    }
    EXPECT_EQ(raw(QStringLiteral("SELECT Plain, Code FROM Names WHERE ID = %1").arg(id).toUtf8().constData()),
              QStringList({before.split('|').value(1), QStringLiteral("theirs")}))
        << "a refused post writes nothing";
    // SQLite reports 1 here when no transaction is open.
    EXPECT_EQ(sqlite3_get_autocommit(db), 1) << "the refused post left a transaction open";
    // After a refresh the cursor sees their change, and the edit goes through without undoing it.
    cur->refresh();
    // The edit has to start from the row as refreshed; the earlier copy still has the old Code in
    // it.
    v = cur->current();
    EXPECT_EQ(v[3].toString(), QStringLiteral("theirs"));
    v[2] = QStringLiteral("mine");
    cur->updateRecord(v);
    EXPECT_EQ(raw(QStringLiteral("SELECT Plain, Code FROM Names WHERE ID = %1").arg(id).toUtf8().constData()),
              QStringList({QStringLiteral("mine"), QStringLiteral("theirs")}));
    // Inside the user's transaction a refusal leaves that transaction as it was.
    conn->startTransaction();
    Values w = cur->current();
    w[2] = QStringLiteral("in transaction");
    cur->updateRecord(w);
    // Steps to the second record, leaving the update of the first one uncommitted in the open
    // transaction.
    ASSERT_TRUE(cur->next());
    Values gone = cur->current();
    ASSERT_EQ(gone[0].toLongLong(), id + 1);
    rawExec(QStringLiteral("DELETE FROM Names WHERE ID = %1").arg(id + 1).toUtf8().constData());
    gone[2] = QStringLiteral("x");
    EXPECT_THROW(cur->updateRecord(gone), EDBEngineError) << "a deleted record";
    EXPECT_TRUE(conn->inTransaction());
    conn->commit();
    // The update made before the refusal is still there after the commit, so the refusal rolled
    // back nothing of the user's work.
    EXPECT_EQ(raw(QStringLiteral("SELECT Plain FROM Names WHERE ID = %1").arg(id).toUtf8().constData()),
              QStringList{QStringLiteral("in transaction")});
}

// A query cursor holds its statement open between windows, and with it a read lock on the file. A
// write on another connection of this process (a query opened in the background runs on a clone of
// the database's connection) would wait for it and fail with "database is locked"; the reader lets
// go instead, and reads on correctly afterwards.
TEST_F(SqliteDriverTest, AWriteOnAnotherConnectionIsNotBlockedByAnOpenQueryCursor)
{
    constexpr int n = 3000;
    createNames(*conn, n);
    // Reader and writer each have a handle of their own. The fixture's connection would not do,
    // since SQLite does not make statements on one handle wait for each other's locks.
    std::unique_ptr<Connection> reader = openSqliteConnection(m_dir.file(QStringLiteral("t.sqlite")));
    std::unique_ptr<Connection> writer = openSqliteConnection(m_dir.file(QStringLiteral("t.sqlite")));
    auto q = reader->openQuery(QStringLiteral("SELECT ID, Plain FROM Names ORDER BY ID"), {});
    // Starts the statement and leaves it part way through its 3000 rows, which is the state that
    // holds the read lock.
    ASSERT_TRUE(q->first());
    EXPECT_EQ(q->current()[0].toInt(), 1);
    try {
        EXPECT_EQ(writer->execSql(QStringLiteral("UPDATE Names SET Plain = 'written' WHERE ID = 2000"), {}), 1);
    } catch (const std::exception &e) {
        FAIL() << "the write was refused: " << e.what();
    }
    // The cursor already stands on row 1, so the loop begins with ok = true and checks that row
    // before it steps. A row lost or repeated when the statement is resumed would break the match
    // with ID.
    int expected = 1;
    QString at2000;
    for (bool ok = true; ok; ok = q->next()) {
        ASSERT_EQ(q->current()[0].toInt(), expected);
        if (expected == 2000)
            at2000 = q->current()[1].toString();
        ++expected;
    }
    EXPECT_EQ(expected, n + 1);
    EXPECT_EQ(at2000, QStringLiteral("written")) << "rows past the window are read after the write";
}

// Date, time and timestamp columns of a file made by another tool: a stored value reads as the value
// SQLite's own date functions see in it, or fails with an error naming the field and the row; only a
// real NULL reads as NULL.
TEST_F(SqliteDriverTest, StoredDatesThatDoNotDecodeAreErrorsNamingFieldAndRow)
{
    rawExec("CREATE TABLE Foreign2 (id INTEGER PRIMARY KEY, Born DATE, Alarm TIME, Stamp TIMESTAMP)");
    struct Case {
        const char *column;
        const char *literal;    // the stored value, as SQL
        QVariant want;          // invalid: an error
    };
    const QVariant error;
    // The one moment that several notations below must all give.
    const QDateTime stamp(QDate(2001, 2, 3), QTime(4, 5, 6, 7));
    // Numbers are Julian days, which begin at noon: 2460310.5 is midnight on 1 January 2024,
    // 2460311 is noon that day and 2460311.25 is 18:00. An offset is converted to UTC, so 23:30 at
    // -02:00 falls on the next day and 05:05:06.007 at +01:00 is 04:05:06.007. A trailing space is
    // accepted and a leading one is not. 1700000000 lies beyond the range of Julian days SQLite
    // accepts, and the word now is refused as a stored value.
    const Case cases[] = {
        {"Born", "'2024-03-09'", QDate(2024, 3, 9)},
        {"Born", "'2024-03-09 '", QDate(2024, 3, 9)},
        {"Born", "'2024-03-09 10:11:12'", QDate(2024, 3, 9)},
        {"Born", "'2024-03-09T23:30:00-02:00'", QDate(2024, 3, 10)},
        {"Born", "2460310.5", QDate(2024, 1, 1)},
        {"Born", "2460311", QDate(2024, 1, 1)},
        {"Born", "'2024-13-45'", error},
        {"Born", "'2024-02-30'", error},
        {"Born", "'yesterday'", error},
        {"Born", "'now'", error},
        {"Born", "''", error},
        {"Born", "' 2024-03-09'", error},
        {"Born", "'2024-03-09x'", error},
        {"Born", "'12:00'", error},
        {"Born", "1700000000", error},
        {"Born", "X'00'", error},
        {"Alarm", "'07:08'", QTime(7, 8)},
        {"Alarm", "'07:08:09.1234'", QTime(7, 8, 9, 123)},
        {"Alarm", "'2024-03-09 07:08:09'", QTime(7, 8, 9)},
        {"Alarm", "2460311.25", QTime(18, 0)},
        {"Alarm", "'25:00'", error},
        {"Alarm", "'7:08'", error},
        {"Alarm", "'07:08:09.'", error},
        {"Alarm", "'2024-03-09'", error},
        {"Stamp", "'2001-02-03 04:05:06.007'", stamp},
        {"Stamp", "'2001-02-03T04:05:06.007Z'", stamp},
        {"Stamp", "'2001-02-03 05:05:06.007 +01:00'", stamp},
        {"Stamp", "'2001-02-03'", QDateTime(QDate(2001, 2, 3), QTime(0, 0))},
        {"Stamp", "2451944.6789", QDateTime(QDate(2001, 2, 4), QTime(4, 17, 36, 960))},
        {"Stamp", "'2001-02-03 04:05:06 later'", error},
        {"Stamp", "'2001-02-03 04:05+1:00'", error},
        {"Stamp", "'04:05:06'", error},
    };
    qint64 id = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.column) + " = " + c.literal);
        // A new id for each case, although the table holds one row at a time, so an error must
        // name this row's rowid and not just the number 1.
        ++id;
        rawExec("DELETE FROM Foreign2");
        // The literal goes into the SQL as it stands, so each case stores a number, a text or a
        // blob just as it is written in the array.
        rawExec(QByteArray("INSERT INTO Foreign2 (id, ") .append(c.column).append(") VALUES (")
                    .append(QByteArray::number(id)).append(", ").append(c.literal).append(")").constData());
        // The position follows the order of the columns in CREATE TABLE, which both the table
        // cursor and SELECT * use.
        const int col = QStringList{QStringLiteral("id"), QStringLiteral("Born"), QStringLiteral("Alarm"), QStringLiteral("Stamp")}
                            .indexOf(QLatin1String(c.column));
        for (const bool isTable : {true, false}) {
            SCOPED_TRACE(isTable ? "table" : "query");
            Values row;
            // Opening, moving and reading are all inside the try, as the test does not settle
            // which of them reports the bad value.
            try {
                auto cur = isTable ? conn->openTable(QStringLiteral("Foreign2"), {}, true)
                                   : conn->openQuery(QStringLiteral("SELECT * FROM Foreign2"), {});
                ASSERT_TRUE(cur->first());
                row = cur->current();
            } catch (const EDBEngineError &e) {
                EXPECT_FALSE(c.want.isValid()) << e.Message().toStdString();
                EXPECT_TRUE(e.Message().contains(QStringLiteral("Field '%1'").arg(QLatin1String(c.column)))) << e.Message().toStdString();
                // A table cursor can name the rowid, while a query result has only the position of
                // the row, which is 1 here.
                const QString where = isTable ? QStringLiteral("rowid %1").arg(id) : QStringLiteral("row 1");
                EXPECT_TRUE(e.Message().contains(where)) << e.Message().toStdString();
                // No row was read, so the comparisons below do not apply.
                continue;
            }
            ASSERT_TRUE(c.want.isValid()) << "read as " << row[col].toString().toStdString();
            EXPECT_EQ(row[col], c.want);
            // The INSERT leaves the other two date columns out, so they are NULL and must not be
            // taken for values that fail to decode.
            for (int other = 1; other < 4; ++other)
                if (other != col)
                    EXPECT_TRUE(row[other].isNull()) << "a real NULL stays NULL";
        }
    }
}
