// The one helper behind the move buttons and drops of the builder's paired lists (tables, fields,
// sort fields): moves items from one list to the other, keeping their order.
#pragma once

#include "platform/core/vandra_export.h"

class QListWidget;

namespace vandra::qb {

enum class TQBMove { Selected, All };

// Moves the selected items (or all items) of `source` to the end of `dest`. Nothing selected moves
// nothing.
VANDRA_EXPORT void MoveBetweenLists(QListWidget *source, QListWidget *dest, TQBMove which);

} // namespace vandra::qb
