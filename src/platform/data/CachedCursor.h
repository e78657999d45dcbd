// The local record cache of a dataset with cached updates: a cursor over a copy of the base cursor's
// records that takes inserts, updates and deletes without writing them, and replays them on the base
// cursor when the updates are applied. Internal to the data layer.
#pragma once

#include "platform/data/DataEnums.h"
#include "platform/engine/Driver.h"

#include <vector>

namespace vandra::data {

class CachedCursor : public vandra::engine::Cursor
{
public:
    // Reads every record of `base` (reporting progress through `progress` when set).
    CachedCursor(vandra::engine::Cursor *base, const vandra::engine::ProgressFn &progress);

    const QVector<vandra::engine::FieldDesc> &fields() const override { return m_fields; }
    QVector<vandra::engine::IndexDesc> indexes() const override { return m_base->indexes(); }
    void setOrder(const vandra::engine::OrderSpec &order) override;
    vandra::engine::OrderSpec order() const override { return m_order; }
    bool first() override;
    bool last() override;
    bool next() override;
    bool prior() override;
    bool hasCurrent() const override { return m_pos >= 0 && m_pos < int(m_visible.size()); }
    const vandra::engine::Values &current() const override;
    QByteArray bookmark() const override;
    bool gotoBookmark(const QByteArray &bookmark) override;
    bool seek(const vandra::engine::Values &key, vandra::engine::SeekMode mode) override;
    bool locate(const QStringList &fields, const vandra::engine::Values &values,
                const vandra::engine::LocateOptions &options) override;
    qint64 recordCount() override { return qint64(m_visible.size()); }
    qint64 recNo() override { return hasCurrent() ? m_pos + 1 : 0; }
    bool moveToRecNo(qint64 recNo) override;
    void fetchWindow(qint64 firstRecNo, int count, QVector<vandra::engine::Values> &rows) override;
    bool canModify() const override { return m_base->canModify(); }
    bool keepsGivenAutoInc() const override { return m_base->keepsGivenAutoInc(); }
    void insertRecord(const vandra::engine::Values &values) override;
    void updateRecord(const vandra::engine::Values &values) override;
    void deleteRecord() override;
    void refresh() override {}

    bool updatesPending() const;
    TUpdateStatus status() const;
    // Writes the changes to the base cursor, in record order: deletions, then changes, then
    // insertions. Throws on the first failure; the cache is unchanged either way.
    void applyTo(const vandra::engine::ProgressFn &progress);

private:
    struct Row {
        QByteArray baseBookmark;      // empty for inserted rows
        QByteArray id;                // our bookmark
        vandra::engine::Values values;
        TUpdateStatus status = usUnmodified;
    };
    int compareRows(const Row &a, const Row &b) const;
    int compareKey(const Row &row, const vandra::engine::Values &key, int keyLen) const;
    void sortVisible();
    QVector<int> columnsOf(const QStringList &fields) const;

    vandra::engine::Cursor *m_base;
    QVector<vandra::engine::FieldDesc> m_fields;
    vandra::engine::OrderSpec m_order;
    std::vector<Row> m_rows;          // every row ever seen or inserted, deleted ones included
    std::vector<int> m_visible;       // indexes into m_rows of the live rows, in order
    int m_pos = -1;                   // -1 = before first, size = after last
    qint64 m_nextId = 0;
};

// Order of two values of a column: nulls first; strings optionally case-insensitively.
int compareValues(const QVariant &a, const QVariant &b, bool caseInsensitive);

} // namespace vandra::data
