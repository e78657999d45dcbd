#include "utils/DBStatus.h"

#include "platform/core/Application.h"
#include "platform/core/Exception.h"
#include "platform/core/FormFile.h"

#include <QHash>
#include <cstring>

namespace {

// Which component holds the progress registration of each session: the engine keeps one per
// session, so only its holder may withdraw it. Main-thread data, like the sessions.
QHash<const TSession *, const TDBStatus *> &holders()
{
    static QHash<const TSession *, const TDBStatus *> h;
    return h;
}

} // namespace

TDBStatus::TDBStatus(QObject *owner) : TDBStatusSignals(owner) {}

TDBStatus::~TDBStatus()
{
    try {
        withdraw();
    } catch (...) {
        // A destructor must not throw; the engine refusing to withdraw leaves nothing to undo here.
    }
}

QString TDBStatus::GetStatusMsg() const
{
    const char *msg = m_record.szMsg;
    return QString::fromLatin1(msg, int(strnlen(msg, sizeof m_record.szMsg)));
}

void TDBStatus::SetStatusMsg(const QString &text)
{
    // The record holds the engine's single-byte text: 127 characters and the NUL.
    const QByteArray bytes = text.left(int(sizeof m_record.szMsg) - 1).toLatin1();
    std::memset(m_record.szMsg, 0, sizeof m_record.szMsg);
    std::memcpy(m_record.szMsg, bytes.constData(), size_t(bytes.size()));
}

void TDBStatus::RegisterCall()
{
    if (ComponentState() & csDesigning)
        return;
    TSession *session = m_session.get();
    if (!session)
        throw Exception(QStringLiteral("Must Connect to a TSession Component"));
    Sessions->SetCurrentSession(session);
    Check(DbiRegisterCallBack(nullptr, cbGENPROGRESS, reinterpret_cast<std::uintptr_t>(this), sizeof m_record,
                              &m_record, &TDBStatus::CallbackProc));
    holders().insert(session, this);
    if (!m_registeredAt.contains(session))
        m_registeredAt.append(session);
}

void TDBStatus::withdraw()
{
    for (const QPointer<TSession> &s : std::as_const(m_registeredAt)) {
        TSession *session = s.data();
        if (!session || holders().value(session) != this)
            continue;
        holders().remove(session);
        // The engine addresses the current session; put back the one the application had.
        TSession *previous = Sessions->CurrentSession();
        Sessions->SetCurrentSession(session);
        DbiRegisterCallBack(nullptr, cbGENPROGRESS, 0, 0, nullptr, nullptr);
        if (previous && previous != session)
            Sessions->SetCurrentSession(previous);
    }
    m_registeredAt.clear();
    // Sessions destroyed before this component leave entries whose key is gone.
    for (auto it = holders().begin(); it != holders().end();)
        it = it.value() == this ? holders().erase(it) : std::next(it);
}

CBRType TDBStatus::CallbackProc(CBType ecbType, std::uintptr_t iClientData, void *pCbInfo)
{
    auto *self = reinterpret_cast<TDBStatus *>(iClientData);
    bool abort = false;
    // A handler that fails in the middle of an engine operation stops it; its error is shown (from
    // a worker, queued to the main thread).
    if (self && !vandra::guardedCall([&] {
            if (self->NotifyStatus)
                self->NotifyStatus(abort);
            Q_EMIT self->TDBStatusSignals::NotifyStatus(abort);
        }))
        abort = true;
    return abort ? cbrABORT : cbrCONTINUE;
}

namespace {
const bool registered = (vandra::registerComponentClass<TDBStatus>(QStringLiteral("TDBStatus")), true);
} // namespace
