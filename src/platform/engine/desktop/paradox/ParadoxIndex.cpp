// Paradox tree files (.PX, .Ynn, .YGn): reading one block per level, and keeping them true in place
// (see ParadoxIndex.h for the layout). Every write goes through the file layer, so the caller's
// journal saves the original pages first.
#include "platform/engine/desktop/paradox/ParadoxIndex.h"
#include "platform/engine/desktop/paradox/ParadoxFormat.h"

#include "platform/core/Exception.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace vandra::engine::paradox {

namespace {
constexpr int TreeHeaderSize = 0x800;
constexpr int TreeBlockKiB = 2;
constexpr int MaxLevels = 8;
} // namespace


PxTree::PxTree(const QString &path, int keyLen) : m_path(path), m_keyLen(keyLen)
{
    m_file.open(path, fs::OpenMode::ReadOnly);
    readHeader();
}

void PxTree::reload(bool reopen)
{
    // Blocks may have changed under an unchanged header (a count); the header is read again only
    // when its fixed part changed.
    m_cache.clear();
    if (reopen) {
        m_file.open(m_path, m_writable ? fs::OpenMode::ReadWrite : fs::OpenMode::ReadOnly);
    } else if (m_header.size() >= hdr::MinSize) {
        QByteArray now(hdr::MinSize, Qt::Uninitialized);
        if (m_file.readAt(0, now.data(), hdr::MinSize) == hdr::MinSize && now == m_header.left(hdr::MinSize))
            return;
    }
    readHeader();
}

void PxTree::fail(const QString &what) const
{
    throw EDBEngineError(QStringLiteral("Corrupt Paradox index file %1: %2").arg(m_path, what));
}

void PxTree::readHeader()
{
    m_fileSize = m_file.size();
    if (m_fileSize < hdr::MinSize)
        fail(QStringLiteral("truncated header (%1 bytes)").arg(m_fileSize));
    m_header.resize(hdr::MinSize);
    m_file.readExactly(0, m_header.data(), hdr::MinSize, "index header");
    const auto *h = reinterpret_cast<const std::uint8_t *>(m_header.constData());
    const int type = h[hdr::FileType];
    if (type != 1 && type != 4 && type != 7)
        fail(QStringLiteral("file type %1 is not a primary index").arg(type));
    m_recSize = le16(h + hdr::RecordSize);
    m_headerSize = le16(h + hdr::HeaderSize);
    const int kib = h[hdr::BlockKiB];
    if (kib < 1 || kib > 32)
        fail(QStringLiteral("block size %1 KiB out of range").arg(kib));
    m_blockSize = kib * 1024;
    if (m_recSize != m_keyLen + 6)
        fail(QStringLiteral("entries of %1 bytes do not fit keys of %2 bytes").arg(m_recSize).arg(m_keyLen));
    if (m_headerSize < hdr::MinSize || m_headerSize > m_fileSize)
        fail(QStringLiteral("header size %1 out of range").arg(m_headerSize));
    m_perBlock = (m_blockSize - 6) / m_recSize;
    if (m_perBlock < 3)
        fail(QStringLiteral("entries of %1 bytes in blocks of %2").arg(m_recSize).arg(m_blockSize));
    m_fileBlocks = le16(h + hdr::FileBlocks);
    m_root = le16(h + 0x1E);
    m_levels = h[0x20];
    if (m_levels > MaxLevels)
        fail(QStringLiteral("%1 index levels").arg(m_levels));
    if (m_fileBlocks == 0)
        m_levels = 0;
    if (m_levels > 0 && (m_root < 1 || m_root > m_fileBlocks))
        fail(QStringLiteral("root block %1 out of range (%2 blocks)").arg(m_root).arg(m_fileBlocks));
    m_header.resize(m_headerSize);
    m_file.readExactly(0, m_header.data(), m_headerSize, "index header");
    m_written = m_header.left(hdr::MinSize);
}

PxTree::Block PxTree::readBlock(int number)
{
    if (auto it = m_cache.find(number); it != m_cache.end())
        return it->second;
    if (number < 1 || number > m_fileBlocks)
        fail(QStringLiteral("block number %1 out of range (%2 blocks)").arg(number).arg(m_fileBlocks));
    const std::int64_t off = m_headerSize + std::int64_t(number - 1) * m_blockSize;
    if (off + 6 > m_fileSize)
        fail(QStringLiteral("block %1 lies past the end of the file").arg(number));
    std::uint8_t bh[6];
    m_file.readExactly(off, bh, 6, "index block header");
    Block b;
    b.number = number;
    b.next = le16(bh);
    b.prev = le16(bh + 2);
    const int last = std::int16_t(le16(bh + 4));
    int n = 0;
    if (last >= 0) {
        if (last % m_recSize != 0 || last / m_recSize >= m_perBlock)
            fail(QStringLiteral("block %1 has an invalid entry count").arg(number));
        n = last / m_recSize + 1;
    }
    if (off + 6 + std::int64_t(n) * m_recSize > m_fileSize)
        fail(QStringLiteral("entries of block %1 extend past the end of the file").arg(number));
    b.entries.resize(size_t(n) * size_t(m_recSize));
    if (n)
        m_file.readExactly(off + 6, b.entries.data(), std::int64_t(b.entries.size()), "index block");
    if (m_cache.size() >= 64)
        m_cache.clear();
    m_cache.emplace(number, b);
    return b;
}

void PxTree::makeWritable()
{
    if (!m_writable) {
        m_file.open(m_path, fs::OpenMode::ReadWrite);
        m_writable = true;
    }
}

void PxTree::writeBlock(const Block &b)
{
    makeWritable();
    m_cache.erase(b.number);
    const int n = int(b.entries.size() / size_t(m_recSize));
    std::vector<std::uint8_t> out(6 + b.entries.size());
    put16(out.data(), std::uint32_t(b.next));
    put16(out.data() + 2, std::uint32_t(b.prev));
    put16(out.data() + 4, std::uint16_t(std::int16_t((n - 1) * m_recSize)));
    std::copy(b.entries.begin(), b.entries.end(), out.begin() + 6);
    const std::int64_t off = m_headerSize + std::int64_t(b.number - 1) * m_blockSize;
    m_file.writeAt(off, out.data(), std::int64_t(out.size()));
    m_fileSize = std::max(m_fileSize, off + m_blockSize);
    // What was just written is what the next read would find: the path down stays cached.
    if (m_cache.size() >= 64)
        m_cache.clear();
    m_cache.emplace(b.number, b);
}

void PxTree::writeHeader()
{
    makeWritable();
    auto *h = reinterpret_cast<std::uint8_t *>(m_header.data());
    put16(h + hdr::FileBlocks, std::uint32_t(m_fileBlocks));
    put16(h + hdr::MaxBlocks, std::uint32_t(m_fileBlocks));
    put16(h + 0x1E, std::uint32_t(m_root));
    h[0x20] = std::uint8_t(m_levels);
    // Most writes change entries only: the header is written when it changed.
    if (m_written == m_header.left(hdr::MinSize))
        return;
    m_file.writeAt(0, m_header.constData(), hdr::MinSize);
    m_written = m_header.left(hdr::MinSize);
}

// A block at the end of the file, linked at the end of the chain (`atFront`: at its start, where a
// root goes: readers such as pxlib take the first block of the chain for the upper level); its
// contents are the caller's.
int PxTree::newBlock(bool atFront)
{
    if (m_fileBlocks >= 0xFFFF)
        throw EDBEngineError(QStringLiteral("Paradox index file %1 is full").arg(m_path));
    makeWritable();
    auto *h = reinterpret_cast<std::uint8_t *>(m_header.data());
    const int number = ++m_fileBlocks;
    const int last = le16(h + hdr::LastBlock);
    const int first = le16(h + hdr::FirstBlock);
    Block b;
    b.number = number;
    std::vector<std::uint8_t> zero(size_t(m_blockSize), 0);
    const std::int64_t off = m_headerSize + std::int64_t(number - 1) * m_blockSize;
    m_file.writeAt(off, zero.data(), m_blockSize);
    m_fileSize = std::max(m_fileSize, off + m_blockSize);
    if (atFront && first >= 1 && first < number) {
        b.next = first;
        writeBlock(b);
        Block f = readBlock(first);
        f.prev = number;
        writeBlock(f);
        put16(h + hdr::FirstBlock, std::uint32_t(number));
        put16(h + hdr::BlocksInUse, le16(h + hdr::BlocksInUse) + 1u);
        return number;
    }
    b.prev = last;
    writeBlock(b);
    if (last >= 1 && last < number) {
        Block l = readBlock(last);
        l.next = number;
        writeBlock(l);
    } else {
        put16(h + hdr::FirstBlock, std::uint32_t(number));
    }
    put16(h + hdr::LastBlock, std::uint32_t(number));
    put16(h + hdr::BlocksInUse, le16(h + hdr::BlocksInUse) + 1u);
    return number;
}

bool PxTree::find(const KeyCompare &cmp, bool upper, Leaf &out)
{
    if (m_levels == 0)
        return false;
    int number = m_root;
    std::int64_t firstRec = 0;
    for (int level = m_levels; level >= 1; --level) {
        const Block b = readBlock(number);
        const int n = int(b.entries.size() / size_t(m_recSize));
        if (n == 0)
            return false;
        // The last entry that sorts before the key (upper: not after it); entries are in key order.
        int lo = 0, hi = n;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            const int c = cmp(b.entries.data() + size_t(mid) * size_t(m_recSize));
            if (upper ? c <= 0 : c < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        const int idx = std::max(0, lo - 1);
        for (int i = 0; i < idx; ++i)
            firstRec += entryWord(b.entries.data() + size_t(i) * size_t(m_recSize) + size_t(m_keyLen) + 2);
        const std::uint8_t *e = b.entries.data() + size_t(idx) * size_t(m_recSize) + size_t(m_keyLen);
        if (level == 1) {
            out.dataBlock = entryWord(e);
            out.count = entryWord(e + 2);
            out.firstRec = firstRec;
            return true;
        }
        number = entryWord(e);
    }
    return false;
}

bool PxTree::locate(std::int64_t rec, Leaf &out)
{
    if (m_levels == 0 || rec < 0)
        return false;
    int number = m_root;
    std::int64_t acc = 0;
    for (int level = m_levels; level >= 1; --level) {
        const Block b = readBlock(number);
        const int n = int(b.entries.size() / size_t(m_recSize));
        int idx = 0;
        for (; idx < n; ++idx) {
            const int c = entryWord(b.entries.data() + size_t(idx) * size_t(m_recSize) + size_t(m_keyLen) + 2);
            if (acc + c > rec)
                break;
            acc += c;
        }
        if (idx == n)
            return false;
        const std::uint8_t *e = b.entries.data() + size_t(idx) * size_t(m_recSize) + size_t(m_keyLen);
        if (level == 1) {
            out.dataBlock = entryWord(e);
            out.count = entryWord(e + 2);
            out.firstRec = acc;
            return true;
        }
        number = entryWord(e);
    }
    return false;
}

// The blocks from the root to the level-1 entry of the data block that holds record `rec` (-1: the
// first entries, index -1 in the leaf: before them).
std::vector<PxTree::Step> PxTree::pathTo(std::int64_t rec)
{
    std::vector<Step> path;
    int number = m_root;
    std::int64_t acc = 0;
    for (int level = m_levels; level >= 1; --level) {
        Block b = readBlock(number);
        const int n = int(b.entries.size() / size_t(m_recSize));
        int idx = 0;
        if (rec < 0) {
            idx = level == 1 ? -1 : 0;
        } else {
            for (idx = 0; idx < n; ++idx) {
                const int c = entryWord(b.entries.data() + size_t(idx) * size_t(m_recSize) + size_t(m_keyLen) + 2);
                if (acc + c > rec || idx == n - 1)
                    break;
                acc += c;
            }
        }
        if (n == 0 && level > 1)
            fail(QStringLiteral("empty inner block %1").arg(number));
        const int child = n == 0 || idx < 0 ? 0 : entryWord(b.entries.data() + size_t(std::max(idx, 0)) * size_t(m_recSize) + size_t(m_keyLen));
        path.push_back({std::move(b), idx});
        if (level > 1)
            number = child;
    }
    return path;
}

// Rewrites the entries above `level` from the blocks below them: each parent entry's first key and
// record count follow its child block.
void PxTree::fixUp(std::vector<Step> &path, std::size_t level, int)
{
    for (std::size_t l = level; l > 0; --l) {
        const Block &child = path[l].block;
        Block &parent = path[l - 1].block;
        std::uint8_t *e = parent.entries.data() + size_t(path[l - 1].index) * size_t(m_recSize);
        const int n = int(child.entries.size() / size_t(m_recSize));
        int sum = 0;
        for (int i = 0; i < n; ++i)
            sum += entryWord(child.entries.data() + size_t(i) * size_t(m_recSize) + size_t(m_keyLen) + 2);
        if (sum > 0xFFFF)
            throw EDBEngineError(QStringLiteral("Paradox index file %1: more records under one entry than it can count").arg(m_path));
        std::vector<std::uint8_t> before(e, e + m_recSize);
        if (n > 0)
            std::memcpy(e, child.entries.data(), size_t(m_keyLen));
        putEntryWord(e + m_keyLen + 2, sum);
        if (std::memcmp(before.data(), e, size_t(m_recSize)) != 0)
            writeBlock(parent);
    }
}

void PxTree::insertEntry(std::vector<Step> &path, std::size_t level, int at, const std::uint8_t *entry)
{
    Block &b = path[level].block;
    b.entries.insert(b.entries.begin() + std::ptrdiff_t(size_t(at) * size_t(m_recSize)), entry, entry + m_recSize);
    auto *h = reinterpret_cast<std::uint8_t *>(m_header.data());
    put32(h + hdr::Records, le32(h + hdr::Records) + 1u);
    const int n = int(b.entries.size() / size_t(m_recSize));
    if (n <= m_perBlock) {
        path[level].index = at;
        writeBlock(b);
        fixUp(path, level, 0);
        return;
    }
    // Full: the upper half moves to a new block linked after this one.
    const int keep = n / 2;
    Block right;
    right.number = newBlock();
    right.entries.assign(b.entries.begin() + std::ptrdiff_t(size_t(keep) * size_t(m_recSize)), b.entries.end());
    b.entries.resize(size_t(keep) * size_t(m_recSize));
    // newBlock() linked the new block at the chain's end; move it to just after `b`.
    {
        Block fresh = readBlock(right.number);
        if (fresh.prev && fresh.prev != b.number) {
            Block p = readBlock(fresh.prev);
            p.next = 0;
            writeBlock(p);
            put16(h + hdr::LastBlock, std::uint32_t(p.number));
        }
        if (b.next && b.next != right.number) {
            Block nx = readBlock(b.next);
            nx.prev = right.number;
            writeBlock(nx);
            right.next = b.next;
        } else {
            right.next = 0;
            put16(h + hdr::LastBlock, std::uint32_t(right.number));
        }
        right.prev = b.number;
        b.next = right.number;
    }
    writeBlock(b);
    writeBlock(right);
    const auto sumOf = [&](const Block &blk) {
        int s = 0;
        for (size_t i = 0; i < blk.entries.size() / size_t(m_recSize); ++i)
            s += entryWord(blk.entries.data() + i * size_t(m_recSize) + size_t(m_keyLen) + 2);
        return s;
    };
    std::vector<std::uint8_t> rightEntry(size_t(m_recSize), 0);
    std::memcpy(rightEntry.data(), right.entries.data(), size_t(m_keyLen));
    putEntryWord(rightEntry.data() + m_keyLen, right.number);
    putEntryWord(rightEntry.data() + m_keyLen + 2, sumOf(right));
    if (level == 0) {
        // The root split: a new root over the two halves.
        if (m_levels >= MaxLevels)
            throw EDBEngineError(QStringLiteral("Paradox index file %1 has too many levels").arg(m_path));
        Block root;
        root.number = newBlock(true);
        {
            Block fresh = readBlock(root.number);
            root.prev = fresh.prev;
            root.next = fresh.next;
        }
        std::vector<std::uint8_t> leftEntry(size_t(m_recSize), 0);
        std::memcpy(leftEntry.data(), b.entries.data(), size_t(m_keyLen));
        putEntryWord(leftEntry.data() + m_keyLen, b.number);
        putEntryWord(leftEntry.data() + m_keyLen + 2, sumOf(b));
        root.entries = leftEntry;
        root.entries.insert(root.entries.end(), rightEntry.begin(), rightEntry.end());
        writeBlock(root);
        put32(h + hdr::Records, le32(h + hdr::Records) + 2u);
        m_root = root.number;
        ++m_levels;
        writeHeader();
        return;
    }
    fixUp(path, level, 0);   // the parent entry of `b` now counts its lower half
    insertEntry(path, level - 1, path[level - 1].index + 1, rightEntry.data());
}

void PxTree::update(std::int64_t rec, const std::uint8_t *key, int block, int count)
{
    if (m_levels == 0)
        fail(QStringLiteral("no entry for record %1").arg(rec + 1));
    std::vector<Step> path = pathTo(rec);
    Step &leaf = path.back();
    if (leaf.index < 0 || leaf.block.entries.empty())
        fail(QStringLiteral("no entry for record %1").arg(rec + 1));
    std::uint8_t *e = leaf.block.entries.data() + size_t(leaf.index) * size_t(m_recSize);
    std::memcpy(e, key, size_t(m_keyLen));
    putEntryWord(e + m_keyLen, block);
    putEntryWord(e + m_keyLen + 2, count);
    putEntryWord(e + m_keyLen + 4, 0);
    writeBlock(leaf.block);
    fixUp(path, path.size() - 1, 0);
    writeHeader();
}

void PxTree::insertAfter(std::int64_t rec, const std::uint8_t *key, int block, int count)
{
    std::vector<std::uint8_t> entry(size_t(m_recSize), 0);
    std::memcpy(entry.data(), key, size_t(m_keyLen));
    putEntryWord(entry.data() + m_keyLen, block);
    putEntryWord(entry.data() + m_keyLen + 2, count);
    putEntryWord(entry.data() + m_keyLen + 4, 0);
    if (m_levels == 0 || m_root == 0) {
        Block root;
        root.number = newBlock();
        Block fresh = readBlock(root.number);
        root.prev = fresh.prev;
        root.entries = entry;
        writeBlock(root);
        auto *h = reinterpret_cast<std::uint8_t *>(m_header.data());
        put32(h + hdr::Records, 1);
        m_root = root.number;
        m_levels = 1;
        writeHeader();
        return;
    }
    std::vector<Step> path = pathTo(rec);
    insertEntry(path, path.size() - 1, path.back().index + 1, entry.data());
    writeHeader();
}

void PxTree::remove(std::int64_t rec)
{
    if (m_levels == 0)
        fail(QStringLiteral("no entry for record %1").arg(rec + 1));
    std::vector<Step> path = pathTo(rec);
    auto *h = reinterpret_cast<std::uint8_t *>(m_header.data());
    std::size_t level = path.size() - 1;
    for (;;) {
        Step &s = path[level];
        if (s.index < 0 || s.block.entries.empty())
            fail(QStringLiteral("no entry for record %1").arg(rec + 1));
        s.block.entries.erase(s.block.entries.begin() + std::ptrdiff_t(size_t(s.index) * size_t(m_recSize)),
                              s.block.entries.begin() + std::ptrdiff_t(size_t(s.index + 1) * size_t(m_recSize)));
        put32(h + hdr::Records, le32(h + hdr::Records) - 1u);
        if (!s.block.entries.empty() || level == 0) {
            if (level == 0 && s.block.entries.empty())
                m_levels = 1;   // the tree is empty: its root is an empty block of level 1
            s.index = std::max(0, std::min(s.index, int(s.block.entries.size() / size_t(m_recSize)) - 1));
            writeBlock(s.block);
            if (!s.block.entries.empty())
                fixUp(path, level, 0);
            break;
        }
        // The block is empty: it leaves the chain, and its entry leaves its parent.
        Block &gone = s.block;
        if (gone.prev) {
            Block p = readBlock(gone.prev);
            p.next = gone.next;
            writeBlock(p);
        } else {
            put16(h + hdr::FirstBlock, std::uint32_t(gone.next));
        }
        if (gone.next) {
            Block nx = readBlock(gone.next);
            nx.prev = gone.prev;
            writeBlock(nx);
        } else {
            put16(h + hdr::LastBlock, std::uint32_t(gone.prev));
        }
        gone.next = gone.prev = 0;
        writeBlock(gone);
        put16(h + hdr::BlocksInUse, le16(h + hdr::BlocksInUse) - 1u);
        --level;
    }
    writeHeader();
}

void PxTree::create(const QString &path, int fileType, const std::vector<FieldSpec> &keyFields, int version,
                    int sortOrder, const std::vector<NewLeaf> &leaves)
{
    int keyLen = 0;
    for (const FieldSpec &f : keyFields)
        keyLen += f.code == pxBcd ? BcdBytes : f.size;
    const int recSize = keyLen + 6;
    // Entries count the records below them in a word: a large tree takes larger blocks, so that it
    // needs fewer levels and each entry of its upper levels counts no more than a word holds.
    for (int kib = TreeBlockKiB; kib <= 32; kib *= 2) {
        const int per = (kib * 1024 - 6) / recSize;
        if (per < 3)
            continue;
        std::int64_t below = 0;   // records under one entry of the level being built
        for (const NewLeaf &l : leaves)
            below = std::max<std::int64_t>(below, l.count);
        std::int64_t entries = std::int64_t(leaves.size());
        bool fits = true;
        while (entries > per) {
            below *= per;
            entries = (entries + per - 1) / per;
            fits = fits && below <= 0xFFFF;
        }
        if (fits || kib == 32)
            return createWith(path, fileType, keyFields, version, sortOrder, leaves, kib);
    }
    throw EDBEngineError(QStringLiteral("Cannot create Paradox index file %1: keys of %2 bytes are too long").arg(path).arg(keyLen));
}

void PxTree::createWith(const QString &path, int fileType, const std::vector<FieldSpec> &keyFields, int version, int sortOrder,
                        const std::vector<NewLeaf> &leaves, int blockKiB)
{
    int keyLen = 0;
    for (const FieldSpec &f : keyFields)
        keyLen += f.code == pxBcd ? BcdBytes : f.size;
    const int recSize = keyLen + 6;
    const int blockSize = blockKiB * 1024;
    const int per = (blockSize - 6) / recSize;

    struct Built {
        QByteArray key;
        int block;
        int count;
    };
    std::vector<std::vector<std::uint8_t>> blocks;   // entries of block i + 1
    std::int64_t entries = 0;
    std::vector<Built> level;
    for (const NewLeaf &l : leaves)
        level.push_back({l.key, l.block, l.count});
    int levels = 0, root = 0;
    std::vector<std::pair<int, int>> ranges;   // blocks of each level, lowest first: [first, end)
    while (!level.empty()) {
        ++levels;
        ranges.emplace_back(int(blocks.size()), 0);
        std::vector<Built> up;
        for (size_t i = 0; i < level.size(); i += size_t(per)) {
            std::vector<std::uint8_t> b;
            int sum = 0;
            for (size_t j = i; j < std::min(level.size(), i + size_t(per)); ++j) {
                std::vector<std::uint8_t> e(size_t(recSize), 0);
                std::memcpy(e.data(), level[j].key.constData(), size_t(std::min<qsizetype>(keyLen, level[j].key.size())));
                putEntryWord(e.data() + keyLen, level[j].block);
                putEntryWord(e.data() + keyLen + 2, level[j].count);
                putEntryWord(e.data() + keyLen + 4, 0);
                b.insert(b.end(), e.begin(), e.end());
                sum += level[j].count;
                ++entries;
            }
            if (sum > 0xFFFF && level.size() > size_t(per))
                throw EDBEngineError(QStringLiteral("Cannot create Paradox index file %1: too many records under one entry").arg(path));
            blocks.push_back(std::move(b));
            up.push_back({level[i].key, int(blocks.size()), sum});
        }
        ranges.back().second = int(blocks.size());
        if (up.size() == 1) {
            root = up.front().block;
            break;
        }
        level = std::move(up);
    }
    if (blocks.size() > 0xFFFF)
        throw EDBEngineError(QStringLiteral("Cannot create Paradox index file %1: too many blocks").arg(path));

    QByteArray file(TreeHeaderSize + qsizetype(blocks.size()) * blockSize, '\0');
    auto *h = reinterpret_cast<std::uint8_t *>(file.data());
    const int nBlocks = int(blocks.size());
    put16(h + hdr::RecordSize, std::uint32_t(recSize));
    put16(h + hdr::HeaderSize, TreeHeaderSize);
    h[hdr::FileType] = std::uint8_t(fileType);
    h[hdr::BlockKiB] = std::uint8_t(blockKiB);
    put32(h + hdr::Records, std::uint32_t(entries));
    put16(h + hdr::BlocksInUse, std::uint32_t(nBlocks));
    put16(h + hdr::FileBlocks, std::uint32_t(nBlocks));
    put16(h + hdr::FirstBlock, nBlocks ? 1u : 0u);
    put16(h + hdr::LastBlock, std::uint32_t(nBlocks));
    put16(h + 0x1E, std::uint32_t(root ? root : 1));
    h[0x20] = std::uint8_t(root ? levels : 0);
    put16(h + hdr::FieldCount, std::uint32_t(keyFields.size()));
    put16(h + hdr::KeyFields, 0);
    h[hdr::SortOrder] = std::uint8_t(sortOrder);
    h[hdr::Version] = std::uint8_t(version);
    put16(h + hdr::MaxBlocks, std::uint32_t(nBlocks));
    int pos = hdr::MinSize;
    for (const FieldSpec &f : keyFields) {
        h[pos++] = f.code;
        h[pos++] = f.size;
    }
    pos += 4;
    const QByteArray name = QFileInfo(path).fileName().toLatin1().left(78);
    std::memcpy(h + pos, name.constData(), size_t(name.size()));
    // The chain runs from the root down, each level in key order (where readers look for them).
    std::vector<int> chain;
    for (auto r = ranges.rbegin(); r != ranges.rend(); ++r)
        for (int i = r->first; i < r->second; ++i)
            chain.push_back(i);
    std::vector<int> next(size_t(nBlocks), 0), prev(size_t(nBlocks), 0);
    for (size_t c = 0; c < chain.size(); ++c) {
        next[size_t(chain[c])] = c + 1 < chain.size() ? chain[c + 1] + 1 : 0;
        prev[size_t(chain[c])] = c > 0 ? chain[c - 1] + 1 : 0;
    }
    if (!chain.empty()) {
        put16(h + hdr::FirstBlock, std::uint32_t(chain.front() + 1));
        put16(h + hdr::LastBlock, std::uint32_t(chain.back() + 1));
    }
    for (int i = 0; i < nBlocks; ++i) {
        std::uint8_t *b = h + TreeHeaderSize + size_t(i) * size_t(blockSize);
        const int n = int(blocks[size_t(i)].size() / size_t(recSize));
        put16(b, std::uint32_t(next[size_t(i)]));
        put16(b + 2, std::uint32_t(prev[size_t(i)]));
        put16(b + 4, std::uint16_t(std::int16_t((n - 1) * recSize)));
        std::memcpy(b + 6, blocks[size_t(i)].data(), blocks[size_t(i)].size());
    }
    fs::atomicWrite(path, file);
}

} // namespace vandra::engine::paradox
