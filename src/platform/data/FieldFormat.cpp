#include "platform/data/FieldFormat.h"

#include <cmath>

namespace vandra {

namespace {

// The sections of a number format, quotes respected.
QStringList splitSections(const QString &format)
{
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            cur += c;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            cur += c;
        } else if (c == QLatin1Char(';')) {
            out.append(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.append(cur);
    return out;
}

QString generalFloat(double value, const QLocale &locale, int precision)
{
    QLocale l = locale;
    l.setNumberOptions(l.numberOptions() | QLocale::OmitGroupSeparator);
    const double a = std::fabs(value);
    if (a != 0 && (a >= 1e15 || a < 1e-4))
        return l.toString(value, 'g', precision);
    // Fixed notation with the digits that are significant, trailing zeros dropped.
    const int intDigits = a >= 1 ? int(std::floor(std::log10(a))) + 1 : 0;
    int decimals = qMax(0, precision - intDigits);
    QString s = l.toString(value, 'f', decimals);
    const QString point = l.decimalPoint();
    if (s.contains(point)) {
        while (s.endsWith(l.zeroDigit()))
            s.chop(l.zeroDigit().size());
        if (s.endsWith(point))
            s.chop(point.size());
    }
    if (s == QLatin1String("-") + l.zeroDigit())
        s = l.zeroDigit();
    return s;
}

QString formatSection(const QString &section, double value, const QLocale &locale)
{
    // Find the number pattern: the first run of digit placeholders, separators and the point.
    QString prefix, suffix;
    int minInt = 0, minDec = 0, maxDec = 0;
    bool grouping = false, inNumber = false, afterNumber = false, seenPoint = false, percent = false;
    QChar quote;
    for (QChar c : section) {
        QString &lit = (inNumber || afterNumber) ? suffix : prefix;
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                lit += c;
            if (inNumber) { inNumber = false; afterNumber = true; }
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            if (inNumber) { inNumber = false; afterNumber = true; }
            continue;
        }
        const bool placeholder = c == QLatin1Char('0') || c == QLatin1Char('#');
        if (!afterNumber && (placeholder || c == QLatin1Char(',') || (c == QLatin1Char('.') && !seenPoint))) {
            inNumber = true;
            if (c == QLatin1Char('.'))
                seenPoint = true;
            else if (c == QLatin1Char(','))
                grouping = grouping || !seenPoint;
            else if (seenPoint) {
                ++maxDec;
                if (c == QLatin1Char('0'))
                    minDec = maxDec;
            } else if (c == QLatin1Char('0'))
                ++minInt;
            continue;
        }
        if (inNumber) { inNumber = false; afterNumber = true; }
        if (c == QLatin1Char('%')) {
            percent = true;
            (afterNumber ? suffix : prefix) += locale.percent();
            continue;
        }
        (afterNumber ? suffix : prefix) += c;
    }
    if (!inNumber && !afterNumber)
        return prefix;   // a section without digits is all text
    if (percent)
        value *= 100;
    QLocale l = locale;
    QLocale::NumberOptions opts = l.numberOptions();
    opts.setFlag(QLocale::OmitGroupSeparator, !grouping);
    l.setNumberOptions(opts);
    QString s = l.toString(std::fabs(value), 'f', maxDec);
    const QString point = l.decimalPoint();
    int dot = s.indexOf(point);
    if (dot >= 0) {
        int keep = maxDec;
        while (keep > minDec && s.endsWith(l.zeroDigit())) {
            s.chop(l.zeroDigit().size());
            --keep;
        }
        if (keep == 0)
            s.truncate(dot);
    }
    // Leading zeros the pattern asks for; "#.##" shows no "0" before the point.
    dot = s.indexOf(point);
    QString intPart = dot >= 0 ? s.left(dot) : s;
    const QString rest = dot >= 0 ? s.mid(dot) : QString();
    if (minInt == 0 && intPart == l.zeroDigit())
        intPart.clear();
    int digits = 0;
    for (QChar c : intPart)
        if (c.isDigit())
            ++digits;
    while (digits < minInt) {
        intPart.prepend(l.zeroDigit());
        ++digits;
    }
    s = intPart + rest;
    if (s.isEmpty())
        s = l.zeroDigit();
    return prefix + s + suffix;
}

} // namespace

QString FormatFloat(const QString &format, double value, const QLocale &locale, int precision)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("NAN") : (value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF"));
    if (format.isEmpty())
        return generalFloat(value, locale, precision);
    const QStringList sections = splitSections(format);
    if (value == 0 && sections.size() >= 3 && !sections[2].isEmpty())
        return formatSection(sections[2], 0, locale);
    if (value < 0 && sections.size() >= 2 && !sections[1].isEmpty())
        return formatSection(sections[1], value, locale);   // the section carries its own sign
    QString s = formatSection(sections[0], value, locale);
    // A negative value that rounds to nothing shows no minus sign.
    if (value < 0) {
        bool nonZero = false;
        for (QChar c : s)
            if (c.isDigit() && c != locale.zeroDigit().front())
                nonZero = true;
        if (nonZero)
            s.prepend(locale.negativeSign());
    }
    return s;
}

QString QtDateTimeFormat(const QString &format, const QLocale &locale)
{
    const QString dateSep = [&] {
        // The separator of the locale's short date ("/" in en_US, "." in de_DE).
        const QString f = locale.dateFormat(QLocale::ShortFormat);
        for (QChar c : f)
            if (!c.isLetter() && !c.isSpace() && c != QLatin1Char('\''))
                return QString(c);
        return QStringLiteral("/");
    }();
    const QString timeSep = [&] {
        const QString f = locale.timeFormat(QLocale::ShortFormat);
        for (QChar c : f)
            if (!c.isLetter() && !c.isSpace())
                return QString(c);
        return QStringLiteral(":");
    }();
    QString out;
    QString literal;
    auto flushLiteral = [&] {
        if (literal.isEmpty())
            return;
        QString q = literal;
        q.replace(QLatin1Char('\''), QLatin1String("''"));
        out += QLatin1Char('\'') + q + QLatin1Char('\'');
        literal.clear();
    };
    auto put = [&](const QString &qt) { flushLiteral(); out += qt; };
    bool lastWasHour = false;
    const int n = int(format.size());
    for (int i = 0; i < n;) {
        const QChar c = format[i];
        const QChar lc = c.toLower();
        auto run = [&](QChar ch) { int j = i; while (j < n && format[j].toLower() == ch) ++j; return j - i; };
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const int end = format.indexOf(c, i + 1);
            literal += format.mid(i + 1, (end < 0 ? n : end) - i - 1);
            i = end < 0 ? n : end + 1;
            continue;
        }
        if (format.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
            put(format[i].isUpper() ? QStringLiteral("AP") : QStringLiteral("ap"));
            i += 5;
            continue;
        }
        if (format.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
            put(format[i].isUpper() ? QStringLiteral("AP") : QStringLiteral("ap"));
            i += 3;
            continue;
        }
        if (lc == QLatin1Char('d')) {
            const int k = run(lc);
            put(QString(qMin(k, 4), QLatin1Char('d')));
            i += k;
            lastWasHour = false;
        } else if (lc == QLatin1Char('m')) {
            const int k = run(lc);
            put(lastWasHour && k <= 2 ? QString(k, QLatin1Char('m')) : QString(qMin(k, 4), QLatin1Char('M')));
            i += k;
            lastWasHour = false;
        } else if (lc == QLatin1Char('n')) {
            const int k = run(lc);
            put(QString(qMin(k, 2), QLatin1Char('m')));
            i += k;
        } else if (lc == QLatin1Char('y')) {
            const int k = run(lc);
            put(k <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy"));
            i += k;
        } else if (lc == QLatin1Char('h')) {
            const int k = run(lc);
            put(QString(qMin(k, 2), QLatin1Char('h')));
            i += k;
            lastWasHour = true;
            continue;
        } else if (lc == QLatin1Char('s')) {
            const int k = run(lc);
            put(QString(qMin(k, 2), QLatin1Char('s')));
            i += k;
        } else if (lc == QLatin1Char('z')) {
            const int k = run(lc);
            put(k >= 3 ? QStringLiteral("zzz") : QStringLiteral("z"));
            i += k;
        } else if (c == QLatin1Char('/')) {
            literal += dateSep;
            ++i;
        } else if (c == QLatin1Char(':')) {
            literal += timeSep;
            ++i;
            continue;   // "hh:mm": the minutes still follow the hour
        } else {
            literal += c;
            ++i;
            if (c.isSpace())
                continue;
        }
        lastWasHour = false;
    }
    flushLiteral();
    return out;
}

QString FormatDateTimeText(const QString &format, const QDateTime &value, const QLocale &locale)
{
    return locale.toString(value, QtDateTimeFormat(format, locale));
}

} // namespace vandra
