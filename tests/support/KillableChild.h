// A copy of the running test executable, started to run one (disabled) test as a child process that a
// test kills at a moment it picks: the child writes one byte to its progress pipe at each step, and
// the parent reads as many steps as it wants to let pass, then kills. No sleeping: the moment of the
// kill is set by the child's own progress.
#pragma once

#include <QMap>
#include <QString>

#include <sys/types.h>

namespace vandra::test {

class KillableChild
{
public:
    // Runs `testName` ("Suite.DISABLED_Name") in a new process with `env` added to the environment.
    KillableChild(const QString &testName, const QMap<QString, QString> &env);
    ~KillableChild();   // kills and reaps a child still running
    KillableChild(const KillableChild &) = delete;
    KillableChild &operator=(const KillableChild &) = delete;

    bool started() const { return m_pid > 0; }
    // Waits for the child's next progress byte; false when the child ended without one.
    bool waitStep();
    // SIGKILL, then reaps the child.
    void kill();

    // In the child: the step the parent counts (one byte to the progress pipe). A no-op outside a child.
    static void step();
    // The value of `name` that the parent gave the child; empty outside a child.
    static QString childEnv(const char *name);

private:
    pid_t m_pid = -1;
    int m_progress = -1;
};

} // namespace vandra::test
