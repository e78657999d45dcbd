// The POSTGRES driver in the generic driver suite: a role and an empty schema of its own on the test
// server (PGHOST/PGPORT/PGUSER/PGDATABASE, started by ./vandra test) per test, dropped afterwards;
// run a second time through the transaction-pooling pgbouncer beside it (entries suffixed _pgbouncer).
#include "DriverSuite.h"
#include "platform/engine/postgres/PgFixture.h"

#include "platform/core/Exception.h"
#include "platform/engine/Driver.h"

#include <QCoreApplication>
#include <QRandomGenerator>

namespace {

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
    ~PostgresFixture() override { m_role.drop(); }
    std::unique_ptr<vandra::engine::Connection> connect() override
    {
        const bool pooled = vandra::test::pg::throughPooler();
        if (!qEnvironmentVariableIsSet("VANDRA_PG_AVAILABLE") || (pooled && !qEnvironmentVariableIsSet("VANDRA_PGBOUNCER_PORT"))) {
            if (qEnvironmentVariableIsSet("CI")) {
                ADD_FAILURE() << "No PostgreSQL test server (or no pgbouncer beside it in the pooled run): run through ./vandra test";
                return nullptr;
            }
            [] { GTEST_SKIP() << "No PostgreSQL test server (source scripts/pg-test-server.sh and start one)"; }();
            return std::make_unique<Unreachable>();   // the skipped test never uses it
        }
        m_role.create(QStringLiteral("vs"));
        return vandra::engine::connect(QStringLiteral("POSTGRES"), m_role.params());
    }
    QString longRunningQuery() const override
    {
        return QStringLiteral("SELECT count(*) FROM generate_series(1, 2000000000)");
    }

private:
    vandra::test::pg::TestRole m_role;
};

} // namespace

using vandra::test::DriverSuite;

// Always instantiated: ctest lists the cases when the build runs, before ./vandra test starts the server.
INSTANTIATE_TEST_SUITE_P(Postgres, DriverSuite,
                         ::testing::Values(vandra::test::DriverParam{QStringLiteral("POSTGRES"),
                                                                     [] { return std::make_unique<PostgresFixture>(); }}),
                         vandra::test::DriverParamName());
