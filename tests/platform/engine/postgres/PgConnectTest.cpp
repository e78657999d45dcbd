// POSTGRES driver: alias parameters, connection failures with the server's SQLSTATE, and the password
// paths (password file, login prompt, cancel, no prompt) against a second cluster that demands
// scram-sha-256 passwords.
#include "PgFixture.h"

#include "platform/core/Component.h"
#include "platform/core/FormFile.h"
#include "platform/data/Database.h"
#include "platform/data/Session.h"
#include "support/TempDir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vandra::engine;
using vandra::test::pg::PgTest;
using vandra::test::pg::serverParams;

namespace {

// A loopback port nothing listens on (bound, read, released).
int unusedPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

EDBEngineError connectError(const QMap<QString, QString> &params)
{
    try {
        connectPostgres(params);
    } catch (const EDBEngineError &e) {
        return e;
    }
    ADD_FAILURE() << "connected";
    return EDBEngineError({});
}

} // namespace

TEST_F(PgTest, AliasParametersReachTheServer)
{
    auto p = params();
    p.insert(QStringLiteral("SSLMODE"), QStringLiteral("disable"));
    p.insert(QStringLiteral("APPLICATION NAME"), QStringLiteral("vandra-tests"));
    p.insert(QStringLiteral("CONNECT_TIMEOUT"), QStringLiteral("10"));
    auto c = connectPostgres(p);
    auto q = c->openQuery(QStringLiteral("SELECT current_user, current_database(), inet_server_port(), "
                                         "current_setting('application_name'), current_schema()"), {});
    ASSERT_TRUE(q->first());
    EXPECT_EQ(q->current()[0].toString(), schema) << "the test's own role";
    EXPECT_EQ(q->current()[1].toString(), qEnvironmentVariable("PGDATABASE"));
    EXPECT_EQ(q->current()[2].toInt(), qEnvironmentVariable("PGPORT").toInt());
    EXPECT_EQ(q->current()[3].toString(), QStringLiteral("vandra-tests"));
    EXPECT_EQ(q->current()[4].toString(), schema);
    EXPECT_EQ(c->driverName(), QStringLiteral("POSTGRES"));
    // Through the registry, too.
    EXPECT_TRUE(driverNames().contains(QStringLiteral("POSTGRES")));
    EXPECT_TRUE(vandra::engine::connect(QStringLiteral("postgres"), p)->tableNames({}, false, false).isEmpty());
}

TEST(PgParameters, BadParametersAreRefusedBeforeConnecting)
{
    struct Case {
        const char *label;
        QString key, value, messagePart;
    } cases[] = {
        {"password", "PASSWORD", "s3cret-value", "PASSWORD"},
        {"password in another spelling", "User Password", "s3cret-value", "PASSWORD"},
        {"misspelt keyword", "SSL MODE", "disable", "SSL MODE"},
        {"unknown keyword", "SQLQRYMODE", "SERVER", "SQLQRYMODE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto p = serverParams();
        p.insert(c.key, c.value);
        try {
            connectPostgres(p);
            ADD_FAILURE() << "accepted";
        } catch (const EDBEngineError &e) {
            ADD_FAILURE() << "reached the server: " << e.what();
        } catch (const EDatabaseError &e) {
            EXPECT_TRUE(e.Message().contains(c.messagePart)) << e.what();
            EXPECT_FALSE(e.Message().contains(QLatin1String("s3cret"))) << "the value is never echoed";
        }
    }
}

// Straight to the server, also in the pooled run: these are the server's own messages.
TEST_F(PgTest, ConnectionFailuresCarryTheServersMessageAndCode)
{
    struct Case {
        const char *label;
        QString key, value;
        const char *sqlState, *messagePart;
    } cases[] = {
        {"connection refused", "PORT", QString::number(unusedPort()), "08001", "refused"},
        {"unknown database", "DATABASE NAME", "no_such_db_vandra", "3D000", "no_such_db_vandra"},
        {"unknown role", "USER NAME", "no_such_role_vandra", "28000", "no_such_role_vandra"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto p = vandra::test::pg::directServerParams();
        p.insert(c.key, c.value);
        const EDBEngineError e = connectError(p);
        EXPECT_EQ(e.SqlState(), QLatin1String(c.sqlState)) << e.what();
        EXPECT_TRUE(e.Message().contains(QLatin1String(c.messagePart))) << e.what();
        EXPECT_FALSE(e.Message().contains(QLatin1String("LOCATION"))) << e.what();
    }
}

// --- passwords ----------------------------------------------------------------------------------

namespace {

const QString Password = QStringLiteral("Pw-7f3c'9\"x");

// A second, tiny cluster that asks every client for a scram-sha-256 password.
class ScramCluster
{
public:
    bool start(QString *error)
    {
        const QStringList bins = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        if (bins.isEmpty()) {
            *error = QStringLiteral("no PostgreSQL server binaries");
            return false;
        }
        m_bin = QStringLiteral("/usr/lib/postgresql/%1/bin/").arg(bins.last());
        m_port = unusedPort();
        {
            QFile pw(m_dir.file(QStringLiteral("pw")));
            pw.open(QIODevice::WriteOnly);
            pw.write(Password.toUtf8() + '\n');
        }
        if (::getuid() == 0 && !run(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("postgres:"), m_dir.path()}, error, false))
            return false;
        const bool ok = run(m_bin + QStringLiteral("initdb"),
                            {QStringLiteral("-D"), data(), QStringLiteral("-U"), QStringLiteral("pwuser"), QStringLiteral("--auth=scram-sha-256"),
                             QStringLiteral("--pwfile=") + m_dir.file(QStringLiteral("pw")), QStringLiteral("-E"), QStringLiteral("UTF8"),
                             QStringLiteral("--locale=C.UTF-8"), QStringLiteral("-N")}, error)
            && (QFile::remove(m_dir.file(QStringLiteral("pw"))), true)
            && run(m_bin + QStringLiteral("pg_ctl"),
                   {QStringLiteral("-D"), data(), QStringLiteral("-l"), m_dir.file(QStringLiteral("server.log")), QStringLiteral("-w"),
                    QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"),
                    QStringLiteral("-c listen_addresses=127.0.0.1 -p %1 -k '%2' -c fsync=off").arg(m_port).arg(m_dir.path()),
                    QStringLiteral("start")}, error);
        m_started = ok;
        if (!ok) {
            QFile log(m_dir.file(QStringLiteral("server.log")));
            if (log.open(QIODevice::ReadOnly))
                *error += QString::fromUtf8(log.readAll());
        }
        return ok;
    }
    ~ScramCluster()
    {
        if (m_started) {
            QString ignored;
            run(m_bin + QStringLiteral("pg_ctl"), {QStringLiteral("-D"), data(), QStringLiteral("-m"), QStringLiteral("immediate"),
                                                   QStringLiteral("stop")}, &ignored);
        }
    }
    QMap<QString, QString> params() const
    {
        return {{QStringLiteral("SERVER NAME"), QStringLiteral("127.0.0.1")}, {QStringLiteral("PORT"), QString::number(m_port)},
                {QStringLiteral("USER NAME"), QStringLiteral("pwuser")}, {QStringLiteral("DATABASE NAME"), QStringLiteral("postgres")}};
    }
    QString path() const { return m_dir.path(); }
    int port() const { return m_port; }

private:
    QString data() const { return m_dir.file(QStringLiteral("data")); }
    bool run(const QString &program, const QStringList &args, QString *error, bool asPostgres = true)
    {
        QProcess p;
        if (asPostgres && ::getuid() == 0)
            p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + args);
        else
            p.start(program, args);
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            *error = program + QStringLiteral(": ") + QString::fromUtf8(p.readAllStandardError() + p.readAllStandardOutput());
            return false;
        }
        return true;
    }

    vandra::test::TempDir m_dir;
    QString m_bin;
    int m_port = 0;
    bool m_started = false;
};

class ScriptedLogin : public InteractionHandler
{
public:
    enum Answer { Cancel, Give } answer = Cancel;
    QString password;
    int calls = 0;
    QString database, user;
    bool login(const QString &db, QString &userName, QString &pw) override
    {
        ++calls;
        database = db;
        user = userName;
        if (answer == Cancel)
            return false;
        pw = password;
        return true;
    }
};

// Restores environment variables and the interaction handler at the end of a test.
struct EnvGuard {
    QMap<QByteArray, QByteArray> saved;
    void set(const char *name, const QByteArray &value)
    {
        if (!saved.contains(name))
            saved.insert(name, qgetenv(name));
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvGuard()
    {
        setInteractionHandler(nullptr);
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            if (it.value().isNull())
                qunsetenv(it.key().constData());
            else
                qputenv(it.key().constData(), it.value());
        }
    }
};

} // namespace

TEST(PgLogin, PasswordComesFromThePasswordFileOrThePromptAndIsNeverKept)
{
    VANDRA_REQUIRE_PG();
    ScramCluster cluster;
    QString error;
    ASSERT_TRUE(cluster.start(&error)) << error.toStdString();
    vandra::test::TempDir home;
    EnvGuard env;
    env.set("PGPASSWORD", QByteArray());
    env.set("PGPASSFILE", home.file(QStringLiteral("no-such-pgpass")).toUtf8());
    env.set("HOME", home.path().toUtf8());
    env.set("XDG_CONFIG_HOME", home.path().toUtf8());

    QStringList messages;
    ScriptedLogin prompt;
    struct Case {
        const char *label;
        bool handler;
        ScriptedLogin::Answer answer;
        QString given;
        bool connects;
        const char *sqlState;
        const char *messagePart;
    } cases[] = {
        {"no login prompt installed", false, ScriptedLogin::Cancel, {}, false, "28P01", "password"},
        {"user cancels the prompt", true, ScriptedLogin::Cancel, {}, false, "28000", "cancelled"},
        {"wrong password", true, ScriptedLogin::Give, QStringLiteral("wrong-") + Password, false, "28P01", "password authentication failed"},
        {"right password", true, ScriptedLogin::Give, Password, true, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        prompt = ScriptedLogin();
        prompt.answer = c.answer;
        prompt.password = c.given;
        setInteractionHandler(c.handler ? &prompt : nullptr);
        try {
            auto conn = connectPostgres(cluster.params());
            EXPECT_TRUE(c.connects);
            auto q = conn->openQuery(QStringLiteral("SELECT current_user"), {});
            ASSERT_TRUE(q->first());
            EXPECT_EQ(q->current()[0].toString(), QStringLiteral("pwuser"));
        } catch (const EDBEngineError &e) {
            EXPECT_FALSE(c.connects) << e.what();
            EXPECT_EQ(e.SqlState(), QLatin1String(c.sqlState)) << e.what();
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.messagePart), Qt::CaseInsensitive)) << e.what();
            messages << e.Message() << e.NativeMessage();
        }
        EXPECT_EQ(prompt.calls, c.handler ? 1 : 0);
        if (c.handler) {
            EXPECT_EQ(prompt.database, QStringLiteral("postgres"));
            EXPECT_EQ(prompt.user, QStringLiteral("pwuser"));
        }
    }

    // libpq's password file serves without any prompt.
    {
        QFile pgpass(home.file(QStringLiteral("pgpass")));
        ASSERT_TRUE(pgpass.open(QIODevice::WriteOnly));
        QString escaped = Password;
        escaped.replace(QStringLiteral("\\"), QStringLiteral("\\\\")).replace(QStringLiteral(":"), QStringLiteral("\\:"));
        pgpass.write(QStringLiteral("127.0.0.1:%1:*:pwuser:%2\n").arg(cluster.port()).arg(escaped).toUtf8());
        pgpass.close();
        pgpass.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        env.set("PGPASSFILE", pgpass.fileName().toUtf8());
        prompt = ScriptedLogin();
        setInteractionHandler(&prompt);
        EXPECT_NO_THROW(connectPostgres(cluster.params()));
        EXPECT_EQ(prompt.calls, 0);
        pgpass.remove();
    }

    // The password never shows in a message, nor in any file written meanwhile (configuration folder,
    // the server's log).
    for (const QString &m : messages)
        EXPECT_FALSE(m.contains(Password)) << m.toStdString();
    for (const QString &root : {home.path(), cluster.path()}) {
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            QFile f(file);
            if (f.open(QIODevice::ReadOnly))
                EXPECT_FALSE(f.readAll().contains(Password.toUtf8())) << file.toStdString();
        }
    }
}

// --- the database component's login routes ------------------------------------------------------

// Regression: TDatabase put the password among the driver parameters, which the driver refuses, so a
// run-time PASSWORD= parameter, OnLogin and the default LoginPrompt with the interaction handler all
// failed with "takes no PASSWORD parameter". Each route must log in, a wrong password must fail with
// the server's code, and the password must show in no message and no file: not the form file of the
// component, not the engine configuration with an alias of the same server, not the server's log.
TEST(PgLogin, EveryRouteOfTheDatabaseComponentLogsInAndKeepsThePasswordNowhere)
{
    VANDRA_REQUIRE_PG();
    ScramCluster cluster;
    QString error;
    ASSERT_TRUE(cluster.start(&error)) << error.toStdString();
    vandra::test::TempDir home;
    EnvGuard env;
    env.set("PGPASSWORD", QByteArray());
    env.set("PGPASSFILE", home.file(QStringLiteral("no-such-pgpass")).toUtf8());
    env.set("HOME", home.path().toUtf8());
    env.set("XDG_CONFIG_HOME", home.path().toUtf8());
    env.set("VANDRA_ENGINE_CONFIG", home.file(QStringLiteral("engine.ini")).toUtf8());
    vandra::data::reloadEngineConfig();

    QStringList serverLines;
    const QMap<QString, QString> server = cluster.params();
    for (auto it = server.cbegin(); it != server.cend(); ++it)
        serverLines << it.key() + QLatin1Char('=') + it.value();
    // An alias of the same server, with a password offered to it: the configuration keeps none.
    Session->AddAlias(QStringLiteral("SCRAMSRV"), QStringLiteral("POSTGRES"), serverLines + QStringList{QStringLiteral("PASSWORD=") + Password});
    Session->SaveConfigFile();

    enum Route { RuntimeParam, OnLoginHandler, PromptHandler };
    struct Case {
        const char *label;
        Route route;
        QString given;
        bool connects;
    } cases[] = {
        {"run-time PASSWORD= parameter", RuntimeParam, Password, true},
        {"OnLogin", OnLoginHandler, Password, true},
        {"LoginPrompt with the interaction handler", PromptHandler, Password, true},
        {"run-time parameter, wrong password", RuntimeParam, QStringLiteral("wrong-") + Password, false},
        {"OnLogin, wrong password", OnLoginHandler, QStringLiteral("wrong-") + Password, false},
        {"LoginPrompt, wrong password", PromptHandler, QStringLiteral("wrong-") + Password, false},
    };
    QStringList messages;
    QByteArray forms;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedLogin prompt;
        prompt.answer = ScriptedLogin::Give;
        prompt.password = c.given;
        setInteractionHandler(c.route == PromptHandler ? &prompt : nullptr);
        TComponent owner;
        auto *db = new TDatabase(&owner);
        db->SetName(QStringLiteral("ScramDb"));
        db->SetDatabaseName(QStringLiteral("scramdb"));
        db->SetDriverName(QStringLiteral("POSTGRES"));
        QStringList params = serverLines;
        if (c.route == RuntimeParam) {
            params << QStringLiteral("PASSWORD=") + c.given;
            db->SetLoginPrompt(false);
        }
        db->SetParams(params);
        int onLoginCalls = 0;
        if (c.route == OnLoginHandler) {
            db->OnLogin = [&](TDatabase *, QStringList &login) {
                ++onLoginCalls;
                EXPECT_TRUE(login.contains(QStringLiteral("USER NAME=pwuser"))) << login.join(QLatin1Char('|')).toStdString();
                for (QString &line : login)
                    if (line.startsWith(QLatin1String("PASSWORD=")))
                        line = QStringLiteral("PASSWORD=") + c.given;
            };
        }
        try {
            db->Open();
            EXPECT_TRUE(c.connects);
            auto q = db->connection()->openQuery(QStringLiteral("SELECT current_user"), {});
            ASSERT_TRUE(q->first());
            EXPECT_EQ(q->current()[0].toString(), QStringLiteral("pwuser"));
        } catch (const EDBEngineError &e) {
            EXPECT_FALSE(c.connects) << e.what();
            EXPECT_EQ(e.SqlState(), QStringLiteral("28P01")) << e.what();
            messages << e.Message() << e.NativeMessage() << QString::fromUtf8(e.what());
        } catch (const Exception &e) {
            ADD_FAILURE() << e.what();
            messages << e.Message();
        }
        EXPECT_EQ(prompt.calls, c.route == PromptHandler ? 1 : 0);
        EXPECT_EQ(onLoginCalls, c.route == OnLoginHandler ? 1 : 0);
        // What a form file of the component holds, connected or not.
        forms += vandra::writeForm(&owner);
        EXPECT_FALSE(db->GetParams().join(QLatin1Char('\n')).contains(Password));
        db->Close();
    }
    EXPECT_TRUE(forms.contains("\"TDatabase\"")) << forms.left(400).toStdString();
    EXPECT_TRUE(forms.contains("SERVER NAME=127.0.0.1"));
    for (const QString &m : messages)
        EXPECT_FALSE(m.contains(Password)) << m.toStdString();
    EXPECT_FALSE(forms.contains(Password.toUtf8()));
    QStringList aliasParams;
    Session->GetAliasParams(QStringLiteral("SCRAMSRV"), aliasParams);
    EXPECT_FALSE(aliasParams.join(QLatin1Char('\n')).contains(Password));
    Session->DeleteAlias(QStringLiteral("SCRAMSRV"));
    for (const QString &root : {home.path(), cluster.path()}) {
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            QFile f(file);
            if (f.open(QIODevice::ReadOnly))
                EXPECT_FALSE(f.readAll().contains(Password.toUtf8())) << file.toStdString();
        }
    }
    env.set("VANDRA_ENGINE_CONFIG", QByteArray());
    vandra::data::reloadEngineConfig();
}
