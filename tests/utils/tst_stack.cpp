// TStack: both stacks, the shared NoStack flag, bookmarks handed back as the same handle, and a form
// file round trip of StackType.
#include "platform/core/FormFile.h"
#include "utils/Stack.h"

#include <gtest/gtest.h>

namespace {

// Returns the start text when PopStack leaves its argument alone. The default marker therefore
// tells a pop from an empty stack apart from a pop that delivered an empty text.
QString popString(TStack &s, const QString &start = QStringLiteral("<unchanged>"))
{
    QString v = start;
    s.PopStack(v);
    return v;
}

} // namespace

TEST(Stack, ConstructedEmptyOnTheStringStack)
{
    TStack s;
    EXPECT_TRUE(s.NoStack());
    EXPECT_EQ(s.StackType(), TStack::stktypString);
    EXPECT_EQ(popString(s), "<unchanged>");
    EXPECT_TRUE(s.NoStack()) << "popping an empty stack changes nothing";
}

TEST(Stack, StringsComeBackInReverseOrderAndNoStackTurnsTrueAtTheLastPop)
{
    TStack s;
    s.AddStack(QStringLiteral("first"));
    EXPECT_FALSE(s.NoStack());
    s.AddStack(QStringLiteral("second"));
    s.AddStack(QString());   // an empty text is an item too
    s.AddStack(QStringLiteral("fourth"));

    // The flag is expected to turn true with the pop that removes the last item, not with the
    // first pop that finds nothing.
    const struct { const char *value; bool noStackAfter; } pops[] = {
        {"fourth", false}, {"", false}, {"second", false}, {"first", true},
    };
    for (const auto &p : pops) {
        EXPECT_EQ(popString(s), QString::fromUtf8(p.value));
        EXPECT_EQ(s.NoStack(), p.noStackAfter) << "after popping '" << p.value << "'";
    }
    EXPECT_EQ(popString(s, QStringLiteral("kept")), "kept") << "a further pop leaves its argument";
    EXPECT_TRUE(s.NoStack());

    // The stack is usable again after it emptied.
    s.AddStack(QStringLiteral("again"));
    EXPECT_FALSE(s.NoStack());
    EXPECT_EQ(popString(s), "again");
    EXPECT_TRUE(s.NoStack());
}

TEST(Stack, TheTwoStacksAreIndependentButShareNoStack)
{
    TStack s;
    s.AddStack(QStringLiteral("text"));
    // Switching the type only selects which stack the following calls work on; the text already
    // pushed stays on the string stack.
    s.SetStackType(TStack::stktypTBookMark);
    TBookmark bm = "untouched";
    s.PopStack(bm);
    EXPECT_EQ(bm, TBookmark("untouched")) << "the bookmark stack is empty";
    // The flag still reflects the pushed text. A false value therefore does not promise that a pop
    // from the current stack will deliver something.
    EXPECT_FALSE(s.NoStack()) << "one flag for both stacks";

    s.SetStackType(TStack::stktypString);
    EXPECT_EQ(popString(s), "text");
    EXPECT_TRUE(s.NoStack());
}

TEST(Stack, ABookmarkComesBackAsTheSameHandle)
{
    TStack s;
    s.SetStackType(TStack::stktypTBookMark);
    // The length is passed explicitly because the constructor would otherwise stop at the zero
    // byte and keep only two of the four bytes.
    const TBookmark first = QByteArray("\x01\x02\x00\x03", 4);
    const TBookmark second = QByteArray("row-42");
    s.AddStack(first);
    s.AddStack(second);

    QVariant popped;
    s.PopStack(popped);
    EXPECT_EQ(popped.metaType().id(), QMetaType::QByteArray);
    EXPECT_EQ(popped.toByteArray(), second);
    // QByteArray shares its data between copies, so equal addresses show that no deep copy was
    // made on the way in or out. A step that detached the data would still pass the comparison of
    // contents above.
    EXPECT_EQ(popped.toByteArray().constData(), second.constData()) << "the handle itself, not a copy of its bytes";
    TBookmark back;
    s.PopStack(back);
    EXPECT_EQ(back, first);
    EXPECT_EQ(back.size(), 4) << "embedded NUL bytes survive";
    EXPECT_TRUE(s.NoStack());
}

TEST(Stack, IniStackEmptiesTheCurrentStackOnlyAndKeepsNoStack)
{
    TStack s;
    s.AddStack(QStringLiteral("a"));
    s.AddStack(QStringLiteral("b"));
    s.SetStackType(TStack::stktypTBookMark);
    s.AddStack(TBookmark("bm"));
    s.SetStackType(TStack::stktypString);

    s.IniStack();
    // The current stack is empty now, yet the flag stays as AddStack left it, so code that loops
    // until NoStack is true cannot rely on it right after IniStack.
    EXPECT_FALSE(s.NoStack()) << "IniStack leaves the flag";
    EXPECT_EQ(popString(s), "<unchanged>");

    s.SetStackType(TStack::stktypTBookMark);
    TBookmark bm;
    s.PopStack(bm);
    EXPECT_EQ(bm, TBookmark("bm")) << "the other stack keeps its items";
    // Both stacks are empty here, and it is a pop that took an item which sets the flag, not the
    // earlier IniStack.
    EXPECT_TRUE(s.NoStack());
}

TEST(Stack, IniStackCreateStartsAStackWithAnEmptyItem)
{
    TStack s;
    s.AddStack(QStringLiteral("dropped"));
    s.IniStackCreate();   // on a stack with items: begins it anew
    EXPECT_FALSE(s.NoStack());
    // The earlier text is gone and one empty item takes its place. Had there been no item,
    // popString would have returned its marker.
    EXPECT_EQ(popString(s), QString());
    EXPECT_TRUE(s.NoStack());
}

TEST(Stack, ItemsAreReadAsTheCurrentStacksType)
{
    TStack s;
    s.AddStack(QVariant(12));   // read as text on the string stack
    QVariant v;
    s.PopStack(v);
    // A variant receives the type of the current stack, not the type that was pushed: the integer
    // 12 comes back as the text "12".
    EXPECT_EQ(v.metaType().id(), QMetaType::QString);
    EXPECT_EQ(v.toString(), "12");

    s.SetStackType(TStack::stktypTBookMark);
    s.AddStack(QStringLiteral("Ünï"));   // read as a bookmark: its UTF-8 bytes
    TBookmark bm;
    s.PopStack(bm);
    EXPECT_EQ(bm, QStringLiteral("Ünï").toUtf8());
}

TEST(Stack, ADeepStackPopsAndIsReleasedWithoutRecursion)
{
    auto s = std::make_unique<TStack>();
    // Large enough that releasing a chain of items with one nested call per item would be likely
    // to exhaust the call stack.
    constexpr int n = 200000;
    for (int i = 0; i < n; ++i)
        s->AddStack(QString::number(i));
    EXPECT_EQ(popString(*s), QString::number(n - 1));
    EXPECT_EQ(popString(*s), QString::number(n - 2));
    s->IniStack();
    EXPECT_EQ(popString(*s), "<unchanged>");
    // Filled again because IniStack emptied it. The two ways of releasing a deep stack, IniStack
    // and the destructor, are thus each tried with many items.
    for (int i = 0; i < n; ++i)
        s->AddStack(QString::number(i));
    s.reset();   // destroying a deep stack must not overflow the call stack
}

TEST(Stack, StackTypeIsStoredInTheFormFileAndNoStackIsNot)
{
    QObject form;
    form.setObjectName(QStringLiteral("Form1"));
    auto *s = new TStack(&form);
    s->SetName(QStringLiteral("Stack1"));
    s->SetStackType(TStack::stktypTBookMark);
    const QByteArray json = vandra::writeForm(&form);
    // The type is written by its enumerator name, so renaming the enumerator changes what form
    // files contain.
    EXPECT_TRUE(json.contains("\"stktypTBookMark\"")) << json.constData();
    EXPECT_FALSE(json.contains("NoStack")) << "a read-only property is not stored";

    QObject copy;
    copy.setObjectName(QStringLiteral("Form1"));
    vandra::readForm(json, &copy);
    auto *loaded = qobject_cast<TStack *>(vandra::findComponent(&copy, QStringLiteral("Stack1"))->asObject());
    // Stops the test here on a null pointer, since the checks below dereference it.
    ASSERT_NE(loaded, nullptr);
    // A new stack starts with the string type, so this value can only have come from the form
    // file.
    EXPECT_EQ(loaded->StackType(), TStack::stktypTBookMark);
    EXPECT_TRUE(loaded->NoStack());
}
