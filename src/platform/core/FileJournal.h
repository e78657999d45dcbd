// The rollback journal of the file layer: while a Journal is current on a thread (JournalScope), every
// write, truncation, removal, creation and rename that goes through FileLayer.h first saves what it is
// about to destroy, so that the files can be put back exactly as they were when the journal began.
//
// On disk a journal is one file, ".vandra-journal-<pid>-<n>" in the folder it guards, that its owner
// holds an exclusive flock() on for as long as it lives. Layout (little-endian):
//   | offset | size | meaning                                                           |
//   |--------|------|-------------------------------------------------------------------|
//   | 0      | 8    | magic "VDXJRNL1"                                                  |
//   | 8      | 4    | owner's process id (informative; the lock tells live from dead)   |
//   | 12     | 4    | salt: a random number that every entry's checksum includes        |
//   | 16     | ...  | entries, each:                                                    |
//   |        | 1    |   kind: 'S' file existed with `offset` bytes, 'N' file did not     |
//   |        |      |   exist, 'P' original bytes of one page at `offset`               |
//   |        | 2    |   length of the path in bytes (UTF-8; relative to the journal's    |
//   |        |      |   folder when inside it)                                          |
//   |        | 8    |   offset (size for 'S')                                           |
//   |        | 4    |   length of the data that follows ('P' only, else 0)              |
//   |        | ...  |   path, then data                                                 |
//   |        | 4    |   FNV-1a checksum of the salt's bytes and the entry's before it    |
// An entry reaches the disk (fsync) before the write it protects, so a torn last entry stands for a
// write that never happened and is ignored. Rolling back writes the saved pages back, cuts each file
// to its saved size (re-creating removed ones), removes the files that did not exist, syncs, and only
// then removes the journal: a rollback killed half-way is simply done again on the next open.
//
// Commit syncs every file the journal touched and then removes the journal (and syncs the folder);
// once the journal is gone the new state is the state. A journal kept for the next transaction
// (KeepFile) gets a new salt in its header instead, synced: the entries it held no longer pass their
// checksums, so it undoes nothing, and the two folder syncs of creating and removing it are saved on
// every write. The next transaction's entries overwrite the old ones from the header on; reading
// stops at the first that does not pass (one old entry in 2^32 could, by chance of its salt).
//
// Write-behind (setWriteBehind): a journal may hold the pages that writes under it change in memory
// instead of writing them at once, so that a transaction that writes the same header, index page or
// data block thousands of times writes it once. Such a page reaches its file only after its original
// is in the journal and the journal is synced: at commit (one journal sync for all of them), when the
// held pages pass the journal's cap, or when the file is synced, cut, renamed, removed or written by
// another journal. Every read and size of the file in this process sees the held pages (through any
// File object); other processes (a child made by fork() too) see the file as it was until the pages
// are written, and a rollback drops the pages it never wrote.
//
// Thread safety: a Journal belongs to one thread at a time; the current journal is per thread. The
// held pages are guarded by one lock, as other threads' reads of the same files look at them.
#pragma once

#include "platform/core/FileLayer.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace vandra::fs {

class VANDRA_EXPORT Journal
{
public:
    // Creates the journal file in `folder` (durably, before returning) and takes its owner lock.
    explicit Journal(const QString &folder);
    // A journal dropped without commit() is rolled back; errors are swallowed here because a
    // destructor cannot report them, and the journal stays on disk for the next open to finish.
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    const QString &path() const noexcept { return m_path; }
    bool isActive() const noexcept { return m_file.isOpen(); }
    // Paths the journal has saved state for (absolute).
    QStringList touchedFiles() const;

    enum Ending { RemoveFile, KeepFile };
    void commit(Ending ending = RemoveFile);
    void rollback(Ending ending = RemoveFile);

    // Holds written pages in memory (see the file's header), up to `capBytes` of them; 0 (the default)
    // writes them at once. Set it before the first write.
    void setWriteBehind(std::int64_t capBytes);
    std::int64_t heldBytes() const;            // bytes of pages held now
    // Writes the held pages now, after their originals are saved here and synced.
    void writeHeldPages();

    // Rolls back and removes every journal in `folder` whose owner is gone; returns how many.
    // A journal whose owner still runs is left alone.
    static int recoverFolder(const QString &folder);
    static bool isJournalFileName(const QString &fileName);

    // Hooks called by the file layer while this journal is current.
    void beforeWrite(File &file, std::int64_t offset, std::int64_t n);
    void beforeTruncate(File &file, std::int64_t length);
    void beforeOpen(const QString &path, OpenMode mode);
    void beforeDestroy(const QString &path);      // remove, or either name of a rename

    static Journal *current();

    // Hooks of the file layer for held pages. holdWrite() keeps a write of `file` as held pages when
    // this journal holds writes (false: the caller writes it). The others serve every File: reads and
    // sizes see the held pages of whichever journal holds them, and writeHeldPagesOf() writes them
    // before the file is changed in another way.
    bool holdWrite(File &file, std::int64_t offset, const void *data, std::int64_t n);
    static bool anyHeld() noexcept;
    static std::int64_t readHeld(const File &file, std::int64_t offset, void *buf, std::int64_t n, std::int64_t fromDisk);
    static std::int64_t heldSize(const File &file, std::int64_t diskSize);
    static bool holdsPagesOf(const File &file);
    static void writeHeldPagesOf(const File &file);
    static void writeHeldPagesAt(const QString &path);
    // Whether the calling thread works on the files themselves (the journal saving originals or
    // writing held pages): then reads, sizes and writes bypass the held pages.
    static bool bypassesHeld() noexcept;

private:
    struct Tracked {
        bool existed = false;
        std::int64_t originalSize = 0;
        QSet<std::int64_t> pages;   // page numbers already saved
    };
    QString key(const QString &path) const;
    Tracked &track(const QString &absPath, File *open);
    void savePages(const QString &absPath, Tracked &t, File *open, std::int64_t from, std::int64_t to);
    void appendEntry(char kind, const QString &absPath, std::int64_t offset, const QByteArray &data);
    void syncIfDirty();
    void finish(Ending ending);
    void writeHeld(bool all, std::uint64_t dev, std::uint64_t ino);
    void dropHeld() noexcept;

    QString m_folder;
    QString m_path;
    File m_file;
    std::int64_t m_end = 0;
    std::uint32_t m_salt = 0;
    bool m_dirty = false;
    bool m_namesChanged = false;   // a file was created, removed or renamed: its folder needs a sync
    QHash<QString, Tracked> m_tracked;
    std::int64_t m_writeBehindCap = 0;   // 0: writes go to their files at once
    std::int64_t m_held = 0;             // bytes of held pages (guarded by the lock of held pages)
    mutable QString m_lastPath;   // the last path key() was asked for, and its answer
    mutable QString m_lastKey;
    friend class JournalScope;
};

// Makes `journal` the current one of this thread for the scope's lifetime (nullptr: none).
class VANDRA_EXPORT JournalScope
{
public:
    explicit JournalScope(Journal *journal);
    ~JournalScope();
    JournalScope(const JournalScope &) = delete;
    JournalScope &operator=(const JournalScope &) = delete;

private:
    Journal *m_previous;
};

// An exclusive lock on one name (a table file name) in a folder, between processes and between
// connections of one process: an open-file-description lock (fcntl F_OFD_SETLK) on one byte of the
// folder's lock file ".vandra-lock", at an offset derived from the lower-case name, so that closing
// other descriptors of the table never drops it and a file replaced by a rename stays guarded. Two
// names may share a byte; then their writers take turns, which is safe.
class VANDRA_EXPORT NameLock
{
public:
    NameLock() = default;
    ~NameLock();
    NameLock(NameLock &&other) noexcept;
    NameLock &operator=(NameLock &&other) noexcept;

    // Tries for up to `waitMs` milliseconds; false when another holder kept it all that time.
    bool lock(const QString &folder, const QString &name, int waitMs);
    void unlock() noexcept;
    bool isLocked() const noexcept { return m_fd >= 0; }

    static QString lockFileName();   // ".vandra-lock"

private:
    int m_fd = -1;
};

} // namespace vandra::fs
