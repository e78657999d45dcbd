// TQThread: the worker thread of TThreadQuery. It runs one query's statement off the main thread on
// a connection of its own (platform/data/BackgroundOpen.h) and then, on the main thread, the query
// adopts the opened cursor and the data source is connected to it, reporting "Query Opening ..."
// before and "Query Opened." after through the progress callback. BeforeOpen, AfterOpen and every
// data event run on the main thread; other datasets on the same database keep working meanwhile.
//
// The main thread must keep processing its events while a worker runs (every call into the
// application's objects is a synchronised call that waits for the main thread).
//
// Lifetime: the thread starts running when constructed and releases itself once it has ended; its
// starter may watch it through a QPointer. An error while opening is caught on the worker, the
// progress callback receives "Query Opening Failed." and the message is shown through the
// application's error box on the main thread; the data source then stays unconnected and
// "Query Opened." is not sent.
//
// Cancel (main thread) stops the opening: the worker's statement is stopped on its connection, the
// query stays closed, the data source is not connected and no further text is sent. Closing the
// query (Active := false) or destroying it does the same.
#pragma once

#include "platform/core/vandra_export.h"

#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>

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
    void FailedQueryMsg();

    // Main thread: the opening is to end without a trace (see above). Returns at once.
    void Cancel();
    bool Cancelled() const { return m_cancelled; }
    // Main thread: the data source has been connected (the opening is over but for its last text).
    bool Connected() const { return m_connected; }
    TQuery *Query() const { return m_query.data(); }

protected:
    void run() override;   // the thread body (the host's Execute)

private:
    QPointer<TQuery> m_query;
    QPointer<TDataSource> m_dataSource;
    TUpdateMessage m_updateMessage;   // the guarded pointers above are read on the main thread only
    std::atomic<bool> m_cancelled{false};
    bool m_connected = false;   // main thread only
};
