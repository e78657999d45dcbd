// A big text table opens and shows its first screen reading about a screen of the file: the lines of
// the rest are found as the cursor gets there. Writes on a partly read table (append, update, delete,
// another table on the same file writing between) leave exactly the text they should.
#include "support/QtPrinters.h"
#include "platform/core/FileLayer.h"
#include "platform/engine/Driver.h"
#include "support/TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace vandra;
using namespace vandra::engine;

namespace {

std::unique_ptr<Connection> standard(const QString &folder)
{
    return connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), folder}});
}

QByteArray lineOf(int id) { return QByteArray::number(id) + ",\"Customer number " + QByteArray::number(id) + "\""; }

// A delimited table Lines.txt (ID LONGINT, NAME CHAR(40)) created through the driver, then its data
// written here line by line: `lines` records, ended by `ending` after the last (what other programs
// leave: none, CR LF, a Ctrl-Z trailer).
QByteArray makeTable(const test::TempDir &dir, int lines, const QByteArray &ending = "\r\n")
{
    standard(dir.path())->createTable(
        TableDesc{QStringLiteral("Lines.txt"), {FieldDesc{QStringLiteral("ID"), ftInteger}, FieldDesc{QStringLiteral("NAME"), ftString, 40}}, {}});
    QByteArray text;
    for (int id = 0; id < lines; ++id)
        text += lineOf(id) + (id + 1 < lines ? QByteArray("\r\n") : ending);
    QFile f(dir.file(QStringLiteral("Lines.txt")));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    EXPECT_EQ(f.write(text), text.size());
    return text;
}

} // namespace

TEST(AsciiLines, OpeningAndTheFirstScreenReadAboutAScreenOfText)
{
    constexpr int kLines = 200000;
    test::TempDir dir;
    const QByteArray text = makeTable(dir, kLines);
    const std::int64_t size = text.size();
    ASSERT_GT(size, 5000000);

    auto conn = standard(dir.path());
    fs::FaultInjection::countOnly();
    auto cur = conn->openTable(QStringLiteral("Lines.txt"), {}, true);
    QStringList screen;
    for (bool ok = cur->first(); ok && screen.size() < 40; ok = cur->next())
        screen << cur->current().value(1).toString();
    const qint64 estimate = cur->estimatedCount();
    const std::int64_t firstScreen = fs::FaultInjection::bytesRead();
    // Further on, the lines are found as the cursor gets there (the loop above stands on record 41).
    for (int i = 41; i < 5000; ++i)
        ASSERT_TRUE(cur->next());
    EXPECT_EQ(cur->current().value(0).toInt(), 4999);
    EXPECT_EQ(cur->recNo(), 5000);
    const std::int64_t fiveThousand = fs::FaultInjection::bytesRead();
    // A record gone back to by its bookmark is numbered by its line, without reading on to the end.
    const QByteArray mark = cur->bookmark();
    ASSERT_TRUE(cur->first());
    ASSERT_TRUE(cur->gotoBookmark(mark));
    EXPECT_EQ(cur->recNo(), 5000);
    const std::int64_t numbered = fs::FaultInjection::bytesRead();
    fs::FaultInjection::disarm();
    EXPECT_LT(numbered, size / 4) << numbered << " of " << size << " bytes read to number a record gone back to";

    ASSERT_EQ(screen.size(), 40);
    EXPECT_EQ(screen.value(0), QStringLiteral("Customer number 0"));
    EXPECT_EQ(screen.value(39), QStringLiteral("Customer number 39"));
    EXPECT_LT(firstScreen, size / 50) << firstScreen << " of " << size << " bytes read for the first screen";
    EXPECT_LT(fiveThousand, size / 4) << fiveThousand << " of " << size << " bytes read for 5000 records";
    EXPECT_GT(estimate, kLines * 8 / 10) << "the estimate of the grid's first screen";
    EXPECT_LT(estimate, kLines * 12 / 10);

    // A count, the last record and a position need every line: they read to the end.
    EXPECT_EQ(cur->recordCount(), kLines);
    ASSERT_TRUE(cur->last());
    EXPECT_EQ(cur->current().value(0).toInt(), kLines - 1);
    EXPECT_FALSE(cur->next());
    EXPECT_FALSE(cur->hasCurrent());
    ASSERT_TRUE(cur->prior());
    EXPECT_EQ(cur->current().value(0).toInt(), kLines - 1);
    ASSERT_TRUE(cur->moveToRecNo(123457));
    EXPECT_EQ(cur->current().value(0).toInt(), 123456);
    EXPECT_EQ(cur->estimatedCount(), kLines) << "exact once every line is known";
}

// Each write happens while the cursor has read only the first lines of the file; the file then holds
// the lines written here, byte for byte, whatever the last line ended with.
TEST(AsciiLines, WritesOnAPartlyReadTableLeaveExactlyTheirText)
{
    constexpr int kLines = 20000;   // several of the first reads' blocks
    struct Case {
        const char *what;
        QByteArray ending;   // after the last line of the file made by another program
        std::function<void(Cursor &)> write;
        std::function<QByteArray(const QByteArray &lines)> expected;   // from the file's lines, CR LF ended
    };
    const auto at = [](const QByteArray &lines, int id) { return lines.indexOf(lineOf(id) + "\r\n"); };
    const Case cases[] = {
        {"append", "\r\n", [](Cursor &c) { c.insertRecord({777777, QStringLiteral("Appended")}); },
         [](const QByteArray &l) { return l + "777777,\"Appended\"\r\n"; }},
        {"append after a last line without a break", "", [](Cursor &c) { c.insertRecord({777777, QStringLiteral("Appended")}); },
         [](const QByteArray &l) { return l + "777777,\"Appended\"\r\n"; }},
        {"append over a Ctrl-Z trailer", "\r\n\x1a\x1a", [](Cursor &c) { c.insertRecord({777777, QStringLiteral("Appended")}); },
         [](const QByteArray &l) { return l + "777777,\"Appended\"\r\n"; }},
        {"update", "\r\n", [](Cursor &c) { c.updateRecord({2, QStringLiteral("Changed")}); },
         [&](const QByteArray &l) {
             QByteArray e = l;
             return e.replace(at(l, 2), lineOf(2).size(), "2,\"Changed\"");
         }},
        {"delete", "\r\n", [](Cursor &c) { c.deleteRecord(); },
         [&](const QByteArray &l) {
             QByteArray e = l;
             return e.remove(at(l, 2), lineOf(2).size() + 2);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        makeTable(dir, kLines, c.ending);
        QByteArray lines;
        for (int id = 0; id < kLines; ++id)
            lines += lineOf(id) + "\r\n";
        auto conn = standard(dir.path());
        auto cur = conn->openTable(QStringLiteral("Lines.txt"), {}, false);
        ASSERT_TRUE(cur->first());
        ASSERT_TRUE(cur->next());
        ASSERT_TRUE(cur->next());
        ASSERT_EQ(cur->current().value(0).toInt(), 2);
        c.write(*cur);
        EXPECT_EQ(fs::readFile(dir.file(QStringLiteral("Lines.txt"))), c.expected(lines));
        // The cursor goes on over the new text: the records after the written one, and the count.
        const qint64 count = cur->recordCount();
        EXPECT_EQ(count, QByteArray(c.expected(lines)).count("\r\n"));
        auto check = conn->openTable(QStringLiteral("Lines.txt"), {}, true);
        EXPECT_EQ(check->recordCount(), count);
    }
}

// Two tables on one file, each having read only its first lines: what one writes, the other's next
// write keeps, and both read the same records after a refresh.
TEST(AsciiLines, TwoPartlyReadTablesOnOneFileKeepEachOthersWrites)
{
    constexpr int kLines = 20000;
    test::TempDir dir;
    makeTable(dir, kLines);
    auto connA = standard(dir.path());
    auto connB = standard(dir.path());
    auto a = connA->openTable(QStringLiteral("Lines.txt"), {}, false);
    auto b = connB->openTable(QStringLiteral("Lines.txt"), {}, false);
    ASSERT_TRUE(a->first());
    ASSERT_TRUE(a->next());
    ASSERT_TRUE(b->first());
    b->insertRecord({900001, QStringLiteral("From B")});
    b->first();
    b->updateRecord({0, QStringLiteral("Zero by B")});
    // A's record 1 did not change: its post goes through and keeps B's append and update.
    a->updateRecord({1, QStringLiteral("One by A")});
    a->insertRecord({900002, QStringLiteral("From A")});

    QByteArray expected = "0,\"Zero by B\"\r\n1,\"One by A\"\r\n";
    for (int id = 2; id < kLines; ++id)
        expected += lineOf(id) + "\r\n";
    expected += "900001,\"From B\"\r\n900002,\"From A\"\r\n";
    EXPECT_EQ(fs::readFile(dir.file(QStringLiteral("Lines.txt"))), expected);
    b->refresh();
    EXPECT_EQ(b->recordCount(), kLines + 2);
    ASSERT_TRUE(b->last());
    EXPECT_EQ(b->current().value(1).toString(), QStringLiteral("From A"));
}
