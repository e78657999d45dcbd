/*
 * Gives the engine a Connection on one SQLite handle: it describes, creates and drops tables,
 * opens cursors, runs SQL and controls transactions. The connection and its cursors share one
 * SqliteState, which holds the handle, the guard, and the progress and abort state that SQLite's
 * callbacks use. Methods such as describeTable and execSql take the guard, while helpers such as
 * describeLocked and exec do not and rely on a caller that holds it. Schema lookups use cached
 * statements, which must be reset after each use.
 */
#include "platform/engine/sqlite/SqliteConnection.h"
#include "platform/engine/sqlite/SqliteFolding.h"

#include "platform/core/Exception.h"
#include "platform/engine/sqlite/SqliteCursor.h"
#include "platform/engine/sqlite/SqliteDriver.h"
#include "platform/engine/sqlite/SqliteTypes.h"

#include <QMutex>
#include <QRegularExpression>
#include <algorithm>
#include <cstring>

namespace vandra::engine::sqlitedrv {

namespace {

// How often (in virtual-machine steps) SQLite calls back; the user's handler is called at most
// every kProgressIntervalMs, and at once at the start of an operation.
constexpr int kProgressSteps = 1000;
constexpr int kProgressIntervalMs = 100;

// SQLite calls this while a statement runs: zero lets it go on, anything else makes it fail with
// SQLITE_INTERRUPT. The connection pointer is null when a cursor still holds the state after the
// connection is gone.
int progressCallback(void *p) noexcept
{
    auto *st = static_cast<SqliteState *>(p);
    if (!st->connection)
        return 0;
    const ProgressFn &fn = st->connection->progressHandler();
    if (!fn)
        return 0;
    // An invalid timer means the handler has not been called in this operation, so it runs at
    // once. With callbacks at 0, 40 and 120 ms it runs at 0 and 120.
    if (st->progressTimer.isValid() && st->progressTimer.elapsed() < kProgressIntervalMs)
        return 0;
    st->progressTimer.start();
    bool goOn = false;
    try {
        goOn = fn(-1, st->progressMessage);
    } catch (...) {
        // An exception cannot unwind through SQLite's C frames; a failing handler means stop.
        goOn = false;
    }
    if (!goOn) {
        st->aborted = true;
        return 1;
    }
    return 0;
}

QString firstKeyword(const char *sql)
{
    QString s = QString::fromUtf8(sql).trimmed();
    int n = 0;
    while (n < s.size() && s[n].isLetter())
        ++n;
    return s.left(n).toUpper();
}

bool isBlankTail(const char *tail)
{
    // The rest of a statement text may hold only blanks, ';' and comments.
    for (const char *p = tail; *p; ++p) {
        if (*p == '-' && p[1] == '-') {
            while (*p && *p != '\n')
                ++p;
            if (!*p)
                break;
        } else if (*p == '/' && p[1] == '*') {
            // SQLite lets a block comment run to the end of the text, so an unclosed one counts as
            // blank. Otherwise p is left on the closing slash and the loop steps past it.
            const char *e = strstr(p + 2, "*/");
            if (!e)
                return true;
            p = e + 1;
        } else if (!isspace(static_cast<unsigned char>(*p)) && *p != ';') {
            return false;
        }
    }
    return true;
}

} // namespace

QString quoteIdent(const QString &name)
{
    QString s = name;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// --- SqliteState ---------------------------------------------------------------------------

SqliteState::SqliteState(sqlite3 *db, bool owns, QString driverName)
    : db(db), owns(owns), driverName(std::move(driverName))
{
    sqlite3_progress_handler(db, kProgressSteps, progressCallback, this);
}

SqliteState::~SqliteState()
{
    // sqlite3_close_v2 keeps a handle with unfinalized statements alive until the last one is
    // finalized. A borrowed handle can outlive this object, so the progress callback must not go
    // on pointing at it.
    if (owns)
        sqlite3_close_v2(db);
    else
        sqlite3_progress_handler(db, 0, nullptr, nullptr);
}

// Always throws, so callers such as Stmt::step need no return after it. An abort by the progress
// handler is reported first, and its flag is cleared so that the next error is reported as itself.
void SqliteState::fail(int rc)
{
    if (aborted) {
        aborted = false;
        throw EDBEngineError(QStringLiteral("Operation aborted"), SQLITE_INTERRUPT);
    }
    const QString msg = QString::fromUtf8(sqlite3_errmsg(db));
    // rc stands in when the handle records no error. The mask below reduces an extended code to
    // its primary one: 2067 (a unique constraint) & 0xff is 19, SQLITE_CONSTRAINT.
    int code = sqlite3_errcode(db);
    if (code == SQLITE_OK)
        code = rc;
    throw EDBEngineError(msg, code & 0xff, QString(), msg);
}

// Belongs at the start of an operation: the invalid timer makes the first progress callback report
// at once, and a leftover abort flag would make an unrelated error look like an abort.
void SqliteState::beginOperation(const QString &message)
{
    progressMessage = message;
    progressTimer.invalidate();
    aborted = false;
}

// --- Stmt ----------------------------------------------------------------------------------

Stmt::Stmt(SqliteState &st, const QString &sql) : m_st(st)
{
    const QByteArray u = sql.toUtf8();
    // Only the first statement of the text is compiled, as no tail is asked for. The flag tells
    // SQLite that the statement will be kept and reused.
    const int rc = sqlite3_prepare_v3(st.db, u.constData(), int(u.size()), SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        st.fail(rc);
    }
}

Stmt::~Stmt() { sqlite3_finalize(m_stmt); }

void Stmt::bind(int index, const QVariant &stored) { bindStored(m_stmt, index, stored); }

// True means a row is ready to read, false that the statement is done. After an error the
// statement is reset so that it does not stay pending; the handle still holds the error for fail()
// to read.
bool Stmt::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    sqlite3_reset(m_stmt);
    m_st.fail(rc);
}

// sqlite3_reset keeps the bindings, so they are cleared separately; otherwise a cached statement
// would carry old values into its next use.
void Stmt::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

// The exact SQL text is the key, so two users of the same text share one Stmt and must not
// overlap. A text that fails to compile throws before anything is inserted.
Stmt &StmtCache::get(const QString &sql)
{
    auto it = m_stmts.find(sql);
    if (it == m_stmts.end())
        it = m_stmts.insert(sql, std::make_shared<Stmt>(m_st, sql));
    return **it;
}

// Resets a statement however the scope is left.
struct ResetOnExit {
    Stmt &s;
    ~ResetOnExit() { s.reset(); }
};

// --- SqliteConnection ----------------------------------------------------------------------

namespace {

// A date, time or timestamp column refuses text that is no such value, whoever writes it (our SQL, a
// statement of the user's, the sqlite3 client): only SQLite's own functions, so every program that
// opens the file can check it. date(x, '+0 days') turns 2020-02-30 into 2020-03-01, hence the comparison; a
// CHECK that is NULL passes, hence coalesce().
QString dateCheck(const FieldDesc &f)
{
    const QString c = quoteIdent(f.name);
    switch (f.type) {
    case ftDate:
        // The typeof test shuts out numbers, which date() would read as Julian days.
        return QStringLiteral(" CHECK (%1 IS NULL OR coalesce(typeof(%1) = 'text' AND date(%1, '+0 days') = %1, 0))").arg(c);
    // Only the first eight characters are compared, so 12:30:45.250 passes with its fraction,
    // while 12:30 fails because time() expands it to 12:30:00.
    case ftTime:
        return QStringLiteral(" CHECK (%1 IS NULL OR coalesce(typeof(%1) = 'text' AND time(%1) = substr(%1, 1, 8), 0))").arg(c);
    // Characters 1 to 10 are checked as the date and 12 to 19 as the time, so 2024-05-06 07:08:09
    // is split into 2024-05-06 and 07:08:09.
    case ftDateTime:
        return QStringLiteral(" CHECK (%1 IS NULL OR coalesce(typeof(%1) = 'text' AND date(%1, '+0 days') = substr(%1, 1, 10)"
                              " AND time(%1) = substr(%1, 12, 8), 0))").arg(c);
    default:
        return {};
    }
}

} // namespace

SqliteConnection::SqliteConnection(sqlite3 *db, bool owns, const QString &driverName)
    : m_st(std::make_shared<SqliteState>(db, owns, driverName)), m_cache(*m_st)
{
    // The progress callback reaches the user's handler through this pointer. The destructor clears
    // it, because a cursor can outlive the connection with its share of the state.
    m_st->connection = this;
    // Waits up to five seconds for a lock, as a busy timeout would; meanwhile the query cursors of
    // this process that read the same file on other connections (a query opened in the background
    // holds its read open between windows) are asked to let go.
    sqlite3_busy_handler(db, [](void *ctx, int tries) noexcept -> int {
        auto *st = static_cast<SqliteState *>(ctx);
        try {
            SqliteQueryCursor::parkReadersOfOthers(*st);
        } catch (...) {
            // Parking is a courtesy; the wait goes on regardless.
        }
        // tries counts from 0, so 500 sleeps of 10 ms make the five seconds; returning 0 then lets
        // the statement fail with SQLITE_BUSY.
        if (tries >= 500)
            return 0;
        sqlite3_sleep(10);
        return 1;
    }, m_st.get());
    // A throw here ends the constructor, but m_st is already built, so its destructor still closes
    // an owned handle.
    if (!registerFoldingFunctions(db))
        throw EDBEngineError(QStringLiteral("%1: cannot register the text functions: %2").arg(driverName, QString::fromUtf8(sqlite3_errmsg(db))));
}

SqliteConnection::~SqliteConnection()
{
    m_cache.clear();
    m_st->connection = nullptr;
}

QString SqliteConnection::driverName() const { return m_st->driverName; }

// Runs one statement and drops any rows. The Stmt is not cached, so it is finalized on return and
// cannot stay pending to block a later DROP.
void SqliteConnection::exec(const QString &sql)
{
    Stmt s(*m_st, sql);
    while (s.step()) {
    }
}

QStringList SqliteConnection::tableNames(const QString &pattern, bool withExtensions, bool systemTables)
{
    ConnectionGuard g(m_st->guard);
    Stmt &s = m_cache.get(QStringLiteral("SELECT name FROM sqlite_schema WHERE type IN ('table','view')"));
    ResetOnExit r{s};
    QStringList names;
    while (s.step()) {
        const QString name = readStored(s.handle(), 0).toString();
        if (!systemTables && name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            continue;
        if (matchesPattern(name, pattern))
            names << name;
    }
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

// Gives the name as the schema spells it, or an empty string when there is no such table or view.
// NOCASE folds ASCII letters only.
QString SqliteConnection::canonicalTableName(const QString &table)
{
    Stmt &s = m_cache.get(QStringLiteral(
        "SELECT name FROM sqlite_schema WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE"));
    ResetOnExit r{s};
    s.bind(1, table);
    return s.step() ? readStored(s.handle(), 0).toString() : QString();
}

bool SqliteConnection::tableExists(const QString &table)
{
    ConnectionGuard g(m_st->guard);
    return !canonicalTableName(table).isEmpty();
}

TableDesc SqliteConnection::describeTable(const QString &table)
{
    ConnectionGuard g(m_st->guard);
    return describeLocked(table);
}

namespace {

// Table descriptions shared by every connection of the process. A description is a function of the
// schema rows of the table and its indexes alone (their names, types and CREATE texts, in creation
// order), so those rows, read in one statement, are both the key and the proof that an entry is
// current: an ALTER, a new or dropped index, a file replaced by another, a rolled-back change, all
// change the text or bring back one that was described before. Views are not kept: their columns
// take their types from other tables.
struct DescCacheEntry {
    TableDesc desc;
    QString kind;
};
constexpr int kDescCacheLimit = 256;
QMutex g_descMutex;
QHash<QString, DescCacheEntry> g_descCache;

} // namespace

// Looks the table up in the process-wide cache and reads the description only on a miss. The key
// comes from the schema rows, not from the name asked for, so "orders" and "ORDERS" find the same
// entry. kind, when given, receives "table", "view" or "norowid".
TableDesc SqliteConnection::describeLocked(const QString &table, QString *kind)
{
    QString key;
    {
        Stmt &s = m_cache.get(QStringLiteral(
            "SELECT type, name, sql FROM sqlite_schema WHERE tbl_name = ?1 COLLATE NOCASE AND type IN ('table','view','index')"
            " ORDER BY rowid"));
        ResetOnExit r{s};
        s.bind(1, table);
        bool haveTable = false;
        while (s.step()) {
            const char *type = reinterpret_cast<const char *>(sqlite3_column_text(s.handle(), 0));
            if (!type || std::strcmp(type, "view") == 0)
                return readDescription(table, kind);
            haveTable = haveTable || std::strcmp(type, "table") == 0;
            // Separators that no name or CREATE text holds keep the parts apart.
            for (int c = 0; c < 3; ++c) {
                key += QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s.handle(), c)),
                                         sqlite3_column_bytes(s.handle(), c));
                key += QChar(0);
            }
            key += QChar(1);
        }
        if (!haveTable)
            return readDescription(table, kind);
    }
    {
        // The mutex covers the lookup and later the insert, but not the SQLite reads between them.
        // Two threads may therefore describe the same table at once; both store the same result.
        QMutexLocker lock(&g_descMutex);
        const auto it = g_descCache.constFind(key);
        if (it != g_descCache.constEnd()) {
            if (kind)
                *kind = it->kind;
            return it->desc;
        }
    }
    // The kind is fetched even when this caller wants none, because the stored entry must also
    // serve callers that do, such as openTable.
    QString k;
    TableDesc desc = readDescription(table, &k);
    QMutexLocker lock(&g_descMutex);
    if (g_descCache.size() >= kDescCacheLimit)
        g_descCache.clear();
    g_descCache.insert(key, {desc, k});
    if (kind)
        *kind = k;
    return desc;
}

TableDesc SqliteConnection::readDescription(const QString &table, QString *kind)
{
    TableDesc desc;
    QString sql;
    {
        Stmt &s = m_cache.get(QStringLiteral(
            "SELECT name, sql, type FROM sqlite_schema WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE"));
        ResetOnExit r{s};
        s.bind(1, table);
        if (!s.step())
            throw EDBEngineError(QStringLiteral("no such table: %1").arg(table), SQLITE_ERROR);
        desc.name = readStored(s.handle(), 0).toString();
        sql = readStored(s.handle(), 1).toString();
        if (kind)
            *kind = readStored(s.handle(), 2).toString();
    }
    static const QRegularExpression autoincRe(QStringLiteral("\\bAUTOINCREMENT\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression withoutRowidRe(QStringLiteral("\\bWITHOUT\\s+ROWID\\s*;?\\s*$"), QRegularExpression::CaseInsensitiveOption);
    const bool withoutRowid = withoutRowidRe.match(sql).hasMatch();
    if (kind && withoutRowid)
        *kind = QStringLiteral("norowid");

    struct Col {
        QString name, type;
        bool notNull;
        int pk;
    };
    QVector<Col> cols;
    {
        Stmt &s = m_cache.get(QStringLiteral("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1)"));
        ResetOnExit r{s};
        s.bind(1, desc.name);
        while (s.step())
            cols.push_back({readStored(s.handle(), 0).toString(), readStored(s.handle(), 1).toString(),
                            sqlite3_column_int(s.handle(), 2) != 0, sqlite3_column_int(s.handle(), 3)});
    }
    // pk is the column's position in the primary key, counted from 1, and 0 outside it. A key on
    // (a, b) gives pkCount 2 and leaves pkCol at the later column, so pkCol is used only when the
    // count is 1.
    int pkCount = 0, pkCol = -1;
    for (int i = 0; i < cols.size(); ++i)
        if (cols[i].pk > 0) {
            ++pkCount;
            pkCol = i;
        }
    // A lone key column declared as INTEGER is an alias of the rowid; one declared INT is not.
    const bool rowidAlias = !withoutRowid && pkCount == 1 && cols[pkCol].type.trimmed().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
    const bool autoinc = rowidAlias && autoincRe.match(sql).hasMatch();
    for (int i = 0; i < cols.size(); ++i)
        desc.fields.push_back(fieldFromDeclaredType(cols[i].name, cols[i].type, cols[i].notNull, autoinc && i == pkCol));

    if (rowidAlias) {
        IndexDesc pk;
        pk.fields = cols[pkCol].name;
        pk.options = ixPrimary | ixUnique;
        desc.indexes.push_back(pk);
    }

    struct ListEntry {
        bool unique;
        QString origin;
    };
    QHash<QString, ListEntry> list;
    {
        Stmt &s = m_cache.get(QStringLiteral("SELECT name, \"unique\", origin FROM pragma_index_list(?1)"));
        ResetOnExit r{s};
        s.bind(1, desc.name);
        while (s.step())
            list.insert(readStored(s.handle(), 0).toString(),
                        {sqlite3_column_int(s.handle(), 1) != 0, readStored(s.handle(), 2).toString()});
    }
    // Creation order, from the schema table (pragma_index_list lists newest first).
    QVector<QPair<QString, QString>> ordered;   // name, sql
    {
        Stmt &s = m_cache.get(QStringLiteral(
            "SELECT name, sql FROM sqlite_schema WHERE type = 'index' AND tbl_name = ?1 COLLATE NOCASE ORDER BY rowid"));
        ResetOnExit r{s};
        s.bind(1, desc.name);
        while (s.step())
            ordered.push_back({readStored(s.handle(), 0).toString(), readStored(s.handle(), 1).toString()});
    }
    for (const auto &[name, indexSql] : ordered) {
        const auto it = list.constFind(name);
        if (it == list.constEnd())
            continue;
        IndexDesc ix;
        const bool primary = it->origin == QLatin1String("pk");
        ix.name = primary ? QString() : name;
        // Indexes made by other tools keep the names they were given.
        const QString own = desc.name + QLatin1Char('.');
        // Undoes the naming done in createTable: in table Orders, "Orders.ByDate" becomes
        // "ByDate". The size test keeps a bare "Orders." from becoming an empty name, which is how
        // the primary index is shown.
        if (ix.name.startsWith(own, Qt::CaseInsensitive) && ix.name.size() > own.size())
            ix.name = ix.name.mid(own.size());
        if (primary)
            ix.options |= ixPrimary;
        if (it->unique)
            ix.options |= ixUnique;
        QStringList fields, descFields;
        bool allNoCase = true, expression = false;
        // key = 1 leaves out the columns SQLite appends to find the row. One cached statement
        // serves all the indexes, so r must reset it at the end of each pass before the next can
        // bind.
        Stmt &s = m_cache.get(QStringLiteral("SELECT cid, name, \"desc\", coll FROM pragma_index_xinfo(?1) WHERE key = 1"));
        ResetOnExit r{s};
        s.bind(1, name);
        while (s.step()) {
            if (sqlite3_column_int(s.handle(), 0) == -2) {
                expression = true;
                continue;
            }
            const QString f = readStored(s.handle(), 1).toString();
            fields << f;
            if (sqlite3_column_int(s.handle(), 2))
                descFields << f;
            // The option belongs to the whole index, so one column with another collation clears
            // it.
            if (readStored(s.handle(), 3).toString().compare(QLatin1String("NOCASE"), Qt::CaseInsensitive) != 0)
                allNoCase = false;
        }
        if (expression) {
            ix.options |= ixExpression;
            const qsizetype open = indexSql.indexOf(QLatin1Char('(')), close = indexSql.lastIndexOf(QLatin1Char(')'));
            ix.expression = open >= 0 && close > open ? indexSql.mid(open + 1, close - open - 1).trimmed() : indexSql;
        } else {
            ix.fields = fields.join(QLatin1Char(';'));
            if (allNoCase && !fields.isEmpty())
                ix.options |= ixCaseInsensitive;
            // descFields is filled only for a mixed index: (a DESC, b) gives "a", while (a DESC, b
            // DESC) leaves it empty, which together with ixDescending means every field.
            // columnList in createTable reads it the same way.
            if (!descFields.isEmpty()) {
                ix.options |= ixDescending;
                if (descFields.size() != fields.size())
                    ix.descFields = descFields.join(QLatin1Char(';'));
            }
        }
        if (primary)
            desc.indexes.prepend(ix);
        else
            desc.indexes.push_back(ix);
    }
    return desc;
}

std::unique_ptr<Cursor> SqliteConnection::openTable(const QString &table, const OrderSpec &order, bool readOnly)
{
    ConnectionGuard g(m_st->guard);
    QString kind;
    const TableDesc desc = describeLocked(table, &kind);
    if (kind == QLatin1String("norowid"))
        throw EDBEngineError(QStringLiteral("Table %1 has no rowid (WITHOUT ROWID tables are not supported by the SQLITE driver)")
                                 .arg(desc.name), SQLITE_ERROR);
    if (kind == QLatin1String("view")) {
        // A view has no rowid to navigate by: it is read like a query, in the order asked for.
        auto stmt = std::make_unique<Stmt>(*m_st, QStringLiteral("SELECT * FROM %1").arg(quoteIdent(desc.name)));
        auto cursor = std::make_unique<SqliteQueryCursor>(m_st, std::move(stmt));
        if (!order.fields.isEmpty())
            cursor->setOrder(order);
        return cursor;
    }
    return std::make_unique<SqliteTableCursor>(m_st, desc, order, readOnly);
}

// Compiles and checks a single statement that returns rows, binds the values by position and hands
// it to a cursor, without stepping it here.
std::unique_ptr<Cursor> SqliteConnection::openQuery(const QString &sql, const Values &params)
{
    ConnectionGuard g(m_st->guard);
    m_st->beginOperation(QStringLiteral("Executing query"));
    const QByteArray u = sql.toUtf8();
    sqlite3_stmt *raw = nullptr;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(m_st->db, u.constData(), int(u.size()), &raw, &tail);
    auto stmt = std::make_unique<Stmt>(*m_st, raw);
    if (rc != SQLITE_OK)
        m_st->fail(rc);
    if (!raw)
        throw EDatabaseError(QStringLiteral("The query is empty"));
    if (tail && !isBlankTail(tail))
        throw EDatabaseError(QStringLiteral("A query can hold only one statement"));
    if (sqlite3_column_count(raw) == 0)
        throw EDatabaseError(QStringLiteral("The statement returns no rows"));
    // This is the highest parameter number, not the number of marks: "a = ?1 OR b = ?1" needs one
    // value.
    const int n = sqlite3_bind_parameter_count(raw);
    if (n != params.size())
        throw EDatabaseError(QStringLiteral("The statement has %1 parameters, %2 given").arg(n).arg(params.size()));
    for (int i = 0; i < n; ++i)
        stmt->bind(i + 1, paramToStored(params[i]));
    return std::make_unique<SqliteQueryCursor>(m_st, std::move(stmt));
}

// Runs the statements of a text one at a time, sharing out params from left to right, and returns
// the rows affected by the last one, or -1 if that was not a data change. It opens no transaction
// of its own, so a failure does not undo the statements before it.
qint64 SqliteConnection::execSql(const QString &sql, const Values &params)
{
    ConnectionGuard g(m_st->guard);
    m_st->beginOperation(QStringLiteral("Executing SQL"));
    const QByteArray u = sql.toUtf8();
    const char *p = u.constData();
    const char *end = p + u.size();
    int used = 0;
    qint64 affected = -1;
    while (p < end) {
        sqlite3_stmt *raw = nullptr;
        const char *tail = nullptr;
        // Each statement is compiled only after the one before has run, so it can use a table
        // created earlier in the same text. tail marks where the next one begins.
        const int rc = sqlite3_prepare_v2(m_st->db, p, int(end - p), &raw, &tail);
        Stmt s(*m_st, raw);
        if (rc != SQLITE_OK)
            m_st->fail(rc);
        p = tail;
        // Only blanks or a comment were left, as after a last semicolon; affected keeps the count
        // of the statement before.
        if (!raw)
            continue;
        const int n = sqlite3_bind_parameter_count(raw);
        if (used + n > params.size())
            throw EDatabaseError(QStringLiteral("The statement has more parameters than the %1 given").arg(params.size()));
        // For "INSERT INTO t VALUES (?, ?); DELETE FROM t WHERE a = ?" with three values, the
        // INSERT takes params[0] and params[1]; used is then 2, so the DELETE takes params[2].
        for (int i = 0; i < n; ++i)
            s.bind(i + 1, paramToStored(params[used + i]));
        used += n;
        const QString kw = firstKeyword(sqlite3_sql(raw));
        // WITH can lead a SELECT as well as a data change; the read-only test tells them apart.
        const bool dml = !sqlite3_stmt_readonly(raw) &&
                         (kw == QLatin1String("INSERT") || kw == QLatin1String("UPDATE") || kw == QLatin1String("DELETE") ||
                          kw == QLatin1String("REPLACE") || kw == QLatin1String("WITH"));
        while (s.step()) {
        }
        if (!sqlite3_stmt_readonly(raw))
            m_st->changed();
        // SQLite keeps the count of the last data change, so after a CREATE it would be a stale
        // number; -1 is given instead.
        affected = dml ? qint64(sqlite3_changes64(m_st->db)) : -1;
    }
    if (used != params.size())
        throw EDatabaseError(QStringLiteral("The statement has %1 parameters, %2 given").arg(used).arg(params.size()));
    return affected;
}

void SqliteConnection::createTable(const TableDesc &desc)
{
    ConnectionGuard g(m_st->guard);
    m_st->beginOperation(QStringLiteral("Creating table"));
    if (desc.name.trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("Table name missing"));
    if (desc.fields.isEmpty())
        throw EDatabaseError(QStringLiteral("Table %1 has no fields").arg(desc.name));

    auto findField = [&](const QString &name) -> const FieldDesc * {
        for (const FieldDesc &f : desc.fields)
            if (f.name.compare(name, Qt::CaseInsensitive) == 0)
                return &f;
        return nullptr;
    };
    // Everything is checked before anything is created.
    QStringList columns;
    const FieldDesc *autoinc = nullptr;
    for (const FieldDesc &f : desc.fields) {
        const QString type = declaredType(f);
        if (f.type == ftAutoInc) {
            if (autoinc)
                throw EDBEngineError(QStringLiteral("Table %1 has more than one ftAutoInc field").arg(desc.name));
            autoinc = &f;
            // SQLite allows AUTOINCREMENT only on an INTEGER PRIMARY KEY column, so the key is
            // declared here, even when the description lists no primary index.
            columns << quoteIdent(f.name) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
        } else {
            columns << quoteIdent(f.name) + QLatin1Char(' ') + type + (f.required ? QStringLiteral(" NOT NULL") : QString())
                           + dateCheck(f);
        }
    }
    auto columnList = [&](const IndexDesc &ix) {
        const QStringList fields = ix.fieldList();
        const QStringList descFields = ix.descFields.isEmpty() ? QStringList{} : ix.descFields.split(QLatin1Char(';'));
        QStringList parts;
        for (const QString &name : fields) {
            if (!findField(name))
                throw EDBEngineError(QStringLiteral("Index %1 names the unknown field %2").arg(ix.name, name));
            QString part = quoteIdent(name);
            if (ix.options & ixCaseInsensitive)
                part += QStringLiteral(" COLLATE NOCASE");
            const bool desc = descFields.isEmpty() ? bool(ix.options & ixDescending)
                                                   : descFields.contains(name, Qt::CaseInsensitive);
            if (desc)
                part += QStringLiteral(" DESC");
            parts << part;
        }
        return parts.join(QStringLiteral(", "));
    };
    QStringList statements;
    bool havePrimary = false;
    for (int i = 0; i < desc.indexes.size(); ++i) {
        const IndexDesc &ix = desc.indexes[i];
        if ((ix.options & ixExpression) || !ix.expression.isEmpty())
            throw EDBEngineError(QStringLiteral("Expression indexes are not supported by the SQLITE driver (index %1)").arg(ix.name));
        if (ix.fieldList().isEmpty())
            throw EDBEngineError(QStringLiteral("Index %1 has no fields").arg(ix.name));
        if (ix.options & ixPrimary) {
            if (havePrimary)
                throw EDBEngineError(QStringLiteral("Table %1 has more than one primary index").arg(desc.name));
            havePrimary = true;
            // The key was declared with the column, so a matching primary index adds nothing. It
            // must name that one field, ascending.
            if (autoinc) {
                if (ix.fieldList().size() != 1 || ix.fieldList().first().compare(autoinc->name, Qt::CaseInsensitive) != 0 ||
                    (ix.options & ixDescending))
                    throw EDBEngineError(QStringLiteral("The ftAutoInc field %1 must be the primary key of an SQLITE table").arg(autoinc->name));
                continue;
            }
            columns << QStringLiteral("PRIMARY KEY (%1)").arg(columnList(ix));
        } else {
            // Index names are per database file in SQLite but per table for the user: ours are stored
            // under "Table.Name" (shown as "Name"), so two tables can both have a ByName.
            const QString name = desc.name + QLatin1Char('.')
                                 + (ix.name.isEmpty() ? QStringLiteral("%1_%2").arg(desc.name).arg(i) : ix.name);
            // An index without a name is numbered by its position in the list: the one at position
            // 2 of table Orders is stored as "Orders.Orders_2".
            statements << QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                              .arg((ix.options & ixUnique) ? QStringLiteral("UNIQUE ") : QString(), quoteIdent(name),
                                   quoteIdent(desc.name), columnList(ix));
        }
    }
    statements.prepend(QStringLiteral("CREATE TABLE %1 (%2)").arg(quoteIdent(desc.name), columns.join(QStringLiteral(", "))));

    // A savepoint works both inside and outside a transaction; BEGIN would fail inside one.
    exec(QStringLiteral("SAVEPOINT vandra_create_table"));
    try {
        for (int i = 0; i < statements.size(); ++i) {
            // A table with three indexes reports 0, 25, 50 and 75, then 100 after the loop. The
            // call is inside the try, so an exception from it also undoes the work.
            reportProgress(100 * i / statements.size(), m_st->progressMessage);
            exec(statements[i]);
        }
        reportProgress(100, m_st->progressMessage);
        exec(QStringLiteral("RELEASE vandra_create_table"));
    } catch (...) {
        // ROLLBACK TO leaves the savepoint open, hence the RELEASE. sqlite3_exec takes both
        // statements in one text and does not throw, so the first exception is the one passed on.
        sqlite3_exec(m_st->db, "ROLLBACK TO vandra_create_table; RELEASE vandra_create_table", nullptr, nullptr, nullptr);
        throw;
    }
    m_st->changed();
}

void SqliteConnection::deleteTable(const QString &table)
{
    ConnectionGuard g(m_st->guard);
    // DROP TABLE refuses a view and DROP VIEW a table, so the kind is looked up first, along with
    // the stored spelling of the name.
    Stmt &s = m_cache.get(QStringLiteral(
        "SELECT name, type FROM sqlite_schema WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE"));
    QString name, type;
    {
        ResetOnExit r{s};
        s.bind(1, table);
        if (!s.step())
            throw EDBEngineError(QStringLiteral("no such table: %1").arg(table), SQLITE_ERROR);
        name = readStored(s.handle(), 0).toString();
        type = readStored(s.handle(), 1).toString();
    }
    // Statements cached on the connection may refer to the table; SQLite refuses to drop it while
    // one of them is pending, and they are all reset here, so only cursors can hold it.
    exec(QStringLiteral("DROP %1 %2").arg(type == QLatin1String("view") ? QStringLiteral("VIEW") : QStringLiteral("TABLE"),
                                          quoteIdent(name)));
    m_st->changed();
}

void SqliteConnection::startTransaction()
{
    ConnectionGuard g(m_st->guard);
    // A plain BEGIN is deferred: locks are taken at the first read or write. A second BEGIN inside
    // a transaction is an error.
    exec(QStringLiteral("BEGIN"));
}

void SqliteConnection::commit()
{
    ConnectionGuard g(m_st->guard);
    exec(QStringLiteral("COMMIT"));
}

void SqliteConnection::rollback()
{
    ConnectionGuard g(m_st->guard);
    exec(QStringLiteral("ROLLBACK"));
    // Undoing changes alters the contents of tables just as a write does, so it is signalled in
    // the same way as in execSql.
    m_st->changed();
}

// Asks SQLite instead of keeping a flag, so the answer stays right when SQLite rolls back by
// itself after an error. It is also true while the savepoint of createTable is open.
bool SqliteConnection::inTransaction() const { return sqlite3_get_autocommit(m_st->db) == 0; }

QString SqliteConnection::quoteIdentifier(const QString &name) const { return quoteIdent(name); }

QString SqliteConnection::quoteString(const QString &value) const
{
    QString s = value;
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

// Takes no guard, because the running operation holds it and this call would wait for the very
// work it is to stop; sqlite3_interrupt may be called from another thread. The aborted flag stays
// unset, so fail() reports SQLite's own message, not "Operation aborted".
void SqliteConnection::cancel() { sqlite3_interrupt(m_st->db); }

Capabilities SqliteConnection::capabilities() const
{
    Capabilities c;
    // Depends on the order of TFieldType: it takes in the values from ftString up to, but not
    // including, ftCursor.
    for (int t = ftString; t < ftCursor; ++t)
        c.creatableTypes << TFieldType(t);
    c.indexOptions = ixPrimary | ixUnique | ixDescending | ixCaseInsensitive;
    c.descendingFields = true;
    c.autoIncOutsidePrimaryKey = false;   // the ftAutoInc field is the rowid, the primary key
    c.transactions = true;
    c.scrollableQueries = true;
    return c;
}

} // namespace vandra::engine::sqlitedrv

namespace vandra::engine {

std::unique_ptr<Connection> makeSqliteConnection(sqlite3 *db, bool owns, const QString &driverName)
{
    return std::make_unique<sqlitedrv::SqliteConnection>(db, owns, driverName);
}

std::unique_ptr<Connection> openSqliteConnection(const QString &path)
{
    if (path.isEmpty())
        throw EDatabaseError(QStringLiteral("The DATABASE NAME parameter is missing"));
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and must be closed,
        // so the text is copied first. The handle is null when memory ran out, and closing null
        // does nothing.
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw EDBEngineError(QStringLiteral("%1: %2").arg(msg, path), rc & 0xff, QString(), msg);
    }
    return makeSqliteConnection(db, true, QStringLiteral("SQLITE"));
}

void registerSqliteDriver()
{
    // Only DATABASE NAME is read. When it is missing, value() gives an empty string, which
    // openSqliteConnection refuses.
    registerDriver(QStringLiteral("SQLITE"), [](const QMap<QString, QString> &params) {
        return openSqliteConnection(params.value(QStringLiteral("DATABASE NAME")));
    });
}

} // namespace vandra::engine
