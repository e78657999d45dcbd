// The STANDARD driver over a folder of real table files: listing, opening in an order, seeks, edits,
// Local SQL with the query builder's statements, transactions.
#include "platform/core/Exception.h"
#include "platform/core/FileLayer.h"
#include "platform/engine/Driver.h"
#include "platform/engine/desktop/DesktopDriver.h"
#include "support/SampleData.h"
#include "support/TempDir.h"

#include <QDate>
#include <QDir>
#include <gtest/gtest.h>

using namespace vandra;
using namespace vandra::engine;

namespace {

std::unique_ptr<Connection> standard(const QString &folder)
{
    return connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), folder}});
}

// Reads from first() and stops at the end or once max values are in, so the result is a prefix of
// the cursor's order. The cursor is left wherever the loop stopped.
QStringList column(Cursor &c, int field, int max = 1000)
{
    QStringList out;
    for (bool ok = c.first(); ok && out.size() < max; ok = c.next())
        out << c.current().value(field).toString();
    return out;
}

QVector<Values> rows(Cursor &c)
{
    QVector<Values> out;
    for (bool ok = c.first(); ok; ok = c.next())
        out << c.current();
    return out;
}

// gtest builds a new fixture object for each test, so each starts with freshly written files and
// one test's edits do not reach another.
class SampleFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The files are written before the connection opens the folder. The counts returned here
        // let the tests compare record totals without fixed numbers.
        counts = vandra::test::writeSampleFolder(dir.path());
        conn = standard(dir.path());
    }
    test::TempDir dir;
    vandra::test::SampleCounts counts;
    std::unique_ptr<Connection> conn;
};

} // namespace

TEST_F(SampleFolder, ListsTablesWithAndWithoutExtensionsButNoCompanions)
{
    // Stray files that are not tables must not be listed: a text file without schema, index files.
    fs::atomicWrite(dir.file(QStringLiteral("readme.txt")), "not a table");
    // The whole list is compared, so a companion file showing up would fail the test, as would a
    // different sort order.
    EXPECT_EQ(conn->tableNames({}, true, false),
              (QStringList{"Cities.txt", "Customer.dbf", "Items.db", "Parts.db"}));
    EXPECT_EQ(conn->tableNames({}, false, false), (QStringList{"Cities", "Customer", "Items", "Parts"}));
    EXPECT_EQ(conn->tableNames(QStringLiteral("C*"), true, false), (QStringList{"Cities.txt", "Customer.dbf"}));
    // The lookup ignores case and fills in a missing extension: parts finds Parts.db.
    EXPECT_TRUE(conn->tableExists(QStringLiteral("parts")));
    EXPECT_TRUE(conn->tableExists(QStringLiteral("PARTS.DB")));
    EXPECT_FALSE(conn->tableExists(QStringLiteral("Nothing")));
}

TEST_F(SampleFolder, OpensEachFormatWithItsRecordsAndIndexes)
{
    struct Case {
        const char *table;
        int records;
        int indexes;
    } cases[] = {{"Parts.db", counts.parts, 2}, {"Items", counts.items, 2}, {"Customer.dbf", counts.customers, 3},
                 {"Cities.txt", counts.cities, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        auto cur = conn->openTable(QLatin1String(c.table), {}, true);
        EXPECT_EQ(cur->recordCount(), c.records);
        EXPECT_EQ(rows(*cur).size(), c.records);
        EXPECT_EQ(conn->describeTable(QLatin1String(c.table)).indexes.size(), c.indexes);
    }
}

TEST_F(SampleFolder, OrdersAndSeeksByIndexKeepingTheCurrentRecord)
{
    auto cur = conn->openTable(QStringLiteral("Customer.dbf"), {}, false);
    ASSERT_TRUE(cur->first());
    OrderSpec byCompany;
    byCompany.fields = {QStringLiteral("Company")};
    byCompany.caseInsensitive = true;

    ASSERT_TRUE(cur->locate({QStringLiteral("CustNo")}, {1017}, {}));
    const QString company = cur->current().value(1).toString();
    // The cursor stands on customer 1017 when the order changes; it has to find that record's new
    // place instead of keeping the old position number.
    cur->setOrder(byCompany);
    EXPECT_EQ(cur->current().value(0).toInt(), 1017) << "order change lost the current record";

    QStringList companies = column(*cur, 1);
    QStringList sorted = companies;
    // The walked list is its own yardstick: a stable sort leaves an ordered list untouched, so
    // equal companies in either order do not fail the test.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(companies, sorted);

    // Nearest: a partial, lower-case key lands on the first company at or after it.
    ASSERT_TRUE(cur->seek({QStringLiteral("juni")}, SeekMode::Nearest));
    EXPECT_TRUE(cur->current().value(1).toString().startsWith(QStringLiteral("Juniper")));
    // Empty key: the first record of the order.
    ASSERT_TRUE(cur->seek({QString()}, SeekMode::Nearest));
    EXPECT_EQ(cur->current().value(1).toString(), companies.first());
    // Past the end: no record.
    EXPECT_FALSE(cur->seek({QStringLiteral("zzzz")}, SeekMode::Nearest));
    EXPECT_FALSE(cur->hasCurrent());
    // A company starting with Juniper exists, yet Exact needs the full value, so a prefix that is
    // good enough for Nearest fails here.
    EXPECT_FALSE(cur->seek({QStringLiteral("Juni")}, SeekMode::Exact));
    ASSERT_TRUE(cur->seek({company}, SeekMode::Exact));
}

TEST_F(SampleFolder, BookmarksSurviveAnOrderChange)
{
    auto cur = conn->openTable(QStringLiteral("Parts"), {}, true);
    ASSERT_TRUE(cur->moveToRecNo(17));
    const Values record = cur->current();
    // The mark has to identify the record and not position 17, because by Name that position may
    // hold a different part. The later first() moves away so that the jump has work to do.
    const QByteArray mark = cur->bookmark();
    OrderSpec byName;
    byName.fields = {QStringLiteral("Name")};
    cur->setOrder(byName);
    cur->first();
    ASSERT_TRUE(cur->gotoBookmark(mark));
    EXPECT_EQ(cur->current(), record);
}

TEST_F(SampleFolder, LocateOptions)
{
    auto cur = conn->openTable(QStringLiteral("Customer.dbf"), {}, true);
    struct Case {
        const char *value;
        // The last flag is the expected outcome. Atlas fails as a full value and passes as a
        // partial key, while atl needs both options, since the stored name starts with a capital.
        bool caseInsensitive, partial, found;
    } cases[] = {
        {"Atlas Trading", false, false, true}, {"atlas trading", false, false, false}, {"atlas trading", true, false, true},
        {"Atlas", false, false, false},        {"Atlas", false, true, true},           {"atl", true, true, true},
        {"atl", false, true, false},           {"Nobody", true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        LocateOptions o;
        o.caseInsensitive = c.caseInsensitive;
        o.partialKey = c.partial;
        // Each case starts from the first record, so the place where the one before ended has no
        // influence.
        cur->first();
        EXPECT_EQ(cur->locate({QStringLiteral("Company")}, {QLatin1String(c.value)}, o), c.found);
        if (c.found) {
            EXPECT_TRUE(cur->current().value(1).toString().startsWith(QLatin1String(c.value), Qt::CaseInsensitive));
        }
    }
}

TEST_F(SampleFolder, EditsAreWrittenToTheFilesAndSeenAfterReopening)
{
    {
        // The cursor lives in this block so that it is flushed and destroyed before the table is
        // opened again.
        auto cur = conn->openTable(QStringLiteral("Parts.db"), {}, false);
        ASSERT_TRUE(cur->seek({QStringLiteral("P0100")}, SeekMode::Exact));
        Values v = cur->current();
        v[1] = QStringLiteral("Renamed part");
        cur->updateRecord(v);
        EXPECT_EQ(cur->current().value(1).toString(), QStringLiteral("Renamed part"));
        // P0000 sorts before the other codes, so in key order the new record becomes number 1
        // rather than the last. The values follow the field order, with a null at the end.
        cur->insertRecord({QStringLiteral("P0000"), QStringLiteral("First"), QStringLiteral("New"), 1.25, QDate(2024, 5, 6), QVariant()});
        EXPECT_EQ(cur->recNo(), 1) << "a keyed table keeps key order";
        // P0114 is the code after P0107 in the sample, so the delete must bring it under the
        // cursor.
        ASSERT_TRUE(cur->seek({QStringLiteral("P0107")}, SeekMode::Exact));
        cur->deleteRecord();
        EXPECT_EQ(cur->current().value(0).toString(), QStringLiteral("P0114")) << "delete moves to the next record";
        cur->flush();
    }
    // Opening through a new connection reads what reached the files. That connection is a
    // temporary destroyed at the end of this statement, so the cursor has to work without it.
    auto again = standard(dir.path())->openTable(QStringLiteral("Parts.db"), {}, true);
    EXPECT_EQ(again->recordCount(), counts.parts);   // one added, one deleted
    ASSERT_TRUE(again->seek({QStringLiteral("P0100")}, SeekMode::Exact));
    EXPECT_EQ(again->current().value(1).toString(), QStringLiteral("Renamed part"));
    EXPECT_FALSE(again->seek({QStringLiteral("P0107")}, SeekMode::Exact));
    ASSERT_TRUE(again->first());
    // The first record is the inserted P0000, so its date checks that insert's round trip through
    // the file.
    EXPECT_EQ(again->current().value(4).toDate(), QDate(2024, 5, 6));
}

TEST_F(SampleFolder, LocalSqlRunsTheBuildersStatements)
{
    // The generated statement quotes table names with their extension and writes string values in
    // double quotes, which stay literals.
    auto q = conn->openQuery(QStringLiteral(
        "SELECT \"Parts.db\".\"Name\", \"Items.db\".\"Qty\" FROM \"Parts.db\" ,\"Items.db\" "
        "WHERE ((\"Parts.db\".\"State\"= \"New\")) AND ((\"Parts.db\".\"Code\" = \"Items.db\".\"Code\")) "
        "ORDER BY \"Parts.db\".\"Name\""), {});
    // The same join is counted in another form, with JOIN and a single-quoted literal, to give the
    // expected number of rows for the comma join above.
    auto direct = conn->openQuery(QStringLiteral(
        "SELECT COUNT(*) FROM Items i JOIN Parts p ON p.Code = i.Code WHERE p.State = 'New'"), {});
    ASSERT_TRUE(direct->first());
    const int expected = direct->current().value(0).toInt();
    // Without this, two empty results would count as agreement.
    EXPECT_GT(expected, 0);
    EXPECT_EQ(rows(*q).size(), expected);

    auto upper = conn->openQuery(QStringLiteral("SELECT UPPER(\"Customer.dbf\".\"Company\") FROM \"Customer.dbf\" "
                                                "WHERE UPPER(\"Customer.dbf\".\"Company\") LIKE \"ATLAS%\""), {});
    const auto found = rows(*upper);
    ASSERT_FALSE(found.isEmpty());
    for (const Values &r : found)
        EXPECT_TRUE(r.value(0).toString().startsWith(QStringLiteral("ATLAS")));

    // Dates come back as dates, money as numbers, across formats in one join.
    auto typed = conn->openQuery(QStringLiteral("SELECT p.Added, p.Price, c.Since FROM Parts p, Items i, Customer c "
                                                "WHERE p.Code = i.Code AND c.CustNo = i.CustNo LIMIT 1"), {});
    ASSERT_TRUE(typed->first());
    // The type is checked and not just the value, since a date returned as text could still
    // convert.
    EXPECT_EQ(typed->current().value(0).typeId(), QMetaType::QDate);
    EXPECT_EQ(typed->current().value(2).typeId(), QMetaType::QDate);
    EXPECT_GT(typed->current().value(1).toDouble(), 0.0);
}

TEST_F(SampleFolder, SqlErrorsKeepTheEnginesText)
{
    try {
        // The error has to come from openQuery() itself, before a record is asked for.
        conn->openQuery(QStringLiteral("SELECT Nope FROM Parts"), {});
        FAIL() << "bad column accepted";
    } catch (const EDBEngineError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Nope"))) << e.what();
    }
}

TEST_F(SampleFolder, SqlWritesGoToTheTableFiles)
{
    EXPECT_EQ(conn->execSql(QStringLiteral("UPDATE \"Customer.dbf\" SET City = 'Oslo' WHERE CustNo = 1003"), {}), 1);
    // A separate connection reads the table, so the new city must have reached the file and not
    // just conn's own state.
    auto cur = standard(dir.path())->openTable(QStringLiteral("Customer.dbf"), {}, true);
    ASSERT_TRUE(cur->locate({QStringLiteral("CustNo")}, {1003}, {}));
    EXPECT_EQ(cur->current().value(2).toString(), QStringLiteral("Oslo"));
}

TEST_F(SampleFolder, RollbackPutsTheFilesBack)
{
    // The raw bytes are kept because one delete and one insert can balance out in a record count,
    // while a byte comparison also covers the header and the deletion marks.
    const QByteArray before = fs::readFile(dir.file(QStringLiteral("Customer.dbf")));
    conn->startTransaction();
    {
        auto cur = conn->openTable(QStringLiteral("Customer.dbf"), {}, false);
        cur->first();
        cur->deleteRecord();
        cur->insertRecord({5000, QStringLiteral("Temp"), QStringLiteral("Nowhere"), QDate(2020, 1, 1), 0.0, QStringLiteral("memo")});
    }
    // A table created inside the transaction must disappear as well, not just the changes to
    // existing ones.
    TableDesc extra{QStringLiteral("Extra.dbf"), {FieldDesc{QStringLiteral("A"), ftString, 5}}, {}};
    conn->createTable(extra);
    conn->rollback();
    EXPECT_EQ(fs::readFile(dir.file(QStringLiteral("Customer.dbf"))), before);
    EXPECT_FALSE(conn->tableExists(QStringLiteral("Extra.dbf")));
    // Hidden folders are listed too, so a leftover whose name starts with a dot would also be
    // noticed.
    EXPECT_FALSE(QDir(dir.path()).entryList(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot).size()) << "journal left behind";

    // Starting again on the same connection shows that rollback() ended the first transaction and
    // left the connection usable.
    conn->startTransaction();
    {
        auto cur = conn->openTable(QStringLiteral("Customer.dbf"), {}, false);
        cur->first();
        cur->deleteRecord();
    }
    conn->commit();
    EXPECT_EQ(conn->openTable(QStringLiteral("Customer.dbf"), {}, true)->recordCount(), counts.customers - 1);
}

TEST(DesktopDriver, CreatesByExtensionAndRefusesWhatAFormatCannotHold)
{
    test::TempDir dir;
    auto conn = standard(dir.path());
    TableDesc t{QStringLiteral("NoExt"), {FieldDesc{QStringLiteral("Name"), ftString, 10}}, {}};
    conn->createTable(t);
    EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("NoExt.db")))) << "a name without extension takes .db";
    // The name resolves to the existing NoExt.db, so a second create must fail and not overwrite
    // it.
    EXPECT_THROW(conn->createTable(t), EDBEngineError);

    TableDesc blob{QStringLiteral("Pics.txt"), {FieldDesc{QStringLiteral("Picture"), ftGraphic, 0}}, {}};
    try {
        conn->createTable(blob);
        FAIL() << "an ASCII table accepted a graphic field";
    } catch (const EDBEngineError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Picture"))) << e.what();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("ftGraphic"))) << e.what();
    }
    // A refused table may leave neither its data file nor its schema, whether the check comes
    // before writing or the files are removed afterwards.
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("Pics.txt"))));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("Pics.sch"))));
}

TEST(DesktopDriver, MissingFolderOrTableIsAClearError)
{
    // The folder is checked when connecting, not at the first table access.
    EXPECT_THROW(standard(QStringLiteral("/nonexistent/folder")), EDBEngineError);
    test::TempDir dir;
    try {
        standard(dir.path())->openTable(QStringLiteral("Ghost.db"), {}, true);
        FAIL();
    } catch (const EDBEngineError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Ghost.db"))) << e.what();
    }
}

// What capabilities() says of expression indexes holds for the table type a folder defaults to: a
// dBASE table keeps one as a tag of its .MDX (and orders by it), Paradox and ASCII tables refuse it,
// naming the index and the format, and leave no file behind.
TEST(DesktopDriver, ExpressionIndexCapabilityIsWhatCreateTableDoesPerTableType)
{
    struct Case {
        const char *defaultDriver;
        const char *format;
    };
    const Case cases[] = {{"PARADOX", "Paradox"}, {"DBASE", "dBASE"}, {"ASCIIDRV", "ASCII"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.defaultDriver);
        test::TempDir dir;
        auto conn = connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), dir.path()},
                                                         {QStringLiteral("DEFAULT DRIVER"), QLatin1String(c.defaultDriver)}});
        // The claim is read before createTable() and becomes the expected outcome, so the test
        // holds no list of its own saying which formats accept the index.
        const bool claimed = bool(conn->capabilities().indexOptions & ixExpression);
        // Expr has no extension, so DEFAULT DRIVER decides the table's format.
        TableDesc t{QStringLiteral("Expr"), {FieldDesc{QStringLiteral("NAME"), ftString, 12}}, {}};
        t.indexes << IndexDesc{QStringLiteral("BYUPPER"), {}, QStringLiteral("UPPER(NAME)"), ixExpression, {}};
        QString refused;
        try {
            conn->createTable(t);
        } catch (const EDatabaseError &e) {
            refused = e.Message();
        }
        // refused stays empty when createTable() succeeds. Comparing it with claimed catches both
        // a promised index that is refused and an unpromised one that is accepted.
        EXPECT_EQ(refused.isEmpty(), claimed) << refused.toStdString();
        if (!claimed) {
            EXPECT_TRUE(refused.contains(QLatin1String("BYUPPER")) && refused.contains(QLatin1String("UPPER(NAME)"))
                        && refused.contains(QLatin1String(c.format)))
                << refused.toStdString();
            EXPECT_TRUE(dir.entries().filter(QStringLiteral("Expr"), Qt::CaseInsensitive).isEmpty()) << dir.entries().join(' ').toStdString();
            continue;
        }
        auto cur = conn->openTable(QStringLiteral("Expr"), {{}, {}, false, QStringLiteral("BYUPPER")}, false);
        for (const char *name : {"delta", "Alpha", "charlie", "Bravo"})
            cur->insertRecord({QLatin1String(name)});
        cur->refresh();
        QStringList walked;
        for (bool ok = cur->first(); ok; ok = cur->next())
            walked << cur->current().value(0).toString();
        // The keys are ALPHA, BRAVO, CHARLIE and DELTA, so the walk must differ from the insert
        // order delta, Alpha, charlie, Bravo.
        EXPECT_EQ(walked, (QStringList{"Alpha", "Bravo", "charlie", "delta"}));
    }
}
