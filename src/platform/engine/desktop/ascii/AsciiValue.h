// Text forms of the values in a text table's data file, independent of the locale: decimal point
// '.', dates "m/d/yyyy", times "hh:mm:ss[.zzz]" (24-hour), timestamps "<date> <time>", booleans "T"/"F".
//
// Reading is lenient in form, strict in content: it also accepts two-digit years (00-49 are 20xx,
// 50-99 are 19xx), ISO dates "yyyy-mm-dd", times without seconds and with "AM"/"PM", a leading '+',
// booleans T/F, Y/N, TRUE/FALSE, YES/NO, 1/0 (any case); it refuses impossible dates and times and
// anything else (the caller names the file, line and field).
//
// Parsers take the field's bytes with surrounding blanks already removed; they never allocate.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QTime>
#include <cstdint>
#include <string_view>

namespace vandra::engine::ascii {

bool parseInteger(std::string_view text, std::int64_t *out);
bool parseFloat(std::string_view text, double *out);     // finite values only
bool parseBool(std::string_view text, bool *out);
bool parseDate(std::string_view text, QDate *out);
bool parseTime(std::string_view text, int *msecsOfDay);
// "<date>" or "<date> <time>" (or "<date>T<time>").
bool parseTimeStamp(std::string_view text, QDate *date, int *msecsOfDay);

// Milliseconds from 0001-01-01 00:00 (the RecordView form of a timestamp).
std::int64_t timeStampMsecs(QDate date, int msecsOfDay);

// Formats. `width` is the room the value has; the date falls back to "mm/dd/yy" when four digits
// of year do not fit and the year is 1950..2049. The caller checks that the result fits.
QByteArray formatFloat(double value, int decimals);
QByteArray formatDate(QDate date, int width);
QByteArray formatTime(QTime time);
QByteArray formatTimeStamp(QDate date, QTime time, int width);

} // namespace vandra::engine::ascii
