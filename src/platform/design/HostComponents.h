// The host's own components that a design tool offers beside the package's palette: the data-access
// components (TDataSource, TTable, TQuery, TDatabase) that the package's components refer to. They
// are on no page of the package's palette; registerHostComponents() makes them readable from form
// files, and design tools list them with the registered classes.
#pragma once

#include "platform/design/DesignRegistry.h"

namespace vandra::design {

VANDRA_EXPORT QList<TComponentClass> hostComponentClasses();
// Registers the host components for form files (idempotent).
VANDRA_EXPORT void registerHostComponents();

} // namespace vandra::design
