// The STANDARD cursor over dBASE tables in the order of a tag of their .MDX / .CDX: it walks the
// index (a FOR filter's records only), seeks, locates and counts through it, keeps bookmarks, and
// after its own writes and others' stands on the right record while every tag stays true.
#include "support/QtPrinters.h"
#include "support/EngineDescs.h"
#include "platform/core/Exception.h"
#include "platform/core/FileLayer.h"
#include "platform/engine/Driver.h"
#include "platform/engine/desktop/DesktopDriver.h"
#include "platform/engine/desktop/dbase/DbfTable.h"
#include "support/TempDir.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using namespace vandra;
using namespace vandra::engine;

namespace {

using vandra::test::field;
using vandra::test::index;

std::unique_ptr<Connection> standard(const QString &folder)
{
    return connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), folder}});
}

// The spec carries the tag's name as well as its fields and flags, so the descriptor passed in
// must match one created in SetUp.
OrderSpec orderOf(const IndexDesc &ix)
{
    OrderSpec o;
    o.fields = ix.fieldList();
    o.indexName = ix.name;
    o.caseInsensitive = ix.options.testFlag(ixCaseInsensitive);
    // ixDescending belongs to the index as a whole while OrderSpec takes a flag per field, so it
    // is repeated: CITY;NAME without the option gives two false entries.
    for (int i = 0; i < o.fields.size(); ++i)
        o.descending << ix.options.testFlag(ixDescending);
    return o;
}

// A table of 800 people with tags on NAME (case-insensitive), CITY+NAME, and AMOUNT (descending).
class IndexedCursor : public ::testing::Test
{
protected:
    // The tags are created with the empty table, before the records, so the 800 inserts have to
    // keep three tags up to date as they go.
    void SetUp() override
    {
        conn = standard(dir.path());
        TableDesc d{QStringLiteral("people.dbf"),
                    {field("ID", ftInteger), field("NAME", ftString, 12), field("CITY", ftString, 10), field("AMOUNT", ftFloat)},
                    {index("BYNAME", "NAME", ixCaseInsensitive), index("BYCITY", "CITY;NAME"), index("BYAMOUNT", "AMOUNT", ixDescending)}};
        conn->createTable(d);
        ASSERT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("people.mdx"))));
        auto cur = conn->openTable(QStringLiteral("people.dbf"), {}, false);
        QRandomGenerator rng(21);
        static const char *const cities[] = {"Oslo", "Lyon", "Graz", "Cork", "Brno"};
        for (int i = 1; i <= 800; ++i) {
            QString name;
            // Lengths run from 1 to 7, as bounded(7) gives 0 to 6, and fit the 12-character field.
            // About one name in seven is a single letter, so many share a key once case is
            // ignored, which exercises duplicate keys.
            for (int k = 0, n = 1 + int(rng.bounded(7)); k < n; ++k)
                name += QChar(rng.bounded(2) ? 'a' + int(rng.bounded(26)) : 'A' + int(rng.bounded(26)));
            cur->insertRecord({i, name, QLatin1String(cities[rng.bounded(5)]), double(rng.bounded(100000)) / 100});
        }
    }

    // Every live record as the test sorts it for a tag (ties by ID, which is the record order).
    QVector<Values> sorted(const QString &tagName)
    {
        // A second, read-only cursor does the reading, so the cursor under test is not moved. The
        // table is read again on each call, so a call after edits returns the edited records.
        auto cur = conn->openTable(QStringLiteral("people.dbf"), {}, true);
        QVector<Values> all;
        for (bool ok = cur->first(); ok; ok = cur->next())
            all << cur->current();
        // The pair lets one comparison serve text and number tags: the half a tag does not use is
        // constant and ties. Amounts are negated for the descending tag, so 12.5 becomes -12.5 and
        // sorts before 3, which becomes -3.
        const auto key = [&](const Values &v) -> std::pair<QString, double> {
            if (tagName == QLatin1String("BYNAME"))
                return {v[1].toString().toUpper(), 0};
            // Padding the city to its field width of 10 keeps the name from running into it, so
            // city decides first and name breaks ties.
            if (tagName == QLatin1String("BYCITY"))
                return {v[2].toString().leftJustified(10) + v[1].toString(), 0};
            return {QString(), -v[3].toDouble()};
        };
        std::stable_sort(all.begin(), all.end(), [&](const Values &a, const Values &b) { return key(a) < key(b); });
        return all;
    }

    // The walk starts with first() and ends on a failed next(), so the caller's position is lost
    // and it must reposition before using the current record.
    static QVector<Values> walk(Cursor &cur)
    {
        QVector<Values> out;
        for (bool ok = cur.first(); ok; ok = cur.next())
            out << cur.current();
        return out;
    }

    // Compares keys only: records of equal keys may come in either order.
    static void expectSameKeys(const QVector<Values> &walked, const QVector<Values> &expected, int column, bool ci)
    {
        // The size check has to be fatal and come first, because the loop indexes expected up to
        // walked's size. ASSERT leaves this helper only, so the calling test carries on after a
        // failure.
        ASSERT_EQ(walked.size(), expected.size());
        for (int i = 0; i < walked.size(); ++i) {
            const QString a = walked[i][column].toString(), b = expected[i][column].toString();
            ASSERT_EQ(ci ? a.toUpper() : a, ci ? b.toUpper() : b) << "position " << i;
        }
    }

    test::TempDir dir;
    std::unique_ptr<Connection> conn;
};

} // namespace

TEST_F(IndexedCursor, WalksSeeksAndCountsThroughTheIndex)
{
    const IndexDesc byName = index("BYNAME", "NAME", ixCaseInsensitive);
    auto cur = conn->openTable(QStringLiteral("people.dbf"), orderOf(byName), false);
    const QVector<Values> expected = sorted(QStringLiteral("BYNAME"));
    expectSameKeys(walk(*cur), expected, 1, true);
    QVector<Values> back;
    for (bool ok = cur->last(); ok; ok = cur->prior())
        back.prepend(cur->current());
    expectSameKeys(back, expected, 1, true);

    // A seek lands on the first name at or after the key, case-insensitively as the tag orders.
    ASSERT_TRUE(cur->seek({QStringLiteral("m")}, SeekMode::Nearest));
    // The expected landing place comes from a plain scan of the sorted list. The key m counts as
    // M, so a name like Ma qualifies and Lz does not.
    const auto firstM = std::find_if(expected.begin(), expected.end(), [](const Values &v) { return v[1].toString().toUpper() >= QStringLiteral("M"); });
    EXPECT_EQ(cur->current()[1].toString().toUpper(), (*firstM)[1].toString().toUpper());
    const Values target = expected[400];
    ASSERT_TRUE(cur->seek({target[1]}, SeekMode::Exact));
    EXPECT_EQ(cur->current()[1].toString().toUpper(), target[1].toString().toUpper());
    // Positions come with the seek: the record's place in the order.
    const qint64 at = cur->recNo();
    // recNo() counts from 1 and the list from 0, so position 401 is expected[400]. The check goes
    // through at rather than 400 because the seek may land on a different record with the same
    // name.
    EXPECT_EQ(expected[int(at - 1)][1].toString().toUpper(), target[1].toString().toUpper());
    EXPECT_FALSE(cur->seek({QStringLiteral("zzzzzzzzzzz")}, SeekMode::Exact));
    EXPECT_EQ(cur->recNo(), at) << "a failed exact seek leaves the cursor where it was";
    ASSERT_TRUE(cur->next());
    EXPECT_EQ(cur->recNo(), at + 1);

    EXPECT_EQ(cur->recordCount(), 800);
    ASSERT_TRUE(cur->moveToRecNo(700));
    EXPECT_EQ(cur->current()[1].toString().toUpper(), expected[699][1].toString().toUpper());
    QVector<Values> window;
    // The start is a 1-based position, so the window holds places 10 to 14, which are expected[9]
    // to expected[13].
    cur->fetchWindow(10, 5, window);
    ASSERT_EQ(window.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(window[i][1].toString().toUpper(), expected[9 + i][1].toString().toUpper());

    // Locate on the tag's field, and on another field.
    ASSERT_TRUE(cur->locate({QStringLiteral("ID")}, {expected[42][0]}, {}));
    EXPECT_EQ(cur->current(), expected[42]);
    const QByteArray mark = cur->bookmark();
    ASSERT_TRUE(cur->first());
    ASSERT_TRUE(cur->gotoBookmark(mark));
    EXPECT_EQ(cur->current(), expected[42]);
    // The jump must also restore the place in the index, or next() would not continue with the
    // following key.
    ASSERT_TRUE(cur->next());
    EXPECT_EQ(cur->current()[1].toString().toUpper(), expected[43][1].toString().toUpper());
}

TEST_F(IndexedCursor, EveryTagOrdersTheTableAsItsKeySorts)
{
    for (const IndexDesc &ix : {index("BYCITY", "CITY;NAME"), index("BYAMOUNT", "AMOUNT", ixDescending)}) {
        SCOPED_TRACE(ix.name.toStdString());
        auto cur = conn->openTable(QStringLiteral("people.dbf"), orderOf(ix), true);
        const QVector<Values> expected = sorted(ix.name);
        const QVector<Values> walked = walk(*cur);
        ASSERT_EQ(walked.size(), expected.size());
        for (int i = 0; i < walked.size(); ++i) {
            if (ix.name == QLatin1String("BYCITY"))
                ASSERT_EQ(walked[i][2].toString() + '|' + walked[i][1].toString(), expected[i][2].toString() + '|' + expected[i][1].toString()) << i;
            else
                ASSERT_EQ(walked[i][3].toDouble(), expected[i][3].toDouble()) << i;
        }
    }
    // A seek on the first field of two.
    auto cur = conn->openTable(QStringLiteral("people.dbf"), orderOf(index("BYCITY", "CITY;NAME")), true);
    ASSERT_TRUE(cur->seek({QStringLiteral("Graz")}, SeekMode::Exact));
    EXPECT_EQ(cur->current()[2].toString(), QStringLiteral("Graz"));
    // The seek must land on the first of the Graz entries, since one step back has to reach Cork:
    // the cities sort as Brno, Cork, Graz, Lyon, Oslo.
    ASSERT_TRUE(cur->prior());
    EXPECT_EQ(cur->current()[2].toString(), QStringLiteral("Cork"));
}

// Inserts, key changes and deletes through the cursor: it stands on the written record (or the next
// one) in the index's order, and a fresh cursor walks each tag as the key sorts, without the deleted.
TEST_F(IndexedCursor, WritesThroughTheCursorKeepItsPlaceAndEveryTagTrue)
{
    const IndexDesc byName = index("BYNAME", "NAME", ixCaseInsensitive);
    auto cur = conn->openTable(QStringLiteral("people.dbf"), orderOf(byName), false);
    ASSERT_TRUE(cur->canModify());
    cur->insertRecord({9001, QStringLiteral("Mmmm"), QStringLiteral("Oslo"), 1.5});
    EXPECT_EQ(cur->current()[0].toInt(), 9001);
    ASSERT_TRUE(cur->next());
    EXPECT_GE(cur->current()[1].toString().toUpper(), QStringLiteral("MMMM"));
    ASSERT_TRUE(cur->seek({QStringLiteral("Mmmm")}, SeekMode::Exact));
    // The seek shows the new key can be found; locating by ID then pins record 9001 itself, in
    // case another name equals it apart from case.
    ASSERT_TRUE(cur->locate({QStringLiteral("ID")}, {9001}, {}));
    cur->updateRecord({9001, QStringLiteral("Aaaa"), QStringLiteral("Oslo"), 2.5});
    EXPECT_EQ(cur->current()[0].toInt(), 9001);
    EXPECT_EQ(cur->current()[1].toString(), QStringLiteral("Aaaa"));
    if (cur->prior())
        EXPECT_LE(cur->current()[1].toString().toUpper(), QStringLiteral("AAAA"));
    QRandomGenerator rng(4);
    for (int i = 0; i < 200; ++i) {
        // bounded(n) gives 0 to n-1, so adding 1 covers positions 1 to n. The count is read again
        // each round because deletes shrink it.
        ASSERT_TRUE(cur->moveToRecNo(1 + qint64(rng.bounded(quint32(cur->recordCount())))));
        const Values was = cur->current();
        if (i % 3 == 0) {
            cur->deleteRecord();
            // Deleting the last record in the order may leave no current record, so both outcomes
            // pass as long as the deleted ID is not still current.
            EXPECT_TRUE(!cur->hasCurrent() || cur->current()[0] != was[0]);
        } else {
            Values changed = was;
            // New names and amounts touch the keys of all three tags, as BYCITY contains NAME too.
            // Names run from N0 to N999 and may repeat.
            changed[1] = QStringLiteral("N%1").arg(rng.bounded(1000));
            changed[3] = double(rng.bounded(1000));
            cur->updateRecord(changed);
            EXPECT_EQ(cur->current()[1], changed[1]);
            EXPECT_EQ(cur->current()[0], was[0]);
        }
    }
    // 800 records from SetUp plus the inserted one make 801. The deletes fall on i = 0, 3 and so
    // on to 198, which is 67, leaving 734.
    EXPECT_EQ(cur->recordCount(), 801 - 67);
    for (const IndexDesc &ix : {byName, index("BYAMOUNT", "AMOUNT", ixDescending)}) {
        SCOPED_TRACE(ix.name.toStdString());
        auto fresh = conn->openTable(QStringLiteral("people.dbf"), orderOf(ix), true);
        const QVector<Values> expected = sorted(ix.name);
        const QVector<Values> walked = walk(*fresh);
        ASSERT_EQ(walked.size(), expected.size());
        if (ix.name == QLatin1String("BYNAME"))
            expectSameKeys(walked, expected, 1, true);
        else
            for (int i = 0; i < walked.size(); ++i)
                ASSERT_EQ(walked[i][3].toDouble(), expected[i][3].toDouble()) << i;
    }
    // The index file itself, read by the codec: every record once (deleted ones stay in a dBASE index).
    auto file = openDbfTable(dir.file(QStringLiteral("people.dbf")), true);
    std::vector<std::int64_t> recNos;
    // The numbers arrive in the index's own order, so they are sorted before the comparison.
    // BYCITY is read because the loop above did not walk it after the edits.
    file->openIndex(QStringLiteral("BYCITY"))->collect(recNos);
    std::sort(recNos.begin(), recNos.end());
    std::vector<std::int64_t> all(std::size_t(file->recordCount()));
    // The codec numbers records from 0, unlike the cursor, so 801 records give 0 to 800. A missing
    // or doubled entry makes the lists differ.
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(recNos, all);
}

// Another connection's appends are in the index after a refresh, the cursor still on its record.
TEST_F(IndexedCursor, RefreshSeesOthersWritesInTheIndex)
{
    const IndexDesc byName = index("BYNAME", "NAME", ixCaseInsensitive);
    auto cur = conn->openTable(QStringLiteral("people.dbf"), orderOf(byName), true);
    ASSERT_TRUE(cur->moveToRecNo(500));
    const Values here = cur->current();
    {
        // The block destroys the other cursor and connection before the refresh, so the writer has
        // finished with the files by then.
        auto other = standard(dir.path());
        auto w = other->openTable(QStringLiteral("people.dbf"), {}, false);
        w->insertRecord({7001, QStringLiteral("!first"), QStringLiteral("Oslo"), 0.0});
    }
    cur->refresh();
    // The exclamation mark sorts before letters, so the new record goes first and the one held at
    // position 500 now belongs at 501. Comparing values catches a cursor that merely kept its old
    // number.
    EXPECT_EQ(cur->current(), here);
    ASSERT_TRUE(cur->first());
    EXPECT_EQ(cur->current()[0].toInt(), 7001);
    EXPECT_EQ(cur->recordCount(), 801);
}

// A tag with a FOR filter orders only the records it holds: rooms.cdx's AUDIO tag holds the rooms of
// facility "Audio", by room name.
TEST(IndexedCursorRealWorld, AFilteredTagShowsTheRecordsItHolds)
{
    const QString folder = QStringLiteral(VANDRA_SOURCE_DIR "/../shared/fixtures/realworld/dbase/dbd-xbase");
    if (!QFileInfo::exists(folder + QStringLiteral("/rooms.dbf")))
        GTEST_SKIP() << "fixture missing";
    test::TempDir dir;
    // The files are copied because the table is opened for writing below, and the fixture must
    // stay as it is.
    for (const char *f : {"rooms.dbf", "rooms.cdx"})
        fs::atomicWrite(dir.file(QLatin1String(f)), fs::readFile(folder + QLatin1Char('/') + QLatin1String(f)));
    auto conn = standard(dir.path());
    auto all = conn->openTable(QStringLiteral("rooms.dbf"), {}, true);
    QStringList expected;
    int roomname = -1, facility = -1;
    for (int i = 0; i < all->fields().size(); ++i) {
        if (all->fields()[i].name.compare(QLatin1String("roomname"), Qt::CaseInsensitive) == 0)
            roomname = i;
        if (all->fields()[i].name.compare(QLatin1String("facility"), Qt::CaseInsensitive) == 0)
            facility = i;
    }
    // This repeats the tag's filter by hand over the table in no index order, so the expected
    // rooms do not come from the tag being tested.
    for (bool ok = all->first(); ok; ok = all->next())
        if (all->current()[facility].toString().trimmed().toUpper() == QLatin1String("AUDIO"))
            expected << all->current()[roomname].toString();
    // Comparing Latin-1 bytes puts capitals before small letters, Z (90) before a (97), which a
    // locale-aware sort would not.
    std::sort(expected.begin(), expected.end(), [](const QString &a, const QString &b) { return a.toLatin1() < b.toLatin1(); });
    // The minimum keeps the comparison from passing on an empty list, and expected[2] below needs
    // at least three rooms.
    ASSERT_GT(expected.size(), 3);
    OrderSpec order;
    order.indexName = QStringLiteral("AUDIO");
    auto cur = conn->openTable(QStringLiteral("rooms.dbf"), order, false);
    EXPECT_TRUE(cur->canModify());
    QStringList walked;
    for (bool ok = cur->first(); ok; ok = cur->next())
        walked << cur->current()[roomname].toString();
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(cur->recordCount(), expected.size());
    // Seeking the expression's value.
    ASSERT_TRUE(cur->seek({expected[2]}, SeekMode::Exact));
    EXPECT_EQ(cur->current()[roomname].toString(), expected[2]);
}
