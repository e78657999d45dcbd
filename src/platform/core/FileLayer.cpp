/*
 * Carries out the platform's file operations on POSIX descriptors and puts fault injection and the
 * rollback journal in front of them. A changing call (write, truncate, rename, remove) passes the
 * fault check, settles pages held in memory, lets the thread's current journal save what will be
 * lost, and only then makes the system call; that order is what keeps a rollback possible. Reads
 * and sizes go to the disk first and are then corrected with held pages. Whole-file replacement
 * builds on these calls with a locked temporary file beside the target, and sweeping removes such
 * files once their owners are gone. The fault counters are shared by all threads, while the
 * current journal is per thread.
 */
#include "platform/core/FileLayer.h"
#include "platform/core/Exception.h"
#include "platform/core/FileJournal.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <atomic>
#include <limits>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vandra::fs {

namespace {

std::atomic<int> g_armed{0};      // 0 off, 1 counting, 2 failing, 3 crashing
// Counts checks while armed; disarm() leaves it alone, so the total can still be read afterwards.
std::atomic<int> g_calls{0};
std::atomic<int> g_failAt{0};
std::atomic<bool> g_forever{false};
std::atomic<std::int64_t> g_bytesRead{0};

// Takes the error number by value, so a caller's errno is captured before building the message can
// change it. The number also travels in the exception.
[[noreturn]] void fail(const char *operation, const QString &path, int err)
{
    throw EInOutError(QStringLiteral("Cannot %1 file %2: %3")
                          .arg(QString::fromLatin1(operation), QDir::toNativeSeparators(path),
                               QString::fromLocal8Bit(std::strerror(err))),
                      err);
}

QByteArray native(const QString &path) { return QFile::encodeName(path); }

} // namespace

void FaultInjection::failAt(int nthCall, bool always)
{
    g_calls = 0;
    g_bytesRead = 0;
    g_failAt = nthCall;
    g_forever = always;
    // Armed last: a thread that sees the new mode also sees the counters already reset.
    g_armed = 2;
}

void FaultInjection::countOnly()
{
    g_calls = 0;
    g_bytesRead = 0;
    g_failAt = 0;
    g_armed = 1;
}

void FaultInjection::crashAt(int nthCall)
{
    g_calls = 0;
    g_failAt = nthCall;
    g_forever = false;
    g_armed = 3;
}

void FaultInjection::disarm() { g_armed = 0; }

int FaultInjection::calls() { return g_calls; }

std::int64_t FaultInjection::bytesRead() { return g_bytesRead; }

// With failAt(3, true) the first two checks pass and the third and later ones throw EIO; with
// false only the third throws. The increment is atomic, so two threads never get the same number
// and a single failure hits one call.
void FaultInjection::check(const char *operation, const QString &path)
{
    const int armed = g_armed.load();
    if (armed == 0)
        return;
    const int n = ++g_calls;
    // SIGKILL cannot be caught, so no destructor or rollback runs and the files stay as they are
    // at this moment.
    if (armed == 3 && n == g_failAt)
        ::kill(::getpid(), SIGKILL);
    if (armed == 2 && (n == g_failAt || (g_forever && n > g_failAt)))
        fail(operation, path, EIO);
}

// A close error is lost here, since a destructor must not throw; call close() where it matters.
File::~File()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

File::File(File &&other) noexcept
    : m_fd(other.m_fd), m_path(std::move(other.m_path)), m_dev(other.m_dev), m_ino(other.m_ino)
{
    // The source gives up the descriptor, otherwise both destructors would close the same number.
    other.m_fd = -1;
    other.m_dev = other.m_ino = 0;
}

File &File::operator=(File &&other) noexcept
{
    // Without this test a self-move would close the descriptor it is about to keep.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        m_dev = other.m_dev;
        m_ino = other.m_ino;
        other.m_fd = -1;
        other.m_dev = other.m_ino = 0;
    }
    return *this;
}

// Releases any earlier descriptor first, so a failed open leaves the object closed, with the new
// path kept for messages.
void File::open(const QString &path, OpenMode mode)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_dev = m_ino = 0;
    m_path = path;
    FaultInjection::check("open", path);
    if (mode == OpenMode::Truncate && Journal::anyHeld() && !Journal::bypassesHeld())
        Journal::writeHeldPagesAt(path);   // held pages go before the file is emptied
    // Must come before ::open: creation and truncation happen inside that call, and afterwards the
    // journal could not tell whether the file had existed or read its old bytes.
    if (Journal *j = Journal::current())
        j->beforeOpen(path, mode);
    int flags = O_CLOEXEC;
    switch (mode) {
    case OpenMode::ReadOnly: flags |= O_RDONLY; break;
    case OpenMode::ReadWrite: flags |= O_RDWR; break;
    case OpenMode::Create: flags |= O_RDWR | O_CREAT; break;
    case OpenMode::Truncate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    int fd;
    do {
        fd = ::open(native(path).constData(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        fail("open", path, errno);
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        // A read-only open of a folder succeeds on POSIX, so it is turned down here, while m_fd is
        // still -1.
        if (S_ISDIR(st.st_mode)) {
            ::close(fd);
            fail("open", path, EISDIR);
        }
        // Device and inode identify the file whatever path it was opened by, so that several File
        // objects on it can be recognised as the same file.
        m_dev = std::uint64_t(st.st_dev);
        m_ino = std::uint64_t(st.st_ino);
    }
    m_fd = fd;
}

void File::close()
{
    if (m_fd < 0)
        return;
    const int fd = m_fd;
    // Cleared before anything can throw, so the destructor never closes this number a second time.
    m_fd = -1;
    try {
        FaultInjection::check("close", m_path);
    } catch (...) {
        ::close(fd);   // an injected failure still releases the descriptor, as a real one does
        throw;
    }
    // EINTR is not retried: on Linux the descriptor is already released, and a second close could
    // hit one that another thread has just opened.
    if (::close(fd) != 0 && errno != EINTR)
        fail("close", m_path, errno);
}

std::int64_t File::size()
{
    FaultInjection::check("stat", m_path);
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        fail("stat", m_path, errno);
    // A held write may reach past the end of the file on disk, so the disk's size alone could be
    // too small.
    if (Journal::anyHeld() && !Journal::bypassesHeld())
        return Journal::heldSize(*this, st.st_size);
    return st.st_size;
}

// Returns fewer than n bytes only when the file ends first; an error throws instead.
std::int64_t File::readAt(std::int64_t offset, void *buf, std::int64_t n)
{
    FaultInjection::check("read", m_path);
    if (offset < 0 || n < 0)
        fail("read", m_path, EINVAL);
    auto *p = static_cast<char *>(buf);
    std::int64_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(m_fd, p + done, size_t(n - done), off_t(offset + done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            fail("read", m_path, errno);
        }
        if (r == 0)
            break;
        done += r;
    }
    // The count from disk goes along because held pages can supply bytes beyond the end on disk,
    // which may raise the result.
    if (Journal::anyHeld() && !Journal::bypassesHeld())
        done = Journal::readHeld(*this, offset, buf, n, done);
    if (g_armed.load() != 0)
        g_bytesRead += done;
    return done;
}

// Reading 16 bytes at offset 90 of a 100-byte file yields 10 and therefore throws.
void File::readExactly(std::int64_t offset, void *buf, std::int64_t n, const char *what)
{
    if (readAt(offset, buf, n) != n)
        throw EInOutError(QStringLiteral("File %1 is truncated: %2 at offset %3 needs %4 bytes")
                              .arg(QDir::toNativeSeparators(m_path), QString::fromLatin1(what))
                              .arg(offset)
                              .arg(n));
}

QByteArray File::readAll()
{
    const std::int64_t n = size();
    QByteArray out;
    out.resize(qsizetype(n));
    // Cuts the array to what was really read, in case the file shrank after its size was taken.
    out.resize(qsizetype(readAt(0, out.data(), n)));
    return out;
}

void File::writeAt(std::int64_t offset, const void *buf, std::int64_t n)
{
    FaultInjection::check("write", m_path);
    Journal *j = Journal::current();
    // The journal's own writes of held pages come through here too; without this test they would
    // be held again instead of reaching the file.
    if (!Journal::bypassesHeld()) {
        if (j && j->holdWrite(*this, offset, buf, n))
            return;
        if (Journal::anyHeld())
            Journal::writeHeldPagesOf(*this);   // held by another journal (or none is current): theirs first
    }
    // If saving the original throws, the file has not been touched yet.
    if (j)
        j->beforeWrite(*this, offset, n);
    const auto *p = static_cast<const char *>(buf);
    std::int64_t done = 0;
    while (done < n) {
        // The system may accept only part: of 10000 bytes it might take 4096, and the next turn
        // writes the other 5904 at offset + 4096. An error midway leaves the earlier part in the
        // file.
        const ssize_t w = ::pwrite(m_fd, p + done, size_t(n - done), off_t(offset + done));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            fail("write", m_path, errno);
        }
        done += w;
    }
}

void File::truncate(std::int64_t length)
{
    FaultInjection::check("truncate", m_path);
    // A held page written after the cut could make the file grow again.
    if (Journal::anyHeld() && !Journal::bypassesHeld())
        Journal::writeHeldPagesOf(*this);
    if (Journal *j = Journal::current())
        j->beforeTruncate(*this, length);
    if (::ftruncate(m_fd, off_t(length)) != 0)
        fail("truncate", m_path, errno);
}

bool File::hasHeldPages() const { return Journal::anyHeld() && Journal::holdsPagesOf(*this); }

// This class keeps no buffer of its own to empty, so this is only a point where a fault can be
// injected.
void File::flush() { FaultInjection::check("flush", m_path); }

void File::fsync()
{
    // The system call below covers only what the kernel has been given, so held pages must be
    // handed over first.
    if (Journal::anyHeld() && !Journal::bypassesHeld())
        Journal::writeHeldPagesOf(*this);
    FaultInjection::check("fsync", m_path);
    // The data and what reading it needs (the size); waiting for the times to reach the disk as well
    // would cost a journal commit of the file system on every in-place write.
    if (::fdatasync(m_fd) != 0)
        fail("fsync", m_path, errno);
}

// Follows symbolic links, so a dangling one counts as missing, as does a path that cannot be
// examined.
bool exists(const QString &path)
{
    struct stat st;
    return ::stat(native(path).constData(), &st) == 0;
}

void rename(const QString &from, const QString &to)
{
    FaultInjection::check("rename", from);
    if (Journal::anyHeld() && !Journal::bypassesHeld()) {
        Journal::writeHeldPagesAt(to);
        Journal::writeHeldPagesAt(from);
    }
    // A rename destroys two things: the file that had the target name, and the source name itself.
    // Both are saved. The change is not yet durable on return; that takes fsyncDir() on the
    // folder.
    if (Journal *j = Journal::current()) {
        j->beforeDestroy(to);
        j->beforeDestroy(from);
    }
    if (::rename(native(from).constData(), native(to).constData()) != 0)
        fail("rename", from, errno);
}

void remove(const QString &path)
{
    FaultInjection::check("remove", path);
    if (Journal::anyHeld() && !Journal::bypassesHeld())
        Journal::writeHeldPagesAt(path);
    if (Journal *j = Journal::current())
        j->beforeDestroy(path);
    // A file that is already gone counts as removed.
    if (::unlink(native(path).constData()) != 0 && errno != ENOENT)
        fail("remove", path, errno);
}

void fsyncDir(const QString &dir)
{
    FaultInjection::check("fsync", dir);
    const int fd = ::open(native(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail("open", dir, errno);
    const int r = ::fsync(fd);
    // Saved at once, because ::close may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (r != 0 && err != EINVAL)   // some file systems cannot sync a folder; nothing to lose there
        fail("fsync", dir, err);
}

QByteArray readFile(const QString &path)
{
    File f(path, OpenMode::ReadOnly);
    return f.readAll();
}

// Readers of `path` find either the old file or the complete new one. An exception before the
// rename leaves the old file in place; one from the final folder sync arrives when the new file
// already has the name.
void atomicReplace(const QString &path, const std::function<void(File &)> &writer)
{
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    sweepLeftoversOf(info.absoluteFilePath());
    const QString temp = temporaryPathFor(info.absoluteFilePath());
    bool created = false;
    // The owner's lock is taken on a descriptor of its own, kept until the rename is done: the writing
    // descriptor is closed before the rename, so that a close error still leaves the old file.
    File owner;
    try {
        File f;
        f.open(temp, OpenMode::Truncate);
        created = true;
        owner.open(temp, OpenMode::ReadOnly);
        lockAsOwner(owner);
        writer(f);
        f.flush();
        // Synced before the rename, or a crash could leave the final name on a file whose data
        // never reached the disk.
        f.fsync();
        f.close();
        rename(temp, path);
        // The temporary name no longer exists, so the handler has nothing to unlink if the folder
        // sync fails.
        created = false;
        fsyncDir(dir);
    } catch (...) {
        if (created)
            ::unlink(native(temp).constData());   // best effort; the original error is what matters
        throw;
    }
}

// --- Leftovers ----------------------------------------------------------------------------------

namespace {

// ".<name>.<pid>.<8 hex>.tmp" (captures name, pid) and the older ".<name>.<8 hex>.tmp" (name).
const QRegularExpression &ownedPattern()
{
    // ".data.db.4711.0a1b2c3d.tmp" gives the name "data.db" and the process id 4711; dots inside
    // the name are allowed.
    static const QRegularExpression re(QStringLiteral("^\\.(.+)\\.([0-9]{1,10})\\.[0-9a-f]{8}\\.tmp$"));
    return re;
}
const QRegularExpression &legacyPattern()
{
    static const QRegularExpression re(QStringLiteral("^\\.(.+)\\.[0-9a-f]{8}\\.tmp$"));
    return re;
}

bool processRuns(qint64 pid)
{
    // Ten digits can exceed pid_t, and kill() takes zero or a negative number as a process group,
    // so both are excluded before the cast.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    if (pid == qint64(::getpid()))
        return true;
    // Signal 0 only tests for existence; EPERM means the process exists but belongs to another
    // user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// Removes `path` if nobody holds its owner's lock (and, for a file without an owner, if it is old).
bool removeIfUnlocked(const QString &path, bool requireOld)
{
    const QByteArray name = native(path);
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a named pipe from stalling the
    // open.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        struct stat now;
        // Between the open and the lock the name may have been renamed away or given to another
        // file; only the file that was locked may be unlinked.
        const bool same = ::lstat(name.constData(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev;
        // The older names carry no process id, so more than an hour without modification stands in
        // for a dead owner.
        const bool oldEnough = !requireOld || std::time(nullptr) - st.st_mtime > 3600;
        if (same && oldEnough)
            removed = ::unlink(name.constData()) == 0;
    }
    ::close(fd);
    return removed;
}

// Returns the number of files removed; an empty `onlyFor` accepts every name.
int sweep(const QString &dir, const QString &onlyFor)
{
    int removed = 0;
    try {
        const QDir d(dir);
        const QStringList names = d.entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &n : names) {
            // Tested first, because an owned name also fits the older pattern, which would take
            // the process id as part of the file name.
            const QRegularExpressionMatch owned = ownedPattern().match(n);
            if (owned.hasMatch()) {
                if (!onlyFor.isEmpty() && owned.captured(1) != onlyFor)
                    continue;
                if (processRuns(owned.captured(2).toLongLong()))
                    continue;
                removed += removeIfUnlocked(d.filePath(n), false) ? 1 : 0;
                continue;
            }
            const QRegularExpressionMatch legacy = legacyPattern().match(n);
            if (legacy.hasMatch() && (onlyFor.isEmpty() || legacy.captured(1) == onlyFor))
                removed += removeIfUnlocked(d.filePath(n), true) ? 1 : 0;
        }
    } catch (...) {
        // Sweeping is housekeeping on the way to an open: it must never be why the open fails.
    }
    return removed;
}

} // namespace

// For "/d/t.x", process 4711 and random value 0x2f this gives "/d/.t.x.4711.0000002f.tmp". The
// zero padding keeps the eight digits that ownedPattern() requires, and the shared folder lets the
// rename stay within one file system.
QString temporaryPathFor(const QString &path)
{
    const QFileInfo info(path);
    return QStringLiteral("%1/.%2.%3.%4.tmp")
        .arg(info.absolutePath(), info.fileName())
        .arg(qint64(::getpid()))
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

// The lock lasts as long as this open file does, so the caller must keep `file` open while it
// needs the temporary; the kernel drops the lock when the process dies.
void lockAsOwner(File &file)
{
    if (!file.isOpen())
        return;
    int r;
    do {
        r = ::flock(file.nativeHandle(), LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    // No lock (a file system without them): the process id in the name is the owner's mark.
}

int sweepLeftovers(const QString &dir) { return sweep(dir, QString()); }

int sweepLeftoversOf(const QString &path)
{
    const QFileInfo info(path);
    return sweep(info.absolutePath(), info.fileName());
}

// The lambda may hold `contents` by reference because atomicReplace() runs it before returning.
void atomicWrite(const QString &path, const QByteArray &contents)
{
    atomicReplace(path, [&](File &f) { f.writeAt(0, contents.constData(), contents.size()); });
}

} // namespace vandra::fs
