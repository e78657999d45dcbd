// Text in the code pages of old files: every byte read survives a write, and a character a code page
// lacks is found rather than replaced.
#include "platform/core/CodePage.h"

#include <gtest/gtest.h>

using namespace vandra;

namespace {

TEST(CodePage, EveryByteOfASingleByteCodePageSurvivesAReadAndAWrite)
{
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    for (int cp : {1252, 850, 866, 437, 1251, 1250}) {
        SCOPED_TRACE(cp);
        const QString text = decodeText(all, cp);
        ASSERT_EQ(text.size(), 256);
        EXPECT_EQ(encodeText(text, cp), all);
        QByteArray exact;
        EXPECT_TRUE(encodeTextExactly(text, cp, &exact));
        EXPECT_EQ(exact, all);
    }
}

TEST(CodePage, ControlCodesAreThemselvesInDosCodePages)
{
    // A DOS screen showed 0x1A as an arrow; in a file (a memo's end mark, binary data) it is 0x1A.
    for (int cp : {850, 866, 437}) {
        SCOPED_TRACE(cp);
        EXPECT_EQ(decodeText(QByteArray("a\x1a" "b\x7f" "c\x1c", 6), cp), QString::fromUtf16(u"a\u001ab\u007fc\u001c"));
        EXPECT_EQ(encodeText(QString::fromUtf16(u"\u001a\u001c\u007f"), cp), QByteArray("\x1a\x1c\x7f", 3));
    }
    EXPECT_EQ(decodeText(QByteArray("\x8e\xee", 2), 866), QString::fromUtf16(u"Ою"));
}

TEST(CodePage, ACharacterTheCodePageLacksIsFoundNotReplaced)
{
    struct Case {
        const char16_t *text;
        int codePage;
        bool fits;
        qsizetype firstBad;
    };
    const Case cases[] = {
        {u"Москва", 1252, false, 0},
        {u"Москва", 1251, true, -1},
        {u"Москва", 866, true, -1},
        {u"São Paulo", 850, true, -1},
        {u"Zürich 测试", 1252, false, 7},
        {u"测试中文", 936, true, -1},
        {u"price €5", 1252, true, -1},
        {u"price €5", 850, false, 6},
        {u"?", 1252, true, -1},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString() + " in " + std::to_string(c.codePage));
        QByteArray out("untouched");
        qsizetype bad = -1;
        EXPECT_EQ(encodeTextExactly(text, c.codePage, &out, &bad), c.fits);
        EXPECT_EQ(bad, c.firstBad);
        if (c.fits)
            EXPECT_EQ(decodeText(out, c.codePage), text);
        else
            EXPECT_EQ(out, QByteArray("untouched"));
    }
}

} // namespace
