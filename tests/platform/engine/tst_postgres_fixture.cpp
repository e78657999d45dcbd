// The POSTGRES driver in the generic driver suite: a private, empty schema on the test server
// (PGHOST/PGPORT/PGUSER/PGDATABASE, started by ./vandra test) per test, dropped afterwards.
#include "DriverSuite.h"

#include "platform/core/Exception.h"
#include "platform/engine/Driver.h"

#include <QCoreApplication>
#include <QRandomGenerator>

namespace {

QMap<QString, QString> serverParams()
{
    return {{QStringLiteral("SERVER NAME"), qEnvironmentVariable("PGHOST")},
            {QStringLiteral("PORT"), qEnvironmentVariable("PGPORT")},
            {QStringLiteral("USER NAME"), qEnvironmentVariable("PGUSER")},
            {QStringLiteral("DATABASE NAME"), qEnvironmentVariable("PGDATABASE")}};
}

// Stands in for a connection when there is no server outside CI: the test is skipped before its body.
class Unreachable final : public vandra::engine::Connection
{
public:
    QString driverName() const override { return QStringLiteral("POSTGRES"); }
    vandra::engine::Capabilities capabilities() const override { fail(); }
    QStringList tableNames(const QString &, bool, bool) override { fail(); }
    bool tableExists(const QString &) override { fail(); }
    vandra::engine::TableDesc describeTable(const QString &) override { fail(); }
    std::unique_ptr<vandra::engine::Cursor> openTable(const QString &, const vandra::engine::OrderSpec &, bool) override { fail(); }
    std::unique_ptr<vandra::engine::Cursor> openQuery(const QString &, const vandra::engine::Values &) override { fail(); }
    qint64 execSql(const QString &, const vandra::engine::Values &) override { fail(); }
    void createTable(const vandra::engine::TableDesc &) override { fail(); }
    void deleteTable(const QString &) override { fail(); }
    void startTransaction() override { fail(); }
    void commit() override { fail(); }
    void rollback() override { fail(); }
    bool inTransaction() const override { return false; }
    QString quoteIdentifier(const QString &) const override { fail(); }
    QString quoteString(const QString &) const override { fail(); }

private:
    [[noreturn]] static void fail() { throw EDatabaseError(QStringLiteral("No PostgreSQL test server")); }
};

class PostgresFixture : public vandra::test::DriverFixture
{
public:
    ~PostgresFixture() override
    {
        if (m_admin)
            m_admin->execSql(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(m_schema), {});
    }
    std::unique_ptr<vandra::engine::Connection> connect() override
    {
        if (!qEnvironmentVariableIsSet("VANDRA_PG_AVAILABLE")) {
            if (qEnvironmentVariableIsSet("CI")) {
                ADD_FAILURE() << "No PostgreSQL test server: VANDRA_PG_AVAILABLE is unset (run through ./vandra test)";
                return nullptr;
            }
            [] { GTEST_SKIP() << "No PostgreSQL test server (source scripts/pg-test-server.sh and start one)"; }();
            return std::make_unique<Unreachable>();   // the skipped test never uses it
        }
        m_admin = vandra::engine::connect(QStringLiteral("POSTGRES"), serverParams());
        m_schema = QStringLiteral("vs_%1_%2").arg(QCoreApplication::applicationPid()).arg(QRandomGenerator::global()->generate());
        m_admin->execSql(QStringLiteral("CREATE SCHEMA %1").arg(m_schema), {});
        auto p = serverParams();
        p.insert(QStringLiteral("OPTIONS"), QStringLiteral("-c search_path=%1").arg(m_schema));
        return vandra::engine::connect(QStringLiteral("POSTGRES"), p);
    }
    QString longRunningQuery() const override
    {
        return QStringLiteral("SELECT count(*) FROM generate_series(1, 2000000000)");
    }

private:
    std::unique_ptr<vandra::engine::Connection> m_admin;
    QString m_schema;
};

} // namespace

using vandra::test::DriverSuite;

// Always instantiated: ctest lists the cases when the build runs, before ./vandra test starts the server.
INSTANTIATE_TEST_SUITE_P(Postgres, DriverSuite,
                         ::testing::Values(vandra::test::DriverParam{QStringLiteral("POSTGRES"),
                                                                     [] { return std::make_unique<PostgresFixture>(); }}),
                         vandra::test::DriverParamName());
