#include "querybuilder/QThreadU.h"

#include "platform/core/Application.h"
#include "platform/core/Synchronize.h"
#include "platform/data/DataSource.h"
#include "platform/data/Query.h"

TQThread::TQThread(TQuery *query, TDataSource *dataSource, TUpdateMessage updateMessage)
    : m_query(query), m_dataSource(dataSource), m_updateMessage(std::move(updateMessage))
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    start();
}

TQThread::~TQThread()
{
    wait();
}

void TQThread::Cancel()
{
    m_cancelled = true;
    // The statement runs on the worker's own connection: stopping it holds up no one else.
    if (m_query)
        m_query->CancelOpening();
}

void TQThread::OpeningQueryMsg()
{
    if (!m_cancelled)
        m_updateMessage(QStringLiteral("Query Opening ..."));
}

void TQThread::ConnectSource()
{
    // Runs on the main thread, where a destroyed data source or query has already cleared its guard.
    if (m_cancelled) {
        if (m_query)
            m_query->Close();
        return;
    }
    if (m_dataSource)
        m_dataSource->SetDataSet(m_query.data());
    m_connected = true;
}

void TQThread::OpenedQueryMsg()
{
    if (!m_cancelled)
        m_updateMessage(QStringLiteral("Query Opened."));
}

void TQThread::FailedQueryMsg()
{
    if (!m_cancelled)
        m_updateMessage(QStringLiteral("Query Opening Failed."));
}

void TQThread::run()
{
    // Only the statement runs here, on a connection of the worker's own: the query, its state and the
    // user's events stay on the main thread, which begins and completes the opening. Exceptions never
    // leave the worker: the message goes to the error box on the main thread.
    try {
        if (m_updateMessage)
            vandra::Synchronize([this] { OpeningQueryMsg(); });
        const std::shared_ptr<vandra::data::QueryOpening> opening = vandra::Synchronize(
            [this] { return m_query && !m_cancelled ? m_query->BeginBackgroundOpen() : nullptr; });
        if (opening)
            opening->run();
        // A cancelled opening (Cancel, or the query closed or destroyed meanwhile) connects nothing.
        const bool opened = vandra::Synchronize([&] {
            return !m_cancelled && m_query && m_query->FinishBackgroundOpen(opening);
        });
        if (!opened)
            return;
        vandra::Synchronize([this] { ConnectSource(); });
        if (m_updateMessage)
            vandra::Synchronize([this] { OpenedQueryMsg(); });
    } catch (...) {
        // A cancelled opening ends without a word: the user asked for it.
        if (m_cancelled)
            return;
        try {
            if (m_updateMessage)
                vandra::Synchronize([this] { FailedQueryMsg(); });
        } catch (...) {
            // The failure text could not be delivered; the error itself still is, below.
        }
        vandra::Application::showCurrentException();
    }
}
