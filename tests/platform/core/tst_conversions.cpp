#include "support/QtPrinters.h"
#include "platform/core/Conversions.h"
#include "platform/core/Exception.h"

#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Every test here runs under a day-first locale with ',' as decimal separator, then restores.
class ConversionsDE : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    void TearDown() override { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

QString convertError(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const EConvertError &e) {
        return e.Message();
    }
    return QStringLiteral("<no EConvertError>");
}

} // namespace

TEST_F(ConversionsDE, Integers)
{
    EXPECT_EQ(IntToStr(-1234567), QLatin1String("-1234567")) << "no thousands separators";
    const struct {
        const char *text;
        int value;
    } good[] = {{"0", 0}, {"42", 42}, {"-17", -17}, {"+5", 5}, {"  12 ", 12}, {"$FF", 255}, {"0x10", 16},
                {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}};
    for (const auto &g : good)
        EXPECT_EQ(StrToInt(QString::fromLatin1(g.text)), g.value) << g.text;
    for (const char *bad : {"abc", "", "1.5", "1,5", "12a", "2147483648", "- 1", "1 2"})
        EXPECT_EQ(convertError([&] { StrToInt(QString::fromLatin1(bad)); }),
                  QStringLiteral("'%1' is not a valid integer value").arg(QLatin1String(bad)));
    EXPECT_EQ(StrToIntDef(QStringLiteral("x"), 7), 7);
    EXPECT_EQ(StrToInt64(QStringLiteral("9000000000")), 9000000000LL);
}

TEST_F(ConversionsDE, FloatsUseTheLocaleDecimalSeparator)
{
    const struct {
        double value;
        const char *text;
    } out[] = {{1.5, "1,5"},       {-0.25, "-0,25"},  {3, "3"},        {1234567.125, "1234567,125"},
               {0.1, "0,1"},       {1e20, "1E20"},    {1.5e-7, "1,5E-7"}, {0.00001234, "0,00001234"},
               {123456789012345.0, "123456789012345"}};
    for (const auto &o : out)
        EXPECT_EQ(FloatToStr(o.value), QLatin1String(o.text)) << o.text;

    EXPECT_DOUBLE_EQ(StrToFloat(QStringLiteral("1,5")), 1.5);
    EXPECT_DOUBLE_EQ(StrToFloat(QStringLiteral(" -2,5E3 ")), -2500.0);
    EXPECT_DOUBLE_EQ(StrToFloat(QStringLiteral(",5")), 0.5);
    for (const char *bad : {"x", "1.5", "1.000,5", "", "1,5,6", "nan", "1e999"})
        EXPECT_EQ(convertError([&] { StrToFloat(QString::fromLatin1(bad)); }),
                  QStringLiteral("'%1' is not a valid floating point value").arg(QLatin1String(bad)));
}

TEST_F(ConversionsDE, Currency)
{
    EXPECT_EQ(CurrToStr(1234.5), QLatin1String("1234,50"));
    EXPECT_EQ(CurrToStr(-0.004), QLatin1String("-0,00"));
    const QString formatted = FormatCurrency(1234.5);
    EXPECT_TRUE(formatted.startsWith(QLatin1String("1.234,50"))) << formatted.toStdString();
    EXPECT_TRUE(formatted.contains(QChar(0x20AC))) << formatted.toStdString();
    EXPECT_DOUBLE_EQ(StrToCurr(QStringLiteral("2,12345")), 2.1235);
}

TEST_F(ConversionsDE, ShortDatesAreDayFirstWithFourDigitYears)
{
    EXPECT_EQ(ShortDateFormat(), QLatin1String("dd.MM.yyyy"));
    EXPECT_EQ(DateToStr(QDate(2024, 3, 7)), QLatin1String("07.03.2024"));
    EXPECT_EQ(DateToStr(QDate(1999, 12, 31)), QLatin1String("31.12.1999"));

    const int year = QDate::currentDate().year();
    const struct {
        const char *text;
        QDate date;
    } good[] = {
        {"07.03.2024", QDate(2024, 3, 7)},
        {"7.3.2024", QDate(2024, 3, 7)},
        {" 29.02.2000 ", QDate(2000, 2, 29)},
        {"01/02/2003", QDate(2003, 2, 1)},      // other separators, same order
        {"24.12.", QDate(year, 12, 24)},         // no year: this year
        {"24.12", QDate(year, 12, 24)},
        {"1.1.0005", QDate(5, 1, 1)},            // four digits are taken as they are
    };
    for (const auto &g : good)
        EXPECT_EQ(StrToDate(QString::fromLatin1(g.text)), g.date) << g.text;

    // Two-digit years fall within 50 years back and 49 ahead of today.
    EXPECT_EQ(StrToDate(QStringLiteral("1.1.%1").arg((year + 10) % 100, 2, 10, QLatin1Char('0'))).year(), year + 10);
    EXPECT_EQ(StrToDate(QStringLiteral("1.1.%1").arg((year - 40) % 100, 2, 10, QLatin1Char('0'))).year(), year - 40);

    for (const char *bad : {"x", "", "31.02.2024", "2024-03-07x", "13.13.2024", "1.2.3.4", "0.1.2024"})
        EXPECT_EQ(convertError([&] { StrToDate(QString::fromLatin1(bad)); }),
                  QStringLiteral("'%1' is not a valid date").arg(QLatin1String(bad)));
}

TEST_F(ConversionsDE, TimesAndDateTimes)
{
    EXPECT_EQ(TimeToStr(QTime(14, 5, 9)), QLatin1String("14:05:09"));
    EXPECT_EQ(StrToTime(QStringLiteral("9:30")), QTime(9, 30));
    EXPECT_EQ(StrToTime(QStringLiteral("2:15:00 PM")), QTime(14, 15));
    EXPECT_EQ(convertError([] { StrToTime(QStringLiteral("25:00")); }), QLatin1String("'25:00' is not a valid time"));

    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2024, 3, 7), QTime(8, 0, 1))), QLatin1String("07.03.2024 08:00:01"));
    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2024, 3, 7), QTime(0, 0))), QLatin1String("07.03.2024"))
        << "midnight shows the date alone";
    EXPECT_EQ(StrToDateTime(QStringLiteral("07.03.2024 08:00:01")), QDateTime(QDate(2024, 3, 7), QTime(8, 0, 1)));
    EXPECT_EQ(StrToDateTime(QStringLiteral("07.03.2024")), QDateTime(QDate(2024, 3, 7), QTime(0, 0)));
    EXPECT_EQ(convertError([] { StrToDateTime(QStringLiteral("07.03.2024 later")); }),
              QLatin1String("'07.03.2024 later' is not a valid date and time"));
}

TEST(Conversions, MonthFirstAndBritishLocalesReadTheirOwnOrder)
{
    const QLocale saved;
    const struct {
        QLocale locale;
        const char *shown;
        const char *typed;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "3/7/2024", "3/7/24"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "07/03/2024", "7/3/2024"},
    };
    for (const auto &c : cases) {
        QLocale::setDefault(c.locale);
        EXPECT_EQ(DateToStr(QDate(2024, 3, 7)), QLatin1String(c.shown)) << c.locale.name().toStdString();
        EXPECT_EQ(StrToDate(QString::fromLatin1(c.typed)), QDate(2024, 3, 7)) << c.locale.name().toStdString();
        EXPECT_EQ(StrToDate(DateToStr(QDate(1987, 11, 30))), QDate(1987, 11, 30)) << "round trip";
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_DOUBLE_EQ(StrToFloat(QStringLiteral("1.5")), 1.5);
    EXPECT_EQ(FloatToStr(1.5), QLatin1String("1.5"));
    QLocale::setDefault(saved);
}

// --- the short date in every locale ---------------------------------------------------------------

namespace {

// Every locale Qt knows, every locale the system has installed (`locale -a`) and C.
QList<QLocale> everyLocale()
{
    QList<QLocale> out = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    out << QLocale::c();
    QProcess p;
    p.start(QStringLiteral("locale"), {QStringLiteral("-a")});
    if (p.waitForFinished(10000))
        for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
            if (!line.trimmed().isEmpty())
                out << QLocale(QString::fromLatin1(line.trimmed()).section(QLatin1Char('.'), 0, 0));
    return out;
}

} // namespace

// The short date used to be written in the locale's own form ("24 Dec 2026" in C), which the reader
// refused in 88 locales: every text we write must read back, in ASCII digits, everywhere.
TEST(ShortDateInEveryLocale, WhatIsWrittenReadsBackAndIsoAlwaysReads)
{
    const QLocale saved;
    const QList<QLocale> locales = everyLocale();
    ASSERT_GT(locales.size(), 300);
    const QDate dates[] = {QDate(2026, 12, 24), QDate(2024, 1, 1), QDate(2000, 2, 29), QDate(1999, 12, 31),
                           QDate(2019, 3, 1)};
    static const QRegularExpression asciiDate(QStringLiteral("^[0-9]{1,4}[/.-][0-9]{1,4}[/.-][0-9]{1,4}$"));
    int failures = 0;
    for (const QLocale &l : locales) {
        QLocale::setDefault(l);
        for (const QDate &d : dates) {
            const QString text = DateToStr(d);
            QDate back;
            try {
                back = StrToDate(text);
            } catch (const EConvertError &) {
            }
            if (back != d || !asciiDate.match(text).hasMatch()) {
                if (++failures <= 10)
                    ADD_FAILURE() << l.name().toStdString() << ": " << text.toStdString() << " -> "
                                  << back.toString(Qt::ISODate).toStdString();
            }
        }
        QDate iso;
        try {
            iso = StrToDate(QStringLiteral("2024-01-01"));
        } catch (const EConvertError &) {
        }
        if (iso != QDate(2024, 1, 1) && ++failures <= 10)
            ADD_FAILURE() << l.name().toStdString() << ": 2024-01-01 not read";
        // The date and time text reads back too, times of the afternoon included.
        for (const QDateTime &dt : {QDateTime(QDate(2026, 12, 24), QTime(13, 5, 9)), QDateTime(QDate(2024, 1, 1), QTime(0, 30, 0)),
                                    QDateTime(QDate(2000, 2, 29), QTime(12, 0, 1))}) {
            QDateTime back;
            try {
                back = StrToDateTime(DateTimeToStr(dt));
            } catch (const EConvertError &) {
            }
            if (back != dt && ++failures <= 10)
                ADD_FAILURE() << l.name().toStdString() << ": " << DateTimeToStr(dt).toStdString() << " not read back";
        }
    }
    QLocale::setDefault(saved);
    EXPECT_EQ(failures, 0);
}

TEST(ShortDateInEveryLocale, CWritesDigitsInMonthDayYearOrder)
{
    const QLocale saved;
    QLocale::setDefault(QLocale::c());
    const QString text = DateToStr(QDate(2026, 12, 24));
    EXPECT_EQ(StrToDate(text), QDate(2026, 12, 24));
    EXPECT_EQ(StrToDate(QStringLiteral("2024-01-01")), QDate(2024, 1, 1));
    EXPECT_TRUE(text.contains(QLatin1String("2026"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("Dec"))) << text.toStdString();
    QLocale::setDefault(saved);
}
