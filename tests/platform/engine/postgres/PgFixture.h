// Shared setup of the POSTGRES driver tests: the test server named by PGHOST/PGPORT/PGUSER/PGDATABASE
// (./vandra test starts one and sets VANDRA_PG_AVAILABLE=1), one private schema per test, and psql as
// an independent reader of what the driver wrote.
#pragma once

#include "platform/core/Exception.h"
#include "platform/engine/Driver.h"
#include "platform/engine/postgres/PostgresDriver.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace vandra::test::pg {

using vandra::engine::Connection;
using vandra::engine::Values;

inline QMap<QString, QString> serverParams()
{
    return {{QStringLiteral("SERVER NAME"), qEnvironmentVariable("PGHOST")},
            {QStringLiteral("PORT"), qEnvironmentVariable("PGPORT")},
            {QStringLiteral("USER NAME"), qEnvironmentVariable("PGUSER")},
            {QStringLiteral("DATABASE NAME"), qEnvironmentVariable("PGDATABASE")}};
}

// Skips outside CI when there is no server; in CI a missing server is a failure.
#define VANDRA_REQUIRE_PG()                                                                                   \
    do {                                                                                                      \
        if (!qEnvironmentVariableIsSet("VANDRA_PG_AVAILABLE")) {                                              \
            if (qEnvironmentVariableIsSet("CI"))                                                              \
                FAIL() << "No PostgreSQL test server: VANDRA_PG_AVAILABLE is unset (run through ./vandra test)"; \
            GTEST_SKIP() << "No PostgreSQL test server (source scripts/pg-test-server.sh and start one)";     \
        }                                                                                                     \
    } while (0)

class PgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VANDRA_REQUIRE_PG();
        admin = engine::connectPostgres(serverParams());
        schema = QStringLiteral("vt_%1_%2").arg(QCoreApplication::applicationPid()).arg(QRandomGenerator::global()->generate());
        admin->execSql(QStringLiteral("CREATE SCHEMA %1").arg(schema), {});
        conn = engine::connectPostgres(params());
    }
    void TearDown() override
    {
        conn.reset();
        if (admin)
            admin->execSql(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schema), {});
    }
    // Alias parameters of a connection that works in this test's schema.
    QMap<QString, QString> params() const
    {
        auto p = serverParams();
        p.insert(QStringLiteral("OPTIONS"), QStringLiteral("-c search_path=%1").arg(schema));
        return p;
    }
    // One value from a query on the admin connection (qualify names with `schema`).
    QVariant scalar(const QString &sql, const Values &args = {})
    {
        auto c = admin->openQuery(sql, args);
        return c->first() ? c->current().value(0) : QVariant();
    }
    // What psql prints for a query run in this test's schema (unaligned, tuples only).
    QString psql(const QString &sql)
    {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGOPTIONS"), QStringLiteral("-c search_path=%1").arg(schema));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-At"), QStringLiteral("-v"),
                                         QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), sql});
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    std::unique_ptr<Connection> admin;
    std::unique_ptr<Connection> conn;
    QString schema;
};

} // namespace vandra::test::pg
