// Registers the drivers that ship with the library. Each driver folder exposes one registration
// function; this is the only place that names them.
#include "platform/engine/Driver.h"

#include <mutex>

namespace vandra::engine {

void registerBuiltinDrivers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Each driver adds its line here as it lands, e.g. registerSqliteDriver();
    });
}

} // namespace vandra::engine
