#include "querybuilder/QThreadU.h"

#include "platform/core/Application.h"
#include "platform/core/Synchronize.h"
#include "platform/data/DataSource.h"
#include "platform/data/Query.h"

TQThread::TQThread(TQuery *query, TDataSource *dataSource, TUpdateMessage updateMessage)
    : m_query(query), m_dataSource(dataSource), m_updateMessage(std::move(updateMessage)), m_rawQuery(query)
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    start();
}

TQThread::~TQThread()
{
    wait();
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
    // Exceptions never leave the worker: the message goes to the error box on the main thread.
    try {
        if (m_updateMessage)
            vandra::Synchronize([this] { OpeningQueryMsg(); });
        m_rawQuery->Open();
        vandra::Synchronize([this] { ConnectSource(); });
        if (m_updateMessage)
            vandra::Synchronize([this] { OpenedQueryMsg(); });
    } catch (const std::exception &e) {
        // A cancelled opening ends without a word: the user asked for it.
        if (m_cancelled)
            return;
        if (m_updateMessage)
            vandra::Synchronize([this] { FailedQueryMsg(); });
        vandra::Application::showException(e);
    }
}
