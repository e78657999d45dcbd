// The item model behind TDBGrid: one row per record of a dataset, one column per visible grid column.
//
// It never reads the whole dataset: the record count comes from the dataset's RecordCount, and data()
// reads records in aligned windows of WindowRows through TDataSet::FetchRows (positional reads that do
// not move the dataset), keeping the CachedWindows most recently used windows.
//
// The view's rows are a page of at most PageRows records starting after record base() (0 for tables
// that fit one page): a view keeps a few bytes for every row it is given, so ten million rows would
// cost it most of a second and tens of megabytes before the first paint. TDBGrid moves the page
// (setBase) as the current record or the scrolled-to part of the table leaves it.
//
// When the dataset cannot tell the current record's number without reading the positions of its
// whole order (a large table reached by a seek), the page is anchored instead (anchorAt): AnchoredRows
// rows around the current record, read relative to it (TDataSet::FetchRowsNear), until a number is
// known again.
//
// A filtered dataset over more than CountedWalk records is not counted by the model: that would walk
// every record through the filter before the first paint. Its rows are then sized by the engine's
// (unfiltered) estimate and paged as a large table is; the exact count comes when a read reaches the
// last record, or when the grid asks for it (countExactly: the user drags the scroll bar). The current record is
// read from the dataset's record buffer instead, so values being edited (and a record being
// inserted, shown as an extra row at the current row) appear at once.
//
// The model only shows and hands edits to its owner (setData calls the EditCell handler); keeping the
// dataset and the view in step is TDBGrid's job. Main-thread only.
#pragma once

#include "platform/core/vandra_export.h"
#include "platform/data/DataEnums.h"
#include "platform/data/DataSet.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <QVector>
#include <functional>

class TDataSet;
class TField;

class VANDRA_EXPORT DBGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int WindowRows = 64;
    static constexpr int CachedWindows = 12;
    static constexpr int PageRows = 1 << 17;
    static constexpr int AnchoredRows = 4096;
    // Filtered datasets whose engine estimate is at most this many records are counted at once.
    static constexpr int CountedWalk = 10000;

    struct Column {
        QPointer<TField> field;     // null: the column's field is not in the dataset (shows nothing)
        QString title;
        bool editable = false;      // the grid allows editing this column
    };
    // Writes a cell's new text into the current record; returns false when it refused.
    using EditCellHandler = std::function<bool(const QModelIndex &index, const QVariant &value)>;

    explicit DBGridModel(QObject *parent = nullptr);
    ~DBGridModel() override;

    // The dataset shown (nullptr: none; the model is empty) and its columns. Both reset the model.
    void setDataSet(TDataSet *dataSet, const QVector<Column> &columns);
    TDataSet *dataSet() const { return m_dataSet; }
    const QVector<Column> &columns() const { return m_columns; }
    // Titles and editability changed, the columns' fields did not.
    void updateColumnHeaders(const QVector<Column> &columns);

    // The records may have changed (post, delete, refresh, insert begun or ended): drops the cache,
    // counts the records again and tells the view, with rows added or removed at the end when the
    // count changed (no reset, so the view keeps its place).
    void recordsChanged();
    // The current record's buffer changed (typing, a field set in code, edit mode entered).
    void currentRecordChanged();
    // The view row of the current record (-1: none); in insert state the row where the new record
    // is shown.
    void setCurrentRow(int row);
    int currentRow() const { return m_currentRow; }
    // recordTotal() changed when the exact count came after the estimate.
    Q_SIGNAL void recordTotalChanged();

    // Record number (1-based) of a view row, 0 for the row of a record being inserted.
    int recNoOfRow(int row) const;
    // The view row of record `recNo` (1-based), -1 when it is outside the page.
    int rowOfRecNo(int recNo) const;
    // Records of the dataset (the estimate until the exact count came), and the records before the
    // page's first row.
    int recordTotal() const { return m_records; }
    int base() const { return m_base; }
    // True when the records do not fit one page, or when they were not counted.
    bool paged() const { return m_records > PageRows || m_countUnknown; }
    // recordTotal() is the estimate of a filtered dataset whose records were not counted yet.
    bool countUnknown() const { return m_countUnknown; }
    // Counts the records now (walking a filtered dataset to its end) and tells the view.
    void countExactly();
    // Starts the page after record `base` (clamped to the records): the view is reset when it moves
    // (or leaves the anchored page). Returns true when it did.
    bool setBase(int base);
    // The anchored page: the current record at view row `row`, the rows around it relative to it.
    void anchorAt(int row);
    bool anchored() const { return m_anchored; }
    // Records from the current one to a view row (anchored page; 0 for the insert row).
    int offsetOfRow(int row) const;
    // A record is shown at the view row (reads its window when needed).
    bool hasRecordAt(int row) const { return row >= 0 && row < rowCount() && recordOfRow(row) != nullptr; }
    bool isInsertRow(int row) const { return m_inserting && row == m_currentRow; }

    EditCellHandler EditCell;

    // Records read from the dataset by this model since it was made (the measure of how lazy it is).
    qint64 fetchedRowCount() const { return m_fetched; }
    int cachedWindowCount() const { return int(m_cache.size()); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // The text a field shows for a value of one of its records (the display text when `display`,
    // else the editing text); blobs show as "(Memo)", "(Blob)", "(Graphic)".
    static QString fieldText(const TField *field, const QVariant &value, bool display);

private:
    struct Window {
        QVector<QVector<QVariant>> rows;
        qint64 first = 0;    // 0-based record number, or anchor offset, of rows[0]
        quint64 used = 0;
    };
    const QVector<QVariant> *recordOfRow(int row) const;
    int countRows() const;
    // The dataset's RecordCount costs no walk through a filter of many records.
    bool countable() const;
    // The exact count from the event loop (once; after the first paint, or after a read reached the end).
    void queueExactCount() const;
    int pageSize() const { return qMin(m_records, m_anchored ? AnchoredRows : PageRows); }
    int clampBase(int base) const { return qBound(0, base, m_records - pageSize()); }

    mutable bool m_exactCountQueued = false;   // the exact count follows the estimate of the first screen
    bool m_countUnknown = false;     // m_records is the estimate of a filtered dataset
    QPointer<TDataSet> m_dataSet;
    QVector<Column> m_columns;
    int m_records = 0;               // records of the dataset (without a record being inserted)
    int m_base = 0;                  // records before the page's first row
    bool m_anchored = false;         // the page is read relative to the current record
    int m_anchorRow = 0;             // anchored: the view row of the record the page was anchored at
    bool m_inserting = false;
    int m_currentRow = -1;
    mutable QHash<qint64, Window> m_cache;
    mutable quint64 m_useClock = 0;
    mutable qint64 m_fetched = 0;
};
