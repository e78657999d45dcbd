// The index-definition sidecar of a text table, "<table>.vdx": text tables have no indexes of their
// own, so the definitions a table was created with are kept here and given back by indexes().
//
// Contents: UTF-8 JSON, a list with one object per index definition, in definition order:
//   [ {"name": "ByName", "fields": "Name;City", "expression": "", "descFields": "",
//      "options": ["ixUnique", "ixCaseInsensitive"]} ]
// Option names are those of TIndexOption. A missing sidecar means no index definitions; a present
// but malformed one is an EDBEngineError naming the file.
#pragma once

#include "platform/engine/Types.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace vandra::engine {

VANDRA_EXPORT QByteArray formatIndexSidecar(const QVector<IndexDesc> &indexes);
VANDRA_EXPORT QVector<IndexDesc> parseIndexSidecar(const QByteArray &json, const QString &fileName);

} // namespace vandra::engine
