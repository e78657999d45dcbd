// The sidecar file of a desktop table, "<table file name>.vdx" beside it ("Parts.db.vdx",
// "Parts.dbf.vdx", "Notes.txt.vdx"): what a table file cannot hold itself and the engine must give back
// when the table is opened again — index definitions the format keeps no index file for, and the
// declared field types where the format stores several of them the same way.
//
// Contents: UTF-8 JSON, an object
//   { "indexes": [ {"name": "ByName", "fields": "Name;City", "expression": "", "descFields": "",
//                   "options": ["ixUnique", "ixCaseInsensitive"]} ],
//     "fields":  [ {"name": "Qty", "type": "ftSmallint", "size": 0, "precision": 0, "required": false} ] }
//     "codePage": 866 }
// Option names are those of TIndexOption, type names those of fieldTypeName(). "fields" and
// "codePage" (set where a table's header names no code page, or a wrong one) may be absent.
// A missing sidecar means nothing to add; a present but malformed one is an EDBEngineError naming the
// file. Written with fs::atomicWrite, so it is the old one or the new one, never torn.
// Internal to the engine: the header is not installed and the shared library exports none of it.
#pragma once

#include "platform/engine/Types.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace vandra::engine {

struct TableSidecar {
    QVector<IndexDesc> indexes;
    QVector<FieldDesc> fields;   // empty when the codec keeps no declared types
    int codePage = 0;            // the table's text is in this code page whatever its header says; 0: none set
};

QString sidecarPath(const QString &tablePath);
QByteArray formatSidecar(const TableSidecar &sidecar);
TableSidecar parseSidecar(const QByteArray &json, const QString &fileName);
// Returns false (and leaves *out alone) when the table has no sidecar.
bool readSidecar(const QString &tablePath, TableSidecar *out);
// Writes the sidecar, or removes it when `sidecar` holds nothing.
void writeSidecar(const QString &tablePath, const TableSidecar &sidecar);

} // namespace vandra::engine
