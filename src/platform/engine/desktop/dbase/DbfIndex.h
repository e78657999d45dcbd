// The index files of dBASE and FoxPro tables, read and kept true by the dBASE codec:
//   - .NDX (dBASE III): one index, 512-byte blocks, pointers in block numbers.
//   - .MDX (dBASE IV/7 production index): up to 47 tags in one file, a tag table after the file header,
//     blocks of (usually) 1024 bytes, pointers in 512-byte pages.
//   - .CDX (FoxPro compound index): a tag directory (itself an index whose keys are tag names), tags of
//     512-byte nodes with compressed leaves, pointers in bytes.
// Every tag is a B-tree: leaves hold (key, record number) pairs in key order, inner nodes the greatest
// key of each child. Keys are fixed-length byte strings: character keys in the table's code page padded
// with blanks, numeric and date keys as each format stores them (see DbfIndex.cpp). Pages are read on
// demand through a small cache, never the whole file on open. Writes go through the file layer, so the
// journal current on the thread saves every page before it changes.
#pragma once

#include "platform/engine/TableFile.h"

#include <QString>
#include <QVector>
#include <memory>

namespace vandra::engine::dbf {

class IndexFileImpl;

class DbfIndexFile
{
public:
    enum class Kind { Ndx, Mdx, Cdx };

    // Opens an index file; throws EDBEngineError naming the file when it is not one this reader knows.
    // `fields` are the table's fields (the values given to insert()/update() follow them).
    DbfIndexFile(const QString &path, Kind kind, const QVector<FieldDesc> &fields, int codePage, bool writable);
    ~DbfIndexFile();

    QString path() const;
    Kind kind() const;
    int tagCount() const;
    const IndexDesc &tagDesc(int tag) const;
    // A message naming the file and the first key or FOR expression that cannot be evaluated; empty
    // when every tag can be kept true.
    QString unsupportedReason() const;
    std::unique_ptr<IndexOrder> openTag(int tag);

    // Keeping the tags true: one record added (recNo 0-based), or changed from `before` to `after`.
    void insert(std::int64_t recNo, const QVector<QVariant> &record, bool deleted);
    void update(std::int64_t recNo, const QVector<QVariant> &before, bool deletedBefore, const QVector<QVariant> &after,
                bool deletedAfter);
    // Whether any tag's key or filter depends on the deletion flag.
    bool dependsOnDeletion() const;
    // Drops cached pages: another writer may have changed the file.
    void reload();
    void fsync();

    // Creates a production .MDX for `tableFileName` holding `indexes` as empty tags. Refuses (with the
    // reason, nothing written) what an MDX tag cannot hold; returns the tags' names as stored.
    static bool canHoldAsTag(const IndexDesc &index, const QVector<FieldDesc> &fields, QString *reason);
    static void createMdx(const QString &path, const QString &tableFileName, const QVector<IndexDesc> &indexes,
                          const QVector<FieldDesc> &fields, int codePage);

private:
    std::shared_ptr<IndexFileImpl> d;
};

} // namespace vandra::engine::dbf
