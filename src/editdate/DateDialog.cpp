#include "editdate/DateDialog.h"

#include "editdate/PickDateU.h"
#include "platform/core/Conversions.h"
#include "platform/core/ModalResult.h"

#include <memory>

bool IsLeapYear(int Year)
{
    if (Year % 4 != 0)
        return false;
    if (Year % 100 != 0)
        return true;
    return Year % 400 == 0;
}

int DaysPerMonth(int Year, int Month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (Month < 1 || Month > 12)
        return 0;
    return days[Month - 1] + (Month == 2 && IsLeapYear(Year) ? 1 : 0);
}

namespace vandra::editdate {

namespace {
Clock &clockSlot()
{
    static Clock clock;
    return clock;
}
} // namespace

Clock setClock(Clock clock)
{
    Clock previous = std::move(clockSlot());
    clockSlot() = std::move(clock);
    return previous;
}

QDateTime Now() { return clockSlot() ? clockSlot()() : QDateTime::currentDateTime(); }
QDate Date() { return Now().date(); }

} // namespace vandra::editdate

TDateDialog::TDateDialog(QObject *owner) : TComponent(owner) {}

TDateDialog::~TDateDialog() = default;

void TDateDialog::SetInitialValue(TInitialValue Value)
{
    m_initialValue = Value;
    Loaded();
}

void TDateDialog::Loaded()
{
    TComponent::Loaded();
    const QDate today = vandra::editdate::Date();
    switch (m_initialValue) {
    case iniNone:
        return;
    case iniStartofMonth:
        DateText = DateToStr(QDate(today.year(), today.month(), 1));
        break;
    case iniEndofMonth:
        DateText = DateToStr(QDate(today.year(), today.month(), DaysPerMonth(today.year(), today.month())));
        break;
    case iniToday:
        DateText = DateToStr(today);
        break;
    }
}

QString TDateDialog::Execute(const QString &Value)
{
    if (!Value.isEmpty())
        DateText = Value;
    ActivateForm();
    return DateText;
}

void TDateDialog::ActivateForm()
{
    // Converted before the form exists, so an invalid text leaves nothing behind.
    const QDateTime start = DateText.isEmpty() ? vandra::editdate::Now()
                                               : QDateTime(StrToDate(DateText), QTime(0, 0));
    auto form = std::make_unique<TBrDateForm>();
    BrDateForm = form.get();
    form->SetDate(start);
    if (vandra::ShowModal(*form) == mrOk)
        DateText = DateToStr(form->GetDate().date());
    form.reset();
    BrDateForm = nullptr;
}
