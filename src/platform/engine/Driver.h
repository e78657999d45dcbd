// The one internal interface between the data-access layer (TDatabase, TTable, TQuery) and the
// engine drivers (SQLITE, POSTGRES, STANDARD). Nothing outside src/platform/engine includes a driver;
// everything reaches them through this header.
//
// Cursors navigate by key, never by OFFSET: the current record is its order key plus its row identity,
// and moving means a seek from there. Positional access (recNo(), moveToRecNo(), fetchWindow()) is
// served from an ordered array of row identities that is built only when first asked for, never on
// open, seek or locate.
//
// How cursors are built: the table cursors of the SQL drivers (SQLITE, POSTGRES) are one core,
// KeysetCursor (KeysetCursor.h), which owns the window of cached rows, the position and the cracks
// before the first and after the last record, bookmarks, record numbers, the positions array, fetchNear
// and where the cursor stands after a write. Each driver gives it a KeysetSource: the few statements
// that read a table by key (rows after or before a row, the first or last rows, rows from a partial
// key, a row by identity, the ordered identities, counts, a located row) and the writes. Row identity
// and order key stay the driver's own; the core sees rows as slots of the batches a source fetched.
// The STANDARD driver's table cursor implements Cursor directly.
//
// Query cursors stream: they hold a bounded window of the result's rows, not the result, on every SQL
// driver (one result cursor over a small source per driver: ResultCursor.h). A result that fits in
// the window is read whole at once and lets go of what it held on the server; ordering a query cursor
// with setOrder() reads it whole.
// Table walks agree on every driver: NULL is below every value (first in ascending orders), ties
// come in row-identity order.
//
// Threads: a Connection and its cursors belong to one thread at a time. Each call takes the
// connection's guard (ConnectionGuard below); a call from a second thread while the first is inside
// throws EDatabaseError instead of corrupting memory. Handing a connection to a worker and back is
// allowed as long as the calls do not overlap; a worker that must not hold up the main thread's
// connection works on a clone() of it (see platform/data/BackgroundOpen.h). Exceptions never cross
// threads here: callers on a worker catch and hand the message over themselves.
//
// Errors: EDBEngineError with the engine's own message and code (SQLSTATE for PostgreSQL).
#pragma once

#include "platform/engine/Types.h"

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtEndian>
#include <QVariant>
#include <QVector>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vandra::engine {

using Values = QVector<QVariant>;

// How a table cursor is ordered. Empty `fields` means the table's primary order (its primary key,
// else its physical/row-identity order).
struct OrderSpec {
    QStringList fields;
    QVector<bool> descending;      // per field; missing entries mean ascending
    bool caseInsensitive = false;
    QString indexName;             // informational: the index this order comes from, if any
    bool operator==(const OrderSpec &) const = default;
};

enum class SeekMode {
    Nearest,   // first record whose key is >= the given (possibly partial) key; end if none
    Exact,     // a record whose key equals the given key; false (cursor unchanged) if none
};

struct LocateOptions {
    bool caseInsensitive = false;
    bool partialKey = false;       // string values match as prefixes
};

// Progress of a long operation: percent 0..100 or -1 when unknown. Return false to abort; the
// operation then stops and throws EDBEngineError "Operation aborted".
using ProgressFn = std::function<bool(int percent, const QString &message)>;

// How the engine asks the user something without touching widgets: the UI layer installs one.
class VANDRA_EXPORT InteractionHandler
{
public:
    virtual ~InteractionHandler();
    // Asks for a password (and possibly a user name) for `database`. Returns false on Cancel.
    virtual bool login(const QString &database, QString &userName, QString &password) = 0;
};
VANDRA_EXPORT void setInteractionHandler(InteractionHandler *handler);   // not owned
VANDRA_EXPORT InteractionHandler *interactionHandler();

// A bookmark (or row identity) that is one 64-bit number, a rowid or an ordinal: eight bytes,
// big-endian. False from the decoder when the bytes are not one.
inline QByteArray numberBookmark(qint64 n)
{
    QByteArray b(8, Qt::Uninitialized);
    qToBigEndian(n, b.data());
    return b;
}
inline bool numberFromBookmark(const QByteArray &b, qint64 *n)
{
    if (b.size() != 8)
        return false;
    *n = qFromBigEndian<qint64>(b.constData());
    return true;
}

class VANDRA_EXPORT Cursor
{
public:
    virtual ~Cursor();

    virtual const QVector<FieldDesc> &fields() const = 0;
    // Indexes of the table behind a table cursor; empty for query cursors.
    virtual QVector<IndexDesc> indexes() const { return {}; }

    // Changes the order, staying on the current record when there is one.
    virtual void setOrder(const OrderSpec &order) = 0;
    virtual OrderSpec order() const = 0;

    // Navigation. Each returns true when the cursor then stands on a record. When it returns false
    // the cursor stands on the crack before the first (first/prior) or after the last (last/next)
    // record and current() is empty.
    virtual bool first() = 0;
    virtual bool last() = 0;
    virtual bool next() = 0;
    virtual bool prior() = 0;
    virtual bool hasCurrent() const = 0;
    virtual const Values &current() const = 0;

    // Opaque identity of the current record, valid across order changes and for the cursor's life.
    virtual QByteArray bookmark() const = 0;
    // Returns false (cursor unchanged) when the record no longer exists.
    virtual bool gotoBookmark(const QByteArray &bookmark) = 0;

    // FindNearest/FindKey on the current order; `key` may have fewer values than the order has fields.
    // One seek, never a scan.
    virtual bool seek(const Values &key, SeekMode mode) = 0;
    // First record, in the current order, whose `fields` match `values`. False (cursor unchanged)
    // when none does. Drivers push this down (a WHERE clause) where they can.
    virtual bool locate(const QStringList &fields, const Values &values, const LocateOptions &options) = 0;

    // Positional access, 1-based. recordCount() is exact; estimatedCount() is cheap and may be off.
    virtual qint64 recordCount() = 0;
    virtual qint64 estimatedCount() { return recordCount(); }
    virtual qint64 recNo() = 0;                 // 0 when not on a record
    virtual bool moveToRecNo(qint64 recNo) = 0;
    // Reads `count` records starting at `firstRecNo` without moving the cursor. Returns fewer at the end.
    virtual void fetchWindow(qint64 firstRecNo, int count, QVector<Values> &rows) = 0;
    // False when recNo() would first have to read the positions of the whole order (a keyset cursor
    // that came to its record by a seek): a caller that only shows records near the current one can
    // use fetchNear instead.
    virtual bool recNoKnown() { return true; }
    // Reads up to `count` records starting `offset` records from the current one (negative: before
    // it; 0: the current record first) without moving the cursor. Returns the offset of the first
    // record read, greater than `offset` when the order starts later; fewer records at its end. On a
    // crack it reads nothing and returns `offset`.
    virtual qint64 fetchNear(qint64 offset, int count, QVector<Values> &rows);

    // Editing; query cursors are read-only (canModify() false, the calls throw).
    virtual bool canModify() const { return false; }
    // Whether an insert stores a value given for an autoincrement field (a copy carrying the numbers
    // of its source over) and later inserts still number from the highest value stored.
    virtual bool keepsGivenAutoInc() const { return false; }
    // Inserts and stands on the new record. Null values for autoincrement fields are filled in.
    virtual void insertRecord(const Values &values) = 0;
    virtual void updateRecord(const Values &values) = 0;   // the current record
    // Deletes the current record and stands on the one after it (or before it at the end).
    virtual void deleteRecord() = 0;
    // Re-reads the current record and drops cached windows (others may have changed the table).
    virtual void refresh() = 0;
    // Makes pending changes durable (the engine's save-changes call).
    virtual void flush() {}
};

// What a connection can do. Tests, docs/field-types.md and the structure editor read this instead of
// tables of their own; the generic driver suite checks every claim against createTable.
struct Capabilities {
    QVector<TFieldType> creatableTypes;     // field types createTable accepts (every other is refused)
    TIndexOptions indexOptions;             // options an index made by createTable may carry
    bool descendingFields = false;          // IndexDesc::descFields: some fields of an index descending
    bool autoIncOutsidePrimaryKey = false;  // an ftAutoInc field next to a primary index on other fields
    bool transactions = false;              // startTransaction/commit/rollback
    bool scrollableQueries = false;         // query cursors step back, position (recNo) and bookmark
    // openTable orders by an expression index named in OrderSpec::indexName (fields left empty):
    // the desktop tables' own index files.
    bool expressionIndexOrders = false;
};

class VANDRA_EXPORT Connection
{
public:
    virtual ~Connection();

    virtual QString driverName() const = 0;     // "SQLITE", "POSTGRES", "STANDARD"
    virtual Capabilities capabilities() const = 0;
    // What `table` would be created with: a folder of desktop tables holds several formats, told by the
    // file name's extension (capabilities() answers for a name without one); other engines hold one.
    virtual Capabilities capabilitiesFor(const QString &table) const
    {
        Q_UNUSED(table);
        return capabilities();
    }

    // Table names, sorted case-insensitively. `pattern` is a wildcard ("*", "Cust*"; empty = all);
    // `withExtensions` adds the file extension for desktop tables (ignored by SQL servers).
    virtual QStringList tableNames(const QString &pattern, bool withExtensions, bool systemTables) = 0;
    virtual bool tableExists(const QString &table) = 0;
    virtual TableDesc describeTable(const QString &table) = 0;

    virtual std::unique_ptr<Cursor> openTable(const QString &table, const OrderSpec &order, bool readOnly) = 0;
    // Runs a statement that returns rows. `params` bind to ? placeholders (:name is not supported).
    virtual std::unique_ptr<Cursor> openQuery(const QString &sql, const Values &params) = 0;
    // Runs a statement that returns no rows; returns the rows affected (-1 when unknown).
    virtual qint64 execSql(const QString &sql, const Values &params) = 0;

    // Creates a table from field and index definitions; throws if it exists already. A field type or
    // index option the engine cannot hold is refused with a message naming it; nothing is created then.
    virtual void createTable(const TableDesc &desc) = 0;
    virtual void deleteTable(const QString &table) = 0;

    virtual void startTransaction() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual bool inTransaction() const = 0;

    // SQL text forms for this engine's dialect.
    virtual QString quoteIdentifier(const QString &name) const = 0;
    // One string literal, quote characters doubled: no value can end the literal early.
    virtual QString quoteString(const QString &value) const = 0;

    // Progress reports of long operations (queries, copies, table creation) go to `fn`.
    void setProgressHandler(ProgressFn fn) { m_progress = std::move(fn); }
    const ProgressFn &progressHandler() const { return m_progress; }
    // Asks the running statement to stop; callable from any thread.
    virtual void cancel() {}

    // A new connection to the same database, as this one was made (a worker's own connection: the
    // background opening of a query runs on one, so the connection a grid paints from stays free).
    // It has this connection's progress handler, and sees only committed data. Throws
    // EDatabaseError when this connection cannot be made again (an in-memory database, a handle
    // opened elsewhere).
    virtual std::unique_ptr<Connection> clone() const;

protected:
    // Reports progress; throws EDBEngineError "Operation aborted" when the handler answers abort.
    void reportProgress(int percent, const QString &message);

private:
    friend std::unique_ptr<Connection> connect(const QString &, const QMap<QString, QString> &);
    ProgressFn m_progress;
    // How connect() made this connection, for clone(). Alias parameters only: never a password.
    QString m_madeByDriver;
    QMap<QString, QString> m_madeWith;
};

// Driver registry. Parameters are the alias parameters ("PATH", "DATABASE NAME", "SERVER NAME",
// "PORT", "USER NAME", ...), keys upper-case. Never a password.
using ConnectFn = std::function<std::unique_ptr<Connection>(const QMap<QString, QString> &params)>;
VANDRA_EXPORT void registerDriver(const QString &name, ConnectFn connect);
// A driver of a server that logs in also takes a password given for one connect (from a login prompt,
// an OnLogin handler or a run-time parameter of the database component). It travels beside the
// parameters, never in them, so that nothing that stores, shows or logs parameters can leak it; the
// driver uses it for that connect only and keeps no copy.
using LoginConnectFn = std::function<std::unique_ptr<Connection>(const QMap<QString, QString> &params, const QString &password)>;
VANDRA_EXPORT void registerLoginDriver(const QString &name, LoginConnectFn connect);
struct VANDRA_EXPORT DriverRegistry {
    static DriverRegistry &instance();
    QMutex mutex;
    QMap<QString, ConnectFn> drivers;
    QMap<QString, LoginConnectFn> loginDrivers;
};
VANDRA_EXPORT QStringList driverNames();
// Throws EDatabaseError when no driver has that name.
VANDRA_EXPORT std::unique_ptr<Connection> connect(const QString &driverName, const QMap<QString, QString> &params);
// The same with a password for this connect. An empty password is none; a driver without a login
// (an embedded engine) ignores it.
VANDRA_EXPORT std::unique_ptr<Connection> connect(const QString &driverName, const QMap<QString, QString> &params,
                                                  const QString &password);
// connect(), driverNames() and registerBuiltinDrivers() live in the drivers module (engine/drivers),
// which links every driver; registerBuiltinDrivers registers SQLITE, POSTGRES and STANDARD, once.
VANDRA_EXPORT void registerBuiltinDrivers();

// Guard every public call of a connection (and of its cursors) with one of these, constructed on the
// connection's guard state. A second thread entering while another is inside gets EDatabaseError.
class VANDRA_EXPORT ThreadGuardState
{
public:
    void enter();
    void leave() noexcept;

private:
    std::recursive_mutex m_mutex;
};

class ConnectionGuard
{
public:
    explicit ConnectionGuard(ThreadGuardState &state) : m_state(state) { m_state.enter(); }
    ~ConnectionGuard() { m_state.leave(); }
    ConnectionGuard(const ConnectionGuard &) = delete;
    ConnectionGuard &operator=(const ConnectionGuard &) = delete;

private:
    ThreadGuardState &m_state;
};

// Wildcard match of table-name patterns: '*' any run, '?' one character, case-insensitive.
VANDRA_EXPORT bool matchesPattern(const QString &name, const QString &pattern);

} // namespace vandra::engine
