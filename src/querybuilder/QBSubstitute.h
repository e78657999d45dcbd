// Where the variable placeholders ("<<" name ">>") of a saved query stand, and the query with each
// answer spliced in at the place its placeholder was found.
//
// The text is scanned once, left to right, with the builder's rule for what counts as a placeholder
// (the first "<<", the first ">>" searched from the same point, a name of at least two characters;
// the scan stops at the first pair that breaks the rule), while a small lexer follows string
// literals, quoted names and comments, so every placeholder knows what it stands in. Splicing builds
// the result from the segments of the original text between placeholders: an answer is never
// searched again, so no answer can land inside another one's literal.
#pragma once

#include "platform/core/vandra_export.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace vandra::qb {

// The SQL dialect the lexer follows.
struct VANDRA_EXPORT TQBLexRules {
    bool dollarQuotes = false;       // PostgreSQL: $tag$ ... $tag$ strings, nested block comments,
                                     // E'...' strings with backslash escapes
    bool bracketNames = false;       // SQLite: [name] and `name`
    static TQBLexRules forDriver(const QString &driverName);
};

enum class TQBPlace {
    Open,           // in the SQL itself: the answer goes in as a whole literal
    SingleQuoted,   // between single quotes: the answer's quotes are doubled, the quotes kept
    DoubleQuoted,   // between double quotes: likewise for double quotes
    BackQuoted,     // between backticks: likewise for backticks
    EscapeString,   // a PostgreSQL E'...' string: quotes and backslashes doubled
    Unsafe,         // a comment, a dollar-quoted string or a [name]: no answer can be put there safely
};

struct VANDRA_EXPORT TQBPlaceholder {
    qsizetype start = 0;    // position of "<<" in the text
    qsizetype length = 0;   // up to and including ">>"
    QString name;           // as written between the brackets
    TQBPlace place = TQBPlace::Open;
};

VANDRA_EXPORT QVector<TQBPlaceholder> FindPlaceholders(const QString &sql, const TQBLexRules &rules);

// `sql` with placeholder i replaced by replacements[i] (the two lists are of equal length).
VANDRA_EXPORT QString SplicePlaceholders(const QString &sql, const QVector<TQBPlaceholder> &places,
                                         const QStringList &replacements);

// `value` escaped for a quoted place (SingleQuoted, DoubleQuoted, BackQuoted, EscapeString), to be
// put between the quotes that are already there.
VANDRA_EXPORT QString EscapeForPlace(const QString &value, TQBPlace place);

// `sql` on one line: each line break (CR LF, CR or LF) outside quotes and line comments becomes one
// blank. Returns false, leaving `joined` alone, when a break ends a line comment or stands inside a
// quoted text or name, where joining would change what the statement says.
VANDRA_EXPORT bool JoinLines(const QString &sql, const TQBLexRules &rules, QString &joined);

} // namespace vandra::qb
