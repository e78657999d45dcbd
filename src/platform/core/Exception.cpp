#include "platform/core/Exception.h"

// Out of line so that the vtable and type information live in one place: catching across the shared
// library boundary needs one definition of each exception type.
Exception::~Exception() = default;
