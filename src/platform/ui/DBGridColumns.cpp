#include "platform/ui/DBGridColumns.h"

#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "platform/ui/DBGrid.h"

#include <QFontMetrics>

namespace {

// Holds back the collection's notifications while a column is being constructed: the base class
// announces the new item before the column's own members exist, and the grid must not read them then.
TCollection *holdUpdates(TCollection *collection)
{
    if (collection)
        collection->BeginUpdate();
    return collection;
}

} // namespace

// --- TColumnTitle -------------------------------------------------------------------------------

TColumnTitle::TColumnTitle(TColumn *column) : TPersistent(column), m_column(column) {}

TColumnTitle::~TColumnTitle() = default;

QString TColumnTitle::GetCaption() const
{
    if (m_captionAssigned)
        return m_caption;
    if (TField *f = m_column->Field())
        return f->DisplayLabel();
    return m_column->FieldName();
}

void TColumnTitle::SetCaption(const QString &caption)
{
    if (m_captionAssigned && caption == m_caption)
        return;
    m_caption = caption;
    m_captionAssigned = true;
    m_column->titleChanged();
}

void TColumnTitle::RestoreDefaults()
{
    if (!m_captionAssigned)
        return;
    m_caption.clear();
    m_captionAssigned = false;
    m_column->titleChanged();
}

void TColumnTitle::Assign(const TPersistent *source)
{
    auto *other = qobject_cast<const TColumnTitle *>(source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    m_caption = other->m_caption;
    m_captionAssigned = other->m_captionAssigned;
    m_column->titleChanged();
}

// --- TColumn ------------------------------------------------------------------------------------

TColumn::TColumn(TCollection *collection) : TCollectionItem(holdUpdates(collection)), m_title(new TColumnTitle(this))
{
    if (auto *cols = qobject_cast<TDBGridColumns *>(collection)) {
        m_default = cols->m_makingDefaults;
        // The first persistent column replaces the columns the grid made itself.
        if (!m_default)
            cols->dropDefaultColumns(this);
    }
    if (collection)
        collection->EndUpdate();
}

TColumn::~TColumn() = default;

void TColumn::SetFieldName(const QString &name)
{
    if (name == m_fieldName)
        return;
    m_fieldName = name;
    Changed();
}

int TColumn::GetWidth() const { return m_width >= 0 ? m_width : DefaultWidth(); }

void TColumn::SetWidth(int width)
{
    if (width == m_width)
        return;
    m_width = width < 0 ? -1 : width;
    Changed();
}

int TColumn::DefaultWidth() const
{
    TDBGrid *grid = Grid();
    TField *f = Field();
    if (!grid || !f)
        return 64;
    const QFontMetrics fm(grid->font());
    const int chars = qBound(1, f->GetDisplayWidth(), 60);
    const int text = chars * fm.horizontalAdvance(QLatin1Char('0'));
    const int title = fm.horizontalAdvance(m_title->GetCaption());
    return qMax(text, title) + 10;
}

void TColumn::SetVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    Changed();
}

void TColumn::SetReadOnly(bool readOnly)
{
    if (readOnly == m_readOnly)
        return;
    m_readOnly = readOnly;
    Changed();
}

TDBGrid *TColumn::Grid() const
{
    auto *cols = qobject_cast<TDBGridColumns *>(Collection());
    return cols ? cols->Grid() : nullptr;
}

TField *TColumn::Field() const
{
    TDBGrid *grid = Grid();
    TDataSet *ds = grid ? grid->DataSet() : nullptr;
    if (!ds || !ds->Active() || m_fieldName.isEmpty())
        return nullptr;
    return ds->FindField(m_fieldName);
}

QString TColumn::GetDisplayName() const { return m_fieldName.isEmpty() ? TCollectionItem::GetDisplayName() : m_fieldName; }

void TColumn::Assign(const TPersistent *source)
{
    auto *other = qobject_cast<const TColumn *>(source);
    if (!other) {
        TCollectionItem::Assign(source);
        return;
    }
    if (Collection())
        Collection()->BeginUpdate();
    m_fieldName = other->m_fieldName;
    m_width = other->m_width;
    m_visible = other->m_visible;
    m_readOnly = other->m_readOnly;
    m_title->Assign(other->m_title);
    Changed();
    if (Collection())
        Collection()->EndUpdate();
}

// --- TDBGridColumns -----------------------------------------------------------------------------

TDBGridColumns::TDBGridColumns(TDBGrid *grid) : TCollectionOf<TColumn>(grid), m_grid(grid) {}

TDBGridColumns::~TDBGridColumns() = default;

TDBGridColumnsState TDBGridColumns::GetState() const
{
    return (Count() > 0 && !Items(0)->IsDefault()) ? csCustomized : csDefault;
}

void TDBGridColumns::SetState(TDBGridColumnsState state)
{
    if (state == GetState())
        return;
    if (state == csDefault) {
        Clear();   // the grid makes its default columns when the collection is empty
        return;
    }
    BeginUpdate();
    try {
        Clear();
        if (TDataSet *ds = m_grid ? m_grid->DataSet() : nullptr) {
            for (int i = 0; i < ds->FieldCount(); ++i) {
                TField *f = ds->Fields()->Fields(i);
                TColumn *c = Add();
                c->SetFieldName(f->FieldName());
                c->SetVisible(f->Visible());
            }
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TDBGridColumns::RebuildColumns()
{
    if (GetState() == csCustomized) {
        TDataSet *ds = m_grid ? m_grid->DataSet() : nullptr;
        BeginUpdate();
        try {
            // Clear first: an empty collection is in the default state, which SetState then leaves.
            Clear();
            if (ds)
                SetState(csCustomized);
        } catch (...) {
            EndUpdate();
            throw;
        }
        EndUpdate();
        return;
    }
    BeginUpdate();
    Clear();
    makeDefaultColumns();
    EndUpdate();
}

void TDBGridColumns::makeDefaultColumns()
{
    TDataSet *ds = m_grid ? m_grid->DataSet() : nullptr;
    if (!ds)
        return;
    BeginUpdate();
    m_makingDefaults = true;
    for (int i = 0; i < ds->FieldCount(); ++i) {
        TField *f = ds->Fields()->Fields(i);
        if (!f->Visible())
            continue;
        Add()->m_fieldName = f->FieldName();
    }
    m_makingDefaults = false;
    EndUpdate();
}

void TDBGridColumns::dropDefaultColumns(const TColumn *keep)
{
    for (int i = Count() - 1; i >= 0; --i)
        if (TColumn *c = Items(i); c != keep && c->IsDefault())
            delete c;
}

void TDBGridColumns::Update(TCollectionItem *item)
{
    if (!m_makingDefaults && m_grid)
        m_grid->columnsChanged(item);
    TCollectionOf<TColumn>::Update(item);
}
