// TDBStatus: receives the engine's generic progress reports of one session's long operations
// (queries, table copies and creation, packing) into a progress record of its own, shows the latest
// report as Percentage and StatusMsg, and calls NotifyStatus on every report; a handler that sets
// Abort stops the operation (it fails with the engine's "Operation aborted").
//
// RegisterCall makes RegisterAtSession the current session and registers the component with the
// engine (DbiRegisterCallBack). The registration is withdrawn when the component is destroyed, for
// every session it still holds, so the engine never calls a component that is gone; a later
// registration of another component on the same session is left alone.
//
// Threads: the engine calls back on the thread that runs the operation, and NotifyStatus runs there,
// while the operation waits. The record is the engine's to write during a report; read Percentage
// and StatusMsg from the handler, or on the main thread after the operation. Destroy the component
// on the main thread while no operation of its session runs.
#pragma once

#include "platform/core/Component.h"
#include "platform/data/EngineApi.h"
#include "platform/data/Session.h"

#include <QString>
#include <QVector>
#include <functional>

// The progress event: set Abort to true to stop the engine's operation.
using TNotifyStatus = std::function<void(bool &Abort)>;

// The Qt signal of the progress event, emitted after the NotifyStatus member ran, so several
// handlers can connect(); it is emitted on the thread that runs the engine's operation, so handlers
// connect directly (no receiver on another thread). (A base class, so that the member keeps the name.)
class VANDRA_EXPORT TDBStatusSignals : public TComponent
{
    Q_OBJECT
public:
    using TComponent::TComponent;
Q_SIGNALS:
    void NotifyStatus(bool &Abort);
};

class VANDRA_EXPORT TDBStatus : public TDBStatusSignals
{
    Q_OBJECT
    Q_PROPERTY(qint16 Percentage READ GetPercentage WRITE SetPercentage)
    Q_PROPERTY(QString StatusMsg READ GetStatusMsg WRITE SetStatusMsg)
    Q_PROPERTY(TSession *RegisterAtSession READ GetRegisterAtSession WRITE SetRegisterAtSession)

public:
    explicit TDBStatus(QObject *owner = nullptr);
    ~TDBStatus() override;

    // The percentage of the latest report (0 before any; -1 when the engine cannot tell). Writing is
    // accepted, so the property loads from a form file, and changes nothing.
    qint16 GetPercentage() const { return m_record.iPercentDone; }
    void SetPercentage(qint16) {}
    qint16 Percentage() const { return GetPercentage(); }
    // The message of the latest report. Writing copies at most 127 characters into the record.
    QString GetStatusMsg() const;
    void SetStatusMsg(const QString &text);
    QString StatusMsg() const { return GetStatusMsg(); }
    // Not owned; reads as none once that session is destroyed.
    TSession *GetRegisterAtSession() const { return m_session; }
    void SetRegisterAtSession(TSession *session) { m_session = session; }
    TSession *RegisterAtSession() const { return m_session; }
    TNotifyStatus GetNotifyStatus() const { return NotifyStatus; }
    void SetNotifyStatus(TNotifyStatus handler) { NotifyStatus = std::move(handler); }

    TNotifyStatus NotifyStatus;

    // Registers for the progress reports of RegisterAtSession (nothing while designed). Errors:
    // Exception "Must Connect to a TSession Component" without a session; EDBEngineError when the
    // engine refuses.
    void RegisterCall();

    // The procedure the engine calls; `iClientData` is the TDBStatus that registered.
    static CBRType CallbackProc(CBType ecbType, std::uintptr_t iClientData, void *pCbInfo);

private:
    void withdraw();

    TComponentRef<TSession> m_session;
    CBPROGRESSDesc m_record{};
    QVector<QPointer<TSession>> m_registeredAt;
};
