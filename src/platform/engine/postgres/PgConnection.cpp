#include "platform/engine/postgres/PgConnection.h"

#include "platform/engine/postgres/PgDeferredCheck.h"

#include "platform/core/Exception.h"

#include <algorithm>

namespace vandra::engine::pg {

namespace {
// Index names are per schema on the server but per table for the user: ours are stored as
// "Table.Name" and shown as "Name" (PgCatalog), so two tables can both have a ByName.
QString storedIndexName(const QString &table, const QString &index)
{
    return table + QLatin1Char('.') + index;
}
} // namespace

namespace {

constexpr const char *TableNamesQuery = R"SQL(
SELECT n.nspname, c.relname, pg_table_is_visible(c.oid),
       n.nspname IN ('pg_catalog', 'information_schema')
FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
WHERE c.relkind IN ('r', 'v', 'm', 'p', 'f') AND NOT c.relispartition
  AND n.nspname NOT LIKE 'pg\_toast%' AND (n.nspname NOT LIKE 'pg\_temp\_%' OR n.oid = pg_my_temp_schema())
)SQL";

bool isTextType(TFieldType t) { return t == ftString || t == ftMemo || t == ftFmtMemo; }

} // namespace

PgConnection::PgConnection(std::shared_ptr<Session> session)
    : m_session(std::move(session)), m_pool(std::make_shared<SessionPool>(m_session))
{
    m_session->progress = [this](int percent, const QString &message) { reportProgress(percent, message); };
}

std::unique_ptr<Connection> PgConnection::clone() const
{
    auto c = std::make_unique<PgConnection>(m_session->clone());
    c->setProgressHandler(progressHandler());
    return c;
}

Capabilities PgConnection::capabilities() const
{
    Capabilities c;
    for (int t = ftString; t < ftCursor; ++t)
        c.creatableTypes << TFieldType(t);
    // A primary key is plain (no descending or case-insensitive primary keys on the server).
    // An expression index is one over SQL the user writes (never the primary key).
    c.indexOptions = ixPrimary | ixUnique | ixDescending | ixCaseInsensitive | ixExpression;
    c.descendingFields = true;
    c.autoIncOutsidePrimaryKey = true;
    c.transactions = true;
    c.scrollableQueries = true;
    return c;
}

PgConnection::~PgConnection()
{
    // Cursors may outlive this object and keep the session; they must not call back into it.
    m_session->progress = nullptr;
}

Statement PgConnection::statement(const QString &sql, const Values &params)
{
    if (params.isEmpty())
        return Statement{sql.toUtf8(), {}};
    int count = 0;
    const QByteArray numbered = numberPlaceholders(sql.toUtf8(), &count);
    if (count != params.size())
        throw EDatabaseError(QStringLiteral("The statement has %1 parameter markers but %2 values were given")
                                 .arg(count).arg(params.size()));
    Params p;
    for (const QVariant &v : params)
        p << encodeValue(v);
    return Statement{numbered, p};
}

Result PgConnection::run(const QString &sql, const Values &params, Statements statements)
{
    // A query's text without parameters still goes through the extended protocol, which runs
    // exactly one statement: a second one spliced in by a value is an error, never run. Only
    // execSql, whose caller runs its own script, takes several.
    if (params.isEmpty() && statements == Statements::Script)
        return m_session->execScript(sql.toUtf8());
    const Statement st = statement(sql, params);
    return m_session->exec(st.sql, st.params);
}

QStringList PgConnection::tableNames(const QString &pattern, bool withExtensions, bool systemTables)
{
    Q_UNUSED(withExtensions);
    ConnectionGuard g(m_session->guard());
    const Result r = m_session->exec(TableNamesQuery, {});
    const bool qualifiedPattern = pattern.contains(QLatin1Char('.'));
    QStringList out;
    for (int i = 0; i < r.rows(); ++i) {
        const QString schema = r.text(i, 0), name = r.text(i, 1);
        const bool visible = r.bytes(i, 2) == "t", system = r.bytes(i, 3) == "t";
        if (system && !systemTables)
            continue;
        QString shown;
        if (visible)
            shown = name;
        else if (systemTables || qualifiedPattern)
            shown = schema + QLatin1Char('.') + name;
        else
            continue;
        if (matchesPattern(shown, pattern))
            out << shown;
    }
    std::sort(out.begin(), out.end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return out;
}

std::shared_ptr<const TableInfo> PgConnection::table(const QString &name, bool checkRemembered)
{
    if (auto remembered = checkRemembered ? rememberedTable(*m_session, name) : nullptr) {
        const Statement check = checkStatement(*m_session, *remembered);
        if (stillCurrent(*remembered, m_session->exec(check.sql, check.params)))
            return remembered;
    }
    return describeAfresh(*m_session, name);
}

bool PgConnection::tableExists(const QString &name)
{
    ConnectionGuard g(m_session->guard());
    return loadTable(*m_session, name) != nullptr;
}

TableDesc PgConnection::describeTable(const QString &name)
{
    ConnectionGuard g(m_session->guard());
    const auto info = table(name);
    TableDesc d;
    d.name = name;
    d.fields = info->fields;
    d.indexes = info->indexes;
    return d;
}

std::unique_ptr<Cursor> PgConnection::openTable(const QString &name, const OrderSpec &order, bool readOnly)
{
    ConnectionGuard g(m_session->guard());
    auto remembered = rememberedTable(*m_session, name);
    // With a remembered description, the check that it is still current and the first window travel in
    // one round trip. Not inside a transaction: a first window built from an outdated description fails,
    // and that failure would abort the user's transaction.
    if (remembered && !m_session->inTransaction()) {
        std::unique_ptr<TableCursor> cursor;
        try {
            cursor = std::make_unique<TableCursor>(m_session, remembered, order, readOnly);
        } catch (const EDatabaseError &) {
            // An order over a field the remembered description lacks: the table may have changed.
        }
        // A read-only cursor of a table (views show the columns of the tables below them) takes the
        // cheaper proof of its columns and leaves the rest of the check to its first use
        // (PgDeferredCheck.h). One that may write relies on defaults and the row identity for its
        // first post, and its user reads the field descriptions at once: it takes the whole check.
        if (cursor && readOnly && remembered->relkind != 'v') {
            const Statement first = cursor->firstStatement();
            Result rows;
            try {
                rows = m_session->exec(first.sql, first.params);
            } catch (const EDBEngineError &e) {
                // A column or the table itself gone (42703, 42P01) is a changed table, described
                // afresh below; anything else (the connection lost, a cancel) is the caller's.
                if (!e.SqlState().startsWith(QLatin1String("42")))
                    throw;
            }
            if (shapeMatches(*remembered, rows)) {
                cursor->setFetchedAhead(rows);
                return std::make_unique<DeferredCheckCursor>(m_session, name, remembered, std::move(cursor));
            }
            return std::make_unique<TableCursor>(m_session, table(name), order, readOnly);
        }
        if (cursor) {
            const QVector<Session::Outcome> out = m_session->execPipeline({checkStatement(*m_session, *remembered), cursor->firstStatement()});
            if (!out[0].ok)
                m_session->raise(out[0]);
            if (stillCurrent(*remembered, out[0].result)) {
                // The rows' own columns too: a change between the two statements leaves them unused.
                if (out[1].ok && shapeMatches(*remembered, out[1].result))
                    cursor->setFetchedAhead(out[1].result);
                return cursor;
            }
        }
        return std::make_unique<TableCursor>(m_session, table(name, cursor == nullptr), order, readOnly);
    }
    return std::make_unique<TableCursor>(m_session, table(name), order, readOnly);
}

std::unique_ptr<Cursor> PgConnection::openQuery(const QString &sql, const Values &params)
{
    ConnectionGuard g(m_session->guard());
    const Statement st = statement(sql, params);
    return QueryCursor::open(m_session, m_pool, st.sql, st.params);
}

qint64 PgConnection::execSql(const QString &sql, const Values &params)
{
    ConnectionGuard g(m_session->guard());
    const qint64 affected = run(sql, params, Statements::Script).affected();
    if (params.isEmpty())
        m_pool->noteSetting(sql.toUtf8());
    return affected;
}

QByteArray PgConnection::qualifiedNewTable(const QString &name)
{
    // "schema.table" names a table in an existing schema; otherwise the dot is part of the name.
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot > 0 && dot + 1 < name.size()) {
        const Result r = m_session->exec("SELECT 1 FROM pg_namespace WHERE nspname = $1",
                                         {Param::text(name.left(dot).toUtf8())});
        if (r.rows() > 0)
            return (quoteIdentifier(name.left(dot)) + QLatin1Char('.') + quoteIdentifier(name.mid(dot + 1))).toUtf8();
    }
    return quoteIdentifier(name).toUtf8();
}

void PgConnection::createTable(const TableDesc &desc)
{
    ConnectionGuard g(m_session->guard());
    if (desc.name.trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("A table name is required"));
    // Everything is checked before the first statement, so a refused definition creates nothing.
    QStringList columns, comments;
    const QByteArray tableSql = qualifiedNewTable(desc.name);
    auto fieldOf = [&](const QString &name, const QString &index) -> const FieldDesc & {
        for (const FieldDesc &f : desc.fields)
            if (f.name.compare(name, Qt::CaseInsensitive) == 0)
                return f;
        throw EDatabaseError(QStringLiteral("Index %1: field '%2' not found").arg(index, name));
    };
    for (const FieldDesc &f : desc.fields) {
        QString tag;
        const QString ddl = columnDdl(*m_session, f, &tag);
        columns << quoteIdentifier(f.name) + QLatin1Char(' ') + ddl;
        if (!tag.isEmpty())
            comments << QStringLiteral("COMMENT ON COLUMN %1.%2 IS %3")
                            .arg(QString::fromUtf8(tableSql), quoteIdentifier(f.name), quoteString(tag));
    }
    QStringList indexes, indexLabels;
    bool havePrimary = false;
    for (const IndexDesc &ix : desc.indexes) {
        const QString label = ix.name.isEmpty() ? QStringLiteral("(primary)") : ix.name;
        if (ix.options & ixExpression) {
            if (ix.options & ixPrimary)
                throw EDatabaseError(QStringLiteral("Index %1: a primary key cannot be an expression on a POSTGRES server").arg(label));
            if (ix.expression.trimmed().isEmpty())
                throw EDatabaseError(QStringLiteral("Index %1: an expression index needs an expression").arg(label));
            QString sql = (ix.options & ixUnique) ? QStringLiteral("CREATE UNIQUE INDEX ") : QStringLiteral("CREATE INDEX ");
            if (!ix.name.isEmpty())
                sql += quoteIdentifier(storedIndexName(desc.name, ix.name)) + QLatin1Char(' ');
            // The expression is SQL the user designed: it is run as written.
            sql += QStringLiteral("ON %1 ((%2)%3)").arg(QString::fromUtf8(tableSql), ix.expression,
                                                       (ix.options & ixDescending) ? QStringLiteral(" DESC") : QString());
            indexes << sql;
            indexLabels << QStringLiteral("Index %1 (expression %2)").arg(label, ix.expression);
            continue;
        }
        const QStringList fields = ix.fieldList();
        if (fields.isEmpty())
            throw EDatabaseError(QStringLiteral("Index %1 has no fields").arg(label));
        const QStringList descFields = ix.descFields.isEmpty() ? QStringList{} : ix.descFields.split(QLatin1Char(';'));
        for (const QString &d : descFields)
            fieldOf(d, label);
        QStringList parts, plain;
        for (const QString &name : fields) {
            const FieldDesc &f = fieldOf(name, label);
            QString part = quoteIdentifier(f.name);
            plain << part;
            if ((ix.options & ixCaseInsensitive) && isTextType(f.type))
                part = QStringLiteral("lower(%1)").arg(part);
            const bool desc = descFields.isEmpty() ? bool(ix.options & ixDescending)
                                                   : descFields.contains(name, Qt::CaseInsensitive);
            // NULLs below every value, the order the cursors walk, so the index serves it.
            if (!f.required)
                part += desc ? QStringLiteral(" DESC NULLS LAST") : QStringLiteral(" NULLS FIRST");
            else if (desc)
                part += QStringLiteral(" DESC");
            parts << part;
        }
        if (ix.options & ixPrimary) {
            if (havePrimary)
                throw EDatabaseError(QStringLiteral("Index %1: a table has only one primary key").arg(label));
            if ((ix.options & (ixDescending | ixCaseInsensitive)) || !descFields.isEmpty())
                throw EDatabaseError(QStringLiteral("Index %1: a primary key on a POSTGRES server cannot be descending or case-insensitive").arg(label));
            havePrimary = true;
            columns << (ix.name.isEmpty() ? QString() : QStringLiteral("CONSTRAINT %1 ").arg(quoteIdentifier(ix.name)))
                           + QStringLiteral("PRIMARY KEY (%1)").arg(plain.join(QStringLiteral(", ")));
            continue;
        }
        QString sql = (ix.options & ixUnique) ? QStringLiteral("CREATE UNIQUE INDEX ") : QStringLiteral("CREATE INDEX ");
        if (!ix.name.isEmpty())
            sql += quoteIdentifier(storedIndexName(desc.name, ix.name)) + QLatin1Char(' ');
        sql += QStringLiteral("ON %1 (%2)").arg(QString::fromUtf8(tableSql), parts.join(QStringLiteral(", ")));
        indexes << sql;
        indexLabels << QStringLiteral("Index %1").arg(label);
    }

    QStringList script;
    script << QStringLiteral("CREATE TABLE %1 (%2)").arg(QString::fromUtf8(tableSql), columns.join(QStringLiteral(", ")));
    script << indexes << comments;
    // DDL is transactional on the server: a failing index leaves no half-made table behind.
    const bool own = !m_session->inTransaction();
    m_session->execScript(own ? "BEGIN" : "SAVEPOINT vandra_create_table");
    try {
        for (int i = 0; i < script.size(); ++i) {
            reportProgress(script.size() > 1 ? i * 100 / script.size() : -1, QStringLiteral("Creating table %1").arg(desc.name));
            try {
                m_session->execScript(script[i].toUtf8());
            } catch (const EDBEngineError &e) {
                const qsizetype ix = i - 1;   // script: CREATE TABLE, then the indexes, then comments
                if (ix < 0 || ix >= indexLabels.size())
                    throw;
                throw EDBEngineError(indexLabels[ix] + QStringLiteral(": ") + e.Message(), e.ErrorCode(), e.SqlState(),
                                     e.NativeMessage());
            }
        }
        m_session->execScript(own ? "COMMIT" : "RELEASE SAVEPOINT vandra_create_table");
    } catch (...) {
        if (m_session->inTransaction())
            m_session->execScript(own ? "ROLLBACK" : "ROLLBACK TO SAVEPOINT vandra_create_table");
        throw;
    }
}

void PgConnection::deleteTable(const QString &name)
{
    ConnectionGuard g(m_session->guard());
    const auto info = table(name);
    const char *kind = info->relkind == 'v' ? "VIEW" : info->relkind == 'm' ? "MATERIALIZED VIEW"
                     : info->relkind == 'f' ? "FOREIGN TABLE" : "TABLE";
    m_session->execScript(QByteArray("DROP ") + kind + ' ' + info->qualified);
}

void PgConnection::startTransaction()
{
    ConnectionGuard g(m_session->guard());
    if (m_session->inTransaction())
        throw EDatabaseError(QStringLiteral("A transaction is already active"));
    m_session->execScript("BEGIN");
}

void PgConnection::commit()
{
    ConnectionGuard g(m_session->guard());
    if (!m_session->inTransaction())
        throw EDatabaseError(QStringLiteral("No transaction is active"));
    const Result r = m_session->execScript("COMMIT");
    // The server answers COMMIT of a failed transaction with ROLLBACK: that is a failure, not success.
    if (r.command() == "ROLLBACK")
        throw EDBEngineError(QStringLiteral("The transaction was rolled back because a statement in it failed"), 0,
                             QStringLiteral("25P02"));
}

void PgConnection::rollback()
{
    ConnectionGuard g(m_session->guard());
    if (!m_session->inTransaction())
        throw EDatabaseError(QStringLiteral("No transaction is active"));
    m_session->execScript("ROLLBACK");
}

bool PgConnection::inTransaction() const
{
    ConnectionGuard g(m_session->guard());
    return m_session->inTransaction();
}

QString PgConnection::quoteIdentifier(const QString &name) const { return m_session->quoteIdentifier(name); }
QString PgConnection::quoteString(const QString &value) const { return m_session->quoteString(value); }
void PgConnection::cancel()
{
    m_session->cancel();
    m_pool->cancelBorrowed();
}

} // namespace vandra::engine::pg
