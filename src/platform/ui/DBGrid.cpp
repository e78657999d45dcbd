#include "platform/ui/DBGrid.h"

#include "platform/core/Application.h"
#include "platform/core/Dialogs.h"
#include "platform/core/ModalResult.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "platform/ui/DBGridModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QStyledItemDelegate>

// The cell editor's delegate: puts the dataset in edit mode before an editor opens (no editor when it
// cannot be edited) and remembers the open editor, so the grid can hand its text over when the dataset
// asks its controls for their values.
class DBGridDelegate : public QStyledItemDelegate
{
public:
    explicit DBGridDelegate(TDBGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return vandra::guardedValue<QWidget *>(nullptr, [&]() -> QWidget * {
            if (!m_grid->beginCellEdit())
                return nullptr;
            QWidget *w = QStyledItemDelegate::createEditor(parent, option, index);
            m_editor = w;
            return w;
        });
    }
    QWidget *openEditor() const { return m_editor; }

private:
    TDBGrid *m_grid;
    mutable QPointer<QWidget> m_editor;
};

// --- TGridDataLink ------------------------------------------------------------------------------

void TGridDataLink::ActiveChanged() { m_grid->LinkActive(Active()); }
void TGridDataLink::DataSetChanged() { m_grid->DataChanged(); }
void TGridDataLink::DataSetScrolled(int distance) { m_grid->Scrolled(distance); }
void TGridDataLink::EditingChanged() { m_grid->EditingChanged(); }
void TGridDataLink::LayoutChanged() { m_grid->LayoutChanged(); }
void TGridDataLink::RecordChanged(TField *field) { m_grid->RecordChanged(field); }
void TGridDataLink::UpdateData() { m_grid->UpdateData(); }

void TGridDataLink::FocusControl(TField **field)
{
    if (!*field)
        return;
    for (int i = 0; i < m_grid->FieldCount(); ++i) {
        if (m_grid->Fields(i) == *field) {
            m_grid->setFocus();
            m_grid->SetSelectedField(*field);
            *field = nullptr;
            return;
        }
    }
}

// --- TDBGrid ------------------------------------------------------------------------------------

TDBGrid::TDBGrid(QWidget *owner)
    : QTableView(owner), m_link(std::make_unique<TGridDataLink>(this)), m_model(new DBGridModel(this)),
      m_delegate(new DBGridDelegate(this)), m_columns(new TDBGridColumns(this))
{
    initComponent(owner);
    m_model->EditCell = [this](const QModelIndex &index, const QVariant &value) { return editCell(index, value); };
    setModel(m_model);
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    verticalHeader()->setFixedWidth(fontMetrics().horizontalAdvance(QChar(0x25B6)) + 10);
    verticalHeader()->setHighlightSections(false);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, vandra::guarded([this](int section, int, int size) {
        if (m_resizing || m_inLayout || section < 0 || section >= m_shown.size())
            return;
        m_resizing = true;
        m_columns->Items(m_shown.at(section))->SetWidth(size);
        m_resizing = false;
    }));
    applyOptions();
}

TDBGrid::~TDBGrid()
{
    releaseComponent();
    // No data event may reach a grid that is going away.
    m_link.reset();
    delete m_columns;
    m_columns = nullptr;
}

TDataSet *TDBGrid::DataSet() const
{
    if (!m_link || !m_link->Active())
        return nullptr;
    return m_link->DataSet();
}

void TDBGrid::SetDataSource(TDataSource *source)
{
    if (source == m_link->DataSource())
        return;
    m_link->SetDataSource(source);
    // From one open dataset to another the link stays active and reports nothing: lay out anyway.
    LinkActive(m_link->Active());
}

void TDBGrid::SetReadOnly(bool readOnly)
{
    if (readOnly == m_readOnly)
        return;
    m_readOnly = readOnly;
    applyOptions();
    layout();
}

void TDBGrid::SetOptions(TDBGridOptions options)
{
    if (options == m_options)
        return;
    m_options = options;
    applyOptions();
    layout();
}

void TDBGrid::SetColumns(TDBGridColumns *columns)
{
    if (columns && columns != m_columns)
        m_columns->Assign(columns);
}

void TDBGrid::applyOptions()
{
    horizontalHeader()->setVisible(m_options & dgTitles);
    verticalHeader()->setVisible(m_options & dgIndicator);
    horizontalHeader()->setSectionResizeMode((m_options & dgColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed);
    setShowGrid(m_options & (dgColLines | dgRowLines));
    setTabKeyNavigation(m_options & dgTabs);
    setSelectionBehavior((m_options & dgRowSelect) ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    setSelectionMode((m_options & dgMultiSelect) ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    const bool editing = (m_options & dgEditing) && !(m_options & dgRowSelect) && !m_readOnly;
    setEditTriggers(editing ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                  QAbstractItemView::AnyKeyPressed
                            : QAbstractItemView::NoEditTriggers);
}

void TDBGrid::BeginLayout() { ++m_layoutLock; }

void TDBGrid::EndLayout()
{
    if (m_layoutLock > 0 && --m_layoutLock == 0 && m_layoutPending)
        layout();
}

void TDBGrid::Loaded()
{
    TComponentProtocol::Loaded();
    layout();
}

QVector<int> TDBGrid::visibleColumnIndexes() const
{
    QVector<int> out;
    for (int i = 0; i < m_columns->Count(); ++i)
        if (m_columns->Items(i)->Visible())
            out.append(i);
    return out;
}

bool TDBGrid::canEditColumn(const TColumn *column) const
{
    if (m_readOnly || !(m_options & dgEditing) || (m_options & dgRowSelect) || column->ReadOnly())
        return false;
    TField *f = column->Field();
    if (!f || f->ReadOnly() || f->DataType() == ftAutoInc || !f->DataSet()->CanModify())
        return false;
    const TFieldType t = f->DataType();
    return t < ftBytes || t == ftMemo || t == ftFmtMemo;
}

void TDBGrid::layout()
{
    if (m_layoutLock > 0 || m_inLayout || !m_columns) {
        m_layoutPending = true;
        return;
    }
    m_layoutPending = false;
    m_inLayout = true;
    try {
        if (m_columns->GetState() == csDefault) {
            m_columns->BeginUpdate();
            m_columns->Clear();
            m_columns->makeDefaultColumns();
            m_columns->EndUpdate();
        }
        m_shown = visibleColumnIndexes();
        QVector<DBGridModel::Column> cols;
        for (int i : m_shown) {
            TColumn *c = m_columns->Items(i);
            cols.append({c->Field(), c->Title()->Caption(), canEditColumn(c)});
        }
        m_model->setDataSet(DataSet(), cols);
        applyWidths();
    } catch (...) {
        m_inLayout = false;
        throw;
    }
    m_inLayout = false;
    syncToDataSet();
}

void TDBGrid::applyWidths()
{
    const bool was = m_resizing;
    m_resizing = true;
    for (int c = 0; c < m_shown.size(); ++c)
        horizontalHeader()->resizeSection(c, m_columns->Items(m_shown.at(c))->Width());
    m_resizing = was;
}

void TDBGrid::columnsChanged(TCollectionItem *item)
{
    if (m_inLayout)
        return;
    if (item) {
        // One column changed: when the same fields are still shown, only titles, widths and
        // editability need refreshing.
        const QVector<int> shown = visibleColumnIndexes();
        bool same = shown == m_shown && shown.size() == m_model->columns().size();
        for (int c = 0; same && c < shown.size(); ++c)
            same = m_columns->Items(shown.at(c))->Field() == m_model->columns().at(c).field;
        if (same) {
            QVector<DBGridModel::Column> cols;
            for (int i : shown) {
                TColumn *col = m_columns->Items(i);
                cols.append({col->Field(), col->Title()->Caption(), canEditColumn(col)});
            }
            m_model->updateColumnHeaders(cols);
            if (!m_resizing)
                applyWidths();
            return;
        }
    }
    layout();
}

void TDBGrid::LinkActive(bool) { layout(); }

void TDBGrid::LayoutChanged() { layout(); }

void TDBGrid::DataChanged()
{
    if (!m_keepCache)
        m_model->recordsChanged();
    syncToDataSet();
}

void TDBGrid::Scrolled(int) { syncToDataSet(); }

void TDBGrid::EditingChanged() { m_model->currentRecordChanged(); }

void TDBGrid::RecordChanged(TField *) { m_model->currentRecordChanged(); }

void TDBGrid::UpdateData() { commitOpenEditor(); }

void TDBGrid::syncToDataSet()
{
    TDataSet *ds = DataSet();
    if (!ds || m_model->dataSet() != ds) {
        m_model->setCurrentRow(-1);
        return;
    }
    int row;
    if (ds->State() == dsInsert)
        row = qBound(0, m_model->currentRow(), m_model->rowCount() - 1);
    else
        row = ds->RecNo() - 1;
    m_model->setCurrentRow(row);
    if (row < 0 || row >= m_model->rowCount() || m_model->columnCount() == 0)
        return;
    const QModelIndex cur = currentIndex();
    const int col = cur.isValid() ? qMin(cur.column(), m_model->columnCount() - 1) : 0;
    const QModelIndex target = m_model->index(row, col);
    const bool was = m_syncing;
    m_syncing = true;
    if (cur != target) {
        const auto how = QItemSelectionModel::ClearAndSelect |
                         ((m_options & dgRowSelect) ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate);
        selectionModel()->setCurrentIndex(target, how);
    }
    // A hidden grid has no viewport size yet: it scrolls to the current row when shown.
    if (isVisible())
        scrollTo(target);
    m_syncing = was;
}

void TDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    vandra::guardedCall([&] {
        QTableView::currentChanged(current, previous);
        if (m_syncing || !current.isValid())
            return;
        if (current.row() != m_model->currentRow())
            moveDataSetTo(current.row());
        if (OnColEnter && current.column() != previous.column())
            OnColEnter(this);
    });
}

void TDBGrid::moveDataSetTo(int row)
{
    TDataSet *ds = DataSet();
    if (!ds || m_model->isInsertRow(row))
        return;
    const int recNo = m_model->recNoOfRow(row);
    if (recNo <= 0)
        return;
    const bool browsing = ds->State() == dsBrowse;
    m_keepCache = browsing;
    try {
        ds->SetRecNo(recNo);
    } catch (const std::exception &e) {
        // The dataset refused to leave its record (a failed post): show where it really is.
        m_keepCache = false;
        m_model->recordsChanged();
        syncToDataSet();
        vandra::Application::showException(e);
        return;
    }
    m_keepCache = false;
    syncToDataSet();
}

bool TDBGrid::beginCellEdit()
{
    TDataSet *ds = DataSet();
    if (!ds)
        return false;
    try {
        if (!m_link->Editing())
            m_link->Edit();
    } catch (const std::exception &e) {
        vandra::Application::showException(e);
        return false;
    }
    return m_link->Editing();
}

bool TDBGrid::editCell(const QModelIndex &index, const QVariant &value)
{
    if (m_syncing || index.row() != m_model->currentRow() || index.column() >= m_shown.size())
        return false;
    TField *f = m_columns->Items(m_shown.at(index.column()))->Field();
    if (!f)
        return false;
    if (!beginCellEdit())
        return false;
    const QString text = value.toString();
    if (text == f->Text())
        return true;
    try {
        f->SetText(text);
    } catch (const std::exception &e) {
        vandra::Application::showException(e);
        return false;
    }
    return true;
}

void TDBGrid::commitOpenEditor()
{
    if (state() != QAbstractItemView::EditingState)
        return;
    if (QWidget *editor = m_delegate->openEditor())
        commitData(editor);
}

void TDBGrid::deleteRecord()
{
    TDataSet *ds = DataSet();
    if (!ds || m_readOnly || !(m_options & dgEditing) || !ds->CanModify() || ds->IsEmpty())
        return;
    if ((m_options & dgConfirmDelete) &&
        MessageDlg(QStringLiteral("Delete record?"), mtConfirmation, {mbOK, mbCancel}) != mrOk)
        return;
    ds->Delete();
}

void TDBGrid::keyPressEvent(QKeyEvent *event)
{
    vandra::guardedCall([&] {
        if (state() != QAbstractItemView::EditingState) {
            TDataSet *ds = DataSet();
            if (event->key() == Qt::Key_Escape && ds && (ds->State() == dsEdit || ds->State() == dsInsert)) {
                ds->Cancel();
                event->accept();
                return;
            }
            if (event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier)) {
                deleteRecord();
                event->accept();
                return;
            }
        }
        QTableView::keyPressEvent(event);
    });
}

void TDBGrid::showEvent(QShowEvent *event)
{
    vandra::guardedCall([&] {
        QTableView::showEvent(event);
        if (currentIndex().isValid())
            scrollTo(currentIndex());
    });
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    vandra::guardedCall([&] {
        QTableView::mouseDoubleClickEvent(event);
        if (OnDblClick)
            OnDblClick(this);
    });
}

void TDBGrid::focusOutEvent(QFocusEvent *event)
{
    vandra::guardedCall([&] {
        QTableView::focusOutEvent(event);
        // Leaving the grid (not into its own cell editor) drops a new record nobody typed into.
        QWidget *now = QApplication::focusWidget();
        const bool intoEditor = now && isAncestorOf(now);
        TDataSet *ds = DataSet();
        if (!intoEditor && (m_options & dgCancelOnExit) && ds && ds->State() == dsInsert && !ds->Modified())
            ds->Cancel();
    });
}

int TDBGrid::FieldCount() const { return int(m_shown.size()); }

TField *TDBGrid::Fields(int index) const
{
    if (index < 0 || index >= m_shown.size())
        return nullptr;
    return m_columns->Items(m_shown.at(index))->Field();
}

int TDBGrid::GetSelectedIndex() const
{
    const QModelIndex cur = currentIndex();
    if (!cur.isValid() || cur.column() >= m_shown.size())
        return -1;
    return m_shown.at(cur.column());
}

void TDBGrid::SetSelectedIndex(int columnIndex)
{
    const int c = int(m_shown.indexOf(columnIndex));
    if (c < 0)
        return;
    const QModelIndex cur = currentIndex();
    const int row = cur.isValid() ? cur.row() : qMax(0, m_model->currentRow());
    if (row < m_model->rowCount())
        selectionModel()->setCurrentIndex(m_model->index(row, c), QItemSelectionModel::ClearAndSelect);
}

TField *TDBGrid::SelectedField() const
{
    const int i = GetSelectedIndex();
    return i < 0 ? nullptr : m_columns->Items(i)->Field();
}

void TDBGrid::SetSelectedField(TField *field)
{
    for (int i : m_shown)
        if (m_columns->Items(i)->Field() == field) {
            SetSelectedIndex(i);
            return;
        }
}
