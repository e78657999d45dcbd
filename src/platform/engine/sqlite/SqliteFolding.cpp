/*
 * Replaces SQLite's built-in upper, lower and LIKE with versions that fold case by Qt's Unicode
 * rules, and adds a collation that ignores case likewise. Registration applies to one database
 * handle, so it has to run on each connection before SQL there relies on it. SQLite then calls
 * back with its values, which are turned into QString, folded or compared, and handed back. The
 * callbacks keep no state between calls.
 */
#include "platform/engine/sqlite/SqliteFolding.h"

#include <sqlite3.h>

namespace vandra::engine::sqlitedrv {

namespace {

QString textArg(sqlite3_value *v)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
}

void resultText(sqlite3_context *ctx, const QString &s)
{
    const QByteArray b = s.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because `b` dies on return.
    sqlite3_result_text64(ctx, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void upperFn(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    resultText(ctx, textArg(argv[0]).toUpper());
}

void lowerFn(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    resultText(ctx, textArg(argv[0]).toLower());
}

// SQL LIKE over case-folded text: '%' any run, '_' one character, `escape` makes the next one literal.
bool likeMatch(QStringView p, QStringView s, QChar escape)
{
    // starP is the last '%' seen and starS the text position where its run ends. On a mismatch the
    // run grows by one character and matching resumes after the '%': for "a%bc" on "abbc", 'c'
    // fails against the second 'b', so starS goes from 1 to 2 and "bc" then matches.
    qsizetype pi = 0, si = 0, starP = -1, starS = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == QLatin1Char('%') && p[pi] != escape) {
            starP = pi++;
            starS = si;
            continue;
        }
        if (pi < p.size()) {
            QChar pc = p[pi];
            qsizetype step = 1;
            // An escape that ends the pattern has nothing to make literal, so it is matched
            // unescaped.
            const bool escaped = !escape.isNull() && pc == escape && pi + 1 < p.size();
            if (escaped) {
                pc = p[pi + 1];
                step = 2;
            }
            if ((!escaped && pc == QLatin1Char('_')) || pc == s[si]) {
                pi += step;
                ++si;
                continue;
            }
        }
        if (starP < 0)
            return false;
        pi = starP + 1;
        si = ++starS;
    }
    while (pi < p.size() && p[pi] == QLatin1Char('%'))
        ++pi;
    return pi == p.size();
}

void likeFn(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    QChar escape;
    if (argc == 3) {
        const QString e = textArg(argv[2]);
        if (e.size() != 1) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        // Folded because the pattern is too: ESCAPE 'X' has to be found as 'x'.
        escape = e.at(0).toCaseFolded();
    }
    // like(pattern, text): SQLite passes the pattern first.
    const QString pattern = textArg(argv[0]).toCaseFolded();
    const QString text = textArg(argv[1]).toCaseFolded();
    sqlite3_result_int(ctx, likeMatch(pattern, text, escape) ? 1 : 0);
}

int foldingCompare(void *, int n1, const void *p1, int n2, const void *p2)
{
    const QString a = QString::fromUtf8(static_cast<const char *>(p1), n1);
    const QString b = QString::fromUtf8(static_cast<const char *>(p2), n2);
    // Zero makes two texts equal to a UNIQUE index using this collation. Such indexes are stored
    // in this order, so changing it invalidates existing ones.
    const int c = a.compare(b, Qt::CaseInsensitive);
    if (c != 0)
        return c < 0 ? -1 : 1;
    return 0;
}

} // namespace

bool registerFoldingFunctions(sqlite3 *db)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    bool ok = sqlite3_create_function_v2(db, "upper", 1, flags, nullptr, upperFn, nullptr, nullptr, nullptr) == SQLITE_OK;
    // The call stands before `&& ok` so that an earlier failure does not skip it.
    ok = sqlite3_create_function_v2(db, "lower", 1, flags, nullptr, lowerFn, nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    // Overriding like() also stops SQLite from turning prefix patterns into index range scans.
    ok = sqlite3_create_function_v2(db, "like", 2, flags, nullptr, likeFn, nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    ok = sqlite3_create_function_v2(db, "like", 3, flags, nullptr, likeFn, nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    ok = sqlite3_create_collation_v2(db, kFoldingCollation, SQLITE_UTF8, nullptr, foldingCompare, nullptr) == SQLITE_OK && ok;
    return ok;
}

// Only letters from 0x80 up give false: "é" does, "10 €" does not, and empty text gives true.
bool foldsAsAscii(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80 && c.isLetter())
            return false;
    return true;
}

} // namespace vandra::engine::sqlitedrv
