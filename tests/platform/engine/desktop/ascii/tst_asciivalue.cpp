// Text forms of values in text tables: what is accepted, what is refused, and that what we write
// reads back.
#include "platform/engine/desktop/ascii/AsciiValue.h"

#include <gtest/gtest.h>

#include <string>

using namespace vandra::engine;

TEST(AsciiValueParse, Dates)
{
    struct Row {
        const char *text;
        int y, m, d;   // y == 0: refused
    };
    const Row rows[] = {
        {"4/3/1994", 1994, 4, 3},  {"04/03/1994", 1994, 4, 3}, {"12/31/9999", 9999, 12, 31},
        {"04/03/94", 1994, 4, 3},  {"1/1/49", 2049, 1, 1},     {"1/1/50", 1950, 1, 1},
        {"1994-04-03", 1994, 4, 3}, {"2/29/2000", 2000, 2, 29}, {"1/1/0001", 1, 1, 1},
        {"2/29/1900", 0, 0, 0},    {"13/1/2000", 0, 0, 0},     {"0/1/2000", 0, 0, 0},
        {"1/1/200", 0, 0, 0},      {"1/1/2000x", 0, 0, 0},     {"1.1.2000", 0, 0, 0},
        {"", 0, 0, 0},             {"/1/2000", 0, 0, 0},       {"1/1/0000", 0, 0, 0},
    };
    for (const Row &r : rows) {
        QDate d;
        const bool ok = ascii::parseDate(r.text, &d);
        EXPECT_EQ(ok, r.y != 0) << r.text;
        if (ok) {
            EXPECT_EQ(d, QDate(r.y, r.m, r.d)) << r.text;
        }
    }
}

TEST(AsciiValueParse, Times)
{
    struct Row {
        const char *text;
        int ms;   // -1: refused
    };
    const Row rows[] = {
        {"10:30:00", 37800000},   {"0:00", 0},             {"23:59:59.999", 86399999},
        {"10:30:00.5", 37800500}, {"10:30 AM", 37800000},  {"12:00:00 AM", 0},
        {"12:15 PM", 44100000},   {"1:00:00 pm", 46800000}, {"24:00:00", -1},
        {"10:60", -1},            {"10:5", -1},            {"13:00 PM", -1},
        {"10:30:00.1234", -1},    {"10:30 XM", -1},        {"noon", -1},
    };
    for (const Row &r : rows) {
        int ms = -2;
        const bool ok = ascii::parseTime(r.text, &ms);
        EXPECT_EQ(ok, r.ms >= 0) << r.text;
        if (ok) {
            EXPECT_EQ(ms, r.ms) << r.text;
        }
    }
}

TEST(AsciiValueParse, NumbersAndBooleans)
{
    std::int64_t i = 0;
    EXPECT_TRUE(ascii::parseInteger("+42", &i));
    EXPECT_EQ(i, 42);
    EXPECT_TRUE(ascii::parseInteger("-2147483648", &i));
    EXPECT_EQ(i, -2147483648LL);
    for (const char *bad : {"", "4 2", "4.0", "0x10", "+", "12a"})
        EXPECT_FALSE(ascii::parseInteger(bad, &i)) << bad;

    double d = 0;
    EXPECT_TRUE(ascii::parseFloat("1221.0000", &d));
    EXPECT_EQ(d, 1221.0);
    EXPECT_TRUE(ascii::parseFloat("-1.5e-3", &d));
    EXPECT_EQ(d, -0.0015);
    for (const char *bad : {"", "1,5", "nan", "inf", "1e999", "1.2.3"})
        EXPECT_FALSE(ascii::parseFloat(bad, &d)) << bad;

    bool b = false;
    for (const char *yes : {"T", "t", "Y", "true", "YES", "1"}) {
        EXPECT_TRUE(ascii::parseBool(yes, &b) && b) << yes;
    }
    for (const char *no : {"F", "n", "False", "no", "0"}) {
        EXPECT_TRUE(ascii::parseBool(no, &b) && !b) << no;
    }
    EXPECT_FALSE(ascii::parseBool("maybe", &b));
}

TEST(AsciiValueFormat, WrittenFormsReadBack)
{
    const double doubles[] = {0.1, -1234.5678, 1e300, 5e-324, -2.2250738585072014e-308, 3.0};
    for (double v : doubles) {
        const QByteArray text = ascii::formatFloat(v, 0);
        EXPECT_LE(text.size(), 24) << text.constData();
        double back = 0;
        ASSERT_TRUE(ascii::parseFloat(text.toStdString(), &back)) << text.constData();
        EXPECT_EQ(back, v) << text.constData();
    }
    EXPECT_EQ(ascii::formatFloat(1221, 4), QByteArray("1221.0000"));
    EXPECT_EQ(ascii::formatFloat(2.675, 2).size(), 4);

    EXPECT_EQ(ascii::formatDate(QDate(1994, 4, 3), 11), QByteArray("4/3/1994"));
    EXPECT_EQ(ascii::formatDate(QDate(1994, 4, 3), 8), QByteArray("04/03/94"));
    EXPECT_EQ(ascii::formatDate(QDate(1850, 4, 3), 8), QByteArray("4/3/1850")) << "no two-digit year outside 1950..2049";
    EXPECT_EQ(ascii::formatTime(QTime(9, 5, 7)), QByteArray("09:05:07"));
    EXPECT_EQ(ascii::formatTime(QTime(9, 5, 7, 40)), QByteArray("09:05:07.040"));
    EXPECT_EQ(ascii::formatTimeStamp(QDate(2024, 12, 31), QTime(23, 59, 59, 999), 30), QByteArray("12/31/2024 23:59:59.999"));

    QDate d;
    int ms = 0;
    ASSERT_TRUE(ascii::parseTimeStamp("12/31/2024 23:59:59.999", &d, &ms));
    EXPECT_EQ(d, QDate(2024, 12, 31));
    EXPECT_EQ(ms, 86399999);
    ASSERT_TRUE(ascii::parseTimeStamp("4/3/1994", &d, &ms));
    EXPECT_EQ(ms, 0);
    EXPECT_EQ(ascii::timeStampMsecs(QDate(1, 1, 2), 5), 86400005);
}
