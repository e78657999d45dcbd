// Shared setup of the POSTGRES driver tests: the test server named by PGHOST/PGPORT/PGUSER/PGDATABASE
// (./vandra test starts one and sets VANDRA_PG_AVAILABLE=1), a role and schema of their own per test,
// and psql as an independent reader of what the driver wrote. The same tests run a second time through
// a transaction-pooling pgbouncer.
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

// True in the second run of the suite (CTest entries suffixed _pgbouncer): the driver's connections
// go through pgbouncer in transaction mode (VANDRA_PGBOUNCER_PORT, started beside the test server),
// where each transaction may land on another server connection.
inline bool throughPooler() { return qEnvironmentVariableIsSet("VANDRA_PG_VIA_POOLER"); }

// Where the driver connects: the pooler in the pooled run, else the server. Administration (creating
// the test's role, psql as the independent reader) always goes to the server itself.
inline QMap<QString, QString> serverParams()
{
    return {{QStringLiteral("SERVER NAME"), qEnvironmentVariable("PGHOST")},
            {QStringLiteral("PORT"), throughPooler() ? qEnvironmentVariable("VANDRA_PGBOUNCER_PORT") : qEnvironmentVariable("PGPORT")},
            {QStringLiteral("USER NAME"), qEnvironmentVariable("PGUSER")},
            {QStringLiteral("DATABASE NAME"), qEnvironmentVariable("PGDATABASE")}};
}

inline QMap<QString, QString> directServerParams()
{
    auto p = serverParams();
    p.insert(QStringLiteral("PORT"), qEnvironmentVariable("PGPORT"));
    return p;
}

// Skips outside CI when there is no server; in CI a missing server (or, in the pooled run, a missing
// pooler) is a failure.
#define VANDRA_REQUIRE_PG()                                                                                   \
    do {                                                                                                      \
        if (!qEnvironmentVariableIsSet("VANDRA_PG_AVAILABLE")) {                                              \
            if (qEnvironmentVariableIsSet("CI"))                                                              \
                FAIL() << "No PostgreSQL test server: VANDRA_PG_AVAILABLE is unset (run through ./vandra test)"; \
            GTEST_SKIP() << "No PostgreSQL test server (source scripts/pg-test-server.sh and start one)";     \
        }                                                                                                     \
        if (::vandra::test::pg::throughPooler() && !qEnvironmentVariableIsSet("VANDRA_PGBOUNCER_PORT")) {      \
            if (qEnvironmentVariableIsSet("CI"))                                                              \
                FAIL() << "No pgbouncer beside the test server: VANDRA_PGBOUNCER_PORT is unset";               \
            GTEST_SKIP() << "No pgbouncer beside the test server (install pgbouncer)";                        \
        }                                                                                                     \
    } while (0)

// A test that needs a server session of its own (it asks for its backend's pid, keeps a temporary
// table, listens...) says why and is skipped in the pooled run.
#define VANDRA_REQUIRE_OWN_SESSION(why)                                                                       \
    do {                                                                                                      \
        if (::vandra::test::pg::throughPooler())                                                              \
            GTEST_SKIP() << "Needs a server session of its own, which a transaction pooler does not give: "   \
                         << (why);                                                                           \
    } while (0)

// A role and a schema of the same name, made for one test: the server's default search_path
// ("$user", public) finds the schema first, so unqualified names resolve there on every server
// connection without any session setting (which a transaction pooler would not carry over). The role
// is a superuser, as the suite's own user is. Names carry the process id and a random part, so a run
// that died leaves only objects the next one never meets.
class TestRole
{
public:
    void create(const QString &prefix)
    {
        admin = engine::connectPostgres(directServerParams());
        name = QStringLiteral("%1_%2_%3").arg(prefix).arg(QCoreApplication::applicationPid()).arg(QRandomGenerator::global()->generate());
        admin->execSql(QStringLiteral("CREATE ROLE %1 SUPERUSER LOGIN; CREATE SCHEMA %1 AUTHORIZATION %1").arg(name), {});
    }
    void drop()
    {
        if (!admin)
            return;
        admin->execSql(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(name), {});
        // Sessions of the role may still be open (a pooler keeps its server connections); dropping what
        // it owns here and then the role itself is enough, and a role the server refuses to drop yet
        // owns nothing a later run meets.
        try {
            admin->execSql(QStringLiteral("DROP OWNED BY %1 CASCADE; DROP ROLE %1").arg(name), {});
        } catch (const EDatabaseError &) {
        }
        admin.reset();
    }
    // Alias parameters of a connection as this role (through the pooler in the pooled run).
    QMap<QString, QString> params() const
    {
        auto p = serverParams();
        p.insert(QStringLiteral("USER NAME"), name);
        return p;
    }

    std::unique_ptr<Connection> admin;
    QString name;
};

class PgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VANDRA_REQUIRE_PG();
        role.create(QStringLiteral("vt"));
        admin = engine::connectPostgres(directServerParams());
        schema = role.name;
        conn = engine::connectPostgres(params());
    }
    void TearDown() override
    {
        conn.reset();
        admin.reset();
        role.drop();
    }
    // Alias parameters of a connection that works in this test's schema.
    QMap<QString, QString> params() const { return role.params(); }
    // One value from a query on the admin connection (qualify names with `schema`).
    QVariant scalar(const QString &sql, const Values &args = {})
    {
        auto c = admin->openQuery(sql, args);
        return c->first() ? c->current().value(0) : QVariant();
    }
    // What psql prints for a query run in this test's schema (unaligned, tuples only), straight on the
    // server.
    QString psql(const QString &sql)
    {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGUSER"), schema);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-At"), QStringLiteral("-v"),
                                         QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), sql});
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    TestRole role;
    std::unique_ptr<Connection> admin;
    std::unique_ptr<Connection> conn;
    QString schema;
};

} // namespace vandra::test::pg
