// The package's main registration procedure: its component classes on the palette pages "Bonus" and
// "Vandra", and its property and component editors, with the design tool's registry
// (platform/design). Design tools call it (through RegisterPackage, which also runs the units' own
// procedures); applications never do.
#pragma once

#include "platform/core/vandra_export.h"

namespace ZoltReg {
// In this order: the "Bonus" page (one call with its classes), the "Vandra" page (one call), property
// editors 1 to 15, the three component editors, property editors 16 to 18.
VANDRA_EXPORT void Register();
} // namespace ZoltReg
