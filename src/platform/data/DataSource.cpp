/*
 * Carries a dataset's events to the controls that show its data. An event enters at the source,
 * which passes it to its attached links and then runs its own handlers; a link turns it into
 * virtual calls, and the field link narrows those to one named field and the control's callbacks.
 * State is pulled rather than sent: deUpdateState only tells source and links to read it again,
 * and while they are inactive other events stop there. Edits go the other way, from link through
 * source to dataset.
 */
#include "platform/data/DataSource.h"

#include "platform/data/DataSet.h"

#include <QWidget>

// --- TDataSource --------------------------------------------------------------------------------

TDataSource::TDataSource(QObject *owner) : TComponent(owner) {}

TDataSource::~TDataSource()
{
    releaseComponent();
    if (m_dataSet)
        m_dataSet->removeDataSource(this);
    m_dataSet = nullptr;
    const auto links = m_links;
    for (TDataLink *l : links) {
        // Cleared before updateState, so the link reads dsInactive and reports itself closed, and
        // its own destructor later does not reach back into this source.
        l->m_dataSource = nullptr;
        l->updateState();
    }
}

void TDataSource::SetDataSet(TDataSet *dataSet)
{
    if (dataSet == m_dataSet)
        return;
    if (m_dataSet)
        m_dataSet->removeDataSource(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->addDataSource(this);
    DataEvent(deUpdateState, 0);
}

void TDataSource::datasetDestroyed()
{
    // Cleared first so that GetState yields dsInactive and the event below closes the links.
    m_dataSet = nullptr;
    DataEvent(deUpdateState, 0);
}

void TDataSource::SetEnabled(bool v)
{
    if (v == m_enabled)
        return;
    m_enabled = v;
    DataEvent(deUpdateState, 0);
}

TDataSetState TDataSource::GetState() const
{
    // A disabled source looks closed to its links even while the dataset is open.
    return (m_enabled && m_dataSet) ? m_dataSet->State() : dsInactive;
}

void TDataSource::Edit()
{
    if (m_autoEdit && GetState() == dsBrowse)
        m_dataSet->Edit();
}

bool TDataSource::IsLinkedTo(TDataSet *dataSet) const { return dataSet && dataSet == m_dataSet; }

void TDataSource::notifyLinks(TDataEvent event, qintptr info)
{
    // Walks a copy because a handler may attach or detach links; the contains check skips a link
    // that was removed, or destroyed, by an earlier one's handler.
    const auto links = m_links;
    for (TDataLink *l : links)
        if (m_links.contains(l))
            l->DataEvent(event, info);
}

void TDataSource::DataEvent(TDataEvent event, qintptr info)
{
    if (event == deUpdateState) {
        const TDataSetState now = GetState();
        if (now == m_lastState) {
            // Same state for the source; links may still have to follow (a link added meanwhile).
            notifyLinks(deUpdateState, 0);
            return;
        }
        // Stored before anyone is told, so an event raised from inside a handler is compared with
        // the new state.
        m_lastState = now;
        notifyLinks(deUpdateState, 0);
        if (OnStateChange)
            OnStateChange(this);
        return;
    }
    // Tests the last announced state, not the current one: after opening, data events pass only
    // once deUpdateState has come through.
    if (m_lastState == dsInactive)
        return;
    notifyLinks(event, info);
    switch (event) {
    case deFieldChange:
        if (OnDataChange)
            OnDataChange(this, reinterpret_cast<TField *>(info));
        break;
    case deRecordChange: case deDataSetChange: case deDataSetScroll: case deLayoutChange:
        if (OnDataChange)
            OnDataChange(this, nullptr);
        break;
    case deUpdateRecord:
        if (OnUpdateData)
            OnUpdateData(this);
        break;
    default:
        break;
    }
}

void TDataSource::addLink(TDataLink *link)
{
    if (!m_links.contains(link))
        m_links.append(link);
}

void TDataSource::removeLink(TDataLink *link) { m_links.removeAll(link); }

// --- TDataLink ----------------------------------------------------------------------------------

TDataLink::TDataLink() = default;

TDataLink::~TDataLink()
{
    if (m_dataSource)
        m_dataSource->removeLink(this);
}

void TDataLink::SetDataSource(TDataSource *source)
{
    if (source == m_dataSource)
        return;
    if (m_dataSource)
        m_dataSource->removeLink(this);
    m_dataSource = source;
    if (m_dataSource)
        m_dataSource->addLink(this);
    updateState();
}

TDataSet *TDataLink::DataSet() const { return m_dataSource ? m_dataSource->DataSet() : nullptr; }

void TDataLink::SetReadOnly(bool v)
{
    if (v == m_readOnly)
        return;
    m_readOnly = v;
    updateState();
}

void TDataLink::updateState()
{
    const TDataSetState state = m_dataSource ? m_dataSource->State() : dsInactive;
    const bool active = state != dsInactive;
    if (active != m_active) {
        // Must be set before syncActiveRecord, since RecordCount gives 0 for an inactive link; the
        // row is then already right when ActiveChanged runs.
        m_active = active;
        if (active)
            syncActiveRecord(deDataSetChange, 0);
        ActiveChanged();
    }
    // Depends on m_active, so closing during an edit reports ActiveChanged first and
    // EditingChanged second.
    const bool editing = m_active && !m_readOnly && (state == dsEdit || state == dsInsert || state == dsSetKey);
    if (editing != m_editing) {
        m_editing = editing;
        EditingChanged();
    }
}

bool TDataLink::Edit()
{
    if (m_dataSource && !m_readOnly)
        m_dataSource->Edit();
    // Not set here: the dataset's deUpdateState comes back through the source to updateState,
    // which sets it. With auto-edit off, the result is true only if editing had already begun.
    return m_editing;
}

void TDataLink::UpdateRecord()
{
    // While set, DataEvent drops field and record changes, so a control writing its value is not
    // reloaded by its own write. It is reset on an exception too, or the link would stay deaf to
    // such changes.
    m_updating = true;
    try {
        UpdateData();
    } catch (...) {
        m_updating = false;
        throw;
    }
    m_updating = false;
}

void TDataLink::SetBufferCount(int v)
{
    m_bufferCount = qMax(1, v);
    if (m_active)
        syncActiveRecord(deDataSetChange, 0);
}

int TDataLink::RecordCount() const
{
    TDataSet *ds = DataSet();
    if (!m_active || !ds)
        return 0;
    // A single-row link needs only the empty test, which spares it RecordCount, a possible walk
    // through the whole filter.
    if (m_bufferCount <= 1)
        return ds->IsEmpty() ? 0 : 1;
    return qMin(m_bufferCount, ds->RecordCount());
}

void TDataLink::syncActiveRecord(TDataEvent event, int distance)
{
    TDataSet *ds = DataSet();
    if (m_bufferCount <= 1 || !ds) {
        m_activeRecord = 0;
        return;
    }
    // Never below 0, which keeps the bounds valid for an empty dataset.
    const int last = qMax(0, RecordCount() - 1);
    // A scroll moves the row within the window: with 10 rows over 100 records, row 8 and distance
    // 3 give 9, the last row, and distance -2 gives 6. Other events go by Bof, then Eof; an empty
    // dataset is both and gets row 0.
    if (event == deDataSetScroll)
        m_activeRecord = qBound(0, m_activeRecord + distance, last);
    else if (ds->Bof())
        m_activeRecord = 0;
    else if (ds->Eof())
        m_activeRecord = last;
    else
        m_activeRecord = qBound(0, m_activeRecord, last);
}

void TDataLink::DataEvent(TDataEvent event, qintptr info)
{
    // Handled ahead of the active check, because this is the event that activates a link.
    if (event == deUpdateState) {
        updateState();
        return;
    }
    if (!m_active)
        return;
    switch (event) {
    case deFieldChange:
    case deRecordChange:
        if (!m_updating)
            RecordChanged(reinterpret_cast<TField *>(info));
        break;
    case deDataSetChange:
        syncActiveRecord(event, 0);
        DataSetChanged();
        break;
    case deDataSetScroll:
        syncActiveRecord(event, int(info));
        DataSetScrolled(int(info));
        break;
    case deLayoutChange:
        LayoutChanged();
        break;
    case deUpdateRecord:
        UpdateRecord();
        break;
    case deCheckBrowseMode:
        CheckBrowseMode();
        break;
    case deFocusControl: {
        TField *f = reinterpret_cast<TField *>(info);
        FocusControl(&f);
        break;
    }
    default:
        break;
    }
}

// --- TFieldDataLink -----------------------------------------------------------------------------

void TFieldDataLink::SetFieldName(const QString &name)
{
    if (name == m_fieldName)
        return;
    m_fieldName = name;
    updateField();
}

TField *TFieldDataLink::Field() const { return m_field.data(); }

// Returns true when the field object changed, in which case OnDataChange has already run. A
// pending modification is dropped, as it belonged to the previous field.
bool TFieldDataLink::updateField()
{
    TField *f = nullptr;
    if (Active() && !m_fieldName.isEmpty())
        f = DataSet()->FindField(m_fieldName);
    if (f == m_field.data())
        return false;
    m_field = f;
    m_modified = false;
    if (OnDataChange)
        OnDataChange(m_control);
    return true;
}

bool TFieldDataLink::CanModify() const { return !ReadOnly() && m_field && m_field->CanModify(); }

void TFieldDataLink::Reset() { RecordChanged(nullptr); }

void TFieldDataLink::ActiveChanged()
{
    updateField();
    if (OnActiveChange)
        OnActiveChange(m_control);
}

void TFieldDataLink::EditingChanged()
{
    if (OnEditingChange)
        OnEditingChange(m_control);
}

void TFieldDataLink::LayoutChanged() { updateField(); }

void TFieldDataLink::DataSetChanged()
{
    // After EnableControls the dataset may have been closed and opened again meanwhile: its fields
    // are new objects.
    if (!updateField())
        RecordChanged(nullptr);
}

void TFieldDataLink::RecordChanged(TField *field)
{
    // Null stands for the whole record. A match discards the control's unwritten change, since the
    // control is told to show the field again.
    if (field == nullptr || field == m_field) {
        m_modified = false;
        if (OnDataChange)
            OnDataChange(m_control);
    }
}

void TFieldDataLink::UpdateData()
{
    if (m_modified) {
        if (m_field && OnUpdateData)
            OnUpdateData(m_control);
        // Reached only if the handler did not throw; after a failure the value still counts as
        // modified and is offered again at the next update.
        m_modified = false;
    }
}

void TFieldDataLink::FocusControl(TField **field)
{
    // A match clears the caller's pointer to mark the request as taken, even when the control is
    // disabled or is no widget.
    if (*field && *field == m_field) {
        if (auto *w = qobject_cast<QWidget *>(m_control); w && w->isEnabled())
            w->setFocus();
        *field = nullptr;
    }
}
