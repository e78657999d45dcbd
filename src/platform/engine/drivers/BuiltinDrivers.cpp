// Registers the drivers that ship with the library. Each driver folder exposes one registration
// function; this is the only place that names them.
#include "platform/engine/Driver.h"

#include "platform/core/Exception.h"
#include "platform/engine/desktop/DesktopDriver.h"
#include "platform/engine/postgres/PostgresDriver.h"
#include "platform/engine/sqlite/SqliteDriver.h"

#include <mutex>

namespace vandra::engine {

void registerBuiltinDrivers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Each driver adds its line here as it lands.
        registerSqliteDriver();
        registerDesktopDriver();
        registerPostgresDriver();
    });
}

QStringList driverNames()
{
    registerBuiltinDrivers();
    auto &r = DriverRegistry::instance();
    QMutexLocker lock(&r.mutex);
    return r.drivers.keys();
}

std::unique_ptr<Connection> connect(const QString &driverName, const QMap<QString, QString> &params)
{
    registerBuiltinDrivers();
    ConnectFn fn;
    {
        auto &r = DriverRegistry::instance();
        QMutexLocker lock(&r.mutex);
        fn = r.drivers.value(driverName.toUpper());
    }
    if (!fn)
        throw EDatabaseError(QStringLiteral("Unknown database driver: %1").arg(driverName));
    std::unique_ptr<Connection> c = fn(params);
    if (c) {
        c->m_madeByDriver = driverName.toUpper();
        c->m_madeWith = params;
        // A password typed at the login prompt is not kept for a clone: the driver's own clone()
        // carries what the engine itself holds (POSTGRES), others never have one.
        c->m_madeWith.remove(QStringLiteral("PASSWORD"));
    }
    return c;
}

std::unique_ptr<Connection> connect(const QString &driverName, const QMap<QString, QString> &params,
                                    const QString &password)
{
    if (password.isEmpty())
        return connect(driverName, params);
    registerBuiltinDrivers();
    LoginConnectFn login;
    bool known = false;
    {
        auto &r = DriverRegistry::instance();
        QMutexLocker lock(&r.mutex);
        login = r.loginDrivers.value(driverName.toUpper());
        known = r.drivers.contains(driverName.toUpper());
    }
    if (login)
        return login(params, password);
    if (!known)
        throw EDatabaseError(QStringLiteral("Unknown database driver: %1").arg(driverName));
    return connect(driverName, params);
}

} // namespace vandra::engine
