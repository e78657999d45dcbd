#include "support/QtPrinters.h"
#include "platform/core/CodePage.h"
#include "platform/core/Exception.h"
#include "platform/core/FileLayer.h"
#include "platform/core/StringList.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

QString messageOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const EStringListError &e) {
        return e.Message();
    }
    return QStringLiteral("<no EStringListError>");
}

} // namespace

TEST(StringList, IndexErrorsNameTheIndex)
{
    TStringList l{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    const struct {
        const char *name;
        std::function<void()> op;
        const char *message;
    } cases[] = {
        {"read past the end", [&] { (void)l.Strings(5); }, "List index out of bounds (5)"},
        {"read at Count", [&] { (void)l.Strings(3); }, "List index out of bounds (3)"},
        {"negative read", [&] { (void)l[-1]; }, "List index out of bounds (-1)"},
        {"delete past the end", [&] { l.Delete(7); }, "List index out of bounds (7)"},
        {"insert beyond Count", [&] { l.Insert(4, QStringLiteral("x")); }, "List index out of bounds (4)"},
        {"write past the end", [&] { l.SetStrings(3, QStringLiteral("x")); }, "List index out of bounds (3)"},
        {"exchange with a bad index", [&] { l.Exchange(0, 9); }, "List index out of bounds (9)"},
        {"move from a bad index", [&] { l.Move(-2, 0); }, "List index out of bounds (-2)"},
        {"name of a bad line", [&] { (void)l.Names(3); }, "List index out of bounds (3)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(messageOf(c.op), QLatin1String(c.message)) << c.name;
        EXPECT_EQ(l.toQStringList(), (QStringList{"a", "b", "c"})) << c.name << ": a refused call changed the list";
    }
}

TEST(StringList, EditingKeepsOrderAndIndexOfIgnoresCase)
{
    TStringList l;
    EXPECT_EQ(l.Add(QStringLiteral("Parts")), 0);
    EXPECT_EQ(l.Add(QStringLiteral("Orders")), 1);
    l.Insert(2, QStringLiteral("Items"));   // inserting at Count appends
    l.Insert(0, QStringLiteral("Customer"));
    EXPECT_EQ(l.toQStringList(), (QStringList{"Customer", "Parts", "Orders", "Items"}));
    EXPECT_EQ(l.IndexOf(QStringLiteral("orders")), 2);
    EXPECT_EQ(l.IndexOf(QStringLiteral("Vendors")), -1);
    l.SetCaseSensitive(true);
    EXPECT_EQ(l.IndexOf(QStringLiteral("orders")), -1);
    l.Move(3, 0);
    l.Exchange(1, 2);
    l.Delete(3);
    EXPECT_EQ(l.toQStringList(), (QStringList{"Items", "Parts", "Customer"}));
    EXPECT_EQ(l.Count(), 3);
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
}

TEST(StringList, SortedListsInsertInOrderAndHandleDuplicates)
{
    TStringList l{QStringLiteral("pear"), QStringLiteral("Apple"), QStringLiteral("fig")};
    l.SetSorted(true);
    EXPECT_EQ(l.toQStringList(), (QStringList{"Apple", "fig", "pear"}));
    EXPECT_EQ(l.Add(QStringLiteral("banana")), 1);
    EXPECT_EQ(l.Add(QStringLiteral("APPLE")), 0) << "dupIgnore returns the existing index";
    EXPECT_EQ(l.Count(), 4);
    EXPECT_EQ(l.IndexOf(QStringLiteral("PEAR")), 3);
    EXPECT_EQ(messageOf([&] { l.Insert(0, QStringLiteral("x")); }), QLatin1String("Operation not allowed on sorted list"));
    l.SetDuplicates(dupError);
    EXPECT_EQ(messageOf([&] { l.Add(QStringLiteral("Fig")); }), QLatin1String("String list does not allow duplicates"));
    l.SetDuplicates(dupAccept);
    l.Add(QStringLiteral("Fig"));
    EXPECT_EQ(l.Count(), 5);
    EXPECT_EQ(l.IndexOf(QStringLiteral("fig")), 2);
}

TEST(StringList, NameValueLines)
{
    TStringList l;
    l.SetText(QStringLiteral("PATH=/data/parts\nDEFAULT DRIVER=PARADOX\nno equals sign\nEMPTY=\n"));
    EXPECT_EQ(l.Names(0), QLatin1String("PATH"));
    EXPECT_EQ(l.Names(2), QString());
    EXPECT_EQ(l.Values(QStringLiteral("path")), QLatin1String("/data/parts"));
    EXPECT_EQ(l.Values(QStringLiteral("Default Driver")), QLatin1String("PARADOX"));
    EXPECT_EQ(l.Values(QStringLiteral("missing")), QString());
    EXPECT_EQ(l.IndexOfName(QStringLiteral("EMPTY")), 3);
    l.SetValues(QStringLiteral("PATH"), QStringLiteral("/other"));
    l.SetValues(QStringLiteral("USER NAME"), QStringLiteral("ann"));
    l.SetValues(QStringLiteral("EMPTY"), QString());   // an empty value removes the line
    EXPECT_EQ(l.toQStringList(),
              (QStringList{"PATH=/other", "DEFAULT DRIVER=PARADOX", "no equals sign", "USER NAME=ann"}));
}

TEST(StringList, TextSplitsAtEveryKindOfLineEnd)
{
    const struct {
        const char *name;
        const char *text;
        QStringList lines;
    } cases[] = {
        {"empty text", "", {}},
        {"one line without a line end", "a", {"a"}},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"lone LF", "a\nb\n", {"a", "b"}},
        {"lone CR", "a\rb\r", {"a", "b"}},
        {"mixed, last line unterminated", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"empty lines kept", "a\r\n\r\nb", {"a", "", "b"}},
        {"a lone line end is one empty line", "\r\n", {""}},
        {"LF then CR is two line ends", "a\n\rb", {"a", "", "b"}},
        {"CR CR LF is two line ends", "a\r\r\nb", {"a", "", "b"}},
        {"blanks are kept", "  x  \r\n", {"  x  "}},
    };
    for (const auto &c : cases) {
        TStringList l;
        l.SetText(QString::fromLatin1(c.text));
        EXPECT_EQ(l.toQStringList(), c.lines) << c.name;
    }
}

TEST(StringList, CommaTextQuotesWhatNeedsIt)
{
    TStringList l{QStringLiteral("plain"), QStringLiteral("two words"), QStringLiteral("a,b"),
                  QStringLiteral("say \"hi\""), QString()};
    EXPECT_EQ(l.CommaText(), QLatin1String(R"(plain,"two words","a,b","say ""hi""","")"));
    TStringList back;
    back.SetCommaText(l.CommaText());
    EXPECT_EQ(back, l);

    const struct {
        const char *text;
        QStringList items;
    } parse[] = {
        {"a b,c", {"a", "b", "c"}},          // unquoted blanks separate items too
        {" a , b ", {"a", "b"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {"", {}},
        {R"("x ""y"" z",w)", {R"(x "y" z)", "w"}},
    };
    for (const auto &p : parse) {
        TStringList t;
        t.SetCommaText(QString::fromLatin1(p.text));
        EXPECT_EQ(t.toQStringList(), p.items) << p.text;
    }
}

TEST(StringList, OnChangeFiresOncePerChangeAndOncePerUpdate)
{
    TStringList l;
    int changes = 0;
    l.OnChange = [&] { ++changes; };
    l.Add(QStringLiteral("a"));
    l.Add(QStringLiteral("b"));
    EXPECT_EQ(changes, 2);
    l.BeginUpdate();
    l.Add(QStringLiteral("c"));
    l.Delete(0);
    EXPECT_EQ(changes, 2);
    l.EndUpdate();
    EXPECT_EQ(changes, 3);
    l.SetText(QStringLiteral("x\ny\n"));
    EXPECT_EQ(changes, 4);
    TStringList copy = l;
    EXPECT_FALSE(copy.OnChange) << "the handler belongs to the holder, not to the value";
}

TEST(StringList, FilesAreWrittenWithCrLfInTheSingleByteCharacterSet)
{
    vandra::test::TempDir dir;
    const QString path = dir.file(QStringLiteral("list.txt"));
    TStringList l{QStringLiteral("Größe"), QStringLiteral("€ 5"), QString()};
    l.SaveToFile(path);
    EXPECT_EQ(vandra::fs::readFile(path), QByteArray("Gr\xF6\xDF" "e\r\n\x80 5\r\n\r\n"));

    TStringList back;
    back.LoadFromFile(path);
    EXPECT_EQ(back, l);

    // Lone CR and lone LF files, as other tools write them, read the same.
    vandra::fs::atomicWrite(path, QByteArray("Gr\xF6\xDF" "e\n\x80 5\r\r"));
    back.LoadFromFile(path);
    EXPECT_EQ(back, l);
}

TEST(StringList, FailedSaveLeavesTheOldFileAndFailedLoadTheOldList)
{
    vandra::test::TempDir dir;
    const QString path = dir.file(QStringLiteral("list.txt"));
    TStringList old{QStringLiteral("old")};
    old.SaveToFile(path);
    {
        vandra::fs::FaultScope fault(1, true);
        EXPECT_THROW(TStringList({QStringLiteral("new")}).SaveToFile(path), EInOutError);
    }
    EXPECT_EQ(vandra::fs::readFile(path), QByteArray("old\r\n"));
    EXPECT_EQ(dir.entries(), QStringList{QStringLiteral("list.txt")});

    try {
        old.LoadFromFile(dir.file(QStringLiteral("missing.txt")));
        FAIL() << "loaded a missing file";
    } catch (const EInOutError &e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("missing.txt"))) << e.what();
    }
    EXPECT_EQ(old.toQStringList(), QStringList{QStringLiteral("old")});
}
