#include "platform/engine/desktop/ascii/AsciiValue.h"

#include <QLocale>

#include <charconv>
#include <cmath>

namespace vandra::engine::ascii {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Reads 1..maxDigits digits at `pos`; false when there is none.
bool readNumber(std::string_view s, size_t &pos, int maxDigits, int *out, int *digits = nullptr)
{
    int v = 0, n = 0;
    while (pos < s.size() && isDigit(s[pos]) && n < maxDigits) {
        v = v * 10 + (s[pos] - '0');
        ++pos;
        ++n;
    }
    if (n == 0)
        return false;
    *out = v;
    if (digits)
        *digits = n;
    return true;
}

int expandYear(int year, int digits)
{
    if (digits > 2)
        return year;
    return year < 50 ? 2000 + year : 1900 + year;
}

void appendPadded(QByteArray &out, int value, int width)
{
    const QByteArray digits = QByteArray::number(value);
    for (qsizetype i = digits.size(); i < width; ++i)
        out += '0';
    out += digits;
}

} // namespace

bool parseInteger(std::string_view text, std::int64_t *out)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    std::int64_t v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size())
        return false;
    *out = v;
    return true;
}

bool parseFloat(std::string_view text, double *out)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    double v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

bool parseBool(std::string_view text, bool *out)
{
    static constexpr std::string_view kTrue[] = {"T", "Y", "TRUE", "YES", "1"};
    static constexpr std::string_view kFalse[] = {"F", "N", "FALSE", "NO", "0"};
    for (const auto t : kTrue)
        if (equalsNoCase(text, t)) {
            *out = true;
            return true;
        }
    for (const auto f : kFalse)
        if (equalsNoCase(text, f)) {
            *out = false;
            return true;
        }
    return false;
}

bool parseDate(std::string_view s, QDate *out)
{
    size_t pos = 0;
    int a = 0, b = 0, c = 0, digitsA = 0, digitsC = 0;
    if (!readNumber(s, pos, 4, &a, &digitsA))
        return false;
    int y, m, d;
    if (digitsA == 4) {   // yyyy-mm-dd
        if (pos >= s.size() || s[pos] != '-')
            return false;
        ++pos;
        if (!readNumber(s, pos, 2, &b) || pos >= s.size() || s[pos] != '-')
            return false;
        ++pos;
        if (!readNumber(s, pos, 2, &c))
            return false;
        y = a, m = b, d = c;
    } else {              // m/d/yyyy or m/d/yy
        if (digitsA > 2 || pos >= s.size() || s[pos] != '/')
            return false;
        ++pos;
        if (!readNumber(s, pos, 2, &b) || pos >= s.size() || s[pos] != '/')
            return false;
        ++pos;
        if (!readNumber(s, pos, 4, &c, &digitsC) || digitsC == 3)
            return false;
        y = expandYear(c, digitsC), m = a, d = b;
    }
    if (pos != s.size() || y < 1)
        return false;
    const QDate date(y, m, d);
    if (!date.isValid())
        return false;
    *out = date;
    return true;
}

bool parseTime(std::string_view s, int *msecsOfDay)
{
    size_t pos = 0;
    int h = 0, m = 0, sec = 0, ms = 0;
    if (!readNumber(s, pos, 2, &h) || pos >= s.size() || s[pos] != ':')
        return false;
    ++pos;
    int digits = 0;
    if (!readNumber(s, pos, 2, &m, &digits) || digits != 2)
        return false;
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!readNumber(s, pos, 2, &sec, &digits) || digits != 2)
            return false;
        if (pos < s.size() && s[pos] == '.') {
            ++pos;
            if (!readNumber(s, pos, 3, &ms, &digits))
                return false;
            for (; digits < 3; ++digits)
                ms *= 10;
            if (pos < s.size() && isDigit(s[pos]))
                return false;   // more precision than a millisecond: not a value we wrote
        }
    }
    const std::string_view suffix = trimmed(s.substr(pos));
    if (!suffix.empty()) {
        if (pos == s.size() || s[pos] != ' ' || h < 1 || h > 12)
            return false;
        if (equalsNoCase(suffix, "AM"))
            h = h == 12 ? 0 : h;
        else if (equalsNoCase(suffix, "PM"))
            h = h == 12 ? 12 : h + 12;
        else
            return false;
    }
    if (h > 23 || m > 59 || sec > 59)
        return false;
    *msecsOfDay = ((h * 60 + m) * 60 + sec) * 1000 + ms;
    return true;
}

bool parseTimeStamp(std::string_view s, QDate *date, int *msecsOfDay)
{
    size_t split = s.find_first_of(" T");
    if (split == std::string_view::npos) {
        *msecsOfDay = 0;
        return parseDate(s, date);
    }
    return parseDate(s.substr(0, split), date) && parseTime(trimmed(s.substr(split + 1)), msecsOfDay);
}

std::int64_t timeStampMsecs(QDate date, int msecsOfDay)
{
    static const std::int64_t kDay1 = QDate(1, 1, 1).toJulianDay();
    return (date.toJulianDay() - kDay1) * 86400000LL + msecsOfDay;
}

QByteArray formatFloat(double value, int decimals)
{
    if (decimals > 0)
        return QByteArray::number(value, 'f', decimals);
    // The shortest text that reads back as the same double.
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

QByteArray formatDate(QDate date, int width)
{
    QByteArray out;
    out += QByteArray::number(date.month());
    out += '/';
    out += QByteArray::number(date.day());
    out += '/';
    const int year = date.year();
    if (width < 10 && width >= 8 && year >= 1950 && year <= 2049) {
        out.clear();
        appendPadded(out, date.month(), 2);
        out += '/';
        appendPadded(out, date.day(), 2);
        out += '/';
        appendPadded(out, year % 100, 2);
        return out;
    }
    appendPadded(out, year, 4);
    return out;
}

QByteArray formatTime(QTime time)
{
    QByteArray out;
    appendPadded(out, time.hour(), 2);
    out += ':';
    appendPadded(out, time.minute(), 2);
    out += ':';
    appendPadded(out, time.second(), 2);
    if (time.msec() != 0) {
        out += '.';
        appendPadded(out, time.msec(), 3);
    }
    return out;
}

QByteArray formatTimeStamp(QDate date, QTime time, int width)
{
    const QByteArray t = formatTime(time);
    return formatDate(date, width - 1 - int(t.size())) + ' ' + t;
}

} // namespace vandra::engine::ascii
