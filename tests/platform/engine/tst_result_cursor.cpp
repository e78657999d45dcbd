// The engine's result cursor over an in-memory result source: what every SQL driver's query cursor
// shares (windows, cracks, positions, bookmarks, locate, seek, the sorted view), checked with a
// small window so that every walk crosses its edges, and with a source that counts what it was asked.
#include "platform/core/Exception.h"
#include "platform/engine/ResultCursor.h"

#include <gtest/gtest.h>

#include <QDate>

#include <algorithm>
#include <limits>
#include <numeric>

using namespace vandra::engine;

namespace {

// What the source was asked to do.
struct Counts {
    qint64 decoded = 0;       // rows fetch() built
    qint64 skipped = 0;       // rows skip() stepped over
    int restarts = 0;
    int rewinds = 0;
    int releases = 0;
    int readsAfterRelease = 0;
    int fetchCalls = 0;
    int failAtFetchCall = 0;  // > 0: that fetch() throws, as a cancelled statement does
};

// Row i (0-based) of a result of `rows` rows: ID i+1, Name with repeats, Day, and Note with nulls;
// Note's type is left to describeFrom (an expression column).
Values rowAt(qint64 i)
{
    return Values{QVariant(int(i + 1)), QStringLiteral("n%1").arg((i * 37) % 101, 3, 10, QLatin1Char('0')),
                  QDate(2001, 1, 1).addDays(i % 30),
                  i % 5 == 0 ? QVariant() : QVariant(QStringLiteral("Note %1").arg(i))};
}

class FakeSource final : public ResultSource
{
public:
    FakeSource(qint64 rows, bool canRewind, Counts &counts) : m_rows(rows), m_canRewind(canRewind), m_counts(counts)
    {
        FieldDesc id{QStringLiteral("ID"), ftInteger};
        FieldDesc name{QStringLiteral("Name"), ftString, 4};
        FieldDesc day{QStringLiteral("Day"), ftDate};
        FieldDesc note{QStringLiteral("Note"), ftUnknown};
        m_fields << id << name << day << note;
    }
    const QVector<FieldDesc> &fields() const override { return m_fields; }
    qint64 position() const override { return m_pos; }
    void describeFrom(const std::deque<Values> &firstRows) override
    {
        m_fields[3].type = ftString;
        for (const Values &r : firstRows)
            m_fields[3].size = std::max(m_fields[3].size, int(r[3].toString().size()));
    }
    int fetch(int count, std::vector<Values> &out) override
    {
        if (m_counts.releases)
            ++m_counts.readsAfterRelease;
        if (++m_counts.fetchCalls == m_counts.failAtFetchCall)
            throw EDBEngineError(QStringLiteral("canceling statement due to user request"), 0, QStringLiteral("57014"));
        int got = 0;
        for (; got < count && m_pos < m_rows; ++got, ++m_pos)
            out.push_back(rowAt(m_pos));
        m_counts.decoded += got;
        if (got < count)
            m_pos = 0;   // like a statement reset at its end
        return got;
    }
    qint64 skip(qint64 count) override
    {
        if (m_counts.releases)
            ++m_counts.readsAfterRelease;
        const qint64 n = std::min(count, m_rows - m_pos);
        m_pos += n;
        m_counts.skipped += n;
        if (n < count)
            m_pos = 0;
        return n;
    }
    void restart() override
    {
        ++m_counts.restarts;
        m_pos = 0;
    }
    bool rewindTo(qint64 ordinal) override
    {
        if (!m_canRewind)
            return false;
        EXPECT_LT(ordinal, m_pos) << "a rewind goes back";
        ++m_counts.rewinds;
        m_pos = ordinal;
        return true;
    }
    void release() noexcept override { ++m_counts.releases; }
    bool rerun() override
    {
        m_pos = 0;
        m_counts.releases = 0;
        return true;
    }
    ThreadGuardState &guard() const override { return m_guard; }

    qint64 m_rows;

private:
    bool m_canRewind;
    Counts &m_counts;
    QVector<FieldDesc> m_fields;
    qint64 m_pos = 0;
    mutable ThreadGuardState m_guard;
};

// A small window, so that walks cross its edges often.
constexpr ResultWindow kSmall{3, 2, 4, 8, 5};

std::unique_ptr<ResultCursor> open(qint64 rows, Counts &counts, bool canRewind = false, ResultWindow w = kSmall)
{
    return std::make_unique<ResultCursor>(std::make_unique<FakeSource>(rows, canRewind, counts), w);
}

qint64 idOf(const Cursor &c) { return c.hasCurrent() ? c.current()[0].toLongLong() : 0; }

} // namespace

// Walks across the window's edges, on a source that can move back and one that must restart: after
// every step the cursor shows the row a plain index into the result would, and holds no more rows
// than its window.
TEST(ResultCursor, WalksAcrossWindowEdgesShowTheRowsOfTheResult)
{
    enum Op { First, Last, Next, Prior, MoveTo, Bookmark };
    struct Step {
        Op op;
        qint64 arg = 0;
    };
    struct Walk {
        const char *name;
        QVector<Step> steps;
    };
    const qint64 rows = 40;
    QVector<Step> forward{{First}};
    for (int i = 0; i < 45; ++i)
        forward << Step{Next};
    QVector<Step> backward{{Last}};
    for (int i = 0; i < 45; ++i)
        backward << Step{Prior};
    QVector<Step> zigzag{{MoveTo, 20}};
    for (int i = 0; i < 6; ++i)
        zigzag << Step{Prior} << Step{Prior} << Step{Prior} << Step{Next};
    const Walk walks[] = {
        {"forward to past the end", forward},
        {"back from the end to before the first", backward},
        {"back and forth across the start of a window", zigzag},
        {"jumps far and near, then steps", {{MoveTo, 30}, {Prior}, {MoveTo, 2}, {Next}, {MoveTo, 40}, {Next}, {Prior}, {MoveTo, 9}, {Prior}, {Prior}, {Prior}, {Prior}, {Prior}}},
        {"a refused jump keeps the row", {{MoveTo, 12}, {MoveTo, 41}, {MoveTo, 0}, {Next}}},
        {"bookmark far back", {{MoveTo, 5}, {Bookmark, 0}, {Last}, {Bookmark, 1}, {Prior}}},
        {"after the end, prior is the last", {{Last}, {Next}, {Next}, {Prior}, {Prior}}},
        {"before the start, next is the first", {{First}, {Prior}, {Prior}, {Next}, {Next}}},
    };
    for (const bool canRewind : {false, true}) {
        for (const Walk &w : walks) {
            SCOPED_TRACE(std::string(w.name) + (canRewind ? " (rewinding source)" : " (restarting source)"));
            Counts counts;
            auto c = open(rows, counts, canRewind);
            // The model: 0 before the first, rows + 1 after the last, else the record number.
            qint64 at = 0;
            QByteArray mark;
            for (int i = 0; i < w.steps.size(); ++i) {
                SCOPED_TRACE(i);
                const Step s = w.steps[i];
                bool on = false, refused = false;
                switch (s.op) {
                case First: on = c->first(); at = 1; break;
                case Last: on = c->last(); at = rows; break;
                case Next: on = c->next(); at = std::min(at + 1, rows + 1); break;
                case Prior: on = c->prior(); at = at == rows + 1 ? rows : std::max<qint64>(at - 1, 0); break;
                case MoveTo:
                    on = c->moveToRecNo(s.arg);
                    if (s.arg >= 1 && s.arg <= rows)
                        at = s.arg;
                    else
                        refused = true;   // and the cursor stays where it was
                    break;
                case Bookmark:
                    if (s.arg == 0) {
                        mark = c->bookmark();
                        on = c->hasCurrent();
                    } else {
                        const qint64 markedAt = 5;
                        on = c->gotoBookmark(mark);
                        at = markedAt;
                    }
                    break;
                }
                const bool expectOn = at >= 1 && at <= rows;
                ASSERT_EQ(on, expectOn && !refused);
                ASSERT_EQ(c->hasCurrent(), expectOn);
                EXPECT_EQ(idOf(*c), expectOn ? at : 0);
                EXPECT_EQ(c->recNo(), expectOn ? at : 0);
                if (expectOn)
                    EXPECT_EQ(c->current(), rowAt(at - 1));
                EXPECT_LE(c->rowsHeld(), kSmall.maxRows);
            }
            EXPECT_FALSE(c->heldWhole()) << "a result larger than the window is never held whole";
            if (canRewind)
                EXPECT_EQ(counts.restarts, 0) << "a source that moves back is never run again";
        }
    }
}

// Regression guard for the cost of a huge result: the first screen reads about a screen, the count
// steps over the rest without building it, and the window stays bounded wherever the cursor goes.
TEST(ResultCursor, AHugeResultShowsItsFirstScreenAndCountsWithoutDecodingTheRest)
{
    Counts counts;
    const ResultWindow w{16, 1, 1024, 2048, 1000};
    auto c = open(10'000'000, counts, false, w);
    int shown = 0;
    for (bool on = c->first(); on && shown < 40; on = c->next())
        ASSERT_EQ(idOf(*c), ++shown);
    EXPECT_EQ(shown, 40);
    EXPECT_LE(counts.decoded, 41);
    EXPECT_EQ(counts.skipped, 0);
    EXPECT_EQ(c->recordCount(), 10'000'000);
    EXPECT_LE(counts.decoded, 41) << "counted by skipping";
    ASSERT_TRUE(c->last());
    EXPECT_EQ(idOf(*c), 10'000'000);
    ASSERT_TRUE(c->prior());
    EXPECT_EQ(idOf(*c), 9'999'999);
    EXPECT_LE(c->rowsHeld(), w.maxRows);
    EXPECT_LE(counts.decoded, 41 + w.backRows) << "only the rows around the last are built";
    ASSERT_TRUE(c->moveToRecNo(5'000'000));
    EXPECT_EQ(c->current(), rowAt(4'999'999));
    EXPECT_LE(c->rowsHeld(), w.maxRows);
}

// Results that fit in the window are read whole at once: the source is let go of, and nothing is
// read from it again, whatever the cursor does.
TEST(ResultCursor, AResultThatFitsIsHeldWholeAndTheSourceReleasedAtOnce)
{
    struct Case {
        const char *name;
        qint64 rows;
        bool releasedOnOpen;
    } cases[] = {
        {"empty", 0, true}, {"shorter than the first read", 2, true}, {"exactly the first read", 3, false},
        {"a few windows' worth", 7, false},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.name);
        Counts counts;
        auto c = open(cs.rows, counts);
        EXPECT_EQ(counts.releases, cs.releasedOnOpen ? 1 : 0);
        EXPECT_EQ(c->fields()[3].type, ftString) << "the source typed its expression column";
        EXPECT_EQ(c->recordCount(), cs.rows);
        QVector<qint64> ids;
        for (bool on = c->first(); on; on = c->next())
            ids << idOf(*c);
        for (bool on = c->last(); on; on = c->prior())
            ids << idOf(*c);
        c->setOrder({{QStringLiteral("Name")}, {}, false, {}});
        c->setOrder({});
        QVector<qint64> want(cs.rows);
        std::iota(want.begin(), want.end(), 1);
        QVector<qint64> back = want;
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(ids, want + back);
        EXPECT_EQ(counts.releases, 1) << "released once, when every row was held";
        EXPECT_EQ(counts.readsAfterRelease, 0);
        EXPECT_TRUE(c->heldWhole());
    }
}

// Locate reads the value the user gave as the column's type; a miss leaves the cursor alone.
TEST(ResultCursor, LocateConvertsTheGivenValueToTheColumnsType)
{
    struct Case {
        const char *name;
        QString field;
        QVariant value;
        LocateOptions options;
        qint64 found;   // 0: none
    } cases[] = {
        {"integer from text", QStringLiteral("ID"), QStringLiteral("27"), {}, 27},
        {"integer from text with blanks", QStringLiteral("ID"), QStringLiteral(" 33 "), {}, 33},
        {"integer from a double", QStringLiteral("ID"), 12.0, {}, 12},
        {"integer from text that is no number", QStringLiteral("ID"), QStringLiteral("x7"), {}, 0},
        {"integer from a fraction", QStringLiteral("ID"), QStringLiteral("7.5"), {}, 0},
        {"date from ISO text", QStringLiteral("Day"), QStringLiteral("2001-01-05"), {}, 5},
        {"date from a date", QStringLiteral("Day"), QDate(2001, 1, 30), {}, 30},
        {"text exact", QStringLiteral("Name"), QStringLiteral("n037"), {}, 2},
        {"text case matters by default", QStringLiteral("Note"), QStringLiteral("NOTE 3"), {}, 0},
        {"text case-insensitive", QStringLiteral("Note"), QStringLiteral("NOTE 3"), {true, false}, 4},
        {"text partial: the first in order", QStringLiteral("Note"), QStringLiteral("Note 3"), {false, true}, 4},
        {"text from a number", QStringLiteral("Note"), 14, {}, 0},
        {"null finds a null", QStringLiteral("Note"), QVariant(), {}, 1},
        {"no such value", QStringLiteral("ID"), 999, {}, 0},
    };
    // Batches smaller than the rows kept before a match, and larger: the match then lands deep in one.
    const ResultWindow wideScan{3, 2, 4, 8, 20};
    for (const ResultWindow &w : {kSmall, wideScan})
    for (const bool canRewind : {false, true}) {
        for (const Case &cs : cases) {
            SCOPED_TRACE(std::string(cs.name) + (canRewind ? " (rewinding)" : " (restarting)") + " scan " + std::to_string(w.scanRows));
            Counts counts;
            auto c = open(40, counts, canRewind, w);
            ASSERT_TRUE(c->moveToRecNo(38));
            const bool found = c->locate({cs.field}, {cs.value}, cs.options);
            EXPECT_EQ(found, cs.found != 0);
            EXPECT_EQ(idOf(*c), cs.found ? cs.found : 38) << "a miss leaves the cursor where it was";
            if (cs.found) {
                EXPECT_EQ(c->current(), rowAt(cs.found - 1));
                EXPECT_EQ(c->recNo(), cs.found);
            }
            if (cs.found && cs.found < 40) {
                ASSERT_TRUE(c->next());
                EXPECT_EQ(idOf(*c), cs.found + 1);
                ASSERT_TRUE(c->prior());
                ASSERT_TRUE(c->prior() || cs.found == 1);
            }
            EXPECT_LE(c->rowsHeld(), w.maxRows);
        }
    }
    Counts counts;
    auto c = open(40, counts);
    EXPECT_TRUE(c->locate({QStringLiteral("name"), QStringLiteral("day")}, {QStringLiteral("n074"), QStringLiteral("2001-01-03")}, {}))
        << "two fields, names in any case";
    EXPECT_EQ(idOf(*c), 3);
    EXPECT_THROW(c->locate({QStringLiteral("Nope")}, {1}, {}), EDatabaseError);
    EXPECT_EQ(idOf(*c), 3);
}

// An order set on the result: the walk is the rows sorted (ties in result order), positions and
// bookmarks follow it, seek searches it, and going back to no order keeps the current row.
TEST(ResultCursor, SetOrderSortsTheWholeResultAndSeekSearchesIt)
{
    const qint64 rows = 250;
    Counts counts;
    auto c = open(rows, counts);
    ASSERT_TRUE(c->moveToRecNo(100));
    const QByteArray mark = c->bookmark();
    c->setOrder({{QStringLiteral("Day"), QStringLiteral("Name")}, {true, false}, false, {}});
    EXPECT_EQ(idOf(*c), 100) << "the current row stays";
    // Expected from the rows themselves: Day descending, then Name, then result order.
    QVector<qint64> want(rows);
    std::iota(want.begin(), want.end(), 0);
    std::stable_sort(want.begin(), want.end(), [](qint64 a, qint64 b) {
        const Values ra = rowAt(a), rb = rowAt(b);
        if (ra[2].toDate() != rb[2].toDate())
            return ra[2].toDate() > rb[2].toDate();
        return ra[1].toString() < rb[1].toString();
    });
    QVector<qint64> got;
    for (bool on = c->first(); on; on = c->next())
        got << idOf(*c) - 1;
    EXPECT_EQ(got, want);
    QVector<qint64> back;
    for (bool on = c->last(); on; on = c->prior())
        back << idOf(*c) - 1;
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, want);
    ASSERT_TRUE(c->moveToRecNo(17));
    EXPECT_EQ(idOf(*c) - 1, want[16]);
    ASSERT_TRUE(c->gotoBookmark(mark));
    EXPECT_EQ(idOf(*c), 100);
    EXPECT_EQ(c->recNo(), want.indexOf(99) + 1);
    QVector<Values> window;
    c->fetchWindow(249, 5, window);
    ASSERT_EQ(window.size(), 2);
    EXPECT_EQ(window[1], rowAt(want[249]));
    EXPECT_EQ(idOf(*c), 100);

    struct Seek {
        const char *name;
        Values key;
        SeekMode mode;
        qint64 recNo;   // 0: not found
    } seeks[] = {
        {"exact, one field", {QDate(2001, 1, 10)}, SeekMode::Exact, 0},
        {"exact, both fields", {QDate(2001, 1, 10)}, SeekMode::Exact, 0},
        {"nearest past the last", {QDate(2000, 1, 1)}, SeekMode::Nearest, 0},
        {"exact miss", {QDate(2001, 1, 10), QStringLiteral("zzz")}, SeekMode::Exact, 0},
        {"date as text", {QStringLiteral("2001-01-29")}, SeekMode::Exact, 0},
    };
    // The record numbers from the expected order.
    auto firstWith = [&](const std::function<bool(const Values &)> &pred) {
        for (int i = 0; i < want.size(); ++i)
            if (pred(rowAt(want[i])))
                return qint64(i + 1);
        return qint64(0);
    };
    seeks[0].recNo = firstWith([](const Values &r) { return r[2].toDate() == QDate(2001, 1, 10); });
    const QString nameOn10 = rowAt(want[seeks[0].recNo - 1 + 3])[1].toString();
    seeks[1].key << nameOn10;
    seeks[1].recNo = firstWith([&](const Values &r) { return r[2].toDate() == QDate(2001, 1, 10) && r[1].toString() == nameOn10; });
    seeks[4].recNo = firstWith([](const Values &r) { return r[2].toDate() == QDate(2001, 1, 29); });
    ASSERT_GT(seeks[0].recNo, 0);
    ASSERT_GT(seeks[1].recNo, seeks[0].recNo);
    for (const Seek &s : seeks) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(c->moveToRecNo(200));
        const bool on = c->seek(s.key, s.mode);
        EXPECT_EQ(on, s.recNo != 0);
        if (s.recNo)
            EXPECT_EQ(c->recNo(), s.recNo);
        else if (s.mode == SeekMode::Exact)
            EXPECT_EQ(c->recNo(), 200) << "an exact miss leaves the cursor where it was";
        else
            EXPECT_FALSE(c->hasCurrent()) << "nearest past the last stands after it";
    }
    // Nearest on a key between two days lands on the next one in the order (descending).
    ASSERT_TRUE(c->seek({QDate(2001, 1, 10), QStringLiteral("n0")}, SeekMode::Nearest));
    EXPECT_EQ(c->recNo(), seeks[0].recNo);

    ASSERT_TRUE(c->moveToRecNo(42));
    const qint64 id = idOf(*c);
    c->setOrder({});
    EXPECT_EQ(idOf(*c), id) << "back to the result's order on the same row";
    EXPECT_EQ(c->recNo(), id);
    ASSERT_TRUE(c->next());
    EXPECT_EQ(idOf(*c), id + 1);
    EXPECT_EQ(counts.readsAfterRelease, 0) << "a sorted result was read once";

    Counts unordered;
    auto plain = open(rows, unordered);
    EXPECT_THROW(plain->seek({1}, SeekMode::Nearest), EDatabaseError) << "no order to search";
    EXPECT_THROW(plain->setOrder({{QStringLiteral("Nope")}, {}, false, {}}), EDatabaseError);
    EXPECT_FALSE(plain->heldWhole()) << "a refused order reads nothing";
}

// fetchWindow reads rows by position, across the window's edges and past the end, without moving
// the cursor or the rows it stands on.
TEST(ResultCursor, FetchWindowReadsByPositionAndLeavesTheCursorAlone)
{
    struct Case {
        const char *name;
        qint64 first;
        int count;
        qint64 expectFirst, expectCount;
    } cases[] = {
        {"inside the window", 19, 3, 19, 3},
        {"before and into the window", 14, 8, 14, 8},
        {"across both ends of the window", 10, 20, 10, 20},
        {"far back", 1, 4, 1, 4},
        {"past the end", 38, 10, 38, 3},
        {"from before the first", -2, 5, 1, 2},
        {"nothing past the end", 41, 5, 41, 0},
    };
    for (const bool canRewind : {false, true}) {
        Counts counts;
        auto c = open(40, counts, canRewind);
        ASSERT_TRUE(c->moveToRecNo(20));
        for (const Case &cs : cases) {
            SCOPED_TRACE(cs.name);
            QVector<Values> rows;
            c->fetchWindow(cs.first, cs.count, rows);
            ASSERT_EQ(rows.size(), cs.expectCount);
            for (int i = 0; i < rows.size(); ++i)
                EXPECT_EQ(rows[i], rowAt(cs.expectFirst - 1 + i));
            EXPECT_EQ(idOf(*c), 20);
            EXPECT_EQ(c->current(), rowAt(19));
        }
        ASSERT_TRUE(c->next());
        EXPECT_EQ(idOf(*c), 21);
    }
}

// A read that fails (a cancelled statement) leaves the cursor on its row; the next move works.
TEST(ResultCursor, AFailedReadLeavesTheCursorWhereItWas)
{
    struct Case {
        const char *name;
        std::function<void(Cursor &)> move;
    } cases[] = {
        {"next past the window", [](Cursor &c) { c.next(); }},
        {"a jump", [](Cursor &c) { c.moveToRecNo(30); }},
        {"a step back before the window", [](Cursor &c) { c.moveToRecNo(1); }},
        {"a sort", [](Cursor &c) { c.setOrder({{QStringLiteral("Name")}, {}, false, {}}); }},
        {"a locate", [](Cursor &c) { c.locate({QStringLiteral("ID")}, {35}, {}); }},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.name);
        Counts counts;
        auto c = open(40, counts);
        // A jump reads the rows just before the row: it stands at the window's last row, so that each
        // move below has to read.
        const int at = 10;
        ASSERT_TRUE(c->moveToRecNo(at));
        counts.failAtFetchCall = counts.fetchCalls + 1;
        EXPECT_THROW(cs.move(*c), EDBEngineError);
        EXPECT_EQ(idOf(*c), at);
        EXPECT_EQ(c->current(), rowAt(at - 1));
        EXPECT_EQ(c->order(), OrderSpec{});
        ASSERT_TRUE(c->moveToRecNo(33));
        EXPECT_EQ(c->current(), rowAt(32));
    }
}

// refresh() runs the statement again and comes back to the same record number.
TEST(ResultCursor, RefreshReadsTheResultAnewAtTheSameRecordNumber)
{
    Counts counts;
    auto source = std::make_unique<FakeSource>(30, false, counts);
    FakeSource *raw = source.get();
    ResultCursor c(std::move(source), kSmall);
    ASSERT_TRUE(c.moveToRecNo(25));
    EXPECT_EQ(c.recordCount(), 30);
    raw->m_rows = 50;   // rows added meanwhile
    c.refresh();
    EXPECT_EQ(c.recNo(), 25);
    EXPECT_EQ(c.current(), rowAt(24));
    EXPECT_EQ(c.recordCount(), 50);
    raw->m_rows = 10;
    c.refresh();
    EXPECT_FALSE(c.hasCurrent()) << "the row is gone";
    EXPECT_EQ(c.recordCount(), 10);
    ASSERT_TRUE(c.last());
    EXPECT_EQ(idOf(c), 10);
}

// The one value order the cursors sort and search by.
TEST(ResultCursor, CompareValuesOrdersNullsFirstNumbersByValueAndTextByCase)
{
    struct Case {
        const char *name;
        QVariant a, b;
        bool ci;
        int want;
    } cases[] = {
        {"null first", QVariant(), 1, false, -1},
        {"two nulls", QVariant(), QVariant(), false, 0},
        {"int and double by value", 2, 1.5, false, 1},
        {"long long and int", qint64(1) << 40, 7, false, 1},
        {"text case-sensitive", QStringLiteral("a"), QStringLiteral("B"), false, 1},
        {"text case-insensitive", QStringLiteral("a"), QStringLiteral("B"), true, -1},
        {"dates", QDate(2001, 1, 2), QDate(2001, 1, 1), false, 1},
        {"numbers before text", 5, QStringLiteral("1"), false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compareValues(c.a, c.b, c.ci), c.want);
        EXPECT_EQ(compareValues(c.b, c.a, c.ci), -c.want);
    }
}
