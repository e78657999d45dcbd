// The host thread class's synchronised call: run a function on the main (user-interface) thread and
// wait for it. Called on the main thread, the function runs directly. An exception thrown inside is
// carried back and rethrown in the calling thread, with its own type (an EDatabaseError stays one).
//
// Contract: the main thread must be running its event loop (or come back to it); a main thread that
// waits for the calling worker (QThread::wait) while the worker synchronises deadlocks, as it would
// with the host. Without an application object this throws Exception.
#pragma once

#include "platform/core/vandra_export.h"

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace vandra {

VANDRA_EXPORT void Synchronize(const std::function<void()> &fn);

// Returns the function's result: `int n = Synchronize([&] { return list->count(); });`
template <typename F>
    requires(!std::is_void_v<std::invoke_result_t<F &>>)
auto Synchronize(F &&fn) -> std::invoke_result_t<F &>
{
    std::optional<std::invoke_result_t<F &>> result;
    Synchronize(std::function<void()>([&] { result.emplace(fn()); }));
    return std::move(*result);
}

} // namespace vandra
