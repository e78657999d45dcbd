// Table cursor of the STANDARD driver over one table file (any codec), in one of two ways:
//   - direct, when the order asked for is the file's own (physical order, or a keyed Paradox table's
//     key): the current record is its record number; moving reads the records it lands on; a seek is
//     a binary search over the file's records. Positions (recNo, recordCount) are the record numbers,
//     except in a table that keeps deleted records, where the array of live record numbers is built
//     when first asked for, never on open, move or seek.
//   - indexed, when the order is an index kept in one of the format's own index files (the codec's
//     openIndex gives an IndexOrder): moving walks the index's pages and reads the records it lands
//     on, a seek goes through the index. Positions (recNo, recordCount, moving to a position) come from
//     the index's record numbers, collected when first asked for (8 bytes a record); from then on the
//     cursor moves over that array. Until then recNo() is known only when the cursor came to its
//     record by steps from the first one (recNoKnown()); fetchNear() reads the records around the
//     current one by walking the index from it, so a grid shows the page around a sought record
//     without the positions; fetchWindow() reads a window near the start of the order (a grid's
//     first screen) or near a known number the same way. After a write or a refresh the index
//     order is opened anew and the current record found again through its key. A table that keeps
//     deleted records, in physical order, reads its windows and numbers the same way until its
//     positions are asked for.
//   - sorted, for any other order (an index kept only in the sidecar): an in-memory array of record
//     numbers sorted by key, built when the cursor opens or changes order (one scan through the
//     codec's in-place decoding); seeks are binary searches on it.
//
// Record numbers are the codec's; they are stable for dBASE and ASCII tables and shift on inserts and
// deletes in keyed Paradox tables.
#pragma once

#include "platform/engine/Driver.h"
#include "platform/engine/TableFile.h"

#include <memory>
#include <string>
#include <vector>

namespace vandra::engine::desktop {

class DesktopCursor final : public Cursor
{
public:
    DesktopCursor(std::shared_ptr<ThreadGuardState> guard, std::unique_ptr<TableFile> file, const OrderSpec &order,
                  bool readOnly);

    const QVector<FieldDesc> &fields() const override;
    QVector<IndexDesc> indexes() const override;
    void setOrder(const OrderSpec &order) override;
    OrderSpec order() const override;

    bool first() override;
    bool last() override;
    bool next() override;
    bool prior() override;
    bool hasCurrent() const override;
    const Values &current() const override;

    QByteArray bookmark() const override;
    bool gotoBookmark(const QByteArray &bookmark) override;
    bool seek(const Values &key, SeekMode mode) override;
    bool locate(const QStringList &fields, const Values &values, const LocateOptions &options) override;

    qint64 recordCount() override;
    qint64 estimatedCount() override;
    qint64 recNo() override;
    bool moveToRecNo(qint64 recNo) override;
    void fetchWindow(qint64 firstRecNo, int count, QVector<Values> &rows) override;
    bool recNoKnown() override;
    qint64 fetchNear(qint64 offset, int count, QVector<Values> &rows) override;

    bool canModify() const override;
    bool keepsGivenAutoInc() const override { return true; }
    void insertRecord(const Values &values) override;
    void updateRecord(const Values &values) override;
    void deleteRecord() override;
    void refresh() override;
    void flush() override;

    // After the table's files were put back (transaction rollback): read the file anew and re-sort,
    // staying on the same record when it still exists.
    void reopen(std::unique_ptr<TableFile> file);
    const QString path() const { return m_file->path(); }
    // Set by the connection for one write when its transaction holds the table's write lock and this
    // cursor made the table's last write: nobody can have written since, so the file's state need not
    // be read anew before the write.
    void setStateCurrent(bool current) { m_stateCurrent = current; }

private:
    Values primaryKeyOf(const Values &record) const;
    int fieldIndex(const QString &name) const;
    bool locateUnguarded(const QStringList &fields, const Values &values, const LocateOptions &options);
    void resolveOrder(const OrderSpec &order);
    void rebuild();
    bool moveToPos(std::int64_t pos);
    bool walking() const { return m_indexed && !m_positions; }
    bool landIndexed(bool ok, int dir);
    bool gotoRecordIndexed(std::int64_t recNo);
    bool seekIndexed(const Values &key, SeekMode mode);
    void afterIndexedWrite(std::int64_t recNo, std::int64_t fallback);
    std::int64_t currentRecNo() const;
    bool moveDirect(std::int64_t recNo, int step);
    // Whether recNo() is answered from the record numbers of the file or the index alone (no
    // positions): walking an index order, or a table that keeps deleted records in physical order.
    bool numbersByStepping() const { return walking() || (m_direct && m_file->keepsDeletedRecords() && !m_positions); }
    qint64 fetchNearByStepping(qint64 offset, int count, QVector<Values> &rows);
    bool fetchWindowByStepping(qint64 firstRecNo, int count, QVector<Values> &rows);
    void ensurePositions();
    std::int64_t seekDirect(const Values &key, int columns, bool upper);
    Values keyOf(const Values &record) const;
    std::string sortKey(const Values &key) const;   // the key's byte string, ordered as the index orders
    bool numbersShift() const;
    std::int64_t storedRecNo();
    std::int64_t findByColumns(const QVector<int> &columns, const Values &key);
    std::int64_t posOfRecNo(std::int64_t recNo) const;
    int compareKey(const Values &a, const Values &b, int columns) const;
    Values coerceKey(const Values &key) const;
    void requireWritable() const;
    void requireCurrent(const char *operation) const;

    std::shared_ptr<ThreadGuardState> m_guard;
    std::unique_ptr<TableFile> m_file;
    bool m_readOnly;
    OrderSpec m_order;            // as asked for
    QVector<int> m_keyColumns;    // resolved: empty means physical order
    QVector<int> m_primaryColumns;   // the primary index's columns, part of every bookmark
    QVector<bool> m_descending;
    bool m_caseInsensitive = false;

    bool m_direct = false;
    // Indexed: the order's index, and the current record (walking or over positions).
    bool m_indexed = false;
    QString m_indexName;
    std::unique_ptr<IndexOrder> m_index;
    std::int64_t m_curRec = -1;
    // Sorted: record numbers of live records in order. Direct: the live record numbers once
    // positions were asked for in a table that keeps deleted records (m_positions), else unused.
    std::vector<std::int64_t> m_rows;
    bool m_positions = false;
    std::vector<std::string> m_keys;    // sorted: sort keys (see sortKey) parallel to m_rows
    // Sorted: index into m_rows. Direct: the record number. -1 before the first, the count after the last.
    std::int64_t m_pos = -1;
    // Where numbersByStepping(): the current record's 1-based number when the moves that led to it
    // tell it (first(), then steps; a read back to the start of the order), else 0. Any other move
    // (a seek, a jump, a write) forgets it.
    std::int64_t m_knownRecNo = 0;
    Values m_current;
    bool m_stateCurrent = false;
};

// Compares two field values of one column the way desktop indexes order them: nulls first, strings
// by code point (or case-insensitively), numbers, dates and times by value.
int compareDesktopValues(const QVariant &a, const QVariant &b, bool caseInsensitive);
// Converts a value given by a caller (a key typed as text, an int for a float field) to the QVariant
// type that fields of `type` carry; an unconvertible value is returned unchanged.
QVariant coerceToFieldType(const QVariant &value, TFieldType type);

} // namespace vandra::engine::desktop
