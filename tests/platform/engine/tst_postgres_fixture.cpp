// The POSTGRES driver in the generic driver suite: a private, empty schema on the test server
// (PGHOST/PGPORT/PGUSER/PGDATABASE, started by ./vandra test) per test, dropped afterwards.
#include "DriverSuite.h"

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
            ADD_FAILURE() << "No PostgreSQL test server: VANDRA_PG_AVAILABLE is unset (run through ./vandra test)";
            return nullptr;
        }
        m_admin = vandra::engine::connect(QStringLiteral("POSTGRES"), serverParams());
        m_schema = QStringLiteral("vs_%1_%2").arg(QCoreApplication::applicationPid()).arg(QRandomGenerator::global()->generate());
        m_admin->execSql(QStringLiteral("CREATE SCHEMA %1").arg(m_schema), {});
        auto p = serverParams();
        p.insert(QStringLiteral("OPTIONS"), QStringLiteral("-c search_path=%1").arg(m_schema));
        return vandra::engine::connect(QStringLiteral("POSTGRES"), p);
    }
    bool autoIncOutsidePrimaryKey() const override { return true; }
    QString longRunningQuery() const override
    {
        return QStringLiteral("SELECT count(*) FROM generate_series(1, 2000000000)");
    }

private:
    std::unique_ptr<vandra::engine::Connection> m_admin;
    QString m_schema;
};

// Outside CI a machine without a server runs the other drivers' cases only; in CI a missing server
// is a failure (the fixture reports it).
std::vector<vandra::test::DriverParam> postgresParams()
{
    if (!qEnvironmentVariableIsSet("VANDRA_PG_AVAILABLE") && !qEnvironmentVariableIsSet("CI"))
        return {};
    return {vandra::test::DriverParam{QStringLiteral("POSTGRES"), [] { return std::make_unique<PostgresFixture>(); }}};
}

} // namespace

using vandra::test::DriverSuite;

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DriverSuite);
INSTANTIATE_TEST_SUITE_P(Postgres, DriverSuite, ::testing::ValuesIn(postgresParams()), vandra::test::DriverParamName());
