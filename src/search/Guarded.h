// The one way this subsystem's code is entered from Qt (a connected signal, an event override): the
// call runs guarded, so an exception it raises is shown in the application's error box instead of
// unwinding through Qt.
#pragma once

#include "platform/core/Application.h"

#include <QStringLiteral>
#include <exception>
#include <utility>

namespace vandra::search {

// The platform's one guarded entry, under this subsystem's name.
template <typename F>
void guarded(F &&call) noexcept
{
    vandra::guardedCall(std::forward<F>(call));
}

} // namespace vandra::search
