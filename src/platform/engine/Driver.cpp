#include "platform/engine/Driver.h"
#include "platform/core/Exception.h"

#include <QMutex>
#include <QRegularExpression>

namespace vandra::engine {

namespace {
InteractionHandler *g_interaction = nullptr;

struct Registry {
    QMutex mutex;
    QMap<QString, ConnectFn> drivers;
};
Registry &registry()
{
    static Registry r;
    return r;
}
} // namespace

InteractionHandler::~InteractionHandler() = default;
void setInteractionHandler(InteractionHandler *handler) { g_interaction = handler; }
InteractionHandler *interactionHandler() { return g_interaction; }

Cursor::~Cursor() = default;
Connection::~Connection() = default;

void Connection::reportProgress(int percent, const QString &message)
{
    if (m_progress && !m_progress(percent, message))
        throw EDBEngineError(QStringLiteral("Operation aborted"));
}

void registerDriver(const QString &name, ConnectFn connect)
{
    QMutexLocker lock(&registry().mutex);
    registry().drivers.insert(name.toUpper(), std::move(connect));
}

QStringList driverNames()
{
    registerBuiltinDrivers();
    QMutexLocker lock(&registry().mutex);
    return registry().drivers.keys();
}

std::unique_ptr<Connection> connect(const QString &driverName, const QMap<QString, QString> &params)
{
    registerBuiltinDrivers();
    ConnectFn fn;
    {
        QMutexLocker lock(&registry().mutex);
        fn = registry().drivers.value(driverName.toUpper());
    }
    if (!fn)
        throw EDatabaseError(QStringLiteral("Unknown database driver: %1").arg(driverName));
    return fn(params);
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
