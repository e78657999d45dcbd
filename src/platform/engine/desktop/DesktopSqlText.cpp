#include "platform/engine/desktop/DesktopSqlText.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

namespace vandra::engine::desktop {

namespace {

struct Token {
    enum Kind { Word, Punct, Other } kind;
    qsizetype begin, end;
};

// Words and punctuation of a statement; strings, quoted names and comments are single "Other" tokens.
QVector<Token> tokenize(const QString &s)
{
    QVector<Token> out;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) { ++i; continue; }
        const qsizetype start = i;
        if (c == QLatin1Char('-') && i + 1 < n && s[i + 1] == QLatin1Char('-')) {
            while (i < n && s[i] != QLatin1Char('\n')) ++i;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && s[i + 1] == QLatin1Char('*')) {
            const qsizetype e = s.indexOf(QLatin1String("*/"), i + 2);
            i = e < 0 ? n : e + 2;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[') || c == QLatin1Char('`')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            ++i;
            while (i < n) {
                if (s[i] == close) {
                    if (close != QLatin1Char(']') && i + 1 < n && s[i + 1] == close) { i += 2; continue; }
                    ++i;
                    break;
                }
                ++i;
            }
            out.append({Token::Other, start, i});
            continue;
        }
        if (c.isLetter() || c == QLatin1Char('_')) {
            while (i < n && (s[i].isLetterOrNumber() || s[i] == QLatin1Char('_') || s[i] == QLatin1Char('$'))) ++i;
            out.append({Token::Word, start, i});
            continue;
        }
        if (c.isDigit()) {
            while (i < n && (s[i].isLetterOrNumber() || s[i] == QLatin1Char('.'))) ++i;
            out.append({Token::Other, start, i});
            continue;
        }
        out.append({Token::Punct, start, i + 1});
        ++i;
    }
    return out;
}

bool isWord(const QString &s, const Token &t, const char *w)
{
    return t.kind == Token::Word && QStringView(s).mid(t.begin, t.end - t.begin).compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
}

bool isPunct(const QString &s, const Token &t, char c) { return t.kind == Token::Punct && s[t.begin] == QLatin1Char(c); }

QString rewriteRange(const QString &s, const QVector<Token> &toks, int from, int to, qsizetype textBegin, qsizetype textEnd,
                     const QStringList &tables);

// Rewrites tokens [from, to) whose text spans [textBegin, textEnd).
QString rewriteRange(const QString &s, const QVector<Token> &toks, int from, int to, qsizetype textBegin, qsizetype textEnd,
                     const QStringList &tables)
{
    QString out;
    qsizetype copied = textBegin;
    for (int i = from; i < to; ++i) {
        const Token &t = toks[i];
        // STATES.DB after FROM, JOIN, INTO, UPDATE, TABLE or a comma: a table file name.
        if (t.kind == Token::Word && i + 2 < to && isPunct(s, toks[i + 1], '.') && toks[i + 1].begin == t.end
            && toks[i + 2].kind == Token::Word && toks[i + 2].begin == toks[i + 1].end && i > from) {
            const Token &prev = toks[i - 1];
            const bool tablePlace = isWord(s, prev, "FROM") || isWord(s, prev, "JOIN") || isWord(s, prev, "INTO")
                                    || isWord(s, prev, "UPDATE") || isWord(s, prev, "TABLE") || isPunct(s, prev, ',');
            const QString name = s.mid(t.begin, toks[i + 2].end - t.begin);
            if (tablePlace && tables.contains(name, Qt::CaseInsensitive)) {
                out += s.mid(copied, t.begin - copied);
                out += QLatin1Char('"') + name + QLatin1Char('"');
                copied = toks[i + 2].end;
                i += 2;
                continue;
            }
        }
        // SUBSTRING(x FROM n [FOR m]) -> substr(x, n[, m]).
        if (isWord(s, t, "SUBSTRING") && i + 1 < to && isPunct(s, toks[i + 1], '(')) {
            int depth = 0, fromAt = -1, forAt = -1, close = -1;
            for (int k = i + 1; k < to; ++k) {
                if (isPunct(s, toks[k], '(')) ++depth;
                else if (isPunct(s, toks[k], ')') && --depth == 0) { close = k; break; }
                else if (depth == 1 && fromAt < 0 && isWord(s, toks[k], "FROM")) fromAt = k;
                else if (depth == 1 && fromAt >= 0 && forAt < 0 && isWord(s, toks[k], "FOR")) forAt = k;
            }
            if (close > 0 && fromAt > i + 2) {
                const int startEnd = forAt > 0 ? forAt : close;
                out += s.mid(copied, t.begin - copied);
                out += QStringLiteral("substr(");
                out += rewriteRange(s, toks, i + 2, fromAt, toks[i + 2].begin, toks[fromAt].begin, tables).trimmed();
                out += QStringLiteral(", ");
                out += rewriteRange(s, toks, fromAt + 1, startEnd, toks[fromAt].end, toks[startEnd].begin, tables).trimmed();
                if (forAt > 0) {
                    out += QStringLiteral(", ");
                    out += rewriteRange(s, toks, forAt + 1, close, toks[forAt].end, toks[close].begin, tables).trimmed();
                }
                out += QLatin1Char(')');
                copied = toks[close].end;
                i = close;
                continue;
            }
        }
    }
    out += s.mid(copied, textEnd - copied);
    return out;
}

} // namespace

QString rewriteDesktopSql(const QString &sql, const QStringList &tables)
{
    const QVector<Token> toks = tokenize(sql);
    return rewriteRange(sql, toks, 0, int(toks.size()), 0, sql.size(), tables);
}

bool parseEngineDateTime(const QString &text, TFieldType type, QVariant *out)
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return false;
    static const QRegularExpression mdy(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})(?:[ T](.+))?$"));
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:[ T](.+))?$"));
    auto timeOf = [](const QString &t, QTime *time) {
        for (const char *f : {"HH:mm:ss.zzz", "HH:mm:ss", "H:mm:ss", "H:mm", "h:mm:ss AP", "h:mm AP"}) {
            const QTime v = QTime::fromString(t.trimmed(), QLatin1String(f));
            if (v.isValid()) { *time = v; return true; }
        }
        const QTime v = QLocale().toTime(t.trimmed(), QLocale::ShortFormat);
        if (v.isValid()) { *time = v; return true; }
        return false;
    };
    if (type == ftTime) {
        QTime t;
        if (!timeOf(s, &t))
            return false;
        *out = t;
        return true;
    }
    QDate d;
    QTime t(0, 0);
    QString rest;
    if (auto m = mdy.match(s); m.hasMatch()) {
        d = QDate(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
        rest = m.captured(4);
    } else if (auto m2 = iso.match(s); m2.hasMatch()) {
        d = QDate(m2.captured(1).toInt(), m2.captured(2).toInt(), m2.captured(3).toInt());
        rest = m2.captured(4);
    } else {
        d = QLocale().toDate(s, QLocale::ShortFormat);
        if (!d.isValid()) {
            const QDateTime dt = QLocale().toDateTime(s, QLocale::ShortFormat);
            if (!dt.isValid())
                return false;
            d = dt.date();
            t = dt.time();
        }
    }
    if (!d.isValid())
        return false;
    if (!rest.isEmpty() && !timeOf(rest, &t))
        return false;
    if (type == ftDate) {
        if (t != QTime(0, 0))
            return false;
        *out = d;
    } else {
        *out = QDateTime(d, t);
    }
    return true;
}

} // namespace vandra::engine::desktop
