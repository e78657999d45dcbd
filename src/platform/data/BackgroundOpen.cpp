#include "platform/data/BackgroundOpen.h"

#include "platform/core/Application.h"
#include "platform/core/Exception.h"
#include "platform/engine/Driver.h"

namespace vandra::data {

QueryOpening::~QueryOpening()
{
    // The cursor goes before the connection it was opened on.
    m_cursor.reset();
    m_connection.reset();
}

void QueryOpening::run() noexcept
{
    if (m_ran.exchange(true) || !m_connection)
        return;
    try {
        if (m_cancelled)
            throw EDatabaseError(QStringLiteral("Operation aborted"));
        std::unique_ptr<vandra::engine::Cursor> cursor = m_connection->openQuery(m_sql, m_params);
        if (m_cancelled)
            throw EDatabaseError(QStringLiteral("Operation aborted"));
        m_cursor = std::move(cursor);
    } catch (const std::exception &e) {
        QMutexLocker lock(&m_lock);
        m_error = Application::messageOf(e);
    } catch (...) {
        QMutexLocker lock(&m_lock);
        m_error = QStringLiteral("Unknown exception");
    }
}

void QueryOpening::cancel()
{
    m_cancelled = true;
    // The connection lives as long as this object; the engines' cancel may be called from any thread.
    if (m_connection)
        m_connection->cancel();
}

QString QueryOpening::error() const
{
    QMutexLocker lock(&m_lock);
    return m_error;
}

} // namespace vandra::data
