#include "platform/data/EngineApi.h"

#include "platform/core/Exception.h"
#include "platform/data/Session.h"
#include "platform/engine/Driver.h"

#include <cstring>

#if defined(Q_OS_UNIX) || defined(__unix__)
#include <pwd.h>
#include <unistd.h>
#endif

DBIResult DbiRegisterCallBack(hDBICur hCursor, CBType ecbType, std::uintptr_t iClientData, std::uint16_t iCbBufLen,
                              void *pCbBuf, pfDBICallBack pfCb)
{
    if (hCursor)
        return DBIERR_INVALIDPARAM;   // progress is reported per session, never per cursor
    if (ecbType != cbGENPROGRESS)
        return DBIERR_NOTSUPPORTED;
    TSession *session = Sessions->CurrentSession();
    if (!session)
        return DBIERR_NOCURRSESSION;
    if (!pfCb) {
        session->setProgressHandler({});
        return DBIERR_NONE;
    }
    if (!pCbBuf || iCbBufLen < sizeof(CBPROGRESSDesc))
        return DBIERR_INVALIDPARAM;
    // Runs on the thread of the operation that reports; the buffer is the caller's to read.
    session->setProgressHandler([pfCb, iClientData, pCbBuf](int percent, const QString &message) {
        auto *desc = static_cast<CBPROGRESSDesc *>(pCbBuf);
        desc->iPercentDone = std::int16_t(qBound(-1, percent, 100));
        const QByteArray text = message.toLatin1().left(int(sizeof(desc->szMsg)) - 1);
        std::memset(desc->szMsg, 0, sizeof(desc->szMsg));
        std::memcpy(desc->szMsg, text.constData(), size_t(text.size()));
        return pfCb(cbGENPROGRESS, iClientData, pCbBuf) != cbrABORT;
    });
    return DBIERR_NONE;
}

DBIResult DbiSaveChanges(hDBICur hCursor)
{
    if (!hCursor)
        return DBIERR_INVALIDHNDL;
    try {
        hCursor->flush();
    } catch (const Exception &) {
        return DBIERR_ENGINEFAILED;
    }
    return DBIERR_NONE;
}

DBIResult DbiGetNetUserName(char *pszNetUserName)
{
    if (!pszNetUserName)
        return DBIERR_INVALIDPARAM;
    QString name;
#if defined(Q_OS_UNIX) || defined(__unix__)
    if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name)
        name = QString::fromLocal8Bit(pw->pw_name);
#endif
    if (name.isEmpty())
        name = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
    const QByteArray text = name.toLocal8Bit().left(14);
    std::memcpy(pszNetUserName, text.constData(), size_t(text.size()));
    pszNetUserName[text.size()] = '\0';
    return DBIERR_NONE;
}

QString DbiErrorMessage(DBIResult result)
{
    switch (result) {
    case DBIERR_NONE: return QString();
    case DBIERR_INVALIDHNDL: return QStringLiteral("Invalid handle to the function");
    case DBIERR_INVALIDPARAM: return QStringLiteral("Invalid parameter");
    case DBIERR_NOTSUPPORTED: return QStringLiteral("Capability not supported");
    case DBIERR_NOCURRSESSION: return QStringLiteral("No current session");
    case DBIERR_ENGINEFAILED: return QStringLiteral("The engine failed to complete the call");
    default: return QStringLiteral("Engine error $%1").arg(result, 4, 16, QLatin1Char('0'));
    }
}

void Check(DBIResult result)
{
    if (result != DBIERR_NONE)
        throw EDBEngineError(DbiErrorMessage(result), result);
}
