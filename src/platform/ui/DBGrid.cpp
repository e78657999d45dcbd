#include "platform/ui/DBGrid.h"
#include "platform/data/Table.h"
#include <QHeaderView>
#include <QLineEdit>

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
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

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

// The indicator column: every section is one fixed-size cell. Qt's header sizes itself from the
// contents of its first and last hundred sections (each a round of model calls), again after every
// change of a section's data, which the indicator makes on every move.
class DBGridIndicatorHeader : public QHeaderView
{
public:
    using QHeaderView::QHeaderView;

protected:
    QSize sectionSizeFromContents(int) const override { return QSize(width(), defaultSectionSize()); }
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
    : TDBGridSignals(owner), m_link(std::make_unique<TGridDataLink>(this)), m_model(new DBGridModel(this)),
      m_delegate(new DBGridDelegate(this)), m_columns(new TDBGridColumns(this))
{
    initComponent(owner);
    m_model->EditCell = [this](const QModelIndex &index, const QVariant &value) { return editCell(index, value); };
    setModel(m_model);
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    connect(this, &QAbstractItemView::clicked, this, vandra::guarded([this](const QModelIndex &index) {
        if (!index.isValid() || index.column() >= m_shown.size())
            return;
        TColumn *column = m_columns->Items(m_shown.at(index.column()));
        if (OnCellClick)
            OnCellClick(column);
        Q_EMIT TDBGridSignals::OnCellClick(column);
    }));
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, vandra::guarded([this](int section) { titleClicked(section); }));
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setVerticalHeader(new DBGridIndicatorHeader(Qt::Vertical, this));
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
    m_recordBar = new QScrollBar(Qt::Vertical, this);
    m_recordBar->setObjectName(QStringLiteral("RecordScrollBar"));
    m_recordBar->hide();
    connect(m_recordBar, &QScrollBar::valueChanged, this, vandra::guarded([this](int value) { recordBarMoved(value); }));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, vandra::guarded([this](int value) { viewScrolled(value); }));
    connect(m_model, &DBGridModel::recordTotalChanged, this, vandra::guarded([this] {
        updateRecordBar();
        // Counted rows are numbered: the current record gets its row on them (an anchored page
        // keeps its own).
        if (!m_model->anchored() && !m_rebasing)
            syncToDataSet(false);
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
        updateRecordBar();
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
    if (!m_keepCache) {
        m_model->recordsChanged();
        updateRecordBar();
    }
    syncToDataSet();
}

void TDBGrid::Scrolled(int distance) { syncToDataSet(true, distance); }

void TDBGrid::EditingChanged() { m_model->currentRecordChanged(); }

void TDBGrid::RecordChanged(TField *) { m_model->currentRecordChanged(); }

void TDBGrid::UpdateData() { commitOpenEditor(); }

// The row of the current record on an anchored page: where it moved to from the current row, or a
// page anchored at it when it jumped. Then the rows around it are read once: a read that reaches the
// start of the table tells the record's number, and the page becomes positional again.
int TDBGrid::anchoredRow(TDataSet *ds, int distance)
{
    const int cur = m_model->currentRow();
    if (m_model->anchored() && distance != 0 && cur >= 0 && cur + distance >= 0 && cur + distance < m_model->rowCount())
        return cur + distance;
    m_model->anchorAt(DBGridModel::AnchoredRows / 2);
    const int row = m_model->currentRow();
    for (int r = qMax(0, row - visibleRows()); r <= row && m_model->columnCount() > 0; r += DBGridModel::WindowRows / 2)
        m_model->data(m_model->index(r, 0));
    if (ds->RecNoKnown())
        return -1;
    updateRecordBar();
    return row;
}

void TDBGrid::syncToDataSet(bool scroll, int distance)
{
    TDataSet *ds = DataSet();
    if (!ds || m_model->dataSet() != ds) {
        m_model->setCurrentRow(-1);
        return;
    }
    int row;
    if (ds->State() == dsInsert) {
        row = qBound(0, m_model->currentRow(), m_model->rowCount() - 1);
    } else if (!scroll) {
        // The grid moved its own page (the scroll bar): the current record keeps its row when it is on
        // the page, and the page stays where the user put it.
        const int recNo = !m_model->paged() || ds->RecNoKnown() ? ds->RecNo() : 0;
        row = recNo > 0 ? m_model->rowOfRecNo(recNo) : -1;
    } else if (m_model->paged() && !ds->RecNoKnown() && (row = anchoredRow(ds, distance)) >= 0) {
        // The record's number would need the positions of the whole order: the page stays (or is
        // anchored) around it.
    } else {
        const int recNo = ds->RecNo();
        if (recNo > 0 && m_model->paged()) {
            const int r = recNo - 1 - m_model->base();
            const int margin = 2 * visibleRows();
            if (m_model->anchored() || r < 0 || r >= m_model->rowCount()) {
                // A move far away (Last, Locate, a bookmark): the page goes to the record.
                m_model->setBase(recNo - 1 - DBGridModel::PageRows / 2);
                updateRecordBar();
            } else if ((r < margin && m_model->base() > 0) ||
                       (r >= m_model->rowCount() - margin && m_model->base() + m_model->rowCount() < m_model->recordTotal())) {
                queueRebase();
            }
        }
        row = recNo > 0 ? m_model->rowOfRecNo(recNo) : -1;
    }
    m_model->setCurrentRow(row);
    showCurrentRow(row, scroll);
}

void TDBGrid::showCurrentRow(int row, bool scroll)
{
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
    if (scroll && isVisible())
        scrollTo(target);
    m_syncing = was;
}

int TDBGrid::visibleRows() const
{
    return qMax(1, viewport()->height() / qMax(1, verticalHeader()->defaultSectionSize()));
}

void TDBGrid::updateRecordBar()
{
    if (!m_model->paged()) {
        if (!m_recordBar->isHidden()) {
            m_recordBar->hide();
            setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            setViewportMargins(viewportMargins().left(), viewportMargins().top(), 0, 0);
            updateGeometries();
        }
        return;
    }
    const bool was = m_rebasing;
    m_rebasing = true;
    const int vis = visibleRows();
    m_recordBar->setRange(0, qMax(0, m_model->recordTotal() - vis));
    m_recordBar->setPageStep(vis);
    m_recordBar->setSingleStep(1);
    // On an anchored page the record's place is not known: the thumb sits in the middle, or at the
    // end for the last record.
    const TDataSet *ds = DataSet();
    const int anchoredAt = ds && ds->Eof() ? m_recordBar->maximum() : m_recordBar->maximum() / 2;
    m_recordBar->setValue(m_model->anchored() ? anchoredAt : m_model->base() + verticalScrollBar()->value());
    m_rebasing = was;
    if (m_recordBar->isHidden()) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_recordBar->show();
        updateGeometries();
    }
}

void TDBGrid::updateGeometries()
{
    QTableView::updateGeometries();
    if (!m_recordBar || m_recordBar->isHidden() || m_inGeometries)
        return;
    m_inGeometries = true;
    const int w = m_recordBar->sizeHint().width();
    QMargins m = viewportMargins();
    if (m.right() != w) {
        m.setRight(w);
        setViewportMargins(m);
    }
    const QRect vg = viewport()->geometry();
    QHeaderView *h = horizontalHeader();
    h->setGeometry(vg.left(), h->y(), vg.width(), h->height());
    m_recordBar->setGeometry(vg.right() + 1, vg.top(), w, vg.height());
    const bool was = m_rebasing;
    m_rebasing = true;
    const int vis = visibleRows();
    m_recordBar->setRange(0, qMax(0, m_model->recordTotal() - vis));
    m_recordBar->setPageStep(vis);
    m_rebasing = was;
    m_inGeometries = false;
}

void TDBGrid::queueRebase()
{
    if (m_rebaseQueued)
        return;
    m_rebaseQueued = true;
    QTimer::singleShot(0, this, vandra::guarded([this] {
        m_rebaseQueued = false;
        if (!m_model->paged())
            return;
        // The page is centred on the top row shown, which stays where it is on the screen. An
        // anchored page scrolled near its edge becomes positional: the record's number is read.
        int top = m_model->base() + verticalScrollBar()->value();
        if (m_model->anchored()) {
            TDataSet *ds = DataSet();
            const int cur = m_model->currentRow();
            const int recNo = ds && cur >= 0 ? ds->RecNo() : 0;
            if (recNo <= 0)
                return;
            top = recNo - 1 - (cur - verticalScrollBar()->value());
        }
        m_rebasing = true;
        const bool moved = m_model->setBase(top - DBGridModel::PageRows / 2);
        if (moved)
            verticalScrollBar()->setValue(top - m_model->base());
        m_rebasing = false;
        if (moved)
            syncToDataSet(false);
        updateRecordBar();
    }));
}

void TDBGrid::viewScrolled(int value)
{
    if (m_rebasing || !m_model->paged())
        return;
    const bool was = m_rebasing;
    m_rebasing = true;
    if (!m_model->anchored())
        m_recordBar->setValue(m_model->base() + value);
    m_rebasing = was;
    const int margin = 2 * visibleRows();
    if ((value < margin && m_model->base() > 0) ||
        (value > m_model->rowCount() - visibleRows() - margin && m_model->base() + m_model->rowCount() < m_model->recordTotal()) ||
        (m_model->anchored() && (value < margin || value > m_model->rowCount() - visibleRows() - margin)))
        queueRebase();
}

void TDBGrid::recordBarMoved(int value)
{
    if (m_rebasing || !m_model->paged())
        return;
    if (m_model->countUnknown()) {
        // The bar spans the estimate of a filtered dataset: dragging it is where its records are
        // counted (one walk, which the dataset keeps), and the thumb keeps its share of the bar.
        const double share = m_recordBar->maximum() > 0 ? double(value) / m_recordBar->maximum() : 0.0;
        m_model->countExactly();
        if (!m_model->paged()) {
            updateGeometries();
            QScrollBar *own = verticalScrollBar();
            own->setValue(int(share * own->maximum() + 0.5));
            return;
        }
        m_rebasing = true;
        value = int(share * m_recordBar->maximum() + 0.5);
        m_recordBar->setValue(value);
        m_rebasing = false;
    }
    // `value` is the record shown at the top (0-based). Far from the page (or from an anchored page,
    // whose rows have no numbers), the page moves there; its rows are read through the dataset's
    // record positions.
    m_rebasing = true;
    const int vis = visibleRows();
    const int row = value - m_model->base();
    bool moved = false;
    if (m_model->anchored() || row < 0 || row > m_model->rowCount() - vis)
        moved = m_model->setBase(value - DBGridModel::PageRows / 2);
    verticalScrollBar()->setValue(value - m_model->base());
    m_rebasing = false;
    if (moved)
        syncToDataSet(false);
}

void TDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    vandra::guardedCall([&] {
        QTableView::currentChanged(current, previous);
        if (m_syncing || !current.isValid())
            return;
        if (current.row() != m_model->currentRow())
            moveDataSetTo(current.row());
        if (current.column() != previous.column()) {
            if (previous.isValid()) {
                if (OnColExit)
                    OnColExit(this);
                Q_EMIT TDBGridSignals::OnColExit(this);
            }
            if (OnColEnter)
                OnColEnter(this);
            Q_EMIT TDBGridSignals::OnColEnter(this);
        }
    });
}

void TDBGrid::moveDataSetTo(int row)
{
    TDataSet *ds = DataSet();
    if (!ds || m_model->isInsertRow(row))
        return;
    const bool anchored = m_model->anchored();
    const int recNo = anchored ? 0 : m_model->recNoOfRow(row);
    const int by = anchored ? m_model->offsetOfRow(row) : 0;
    if (anchored ? by == 0 : recNo <= 0)
        return;
    const bool browsing = ds->State() == dsBrowse;
    m_keepCache = browsing;
    try {
        if (anchored)
            ds->MoveBy(by);   // the rows around the record are read relative to it
        else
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
    // An anchored page followed the move by its distance already (a sync without one would anchor
    // the page again); a move that fell short (the end of the table) puts the current cell back.
    if (!anchored)
        syncToDataSet();
    else if (m_model->currentRow() != row)
        showCurrentRow(m_model->currentRow(), true);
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
        reopenEditor(index, text);
        return false;
    }
    return true;
}

void TDBGrid::reopenEditor(const QModelIndex &index, const QString &text)
{
    // A refused value goes back into the cell for correction instead of being thrown away; the
    // editor is reopened once the closing one is gone.
    const QPersistentModelIndex where(index);
    QMetaObject::invokeMethod(this, vandra::guarded([this, where, text] {
        if (!where.isValid() || !m_link->Editing())
            return;
        setCurrentIndex(where);
        edit(where);
        if (auto *line = qobject_cast<QLineEdit *>(m_delegate->openEditor())) {
            line->setText(text);
            line->selectAll();
        }
    }), Qt::QueuedConnection);
}

void TDBGrid::insertRecord(bool append)
{
    TDataSet *ds = DataSet();
    if (!ds || m_readOnly || !(m_options & dgEditing) || !ds->CanModify())
        return;
    append ? ds->Append() : ds->Insert();
}

void TDBGrid::titleClicked(int section)
{
    if (section < 0 || section >= m_shown.size())
        return;
    TColumn *column = m_columns->Items(m_shown.at(section));
    if (OnTitleClick)
        OnTitleClick(column);
    Q_EMIT TDBGridSignals::OnTitleClick(column);
    // Ordering by a column's title needs an index on its field; without one the order stays.
    auto *table = qobject_cast<TTable *>(DataSet());
    if (!table)
        return;
    TField *f = m_columns->Items(m_shown.at(section))->Field();
    if (!f || f->GetFieldKind() != fkData || !table->IndexDefs()->GetIndexForFields(f->FieldName(), false))
        return;
    table->CheckBrowseMode();
    table->SetIndexFieldNames(f->FieldName());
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
            int key = event->key();
            if (OnKeyDown)
                OnKeyDown(this, key, event->modifiers());
            Q_EMIT TDBGridSignals::OnKeyDown(this, key, event->modifiers());
            if (key == 0) {
                event->accept();
                return;
            }
        }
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
        if (state() != QAbstractItemView::EditingState) {
            TDataSet *ds = DataSet();
            if (event->key() == Qt::Key_Insert && event->modifiers() == Qt::NoModifier) {
                insertRecord(false);
                event->accept();
                return;
            }
            // Down on the last record appends one, as a form's grid does; Down on a new record nobody
            // typed into stays there.
            if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier && ds && ds->Active()) {
                if (ds->State() == dsInsert && !ds->Modified()) {
                    event->accept();
                    return;
                }
                const int row = currentIndex().row();
                const bool onLast = ds->IsEmpty() || (m_model->anchored() || m_model->countUnknown()
                                                          ? !m_model->hasRecordAt(row + 1)
                                                          : m_model->recNoOfRow(row) >= m_model->recordTotal());
                if (onLast && (ds->State() == dsBrowse || ds->State() == dsEdit) && !m_readOnly
                    && (m_options & dgEditing) && ds->CanModify()) {
                    ds->CheckBrowseMode();
                    if (ds->IsEmpty() || (ds->Next(), ds->Eof()))
                        insertRecord(true);
                    event->accept();
                    return;
                }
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
        Q_EMIT TDBGridSignals::OnDblClick(this);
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
