// The exception hierarchy of the package and of the host layer it stands on. Every failure a user can
// act on is one of these, carrying a fixed English message; the application class shows it in the
// standard error box (see Application.h).
#pragma once

#include "platform/core/vandra_export.h"

#include <QString>
#include <QByteArray>
#include <exception>

class VANDRA_EXPORT Exception : public std::exception
{
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    ~Exception() override;

    const QString &Message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Text that does not convert to a number, date or other value.
class VANDRA_EXPORT EConvertError : public Exception
{
public:
    using Exception::Exception;
};

// Misuse of a string list: an index out of bounds, a duplicate in a sorted list.
class VANDRA_EXPORT EStringListError : public Exception
{
public:
    using Exception::Exception;
};

// Misuse of the data-access layer: unknown alias, field not found, dataset not open...
class VANDRA_EXPORT EDatabaseError : public Exception
{
public:
    using Exception::Exception;
};

// An error reported by a database engine. Keeps the engine's own text and code beside ours: `ErrorCode`
// is the engine's numeric code (SQLite result code, 0 where the engine has none), `SqlState` the
// five-character SQLSTATE where the engine reports one (PostgreSQL).
class VANDRA_EXPORT EDBEngineError : public EDatabaseError
{
public:
    explicit EDBEngineError(QString message, int errorCode = 0, QString sqlState = {},
                            QString nativeMessage = {})
        : EDatabaseError(std::move(message)), m_errorCode(errorCode), m_sqlState(std::move(sqlState)),
          m_nativeMessage(std::move(nativeMessage)) {}

    int ErrorCode() const noexcept { return m_errorCode; }
    const QString &SqlState() const noexcept { return m_sqlState; }
    const QString &NativeMessage() const noexcept { return m_nativeMessage; }

private:
    int m_errorCode;
    QString m_sqlState;
    QString m_nativeMessage;
};

// A failed file operation. `ErrorCode` is the operating system's errno.
class VANDRA_EXPORT EInOutError : public Exception
{
public:
    explicit EInOutError(QString message, int errorCode = 0)
        : Exception(std::move(message)), m_errorCode(errorCode) {}
    int ErrorCode() const noexcept { return m_errorCode; }

private:
    int m_errorCode;
};
