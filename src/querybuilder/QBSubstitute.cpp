#include "querybuilder/QBSubstitute.h"

namespace vandra::qb {

TQBLexRules TQBLexRules::forDriver(const QString &driverName)
{
    TQBLexRules r;
    if (driverName == QLatin1String("POSTGRES"))
        r.dollarQuotes = true;
    else
        r.bracketNames = true;   // SQLITE, and STANDARD, whose SQL runs on SQLite
    return r;
}

namespace {

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// The lexer's states between tokens.
enum class State { Open, Single, Escape, Double, Back, Bracket, LineComment, BlockComment, Dollar };

TQBPlace placeOf(State s)
{
    switch (s) {
    case State::Open: return TQBPlace::Open;
    case State::Single: return TQBPlace::SingleQuoted;
    case State::Escape: return TQBPlace::EscapeString;
    case State::Double: return TQBPlace::DoubleQuoted;
    case State::Back: return TQBPlace::BackQuoted;
    default: return TQBPlace::Unsafe;
    }
}

struct Lexer {
    Lexer(const QString &t, const TQBLexRules &r) : text(t), rules(r) {}
    const QString &text;
    const TQBLexRules &rules;
    State state = State::Open;
    int depth = 0;            // nesting of PostgreSQL block comments
    QString dollarTag;        // "$tag$" of the open dollar-quoted string

    // Moves over the text from `from` up to (not including) `to`, following the state.
    void advance(qsizetype from, qsizetype to)
    {
        qsizetype i = from;
        while (i < to) {
            const QChar c = text[i];
            const QChar n = i + 1 < text.size() ? text[i + 1] : QChar();
            switch (state) {
            case State::Open:
                if (c == QLatin1Char('\'')) {
                    const bool e = rules.dollarQuotes && i > 0 && (text[i - 1] == QLatin1Char('E') || text[i - 1] == QLatin1Char('e'))
                        && (i < 2 || !isNameChar(text[i - 2]));
                    state = e ? State::Escape : State::Single;
                } else if (c == QLatin1Char('"')) {
                    state = State::Double;
                } else if (c == QLatin1Char('`') && rules.bracketNames) {
                    state = State::Back;
                } else if (c == QLatin1Char('[') && rules.bracketNames) {
                    state = State::Bracket;
                } else if (c == QLatin1Char('-') && n == QLatin1Char('-')) {
                    state = State::LineComment;
                    ++i;
                } else if (c == QLatin1Char('/') && n == QLatin1Char('*')) {
                    state = State::BlockComment;
                    depth = 1;
                    ++i;
                } else if (c == QLatin1Char('$') && rules.dollarQuotes && (i == 0 || !isNameChar(text[i - 1]))) {
                    qsizetype j = i + 1;
                    while (j < text.size() && (text[j].isLetter() || text[j] == QLatin1Char('_')
                                               || (j > i + 1 && text[j].isDigit())))
                        ++j;
                    if (j < text.size() && text[j] == QLatin1Char('$')) {
                        dollarTag = text.mid(i, j - i + 1);
                        state = State::Dollar;
                        i = j;
                    }
                }
                break;
            case State::Single:
            case State::Double:
            case State::Back: {
                const QChar quote = state == State::Single ? QLatin1Char('\'')
                    : state == State::Double             ? QLatin1Char('"')
                                                         : QLatin1Char('`');
                if (c == quote) {
                    if (n == quote)
                        ++i;   // a doubled quote stays inside
                    else
                        state = State::Open;
                }
                break;
            }
            case State::Escape:
                if (c == QLatin1Char('\\'))
                    ++i;
                else if (c == QLatin1Char('\'')) {
                    if (n == QLatin1Char('\''))
                        ++i;
                    else
                        state = State::Open;
                }
                break;
            case State::Bracket:
                if (c == QLatin1Char(']'))
                    state = State::Open;
                break;
            case State::LineComment:
                if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
                    state = State::Open;
                break;
            case State::BlockComment:
                if (c == QLatin1Char('*') && n == QLatin1Char('/')) {
                    ++i;
                    if (--depth == 0)
                        state = State::Open;
                } else if (rules.dollarQuotes && c == QLatin1Char('/') && n == QLatin1Char('*')) {
                    ++depth;
                    ++i;
                }
                break;
            case State::Dollar:
                if (c == QLatin1Char('$') && text.mid(i, dollarTag.size()) == dollarTag) {
                    i += dollarTag.size() - 1;
                    state = State::Open;
                }
                break;
            }
            ++i;
        }
    }
};

} // namespace

QVector<TQBPlaceholder> FindPlaceholders(const QString &sql, const TQBLexRules &rules)
{
    QVector<TQBPlaceholder> out;
    Lexer lex{sql, rules};
    qsizetype from = 0;
    for (;;) {
        const qsizetype p = sql.indexOf(QStringLiteral("<<"), from);
        const qsizetype q = sql.indexOf(QStringLiteral(">>"), from);
        // The builder's rule: a name of at least two characters before the first ">>".
        if (p < 0 || q < p + 4)
            break;
        lex.advance(from, p);
        TQBPlaceholder ph;
        ph.start = p;
        ph.length = q + 2 - p;
        ph.name = sql.mid(p + 2, q - p - 2);
        ph.place = placeOf(lex.state);
        out << ph;
        // The placeholder is one token: what follows it is read in the state it was found in, which
        // is also the state its answer leaves (an answer is always escaped for its place).
        from = q + 2;
    }
    return out;
}

QString SplicePlaceholders(const QString &sql, const QVector<TQBPlaceholder> &places, const QStringList &replacements)
{
    QString out;
    qsizetype at = 0;
    for (int i = 0; i < places.size(); ++i) {
        out += QStringView(sql).mid(at, places[i].start - at);
        out += replacements.value(i);
        at = places[i].start + places[i].length;
    }
    out += QStringView(sql).mid(at);
    return out;
}

bool JoinLines(const QString &sql, const TQBLexRules &rules, QString &joined)
{
    Lexer lex{sql, rules};
    QString out;
    qsizetype at = 0;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lex.advance(at, i);
        if (lex.state != State::Open && lex.state != State::BlockComment)
            return false;
        out += QStringView(sql).mid(at, i - at);
        out += QLatin1Char(' ');
        if (c == QLatin1Char('\r') && i + 1 < sql.size() && sql[i + 1] == QLatin1Char('\n'))
            ++i;
        at = i + 1;
        lex.advance(at, at);   // the break itself changes nothing in these two states
    }
    out += QStringView(sql).mid(at);
    joined = out;
    return true;
}

QString EscapeForPlace(const QString &value, TQBPlace place)
{
    QString v = value;
    switch (place) {
    case TQBPlace::SingleQuoted: v.replace(QLatin1Char('\''), QStringLiteral("''")); break;
    case TQBPlace::DoubleQuoted: v.replace(QLatin1Char('"'), QStringLiteral("\"\"")); break;
    case TQBPlace::BackQuoted: v.replace(QLatin1Char('`'), QStringLiteral("``")); break;
    case TQBPlace::EscapeString:
        v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        v.replace(QLatin1Char('\''), QStringLiteral("''"));
        break;
    default: break;
    }
    return v;
}

} // namespace vandra::qb
