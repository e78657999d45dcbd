// TQThread: the worker thread of TThreadQuery. It runs one query's statement off the main thread on
// a connection of its own (platform/data/BackgroundOpen.h) and then, on the main thread, the query
// adopts the opened cursor and the data source is connected to it, reporting "Query Opening ..."
// before and "Query Opened." after through the progress callback. BeforeOpen, AfterOpen and every
// data event run on the main thread; other datasets on the same database keep working meanwhile.
//
// Contract: closing the query (Active := false) or destroying it while the worker runs stops the
// worker's statement; the data source then stays unconnected. The main thread must keep processing
// its events while a worker runs (every call into the application's objects is a synchronised call
// that waits for the main thread).
//
// Lifetime: the thread starts running when constructed and releases itself once it has ended; nobody
// keeps a reference to it. An error while opening is caught on the worker and shown through the
// application's error box on the main thread; the data source then stays unconnected and
// "Query Opened." is not sent.
#pragma once

#include "platform/core/vandra_export.h"

#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>

class TDataSource;
class TQuery;

// Receives the progress texts of a background opening, on the main thread.
using TUpdateMessage = std::function<void(QString MessageText)>;

class VANDRA_EXPORT TQThread : public QThread
{
    Q_OBJECT

public:
    // Stores the three values, then starts the thread.
    TQThread(TQuery *query, TDataSource *dataSource, TUpdateMessage updateMessage);
    ~TQThread() override;

    // The steps that run on the main thread.
    void OpeningQueryMsg();
    void ConnectSource();
    void OpenedQueryMsg();

protected:
    void run() override;   // the thread body (the host's Execute)

private:
    QPointer<TQuery> m_query;
    QPointer<TDataSource> m_dataSource;
    TUpdateMessage m_updateMessage;   // the guarded pointers above are read on the main thread only
};
