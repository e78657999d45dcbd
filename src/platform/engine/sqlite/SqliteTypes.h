// Internal to the SQLITE driver: the mapping between the host's field types and SQLite declared
// types, and the conversions between engine values (QVariant, see Types.h) and stored values.
// A "stored value" is a QVariant holding one of SQLite's storage classes: null, qlonglong, double,
// QString (TEXT) or QByteArray (BLOB).
#pragma once

#include "platform/engine/Types.h"

#include <QVariant>
#include <sqlite3.h>

namespace vandra::engine::sqlitedrv {

// The declared type to create a column of `field` with, without constraints. Throws EDBEngineError
// naming the field for ftUnknown and ftCursor.
QString declaredType(const FieldDesc &field);

// The field description of a column from its declared type. `isAutoInc` marks an INTEGER PRIMARY KEY
// AUTOINCREMENT column.
FieldDesc fieldFromDeclaredType(const QString &name, const QString &declType, bool notNull, bool isAutoInc);

// Converts an engine value into the stored value for a field of `type`. Returns false when the value
// does not convert (text that is no number, for instance).
bool toStored(const QVariant &value, TFieldType type, QVariant *stored);
// Converts a statement parameter by its own type (QDate → 'YYYY-MM-DD', bool → 0/1 ...).
QVariant paramToStored(const QVariant &value);

void bindStored(sqlite3_stmt *stmt, int index, const QVariant &stored);
QVariant readStored(sqlite3_stmt *stmt, int column);
// Where a value is read, for the error about a stored value that does not decode: the field's name
// and the row (a table's rowid, or the row's number in a query result).
struct ReadPlace {
    enum Kind { Unknown, Rowid, ResultRow };
    const QString *field = nullptr;
    Kind kind = Unknown;
    qint64 row = 0;
};

// Reads column `column` as an engine value of `type`; ftUnknown reads by the storage class. A date,
// time or timestamp that does not decode throws EDBEngineError naming the field and the row of `where`.
QVariant readValue(sqlite3_stmt *stmt, int column, TFieldType type, const ReadPlace &where = {});

QString formatDate(const QDate &d);
QString formatTime(const QTime &t);
QString formatDateTime(const QDateTime &dt);

} // namespace vandra::engine::sqlitedrv
