#include "platform/data/DataSet.h"

#include "platform/core/Application.h"
#include "platform/core/Exception.h"
#include "platform/data/DataSource.h"
#include "platform/engine/Driver.h"

#include <QThread>

#include <algorithm>
#include <limits>

using vandra::engine::Cursor;

namespace {

// Restores a value when leaving a scope, also by an exception.
template <typename T>
class Restore
{
public:
    Restore(T &ref, T value) : m_ref(ref), m_old(ref) { m_ref = std::move(value); }
    ~Restore() { m_ref = std::move(m_old); }
private:
    T &m_ref;
    T m_old;
};

QStringList splitFieldList(const QString &fields)
{
    QStringList out;
    for (const QString &p : fields.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        out.append(p.trimmed());
    return out;
}

} // namespace

TDataSet::TDataSet(QObject *owner)
    : TComponent(owner), m_fields(std::make_unique<TFields>(this)), m_fieldDefs(std::make_unique<TFieldDefs>(this))
{
}

TDataSet::~TDataSet()
{
    // Subclasses close the dataset in their destructors (the hooks are gone by now); here only the
    // data sources learn that their dataset is going.
    const auto sources = m_dataSources;
    for (TDataSource *s : sources)
        s->datasetDestroyed();
}

void TDataSet::CheckActive() const
{
    if (m_state == dsInactive)
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void TDataSet::CheckInactive() const
{
    if (m_state != dsInactive)
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
}

void TDataSet::SetActive(bool active)
{
    if (ComponentState() & csLoading) {
        m_streamedActive = active;
        return;
    }
    active ? Open() : Close();
}

void TDataSet::Loaded()
{
    TComponent::Loaded();
    if (m_streamedActive) {
        m_streamedActive = false;
        Open();
    }
}

void TDataSet::setState(TDataSetState state)
{
    if (m_state == state)
        return;
    m_state = state;
    DataEvent(deUpdateState);
}

void TDataSet::createFields()
{
    destroyFields();
    const bool foreign = QThread::currentThread() != thread();
    for (int i = 0; i < m_fieldDefs->Count(); ++i) {
        const TFieldDef *d = m_fieldDefs->Items(i);
        std::unique_ptr<TField> f = CreateFieldForType(d->DataType());
        f->SetFieldName(d->Name());
        f->SetSize(d->Size());
        f->SetRequired(d->Required());
        f->bind(this, i + 1);
        // Fields made by a worker that opens the dataset belong to the dataset's thread.
        if (foreign)
            f->moveToThread(thread());
        m_fields->m_items.push_back(std::move(f));
    }
}

void TDataSet::destroyFields()
{
    if (ControlsDisabled() && !m_fields->m_items.empty())
        m_fieldsReplacedWhileDisabled = true;
    m_fields->m_items.clear();
}

void TDataSet::readCurrent()
{
    const Cursor *c = InternalCursor();
    if (c && c->hasCurrent())
        m_buffer = c->current();
    else
        m_buffer = QVector<QVariant>(m_fields->Count());
    if (m_buffer.size() < m_fields->Count())
        m_buffer.resize(m_fields->Count());
}

bool TDataSet::accept()
{
    if (!m_filtered || !OnFilterRecord)
        return true;
    Cursor *c = InternalCursor();
    if (!c->hasCurrent())
        return false;
    // The handler reads the candidate record through the fields; the dataset's own buffer and state
    // come back afterwards, whatever the handler does.
    Restore<QVector<QVariant>> buffer(m_buffer, c->current());
    Restore<TDataSetState> state(m_state, dsFilter);
    Restore<bool> inFilter(m_inFilter, true);
    bool accepted = true;
    OnFilterRecord(this, accepted);
    return accepted;
}

bool TDataSet::seekAccepted(bool forward)
{
    Cursor *c = InternalCursor();
    for (;;) {
        const bool on = forward ? c->next() : c->prior();
        if (!on)
            return false;
        if (accept())
            return true;
    }
}

void TDataSet::afterMove(TDataEvent event, int distance)
{
    readCurrent();
    DataEvent(event, distance);
}

void TDataSet::Open()
{
    if (Active())
        return;
    DoEvent(BeforeOpen);
    OpenAfterBeforeOpen();
}

void TDataSet::OpenAfterBeforeOpen()
{
    if (Active())
        return;
    try {
        InternalOpen();
        createFields();
        Cursor *c = InternalCursor();
        bool on = c->first();
        if (on && !accept())
            on = seekAccepted(true);
        readCurrent();
        m_bof = true;
        m_eof = !on;
    } catch (...) {
        destroyFields();
        m_buffer.clear();
        try {
            InternalClose();
        } catch (...) {
            // The open error is the one to report; a failure releasing the half-open cursor adds nothing.
        }
        throw;
    }
    m_modified = false;
    setState(dsBrowse);
    DoEvent(AfterOpen);
    DoEvent(AfterScroll);
}

void TDataSet::Close()
{
    if (!Active()) {
        InternalAbandonOpening();
        return;
    }
    DoEvent(BeforeClose);
    m_modified = false;
    try {
        InternalClose();
    } catch (...) {
        setState(dsInactive);
        destroyFields();
        m_buffer.clear();
        throw;
    }
    setState(dsInactive);
    destroyFields();
    m_buffer.clear();
    m_bof = m_eof = true;
    DoEvent(AfterClose);
}

void TDataSet::First()
{
    CheckActive();
    CheckBrowseMode();
    DoEvent(BeforeScroll);
    Cursor *c = InternalCursor();
    bool on = c->first();
    if (on && !accept())
        on = seekAccepted(true);
    m_bof = true;
    m_eof = !on;
    afterMove(deDataSetChange, 0);
    DoEvent(AfterScroll);
}

void TDataSet::Last()
{
    CheckActive();
    CheckBrowseMode();
    DoEvent(BeforeScroll);
    Cursor *c = InternalCursor();
    bool on = c->last();
    if (on && !accept())
        on = seekAccepted(false);
    m_eof = true;
    m_bof = !on;
    afterMove(deDataSetChange, 0);
    DoEvent(AfterScroll);
}

void TDataSet::Next() { MoveBy(1); }
void TDataSet::Prior() { MoveBy(-1); }

int TDataSet::MoveBy(int distance)
{
    CheckActive();
    CheckBrowseMode();
    if (distance == 0 || (distance > 0 && m_eof) || (distance < 0 && m_bof))
        return 0;
    DoEvent(BeforeScroll);
    Cursor *c = InternalCursor();
    const int step = distance > 0 ? 1 : -1;
    int moved = 0;
    while (moved != distance) {
        const TBookmark here = c->hasCurrent() ? c->bookmark() : TBookmark();
        bool on = step > 0 ? c->next() : c->prior();
        if (on && !accept())
            on = seekAccepted(step > 0);
        if (!on) {
            // Past the end: stay on the last record reached, as the host does.
            if (!here.isEmpty())
                c->gotoBookmark(here);
            (step > 0 ? m_eof : m_bof) = true;
            break;
        }
        moved += step;
    }
    if (moved > 0)
        m_bof = false;
    if (moved < 0)
        m_eof = false;
    readCurrent();
    if (moved != 0)
        DataEvent(deDataSetScroll, moved);
    DoEvent(AfterScroll);
    return moved;
}

bool TDataSet::IsEmpty() const
{
    if (!Active())
        return true;
    if (m_state == dsInsert)
        return false;
    const Cursor *c = InternalCursor();
    return !c || !c->hasCurrent();
}

int TDataSet::RecNo() const
{
    if (!Active() || m_state == dsInsert)
        return 0;
    auto *self = const_cast<TDataSet *>(this);
    Cursor *c = InternalCursor();
    if (!c->hasCurrent())
        return 0;
    if (!m_filtered || !OnFilterRecord)
        return int(c->recNo());
    const TBookmark here = c->bookmark();
    int n = 0;
    for (bool on = c->first(); on; on = c->next()) {
        if (self->accept())
            ++n;
        if (c->bookmark() == here)
            break;
    }
    c->gotoBookmark(here);
    return n;
}

void TDataSet::SetRecNo(int recNo)
{
    CheckActive();
    CheckBrowseMode();
    if (m_filtered && OnFilterRecord) {
        First();
        MoveBy(recNo - 1);
        return;
    }
    DoEvent(BeforeScroll);
    Cursor *c = InternalCursor();
    if (c->moveToRecNo(recNo)) {
        m_bof = m_eof = false;
        afterMove(deDataSetChange, 0);
    }
    DoEvent(AfterScroll);
}

int TDataSet::estimatedRecordCount() const
{
    if (!Active())
        return 0;
    return int(std::min<qint64>(InternalCursor()->estimatedCount(), std::numeric_limits<int>::max()));
}

int TDataSet::RecordCount() const
{
    if (!Active())
        return 0;
    Cursor *c = InternalCursor();
    if (!m_filtered || !OnFilterRecord)
        return int(c->recordCount());
    auto *self = const_cast<TDataSet *>(this);
    const TBookmark here = c->hasCurrent() ? c->bookmark() : TBookmark();
    int n = 0;
    for (bool on = c->first(); on; on = c->next())
        if (self->accept())
            ++n;
    if (!here.isEmpty())
        c->gotoBookmark(here);
    return n;
}

void TDataSet::Refresh()
{
    CheckActive();
    CheckBrowseMode();
    Cursor *c = InternalCursor();
    c->refresh();
    bool on = c->hasCurrent();
    if (on && !accept())
        on = seekAccepted(true);
    if (!on) {
        on = c->first();
        if (on && !accept())
            on = seekAccepted(true);
        m_bof = true;
        m_eof = !on;
    }
    afterMove(deDataSetChange, 0);
}

void TDataSet::GetFieldNames(QStringList &list)
{
    if (Active()) {
        m_fields->GetFieldNames(list);
        return;
    }
    if (m_fieldDefs->Count() == 0)
        m_fieldDefs->Update();
    list.clear();
    for (int i = 0; i < m_fieldDefs->Count(); ++i)
        list.append(m_fieldDefs->Items(i)->Name());
}

bool TDataSet::CanModify() const { return Active() && InternalCanModify(); }

bool TDataSet::InternalCanModify() const
{
    const Cursor *c = InternalCursor();
    return c && c->canModify();
}

void TDataSet::InternalPost(bool inserting, const QVector<QVariant> &values)
{
    Cursor *c = InternalCursor();
    if (inserting)
        c->insertRecord(values);
    else
        c->updateRecord(values);
}

void TDataSet::InternalDelete() { InternalCursor()->deleteRecord(); }

void TDataSet::Edit()
{
    CheckActive();
    if (m_state == dsEdit || m_state == dsInsert)
        return;
    if (IsEmpty()) {
        Insert();
        return;
    }
    CheckBrowseMode();
    if (!CanModify())
        throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    DoEvent(BeforeEdit);
    m_savedBuffer = m_buffer;
    m_modified = false;
    setState(dsEdit);
    DataEvent(deRecordChange, 0);
    DoEvent(AfterEdit);
}

void TDataSet::Insert()
{
    CheckActive();
    CheckBrowseMode();
    if (!CanModify())
        throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    DoEvent(BeforeInsert);
    DoEvent(BeforeScroll);
    Cursor *c = InternalCursor();
    m_beforeInsert = c->hasCurrent() ? c->bookmark() : TBookmark();
    m_savedBuffer = m_buffer;
    m_buffer = QVector<QVariant>(m_fields->Count());
    m_modified = false;
    setState(dsInsert);
    try {
        DoEvent(OnNewRecord);
    } catch (...) {
        m_buffer = m_savedBuffer;
        setState(dsBrowse);
        throw;
    }
    DataEvent(deDataSetChange);
    DoEvent(AfterInsert);
    DoEvent(AfterScroll);
}

void TDataSet::Append() { Insert(); }

void TDataSet::UpdateRecord()
{
    if (m_state != dsEdit && m_state != dsInsert && m_state != dsSetKey)
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    DataEvent(deUpdateRecord);
}

void TDataSet::Post()
{
    CheckActive();
    if (m_state == dsSetKey) {
        setKeyState(false);
        return;
    }
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    UpdateRecord();
    DataEvent(deCheckBrowseMode);
    DoEvent(BeforePost);
    for (const auto &f : m_fields->m_items)
        if (f->Required() && f->DataType() != ftAutoInc && f->IsNull())
            throw EDatabaseError(QStringLiteral("Field '%1' must have a value").arg(f->DisplayName()));
    // A failure of the engine leaves the state and the user's values as they are.
    InternalPost(m_state == dsInsert, m_buffer);
    m_modified = false;
    m_bof = m_eof = false;
    readCurrent();
    setState(dsBrowse);
    DataEvent(deDataSetChange);
    DoEvent(AfterPost);
}

void TDataSet::Cancel()
{
    if (m_state == dsSetKey) {
        setKeyState(false);
        return;
    }
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    DataEvent(deCheckBrowseMode);
    DoEvent(BeforeCancel);
    Cursor *c = InternalCursor();
    if (m_state == dsInsert && !m_beforeInsert.isEmpty())
        c->gotoBookmark(m_beforeInsert);
    m_beforeInsert.clear();
    m_modified = false;
    readCurrent();
    setState(dsBrowse);
    DataEvent(deDataSetChange);
    DoEvent(AfterCancel);
}

void TDataSet::Delete()
{
    CheckActive();
    if (m_state == dsInsert) {
        Cancel();
        return;
    }
    if (IsEmpty())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    if (!CanModify())
        throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    DataEvent(deCheckBrowseMode);
    DoEvent(BeforeDelete);
    DoEvent(BeforeScroll);
    InternalDelete();
    Cursor *c = InternalCursor();
    bool on = c->hasCurrent();
    if (on && !accept())
        on = seekAccepted(true);
    if (!on) {
        on = c->last();
        if (on && !accept())
            on = seekAccepted(false);
        m_eof = true;
        m_bof = !on;
    } else {
        m_bof = m_eof = false;
    }
    m_modified = false;
    readCurrent();
    setState(dsBrowse);
    DataEvent(deDataSetChange);
    DoEvent(AfterDelete);
    DoEvent(AfterScroll);
}

void TDataSet::CheckBrowseMode()
{
    CheckActive();
    DataEvent(deCheckBrowseMode);
    switch (m_state) {
    case dsEdit:
    case dsInsert:
        UpdateRecord();
        if (m_modified)
            Post();
        else
            Cancel();
        break;
    case dsSetKey:
        Post();
        break;
    default:
        break;
    }
}

TBookmark TDataSet::GetBookmark() const
{
    if (!Active() || m_state == dsInsert)
        return {};
    const Cursor *c = InternalCursor();
    return c->hasCurrent() ? c->bookmark() : TBookmark();
}

void TDataSet::GotoBookmark(const TBookmark &bookmark)
{
    CheckActive();
    CheckBrowseMode();
    Cursor *c = InternalCursor();
    if (bookmark.isEmpty())
        throw EDatabaseError(QStringLiteral("Record not found"));
    DoEvent(BeforeScroll);
    if (!c->gotoBookmark(bookmark))
        throw EDatabaseError(QStringLiteral("Record not found"));
    m_bof = m_eof = false;
    afterMove(deDataSetChange, 0);
    DoEvent(AfterScroll);
}

bool TDataSet::BookmarkValid(const TBookmark &bookmark) const
{
    if (!Active() || bookmark.isEmpty())
        return false;
    Cursor *c = InternalCursor();
    const TBookmark here = c->hasCurrent() ? c->bookmark() : TBookmark();
    const bool valid = c->gotoBookmark(bookmark);
    if (!here.isEmpty())
        c->gotoBookmark(here);
    else if (valid)
        c->first();   // the dataset stood on no record; the probe must not leave it on one
    return valid;
}

namespace {
bool valueMatches(const QVariant &have, const QVariant &want, TLocateOptions options)
{
    const bool haveNull = !have.isValid() || have.isNull();
    const bool wantNull = !want.isValid() || want.isNull();
    if (haveNull || wantNull)
        return haveNull && wantNull;
    if (have.typeId() == QMetaType::QString) {
        const QString h = have.toString();
        const QString w = want.toString();
        const Qt::CaseSensitivity cs = (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
        return (options & loPartialKey) ? h.startsWith(w, cs) : h.compare(w, cs) == 0;
    }
    return have == want;
}
} // namespace

bool TDataSet::Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options)
{
    CheckActive();
    CheckBrowseMode();
    const QStringList names = splitFieldList(keyFields);
    QVariantList values = keyValues.typeId() == QMetaType::QVariantList ? keyValues.toList() : QVariantList{keyValues};
    if (names.isEmpty() || names.size() != values.size())
        throw EDatabaseError(QStringLiteral("Locate needs one value for each of the fields '%1'").arg(keyFields));
    QVector<int> columns;
    QStringList canonical;
    for (int i = 0; i < names.size(); ++i) {
        TField *f = FieldByName(names[i]);
        columns.append(f->FieldNo() - 1);
        canonical.append(f->FieldName());
        const TFieldType t = f->DataType();
        if (!(t == ftString || t == ftMemo || t == ftFmtMemo))
            values[i] = f->Coerce(values[i]);
        else if (values[i].isValid() && !values[i].isNull())
            values[i] = values[i].toString();
    }
    Cursor *c = InternalCursor();
    const TBookmark here = c->hasCurrent() ? c->bookmark() : TBookmark();
    bool found = false;
    if (!m_filtered || !OnFilterRecord) {
        vandra::engine::LocateOptions lo;
        lo.caseInsensitive = bool(options & loCaseInsensitive);
        lo.partialKey = bool(options & loPartialKey);
        found = c->locate(canonical, vandra::engine::Values(values.begin(), values.end()), lo);
    } else {
        for (bool on = c->first(); on && !found; on = c->next()) {
            const auto &row = c->current();
            bool match = true;
            for (int i = 0; i < columns.size() && match; ++i)
                match = valueMatches(row.value(columns[i]), values[i], options);
            if (match && accept()) {
                found = true;
                break;
            }
        }
        if (!found && !here.isEmpty())
            c->gotoBookmark(here);
    }
    if (!found)
        return false;
    DoEvent(BeforeScroll);
    m_bof = m_eof = false;
    afterMove(deDataSetChange, 0);
    DoEvent(AfterScroll);
    return true;
}

void TDataSet::SetFiltered(bool filtered)
{
    if (m_filtered == filtered)
        return;
    m_filtered = filtered;
    if (Active() && m_state == dsBrowse)
        First();
}

void TDataSet::DisableControls()
{
    if (m_disableCount++ == 0) {
        m_stateWhenDisabled = m_state;
        m_changedWhileDisabled = false;
        m_fieldsReplacedWhileDisabled = false;
    }
}

void TDataSet::EnableControls()
{
    if (m_disableCount == 0 || --m_disableCount > 0)
        return;
    if (m_state != m_stateWhenDisabled)
        DataEvent(deUpdateState);
    else if (m_fieldsReplacedWhileDisabled && m_state != dsInactive)
        DataEvent(deLayoutChange);   // the same state, but the fields the controls knew are gone
    if (m_changedWhileDisabled)
        DataEvent(deDataSetChange);
}

void TDataSet::FetchRows(int firstRecNo, int count, QVector<QVector<QVariant>> &rows)
{
    rows.clear();
    CheckActive();
    Cursor *c = InternalCursor();
    if (!m_filtered || !OnFilterRecord) {
        c->fetchWindow(firstRecNo, count, rows);
        return;
    }
    const TBookmark here = c->hasCurrent() ? c->bookmark() : TBookmark();
    int n = 0;
    for (bool on = c->first(); on && rows.size() < count; on = c->next())
        if (accept() && ++n >= firstRecNo)
            rows.append(c->current());
    if (!here.isEmpty())
        c->gotoBookmark(here);
}

const QVariant &TDataSet::fieldValue(int fieldNo) const
{
    static const QVariant null;
    if (fieldNo < 1 || fieldNo > m_buffer.size())
        return null;
    return m_buffer[fieldNo - 1];
}

void TDataSet::setFieldValue(TField *field, const QVariant &value)
{
    if (m_state != dsEdit && m_state != dsInsert && m_state != dsSetKey)
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    if (m_state != dsSetKey && (field->ReadOnly() || field->DataType() == ftAutoInc))
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(field->DisplayName()));
    const int i = field->FieldNo() - 1;
    if (i < 0 || i >= m_buffer.size())
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(field->FieldName()));
    const QVariant old = m_buffer[i];
    m_buffer[i] = value;
    if (field->OnValidate && m_state != dsSetKey) {
        try {
            field->OnValidate(field);
        } catch (...) {
            m_buffer[i] = old;
            throw;
        }
    }
    m_modified = true;
    DataEvent(deFieldChange, reinterpret_cast<qintptr>(field));
    if (field->OnChange)
        field->OnChange(field);
}

void TDataSet::Resync()
{
    const Cursor *c = InternalCursor();
    const bool on = c && c->hasCurrent();
    m_bof = m_eof = !on;
    afterMove(deDataSetChange, 0);
}

void TDataSet::setKeyState(bool on)
{
    if (on) {
        CheckBrowseMode();
        m_savedBuffer = m_buffer;
        m_buffer = QVector<QVariant>(m_fields->Count());
        setState(dsSetKey);
    } else {
        m_buffer = m_savedBuffer;
        setState(dsBrowse);
    }
}

void TDataSet::addDataSource(TDataSource *source)
{
    if (!m_dataSources.contains(source))
        m_dataSources.append(source);
}

void TDataSet::removeDataSource(TDataSource *source) { m_dataSources.removeAll(source); }

void TDataSet::DataEvent(TDataEvent event, qintptr info)
{
    if (QThread::currentThread() != thread()) {
        // Raised by a worker that opens the dataset: data links hear of it on the dataset's thread.
        QMetaObject::invokeMethod(this, vandra::guarded([this, event, info] { DataEvent(event, info); }), Qt::QueuedConnection);
        return;
    }
    if (m_inFilter)
        return;
    if (ControlsDisabled() && event != deUpdateRecord && event != deCheckBrowseMode) {
        if (event != deUpdateState)
            m_changedWhileDisabled = true;
        return;
    }
    deliver(event, info);
}

void TDataSet::deliver(TDataEvent event, qintptr info)
{
    const auto sources = m_dataSources;
    for (TDataSource *s : sources)
        if (m_dataSources.contains(s))
            s->DataEvent(event, info);
}
