// The calendar form TBrDateForm (keys, buttons, title, glyphs), TDateDialog (initial values, Execute
// with OK and Cancel, invalid text) and the helpers IsLeapYear and DaysPerMonth.
#include "editdate/DateDialog.h"
#include "editdate/PickDateU.h"

#include "EditDateSupport.h"
#include "support/ModalDriver.h"
#include "support/QtPrinters.h"
#include "support/Render.h"

#include "platform/core/Exception.h"

#include <QCalendarWidget>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace vandra::test;

namespace {

// Drives the calendar form on its own first, then through TDateDialog, whose Execute blocks while
// the form is modal. For those tests a handler is queued with ModalDriver::expect before Execute;
// it runs on the open window, checks the date shown, sends keys and closes the window. The
// returned text and DateText are then compared, since DateText carries a date from one call to the
// next. Locale and clock are pinned by scope objects, because they decide how a date is written
// and what counts as today.
const QLocale kUs(QLocale::English, QLocale::UnitedStates);   // M/d/yyyy
const QLocale kUk(QLocale::English, QLocale::UnitedKingdom);  // dd/MM/yyyy

// Keys have to reach the table view inside QCalendarWidget, as that is the widget that handles day
// selection. The result is null if the calendar has no such child, and the form itself must not be
// null.
QWidget *calendarGrid(TBrDateForm *form) { return form->Calendar1->findChild<QTableView *>(); }

// A window of another class makes the cast null, which is reported through the driver. The ASSERT
// macros of gtest cannot be used here, because they need a function that returns void.
TBrDateForm *asDateForm(QWidget *dialog)
{
    auto *form = qobject_cast<TBrDateForm *>(dialog);
    if (!form)
        ModalDriver::fail(QStringLiteral("the modal window is not the calendar form"));
    return form;
}

} // namespace

TEST(DateHelpers, IsLeapYear)
{
    struct Case { int year; bool leap; };
    // The century years carry the weight: 1900 and 2100 divide by 100 but not by 400, so they are
    // common years, while 2000 and 2400 divide by 400 and are leap years.
    const Case cases[] = {{1996, true}, {2000, true}, {1900, false}, {1995, false}, {2400, true},
                          {2100, false}, {2024, true}, {2023, false}, {4, true}, {1, false}};
    for (const Case &c : cases)
        EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
}

TEST(DateHelpers, DaysPerMonthMatchesTheGregorianCalendar)
{
    // Qt's own day count serves as the independent reference. The years include 1900 and 2000, so
    // February is compared under both century rules as well as in ordinary and leap years.
    for (int year : {1900, 1995, 1996, 2000, 2023, 2024})
        for (int month = 1; month <= 12; ++month)
            EXPECT_EQ(DaysPerMonth(year, month), QDate(year, month, 1).daysInMonth()) << year << "-" << month;
    EXPECT_EQ(DaysPerMonth(2000, 2), 29);
    EXPECT_EQ(DaysPerMonth(1900, 2), 28);
    EXPECT_EQ(DaysPerMonth(1996, 0), 0) << "months outside 1..12 have no days";
    EXPECT_EQ(DaysPerMonth(1996, 13), 0);
}

// No date is set in this test, so the title February, 1995 is what a newly built form shows.
TEST(BrDateForm, LayoutCaptionsAndNames)
{
    LocaleScope locale(kUs);
    TBrDateForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Select a Date"));
    EXPECT_EQ(form.size(), QSize(363, 285));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "a dialog border is not resizable";
    struct Label { const char *name; const char *caption; QPoint at; bool bold; };
    const Label labels[] = {
        {"Label1", "Month", {25, 16}, true}, {"Label3", "Date Selected", {139, 16}, true},
        {"Label2", "Year", {304, 16}, true}, {"Label4", "Ctrl + Up/Down", {24, 72}, false},
        {"Label5", "Alt + Up/Down", {264, 72}, false}, {"TitleLabel", "February, 1995", {108, 55}, true},
    };
    for (const Label &l : labels) {
        // The lookup goes by object name, so renaming a child fails the test even if its caption
        // and place stay the same.
        auto *w = form.findChild<QLabel *>(QLatin1String(l.name));
        ASSERT_NE(w, nullptr) << l.name;
        EXPECT_EQ(w->text(), QLatin1String(l.caption)) << l.name;
        if (w == form.Label5) {
            // Where the face is wider than the designed one the hint moves left, ending under the
            // year buttons, rather than run over the frame.
            EXPECT_EQ(w->y(), l.at.y());
            EXPECT_LE(w->x(), l.at.x());
            // Only two positions are accepted: the designed x of 264, or right edges in line with
            // the next-year button. That button starts at 320 and is 20 wide, so its right() is
            // 339.
            EXPECT_TRUE(w->x() == l.at.x() || w->geometry().right() == form.NextYearBtn->geometry().right());
            EXPECT_LE(w->geometry().right(), form.Bevel1->geometry().right() - form.Bevel1->frameWidth());
        } else {
            EXPECT_EQ(w->pos(), l.at) << l.name;
        }
        EXPECT_EQ(w->font().bold(), l.bold) << l.name;
    }
    EXPECT_EQ(form.Label4->palette().color(QPalette::Window), QColor(Qt::red));
    // A child label paints its Window colour only when it fills its own background, so the red
    // needs both the palette entry and this flag.
    EXPECT_TRUE(form.Label4->autoFillBackground());
    EXPECT_EQ(form.TitleLabel->palette().color(QPalette::WindowText), QColor(0x00, 0x80, 0x80));
    struct Button { const char *name; QRect at; };
    const Button buttons[] = {
        {"PrevMonthBtn", {22, 40, 20, 20}}, {"NextMonthBtn", {48, 40, 20, 20}},
        {"PrevYearBtn", {294, 40, 20, 20}}, {"NextYearBtn", {320, 40, 20, 20}},
        {"OkBtn", {204, 251, 73, 25}}, {"CancelBtn", {284, 251, 73, 25}},
    };
    // QAbstractButton is the common base of the arrow tool buttons and the push buttons, so one
    // lookup serves all six.
    for (const Button &b : buttons) {
        auto *w = form.findChild<QAbstractButton *>(QLatin1String(b.name));
        ASSERT_NE(w, nullptr) << b.name;
        EXPECT_EQ(w->geometry(), b.at) << b.name;
    }
    EXPECT_EQ(form.OkBtn->text(), QStringLiteral("&OK"));
    EXPECT_TRUE(form.OkBtn->isDefault());
    EXPECT_EQ(form.CancelBtn->text(), QStringLiteral("&Cancel"));
    EXPECT_EQ(form.Calendar1->geometry(), QRect(21, 97, 318, 136));
    EXPECT_EQ(form.Calendar1->firstDayOfWeek(), Qt::Sunday);
    EXPECT_EQ(form.Bevel1->geometry(), QRect(16, 32, 330, 209));
}

TEST(BrDateForm, ArrowGlyphsAreBlackArrowsOnTransparentOlive)
{
    // Black pixels per row of the up arrow: a head widening to 7 over a 3-pixel shaft.
    const int upRows[14] = {0, 0, 1, 3, 5, 7, 3, 3, 3, 3, 3, 3, 0, 0};
    for (bool up : {true, false}) {
        // ARGB32 holds colours not multiplied by alpha, so the alpha and colour of a pixel can be
        // tested separately.
        const QImage img = TBrDateForm::arrowGlyph(up).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(img.size(), QSize(14, 14));
        for (int y = 0; y < 14; ++y) {
            int black = 0;
            for (int x = 0; x < 14; ++x) {
                const QRgb p = img.pixel(x, y);
                // Only fully opaque pixels count as arrow. A partly transparent pixel is passed
                // over as background, whatever its colour.
                if (qAlpha(p) == 255) {
                    EXPECT_EQ(p & 0xFFFFFF, 0u) << "only the arrow is opaque, at " << x << "," << y;
                    ++black;
                }
            }
            // The down arrow must be the up arrow turned over, so its rows are read from the end:
            // row 11 of the down glyph is compared with upRows[2], the single-pixel tip.
            EXPECT_EQ(black, upRows[up ? y : 13 - y]) << (up ? "up" : "down") << " row " << y;
        }
    }
}

TEST(BrDateForm, KeysMoveByMonthOrYearAndTheTitleFollows)
{
    struct Case { const char *name; QDate start; int key; Qt::KeyboardModifiers mods; QDate after; const char *title; };
    // When the target month is too short the day is cut to its last one: 31 March 1996 less a
    // month gives 29 February, and 29 February 1996 plus a year gives 28 February 1997.
    const Case cases[] = {
        {"Ctrl+Up: a month back", {1996, 3, 15}, Qt::Key_Up, Qt::ControlModifier, {1996, 2, 15}, "February, 1996"},
        {"Ctrl+Down: a month on", {1996, 3, 15}, Qt::Key_Down, Qt::ControlModifier, {1996, 4, 15}, "April, 1996"},
        {"Alt+Up: a year back", {1996, 3, 15}, Qt::Key_Up, Qt::AltModifier, {1995, 3, 15}, "March, 1995"},
        {"Alt+Down: a year on", {1996, 3, 15}, Qt::Key_Down, Qt::AltModifier, {1997, 3, 15}, "March, 1997"},
        {"Ctrl+Up across the year", {1996, 1, 10}, Qt::Key_Up, Qt::ControlModifier, {1995, 12, 10}, "December, 1995"},
        {"Ctrl+Up into a shorter month", {1996, 3, 31}, Qt::Key_Up, Qt::ControlModifier, {1996, 2, 29}, "February, 1996"},
        {"Alt+Down from 29 February", {1996, 2, 29}, Qt::Key_Down, Qt::AltModifier, {1997, 2, 28}, "February, 1997"},
        {"Up alone: a week back in the grid", {1996, 3, 15}, Qt::Key_Up, Qt::NoModifier, {1996, 3, 8}, "March, 1996"},
        {"Down alone: a week on in the grid", {1996, 3, 15}, Qt::Key_Down, Qt::NoModifier, {1996, 3, 22}, "March, 1996"},
    };
    LocaleScope locale(kUs);
    for (const Case &c : cases) {
        // A new form for each case keeps the date reached by one key from becoming the start of
        // the next.
        TBrDateForm form;
        form.show();
        form.SetDate(QDateTime(c.start, QTime(0, 0)));
        QWidget *grid = calendarGrid(&form);
        ASSERT_NE(grid, nullptr);
        grid->setFocus();
        // The grid has the focus and uses plain arrows to move a week, yet with Ctrl or Alt the
        // same keys must change the month or year instead.
        pressKey(grid, c.key, c.mods);
        EXPECT_EQ(form.GetDate().date(), c.after) << c.name;
        EXPECT_EQ(form.TitleLabel->text(), QLatin1String(c.title)) << c.name;
    }
}

TEST(BrDateForm, ArrowButtonsMoveByMonthAndYear)
{
    struct Case { const char *button; QDate after; };
    // The 28th exists in every month, so no day is cut here. The step to 1996 also shows that the
    // last day of February does not stick to the month's end: it stays the 28th, not the 29th.
    const Case cases[] = {{"PrevMonthBtn", {1995, 1, 28}}, {"NextMonthBtn", {1995, 3, 28}},
                          {"PrevYearBtn", {1994, 2, 28}}, {"NextYearBtn", {1996, 2, 28}}};
    LocaleScope locale(kUs);
    for (const Case &c : cases) {
        TBrDateForm form;
        form.show();
        form.SetDate(QDateTime(QDate(1995, 2, 28), QTime(0, 0)));
        clickButton(form.findChild<QToolButton *>(QLatin1String(c.button)));
        EXPECT_EQ(form.GetDate().date(), c.after) << c.button;
    }
}

TEST(BrDateForm, TitleUsesTheLocaleMonthName)
{
    struct Case { QLocale locale; const char *title; };
    // Only the month name follows the locale. The order, the comma and the year stay the same in
    // German.
    const Case cases[] = {{kUs, "February, 1995"}, {QLocale(QLocale::German, QLocale::Germany), "Februar, 1995"}};
    for (const Case &c : cases) {
        LocaleScope locale(c.locale);
        TBrDateForm form;
        form.SetDate(QDateTime(QDate(1995, 2, 14), QTime(17, 5)));
        EXPECT_EQ(form.TitleLabel->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(form.GetDate(), QDateTime(QDate(1995, 2, 14), QTime(0, 0))) << "the time of day is not kept";
    }
}

// The clock stands in February of a leap year, so the end of the month is the 29th and a fixed 28
// would be noticed. The fixture is rebuilt for each test, so both scopes start afresh.
class DateDialogTest : public ::testing::Test
{
protected:
    LocaleScope m_locale{kUs};
    ClockScope m_clock{QDateTime(QDate(1996, 2, 10), QTime(14, 30))};
};

TEST_F(DateDialogTest, InitialValueGivesTheDateTextAtOnce)
{
    struct Case { TInitialValue value; const char *text; };
    const Case cases[] = {{iniStartofMonth, "2/1/1996"}, {iniEndofMonth, "2/29/1996"}, {iniToday, "2/10/1996"}};
    for (const Case &c : cases) {
        TDateDialog dialog;
        EXPECT_EQ(dialog.DateText, QString()) << "empty after construction";
        // Setting by name goes through Qt's property system. A name that is not declared would
        // only create a dynamic property and leave DateText empty.
        dialog.setProperty("InitialValue", QVariant::fromValue(c.value));
        EXPECT_EQ(dialog.DateText, QLatin1String(c.text));
    }
    TDateDialog none;
    none.DateText = QStringLiteral("7/4/1990");
    none.SetInitialValue(iniNone);
    EXPECT_EQ(none.DateText, QStringLiteral("7/4/1990")) << "iniNone leaves the text alone";
}

TEST_F(DateDialogTest, InitialValueIsAppliedWhenLoadedNotAtExecute)
{
    TDateDialog dialog;
    dialog.SetInitialValue(iniToday);
    {
        // This inner clock overrides the fixture's for the block. The text was worked out on the
        // 10th, so Execute still opens on and returns the 10th; only the explicit Loaded call
        // works it out again and gives the 11th.
        ClockScope nextDay(QDateTime(QDate(1996, 2, 11), QTime(9, 0)));
        ModalDriver::expect([](QWidget *dlg) {
            EXPECT_EQ(asDateForm(dlg)->GetDate().date(), QDate(1996, 2, 10));
            ModalDriver::click(dlg, QStringLiteral("CancelBtn"));
        });
        EXPECT_EQ(dialog.Execute(), QStringLiteral("2/10/1996"));
        dialog.Loaded();
        EXPECT_EQ(dialog.DateText, QStringLiteral("2/11/1996"));
    }
}

TEST_F(DateDialogTest, EmptyTextOpensOnTodayAndCancelReturnsEmpty)
{
    TDateDialog dialog;
    TBrDateForm *shown = nullptr;
    ModalDriver::expect([&](QWidget *dlg) {
        shown = asDateForm(dlg);
        EXPECT_EQ(BrDateForm, shown) << "the dialog keeps its form in BrDateForm while it shows it";
        EXPECT_EQ(shown->GetDate().date(), QDate(1996, 2, 10));
        EXPECT_EQ(shown->TitleLabel->text(), QStringLiteral("February, 1996"));
        ModalDriver::click(dlg, QStringLiteral("CancelBtn"));
    });
    EXPECT_EQ(dialog.Execute(QString()), QString());
    // A non-null pointer proves that the handler ran. It is only compared here, not dereferenced,
    // since the form need not outlive Execute.
    EXPECT_NE(shown, nullptr);
    EXPECT_EQ(BrDateForm, nullptr);
}

TEST_F(DateDialogTest, OkKeepsThePickedDateAndTheNextCallReopensOnIt)
{
    TDateDialog dialog;
    ModalDriver::expect([](QWidget *dlg) {
        TBrDateForm *form = asDateForm(dlg);
        EXPECT_EQ(form->GetDate().date(), QDate(1997, 3, 9));
        // One month on from 9 March gives 9 April, which the US locale writes as 4/9/1997.
        pressKey(calendarGrid(form), Qt::Key_Down, Qt::ControlModifier);
        renderToPng(dlg, QStringLiteral("editdate-calendar"));
        ModalDriver::click(dlg, QStringLiteral("OkBtn"));
    });
    EXPECT_EQ(dialog.Execute(QStringLiteral("3/9/1997")), QStringLiteral("4/9/1997"));

    ModalDriver::expect([](QWidget *dlg) {
        EXPECT_EQ(asDateForm(dlg)->GetDate().date(), QDate(1997, 4, 9));
        // The form moves on to 9 April 1998, so a Cancel that still took the form's date would
        // show up in the year.
        pressKey(calendarGrid(asDateForm(dlg)), Qt::Key_Down, Qt::AltModifier);
        ModalDriver::click(dlg, QStringLiteral("CancelBtn"));
    });
    EXPECT_EQ(dialog.Execute(), QStringLiteral("4/9/1997")) << "Cancel keeps the date it had";
    EXPECT_EQ(dialog.DateText, QStringLiteral("4/9/1997"));
}

TEST_F(DateDialogTest, EnterInTheCalendarIsOk)
{
    TDateDialog dialog;
    ModalDriver::expect([](QWidget *dlg) {
        QWidget *grid = calendarGrid(asDateForm(dlg));
        // One day on from 31 December 1999 crosses month, year and century at once. No button is
        // clicked, so Return alone has to accept the date and close the window.
        pressKey(grid, Qt::Key_Right);
        pressKey(grid, Qt::Key_Return);
    });
    EXPECT_EQ(dialog.Execute(QStringLiteral("12/31/1999")), QStringLiteral("1/1/2000"));
}

TEST_F(DateDialogTest, InvalidTextRaisesBeforeTheCalendarOpens)
{
    // The three texts fail in different ways: month and day out of range, no number at all, and a
    // well-formed date that February 1996, with 29 days, does not have.
    const QString invalid[] = {QStringLiteral("13/40/1997"), QStringLiteral("tomorrow"), QStringLiteral("2/30/1996")};
    for (const QString &text : invalid) {
        TDateDialog dialog;
        try {
            dialog.Execute(text);
            ADD_FAILURE() << "no error for " << text.toStdString();
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("'%1' is not a valid date").arg(text));
        }
        EXPECT_EQ(dialog.DateText, text) << "the invalid text stays";
        EXPECT_EQ(BrDateForm, nullptr);
    }
}

// The fixture is not used because it sets the US locale. Read month first, 09/03/1997 would be 3
// September; here it must open on 9 March, and a month back returns as 09/02/1997.
TEST(DateDialogLocale, DayFirstTextOpensOnTheRightDayAndReturnsDayFirst)
{
    LocaleScope locale(kUk);
    TDateDialog dialog;
    ModalDriver::expect([](QWidget *dlg) {
        EXPECT_EQ(asDateForm(dlg)->GetDate().date(), QDate(1997, 3, 9));
        pressKey(calendarGrid(asDateForm(dlg)), Qt::Key_Up, Qt::ControlModifier);
        ModalDriver::click(dlg, QStringLiteral("OkBtn"));
    });
    EXPECT_EQ(dialog.Execute(QStringLiteral("09/03/1997")), QStringLiteral("09/02/1997"));
}
