// TDateDialog, a non-visual component that shows the calendar form on a date held as text and
// returns the chosen date as text in the short date format; the date helpers IsLeapYear and
// DaysPerMonth; and the clock the date components read.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/vandra_export.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>

namespace VandraEditDate {
Q_NAMESPACE_EXPORT(VANDRA_EXPORT)

// The date a TDateDialog computes when it is loaded or its InitialValue is set.
enum TInitialValue { iniNone, iniStartofMonth, iniEndofMonth, iniToday };
Q_ENUM_NS(TInitialValue)

} // namespace VandraEditDate

using VandraEditDate::TInitialValue;
using enum VandraEditDate::TInitialValue;

VANDRA_EXPORT bool IsLeapYear(int Year);
// Days of `Month` (1..12) in `Year`; 0 for any other month.
VANDRA_EXPORT int DaysPerMonth(int Year, int Month);

namespace vandra::editdate {

// "Now" of the date components: the system clock unless a test fixes it. setClock returns the
// clock that was set before, so a test can put it back; an empty clock means the system clock.
// Main-thread only.
using Clock = std::function<QDateTime()>;
VANDRA_EXPORT Clock setClock(Clock clock);
VANDRA_EXPORT QDateTime Now();
VANDRA_EXPORT QDate Date();

} // namespace vandra::editdate

class VANDRA_EXPORT TDateDialog : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(TInitialValue InitialValue READ GetInitialValue WRITE SetInitialValue)

public:
    explicit TDateDialog(QObject *owner = nullptr);
    ~TDateDialog() override;

    // The current date as text in the short date format; empty after construction.
    QString DateText;

    TInitialValue GetInitialValue() const { return m_initialValue; }
    // Stores the value and runs Loaded again, so DateText is recomputed at once.
    void SetInitialValue(TInitialValue Value);

    // Computes DateText from today according to InitialValue (iniNone leaves it alone).
    void Loaded() override;

    // Opens the calendar on `Value` (when not empty, it becomes DateText first) or on DateText, or
    // on now when both are empty. Returns DateText: the chosen date after OK, unchanged after
    // Cancel. A text that is not a date throws EConvertError before the calendar opens.
    QString Execute(const QString &Value = QString());

    virtual void ActivateForm();

private:
    TInitialValue m_initialValue = iniNone;
};
