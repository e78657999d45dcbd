// The host run-time library's conversions between values and the text a user reads and types.
// Everything follows the default QLocale (QLocale::setDefault), so an application or a test picks the
// user's conventions in one place: decimal separator, short date order and separator, time format and
// currency. Short dates always show four-digit years, whatever the locale's own short format says.
// Failures are EConvertError with the host's messages ("'abc' is not a valid integer value").
#pragma once

#include "platform/core/vandra_export.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

VANDRA_EXPORT QString IntToStr(qint64 value);
// Decimal with optional sign, or hexadecimal as "$FF" / "0xFF"; blanks around the number are allowed.
VANDRA_EXPORT int StrToInt(const QString &text);
VANDRA_EXPORT qint64 StrToInt64(const QString &text);
VANDRA_EXPORT int StrToIntDef(const QString &text, int defaultValue);

// Up to 15 significant digits with the locale's decimal separator and no thousands separators;
// exponent form ("1,5E20") only for very large or very small values.
VANDRA_EXPORT QString FloatToStr(double value);
// Accepts the locale's decimal separator only (not '.', when the locale uses ','), an optional
// exponent, and blanks around the number.
VANDRA_EXPORT double StrToFloat(const QString &text);
VANDRA_EXPORT bool TryStrToFloat(const QString &text, double &value);

// Currency values are doubles rounded to the host's four decimals.
// CurrToStr: the plain number with two decimals ("1234,50"); FormatCurrency: in the locale's currency
// format with its symbol and thousands separators ("1.234,50 €").
VANDRA_EXPORT QString CurrToStr(double value);
VANDRA_EXPORT QString FormatCurrency(double value);
VANDRA_EXPORT double StrToCurr(const QString &text);

// The short date of the package: numeric, derived from the locale's short format (its order of day,
// month and year, its separator when that is '/', '.' or '-', else '/'; a month name becomes its
// number), with four-digit years ("dd.MM.yyyy", "M/d/yyyy", "d/MM/yyyy" for C). It is the one date
// text of the package: the date prompt and controls, the data-aware edits and the grid write and read
// it, so a text one takes the others take.
VANDRA_EXPORT QString ShortDateFormat();
// The locale's time format with seconds, the locale's 12 or 24 hours and AM/PM position, and no
// other words or time zone ("HH:mm:ss", "h:mm:ss AP").
VANDRA_EXPORT QString LongTimeFormat();

// In ShortDateFormat, always in ASCII digits (whatever digits the locale writes).
VANDRA_EXPORT QString DateToStr(const QDate &date);
// Day, month and year in the order of the short date format, parted by '/', '.', '-' or blanks
// (digits of any script); a four-digit first group reads as year-month-day (ISO), in every locale;
// without a year the current year is taken; years of one or two digits fall in the window from 50
// years before to 49 years after the current year.
VANDRA_EXPORT QDate StrToDate(const QString &text);
// In LongTimeFormat, in ASCII digits.
VANDRA_EXPORT QString TimeToStr(const QTime &time);
// "h:m", "h:m:s" (':' or '.' between them, digits of any script) with an optional AM/PM marker in
// front or behind: the locale's own or the English one.
VANDRA_EXPORT QTime StrToTime(const QString &text);
// Date and time separated by a blank; the time is left out when it is midnight, as the host does.
VANDRA_EXPORT QString DateTimeToStr(const QDateTime &dateTime);
VANDRA_EXPORT QDateTime StrToDateTime(const QString &text);
