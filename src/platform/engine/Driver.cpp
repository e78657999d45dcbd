#include "platform/engine/Driver.h"
#include "platform/core/Exception.h"

#include <algorithm>
#include <QMutex>
#include <QRegularExpression>

namespace vandra::engine {

namespace {
InteractionHandler *g_interaction = nullptr;

} // namespace

DriverRegistry &DriverRegistry::instance()
{
    static DriverRegistry r;
    return r;
}

InteractionHandler::~InteractionHandler() = default;
void setInteractionHandler(InteractionHandler *handler) { g_interaction = handler; }
InteractionHandler *interactionHandler() { return g_interaction; }

Cursor::~Cursor() = default;

qint64 Cursor::fetchNear(qint64 offset, int count, QVector<Values> &rows)
{
    rows.clear();
    const qint64 here = recNo();
    if (here <= 0 || count <= 0)
        return offset;
    const qint64 first = std::max<qint64>(1, here + offset);
    const qint64 skipped = first - (here + offset);
    if (skipped >= count)
        return offset + skipped;
    fetchWindow(first, int(count - skipped), rows);
    return first - here;
}
Connection::~Connection() = default;

std::unique_ptr<Connection> Connection::clone() const
{
    if (m_madeByDriver.isEmpty())
        throw EDatabaseError(QStringLiteral("A %1 connection opened outside the driver registry cannot be opened again")
                                 .arg(driverName()));
    // The driver that made this connection is in the registry already.
    ConnectFn fn;
    {
        auto &r = DriverRegistry::instance();
        QMutexLocker lock(&r.mutex);
        fn = r.drivers.value(m_madeByDriver);
    }
    if (!fn)
        throw EDatabaseError(QStringLiteral("Unknown database driver: %1").arg(m_madeByDriver));
    std::unique_ptr<Connection> c = fn(m_madeWith);
    c->m_madeByDriver = m_madeByDriver;
    c->m_madeWith = m_madeWith;
    c->setProgressHandler(m_progress);
    return c;
}

void Connection::reportProgress(int percent, const QString &message)
{
    if (m_progress && !m_progress(percent, message))
        throw EDBEngineError(QStringLiteral("Operation aborted"));
}

void registerDriver(const QString &name, ConnectFn connect)
{
    auto &r = DriverRegistry::instance();
    QMutexLocker lock(&r.mutex);
    r.drivers.insert(name.toUpper(), std::move(connect));
}

void registerLoginDriver(const QString &name, LoginConnectFn connect)
{
    auto &r = DriverRegistry::instance();
    QMutexLocker lock(&r.mutex);
    r.loginDrivers.insert(name.toUpper(), std::move(connect));
}

void ThreadGuardState::enter()
{
    if (!m_mutex.try_lock())
        throw EDatabaseError(QStringLiteral("Database connection is in use by another thread"));
}

void ThreadGuardState::leave() noexcept { m_mutex.unlock(); }

bool matchesPattern(const QString &name, const QString &pattern)
{
    if (pattern.isEmpty() || pattern == QLatin1String("*"))
        return true;
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern, QRegularExpression::UnanchoredWildcardConversion),
                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression anchored(QRegularExpression::anchoredPattern(re.pattern()), QRegularExpression::CaseInsensitiveOption);
    return anchored.match(name).hasMatch();
}

} // namespace vandra::engine
