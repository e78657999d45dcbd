// Crash tests: run a piece of work in a forked child whose file layer kills it (SIGKILL) at its Nth
// file call, so the parent can check what a crash at exactly that moment leaves on disk.
#pragma once

#include "platform/core/FileLayer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace vandra::test {

enum class ChildEnd { Killed, Finished, Failed };

// The child catches everything: an exception there must not run the parent's test teardown twice.
inline ChildEnd runKilledAt(int nthCall, const std::function<void()> &work)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return ChildEnd::Failed;
    }
    if (pid == 0) {
        int code = 0;
        try {
            fs::FaultInjection::crashAt(nthCall);
            work();
            fs::FaultInjection::disarm();
        } catch (...) {
            code = 3;
        }
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        return ChildEnd::Killed;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return ChildEnd::Finished;
    return ChildEnd::Failed;
}

// How many file calls `work` makes, counted in this process.
inline int countFileCalls(const std::function<void()> &work)
{
    fs::FaultInjection::countOnly();
    try {
        work();
    } catch (...) {
        fs::FaultInjection::disarm();
        throw;
    }
    const int n = fs::FaultInjection::calls();
    fs::FaultInjection::disarm();
    return n;
}

} // namespace vandra::test
