// TDateForm: today's date on every show, month/day/year text from OK under any locale, invalid
// entries keeping the form open, and the calendar reached through the edit's button or Ctrl+Enter.
#include "editdate/Date_Form.h"

#include "editdate/DateDialog.h"
#include "editdate/EditBtn.h"
#include "editdate/PickDateU.h"

#include "EditDateSupport.h"
#include "support/ErrorCapture.h"
#include "support/ModalDriver.h"
#include "support/QtPrinters.h"
#include "support/Render.h"

#include "platform/core/ModalResult.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

using namespace vandra::test;

namespace {

const QLocale kUs(QLocale::English, QLocale::UnitedStates);
const QLocale kUk(QLocale::English, QLocale::UnitedKingdom);

const QDateTime kNow(QDate(1996, 2, 10), QTime(14, 30));

TDateForm *asForm(QWidget *dialog)
{
    auto *form = qobject_cast<TDateForm *>(dialog);
    if (!form)
        ModalDriver::fail(QStringLiteral("the modal window is not the date form"));
    return form;
}

TBrDateForm *asCalendar(QWidget *dialog)
{
    auto *form = qobject_cast<TBrDateForm *>(dialog);
    if (!form)
        ModalDriver::fail(QStringLiteral("the modal window is not the calendar form"));
    return form;
}

QWidget *grid(QWidget *calendarDialog) { return asCalendar(calendarDialog)->Calendar1->findChild<QTableView *>(); }

} // namespace

namespace {
// The one way out of the form: a date it reads, then OK.
void leaveThroughOk(QWidget *dlg)
{
    ModalDriver::type(dlg, QStringLiteral("EditDate"), QStringLiteral("01/01/2000"));
    asForm(dlg)->Button1->click();
}
} // namespace

TEST(DateForm, LayoutCaptionsAndNames)
{
    TDateForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Date"));
    EXPECT_EQ(form.size(), QSize(383, 126));
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint) << "no close box";
    EXPECT_FALSE(form.windowFlags() & Qt::WindowSystemMenuHint) << "no system menu";
    EXPECT_EQ(form.Label1->objectName(), QStringLiteral("Label1"));
    EXPECT_EQ(form.Label1->text(), QStringLiteral("Label1"));
    EXPECT_EQ(form.Label1->pos(), QPoint(20, 30));
    EXPECT_EQ(form.Label1->buddy(), form.EditDate);
    EXPECT_EQ(form.EditDate->objectName(), QStringLiteral("EditDate"));
    EXPECT_EQ(form.EditDate->geometry(), QRect(17, 49, 357, 21));
    EXPECT_EQ(form.EditDate->text(), QStringLiteral("EditDate")) << "the design text, until the form is shown";
    EXPECT_EQ(form.EditDate->textMargins().right(), 16) << "the form's edit is loaded, so it has the margin";
    EXPECT_EQ(form.Button1->objectName(), QStringLiteral("Button1"));
    EXPECT_EQ(form.Button1->text(), QStringLiteral("&OK"));
    EXPECT_EQ(form.Button1->geometry(), QRect(144, 88, 75, 25));
    EXPECT_FALSE(form.Button1->isDefault());
    EXPECT_FALSE(form.Button1->autoDefault());
    ASSERT_NE(form.DateDialog, nullptr);
    EXPECT_EQ(form.DateDialog->GetName(), QStringLiteral("DateDialog"));
    EXPECT_EQ(form.DateDialog->Owner(), &form);
    EXPECT_EQ(form.DateDialog->GetInitialValue(), iniNone);
}

TEST(DateForm, OpensWithTodayWhateverTheCallerPutThereAndOkGivesMonthDayYear)
{
    LocaleScope locale(kUk);
    ClockScope clock(kNow);
    TDateForm form;
    form.Label1->setText(QStringLiteral("Enter the start date"));
    form.EditDate->setText(QStringLiteral("the caller's text"));
    ModalDriver::expect([](QWidget *dlg) {
        TDateForm *f = asForm(dlg);
        EXPECT_EQ(f->EditDate->text(), QStringLiteral("10/02/1996"));
        EXPECT_EQ(f->focusWidget(), f->Button1) << "tab order: the OK button first";
        renderToPng(dlg, QStringLiteral("editdate-dateform"));
        clickButton(f->Button1);
    });
    EXPECT_EQ(vandra::ShowModal(form), mrCancel) << "the OK button carries no modal result";
    EXPECT_EQ(form.EditDate->text(), QStringLiteral("2/10/1996"));

    form.EditDate->setText(QStringLiteral("again"));
    form.show();   // shown again, even without a modal loop
    EXPECT_EQ(form.EditDate->text(), QStringLiteral("10/02/1996")) << "reset on every show";
    form.hide();
}

TEST(DateForm, OkWritesMonthSlashDaySlashYearUnderEveryLocale)
{
    struct Case { const char *name; QLocale locale; const char *typed; const char *result; };
    const Case cases[] = {
        {"day first with slashes", kUk, "09/03/1997", "3/9/1997"},
        {"day first with dots", QLocale(QLocale::German, QLocale::Germany), "09.03.1997", "3/9/1997"},
        {"year first", QLocale(QLocale::Swedish, QLocale::Sweden), "1997-03-09", "3/9/1997"},
        {"month first", kUs, "3/9/1997", "3/9/1997"},
        {"two-digit month and day", kUk, "31/12/2001", "12/31/2001"},
        {"no leading zeros typed", kUk, "1/2/2003", "2/1/2003"},
    };
    ClockScope clock(kNow);
    for (const Case &c : cases) {
        LocaleScope locale(c.locale);
        TDateForm form;
        const QString typed = QString::fromUtf8(c.typed);
        ModalDriver::expect([typed](QWidget *dlg) {
            ModalDriver::type(dlg, QStringLiteral("EditDate"), typed);
            clickButton(asForm(dlg)->Button1);
        });
        vandra::ShowModal(form);
        EXPECT_FALSE(form.isVisible()) << c.name;
        EXPECT_EQ(form.EditDate->text(), QLatin1String(c.result)) << c.name;
    }
}

TEST(DateForm, OkWithAnEmptyOrInvalidEntryKeepsTheFormOpenAndTheEntry)
{
    const QString entries[] = {QString(), QStringLiteral("31/02/1997"), QStringLiteral("soon")};
    LocaleScope locale(kUk);
    ClockScope clock(kNow);
    for (const QString &entry : entries) {
        TDateForm form;
        ErrorCapture errors;
        bool stayedOpen = false;
        QString textAfter;
        ModalDriver::expect([&, entry](QWidget *dlg) {
            ModalDriver::type(dlg, QStringLiteral("EditDate"), entry);
            clickButton(asForm(dlg)->Button1);
            stayedOpen = dlg->isVisible();
            textAfter = asForm(dlg)->EditDate->text();
            leaveThroughOk(dlg);
        });
        vandra::ShowModal(form);
        EXPECT_TRUE(stayedOpen) << entry.toStdString();
        EXPECT_EQ(textAfter, entry);
        EXPECT_EQ(errors.messages(), QStringList{QStringLiteral("'%1' is not a valid date").arg(entry)});
    }
}

TEST(DateForm, ADateWithoutYearIsThisYears)
{
    LocaleScope locale(kUk);
    ClockScope clock(kNow);
    TDateForm form;
    ModalDriver::expect([](QWidget *dlg) {
        ModalDriver::type(dlg, QStringLiteral("EditDate"), QStringLiteral("3/9"));
        clickButton(asForm(dlg)->Button1);
    });
    vandra::ShowModal(form);
    EXPECT_EQ(form.EditDate->text(), QStringLiteral("9/3/%1").arg(QDate::currentDate().year()));
}

TEST(DateForm, CancellingTheCalendarLeavesTheTypedText)
{
    LocaleScope locale(kUk);
    ClockScope clock(kNow);
    TDateForm form;
    QString afterCalendar;
    ModalDriver::expect([&](QWidget *dlg) {
        ModalDriver::type(dlg, QStringLiteral("EditDate"), QStringLiteral("09/03/1997"));
        clickButton(asForm(dlg)->EditDate->SpeedButton);
        afterCalendar = asForm(dlg)->EditDate->text();
        leaveThroughOk(dlg);
    });
    ModalDriver::expect([](QWidget *cal) {
        EXPECT_EQ(asCalendar(cal)->GetDate().date(), QDate(1997, 3, 9)) << "opens on the typed date";
        pressKey(grid(cal), Qt::Key_Down, Qt::AltModifier);
        ModalDriver::click(cal, QStringLiteral("CancelBtn"));
    });
    vandra::ShowModal(form);
    EXPECT_EQ(afterCalendar, QStringLiteral("09/03/1997"));
}

TEST(DateForm, CtrlEnterOpensTheCalendarAndThePickedDateGoesThroughOk)
{
    LocaleScope locale(kUk);
    ClockScope clock(kNow);
    TDateForm form;
    QString afterCalendar;
    ModalDriver::expect([&](QWidget *dlg) {
        TDateForm *f = asForm(dlg);
        ModalDriver::type(dlg, QStringLiteral("EditDate"), QStringLiteral("09/03/1997"));
        pressKey(f->EditDate, Qt::Key_Return, Qt::ControlModifier);
        afterCalendar = f->EditDate->text();
        clickButton(f->Button1);
    });
    ModalDriver::expect([](QWidget *cal) {
        pressKey(grid(cal), Qt::Key_Down, Qt::AltModifier);
        pressKey(grid(cal), Qt::Key_Up, Qt::ControlModifier);
        ModalDriver::click(cal, QStringLiteral("OkBtn"));
    });
    vandra::ShowModal(form);
    EXPECT_EQ(afterCalendar, QStringLiteral("09/02/1998"));
    EXPECT_EQ(form.EditDate->text(), QStringLiteral("2/9/1998"));
}

TEST(DateForm, EnterInTheEditDoesNotCloseTheForm)
{
    LocaleScope locale(kUk);
    ClockScope clock(kNow);
    TDateForm form;
    bool open = false;
    QString text;
    ModalDriver::expect([&](QWidget *dlg) {
        asForm(dlg)->EditDate->setFocus();   // the user is in the edit
        pressKey(asForm(dlg)->EditDate, Qt::Key_Return);
        open = dlg->isVisible();
        text = asForm(dlg)->EditDate->text();
        leaveThroughOk(dlg);
    });
    vandra::ShowModal(form);
    EXPECT_TRUE(open) << "the OK button is not a default button";
    EXPECT_EQ(text, QStringLiteral("10/02/1996"));
}

TEST(DateForm, InvalidTypedDateDoesNotOpenTheCalendar)
{
    LocaleScope locale(kUk);
    ClockScope clock(kNow);
    TDateForm form;
    ErrorCapture errors;
    QString after;
    ModalDriver::expect([&](QWidget *dlg) {
        ModalDriver::type(dlg, QStringLiteral("EditDate"), QStringLiteral("32/01/1997"));
        clickButton(asForm(dlg)->EditDate->SpeedButton);
        after = asForm(dlg)->EditDate->text();
        leaveThroughOk(dlg);
    });
    vandra::ShowModal(form);
    EXPECT_EQ(after, QStringLiteral("32/01/1997"));
    EXPECT_EQ(errors.messages(), QStringList{QStringLiteral("'32/01/1997' is not a valid date")});
}

// Escape closed the form and the unconverted text became the answer; the form is left only through
// OK. Enter on the focused OK did nothing.
TEST(DateForm, OnlyOkLeavesTheFormAndEnterOnTheFocusedOkPressesIt)
{
    LocaleScope locale(kUk);
    ClockScope clock(kNow);
    TDateForm form;
    bool openAfterEscape = false, openAfterClose = false;
    ModalDriver::expect([&](QWidget *dlg) {
        TDateForm *f = asForm(dlg);
        ModalDriver::type(dlg, QStringLiteral("EditDate"), QStringLiteral("not a date"));
        pressKey(f->EditDate, Qt::Key_Escape);
        openAfterEscape = dlg->isVisible();
        dlg->close();   // the window system's close request
        openAfterClose = dlg->isVisible();
        ModalDriver::type(dlg, QStringLiteral("EditDate"), QStringLiteral("09/03/1997"));
        f->Button1->setFocus();
        pressKey(f->Button1, Qt::Key_Return);
    });
    vandra::ShowModal(form);
    EXPECT_TRUE(openAfterEscape);
    EXPECT_TRUE(openAfterClose);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.EditDate->text(), QStringLiteral("3/9/1997"));
    EXPECT_EQ(form.Date(), QDate(1997, 3, 9));
}

// Under C (a fresh machine's locale) the form's own pre-filled date was refused by OK.
TEST(DateForm, ThePrefilledDateIsAcceptedInEveryLocale)
{
    ClockScope clock(kNow);
    for (const QLocale &l : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Japanese, QLocale::Japan),
                             QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::Hungarian, QLocale::Hungary)}) {
        SCOPED_TRACE(l.name().toStdString());
        LocaleScope locale(l);
        TDateForm form;
        ErrorCapture errors;
        ModalDriver::expect([](QWidget *dlg) { clickButton(asForm(dlg)->Button1); });
        vandra::ShowModal(form);
        EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join(' ').toStdString();
        EXPECT_EQ(form.Date(), vandra::editdate::Date());
    }
}
