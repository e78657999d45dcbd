// The Connection of the POSTGRES driver: catalog queries, DDL from field and index definitions,
// statements with ? parameters (sent as parameters, never pasted into the text), transactions.
#pragma once

#include "platform/engine/postgres/PgCursor.h"

#include <QHash>

namespace vandra::engine::pg {

class PgConnection final : public Connection
{
public:
    explicit PgConnection(std::shared_ptr<Session> session);
    ~PgConnection() override;

    QString driverName() const override { return QStringLiteral("POSTGRES"); }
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
    std::unique_ptr<Connection> clone() const override;
    Capabilities capabilities() const override;

    Session &session() { return *m_session; }

private:
    enum class Statements { One, Script };
    Result run(const QString &sql, const Values &params, Statements statements);
    // `sql` with its ? markers numbered and `params` encoded (the counts must agree).
    static Statement statement(const QString &sql, const Values &params);
    // The description of a table, the remembered one when it is still current (checkRemembered false:
    // the caller found it outdated already).
    std::shared_ptr<const TableInfo> table(const QString &name, bool checkRemembered = true);
    QByteArray qualifiedNewTable(const QString &name);

    std::shared_ptr<Session> m_session;
    std::shared_ptr<SessionPool> m_pool;   // sessions of streamed query results
};

} // namespace vandra::engine::pg
