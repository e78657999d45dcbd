// TDBGrid: the host's data grid. A table view over a dataset (through a data source) whose current row
// and the dataset's current record follow each other: moving in the grid (click, keys, scrolling to a
// row and picking it) positions the dataset, and moving the dataset (Next, Locate, FindNearest,
// GotoBookmark ...) moves the grid's current row.
//
// The grid shows its Columns (see DBGridColumns.h: default columns from the visible fields, or
// persistent columns), titled with the columns' captions (the fields' DisplayLabels by default) when
// dgTitles is set, with an indicator of the current record when dgIndicator is set. Editing a cell
// (dgEditing, not ReadOnly, the column and field writable) puts the dataset in edit mode through the
// data source (as its AutoEdit allows) and writes the field; the record is posted when the grid moves
// to another record, and Esc outside a cell editor cancels the record's changes. Ctrl+Delete deletes
// the current record, after the confirmation "Delete record?" when dgConfirmDelete is set.
//
// Rows are read lazily in windows (DBGridModel), so a grid over millions of records opens at once.
// Such a grid shows a page of the records at a time: its scroll bar then spans the whole dataset
// (dragging it far reads the record positions the dataset needs for that), and the page follows the
// current record and the scrolling. A filtered dataset of many records is shown the same way without
// counting its matches: the bar spans the engine's estimate until the user drags it (then they are
// counted) or a read reaches the last match.
// Errors of the dataset raised by the user's moves or edits reach the application's error box; the
// grid then shows the dataset's record again. Main-thread only.
#pragma once

#include "platform/core/Component.h"
#include "platform/data/DataSource.h"
#include "platform/ui/DBGridColumns.h"
#include "platform/ui/UiEnums.h"

#include <QTableView>
#include <functional>
#include <memory>

class DBGridModel;
class QScrollBar;
class DBGridDelegate;
class TDBGrid;
class TField;

// The grid's link to its data source: forwards the dataset's events to the grid.
class VANDRA_EXPORT TGridDataLink : public TDataLink
{
public:
    explicit TGridDataLink(TDBGrid *grid) : m_grid(grid) {}
    TDBGrid *Grid() const { return m_grid; }

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled(int distance) override;
    void EditingChanged() override;
    void LayoutChanged() override;
    void RecordChanged(TField *field) override;
    void UpdateData() override;
    void FocusControl(TField **field) override;

private:
    TDBGrid *m_grid;
};

// A grid event about one of its columns.
using TDBGridClickEvent = std::function<void(TColumn *Column)>;

// The Qt signals of the grid's events, named and typed as the events and emitted after their members
// ran, so several handlers can connect(): connect(grid, &TDBGridSignals::OnCellClick, ...). (They live
// in a base class so that the event members of TDBGrid can carry the same names.)
class VANDRA_EXPORT TDBGridSignals : public QTableView
{
    Q_OBJECT
public:
    using QTableView::QTableView;
Q_SIGNALS:
    void OnCellClick(TColumn *Column);
    void OnTitleClick(TColumn *Column);
    void OnColEnter(QObject *Sender);
    void OnColExit(QObject *Sender);
    void OnDblClick(QObject *Sender);
    void OnKeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift);
};

class VANDRA_EXPORT TDBGrid : public TDBGridSignals, public TComponentProtocol
{
    Q_OBJECT
    Q_PROPERTY(TDataSource *DataSource READ GetDataSource WRITE SetDataSource)
    Q_PROPERTY(bool ReadOnly READ GetReadOnly WRITE SetReadOnly)
    Q_PROPERTY(VandraUi::TDBGridOptions Options READ GetOptions WRITE SetOptions)
    Q_PROPERTY(TDBGridColumns *Columns READ GetColumns WRITE SetColumns)

public:
    // The host's default options.
    static constexpr TDBGridOptions DefaultOptions = TDBGridOptions(
        dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs |
        dgConfirmDelete | dgCancelOnExit);

    explicit TDBGrid(QWidget *owner = nullptr);
    ~TDBGrid() override;
    QObject *asObject() override { return this; }

    TDataSource *GetDataSource() const { return m_link->DataSource(); }
    virtual void SetDataSource(TDataSource *source);
    TDataSource *DataSource() const { return GetDataSource(); }
    bool GetReadOnly() const { return m_readOnly; }
    virtual void SetReadOnly(bool readOnly);
    bool ReadOnly() const { return m_readOnly; }
    TDBGridOptions GetOptions() const { return m_options; }
    void SetOptions(TDBGridOptions options);
    TDBGridOptions Options() const { return m_options; }
    TDBGridColumns *GetColumns() const { return m_columns; }
    // Copies `columns` into the grid's own collection (the collection itself stays the grid's).
    void SetColumns(TDBGridColumns *columns);
    TDBGridColumns *Columns() const { return m_columns; }

    // The grid's dataset while its link is active, else nullptr.
    TDataSet *DataSet() const;
    TGridDataLink *DataLink() const { return m_link.get(); }
    DBGridModel *GridModel() const { return m_model; }

    // The visible columns as shown (left to right) and their fields.
    int FieldCount() const;
    TField *Fields(int index) const;
    // The column (index into Columns) and field of the current cell; -1 / nullptr when none.
    int GetSelectedIndex() const;
    void SetSelectedIndex(int columnIndex);
    TField *SelectedField() const;
    void SetSelectedField(TField *field);

    // True while a cell editor is open.
    bool EditorMode() const { return state() == QAbstractItemView::EditingState; }

    // Defers relayouts while several column or option changes are made (nested).
    void BeginLayout();
    void EndLayout();

    void Loaded() override;

    // A click (press and release) on a data cell, with the cell's column.
    TDBGridClickEvent OnCellClick;
    // A click on a column's title (before the grid orders a table by the column's indexed field).
    TDBGridClickEvent OnTitleClick;
    // The current cell moved to another column: OnColExit for the column left, then OnColEnter.
    TNotifyEvent OnColEnter;
    TNotifyEvent OnColExit;
    TNotifyEvent OnDblClick;
    // A key pressed in the grid (not in its cell editor); clearing Key stops the grid's own handling.
    TKeyEvent OnKeyDown;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void updateGeometries() override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

    // Data link events (see TGridDataLink).
    virtual void LinkActive(bool active);
    virtual void DataChanged();
    virtual void Scrolled(int distance);
    virtual void EditingChanged();
    virtual void LayoutChanged();
    virtual void RecordChanged(TField *field);
    virtual void UpdateData();

private:
    void reopenEditor(const QModelIndex &index, const QString &text);
    void insertRecord(bool append);
    void titleClicked(int section);
    friend class TGridDataLink;
    friend class TDBGridColumns;
    friend class TColumn;
    friend class DBGridDelegate;

    void columnsChanged(TCollectionItem *item);
    void layout();
    void applyOptions();
    void applyWidths();
    QVector<int> visibleColumnIndexes() const;
    bool canEditColumn(const TColumn *column) const;
    bool editCell(const QModelIndex &index, const QVariant &value);
    // `distance`: how far the dataset moved by records (0: not told; it may have jumped). Without
    // `scroll` (after the grid moved its own page) neither the view nor the page follows the record.
    void syncToDataSet(bool scroll = true, int distance = 0);
    int anchoredRow(TDataSet *ds, int distance);
    void showCurrentRow(int row, bool scroll);
    void queueRebase();
    void moveDataSetTo(int row);
    void commitOpenEditor();
    bool beginCellEdit();
    void deleteRecord();
    // Paging of datasets larger than the model's page: the scroll bar over all records.
    void updateRecordBar();
    void recordBarMoved(int value);
    void viewScrolled(int value);
    int visibleRows() const;

    std::unique_ptr<TGridDataLink> m_link;
    DBGridModel *m_model;
    DBGridDelegate *m_delegate;
    TDBGridColumns *m_columns;
    TDBGridOptions m_options = DefaultOptions;
    bool m_readOnly = false;
    int m_layoutLock = 0;
    bool m_layoutPending = false;
    bool m_syncing = false;
    bool m_moving = false;
    bool m_resizing = false;
    bool m_inLayout = false;
    bool m_keepCache = false;      // the grid itself is moving a browsing dataset: the records did not change
    QVector<int> m_shown;          // index into Columns of each model column
    QScrollBar *m_recordBar = nullptr;   // shown instead of the view's own while the model pages
    bool m_rebasing = false;
    bool m_rebaseQueued = false;
    bool m_inGeometries = false;
};
