// Leftovers of killed writers: the temporary files of atomic replaces whose owner is gone are swept
// when their folder or file is next opened, and a live writer's file is never touched.
#include "platform/core/FileLayer.h"

#include "support/KillableChild.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace vandra;

namespace {

// The id of a process that has run and ended.
qint64 deadPid()
{
    pid_t pid = -1;
    char arg0[] = "true";
    char *argv[] = {arg0, nullptr};
    if (::posix_spawnp(&pid, "true", nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList leftoversIn(const test::TempDir &dir, const QString &keep)
{
    QStringList out = dir.entries();
    out.removeAll(keep);
    return out;
}

} // namespace

TEST(Leftovers, OnlyFilesOfGoneOwnersAreSwept)
{
    const qint64 dead = deadPid();
    ASSERT_GT(dead, 0);
    const QString self = QString::number(::getpid());
    struct Case {
        const char *label;
        QString name;
        bool locked;        // a live descriptor holds the owner's lock
        int ageHours;
        bool swept;
    } cases[] = {
        {"dead owner, unlocked", QStringLiteral(".Parts.db.%1.0badcafe.tmp").arg(dead), false, 0, true},
        {"dead owner id, but the lock is held", QStringLiteral(".Parts.db.%1.0000beef.tmp").arg(dead), true, 0, false},
        {"this process's own", QStringLiteral(".Parts.db.%1.12345678.tmp").arg(self), false, 0, false},
        {"older form, unchanged for two hours", QStringLiteral(".Parts.db.89abcdef.tmp"), false, 2, true},
        {"older form, written just now", QStringLiteral(".Parts.db.01234567.tmp"), false, 0, false},
        {"older form, old but locked", QStringLiteral(".Parts.db.fedcba98.tmp"), true, 2, false},
        {"not ours: no number", QStringLiteral(".Parts.db.tmp"), false, 2, false},
        {"not ours: other suffix", QStringLiteral(".Parts.db.%1.0badcafe.bak").arg(dead), false, 2, false},
        {"a table", QStringLiteral("Parts.db"), false, 2, false},
    };
    test::TempDir dir;
    std::vector<int> locks;
    for (const Case &c : cases) {
        writeBytes(dir.file(c.name), "x");
        if (c.ageHours) {
            QFile f(dir.file(c.name));
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600 * c.ageHours), QFileDevice::FileModificationTime));
        }
        if (c.locked) {
            const int fd = ::open(QFile::encodeName(dir.file(c.name)).constData(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
            locks.push_back(fd);
        }
    }
    int expected = 0;
    for (const Case &c : cases)
        expected += c.swept ? 1 : 0;
    EXPECT_EQ(fs::sweepLeftovers(dir.path()), expected);
    for (const Case &c : cases)
        EXPECT_EQ(!QFile::exists(dir.file(c.name)), c.swept) << c.label;
    for (int fd : locks)
        ::close(fd);
    // Once nobody holds the lock, the dead owner's file goes at the next open.
    EXPECT_EQ(fs::sweepLeftovers(dir.path()), 2);
}

TEST(Leftovers, SweepingOneFileLeavesTheOthersOfTheFolder)
{
    const qint64 dead = deadPid();
    test::TempDir dir;
    const QString mine = QStringLiteral(".a.Var.%1.00000001.tmp").arg(dead);
    const QString other = QStringLiteral(".b.Var.%1.00000002.tmp").arg(dead);
    writeBytes(dir.file(mine), "x");
    writeBytes(dir.file(other), "x");
    EXPECT_EQ(fs::sweepLeftoversOf(dir.file(QStringLiteral("a.Var"))), 1);
    EXPECT_FALSE(QFile::exists(dir.file(mine)));
    EXPECT_TRUE(QFile::exists(dir.file(other)));
    // An atomic replace of b.Var is an open of b.Var: it sweeps b's leftover on the way.
    fs::atomicWrite(dir.file(QStringLiteral("b.Var")), "new");
    EXPECT_FALSE(QFile::exists(dir.file(other)));
    EXPECT_EQ(leftoversIn(dir, QStringLiteral("b.Var")), QStringList());
}

TEST(Leftovers, AMissingOrUnreadableFolderIsNoError)
{
    EXPECT_EQ(fs::sweepLeftovers(QStringLiteral("/nonexistent/folder/for/sure")), 0);
    EXPECT_EQ(fs::sweepLeftoversOf(QStringLiteral("/nonexistent/folder/x.Var")), 0);
}

// The child: replaces a 1 MiB file again and again, one progress step before each replace, until it is
// killed. Each generation's bytes are all one value, so a torn file shows. With a pause chunk set, the
// first replace stops after writing that chunk of its temporary file, reports a step and waits there
// to be killed, so that the kill surely falls inside a replace.
TEST(LeftoversChild, DISABLED_ReplacesUntilKilled)
{
    const QString target = test::KillableChild::childEnv("VANDRA_LEFTOVER_TARGET");
    if (target.isEmpty())
        GTEST_SKIP() << "runs only as the child of LeftoversKill";
    const int pauseAt = test::KillableChild::childEnv("VANDRA_LEFTOVER_PAUSE_AT").toInt();
    constexpr int Chunk = 1 << 16, Chunks = 16;
    for (int gen = 0;; ++gen) {
        test::KillableChild::step();
        const QByteArray chunk(Chunk, char('a' + gen % 26));
        fs::atomicReplace(target, [&](fs::File &f) {
            for (int c = 0; c < Chunks; ++c) {
                f.writeAt(std::int64_t(c) * Chunk, chunk.constData(), Chunk);
                if (gen == 0 && c + 1 == pauseAt) {
                    test::KillableChild::step();
                    for (;;)
                        ::pause();
                }
            }
        });
    }
}

TEST(LeftoversKill, AHundredKilledReplacesLeaveAtMostOneLeftoverAndAWholeFile)
{
    test::TempDir dir;
    const QString target = dir.file(QStringLiteral("big.dat"));
    fs::atomicWrite(target, QByteArray(1 << 20, 'a'));
    int maxLeftovers = 0, killedMidReplace = 0;
    for (int kill = 0; kill < 100; ++kill) {
        // Even kills fall inside the first replace, after chunk 1 to 16 of its temporary file; odd
        // kills after 1 to 3 replaces, wherever the timing puts them.
        const bool paused = kill % 2 == 0;
        const int pauseAt = paused ? 1 + (kill / 2) % 16 : 0;
        test::KillableChild child(QStringLiteral("LeftoversChild.DISABLED_ReplacesUntilKilled"),
                                  {{QStringLiteral("VANDRA_LEFTOVER_TARGET"), target},
                                   {QStringLiteral("VANDRA_LEFTOVER_PAUSE_AT"), QString::number(pauseAt)}});
        ASSERT_TRUE(child.started());
        const int steps = paused ? 2 : 1 + kill % 3;
        for (int s = 0; s < steps; ++s)
            ASSERT_TRUE(child.waitStep()) << "the child ended early at kill " << kill;
        child.kill();
        const QStringList left = leftoversIn(dir, QStringLiteral("big.dat"));
        maxLeftovers = std::max(maxLeftovers, int(left.size()));
        killedMidReplace += left.isEmpty() ? 0 : 1;
        ASSERT_LE(left.size(), 1) << "after kill " << kill << ": " << left.join(QLatin1Char(' ')).toStdString();
        if (paused)
            EXPECT_EQ(left.size(), 1) << "a kill inside a replace left no temporary file at kill " << kill;
        // The file is one whole generation: the old one or the new one.
        const QByteArray bytes = fs::readFile(target);
        ASSERT_EQ(bytes.size(), 1 << 20) << "after kill " << kill;
        ASSERT_EQ(bytes.count(bytes.front()), bytes.size()) << "a torn file after kill " << kill;
    }
    EXPECT_GE(killedMidReplace, 50);
    EXPECT_LE(maxLeftovers, 1);
    // The next open of the folder takes the last one too.
    fs::sweepLeftovers(dir.path());
    EXPECT_EQ(leftoversIn(dir, QStringLiteral("big.dat")), QStringList());
}
