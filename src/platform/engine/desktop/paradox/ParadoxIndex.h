// The tree files of Paradox indexes: a .PX (the primary index of a .DB) and a .Ynn/.YGn (the primary
// index of a secondary index's .Xnn/.XGn, which is itself a keyed table). Internal to the Paradox codec.
//
// A tree file has the .DB header layout up to 0x58 (file type 1 .PX, 4 .Ynn, 7 .YGn), then the key
// fields' list (type, size), one run-time pointer and the table name; its blocks have the data block
// header (next, previous, last record offset). Every entry is the key fields, then three short values
// encoded as record fields are (big-endian, sign bit flipped): the block it points to, the records
// under it, and a word that is 0. Header word 0x1E is the root block, byte 0x20 the number of levels.
// Level-1 entries point to data blocks of the indexed file and hold the first key and the record count
// of that block, in the data blocks' key order; entries of higher levels point to tree blocks and hold
// their first key and the records of every data block below. Header 0x06 counts the entries of all
// levels. So a key is found by reading one block per level, and the entries before the path give the
// record number of the data block's first record.
#pragma once

#include "platform/core/FileLayer.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace vandra::engine::paradox {

// Compares the key bytes of an entry with the key sought: < 0, 0, > 0 as the entry sorts before, with,
// after it.
using KeyCompare = std::function<int(const std::uint8_t *entryKey)>;

class PxTree
{
public:
    struct Leaf {
        int dataBlock = 0;          // block of the indexed file
        int count = 0;              // its records
        std::int64_t firstRec = 0;  // record number of its first record
    };
    struct FieldSpec {
        std::uint8_t code;
        std::uint8_t size;
    };

    // Opens `path` (a tree over keys of `keyLen` bytes); throws EDBEngineError naming the file when it
    // is not one or is damaged.
    PxTree(const QString &path, int keyLen);

    const QString &path() const { return m_path; }
    int fileType() const { return std::uint8_t(m_header.at(4)); }
    int version() const { return std::uint8_t(m_header.at(0x39)); }
    int sortOrder() const { return std::uint8_t(m_header.at(0x29)); }
    bool isEmpty() const { return m_levels == 0 || m_root == 0; }
    // Reads the header again (another writer may have changed the file); `reopen` after a rolled-back
    // write, which may have put back a file that was replaced.
    void reload(bool reopen = false);
    // The data block where the sought key is or belongs: the last level-1 entry that sorts before it
    // (`upper`: not after it), else the first. False when the tree has no entries.
    bool find(const KeyCompare &cmp, bool upper, Leaf &out);
    // The data block that holds record `rec`, by the record counts of the entries; false when the
    // tree counts fewer records.
    bool locate(std::int64_t rec, Leaf &out);

    // Keeping the tree true as the indexed file changes, one data block at a time. The block whose
    // first record is record `rec` (as the tree counts now) gets a new first key, number and count; a
    // new block goes in after that block (rec -1: before every block); a block leaves.
    void update(std::int64_t rec, const std::uint8_t *key, int block, int count);
    void insertAfter(std::int64_t rec, const std::uint8_t *key, int block, int count);
    void remove(std::int64_t rec);

    // Writes a new tree file over `leaves` (first key, data block, count, in key order).
    struct NewLeaf {
        QByteArray key;
        int block;
        int count;
    };
    static void create(const QString &path, int fileType, const std::vector<FieldSpec> &keyFields, int version,
                       int sortOrder, const std::vector<NewLeaf> &leaves);

private:
    struct Block {
        int number = 0;
        int next = 0, prev = 0;
        std::vector<std::uint8_t> entries;   // m_recSize bytes per entry
    };
    struct Step {
        Block block;
        int index;
    };

    static void createWith(const QString &path, int fileType, const std::vector<FieldSpec> &keyFields, int version,
                           int sortOrder, const std::vector<NewLeaf> &leaves, int blockKiB);
    void readHeader();
    Block readBlock(int number);
    void writeBlock(const Block &b);
    void writeHeader();
    int newBlock(bool atFront = false);
    std::vector<Step> pathTo(std::int64_t rec);
    void fixUp(std::vector<Step> &path, std::size_t level, int delta);
    void insertEntry(std::vector<Step> &path, std::size_t level, int at, const std::uint8_t *entry);
    void makeWritable();
    [[noreturn]] void fail(const QString &what) const;

    QString m_path;
    fs::File m_file;
    bool m_writable = false;
    QByteArray m_header;
    QByteArray m_written;   // the fixed part of the header as the file holds it
    int m_keyLen = 0, m_recSize = 0, m_headerSize = 0, m_blockSize = 0;
    int m_root = 0, m_levels = 0, m_fileBlocks = 0;
    std::int64_t m_fileSize = 0;
    int m_perBlock = 0;
    std::map<int, Block> m_cache;   // blocks as the file holds them (read or written since the last reload): the upper levels are read again and again
};

// Entry words.
inline int entryWord(const std::uint8_t *p) { return int(std::uint16_t(((p[0] << 8) | p[1]) ^ 0x8000)); }
inline void putEntryWord(std::uint8_t *p, int v)
{
    const std::uint16_t u = std::uint16_t(v) ^ 0x8000;
    p[0] = std::uint8_t(u >> 8);
    p[1] = std::uint8_t(u);
}

} // namespace vandra::engine::paradox
