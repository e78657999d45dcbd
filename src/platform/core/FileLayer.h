// The one small file layer that every codec and every file of the package goes through: open, read,
// write, flush, fsync, rename, remove. Each call counts as one "file call" so that tests can make the
// Nth call fail (once or for ever) and check that nothing is lost; see FaultInjection below.
//
// Errors are EInOutError with a message naming the file and the operating system's reason.
// Thread safety: a File object belongs to one thread at a time; the fault counter is global and atomic.
#pragma once

#include "platform/core/vandra_export.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

namespace vandra::fs {

enum class OpenMode {
    ReadOnly,   // must exist
    ReadWrite,  // must exist
    Create,     // read/write, created when missing, kept when present
    Truncate,   // read/write, created when missing, emptied when present
};

class VANDRA_EXPORT File
{
public:
    File() = default;
    File(const QString &path, OpenMode mode) { open(path, mode); }
    ~File();                                    // closes without throwing
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    File(File &&other) noexcept;
    File &operator=(File &&other) noexcept;

    void open(const QString &path, OpenMode mode);
    void close();                               // throws when the close reports a write error
    bool isOpen() const noexcept { return m_fd >= 0; }
    int nativeHandle() const noexcept { return m_fd; }   // for locks; I/O goes through the members
    const QString &path() const noexcept { return m_path; }

    std::int64_t size();
    // Reads up to `n` bytes at `offset`; returns how many were read (fewer only at end of file).
    std::int64_t readAt(std::int64_t offset, void *buf, std::int64_t n);
    // Reads exactly `n` bytes at `offset` or throws, naming `what` ("header", "record 12"...).
    void readExactly(std::int64_t offset, void *buf, std::int64_t n, const char *what = "data");
    QByteArray readAll();
    void writeAt(std::int64_t offset, const void *buf, std::int64_t n);
    void append(const void *buf, std::int64_t n) { writeAt(size(), buf, n); }
    void truncate(std::int64_t length);
    // Whether a journal holds written pages of this file in memory (Journal::setWriteBehind): the
    // file on disk, its size and times there included, is then as it was when the first was held.
    bool hasHeldPages() const;
    void flush();                               // counts as a call; see Journal::setWriteBehind for buffering
    // Makes what was written durable (the data and the size; the times are not waited for). Pages a
    // journal holds back for this file are written first. An error is fatal for the caller, never
    // retried.
    void fsync();

private:
    friend class Journal;
    int m_fd = -1;
    QString m_path;
    std::uint64_t m_dev = 0, m_ino = 0;   // the file's identity, under which a journal buffers its pages
};

VANDRA_EXPORT bool exists(const QString &path);
VANDRA_EXPORT void rename(const QString &from, const QString &to);   // replaces `to` atomically
VANDRA_EXPORT void remove(const QString &path);                      // missing file is not an error
VANDRA_EXPORT void fsyncDir(const QString &dir);
VANDRA_EXPORT QByteArray readFile(const QString &path);

// Replaces `path` atomically: a temporary file in the same folder is written by `writer`, fsynced,
// renamed over `path`, and the folder fsynced. Any failure removes the temporary file and leaves the
// old file (or no file, if there was none) untouched; the error propagates.
VANDRA_EXPORT void atomicReplace(const QString &path, const std::function<void(File &)> &writer);
VANDRA_EXPORT void atomicWrite(const QString &path, const QByteArray &contents);

// --- Leftovers of dead writers --------------------------------------------------------------------
// A temporary file of ours is named ".<file name>.<process id>.<8 hex digits>.tmp" beside the file it
// stands for, and its writer holds an exclusive lock (flock) on it for as long as it works on it. A
// kill leaves it behind; the next open of its folder or file removes it once its owner is gone: the
// process named in it is not running and nobody holds its lock. A live writer's file (its process
// runs, or it is locked) is never touched, so a process id that the system gave to another program
// only delays the sweep. Files of the older form ".<file name>.<8 hex digits>.tmp" carry no owner and
// are removed when nobody locks them and they have not changed for an hour.

// The name of a new temporary file for `path` (in the same folder), owned by this process.
VANDRA_EXPORT QString temporaryPathFor(const QString &path);
// Takes the owner's lock on an open temporary file; held until `file` is closed. Where the file
// system has no locks, the process id in the name still tells the owner.
VANDRA_EXPORT void lockAsOwner(File &file);
// Removes the leftovers in `dir` (every file of ours whose owner is gone) and returns how many. Never
// throws: a leftover that cannot be removed now is tried again at the next open.
VANDRA_EXPORT int sweepLeftovers(const QString &dir);
// The same for the leftovers of one file only.
VANDRA_EXPORT int sweepLeftoversOf(const QString &path);

// Test mode: the Nth file call from now (1-based) fails with EIO, once or for every call from then on.
// Calls are counted only while a plan is armed.
class VANDRA_EXPORT FaultInjection
{
public:
    static void failAt(int nthCall, bool always = false);
    static void countOnly();                    // arm counting without failing
    // The Nth call kills the process (SIGKILL) before it is made: what a crash at that moment leaves.
    static void crashAt(int nthCall);
    static void disarm();
    static int calls();                         // calls counted since the plan was armed
    static std::int64_t bytesRead();            // bytes read by those calls
    // Used by the layer itself: counts one call and throws if it is the one to fail.
    static void check(const char *operation, const QString &path);
};

// RAII helper for tests: arms a plan for its lifetime.
struct VANDRA_EXPORT FaultScope
{
    FaultScope(int nthCall, bool always = false) { FaultInjection::failAt(nthCall, always); }
    ~FaultScope() { FaultInjection::disarm(); }
};

} // namespace vandra::fs
