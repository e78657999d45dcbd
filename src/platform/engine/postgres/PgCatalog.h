// What the POSTGRES driver knows about a table from the server's catalog: its columns with the field
// types of the engine, its indexes, and the columns that identify a row (primary key, else a unique
// key over NOT NULL columns, else the physical row address ctid). Also the reverse direction: column
// DDL for each engine field type.
//
// Field types the server has no type of its own for (ftWord, ftBytes, ftVarBytes, ftGraphic,
// ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary) are stored as their nearest server type and
// marked with a column comment "vandra:<type>[:<size>]", so a table created here is described back
// with the types it was created with.
#pragma once

#include "platform/engine/postgres/PgSession.h"
#include "platform/engine/Types.h"

#include <QString>
#include <QVector>
#include <memory>

namespace vandra::engine::pg {

struct Column {
    QString name;
    QByteArray sql;        // quoted identifier
    Oid type = 0;          // base type (domains resolved)
    int typmod = -1;       // of the base type (a domain's own when it has one)
    int attnum = 0;        // the column's number in the table
    QByteArray castType;   // the declared type, for casting parameters ("character varying")
    bool notNull = false;
    bool autoInc = false;
    FieldDesc desc;
};

struct TableInfo {
    Oid oid = 0;
    char relkind = 'r';
    QString schema;
    QString name;
    QByteArray qualified;               // "schema"."table"
    QByteArray version;                 // of its catalog rows, when found by its exact name (see checkStatement)
    QVector<Column> columns;
    QVector<FieldDesc> fields;
    QVector<IndexDesc> indexes;
    QVector<int> identity;              // columns that identify a row; empty with useCtid
    bool useCtid = false;
    bool keyed = false;                 // identity is a primary or unique key
    bool writable() const { return relkind == 'r' || relkind == 'p'; }
    int columnIndex(const QString &name) const;   // exact, then case-insensitive; -1 if none
};

// Loads a table by the name a user gives: exact or case-insensitive relation name on the search path,
// else "schema.table". Returns null when there is none. `onSearchPath` tells whether the name was found
// as a plain name on the search path (what checkStatement looks up).
std::shared_ptr<TableInfo> loadTable(Session &session, const QString &name, bool *onSearchPath = nullptr);

// Descriptions are remembered per database and user across connections, and each use checks that the
// remembered one is still current: checkStatement looks the table's exact name up on the search path
// again and reads the version of its catalog rows; stillCurrent compares both with the description.
// A table another session altered, dropped, renamed or shadowed is thus read afresh, at the price of
// one small statement (which can travel in the same round trip as the first rows). Only descriptions
// found by their exact name on the search path are remembered (rememberTable's caller sees to that).
Statement checkStatement(Session &session, const TableInfo &info);
bool stillCurrent(const TableInfo &info, const Result &check);
std::shared_ptr<const TableInfo> rememberedTable(Session &session, const QString &name);
// Remembers `info` for `name` (null: forgets it).
void rememberTable(Session &session, const QString &name, std::shared_ptr<const TableInfo> info);
// Loads the description of `name` from the catalog and remembers it when it may be (see above);
// throws EDBEngineError (42P01) when there is no such table.
std::shared_ptr<const TableInfo> describeAfresh(Session &session, const QString &name);

// The cheaper proof a read-only open travels with: whether `rows`, a result of a statement that selects
// every column of the table by `*` first (TableCursor::firstStatement), shows the columns of the
// description: from the same relation, in the same order, with the same names, numbers, base types
// and type modifiers, and no others. It names no catalog, so it costs no planning. What it cannot see
// (NOT NULL, defaults and identity columns, comments, indexes and so the row identity, and a relation
// of the same name that now comes first on the search path) is left to checkStatement.
bool shapeMatches(const TableInfo &info, const Result &rows);

// Server type of one result column as an engine field description.
// A query's result column. An expression (not a table's column) is typed as users expect it:
// COUNT(*) and other bigint expressions an integer, text expressions a string.
FieldDesc describeResultColumn(const QString &name, Oid type, int typmod, bool fromTable);

// "<type DDL> [constraints]" of a column for a field description; throws EDatabaseError naming the field
// when the type cannot be created. `tag` receives the comment to put on the column (or empty).
QString columnDdl(Session &session, const FieldDesc &field, QString *tag);

} // namespace vandra::engine::pg
