/*
 * Turns a map of alias parameters into libpq connection options, opens a session with them and
 * wraps it in a Connection. Each key is normalised, then translated or checked against libpq's own
 * keyword list, so a bad parameter throws before a connect is tried. The registry gets two entries
 * under one name, without and with a password, and both end in the same function.
 */
#include "platform/engine/postgres/PostgresDriver.h"

#include "platform/core/Exception.h"
#include "platform/engine/postgres/PgConnection.h"

#include <libpq-fe.h>

#include <QSet>

namespace vandra::engine {

namespace {

// libpq's own connection keywords, so a misspelt parameter is an error instead of being ignored.
const QSet<QByteArray> &libpqKeywords()
{
    static const QSet<QByteArray> keywords = [] {
        QSet<QByteArray> k;
        // Runs once, on first use. The array ends at an entry whose keyword is null, and it
        // belongs to the caller, so it is freed after the names are copied.
        if (PQconninfoOption *opts = PQconndefaults()) {
            for (PQconninfoOption *o = opts; o->keyword; ++o)
                k.insert(o->keyword);
            PQconninfoFree(opts);
        }
        return k;
    }();
    return keywords;
}

} // namespace

std::unique_ptr<Connection> connectPostgres(const QMap<QString, QString> &params)
{
    return connectPostgres(params, QString());
}

std::unique_ptr<Connection> connectPostgres(const QMap<QString, QString> &params, const QString &password)
{
    static const QMap<QString, QByteArray> aliases = {
        {QStringLiteral("SERVER NAME"), "host"},
        {QStringLiteral("PORT"), "port"},
        {QStringLiteral("DATABASE NAME"), "dbname"},
        {QStringLiteral("USER NAME"), "user"},
    };
    QVector<QPair<QByteArray, QByteArray>> options;
    QString database;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        const QString key = it.key().trimmed().toUpper();
        // Tested before empty values are skipped, so even an empty PASSWORD entry throws;
        // contains() also catches keys such as SSLPASSWORD.
        if (key.contains(QLatin1String("PASSWORD")))
            throw EDatabaseError(QStringLiteral("The POSTGRES driver takes no %1 parameter: passwords are never kept in alias "
                                                "parameters; use the password file (PGPASSFILE) or the login prompt")
                                     .arg(key));
        if (it.value().isEmpty())
            continue;
        QByteArray keyword = aliases.value(key);
        if (keyword.isEmpty()) {
            // A key without an alias is respelt as libpq lists it: "Connect Timeout" became
            // "CONNECT TIMEOUT" above and is now connect_timeout.
            keyword = key.toLower().replace(QLatin1Char(' '), QLatin1Char('_')).toUtf8();
            if (!libpqKeywords().contains(keyword) || keyword == "password")
                throw EDatabaseError(QStringLiteral("Unknown POSTGRES parameter: %1").arg(it.key()));
        }
        // libpq takes C strings, so a value would be cut short at an embedded NUL.
        if (it.value().contains(QChar(0)))
            throw EDatabaseError(QStringLiteral("POSTGRES parameter %1 contains a NUL character").arg(it.key()));
        if (keyword == "dbname")
            database = it.value();
        options.append({keyword, it.value().toUtf8()});
    }
    if (database.isEmpty())
        database = qEnvironmentVariable("PGDATABASE", params.value(QStringLiteral("USER NAME")));
    auto session = pg::Session::open(options, database, password);
    return std::make_unique<pg::PgConnection>(std::move(session));
}

void registerPostgresDriver()
{
    registerDriver(QStringLiteral("POSTGRES"),
                   [](const QMap<QString, QString> &params) { return connectPostgres(params); });
    registerLoginDriver(QStringLiteral("POSTGRES"), [](const QMap<QString, QString> &params, const QString &password) {
        return connectPostgres(params, password);
    });
}

} // namespace vandra::engine
