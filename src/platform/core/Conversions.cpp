#include "platform/core/Conversions.h"
#include "platform/core/Exception.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

EConvertError notValid(const QString &text, const char *what)
{
    return EConvertError(QStringLiteral("'%1' is not a valid %2").arg(text, QLatin1String(what)));
}

QLocale numberLocale()
{
    QLocale l;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l;
}

bool parseInt64(const QString &text, qint64 &value)
{
    const QString s = text.trimmed();
    static const QRegularExpression dec(QStringLiteral("^[+-]?[0-9]+$"));
    static const QRegularExpression hex(QStringLiteral("^([+-]?)(\\$|0[xX])([0-9A-Fa-f]+)$"));
    bool ok = false;
    if (dec.match(s).hasMatch()) {
        value = s.toLongLong(&ok, 10);
        return ok;
    }
    if (auto m = hex.match(s); m.hasMatch()) {
        const quint64 u = m.captured(3).toULongLong(&ok, 16);
        if (!ok || u > quint64(std::numeric_limits<qint64>::max()))
            return false;
        value = m.captured(1) == QLatin1String("-") ? -qint64(u) : qint64(u);
        return true;
    }
    return false;
}

QString decimalSeparator() { return QLocale().decimalPoint(); }

} // namespace

QString IntToStr(qint64 value) { return QString::number(value); }

qint64 StrToInt64(const QString &text)
{
    qint64 v = 0;
    if (!parseInt64(text, v))
        throw notValid(text, "integer value");
    return v;
}

int StrToInt(const QString &text)
{
    qint64 v = 0;
    if (!parseInt64(text, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw notValid(text, "integer value");
    return int(v);
}

int StrToIntDef(const QString &text, int defaultValue)
{
    qint64 v = 0;
    if (!parseInt64(text, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return defaultValue;
    return int(v);
}

QString FloatToStr(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    auto stripZeros = [](QString &m) {
        if (!m.contains(QLatin1Char('.')))
            return;
        while (m.endsWith(QLatin1Char('0')))
            m.chop(1);
        if (m.endsWith(QLatin1Char('.')))
            m.chop(1);
    };
    // 15 significant digits; fixed notation from 1E-5 up to 15 integer digits, as the host shows it
    // (%g switches to the exponent one decade earlier for small values).
    QString out = QString::number(value, 'g', 15);
    if (const qsizetype e = out.indexOf(QLatin1Char('e')); e >= 0) {
        QString mant = out.left(e);
        const int exp = out.mid(e + 1).toInt();
        if (exp == -5) {
            out = QString::number(value, 'f', 19);
            stripZeros(out);
        } else {
            stripZeros(mant);
            out = mant + QLatin1Char('E') + QString::number(exp);
        }
    }
    out.replace(QLatin1Char('.'), decimalSeparator());
    return out;
}

bool TryStrToFloat(const QString &text, double &value)
{
    const QString s = text.trimmed();
    const QString dp = QRegularExpression::escape(decimalSeparator());
    const QRegularExpression re(QStringLiteral("^[+-]?([0-9]+(%1[0-9]*)?|%1[0-9]+)([eE][+-]?[0-9]+)?$").arg(dp));
    if (!re.match(s).hasMatch())
        return false;
    QString c = s;
    c.replace(decimalSeparator(), QStringLiteral("."));
    bool ok = false;
    const double v = QLocale::c().toDouble(c, &ok);
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

double StrToFloat(const QString &text)
{
    double v = 0;
    if (!TryStrToFloat(text, v))
        throw notValid(text, "floating point value");
    return v;
}

QString CurrToStr(double value)
{
    return numberLocale().toString(value, 'f', 2);
}

QString FormatCurrency(double value)
{
    return QLocale().toCurrencyString(value, QLocale().currencySymbol(), 2);
}

double StrToCurr(const QString &text)
{
    double v = 0;
    if (!TryStrToFloat(text, v))
        throw notValid(text, "floating point value");
    return std::round(v * 10000.0) / 10000.0;
}

namespace {

enum class Part { Day, Month, Year };

// The order of day, month and year in the locale's own short format; month, day, year when the
// format names them otherwise.
QVector<Part> dateOrder()
{
    QVector<Part> order;
    const QString f = QLocale().dateFormat(QLocale::ShortFormat);
    bool quoted = false;
    for (QChar c : f) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (quoted)
            continue;
        Part p;
        if (c == QLatin1Char('d'))
            p = Part::Day;
        else if (c == QLatin1Char('M') || c == QLatin1Char('L'))
            p = Part::Month;
        else if (c == QLatin1Char('y'))
            p = Part::Year;
        else
            continue;
        if (!order.contains(p))
            order.append(p);
    }
    if (order.size() != 3)
        order = {Part::Month, Part::Day, Part::Year};
    return order;
}

// The separator of the short date: the locale's own when it is '/', '.' or '-', else '/' (the C
// locale writes "24 Dec 2026", whose blank and month name no date parser of ours reads back).
QChar dateSeparator()
{
    for (QChar c : QLocale().dateFormat(QLocale::ShortFormat))
        if (c == QLatin1Char('/') || c == QLatin1Char('.') || c == QLatin1Char('-'))
            return c;
    return QLatin1Char('/');
}

} // namespace

QString ShortDateFormat()
{
    const QString f = QLocale().dateFormat(QLocale::ShortFormat);
    const bool dd = f.contains(QLatin1String("dd"));
    // A month written as a name becomes its number: the short date is digits only.
    const bool mm = f.contains(QLatin1String("MM")) || f.contains(QLatin1String("LL"));
    QStringList parts;
    for (Part p : dateOrder()) {
        switch (p) {
        case Part::Day: parts << (dd ? QStringLiteral("dd") : QStringLiteral("d")); break;
        case Part::Month: parts << (mm ? QStringLiteral("MM") : QStringLiteral("M")); break;
        case Part::Year: parts << QStringLiteral("yyyy"); break;
        }
    }
    return parts.join(dateSeparator());
}

QString LongTimeFormat()
{
    // Built from the parts of the locale's own short time format (12 or 24 hours, leading zero, the
    // separator, where the AM/PM marker stands) with seconds added; its other words are left out,
    // and no time zone: what we write must read back, and only numbers and the marker are read.
    const QString f = QLocale().timeFormat(QLocale::ShortFormat);
    QString unquoted;
    bool quoted = false;
    for (QChar c : f) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted)
            unquoted += c;
    }
    const qsizetype hourAt = unquoted.indexOf(QRegularExpression(QStringLiteral("[hH]")));
    const qsizetype markerAt = unquoted.indexOf(QRegularExpression(QStringLiteral("[aA][pP]?")));
    const bool twelve = markerAt >= 0;
    const bool zero = unquoted.contains(QLatin1String("hh")) || unquoted.contains(QLatin1String("HH"));
    QString hour = twelve ? QStringLiteral("h") : QStringLiteral("H");
    if (zero)
        hour += hour;
    QChar sep = QLatin1Char(':');
    if (hourAt >= 0) {
        for (qsizetype k = hourAt; k < unquoted.size(); ++k) {
            const QChar c = unquoted[k];
            if (c == QLatin1Char('h') || c == QLatin1Char('H'))
                continue;
            if (c == QLatin1Char('.'))
                sep = c;
            break;
        }
    }
    QString out = hour + sep + QStringLiteral("mm") + sep + QStringLiteral("ss");
    if (twelve)
        out = markerAt < hourAt ? QStringLiteral("AP ") + out : out + QStringLiteral(" AP");
    return out;
}

QString DateToStr(const QDate &date)
{
    if (!date.isValid())
        return QString();
    // Written by hand in ASCII digits: QLocale would write the locale's own digits, which other
    // programs reading the text (and the SQL engines) do not take.
    const QString f = ShortDateFormat();
    const bool dd = f.contains(QLatin1String("dd"));
    const bool mm = f.contains(QLatin1String("MM"));
    QStringList parts;
    for (Part p : dateOrder()) {
        switch (p) {
        case Part::Day: parts << QString::number(date.day()).rightJustified(dd ? 2 : 1, QLatin1Char('0')); break;
        case Part::Month: parts << QString::number(date.month()).rightJustified(mm ? 2 : 1, QLatin1Char('0')); break;
        case Part::Year: parts << QString::number(date.year()).rightJustified(4, QLatin1Char('0')); break;
        }
    }
    return parts.join(dateSeparator());
}

namespace {

int expandYear(const QString &digits, int value)
{
    if (digits.size() > 2)
        return value;
    const int current = QDate::currentDate().year();
    const int base = current - 50;
    int year = value + base / 100 * 100;
    if (year < base)
        year += 100;
    return year;
}

// `text` with every digit of any script written as an ASCII digit.
QString asciiDigits(const QString &text)
{
    // By code point: some scripts' digits lie outside the basic plane.
    QString out;
    for (char32_t c : text.toUcs4()) {
        const int d = QChar::digitValue(c);
        if (d >= 0 && c > 127)
            out += QChar(u'0' + d);
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

bool parseDate(const QString &text, QDate &out)
{
    const QString s = asciiDigits(text.trimmed());
    if (s.isEmpty())
        return false;
    // Groups of digits (any script's digits count) parted by '/', '.', '-' or blanks; a separator
    // after the last group is allowed ("24.12." in day-first locales, "2026. 12. 24." in Hungarian).
    QStringList groups;
    QString current;
    bool lastWasSeparator = false;
    for (QChar c : s) {
        const int digit = c.digitValue();
        if (digit >= 0) {
            current += QChar(u'0' + digit);
            lastWasSeparator = false;
        } else if (c == QLatin1Char('/') || c == QLatin1Char('.') || c == QLatin1Char('-') || c.isSpace()) {
            if (current.isEmpty() && !(c.isSpace() && lastWasSeparator))
                return false;   // two separators in a row (other than a blank after one)
            if (!current.isEmpty())
                groups << current;
            current.clear();
            lastWasSeparator = true;
        } else {
            return false;
        }
    }
    if (!current.isEmpty())
        groups << current;
    if (groups.size() < 2 || groups.size() > 3)
        return false;
    for (const QString &g : groups)
        if (g.size() > 4)
            return false;
    QVector<Part> order = dateOrder();
    // A four-digit first group is a year: ISO yyyy-mm-dd reads in every locale.
    if (groups.size() == 3 && groups[0].size() == 4 && order.first() != Part::Year)
        order = {Part::Year, Part::Month, Part::Day};
    if (groups.size() == 2)
        order.removeAll(Part::Year);
    int d = 0, m = 0, y = QDate::currentDate().year();
    for (int i = 0; i < groups.size(); ++i) {
        const int v = groups.at(i).toInt();
        switch (order.at(i)) {
        case Part::Day: d = v; break;
        case Part::Month: m = v; break;
        case Part::Year: y = expandYear(groups.at(i), v); break;
        }
    }
    if (y < 1)
        return false;
    const QDate date(y, m, d);
    if (!date.isValid())
        return false;
    out = date;
    return true;
}

bool parseTime(const QString &text, QTime &out)
{
    // Hours, minutes and optional seconds parted by ':' (or '.', as some locales write times), with
    // an AM/PM marker in front or behind: the locale's own marker or the English one.
    static const QRegularExpression re(
        QStringLiteral("([0-9]{1,2})[:.]([0-9]{1,2})(?:[:.]([0-9]{1,2})(?:[.,]([0-9]{1,3}))?)?"));
    const QString s = asciiDigits(text.trimmed());
    const auto m = re.match(s);
    if (!m.hasMatch())
        return false;
    const QString marker = (s.left(m.capturedStart()) + s.mid(m.capturedEnd())).trimmed();
    int h = m.captured(1).toInt();
    const int mi = m.captured(2).toInt();
    const int sec = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    const int ms = m.captured(4).isEmpty() ? 0 : m.captured(4).leftJustified(3, QLatin1Char('0')).toInt();
    if (!marker.isEmpty()) {
        const QLocale l;
        // Compared without blanks: locales part their markers with no-break spaces of several kinds.
        auto squeeze = [](const QString &t) {
            QString o;
            for (QChar c : t)
                if (!c.isSpace())
                    o += c;
            return o;
        };
        const QString bare = squeeze(marker);
        auto is = [&](const QString &candidate) {
            const QString c = squeeze(candidate);
            return !c.isEmpty() && bare.compare(c, Qt::CaseInsensitive) == 0;
        };
        // The longer of the locale's two markers first: one may contain the other.
        const bool pmFirst = l.pmText().size() >= l.amText().size();
        bool pm = false, am = false;
        if (pmFirst) {
            pm = is(l.pmText());
            am = !pm && is(l.amText());
        } else {
            am = is(l.amText());
            pm = !am && is(l.pmText());
        }
        if (!pm && !am) {
            pm = is(QStringLiteral("PM")) || is(QStringLiteral("P"));
            am = !pm && (is(QStringLiteral("AM")) || is(QStringLiteral("A")));
        }
        if (!pm && !am)
            return false;
        if (h < 1 || h > 12)
            return false;
        if (pm && h != 12)
            h += 12;
        else if (am && h == 12)
            h = 0;
    }
    const QTime t(h, mi, sec, ms);
    if (!t.isValid())
        return false;
    out = t;
    return true;
}

} // namespace

QDate StrToDate(const QString &text)
{
    QDate d;
    if (!parseDate(text, d))
        throw notValid(text, "date");
    return d;
}

QString TimeToStr(const QTime &time)
{
    if (!time.isValid())
        return QString();
    // ASCII digits, as the short date: text we write must read back everywhere.
    return asciiDigits(QLocale().toString(time, LongTimeFormat()));
}

QTime StrToTime(const QString &text)
{
    QTime t;
    if (!parseTime(text, t))
        throw notValid(text, "time");
    return t;
}

QString DateTimeToStr(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return QString();
    QString s = DateToStr(dateTime.date());
    if (dateTime.time() != QTime(0, 0))
        s += QLatin1Char(' ') + TimeToStr(dateTime.time());
    return s;
}

QDateTime StrToDateTime(const QString &text)
{
    const QString s = text.trimmed();
    const qsizetype blank = s.indexOf(QLatin1Char(' '));
    QDate d;
    QTime t(0, 0);
    bool ok;
    if (blank < 0) {
        ok = parseDate(s, d);
    } else {
        ok = parseDate(s.left(blank), d) && parseTime(s.mid(blank + 1), t);
    }
    if (!ok)
        throw notValid(text, "date and time");
    return QDateTime(d, t);
}
