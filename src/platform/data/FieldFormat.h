// Number and date/time formatting of fields in the host's format notation, shared by the field
// classes (DisplayFormat, EditFormat), the grid and the edits. Everything goes through a QLocale, so a
// formatted value reads back in the locale that wrote it.
#pragma once

#include "platform/core/vandra_export.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace vandra {

// Number formats: up to three sections "positive;negative;zero". In a section, '0' is a digit that is
// always shown, '#' one shown when significant, '.' the locale's decimal point (the first one), ',' in
// the integer part asks for the locale's group separator, '%' multiplies by 100 and shows the locale's
// percent sign, text in '...' or "..." and any other character are copied. An empty format gives the
// general form: at most `precision` significant digits, no exponent below 10^15.
VANDRA_EXPORT QString FormatFloat(const QString &format, double value, const QLocale &locale = QLocale(),
                                  int precision = 15);

// Date and time formats in the host's notation: d dd ddd dddd (day, day name), m mm mmm mmmm (month;
// minutes right after h or hh), yy yyyy, h hh, n nn (minutes), s ss, z zzz, am/pm and a/p, '/' and
// ':' the locale's separators, text in quotes copied. Returns the Qt format string.
VANDRA_EXPORT QString QtDateTimeFormat(const QString &format, const QLocale &locale = QLocale());
VANDRA_EXPORT QString FormatDateTimeText(const QString &format, const QDateTime &value,
                                         const QLocale &locale = QLocale());

} // namespace vandra
