// The keyset cursor core over a small in-memory source: walks, seeks, bookmarks, record numbers,
// fetchNear and edits checked against a plain index walk of the same rows, with windows a few rows
// wide so that every walk crosses window edges. What goes wrong here goes wrong on every SQL driver.
#include "platform/core/Exception.h"
#include "platform/engine/KeysetCursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

using namespace vandra::engine;

namespace {

// A row of the fake table: identity `id`, order key `key` (null sorts first), ties by id.
struct FakeRow {
    int id = 0;
    QVariant key;
};

bool before(const FakeRow &a, const FakeRow &b)
{
    const bool an = !a.key.isValid(), bn = !b.key.isValid();
    if (an != bn)
        return an;
    if (!an && a.key.toInt() != b.key.toInt())
        return a.key.toInt() < b.key.toInt();
    return a.id < b.id;
}

Values valuesOf(const FakeRow &r) { return {r.id, r.key}; }

class FakeBatch final : public KeysetBatch
{
public:
    explicit FakeBatch(std::vector<FakeRow> r) : rows(std::move(r))
    {
        for (const FakeRow &row : rows)
            m_values.push_back(valuesOf(row));
    }
    int size() const override { return int(rows.size()); }
    const Values &values(int row) const override { return m_values[size_t(row)]; }
    QByteArray identity(int row) const override { return QByteArray::number(rows[size_t(row)].id); }
    std::vector<FakeRow> rows;   // as read: a row keeps the key it had when it was fetched

private:
    std::vector<Values> m_values;
};

class FakePositions final : public KeysetPositions
{
public:
    explicit FakePositions(std::vector<int> ids) : m_ids(std::move(ids)) {}
    qint64 size() const override { return qint64(m_ids.size()); }
    QByteArray identityAt(qint64 recNo) const override { return QByteArray::number(m_ids[size_t(recNo - 1)]); }
    qint64 recNoOf(const KeysetRow &row) override
    {
        const int id = row.identity().toInt();
        const auto it = std::find(m_ids.begin(), m_ids.end(), id);
        return it == m_ids.end() ? 0 : qint64(it - m_ids.begin()) + 1;
    }

private:
    std::vector<int> m_ids;
};

// The table and what the cursor asked of it. Shared with the test, which changes the table behind the
// cursor's back ("another user") and reads the counters.
struct FakeTable {
    std::vector<FakeRow> rows;   // kept sorted
    quint64 generation = 0;
    int positionReads = 0;
    int fetches = 0;
    std::vector<int> limits;     // of fetchFrom, in call order
    bool failNextFetch = false;
    int nextId = 1000;
    bool readOnly = false;
    QString refusal;             // why the source refuses writes, said by its own check

    void sort() { std::sort(rows.begin(), rows.end(), before); }
    std::vector<int> ids() const
    {
        std::vector<int> out;
        for (const FakeRow &r : rows)
            out.push_back(r.id);
        return out;
    }
    void removeId(int id)
    {
        rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const FakeRow &r) { return r.id == id; }), rows.end());
    }
};

class FakeSource final : public KeysetSource
{
public:
    FakeSource(std::shared_ptr<FakeTable> t, KeysetWindows w) : m_t(std::move(t)), m_windows(w) {}

    ThreadGuardState &guard() override { return m_guard; }
    const QVector<FieldDesc> &fields() const override { return m_fields; }
    QVector<IndexDesc> indexes() const override { return {}; }
    OrderSpec order() const override { return {}; }
    void setOrder(const OrderSpec &order) override
    {
        if (!order.fields.isEmpty() && order.fields != QStringList{QStringLiteral("KEY")})
            throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(order.fields.first()));
    }
    KeysetWindows windows() const override { return m_windows; }
    bool canModify() const override { return !m_t->readOnly; }
    void requireWritable() const override
    {
        if (!m_t->refusal.isEmpty())
            throw EDBEngineError(m_t->refusal);
        KeysetSource::requireWritable();
    }
    quint64 generation() const override { return m_t->generation; }

    KeysetBatchPtr fetchFrom(const KeysetRow *from, KeysetDirection dir, int limit) override
    {
        ++m_t->fetches;
        m_t->limits.push_back(limit);
        if (m_t->failNextFetch) {
            m_t->failNextFetch = false;
            throw EDBEngineError(QStringLiteral("connection lost"));
        }
        std::vector<FakeRow> out;
        const std::optional<FakeRow> pivot = from ? std::optional<FakeRow>(rowOf(*from)) : std::nullopt;
        if (dir == KeysetDirection::Forward) {
            for (const FakeRow &r : m_t->rows)
                if (int(out.size()) < limit && (!pivot || before(*pivot, r)))
                    out.push_back(r);
        } else {
            for (auto it = m_t->rows.rbegin(); it != m_t->rows.rend(); ++it)
                if (int(out.size()) < limit && (!pivot || before(*it, *pivot)))
                    out.push_back(*it);
        }
        return std::make_shared<FakeBatch>(std::move(out));
    }
    KeysetBatchPtr seek(const Values &key, SeekMode mode, int limit) override
    {
        ++m_t->fetches;
        std::vector<FakeRow> out;
        const FakeRow probe{std::numeric_limits<int>::min(), key.value(0)};
        for (const FakeRow &r : m_t->rows) {
            if (int(out.size()) >= limit)
                break;
            if (mode == SeekMode::Exact ? r.key == probe.key && r.key.isValid() == probe.key.isValid() : !before(r, probe))
                out.push_back(r);
        }
        return std::make_shared<FakeBatch>(std::move(out));
    }
    KeysetBatchPtr fetchIdentity(const QByteArray &identity) override
    {
        ++m_t->fetches;
        bool ok = false;
        const int id = identity.toInt(&ok);
        std::vector<FakeRow> out;
        for (const FakeRow &r : m_t->rows)
            if (ok && r.id == id)
                out.push_back(r);
        return std::make_shared<FakeBatch>(std::move(out));
    }
    KeysetBatchPtr locate(const QStringList &, const Values &values, const LocateOptions &) override
    {
        ++m_t->fetches;
        std::vector<FakeRow> out;
        for (const FakeRow &r : m_t->rows)
            if (out.empty() && r.key == values.value(0))
                out.push_back(r);
        return std::make_shared<FakeBatch>(std::move(out));
    }
    std::unique_ptr<KeysetPositions> readPositions() override
    {
        ++m_t->positionReads;
        return std::make_unique<FakePositions>(m_t->ids());
    }
    qint64 count() override { return qint64(m_t->rows.size()); }
    KeysetBatchPtr insert(const Values &values) override
    {
        const FakeRow r{++m_t->nextId, values.value(1)};
        m_t->rows.push_back(r);
        m_t->sort();
        ++m_t->generation;
        return std::make_shared<FakeBatch>(std::vector<FakeRow>{r});
    }
    Updated update(const KeysetRow &row, const Values &values) override
    {
        const int id = rowOf(row).id;
        Updated out;
        for (FakeRow &r : m_t->rows) {
            if (r.id != id)
                continue;
            out.orderKept = r.key == values.value(1);
            r.key = values.value(1);
            out.row = std::make_shared<FakeBatch>(std::vector<FakeRow>{r});
        }
        m_t->sort();
        ++m_t->generation;
        return out;
    }
    void remove(const KeysetRow &row) override
    {
        m_t->removeId(rowOf(row).id);
        ++m_t->generation;
    }

private:
    static const FakeRow &rowOf(const KeysetRow &r) { return static_cast<const FakeBatch &>(*r.batch).rows[size_t(r.index)]; }

    std::shared_ptr<FakeTable> m_t;
    KeysetWindows m_windows;
    ThreadGuardState m_guard;
    QVector<FieldDesc> m_fields{{QStringLiteral("ID"), ftInteger}, {QStringLiteral("KEY"), ftInteger}};
};

// Windows of a few rows, so that short walks cross their edges and the dropping of far rows.
KeysetWindows tinyWindows()
{
    KeysetWindows w;
    w.edge = 3;
    w.landing = 1;
    w.landingStep = 2;
    w.edgeStep = 2;
    w.maxStep = 4;
    w.maxCached = 6;
    return w;
}

// Keys with ties and NULLs: id 1..n, key (id * 7) % 5, every fourth key NULL.
std::shared_ptr<FakeTable> makeTable(int n)
{
    auto t = std::make_shared<FakeTable>();
    for (int id = 1; id <= n; ++id)
        t->rows.push_back({id, id % 4 == 0 ? QVariant() : QVariant((id * 7) % 5)});
    t->sort();
    return t;
}

// The walk the cursor must agree with: an index into the sorted ids, -1 before the first, n after the last.
struct Reference {
    std::vector<FakeRow> rows;
    int pos = -1;

    int n() const { return int(rows.size()); }
    bool on() const { return pos >= 0 && pos < n(); }
    bool first() { pos = 0; return n() > 0; }
    bool last() { pos = n() ? n() - 1 : -1; return n() > 0; }
    bool next()
    {
        if (pos < 0)
            return first();
        if (pos >= n())
            return false;
        ++pos;
        return pos < n();
    }
    bool prior()
    {
        if (pos >= n())
            return last();
        if (pos < 0)
            return false;
        --pos;
        return pos >= 0;
    }
    bool seekNearest(const QVariant &k)
    {
        const FakeRow probe{std::numeric_limits<int>::min(), k};
        pos = int(std::find_if(rows.begin(), rows.end(), [&](const FakeRow &r) { return !before(r, probe); }) - rows.begin());
        return on();
    }
    bool seekExact(const QVariant &k)
    {
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const FakeRow &r) { return r.key == k && r.key.isValid() == k.isValid(); });
        if (it == rows.end())
            return false;
        pos = int(it - rows.begin());
        return true;
    }
    bool moveTo(qint64 recNo)
    {
        if (recNo < 1 || recNo > n())
            return false;
        pos = int(recNo - 1);
        return true;
    }
    void remove()
    {
        rows.erase(rows.begin() + pos);
        if (pos >= n())
            pos = n() ? n() - 1 : 0;
    }
    int id() const { return on() ? rows[size_t(pos)].id : 0; }
};

class KeysetCursorTest : public ::testing::Test
{
protected:
    void open(int n, KeysetWindows w = tinyWindows())
    {
        table = makeTable(n);
        ref.rows = table->rows;
        ref.pos = -1;
        cursor = std::make_unique<KeysetCursor>(std::make_unique<FakeSource>(table, w));
    }
    int currentId() const { return cursor->hasCurrent() ? cursor->current()[0].toInt() : 0; }
    // The cursor stands where the reference does, and numbers its record the same.
    void expectSame(const std::string &step)
    {
        SCOPED_TRACE(step);
        EXPECT_EQ(cursor->hasCurrent(), ref.on());
        EXPECT_EQ(currentId(), ref.id());
        EXPECT_EQ(cursor->recNo(), ref.on() ? ref.pos + 1 : 0);
    }

    std::shared_ptr<FakeTable> table;
    Reference ref;
    std::unique_ptr<KeysetCursor> cursor;
};

// Steps of a script: F first, L last, N next, P prior, Sk seek nearest k, Ek seek exact k, S_ / E_ the
// null key, Rn move to record n, D delete. Each step must return what the reference returns and leave
// the cursor where the reference stands.
TEST_F(KeysetCursorTest, ScriptsOfMovesAgreeWithAnIndexWalk)
{
    struct Case {
        const char *name;
        int rows;
        const char *script;
    };
    const Case cases[] = {
        {"forward over every window edge", 17, "F N N N N N N N N N N N N N N N N N N"},
        {"backward over every window edge", 17, "L P P P P P P P P P P P P P P P P P P"},
        {"turning back at a window edge", 17, "F N N N P P P P N N N N N N P"},
        {"off both ends and back", 5, "F P P N N N N N N N P"},
        {"next from before the first, prior from after the last", 9, "F P N L N P"},
        {"seek nearest to a tie, then walk both ways", 17, "S2 N N N P P P P P"},
        {"seek nearest past every key", 17, "S9 P P N"},
        {"seek nearest to the null key", 17, "S_ P N N"},
        {"seek exact hit and miss", 17, "E3 N E7 N P"},
        {"seek exact to the null key", 17, "E_ P N"},
        {"jump to record numbers and walk", 17, "R9 N N P R17 N R1 P R0 R18"},
        {"delete in the middle, then next", 17, "R5 D N D P"},
        {"delete the last record stands on the one before", 17, "L D D P N"},
        {"delete every record from the front", 4, "F D D D D N P"},
        {"delete from the back after a long walk", 9, "F N N N N N N N N D D D D"},
        {"an empty table", 0, "F L N P S1 E1 R1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.rows);
        const QStringList steps = QString::fromLatin1(c.script).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (int i = 0; i < steps.size(); ++i) {
            const QString s = steps[i];
            const std::string where = std::to_string(i) + ": " + s.toStdString();
            const QString arg = s.mid(1);
            const QVariant key = arg == QLatin1String("_") ? QVariant() : QVariant(arg.toInt());
            bool got = false, want = false;
            switch (s.at(0).toLatin1()) {
            case 'F': got = cursor->first(); want = ref.first(); break;
            case 'L': got = cursor->last(); want = ref.last(); break;
            case 'N': got = cursor->next(); want = ref.next(); break;
            case 'P': got = cursor->prior(); want = ref.prior(); break;
            case 'S': got = cursor->seek({key}, SeekMode::Nearest); want = ref.seekNearest(key); break;
            case 'E': got = cursor->seek({key}, SeekMode::Exact); want = ref.seekExact(key); break;
            case 'R': got = cursor->moveToRecNo(arg.toInt()); want = ref.moveTo(arg.toInt()); break;
            case 'D':
                cursor->deleteRecord();
                ref.remove();
                got = want = true;
                break;
            default: FAIL() << "unknown step " << where;
            }
            EXPECT_EQ(got, want) << where;
            expectSame(where);
        }
        EXPECT_EQ(cursor->recordCount(), ref.n());
    }
}

// Walking, seeking and locating never read the positions; the first record number that cannot be
// counted from a known row reads them once, and a write makes the next request read them again.
TEST_F(KeysetCursorTest, PositionsAreReadOnlyWhenARecordNumberNeedsThem)
{
    open(40);
    ASSERT_TRUE(cursor->first());
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(cursor->next());
    EXPECT_TRUE(cursor->recNoKnown()) << "counted from the first record";
    EXPECT_EQ(cursor->recNo(), 13);
    ASSERT_TRUE(cursor->last());
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(cursor->prior());
    ASSERT_TRUE(cursor->seek({3}, SeekMode::Nearest));
    ASSERT_TRUE(cursor->locate({QStringLiteral("KEY")}, {2}, {}));
    EXPECT_EQ(table->positionReads, 0);

    ref.rows = table->rows;
    ASSERT_TRUE(ref.seekExact(2));
    EXPECT_FALSE(cursor->recNoKnown()) << "a locate lands without a number";
    EXPECT_EQ(cursor->recNo(), ref.pos + 1);
    EXPECT_EQ(table->positionReads, 1);
    ASSERT_TRUE(cursor->moveToRecNo(30));
    ASSERT_TRUE(cursor->next());
    EXPECT_EQ(cursor->recNo(), 31);
    EXPECT_EQ(table->positionReads, 1) << "the positions are read once";

    Values v = cursor->current();
    v[1] = 99;
    cursor->updateRecord(v);   // moves the record to the end of the order
    ASSERT_TRUE(cursor->seek({1}, SeekMode::Nearest));
    EXPECT_EQ(table->positionReads, 1);
    ref.rows = table->rows;
    ASSERT_TRUE(ref.seekNearest(1));
    EXPECT_EQ(cursor->recNo(), ref.pos + 1);
    EXPECT_EQ(table->positionReads, 2) << "read again after the write";
}

// A walk back from a record reached by a seek numbers the records once it meets the start of the
// order, without the positions.
TEST_F(KeysetCursorTest, AWalkBackToTheStartNumbersTheRecords)
{
    open(17);
    ref.rows = table->rows;
    ASSERT_TRUE(cursor->seek({2}, SeekMode::Nearest));
    ASSERT_TRUE(ref.seekNearest(2));
    EXPECT_FALSE(cursor->recNoKnown());
    while (cursor->prior())
        ref.prior();
    ASSERT_TRUE(cursor->next());
    ASSERT_TRUE(cursor->next());
    EXPECT_TRUE(cursor->recNoKnown());
    EXPECT_EQ(cursor->recNo(), 2);
    EXPECT_EQ(currentId(), ref.rows[1].id);
    EXPECT_EQ(table->positionReads, 0);
}

// A write through another cursor of the connection (the source's generation moves) makes numbers
// counted before it unknown; the cursor then asks the positions rather than miscounting.
TEST_F(KeysetCursorTest, AWriteElsewhereDropsNumbersCountedBeforeIt)
{
    open(20);
    ASSERT_TRUE(cursor->first());
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(cursor->next());
    const int here = currentId();
    // Another user inserts a record that sorts first.
    table->rows.insert(table->rows.begin(), FakeRow{500, QVariant()});
    ++table->generation;
    EXPECT_FALSE(cursor->recNoKnown());
    EXPECT_EQ(currentId(), here);
    EXPECT_EQ(cursor->recNo(), 7);
    EXPECT_EQ(cursor->recordCount(), 21);
}

// Updating a record's non-key fields keeps its number and the positions; a key change moves it.
TEST_F(KeysetCursorTest, AnUpdateKeepsOrMovesTheRecordAsItsKeySays)
{
    open(20);
    ASSERT_TRUE(cursor->moveToRecNo(10));
    const int id = currentId();
    Values v = cursor->current();
    cursor->updateRecord(v);   // same key
    EXPECT_EQ(currentId(), id);
    EXPECT_EQ(cursor->recNo(), 10);
    EXPECT_EQ(table->positionReads, 1);
    v[1] = -5;                 // sorts right after the nulls
    cursor->updateRecord(v);
    EXPECT_EQ(currentId(), id);
    ref.rows = table->rows;
    const auto at = std::find_if(ref.rows.begin(), ref.rows.end(), [&](const FakeRow &r) { return r.id == id; }) - ref.rows.begin();
    EXPECT_EQ(cursor->recNo(), at + 1);
    ASSERT_TRUE(cursor->next());
    EXPECT_EQ(currentId(), ref.rows[size_t(at + 1)].id) << "next follows the record's new key";
}

// Records around the current one by offset, over both ends, without moving; a read back that reaches
// the start tells the record's number.
TEST_F(KeysetCursorTest, FetchNearReadsOverBothEndsWithoutMoving)
{
    open(30);
    ref.rows = table->rows;
    ASSERT_TRUE(cursor->seek({2}, SeekMode::Nearest));
    ASSERT_TRUE(ref.seekNearest(2));
    const qint64 at = ref.pos;   // 0-based
    ASSERT_GT(at, 4);
    ASSERT_LT(at, 25);
    EXPECT_FALSE(cursor->recNoKnown());
    struct Case { const char *what; qint64 offset; int count; };
    const Case cases[] = {
        {"around it", -2, 5}, {"from it", 0, 4}, {"after it", 3, 2}, {"over the start", -(at + 4), 8},
        {"all before the start", -(at + 20), 5}, {"over the end", 30 - at - 2, 6}, {"past the end", 30 - at + 3, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QVector<Values> rows;
        const qint64 first = cursor->fetchNear(c.offset, c.count, rows);
        // Independently: the records whose offsets in [offset, offset + count) exist.
        const qint64 lo = std::max<qint64>(c.offset, -at), hi = std::min<qint64>(c.offset + c.count, 30 - at);
        QVector<Values> expected;
        for (qint64 o = lo; o < hi; ++o)
            expected << valuesOf(ref.rows[size_t(at + o)]);
        EXPECT_EQ(rows, expected);
        if (!expected.isEmpty())
            EXPECT_EQ(first, lo);
        EXPECT_EQ(currentId(), ref.id()) << "fetchNear moved the cursor";
    }
    EXPECT_TRUE(cursor->recNoKnown()) << "the read over the start numbered the record";
    EXPECT_EQ(cursor->recNo(), at + 1);
    EXPECT_EQ(table->positionReads, 0);
    QVector<Values> none;
    ASSERT_TRUE(cursor->last());
    ASSERT_FALSE(cursor->next());
    EXPECT_EQ(cursor->fetchNear(-3, 5, none), -3) << "on the crack";
    EXPECT_TRUE(none.isEmpty());
}

// Windows by record number: near the start and near a numbered current record they are read by key;
// far from both they come through the positions; all agree with the order.
TEST_F(KeysetCursorTest, FetchWindowAgreesWithTheOrderNearAndFar)
{
    KeysetWindows w = tinyWindows();
    open(6000, w);
    ref.rows = table->rows;
    auto expected = [&](qint64 first, int count) {
        QVector<Values> out;
        for (qint64 i = first - 1; i < std::min<qint64>(first - 1 + count, ref.n()); ++i)
            out << valuesOf(ref.rows[size_t(i)]);
        return out;
    };
    QVector<Values> rows;
    cursor->fetchWindow(1, 10, rows);
    EXPECT_EQ(rows, expected(1, 10));
    cursor->fetchWindow(4000, 10, rows);
    EXPECT_EQ(rows, expected(4000, 10));
    EXPECT_EQ(table->positionReads, 0) << "near the start";
    ASSERT_TRUE(cursor->first());
    for (int i = 0; i < 5000; ++i)
        ASSERT_TRUE(cursor->next());
    ASSERT_TRUE(cursor->recNoKnown());
    EXPECT_EQ(cursor->recNo(), 5001);
    cursor->fetchWindow(5990, 20, rows);
    EXPECT_EQ(rows, expected(5990, 20)) << "over the end, after the current record";
    cursor->fetchWindow(4980, 30, rows);
    EXPECT_EQ(rows, expected(4980, 30)) << "around the current record";
    EXPECT_EQ(table->positionReads, 0) << "near the current record";
    EXPECT_EQ(currentId(), ref.rows[5000].id) << "fetchWindow does not move the cursor";
    ASSERT_TRUE(cursor->first());
    cursor->fetchWindow(5000, 5, rows);
    EXPECT_EQ(rows, expected(5000, 5)) << "far from both";
    EXPECT_EQ(table->positionReads, 1);
    cursor->fetchWindow(6001, 5, rows);
    EXPECT_TRUE(rows.isEmpty());
    EXPECT_EQ(currentId(), ref.rows[0].id) << "fetchWindow does not move the cursor";
}

// A bookmark stays valid across order changes; one of a record deleted since fails and leaves the
// cursor where it was.
TEST_F(KeysetCursorTest, BookmarksOfDeletedRecordsFailWithoutMoving)
{
    open(17);
    ASSERT_TRUE(cursor->moveToRecNo(8));
    const QByteArray mark = cursor->bookmark();
    const int markedId = currentId();
    ASSERT_TRUE(cursor->first());
    ASSERT_TRUE(cursor->gotoBookmark(mark));
    EXPECT_EQ(currentId(), markedId);
    cursor->setOrder({{QStringLiteral("KEY")}});
    EXPECT_EQ(currentId(), markedId) << "an order change stays on the record";
    EXPECT_THROW(cursor->setOrder({{QStringLiteral("NOPE")}}), EDatabaseError);
    EXPECT_EQ(currentId(), markedId) << "a refused order change leaves the cursor";
    ASSERT_TRUE(cursor->last());
    const int lastId = currentId();
    table->removeId(markedId);   // another user, another connection: no generation change
    EXPECT_FALSE(cursor->gotoBookmark(mark));
    EXPECT_EQ(currentId(), lastId);
    EXPECT_FALSE(cursor->gotoBookmark(QByteArray("not a bookmark")));
    EXPECT_FALSE(cursor->gotoBookmark({}));
    EXPECT_EQ(currentId(), lastId);
}

// A refresh stands on the record again, or where it was when another user deleted it.
TEST_F(KeysetCursorTest, RefreshFindsTheRecordOrItsPlace)
{
    open(17);
    ref.rows = table->rows;
    ASSERT_TRUE(cursor->moveToRecNo(6));
    const int sixth = currentId();
    table->removeId(sixth);
    cursor->refresh();
    EXPECT_EQ(currentId(), ref.rows[6].id) << "the record after the deleted one";
    EXPECT_EQ(cursor->recNo(), 6);
    ASSERT_TRUE(cursor->last());
    const int lastId = currentId();
    table->removeId(lastId);
    cursor->refresh();
    EXPECT_EQ(currentId(), ref.rows[15].id) << "at the end: the one before";
    EXPECT_FALSE(cursor->next());
}

// A read that fails past the window leaves the cursor on its record; the same move then goes on.
TEST_F(KeysetCursorTest, AFailedReadLeavesTheCursorWhereItWas)
{
    open(17);
    ref.rows = table->rows;
    ASSERT_TRUE(cursor->first());
    ASSERT_TRUE(cursor->next());
    ASSERT_TRUE(cursor->next());   // the last row of the first window (3 rows)
    table->failNextFetch = true;
    EXPECT_THROW(cursor->next(), EDBEngineError);
    EXPECT_EQ(currentId(), ref.rows[2].id);
    EXPECT_EQ(cursor->recNo(), 3);
    ASSERT_TRUE(cursor->next());
    EXPECT_EQ(currentId(), ref.rows[3].id);
    EXPECT_EQ(cursor->recNo(), 4);
}

// Reads past the window grow while the user keeps moving one way, up to the largest read; a landing
// starts them small again. No read asks for more than the largest.
TEST_F(KeysetCursorTest, ReadsGrowWhileMovingOneWay)
{
    open(60);
    ASSERT_TRUE(cursor->first());
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(cursor->next());
    EXPECT_EQ(table->limits, (std::vector<int>{3, 2, 4, 4, 4, 4, 4, 4, 4}));
    table->limits.clear();
    ASSERT_TRUE(cursor->seek({1}, SeekMode::Nearest));
    ASSERT_TRUE(cursor->next());
    ASSERT_TRUE(cursor->next());
    ASSERT_TRUE(cursor->next());
    EXPECT_EQ(table->limits, (std::vector<int>{2, 4})) << "a seek reads its landing row, then 2, then 4";
}

// Inserting stands on the new record; next follows its key.
TEST_F(KeysetCursorTest, InsertStandsOnTheNewRecord)
{
    open(10);
    cursor->insertRecord({QVariant(), 2});
    const int id = currentId();
    ref.rows = table->rows;
    const auto at = std::find_if(ref.rows.begin(), ref.rows.end(), [&](const FakeRow &r) { return r.id == id; }) - ref.rows.begin();
    EXPECT_EQ(cursor->recNo(), at + 1);
    ASSERT_TRUE(cursor->next());
    EXPECT_EQ(currentId(), ref.rows[size_t(at + 1)].id);
    EXPECT_EQ(cursor->recordCount(), 11);
}

// A write the source refuses before it starts says why (the source's own reason, else the generic
// read-only error) and leaves the table and the cursor as they were, for each kind of write.
TEST_F(KeysetCursorTest, ARefusedWriteSaysWhyAndChangesNothing)
{
    struct Case {
        const char *what;
        bool readOnly;
        const char *refusal;
        const char *message;
    };
    const Case cases[] = {
        {"read-only", true, "", "Cannot modify a read-only dataset"},
        {"the source's reason", true, "T.DBF: index T.NTX is not kept true", "T.DBF: index T.NTX is not kept true"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        open(10);
        table->readOnly = c.readOnly;
        table->refusal = QString::fromLatin1(c.refusal);
        const std::vector<int> before = table->ids();
        ASSERT_TRUE(cursor->first());
        ASSERT_TRUE(cursor->next());
        const int here = currentId();
        const std::function<void()> writes[] = {
            [&] { cursor->insertRecord({QVariant(), 2}); },
            [&] { cursor->updateRecord({here, 99}); },
            [&] { cursor->deleteRecord(); },
        };
        for (const auto &write : writes) {
            try {
                write();
                ADD_FAILURE() << "the write was not refused";
            } catch (const EDatabaseError &e) {
                EXPECT_EQ(e.Message(), QString::fromLatin1(c.message));
            }
            EXPECT_EQ(table->ids(), before);
            EXPECT_EQ(currentId(), here);
            EXPECT_EQ(cursor->recNo(), 2);
        }
        EXPECT_FALSE(cursor->canModify());
    }
}

} // namespace
