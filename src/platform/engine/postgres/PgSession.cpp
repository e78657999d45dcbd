#include "platform/engine/postgres/PgSession.h"

#include "platform/core/Exception.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTime>
#include <QTimeZone>

#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <poll.h>

namespace vandra::engine::pg {

namespace {

// Overwrites memory that held a password before it is released.
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty()) {
        volatile char *p = bytes.data();
        for (qsizetype i = 0; i < bytes.size(); ++i)
            p[i] = 0;
    }
    bytes.clear();
}

void wipe(QString &text)
{
    if (!text.isEmpty()) {
        volatile char16_t *p = reinterpret_cast<char16_t *>(text.data());
        for (qsizetype i = 0; i < text.size(); ++i)
            p[i] = 0;
    }
    text.clear();
}

QString trimmed(const char *text) { return QString::fromUtf8(text ? text : "").trimmed(); }

QByteArray formatDouble(double d)
{
    if (std::isnan(d))
        return "NaN";
    if (std::isinf(d))
        return d > 0 ? "Infinity" : "-Infinity";
    return QByteArray::number(d, 'g', 17);
}

double parseDouble(const QByteArray &t)
{
    if (t == "NaN")
        return std::numeric_limits<double>::quiet_NaN();
    if (t == "Infinity")
        return std::numeric_limits<double>::infinity();
    if (t == "-Infinity")
        return -std::numeric_limits<double>::infinity();
    return t.toDouble();
}

// "YYYY-MM-DD" at `p` (ISO DateStyle); an invalid date for anything else ("infinity", BC dates).
QDate parseDate(const char *p, int len)
{
    if (len < 10 || p[4] != '-' || p[7] != '-' || (len > 10 && p[10] != ' '))
        return QDate();
    int v[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
    for (int k = 0; k < 3; ++k)
        for (int i = starts[k]; i < starts[k] + lengths[k]; ++i) {
            if (p[i] < '0' || p[i] > '9')
                return QDate();
            v[k] = v[k] * 10 + (p[i] - '0');
        }
    if (len > 13 && qstrncmp(p + len - 3, " BC", 3) == 0)
        return QDate();
    return QDate(v[0], v[1], v[2]);
}

// "HH:MM:SS[.ffffff]" at `p`; returns characters used, 0 when it is not a time.
int parseTime(const char *p, int len, QTime *out)
{
    if (len < 8 || p[2] != ':' || p[5] != ':')
        return 0;
    auto num = [&](int at) { return (p[at] - '0') * 10 + (p[at + 1] - '0'); };
    int used = 8, ms = 0;
    if (used < len && p[used] == '.') {
        ++used;
        int digits = 0;
        while (used < len && p[used] >= '0' && p[used] <= '9') {
            if (digits < 3)
                ms = ms * 10 + (p[used] - '0');
            ++digits;
            ++used;
        }
        for (; digits < 3; ++digits)
            ms *= 10;
    }
    *out = QTime(num(0), num(3), num(6), ms);
    return used;
}

// "+HH[:MM[:SS]]" at `p`; seconds east of UTC.
int parseOffset(const char *p, int len)
{
    if (len < 3 || (p[0] != '+' && p[0] != '-'))
        return 0;
    const int sign = p[0] == '-' ? -1 : 1;
    int parts[3] = {0, 0, 0};
    int part = 0, i = 1;
    while (i < len && part < 3) {
        if (p[i] == ':') {
            ++part;
        } else if (p[i] >= '0' && p[i] <= '9') {
            parts[part] = parts[part] * 10 + (p[i] - '0');
        } else {
            break;
        }
        ++i;
    }
    return sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
}

QString offsetText(int seconds)
{
    const QChar sign = seconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
    seconds = std::abs(seconds);
    return QStringLiteral("%1%2:%3").arg(sign).arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'));
}

// money as the server prints it under any lc_monetary: "-$1,234.56", "1.234,56 €", "(12.00)",
// "-1 234,56 kr". The decimal separator is the last '.' or ',' with only digits after it; every other
// separator groups thousands. A value printed without decimals ("¥1,234") has a separator followed by
// exactly three digits, read as grouping.
double parseMoney(const QByteArray &raw)
{
    QByteArray digits;
    bool negative = raw.contains('-') || raw.contains('(');
    qsizetype decimalAt = -1;
    for (qsizetype i = raw.size() - 1; i >= 0; --i) {
        const char c = raw[i];
        if (c == '.' || c == ',') {
            qsizetype after = 0;
            for (qsizetype j = i + 1; j < raw.size() && raw[j] >= '0' && raw[j] <= '9'; ++j)
                ++after;
            bool digitsFollowOnly = true;
            for (qsizetype j = i + 1 + after; j < raw.size(); ++j)
                if (raw[j] >= '0' && raw[j] <= '9')
                    digitsFollowOnly = false;
            if (after > 0 && after != 3 && digitsFollowOnly)
                decimalAt = i;
            break;
        }
    }
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c >= '0' && c <= '9')
            digits += c;
        else if (i == decimalAt)
            digits += '.';
    }
    const double v = digits.toDouble();
    return negative ? -v : v;
}

// bytea in the escape output format (bytea_output = escape): "\\" is a backslash, "\nnn" an octal
// byte, everything else itself.
QByteArray unescapeBytea(const QByteArray &raw)
{
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 >= raw.size()) {
            out += raw[i];
        } else if (raw[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (i + 3 < raw.size()) {
            out += char(((raw[i + 1] - '0') << 6) | ((raw[i + 2] - '0') << 3) | (raw[i + 3] - '0'));
            i += 3;
        } else {
            out += raw[i];
        }
    }
    return out;
}

} // namespace

Param encodeValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return Param::null();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return Param::text(value.toBool() ? "true" : "false");
    case QMetaType::Int: case QMetaType::Short: case QMetaType::SChar: case QMetaType::Long:
    case QMetaType::LongLong:
        return Param::text(QByteArray::number(value.toLongLong()));
    case QMetaType::UInt: case QMetaType::UShort: case QMetaType::UChar: case QMetaType::ULong:
    case QMetaType::ULongLong:
        return Param::text(QByteArray::number(value.toULongLong()));
    case QMetaType::Double: case QMetaType::Float:
        return Param::text(formatDouble(value.toDouble()));
    case QMetaType::QByteArray: {
        Param p = Param::text(value.toByteArray());
        p.binary = true;
        p.type = OidBytea;
        return p;
    }
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        return Param::text(d.toString(QStringLiteral("yyyy-MM-dd")).toUtf8());
    }
    case QMetaType::QTime:
        return Param::text(value.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toUtf8());
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid())
            return Param::null();
        // The offset makes timestamptz columns store the right instant; timestamp columns ignore it and
        // keep the wall-clock time, which is what the engine's local-time values mean.
        return Param::text((dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + offsetText(dt.offsetFromUtc())).toUtf8());
    }
    default:
        break;
    }
    const QString text = value.toString();
    if (text.contains(QChar(0)))
        throw EDatabaseError(QStringLiteral("A text value for the POSTGRES driver cannot contain NUL characters"));
    return Param::text(text.toUtf8());
}

QVariant decodeValue(Oid type, const char *text, int length)
{
    const QByteArray raw = QByteArray::fromRawData(text, length);
    switch (type) {
    case OidBool:
        return length > 0 && text[0] == 't';
    case OidInt2: case OidInt4:
        return raw.toInt();
    case OidInt8: case OidOid:
        return raw.toLongLong();
    case OidFloat4: case OidFloat8: case OidNumeric:
        return parseDouble(raw);
    case OidMoney:
        return parseMoney(raw);
    case OidDate:
        return parseDate(text, length);
    case OidTime: case OidTimeTz: {
        QTime t;
        parseTime(text, length, &t);
        return t;
    }
    case OidTimestamp: case OidTimestampTz: {
        if (length < 19)
            return QDateTime();
        const QDate d = parseDate(text, 10);
        QTime t;
        const int used = parseTime(text + 11, length - 11, &t);
        if (type == OidTimestamp)
            return QDateTime(d, t);
        const int offset = parseOffset(text + 11 + used, length - 11 - used);
        return QDateTime(d, t, Qt::OffsetFromUTC, offset).toLocalTime();
    }
    case OidBytea:
        if (length >= 2 && text[0] == '\\' && text[1] == 'x')
            return QByteArray::fromHex(raw.mid(2));
        return unescapeBytea(raw);
    default:
        return QString::fromUtf8(text, length);
    }
}

// --- Result ------------------------------------------------------------------------------------

void Result::clear(pg_result *r) { PQclear(r); }
int Result::rows() const { return m_r ? PQntuples(m_r.get()) : 0; }
int Result::columns() const { return m_r ? PQnfields(m_r.get()) : 0; }
bool Result::isNull(int row, int col) const { return PQgetisnull(m_r.get(), row, col); }
const char *Result::raw(int row, int col) const { return PQgetvalue(m_r.get(), row, col); }
int Result::length(int row, int col) const { return PQgetlength(m_r.get(), row, col); }
QByteArray Result::bytes(int row, int col) const { return QByteArray(raw(row, col), length(row, col)); }
QString Result::text(int row, int col) const { return QString::fromUtf8(raw(row, col), length(row, col)); }
Oid Result::type(int col) const { return PQftype(m_r.get(), col); }
int Result::typmod(int col) const { return PQfmod(m_r.get(), col); }
bool Result::fromTable(int col) const { return PQftable(m_r.get(), col) != InvalidOid; }
QString Result::name(int col) const { return QString::fromUtf8(PQfname(m_r.get(), col)); }
qint64 Result::affected() const
{
    const char *n = m_r ? PQcmdTuples(m_r.get()) : "";
    return *n ? QByteArray(n).toLongLong() : -1;
}

QByteArray Result::command() const { return m_r ? QByteArray(PQcmdStatus(m_r.get())) : QByteArray(); }

// --- connection errors -------------------------------------------------------------------------

ServerMessage parseConnectionError(const QByteArray &libpqMessage)
{
    ServerMessage out;
    QString text = QString::fromUtf8(libpqMessage);
    // Verbose server errors read "FATAL:  28P01: password authentication failed ..." followed by a
    // "LOCATION:" line; keep the message and lift the code out.
    static const QRegularExpression coded(QStringLiteral("(FATAL|ERROR|PANIC):\\s+([0-9A-Z]{5}):\\s+"));
    const auto m = coded.match(text);
    if (m.hasMatch()) {
        out.sqlState = m.captured(2);
        text.replace(m.capturedStart(0), m.capturedLength(0), m.captured(1) + QStringLiteral(":  "));
    }
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!line.trimmed().startsWith(QLatin1String("LOCATION:")) && !line.trimmed().isEmpty())
            lines << line.trimmed();
    }
    out.message = lines.join(QLatin1Char('\n'));
    return out;
}

// --- Session -----------------------------------------------------------------------------------

std::shared_ptr<Session> Session::clone() const
{
    PQconninfoOption *info = m_conn ? PQconninfo(m_conn) : nullptr;
    if (!info)
        throw EDBEngineError(QStringLiteral("The server connection cannot be opened again: it is closed"));
    QVector<QPair<QByteArray, QByteArray>> options;
    QString database;
    for (PQconninfoOption *o = info; o->keyword; ++o) {
        if (!o->val || !*o->val)
            continue;
        const QByteArray key(o->keyword);
        // Our fixed formats are added again by open(); client_encoding too.
        if (key == "client_encoding")
            continue;
        options.append({key, QByteArray(o->val)});
        if (key == "dbname")
            database = QString::fromUtf8(o->val);
    }
    PQconninfoFree(info);
    std::shared_ptr<Session> s;
    try {
        s = open(options, database);
    } catch (...) {
        for (auto &o : options)
            wipe(o.second);
        throw;
    }
    for (auto &o : options)
        wipe(o.second);
    return s;
}

std::shared_ptr<Session> Session::open(const QVector<QPair<QByteArray, QByteArray>> &options,
                                       const QString &databaseForPrompt, const QString &givenPassword)
{
    std::shared_ptr<Session> session(new Session);
    QString userName;
    int timeoutSeconds = 0;
    for (const auto &o : options) {
        if (o.first == "user")
            userName = QString::fromUtf8(o.second);
        else if (o.first == "connect_timeout")
            timeoutSeconds = o.second.toInt();
    }

    // No settings in the startup packet ("options"): a pooling front refuses them or drops them, and a
    // setting made once would stay on one server connection while our statements go to others. What
    // the decoders need is checked after connecting instead (see below).
    const QVector<QPair<QByteArray, QByteArray>> &all = options;

    QString password = givenPassword;
    password.detach();   // our own copy, wiped below; the caller wipes theirs
    const bool givenForThisConnect = !password.isEmpty();
    bool havePassword = givenForThisConnect;
    for (int attempt = 0;; ++attempt) {
        QVector<QByteArray> keys, values;
        for (const auto &o : all) {
            if (o.first == "user" && havePassword)
                continue;
            keys << o.first;
            values << o.second;
        }
        QByteArray passwordBytes;
        if (havePassword) {
            keys << "user";
            values << userName.toUtf8();
            passwordBytes = password.toUtf8();
            keys << "password";
            values << passwordBytes;
        }
        keys << "client_encoding";
        values << "UTF8";
        QVector<const char *> k, v;
        for (int i = 0; i < keys.size(); ++i) {
            k << keys[i].constData();
            v << values[i].constData();
        }
        k << nullptr;
        v << nullptr;
        // expand_dbname = 0: a database name is a name, never a connection string that could carry a
        // password or redirect the connection.
        PGconn *c = PQconnectStartParams(k.constData(), v.constData(), 0);
        if (havePassword) {
            wipe(values[values.size() - 2]);
            wipe(passwordBytes);
        }
        if (!c)
            throw EDBEngineError(QStringLiteral("Out of memory while connecting to the server"));
        PQsetErrorVerbosity(c, PQERRORS_VERBOSE);
        QElapsedTimer clock;
        clock.start();
        PostgresPollingStatusType st = PGRES_POLLING_WRITING;
        bool timedOut = false;
        while (PQstatus(c) != CONNECTION_BAD && st != PGRES_POLLING_OK && st != PGRES_POLLING_FAILED) {
            pollfd pfd{PQsocket(c), short(st == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
            int wait = -1;
            if (timeoutSeconds > 0) {
                wait = int(timeoutSeconds * 1000 - clock.elapsed());
                if (wait <= 0) {
                    timedOut = true;
                    break;
                }
            }
            const int rc = ::poll(&pfd, 1, wait);
            if (rc < 0 && errno == EINTR)
                continue;
            if (rc == 0) {
                timedOut = true;
                break;
            }
            st = PQconnectPoll(c);
        }
        if (!timedOut && PQstatus(c) == CONNECTION_OK) {
            session->m_conn = c;
            break;
        }
        const bool needsPassword = !timedOut && PQconnectionNeedsPassword(c);
        const QByteArray libpqMessage = timedOut ? QByteArray("timeout expired") : QByteArray(PQerrorMessage(c));
        PQfinish(c);
        const ServerMessage sm = parseConnectionError(libpqMessage);
        if (needsPassword && attempt == 0 && !givenForThisConnect) {
            InteractionHandler *handler = interactionHandler();
            if (!handler)
                throw EDBEngineError(QStringLiteral("Authentication failed for database %1: the server asks for a password "
                                                    "and none is known (no password file entry and no login prompt)")
                                         .arg(databaseForPrompt),
                                     0, sm.sqlState.isEmpty() ? QStringLiteral("28P01") : sm.sqlState, sm.message);
            if (!handler->login(databaseForPrompt, userName, password)) {
                wipe(password);
                throw EDBEngineError(QStringLiteral("Login to database %1 was cancelled").arg(databaseForPrompt), 0,
                                     QStringLiteral("28000"), sm.message);
            }
            havePassword = true;
            continue;
        }
        wipe(password);
        const QString state = !sm.sqlState.isEmpty() ? sm.sqlState : QStringLiteral("08001");
        throw EDBEngineError(QStringLiteral("Cannot connect to database %1: %2").arg(databaseForPrompt, sm.message), 0,
                             state, sm.message);
    }
    wipe(password);
    PQsetErrorVerbosity(session->m_conn, PQERRORS_DEFAULT);
    // Server notices ("drop cascades to ...") are not errors; the library writes nothing to stderr.
    PQsetNoticeProcessor(session->m_conn, [](void *, const char *) {}, nullptr);
    session->m_cancel = PQgetCancel(session->m_conn);
    // Dates and times are read in ISO style, every server's default output. A server or role set up
    // with another style gets ISO for this client: DateStyle is a parameter the server reports, so a
    // pooling front tracks it per client and sets it on every server connection it hands us. Only the
    // output style changes; the day/month order of input literals stays the server's.
    const char *dateStyle = PQparameterStatus(session->m_conn, "DateStyle");
    if (dateStyle && !QByteArray(dateStyle).startsWith("ISO"))
        session->execScript("SET DateStyle = ISO");
    // Servers before 12 print floats rounded to 15 digits unless asked for more (newer ones print the
    // shortest exact text by default). Not a reported parameter: through a pooling front to such an
    // old server, floats read back at its default precision.
    if (PQserverVersion(session->m_conn) < 120000)
        session->execScript("SET extra_float_digits = 3");
    return session;
}

Session::~Session()
{
    {
        QMutexLocker lock(&m_cancelMutex);
        if (m_cancel)
            PQfreeCancel(m_cancel);
        m_cancel = nullptr;
    }
    if (m_conn)
        PQfinish(m_conn);
}

void Session::cancel()
{
    QMutexLocker lock(&m_cancelMutex);
    if (m_cancel) {
        char err[256];
        PQcancel(m_cancel, err, sizeof err);
    }
}

void Session::ensureUsable()
{
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK)
        throw EDBEngineError(QStringLiteral("The connection to the server was lost"), 0, QStringLiteral("08006"));
    if (m_unread > 0)
        readUnread();
}

bool Session::sendAndForget(const QByteArray &sql) noexcept
{
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK || m_unread > 0 || !PQsendQuery(m_conn, sql.constData()))
        return false;
    ++m_unread;
    return true;
}

void Session::readUnread()
{
    // The answers are dropped, errors too: whoever sent the statement had no use for them, and the
    // session's state (PQtransactionStatus) says what came of it.
    std::exception_ptr ignored;
    while (m_unread > 0) {
        while (PGresult *r = nextResult(ignored))
            PQclear(r);
        --m_unread;
    }
    if (PQstatus(m_conn) != CONNECTION_OK)
        throw EDBEngineError(QStringLiteral("The connection to the server was lost"), 0, QStringLiteral("08006"));
}

void Session::throwConnectionError(const char *fallbackState)
{
    throw EDBEngineError(trimmed(PQerrorMessage(m_conn)), 0, QString::fromLatin1(fallbackState),
                         trimmed(PQerrorMessage(m_conn)));
}

void Session::throwResultError(const Result &r)
{
    const char *state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
    const char *primary = PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY);
    const char *detail = PQresultErrorField(r.get(), PG_DIAG_MESSAGE_DETAIL);
    QString message = primary ? trimmed(primary) : trimmed(PQresultErrorMessage(r.get()));
    if (message.isEmpty())
        message = trimmed(PQerrorMessage(m_conn));
    if (detail)
        message += QLatin1Char('\n') + trimmed(detail);
    QString code = state ? QString::fromLatin1(state) : QString();
    if (code.isEmpty() && PQstatus(m_conn) != CONNECTION_OK)
        code = QStringLiteral("08006");
    throw EDBEngineError(message, 0, code, trimmed(PQresultErrorMessage(r.get())));
}

Result Session::waitForResult()
{
    std::exception_ptr aborted;
    Result error, last;
    bool any = false;
    for (;;) {
        waitWhileBusy(aborted);   // on a lost connection PQgetResult below says why
        PGresult *r = PQgetResult(m_conn);
        if (!r)
            break;
        any = true;
        Result res(r);
        switch (PQresultStatus(r)) {
        case PGRES_FATAL_ERROR: case PGRES_BAD_RESPONSE: case PGRES_NONFATAL_ERROR:
            if (!error.get())
                error = res;
            break;
        case PGRES_COPY_IN:
            PQputCopyEnd(m_conn, "COPY from the client is not supported by this driver");
            break;
        case PGRES_COPY_OUT: {
            char *buf = nullptr;
            while (PQgetCopyData(m_conn, &buf, 0) > 0)
                PQfreemem(buf);
            break;
        }
        default:
            last = res;
        }
        if (PQstatus(m_conn) != CONNECTION_OK && !PQisBusy(m_conn))
            break;
    }
    if (aborted)
        std::rethrow_exception(aborted);
    if (error.get())
        throwResultError(error);
    if (!any)
        throwConnectionError(PQstatus(m_conn) == CONNECTION_OK ? "XX000" : "08006");
    return last;
}

Result Session::exec(const QByteArray &sql, const Params &params)
{
    ensureUsable();
    ++m_statementsRun;
    QVector<const char *> values;
    QVector<int> lengths, formats;
    QVector<Oid> types;
    for (const Param &p : params) {
        values << (p.isNull ? nullptr : p.data.constData());
        lengths << int(p.data.size());
        formats << (p.binary ? 1 : 0);
        types << p.type;
    }
    if (!PQsendQueryParams(m_conn, sql.constData(), int(params.size()), types.constData(), values.constData(),
                           lengths.constData(), formats.constData(), 0))
        throwConnectionError("08006");
    return waitForResult();
}

bool Session::waitWhileBusy(std::exception_ptr &aborted)
{
    while (PQisBusy(m_conn)) {
        pollfd pfd{PQsocket(m_conn), POLLIN, 0};
        const int rc = ::poll(&pfd, 1, progress && !aborted ? 100 : -1);
        if (rc == 0) {
            try {
                progress(-1, QStringLiteral("Executing query"));
            } catch (...) {
                aborted = std::current_exception();
                cancel();
            }
            continue;
        }
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0 || !PQconsumeInput(m_conn))
            return false;
    }
    return true;
}

pg_result *Session::nextResult(std::exception_ptr &aborted)
{
    if (!waitWhileBusy(aborted))
        return nullptr;
    return PQgetResult(m_conn);
}

QVector<Session::Outcome> Session::execPipeline(const QVector<Statement> &statements)
{
    ensureUsable();
    ++m_statementsRun;
    if (!PQenterPipelineMode(m_conn))
        throwConnectionError("08006");
    bool sendFailed = false;
    for (const Statement &st : statements) {
        QVector<const char *> values;
        QVector<int> lengths, formats;
        QVector<Oid> types;
        for (const Param &p : st.params) {
            values << (p.isNull ? nullptr : p.data.constData());
            lengths << int(p.data.size());
            formats << (p.binary ? 1 : 0);
            types << p.type;
        }
        if (!PQsendQueryParams(m_conn, st.sql.constData(), int(st.params.size()), types.constData(), values.constData(),
                               lengths.constData(), formats.constData(), 0)) {
            sendFailed = true;
            break;
        }
    }
    if (sendFailed || !PQpipelineSync(m_conn)) {
        const QByteArray message = PQerrorMessage(m_conn);
        // Drain what the server answers so the connection leaves pipeline mode usable.
        std::exception_ptr ignored;
        if (PQstatus(m_conn) == CONNECTION_OK && !sendFailed) {
            while (PGresult *r = nextResult(ignored))
                PQclear(r);
        }
        PQexitPipelineMode(m_conn);
        throw EDBEngineError(trimmed(message.constData()), 0, QStringLiteral("08006"), trimmed(message.constData()));
    }

    QVector<Outcome> out(statements.size());
    std::exception_ptr aborted;
    bool lost = false;
    for (int i = 0; i < statements.size(); ++i) {
        Outcome result;
        // Each statement answers with its result(s), then a null result.
        for (;;) {
            PGresult *r = nextResult(aborted);
            if (!r) {
                lost = PQstatus(m_conn) != CONNECTION_OK;
                break;
            }
            Result res(r);
            switch (PQresultStatus(r)) {
            case PGRES_TUPLES_OK: case PGRES_COMMAND_OK:
                result.result = res;
                result.ok = true;
                break;
            case PGRES_PIPELINE_ABORTED:
                result.result = res;
                result.ok = false;
                break;
            default: {
                result.result = res;
                result.ok = false;
                const char *state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
                result.sqlState = state ? QString::fromLatin1(state) : QString();
            }
            }
        }
        if (lost)
            break;
        out[i] = result;
    }
    if (!lost) {
        // The Sync's own result.
        PGresult *r = nextResult(aborted);
        while (r && PQresultStatus(r) != PGRES_PIPELINE_SYNC) {
            PQclear(r);
            r = nextResult(aborted);
        }
        if (r)
            PQclear(r);
        else
            lost = true;
    }
    PQexitPipelineMode(m_conn);
    if (aborted)
        std::rethrow_exception(aborted);
    if (lost)
        throwConnectionError(PQstatus(m_conn) == CONNECTION_OK ? "XX000" : "08006");
    return out;
}

void Session::raise(const Outcome &failed)
{
    if (failed.result.get() && PQresultStatus(failed.result.get()) != PGRES_PIPELINE_ABORTED)
        throwResultError(failed.result);
    throw EDBEngineError(QStringLiteral("The statement was not run because an earlier one in its batch failed"), 0,
                         QString());
}

Result Session::execScript(const QByteArray &sql)
{
    ensureUsable();
    ++m_statementsRun;
    if (!PQsendQuery(m_conn, sql.constData()))
        throwConnectionError("08006");
    return waitForResult();
}

QString Session::quoteIdentifier(const QString &name) const
{
    const QByteArray utf8 = name.toUtf8();
    if (name.contains(QChar(0)))
        throw EDatabaseError(QStringLiteral("A name for the POSTGRES driver cannot contain NUL characters"));
    char *q = PQescapeIdentifier(m_conn, utf8.constData(), size_t(utf8.size()));
    if (!q)
        throw EDBEngineError(trimmed(PQerrorMessage(m_conn)));
    const QString out = QString::fromUtf8(q);
    PQfreemem(q);
    return out;
}

QString Session::quoteString(const QString &value) const
{
    if (value.contains(QChar(0)))
        throw EDatabaseError(QStringLiteral("A text value for the POSTGRES driver cannot contain NUL characters"));
    const QByteArray utf8 = value.toUtf8();
    QByteArray out(utf8.size() * 2 + 1, Qt::Uninitialized);
    int err = 0;
    // Doubles quotes, and backslashes too when the server runs without standard_conforming_strings.
    const size_t n = PQescapeStringConn(m_conn, out.data(), utf8.constData(), size_t(utf8.size()), &err);
    if (err)
        throw EDBEngineError(trimmed(PQerrorMessage(m_conn)));
    out.truncate(qsizetype(n));
    return QLatin1Char('\'') + QString::fromUtf8(out) + QLatin1Char('\'');
}

bool Session::inTransaction() const
{
    const PGTransactionStatusType st = PQtransactionStatus(m_conn);
    return st == PQTRANS_INTRANS || st == PQTRANS_INERROR || st == PQTRANS_ACTIVE;
}

QByteArray numberPlaceholders(const QByteArray &sql, int *count)
{
    QByteArray out;
    out.reserve(sql.size() + 16);
    int n = 0;
    const qsizetype len = sql.size();
    qsizetype i = 0;
    while (i < len) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // Quoted literal or identifier; E'' strings also take backslash escapes.
            const bool escapes = c == '\'' && i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e');
            qsizetype j = i + 1;
            while (j < len) {
                if (escapes && sql[j] == '\\') {
                    j += 2;
                    continue;
                }
                if (sql[j] == c) {
                    if (j + 1 < len && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            j = std::min(j + 1, len);
            out += sql.mid(i, j - i);
            i = j;
        } else if (c == '-' && i + 1 < len && sql[i + 1] == '-') {
            qsizetype j = sql.indexOf('\n', i);
            j = j < 0 ? len : j;
            out += sql.mid(i, j - i);
            i = j;
        } else if (c == '/' && i + 1 < len && sql[i + 1] == '*') {
            int depth = 0;
            qsizetype j = i;
            while (j < len) {
                if (sql[j] == '/' && j + 1 < len && sql[j + 1] == '*') {
                    ++depth;
                    j += 2;
                } else if (sql[j] == '*' && j + 1 < len && sql[j + 1] == '/') {
                    j += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++j;
                }
            }
            out += sql.mid(i, j - i);
            i = j;
        } else if (c == '$' && (i == 0 || !(std::isalnum(uchar(sql[i - 1])) || sql[i - 1] == '_'))) {
            // Dollar quote $tag$...$tag$ (a $1 parameter is not one: tags do not start with a digit).
            qsizetype j = i + 1;
            while (j < len && (std::isalnum(uchar(sql[j])) || sql[j] == '_') && !(j == i + 1 && std::isdigit(uchar(sql[j]))))
                ++j;
            if (j < len && sql[j] == '$') {
                const QByteArray tag = sql.mid(i, j - i + 1);
                const qsizetype end = sql.indexOf(tag, j + 1);
                const qsizetype stop = end < 0 ? len : end + tag.size();
                out += sql.mid(i, stop - i);
                i = stop;
            } else {
                out += c;
                ++i;
            }
        } else if (c == '?') {
            out += '$' + QByteArray::number(++n);
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    if (count)
        *count = n;
    return out;
}

} // namespace vandra::engine::pg
