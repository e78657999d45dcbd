#include "platform/ui/DBGridModel.h"

#include "platform/core/Application.h"

#include <QTimer>

#include "platform/data/DataSet.h"
#include "platform/data/Field.h"

namespace {

bool isBlobType(TFieldType t) { return t >= ftBlob && t <= ftTypedBinary; }

bool isNumericType(TFieldType t)
{
    switch (t) {
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD: case ftAutoInc:
        return true;
    default:
        return false;
    }
}

} // namespace

DBGridModel::DBGridModel(QObject *parent) : QAbstractTableModel(parent) {}

DBGridModel::~DBGridModel() = default;

QString DBGridModel::fieldText(const TField *field, const QVariant &value, bool display)
{
    if (!field)
        return QString();
    switch (field->DataType()) {
    case ftMemo: case ftFmtMemo:
        if (!display)
            return value.toString();
        return QStringLiteral("(Memo)");
    case ftGraphic:
        return QStringLiteral("(Graphic)");
    default:
        if (isBlobType(field->DataType()))
            return QStringLiteral("(Blob)");
        break;
    }
    // The field's own formatting, so the grid shows every value exactly as DisplayText (or Text while
    // editing) would on that record.
    return field->FormatText(value, display);
}

void DBGridModel::setDataSet(TDataSet *dataSet, const QVector<Column> &columns)
{
    beginResetModel();
    m_dataSet = dataSet;
    m_columns = columns;
    m_cache.clear();
    m_base = 0;
    m_anchored = false;
    m_inserting = dataSet && dataSet->State() == dsInsert;
    // The first screen is sized by the engine's cheap estimate; the exact count (which reads the
    // whole table or index) follows from the event loop, after that screen is painted.
    m_records = dataSet && dataSet->Active() ? qMax(0, dataSet->estimatedRecordCount()) : 0;
    m_countUnknown = dataSet && dataSet->Active() && !countable();
    if (!dataSet)
        m_currentRow = -1;
    endResetModel();
    if (m_records > 0 && !m_countUnknown)
        queueExactCount();
}

void DBGridModel::queueExactCount() const
{
    if (m_exactCountQueued)
        return;
    m_exactCountQueued = true;
    auto *self = const_cast<DBGridModel *>(this);
    QTimer::singleShot(0, self, vandra::guarded([self] {
        self->m_exactCountQueued = false;
        if (!self->m_dataSet || !self->m_dataSet->Active())
            return;
        // An estimate that was right changes nothing on the screen: no repaint for it.
        const bool unknown = !self->countable();
        if (unknown != self->m_countUnknown || (!unknown && self->countRows() != self->m_records)) {
            self->recordsChanged();
            Q_EMIT self->recordTotalChanged();
        }
    }));
}

bool DBGridModel::countable() const
{
    return m_dataSet && m_dataSet->Active() &&
           (m_dataSet->RecordCountKnown() || m_dataSet->estimatedRecordCount() <= CountedWalk);
}

void DBGridModel::countExactly()
{
    if (!m_countUnknown || !m_dataSet || !m_dataSet->Active())
        return;
    m_dataSet->RecordCount();   // the walk; the dataset keeps what it counted
    recordsChanged();
    Q_EMIT recordTotalChanged();
}

void DBGridModel::updateColumnHeaders(const QVector<Column> &columns)
{
    if (columns.size() != m_columns.size()) {
        setDataSet(m_dataSet, columns);
        return;
    }
    m_columns = columns;
    if (!m_columns.isEmpty())
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, int(m_columns.size()) - 1);
}

int DBGridModel::countRows() const
{
    if (!m_dataSet || !m_dataSet->Active())
        return 0;
    if (!countable())
        return qMax(0, m_dataSet->estimatedRecordCount());
    return qMax(0, m_dataSet->RecordCount());
}

void DBGridModel::recordsChanged()
{
    const int before = rowCount();
    m_cache.clear();
    const bool inserting = m_dataSet && m_dataSet->State() == dsInsert;
    const int records = countRows();
    m_countUnknown = m_dataSet && m_dataSet->Active() && !countable();
    if (m_anchored && records <= PageRows && !m_countUnknown) {
        // Counted, and all on one page: the rows are numbered again; the grid finds the current one.
        beginResetModel();
        m_records = records;
        m_anchored = false;
        m_base = 0;
        m_inserting = inserting;
        m_currentRow = -1;
        endResetModel();
        return;
    }
    const int oldBase = m_base;
    const int oldRecords = m_records;
    m_records = records;
    const int base = clampBase(m_base);
    m_records = oldRecords;
    if (base != oldBase) {
        // Fewer records than the page needs from where it starts: the rows map to other records.
        beginResetModel();
        m_records = records;
        m_base = base;
        m_inserting = inserting;
        if (m_currentRow >= 0)
            m_currentRow += oldBase - base;
        endResetModel();
        return;
    }
    m_inserting = inserting;
    const int after = qMin(records, m_anchored ? AnchoredRows : PageRows) + (m_inserting ? 1 : 0);
    if (after > before) {
        beginInsertRows(QModelIndex(), before, after - 1);
        m_records = records;
        endInsertRows();
    } else if (after < before) {
        beginRemoveRows(QModelIndex(), after, before - 1);
        m_records = records;
        endRemoveRows();
    } else {
        m_records = records;
    }
    if (after > 0 && !m_columns.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(after - 1, int(m_columns.size()) - 1));
    // Only the current row's header (the indicator) depends on the records; announcing every row
    // would make the vertical header walk all of a million sections on each move.
    if (m_currentRow >= 0 && m_currentRow < after)
        Q_EMIT headerDataChanged(Qt::Vertical, m_currentRow, m_currentRow);
}

bool DBGridModel::setBase(int base)
{
    const bool wasAnchored = m_anchored;
    m_anchored = false;
    base = clampBase(base);
    if (base == m_base && !wasAnchored)
        return false;
    beginResetModel();
    if (wasAnchored) {
        m_cache.clear();
        m_currentRow = -1;
    } else if (m_currentRow >= 0) {
        m_currentRow += m_base - base;
        if (m_currentRow < 0 || m_currentRow >= pageSize() + (m_inserting ? 1 : 0))
            m_currentRow = -1;
    }
    m_base = base;
    endResetModel();
    return true;
}

void DBGridModel::anchorAt(int row)
{
    beginResetModel();
    m_anchored = true;
    m_cache.clear();
    m_base = 0;
    m_anchorRow = qBound(0, row, qMax(0, pageSize() - 1));
    m_currentRow = m_anchorRow;
    endResetModel();
}

int DBGridModel::offsetOfRow(int row) const
{
    if (isInsertRow(row) || m_currentRow < 0)
        return 0;
    const int shifted = m_inserting && row > m_currentRow ? row - 1 : row;
    return shifted - m_currentRow;
}

int DBGridModel::rowOfRecNo(int recNo) const
{
    if (m_anchored)
        return -1;
    const int row = recNo - 1 - m_base;
    return recNo >= 1 && row >= 0 && row < pageSize() ? row : -1;
}

void DBGridModel::currentRecordChanged()
{
    if (m_currentRow < 0 || m_currentRow >= rowCount() || m_columns.isEmpty())
        return;
    Q_EMIT dataChanged(index(m_currentRow, 0), index(m_currentRow, int(m_columns.size()) - 1));
    Q_EMIT headerDataChanged(Qt::Vertical, m_currentRow, m_currentRow);
}

void DBGridModel::setCurrentRow(int row)
{
    if (row == m_currentRow)
        return;
    const int old = m_currentRow;
    m_currentRow = row;
    const int n = rowCount();
    if (old >= 0 && old < n)
        Q_EMIT headerDataChanged(Qt::Vertical, old, old);
    if (row >= 0 && row < n)
        Q_EMIT headerDataChanged(Qt::Vertical, row, row);
}

int DBGridModel::recNoOfRow(int row) const
{
    if (row < 0 || row >= rowCount() || m_anchored)
        return 0;
    if (!m_inserting)
        return m_base + row + 1;
    if (row == m_currentRow)
        return 0;
    return m_base + (row < m_currentRow ? row + 1 : row);
}

const QVector<QVariant> *DBGridModel::recordOfRow(int row) const
{
    if (!m_dataSet || !m_dataSet->Active() || isInsertRow(row))
        return nullptr;
    // The row's place: its 0-based record number, or on an anchored page its offset from the record
    // the page was anchored at.
    qint64 unit;
    if (m_anchored) {
        if (m_currentRow < 0)
            return nullptr;
        unit = (m_inserting && row > m_currentRow ? row - 1 : row) - m_anchorRow;
    } else {
        const int recNo = recNoOfRow(row);
        if (recNo < 1)
            return nullptr;
        unit = recNo - 1;
    }
    const qint64 block = unit >= 0 ? unit / WindowRows : -((-unit + WindowRows - 1) / WindowRows);
    auto it = m_cache.find(block);
    if (it == m_cache.end()) {
        if (m_cache.size() >= CachedWindows) {
            auto oldest = m_cache.begin();
            for (auto i = m_cache.begin(); i != m_cache.end(); ++i)
                if (i->used < oldest->used)
                    oldest = i;
            m_cache.erase(oldest);
        }
        Window w;
        if (m_anchored) {
            // Read relative to the dataset's record, which stands at the current row.
            const qint64 here = m_currentRow - m_anchorRow;
            w.first = here + m_dataSet->FetchRowsNear(int(block * WindowRows - here), WindowRows, w.rows);
        } else {
            m_dataSet->FetchRows(int(block * WindowRows + 1), WindowRows, w.rows);
            w.first = block * WindowRows;
        }
        m_fetched += w.rows.size();
        // A read that reached the last filtered record counted them on its way.
        if (m_countUnknown && m_dataSet->RecordCountKnown())
            queueExactCount();
        it = m_cache.insert(block, std::move(w));
    }
    it->used = ++m_useClock;
    const qint64 offset = unit - it->first;
    return offset >= 0 && offset < it->rows.size() ? &it->rows.at(int(offset)) : nullptr;
}

int DBGridModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return pageSize() + (m_inserting ? 1 : 0);
}

int DBGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DBGridModel::data(const QModelIndex &index, int role) const
{
    return vandra::guardedValue(QVariant(), [&]() -> QVariant {
        if (!index.isValid() || index.column() >= m_columns.size() || index.row() >= rowCount())
            return {};
        const TField *field = m_columns.at(index.column()).field;
        if (!field || !m_dataSet || !m_dataSet->Active())
            return {};
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment((isNumericType(field->DataType()) ? Qt::AlignRight : Qt::AlignLeft) |
                                                     Qt::AlignVCenter));
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        const bool display = role == Qt::DisplayRole;
        // The current record comes from the record buffer: it may be being edited or inserted.
        const TDataSetState state = m_dataSet->State();
        if (index.row() == m_currentRow && (state == dsEdit || state == dsInsert))
            return fieldText(field, field->GetValue(), display);
        const QVector<QVariant> *rec = recordOfRow(index.row());
        const int col = field->FieldNo() - 1;
        if (!rec || col < 0 || col >= rec->size())
            return {};
        return fieldText(field, rec->at(col), display);
    }, vandra::ErrorBoxTiming::Later);
}

QVariant DBGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return vandra::guardedValue(QVariant(), [&]() -> QVariant {
        if (orientation == Qt::Horizontal) {
            if (role == Qt::DisplayRole && section >= 0 && section < m_columns.size())
                return m_columns.at(section).title;
            return QAbstractTableModel::headerData(section, orientation, role);
        }
        if (role != Qt::DisplayRole)
            return {};
        if (section != m_currentRow || !m_dataSet)
            return QString();
        // The indicator: the current record, marked as being edited or inserted.
        switch (m_dataSet->State()) {
        case dsEdit: return QStringLiteral("I");
        case dsInsert: return QStringLiteral("*");
        default: return QStringLiteral("\u25B6");
        }
    }, vandra::ErrorBoxTiming::Later);
}

Qt::ItemFlags DBGridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() < m_columns.size() && m_columns.at(index.column()).editable)
        f |= Qt::ItemIsEditable;
    return f;
}

bool DBGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    return vandra::guardedValue(false, [&] {
        if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable) || !EditCell)
            return false;
        if (!EditCell(index, value))
            return false;
        Q_EMIT dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(int(m_columns.size()) - 1));
        return true;
    });
}
