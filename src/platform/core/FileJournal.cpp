#include "platform/core/FileJournal.h"
#include "platform/core/Exception.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace vandra::fs {

namespace {

constexpr char kMagic[8] = {'V', 'D', 'X', 'J', 'R', 'N', 'L', '1'};
constexpr std::int64_t kHeader = 16;
constexpr std::int64_t kPage = 4096;
constexpr std::int64_t kKeepAtMost = 1 << 20;   // a kept journal larger than this is cut back
const QLatin1String kPrefix(".vandra-journal-");
const QLatin1String kPending(".new");

thread_local Journal *t_current = nullptr;
std::atomic<int> g_serial{0};

// ---- held pages ----------------------------------------------------------------------------------

struct FileKey {
    std::uint64_t dev = 0, ino = 0;
    bool operator==(const FileKey &) const = default;
};
struct FileKeyHash {
    std::size_t operator()(const FileKey &k) const noexcept { return std::hash<std::uint64_t>()(k.ino * 0x9E3779B97F4A7C15ull ^ k.dev); }
};

// The pages of one file that a journal holds. The file on disk is untouched by them, so its size
// there is the size it had when the first page was held.
struct HeldFile {
    Journal *owner = nullptr;
    QString path;                 // absolute: where the pages are written
    std::int64_t diskSize = 0;
    std::int64_t size = 0;        // as the held writes leave the file
    std::map<std::int64_t, std::unique_ptr<char[]>> pages;   // by page number, kPage bytes each
};

struct HeldPages {
    std::mutex mutex;
    std::unordered_map<FileKey, HeldFile, FileKeyHash> files;
    std::atomic<int> count{0};    // files in `files`: the check every read makes first
};

// One set for the process, never destroyed (journals may end during the exit). A child made by fork()
// starts with none: the pages are its parent's, and the child sees the files as other programs do.
HeldPages &held()
{
    static HeldPages *const h = [] {
        auto *pages = new HeldPages;
        ::pthread_atfork([] { held().mutex.lock(); }, [] { held().mutex.unlock(); },
                         [] {
                             HeldPages &c = held();
                             c.mutex.unlock();
                             c.files.clear();
                             c.count.store(0);
                         });
        return pages;
    }();
    return *h;
}

// While set on a thread, File calls see the disk only: the journal reading originals or writing pages.
thread_local int t_bypass = 0;
struct Bypass {
    Bypass() { ++t_bypass; }
    ~Bypass() { --t_bypass; }
    Bypass(const Bypass &) = delete;
    Bypass &operator=(const Bypass &) = delete;
};


void put16(QByteArray &b, std::uint32_t v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}
void put32(QByteArray &b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void put64(QByteArray &b, std::uint64_t v)
{
    put32(b, std::uint32_t(v));
    put32(b, std::uint32_t(v >> 32));
}
std::uint64_t get(const char *p, int n)
{
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | std::uint8_t(p[i]);
    return v;
}

std::uint32_t fnv1a(const char *p, qsizetype n, std::uint32_t h = 2166136261u)
{
    for (qsizetype i = 0; i < n; ++i) {
        h ^= std::uint8_t(p[i]);
        h *= 16777619u;
    }
    return h;
}

// An entry's checksum covers the salt of the journal's header too, so that the entries a kept journal
// held before its last commit (left in place after the new ones) never pass for entries of the
// transaction under way. A salt of 0 (older journals) leaves the plain checksum.
std::uint32_t entryChecksum(std::uint32_t salt, const char *p, qsizetype n)
{
    if (salt == 0)
        return fnv1a(p, n);
    const char s[4] = {char(salt & 0xFF), char((salt >> 8) & 0xFF), char((salt >> 16) & 0xFF), char(salt >> 24)};
    return fnv1a(p, n, fnv1a(s, 4));
}

std::uint32_t newSalt(std::uint32_t old)
{
    std::uint32_t salt;
    do {
        salt = QRandomGenerator::system()->generate();
    } while (salt == 0 || salt == old);
    return salt;
}

QString absolute(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

struct Entry {
    char kind;
    QString path;       // absolute
    std::int64_t offset;
    QByteArray data;
};

// Reads the whole entries of a journal file; a torn or damaged tail ends the list.
QVector<Entry> readEntries(const QByteArray &bytes, const QString &folder)
{
    QVector<Entry> out;
    if (bytes.size() < kHeader || std::memcmp(bytes.constData(), kMagic, 8) != 0)
        return out;
    const std::uint32_t salt = std::uint32_t(get(bytes.constData() + 12, 4));
    qsizetype at = kHeader;
    while (at + 1 + 2 + 8 + 4 + 4 <= bytes.size()) {
        const char *p = bytes.constData() + at;
        const char kind = p[0];
        const qsizetype pathLen = qsizetype(get(p + 1, 2));
        const std::int64_t offset = std::int64_t(get(p + 3, 8));
        const qsizetype dataLen = qsizetype(get(p + 11, 4));
        const qsizetype total = 15 + pathLen + dataLen + 4;
        if ((kind != 'S' && kind != 'N' && kind != 'P') || at + total > bytes.size() || offset < 0)
            break;
        if (entryChecksum(salt, p, total - 4) != std::uint32_t(get(p + total - 4, 4)))
            break;
        const QString stored = QString::fromUtf8(p + 15, pathLen);
        Entry e{kind, QDir::isAbsolutePath(stored) ? stored : QDir(folder).filePath(stored), offset,
                QByteArray(p + 15 + pathLen, dataLen)};
        out.append(std::move(e));
        at += total;
    }
    return out;
}

// Puts the files of a journal back. Idempotent, so that an interrupted rollback can be run again.
void applyRollback(const QVector<Entry> &entries)
{
    JournalScope none(nullptr);
    QHash<QString, std::int64_t> sizes;
    QStringList order;
    QSet<QString> created;
    for (const Entry &e : entries) {
        if (e.kind == 'S' && !sizes.contains(e.path) && !created.contains(e.path)) {
            sizes.insert(e.path, e.offset);
            order << e.path;
        } else if (e.kind == 'N' && !sizes.contains(e.path)) {
            created.insert(e.path);
        }
    }
    std::map<QString, File> open;
    for (const QString &p : order)
        open[p].open(p, OpenMode::Create);
    for (const Entry &e : entries)
        if (e.kind == 'P' && open.count(e.path))
            open[e.path].writeAt(e.offset, e.data.constData(), e.data.size());
    QSet<QString> folders;
    for (const QString &p : order) {
        File &f = open[p];
        if (f.size() != sizes.value(p))
            f.truncate(sizes.value(p));
        f.fsync();
        f.close();
        folders.insert(QFileInfo(p).absolutePath());
    }
    for (const QString &p : created) {
        remove(p);
        folders.insert(QFileInfo(p).absolutePath());
    }
    for (const QString &d : folders)
        if (QFileInfo(d).isDir())
            fsyncDir(d);
}

} // namespace

Journal *Journal::current() { return t_current; }

JournalScope::JournalScope(Journal *journal) : m_previous(t_current) { t_current = journal; }
JournalScope::~JournalScope() { t_current = m_previous; }

bool Journal::isJournalFileName(const QString &fileName) { return fileName.startsWith(kPrefix); }

Journal::Journal(const QString &folder) : m_folder(absolute(folder))
{
    JournalScope none(nullptr);
    // A journal left by a dead process of the same id is not ours to replace: take a free name.
    do {
        m_path = QDir(m_folder).filePath(QStringLiteral("%1%2-%3").arg(kPrefix).arg(::getpid()).arg(++g_serial));
    } while (exists(m_path) || exists(m_path + kPending));
    const QString pending = m_path + kPending;
    // Locked under a name that recovery does not roll back, then renamed: a journal is never seen by
    // another process before its owner holds the lock.
    File f(pending, OpenMode::Truncate);
    if (::flock(f.nativeHandle(), LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        f = File();
        remove(pending);
        throw EInOutError(QStringLiteral("Cannot lock journal %1: %2").arg(QDir::toNativeSeparators(pending),
                                                                           QString::fromLocal8Bit(std::strerror(err))),
                          err);
    }
    try {
        QByteArray head(kMagic, 8);
        m_salt = newSalt(0);
        put32(head, std::uint32_t(::getpid()));
        put32(head, m_salt);
        f.writeAt(0, head.constData(), head.size());
        f.fsync();
        rename(pending, m_path);
        fsyncDir(m_folder);
    } catch (...) {
        f = File();
        ::unlink(QFile::encodeName(pending).constData());   // best effort; the error is what matters
        throw;
    }
    m_file = std::move(f);
    m_end = kHeader;
}

Journal::~Journal()
{
    if (t_current == this)
        t_current = nullptr;
    dropHeld();   // never written: nothing on disk to undo for them
    if (!isActive())
        return;
    try {
        rollback();
    } catch (...) {
        // Left on disk, still whole: the next open of the folder finishes the rollback.
    }
}

QStringList Journal::touchedFiles() const { return m_tracked.keys(); }

QString Journal::key(const QString &path) const
{
    // Writes come in runs on one file: its absolute name is worked out once a run.
    if (!QDir::isAbsolutePath(path))
        return absolute(path);   // relative to the working folder, which may change between writes
    if (path != m_lastPath) {
        m_lastKey = absolute(path);
        m_lastPath = path;
    }
    return m_lastKey;
}

Journal::Tracked &Journal::track(const QString &absPath, File *open)
{
    auto it = m_tracked.find(absPath);
    if (it != m_tracked.end())
        return *it;
    Tracked t;
    struct stat st;
    t.existed = ::stat(QFile::encodeName(absPath).constData(), &st) == 0;
    if (!t.existed)
        m_namesChanged = true;   // it will be created
    t.originalSize = t.existed ? std::int64_t(st.st_size) : 0;
    if (open && open->isOpen())
        t.originalSize = open->size();
    appendEntry(t.existed ? 'S' : 'N', absPath, t.originalSize, {});
    return *m_tracked.insert(absPath, t);
}

void Journal::savePages(const QString &absPath, Tracked &t, File *open, std::int64_t from, std::int64_t to)
{
    if (!t.existed)
        return;
    to = std::min(to, t.originalSize);
    if (from >= to)
        return;
    File own;
    for (std::int64_t page = from / kPage; page * kPage < to; ++page) {
        if (t.pages.contains(page))
            continue;
        if (!open || !open->isOpen()) {
            own.open(absPath, OpenMode::ReadOnly);
            open = &own;
        }
        const std::int64_t start = page * kPage;
        QByteArray data(qsizetype(std::min(kPage, t.originalSize - start)), Qt::Uninitialized);
        data.resize(qsizetype(open->readAt(start, data.data(), data.size())));
        appendEntry('P', absPath, start, data);
        t.pages.insert(page);
    }
}

void Journal::appendEntry(char kind, const QString &absPath, std::int64_t offset, const QByteArray &data)
{
    const QString rel = absPath.startsWith(m_folder + QLatin1Char('/')) ? absPath.mid(m_folder.size() + 1) : absPath;
    const QByteArray path = rel.toUtf8();
    QByteArray e;
    e.reserve(15 + path.size() + data.size() + 4);
    e.append(kind);
    put16(e, std::uint32_t(path.size()));
    put64(e, std::uint64_t(offset));
    put32(e, std::uint32_t(data.size()));
    e.append(path);
    e.append(data);
    put32(e, entryChecksum(m_salt, e.constData(), e.size()));
    m_file.writeAt(m_end, e.constData(), e.size());
    m_end += e.size();
    m_dirty = true;
}

void Journal::syncIfDirty()
{
    if (m_dirty) {
        m_file.fsync();
        m_dirty = false;
    }
}

// ---- held pages ----------------------------------------------------------------------------------

void Journal::setWriteBehind(std::int64_t capBytes) { m_writeBehindCap = std::max<std::int64_t>(0, capBytes); }

std::int64_t Journal::heldBytes() const
{
    std::lock_guard lock(held().mutex);
    return m_held;
}

bool Journal::anyHeld() noexcept { return held().count.load(std::memory_order_acquire) > 0; }

bool Journal::bypassesHeld() noexcept { return t_bypass > 0; }

bool Journal::holdWrite(File &file, std::int64_t offset, const void *data, std::int64_t n)
{
    if (m_writeBehindCap <= 0 || !isActive() || n <= 0 || offset < 0 || !file.isOpen() || file.m_ino == 0)
        return false;
    const FileKey k{file.m_dev, file.m_ino};
    HeldPages &h = held();
    {
        Bypass raw;
        JournalScope none(nullptr);
        std::unique_lock lock(h.mutex);
        auto it = h.files.find(k);
        if (it != h.files.end() && it->second.owner != this) {
            // Pages another journal holds for this file go first, under that journal's protection.
            Journal *other = it->second.owner;
            lock.unlock();
            other->writeHeld(false, k.dev, k.ino);
            lock.lock();
            it = h.files.find(k);
        }
        if (it == h.files.end()) {
            struct stat st;
            if (::fstat(file.m_fd, &st) != 0)
                return false;   // the write itself will report what is wrong
            HeldFile f;
            f.owner = this;
            f.path = key(file.path());
            f.diskSize = f.size = std::int64_t(st.st_size);
            // Known as touched from now on (its size noted, synced with the originals later), so that
            // a rollback tells the file's readers to read it anew.
            track(f.path, &file);
            it = h.files.emplace(k, std::move(f)).first;
            h.count.fetch_add(1, std::memory_order_release);
        }
        HeldFile &f = it->second;
        const auto *src = static_cast<const char *>(data);
        for (std::int64_t at = offset; at < offset + n;) {
            const std::int64_t page = at / kPage;
            const std::int64_t start = page * kPage;
            auto p = f.pages.find(page);
            if (p == f.pages.end()) {
                auto bytes = std::make_unique<char[]>(std::size_t(kPage));
                std::int64_t got = 0;
                if (start < f.diskSize)
                    got = file.readAt(start, bytes.get(), std::min(kPage, f.diskSize - start));
                std::memset(bytes.get() + got, 0, std::size_t(kPage - got));
                p = f.pages.emplace(page, std::move(bytes)).first;
                m_held += kPage;
            }
            const std::int64_t take = std::min(offset + n, start + kPage) - at;
            std::memcpy(p->second.get() + (at - start), src + (at - offset), std::size_t(take));
            at += take;
        }
        f.size = std::max(f.size, offset + n);
    }
    if (heldBytes() > m_writeBehindCap)
        writeHeld(true, 0, 0);
    return true;
}

std::int64_t Journal::readHeld(const File &file, std::int64_t offset, void *buf, std::int64_t n, std::int64_t fromDisk)
{
    HeldPages &h = held();
    std::lock_guard lock(h.mutex);
    const auto it = h.files.find(FileKey{file.m_dev, file.m_ino});
    if (it == h.files.end())
        return fromDisk;
    const HeldFile &f = it->second;
    const std::int64_t end = std::min(offset + n, f.size);
    if (end <= offset)
        return fromDisk;
    auto *out = static_cast<char *>(buf);
    if (fromDisk < end - offset)
        std::memset(out + fromDisk, 0, std::size_t(end - offset - fromDisk));   // held past the end on disk
    for (auto p = f.pages.lower_bound(offset / kPage); p != f.pages.end() && p->first * kPage < end; ++p) {
        const std::int64_t from = std::max(offset, p->first * kPage);
        const std::int64_t to = std::min(end, (p->first + 1) * kPage);
        std::memcpy(out + (from - offset), p->second.get() + (from - p->first * kPage), std::size_t(to - from));
    }
    return std::max(fromDisk, end - offset);
}

std::int64_t Journal::heldSize(const File &file, std::int64_t diskSize)
{
    HeldPages &h = held();
    std::lock_guard lock(h.mutex);
    const auto it = h.files.find(FileKey{file.m_dev, file.m_ino});
    return it == h.files.end() ? diskSize : std::max(diskSize, it->second.size);
}

bool Journal::holdsPagesOf(const File &file)
{
    HeldPages &h = held();
    std::lock_guard lock(h.mutex);
    return h.files.count(FileKey{file.m_dev, file.m_ino}) > 0;
}

void Journal::writeHeldPagesOf(const File &file)
{
    Journal *owner = nullptr;
    {
        HeldPages &h = held();
        std::lock_guard lock(h.mutex);
        const auto it = h.files.find(FileKey{file.m_dev, file.m_ino});
        if (it == h.files.end())
            return;
        owner = it->second.owner;
    }
    owner->writeHeld(false, file.m_dev, file.m_ino);
}

void Journal::writeHeldPagesAt(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return;
    Journal *owner = nullptr;
    {
        HeldPages &h = held();
        std::lock_guard lock(h.mutex);
        const auto it = h.files.find(FileKey{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)});
        if (it == h.files.end())
            return;
        owner = it->second.owner;
    }
    owner->writeHeld(false, std::uint64_t(st.st_dev), std::uint64_t(st.st_ino));
}

void Journal::writeHeldPages() { writeHeld(true, 0, 0); }

// Writes held pages (all of this journal's, or those of one file): first every original they
// replace into the journal, one sync, then the pages, a run of neighbouring pages in one write. A file
// leaves the held set only when all its pages are written, so a failure keeps what is not written
// yet, and writing again is harmless.
void Journal::writeHeld(bool all, std::uint64_t dev, std::uint64_t ino)
{
    HeldPages &h = held();
    std::vector<std::pair<FileKey, HeldFile *>> files;
    {
        std::lock_guard lock(h.mutex);
        for (auto &[k, f] : h.files)
            if (f.owner == this && (all || (k.dev == dev && k.ino == ino)))
                files.emplace_back(k, &f);
    }
    if (files.empty())
        return;
    JournalScope none(nullptr);
    Bypass raw;
    for (const auto &[k, f] : files) {
        Tracked &t = track(f->path, nullptr);
        if (!t.existed || f->pages.empty())
            continue;
        File original;
        for (auto p = f->pages.begin(); p != f->pages.end();) {
            auto last = p;
            while (std::next(last) != f->pages.end() && std::next(last)->first == last->first + 1)
                ++last;
            if (p->first * kPage < t.originalSize) {
                if (!original.isOpen())
                    original.open(f->path, OpenMode::ReadOnly);
                savePages(f->path, t, &original, p->first * kPage, (last->first + 1) * kPage);
            }
            p = std::next(last);
        }
    }
    syncIfDirty();
    constexpr std::int64_t kRun = 256;   // pages a write at most
    for (const auto &[k, f] : files) {
        if (!f->pages.empty()) {
            File out(f->path, OpenMode::ReadWrite);
            std::vector<char> run;
            for (auto p = f->pages.begin(); p != f->pages.end();) {
                const std::int64_t start = p->first * kPage;
                run.clear();
                auto q = p;
                std::int64_t next = p->first;
                for (; q != f->pages.end() && q->first == next && next - p->first < kRun; ++q, ++next) {
                    const std::int64_t len = std::min(kPage, f->size - q->first * kPage);
                    if (len <= 0)
                        break;
                    run.insert(run.end(), q->second.get(), q->second.get() + len);
                }
                if (!run.empty())
                    out.writeAt(start, run.data(), std::int64_t(run.size()));
                p = q == p ? std::next(p) : q;
            }
            out.close();
        }
        std::lock_guard lock(h.mutex);
        m_held -= std::int64_t(f->pages.size()) * kPage;
        h.files.erase(k);
        h.count.fetch_sub(1, std::memory_order_release);
    }
}

void Journal::dropHeld() noexcept
{
    HeldPages &h = held();
    std::lock_guard lock(h.mutex);
    for (auto it = h.files.begin(); it != h.files.end();) {
        if (it->second.owner == this) {
            it = h.files.erase(it);
            h.count.fetch_sub(1, std::memory_order_release);
        } else {
            ++it;
        }
    }
    m_held = 0;
}

void Journal::beforeWrite(File &file, std::int64_t offset, std::int64_t n)
{
    JournalScope none(nullptr);
    Bypass raw;
    const QString p = key(file.path());
    if (p == m_path)
        return;
    Tracked &t = track(p, &file);
    savePages(p, t, &file, offset, offset + n);
    syncIfDirty();
}

void Journal::beforeTruncate(File &file, std::int64_t length)
{
    JournalScope none(nullptr);
    Bypass raw;
    const QString p = key(file.path());
    Tracked &t = track(p, &file);
    savePages(p, t, &file, length, t.originalSize);
    syncIfDirty();
}

void Journal::beforeOpen(const QString &path, OpenMode mode)
{
    if (mode == OpenMode::ReadOnly || mode == OpenMode::ReadWrite)
        return;
    JournalScope none(nullptr);
    Bypass raw;
    const QString p = key(path);
    Tracked &t = track(p, nullptr);
    if (mode == OpenMode::Truncate)
        savePages(p, t, nullptr, 0, t.originalSize);
    syncIfDirty();
}

void Journal::beforeDestroy(const QString &path)
{
    JournalScope none(nullptr);
    Bypass raw;
    m_namesChanged = true;
    const QString p = key(path);
    Tracked &t = track(p, nullptr);
    savePages(p, t, nullptr, 0, t.originalSize);
    syncIfDirty();
}

void Journal::commit(Ending ending)
{
    if (!isActive())
        throw EInOutError(QStringLiteral("Journal %1 is not active").arg(QDir::toNativeSeparators(m_path)));
    JournalScope none(nullptr);
    writeHeld(true, 0, 0);
    Bypass raw;
    QSet<QString> folders{m_folder};
    for (auto it = m_tracked.cbegin(); it != m_tracked.cend(); ++it) {
        folders.insert(QFileInfo(it.key()).absolutePath());
        if (!exists(it.key()))
            continue;
        File f(it.key(), OpenMode::ReadOnly);
        f.fsync();
        f.close();
    }
    for (const QString &d : folders)
        if ((d != m_folder || (ending == KeepFile && m_namesChanged)) && QFileInfo(d).isDir())
            fsyncDir(d);
    finish(ending);
}

void Journal::rollback(Ending ending)
{
    if (!isActive())
        throw EInOutError(QStringLiteral("Journal %1 is not active").arg(QDir::toNativeSeparators(m_path)));
    dropHeld();
    JournalScope none(nullptr);
    Bypass raw;
    applyRollback(readEntries(m_file.readAll(), m_folder));
    finish(ending);
}

// The journal's removal (or its cut back to the header) is the moment the transaction's outcome is
// decided. A removed journal's lock goes with the descriptor after the name is gone, so no one can
// take over a journal that is being removed.
void Journal::finish(Ending ending)
{
    if (ending == KeepFile) {
        // A new salt in the header voids every entry: an overwrite in place, which syncs without the
        // file system's own journal (a cut would change the size). The file stays as large as the
        // largest write since it was made, unless that was large.
        if (m_end > kHeader) {
            if (m_end > kKeepAtMost)
                m_file.truncate(kHeader);
            m_salt = newSalt(m_salt);
            QByteArray salt;
            put32(salt, m_salt);
            m_file.writeAt(12, salt.constData(), salt.size());
            m_file.fsync();
        }
        m_end = kHeader;
        m_dirty = false;
        m_namesChanged = false;
        m_tracked.clear();
        return;
    }
    remove(m_path);
    fsyncDir(m_folder);
    m_file.close();
    m_tracked.clear();
}

int Journal::recoverFolder(const QString &folder)
{
    JournalScope none(nullptr);
    const QDir dir(folder);
    int recovered = 0;
    for (const QString &name : dir.entryList({QString(kPrefix) + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QString path = dir.filePath(name);
        File f;
        try {
            f.open(path, OpenMode::ReadWrite);
        } catch (const EInOutError &) {
            if (!exists(path))
                continue;   // another process finished it meanwhile
            throw;
        }
        if (::flock(f.nativeHandle(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                continue;   // its owner is alive
            throw EInOutError(QStringLiteral("Cannot lock journal %1: %2").arg(QDir::toNativeSeparators(path),
                                                                               QString::fromLocal8Bit(std::strerror(errno))),
                              errno);
        }
        // Whoever held it before us may have finished and removed it: only the file still under this
        // name is ours to roll back.
        struct stat held, named;
        if (::fstat(f.nativeHandle(), &held) != 0 || ::stat(QFile::encodeName(path).constData(), &named) != 0
            || held.st_ino != named.st_ino || held.st_dev != named.st_dev)
            continue;
        if (!name.endsWith(kPending))
            applyRollback(readEntries(f.readAll(), dir.absolutePath()));
        remove(path);
        fsyncDir(dir.absolutePath());
        f.close();
        ++recovered;
    }
    return recovered;
}

QString NameLock::lockFileName() { return QStringLiteral(".vandra-lock"); }

NameLock::~NameLock() { unlock(); }

NameLock::NameLock(NameLock &&other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

NameLock &NameLock::operator=(NameLock &&other) noexcept
{
    if (this != &other) {
        unlock();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

bool NameLock::lock(const QString &folder, const QString &name, int waitMs)
{
    unlock();
    const QString path = QDir(folder).filePath(lockFileName());
    FaultInjection::check("lock", path);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        throw EInOutError(QStringLiteral("Cannot open file %1: %2").arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno))),
                          errno);
    const QByteArray key = name.toLower().toUtf8();
    std::uint64_t h = 1469598103934665603ull;
    for (char c : key) {
        h ^= std::uint8_t(c);
        h *= 1099511628211ull;
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(h & 0x3FFFFFFFFFFFull);
    fl.l_len = 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) {
            m_fd = fd;
            return true;
        }
        const int err = errno;
        if (err != EAGAIN && err != EACCES && err != EINTR) {
            ::close(fd);
            throw EInOutError(QStringLiteral("Cannot lock file %1: %2").arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(err))),
                              err);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void NameLock::unlock() noexcept
{
    if (m_fd >= 0) {
        ::close(m_fd);   // the lock belongs to this descriptor alone and goes with it
        m_fd = -1;
    }
}

} // namespace vandra::fs
