// Internal to the SQLITE driver: the state a connection shares with its cursors, prepared
// statements, and the Connection implementation.
#pragma once

#include "platform/engine/Driver.h"

#include <QElapsedTimer>
#include <QHash>
#include <sqlite3.h>

namespace vandra::engine::sqlitedrv {

// Shared by a connection and its cursors so that a cursor outliving its connection stays safe; the
// SQLite handle is closed (sqlite3_close_v2, after the last statement is finalized) with the last owner.
struct SqliteState {
    SqliteState(sqlite3 *db, bool owns, QString driverName);
    ~SqliteState();
    SqliteState(const SqliteState &) = delete;
    SqliteState &operator=(const SqliteState &) = delete;

    // Throws EDBEngineError for the result code `rc` with SQLite's message, or "Operation aborted"
    // when the progress handler stopped the statement.
    [[noreturn]] void fail(int rc);
    // Marks the start of an operation: the next progress callback reports at once, with `message`.
    void beginOperation(const QString &message);
    // Something was written: cursors drop their counts and row-identity arrays.
    void changed() { ++writeGeneration; }

    sqlite3 *db;
    bool owns;
    QString driverName;
    ThreadGuardState guard;
    Connection *connection = nullptr;     // for its progress handler; null once the connection is gone
    bool aborted = false;                 // the progress handler answered abort
    QString progressMessage;
    QElapsedTimer progressTimer;
    quint64 writeGeneration = 0;
};

// A prepared statement, kept and reset between uses.
class Stmt
{
public:
    Stmt(SqliteState &st, const QString &sql);
    Stmt(SqliteState &st, sqlite3_stmt *stmt) : m_st(st), m_stmt(stmt) {}
    ~Stmt();
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;

    sqlite3_stmt *handle() const { return m_stmt; }
    void bind(int index, const QVariant &stored);
    void bindInt(int index, qint64 v) { sqlite3_bind_int64(m_stmt, index, v); }
    // True on a row, false when done; throws on an error (the statement is reset then).
    bool step();
    void reset();

private:
    SqliteState &m_st;
    sqlite3_stmt *m_stmt = nullptr;
};

// Statements of one user (a cursor, a connection) keyed by their SQL text.
class StmtCache
{
public:
    explicit StmtCache(SqliteState &st) : m_st(st) {}
    Stmt &get(const QString &sql);
    void clear() { m_stmts.clear(); }

private:
    SqliteState &m_st;
    QHash<QString, std::shared_ptr<Stmt>> m_stmts;
};

class SqliteConnection : public Connection
{
public:
    SqliteConnection(sqlite3 *db, bool owns, const QString &driverName);
    ~SqliteConnection() override;

    QString driverName() const override;
    QStringList tableNames(const QString &pattern, bool withExtensions, bool systemTables) override;
    bool tableExists(const QString &table) override;
    TableDesc describeTable(const QString &table) override;
    std::unique_ptr<Cursor> openTable(const QString &table, const OrderSpec &order, bool readOnly) override;
    std::unique_ptr<Cursor> openQuery(const QString &sql, const Values &params) override;
    qint64 execSql(const QString &sql, const Values &params) override;
    void createTable(const TableDesc &desc) override;
    void deleteTable(const QString &table) override;
    void startTransaction() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override;
    QString quoteIdentifier(const QString &name) const override;
    QString quoteString(const QString &value) const override;
    void cancel() override;
    Capabilities capabilities() const override;

private:
    // `kind` receives "table", "view" or "norowid" (a WITHOUT ROWID table).
    // Served from the process-wide description cache when the table's schema rows are unchanged.
    TableDesc describeLocked(const QString &table, QString *kind = nullptr);
    // Reads the description from the catalog (several statements).
    TableDesc readDescription(const QString &table, QString *kind);
    QString canonicalTableName(const QString &table);
    void exec(const QString &sql);

    std::shared_ptr<SqliteState> m_st;
    StmtCache m_cache;
};

QString quoteIdent(const QString &name);

} // namespace vandra::engine::sqlitedrv
