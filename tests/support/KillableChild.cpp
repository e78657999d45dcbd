#include "support/KillableChild.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

namespace vandra::test {

namespace {
constexpr int kProgressFd = 3;
constexpr const char *kProgressVar = "VANDRA_CHILD_PROGRESS_FD";
} // namespace

KillableChild::KillableChild(const QString &testName, const QMap<QString, QString> &env)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> args = {"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                     "--gtest_filter=" + testName.toStdString()};
    std::vector<std::string> envs;
    for (char **e = environ; *e; ++e)
        envs.emplace_back(*e);
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        envs.push_back((it.key() + QLatin1Char('=') + it.value()).toStdString());
    std::string progress = kProgressVar;   // appended in steps: GCC 12 misreads the chained form
    progress += '=';
    progress += std::to_string(kProgressFd);
    envs.push_back(std::move(progress));
    std::vector<char *> argv, envp;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto &e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], kProgressFd);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return;
    }
    m_pid = pid;
    m_progress = fds[0];
}

KillableChild::~KillableChild()
{
    kill();
    if (m_progress >= 0)
        ::close(m_progress);
}

bool KillableChild::waitStep()
{
    char c;
    for (;;) {
        const ssize_t r = ::read(m_progress, &c, 1);
        if (r == 1)
            return true;
        if (r < 0 && errno == EINTR)
            continue;
        return false;
    }
}

void KillableChild::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

void KillableChild::step()
{
    static const int fd = qEnvironmentVariableIntValue(kProgressVar);
    if (fd <= 0)
        return;
    const char c = '.';
    // A parent that has gone away ends the child: it has no other way to stop.
    for (;;) {
        if (::write(fd, &c, 1) == 1)
            return;
        if (errno != EINTR)
            ::_exit(1);
    }
}

QString KillableChild::childEnv(const char *name)
{
    if (!qEnvironmentVariableIsSet(kProgressVar))
        return QString();
    return qEnvironmentVariable(name);
}

} // namespace vandra::test
