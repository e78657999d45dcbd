// The "<table>.vdx" sidecar of a dBASE table: the index definitions of the table and the field types it
// was created with. Format: see DbfTable.h.
#pragma once

#include "platform/engine/Types.h"
#include "platform/engine/desktop/dbase/DbfTable.h"

namespace vandra::engine::dbf {

struct SidecarField {
    FieldDesc desc;
    DbfFieldSpec spec;
};

struct Sidecar {
    QVector<SidecarField> fields;
    QVector<IndexDesc> indexes;
};

// "Parts.dbf" -> "Parts.vdx"
QString sidecarPath(const QString &tablePath);
QByteArray encodeSidecar(const Sidecar &sidecar);
// Returns false when there is no sidecar; throws EDBEngineError naming the sidecar when it is malformed.
bool readSidecar(const QString &path, Sidecar *sidecar);

} // namespace vandra::engine::dbf
