// The libpq layer of the POSTGRES driver: one server connection (PGconn) with its guard, how values
// travel to and from the server, and how server errors become EDBEngineError. Shared by the connection object and its cursors (a cursor keeps the session alive
// after its Connection is gone).
//
// Every statement is sent asynchronously and waited for in a poll loop, so a long statement reports
// progress and can be cancelled (PQcancel) when the progress handler answers abort.
//
// Threads: all calls except cancel() must hold the session's guard (ConnectionGuard on guard()).
//
// Servers are often reached through a transaction-pooling front (pgbouncer and the like), which hands
// each transaction, or each statement outside one, to whichever server connection is free. So nothing
// here keeps server-side state that must outlive a transaction: every statement is sent as an unnamed
// one (Parse/Bind/Execute of the extended protocol, planned afresh each time), and the output formats
// the decoders read are either the server's defaults or parameters the server reports to the client
// (DateStyle, client_encoding), which such fronts track per client and restore on every server
// connection they hand it. The decoders read the other formats in every variant the server can give
// (bytea hex or escape, money in any lc_monetary).
#pragma once

#include "platform/engine/Driver.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QVariant>
#include <QVector>
#include <exception>
#include <functional>
#include <memory>

struct pg_conn;
struct pg_result;
struct pg_cancel;

namespace vandra::engine::pg {

using Oid = unsigned int;

// Server type OIDs the driver knows by number (they are fixed in every server release).
enum : Oid {
    OidBool = 16, OidBytea = 17, OidChar = 18, OidName = 19, OidInt8 = 20, OidInt2 = 21, OidInt4 = 23,
    OidText = 25, OidOid = 26, OidTid = 27, OidJson = 114, OidXml = 142, OidFloat4 = 700, OidFloat8 = 701,
    OidMoney = 790, OidBpchar = 1042, OidVarchar = 1043, OidDate = 1082, OidTime = 1083,
    OidTimestamp = 1114, OidTimestampTz = 1184, OidInterval = 1186, OidTimeTz = 1266, OidNumeric = 1700,
    OidRefcursor = 1790, OidUuid = 2950, OidJsonb = 3802
};

// One statement parameter, always sent in text form except bytea (binary, so no escaping is needed).
struct Param {
    QByteArray data;
    bool isNull = true;
    bool binary = false;
    Oid type = 0;           // 0: the server infers it from the statement
    static Param null() { return {}; }
    static Param text(QByteArray t) { Param p; p.data = std::move(t); p.isNull = false; return p; }
};
using Params = QVector<Param>;

// One statement of a pipelined batch (see Session::execPipeline).
struct Statement {
    QByteArray sql;
    Params params;
};

// A value of ours as a statement parameter. Strings with NUL characters are refused (the server's text
// types cannot hold them and libpq would silently cut the value there).
Param encodeValue(const QVariant &value);

// A text-form result value of server type `type` as the QVariant the engine carries (Types.h).
QVariant decodeValue(Oid type, const char *text, int length);

// Owning handle of a PGresult.
class Result
{
public:
    Result() = default;
    explicit Result(pg_result *r) : m_r(r, &clear) {}
    pg_result *get() const { return m_r.get(); }
    int rows() const;
    int columns() const;
    bool isNull(int row, int col) const;
    QByteArray bytes(int row, int col) const;      // raw text form
    QString text(int row, int col) const;          // UTF-8 decoded
    const char *raw(int row, int col) const;
    int length(int row, int col) const;
    Oid type(int col) const;
    int typmod(int col) const;
    bool fromTable(int col) const;                 // a table's column, not an expression
    QString name(int col) const;
    qint64 affected() const;
    QByteArray command() const;                    // command tag: "INSERT 0 1", "ROLLBACK"

private:
    static void clear(pg_result *r);
    std::shared_ptr<pg_result> m_r;
};

class Session
{
public:
    // Connects with libpq keywords/values (UTF-8), with `password` when one is given for this connect.
    // Without one, asks the interaction handler for a password when the server wants one and none is
    // known. Throws EDBEngineError on failure; no message carries the password.
    static std::shared_ptr<Session> open(const QVector<QPair<QByteArray, QByteArray>> &options,
                                         const QString &databaseForPrompt, const QString &password = QString());
    // A new session to the same server and database with the options this one connected with, the
    // password included (read back from libpq, wiped after use, never kept by us).
    std::shared_ptr<Session> clone() const;
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    ThreadGuardState &guard() { return m_guard; }
    pg_conn *conn() const { return m_conn; }

    // Runs one statement (an unnamed one: nothing stays prepared on the server). `sql` uses $1..$n.
    // Throws EDBEngineError carrying the server's message and SQLSTATE.
    Result exec(const QByteArray &sql, const Params &params = {});
    // Runs SQL text that may hold several statements (no parameters); returns the last result.
    Result execScript(const QByteArray &sql);
    // Sends a statement whose outcome nobody waits for (ending a transaction when a result is
    // closed); its answer is read and dropped before the session's next statement. False when it
    // could not be sent.
    bool sendAndForget(const QByteArray &sql) noexcept;
    // Something was sent whose answer has not been read yet.
    bool answerPending() const { return m_unread > 0; }
    // Reads and drops those answers now (every statement does so first anyway).
    void settle() { if (m_unread > 0) readUnread(); }

    // The outcome of one statement of a batch: its result, or the server's error (`ok` false; a
    // statement after a failed one fails with it, SQLSTATE empty).
    struct Outcome {
        Result result;
        bool ok = false;
        QString sqlState;
    };
    // Runs statements in one round trip (libpq's pipeline mode, each an unnamed statement). The batch is one implicit transaction outside a user transaction, so a failing statement
    // leaves nothing behind; inside one, a failure aborts it as any failing statement would. Throws
    // EDBEngineError only when the connection fails or the progress handler aborts; statement errors
    // are reported in the outcomes (raise() turns one into the exception exec would throw).
    QVector<Outcome> execPipeline(const QVector<Statement> &statements);
    [[noreturn]] void raise(const Outcome &failed);
    // Counts the statements run on this session, so a result fetched ahead can tell whether anything
    // ran since.
    quint64 statementsRun() const { return m_statementsRun; }

    // Called while a statement runs (about ten times a second); throws to abort it.
    std::function<void(int, const QString &)> progress;

    // Asks the running statement to stop; callable from any thread.
    void cancel();

    QString quoteIdentifier(const QString &name) const;
    QString quoteString(const QString &value) const;
    bool inTransaction() const;

private:
    Session() = default;
    Result waitForResult();
    [[noreturn]] void throwResultError(const Result &r);
    [[noreturn]] void throwConnectionError(const char *fallbackState);
    void ensureUsable();
    pg_result *nextResult(std::exception_ptr &aborted);
    // Waits until a result can be read, reporting progress every 100 ms (an abort from the handler is
    // kept in `aborted` and cancels the statement). False when the connection failed.
    bool waitWhileBusy(std::exception_ptr &aborted);

    pg_conn *m_conn = nullptr;
    ThreadGuardState m_guard;
    QMutex m_cancelMutex;
    pg_cancel *m_cancel = nullptr;
    quint64 m_statementsRun = 0;
    int m_unread = 0;   // statements sent by sendAndForget whose answers are still to be read
    void readUnread();
};

// Splits "SQLSTATE: message" text of libpq's verbose connection errors.
struct ServerMessage {
    QString message;
    QString sqlState;
};
ServerMessage parseConnectionError(const QByteArray &libpqMessage);

// Replaces ? placeholders outside literals, quoted identifiers, comments and dollar quotes by $1..$n.
// Returns the number of placeholders through `count`.
QByteArray numberPlaceholders(const QByteArray &sql, int *count);

} // namespace vandra::engine::pg
