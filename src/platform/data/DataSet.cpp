#include "platform/data/DataSet.h"

#include "platform/core/Application.h"
#include "platform/core/Exception.h"
#include "platform/data/DataSource.h"
#include "platform/data/FilterExpression.h"
#include "platform/engine/Driver.h"

#include <QMetaMethod>
#include <QThread>

#include <algorithm>
#include <limits>

#include "platform/core/FormFile.h"
#include "platform/data/DataSource.h"
#include "platform/data/Query.h"
#include "platform/data/Table.h"

namespace {
// The data components and field classes a form file can hold, known to the reader without a call of
// the application's.
void registerDataClasses()
{
    using namespace vandra;
    registerComponentClass<TTable>(QStringLiteral("TTable"));
    registerComponentClass<TQuery>(QStringLiteral("TQuery"));
    registerComponentClass<TDataSource>(QStringLiteral("TDataSource"));
    registerComponentClass<TStringField>(QStringLiteral("TStringField"));
    registerComponentClass<TSmallintField>(QStringLiteral("TSmallintField"));
    registerComponentClass<TIntegerField>(QStringLiteral("TIntegerField"));
    registerComponentClass<TWordField>(QStringLiteral("TWordField"));
    registerComponentClass<TAutoIncField>(QStringLiteral("TAutoIncField"));
    registerComponentClass<TFloatField>(QStringLiteral("TFloatField"));
    registerComponentClass<TCurrencyField>(QStringLiteral("TCurrencyField"));
    registerComponentClass<TBCDField>(QStringLiteral("TBCDField"));
    registerComponentClass<TBooleanField>(QStringLiteral("TBooleanField"));
    registerComponentClass<TDateTimeField>(QStringLiteral("TDateTimeField"));
    registerComponentClass<TDateField>(QStringLiteral("TDateField"));
    registerComponentClass<TTimeField>(QStringLiteral("TTimeField"));
    registerComponentClass<TBytesField>(QStringLiteral("TBytesField"));
    registerComponentClass<TVarBytesField>(QStringLiteral("TVarBytesField"));
    registerComponentClass<TBlobField>(QStringLiteral("TBlobField"));
    registerComponentClass<TMemoField>(QStringLiteral("TMemoField"));
    registerComponentClass<TGraphicField>(QStringLiteral("TGraphicField"));
    registerComponentClass<TFmtMemoField>(QStringLiteral("TFmtMemoField"));
}
Q_CONSTRUCTOR_FUNCTION(registerDataClasses)
} // namespace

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

// Whether a persistent field of type `have` can stand for a column of type `want` (the value types
// they store are the same).
bool sameFieldFamily(TFieldType want, TFieldType have)
{
    auto family = [](TFieldType t) {
        switch (t) {
        case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: return 1;
        case ftFloat: case ftCurrency: case ftBCD: return 2;
        case ftString: case ftMemo: case ftFmtMemo: return 3;
        case ftBlob: case ftGraphic: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftBytes: case ftVarBytes: return 4;
        default: return 100 + int(t);
        }
    };
    return family(want) == family(have);
}

} // namespace

TDataSet::TDataSet(QObject *owner)
    : TDataSetSignals(owner), m_fields(std::make_unique<TFields>(this)), m_fieldDefs(std::make_unique<TFieldDefs>(this))
{
}

TDataSet::~TDataSet()
{
    // Subclasses close the dataset in their destructors (the hooks are gone by now); here only the
    // data sources learn that their dataset is going.
    const auto sources = m_dataSources;
    for (TDataSource *s : sources)
        s->datasetDestroyed();
    // Persistent fields belong to their owner and stay; they only lose their dataset.
    m_fields->m_items.clear();
    for (TField *f : m_persistent) {
        f->m_dataSet = nullptr;
        f->m_persistent = false;
        f->m_fieldNo = 0;
    }
}

void TDataSet::InitNewRecord() {}

void TDataSet::DoEvent(const TDataSetNotifyEvent &event)
{
    if (event)
        event(this);
    // The signal of the member that was passed (the members and the signals share their names).
    using Member = TDataSetNotifyEvent TDataSet::*;
    using Signal = void (TDataSetSignals::*)(TDataSet *);
    static const std::pair<Member, Signal> map[] = {
        {&TDataSet::BeforeOpen, &TDataSetSignals::BeforeOpen}, {&TDataSet::AfterOpen, &TDataSetSignals::AfterOpen},
        {&TDataSet::BeforeClose, &TDataSetSignals::BeforeClose}, {&TDataSet::AfterClose, &TDataSetSignals::AfterClose},
        {&TDataSet::BeforeInsert, &TDataSetSignals::BeforeInsert}, {&TDataSet::AfterInsert, &TDataSetSignals::AfterInsert},
        {&TDataSet::BeforeEdit, &TDataSetSignals::BeforeEdit}, {&TDataSet::AfterEdit, &TDataSetSignals::AfterEdit},
        {&TDataSet::BeforePost, &TDataSetSignals::BeforePost}, {&TDataSet::AfterPost, &TDataSetSignals::AfterPost},
        {&TDataSet::BeforeCancel, &TDataSetSignals::BeforeCancel}, {&TDataSet::AfterCancel, &TDataSetSignals::AfterCancel},
        {&TDataSet::BeforeDelete, &TDataSetSignals::BeforeDelete}, {&TDataSet::AfterDelete, &TDataSetSignals::AfterDelete},
        {&TDataSet::BeforeScroll, &TDataSetSignals::BeforeScroll}, {&TDataSet::AfterScroll, &TDataSetSignals::AfterScroll},
        {&TDataSet::OnNewRecord, &TDataSetSignals::OnNewRecord}, {&TDataSet::OnCalcFields, &TDataSetSignals::OnCalcFields},
    };
    for (const auto &[member, signal] : map)
        if (&(this->*member) == &event) {
            (this->*signal)(this);
            return;
        }
}

void TDataSet::attachPersistentField(TField *field)
{
    CheckInactive();
    if (std::find(m_persistent.begin(), m_persistent.end(), field) == m_persistent.end())
        m_persistent.push_back(field);
}

void TDataSet::detachPersistentField(TField *field)
{
    m_persistent.erase(std::remove(m_persistent.begin(), m_persistent.end(), field), m_persistent.end());
    // A field destroyed while its dataset is open leaves the field list; its slot stays unused.
    auto &items = m_fields->m_items;
    items.erase(std::remove(items.begin(), items.end(), field), items.end());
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
    m_dataColumns = m_fieldDefs->Count();
    m_bufferSize = m_dataColumns;
    m_hasCalc = false;
    if (!m_persistent.empty()) {
        int extra = 0;
        for (TField *f : m_persistent) {
            if (f->GetFieldKind() == fkData) {
                const int i = m_fieldDefs->IndexOf(f->FieldName());
                if (i < 0) {
                    m_fields->m_items.clear();
                    throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(f->FieldName()));
                }
                const TFieldType want = m_fieldDefs->Items(i)->DataType();
                if (!sameFieldFamily(want, f->DataType())) {
                    m_fields->m_items.clear();
                    throw EDatabaseError(QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                                             .arg(f->FieldName(), fieldTypeName(want).mid(2), fieldTypeName(f->DataType()).mid(2)));
                }
                f->bind(this, i + 1);
            } else {
                f->bind(this, m_dataColumns + ++extra);
            }
            m_fields->m_items.push_back(f);
        }
        m_bufferSize = m_dataColumns + extra;
        m_hasCalc = extra > 0;
        return;
    }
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
        m_fields->m_items.push_back(f.get());
        m_fields->m_owned.push_back(std::move(f));
    }
}

void TDataSet::destroyFields()
{
    if (ControlsDisabled() && !m_fields->m_items.empty())
        m_fieldsReplacedWhileDisabled = true;
    for (TField *f : m_persistent)
        f->m_fieldNo = 0;
    m_fields->m_items.clear();
    m_fields->m_owned.clear();
}

void TDataSet::calculateRow(QVector<QVariant> &row)
{
    if (row.size() < m_bufferSize)
        row.resize(m_bufferSize);
    if (!m_hasCalc)
        return;
    // The handlers read and write through the fields, which read the record buffer: the row is the
    // buffer while they run, and the dataset's own buffer and state come back afterwards.
    struct SwapBack
    {
        QVector<QVariant> &a, &b;
        bool on;
        ~SwapBack() { if (on) std::swap(a, b); }
    };
    const bool other = &row != &m_buffer;
    if (other)
        std::swap(m_buffer, row);
    SwapBack back{m_buffer, row, other};
    Restore<TDataSetState> state(m_state, dsCalcFields);
    Restore<bool> inFilter(m_inFilter, true);
    calcFields();
}

void TDataSet::calcFields()
{
    for (int i = m_dataColumns; i < m_buffer.size(); ++i)
        m_buffer[i] = QVariant();
    // Lookups keyed by columns come first, so OnCalcFields can use them; lookups keyed by
    // calculated fields follow it.
    auto lookups = [this](bool keyedByCalculated) {
        for (TField *f : m_fields->m_items) {
            if (!f->Lookup())
                continue;
            TDataSet *lookup = f->GetLookupDataSet();
            if (!lookup || !lookup->Active() || f->GetKeyFields().isEmpty())
                continue;
            const QStringList keys = splitFieldList(f->GetKeyFields());
            bool calculatedKey = false;
            for (const QString &k : keys)
                calculatedKey = calculatedKey || FieldByName(k)->GetFieldKind() != fkData;
            if (calculatedKey != keyedByCalculated)
                continue;
            QVariantList values;
            bool anyNull = false;
            for (const QString &k : keys) {
                const QVariant v = FieldByName(k)->GetValue();
                anyNull = anyNull || !v.isValid() || v.isNull();
                values.append(v);
            }
            if (anyNull)
                continue;
            m_buffer[f->FieldNo() - 1] = lookup->Lookup(f->GetLookupKeyFields(),
                                                        values.size() == 1 ? values.front() : QVariant(values),
                                                        f->GetLookupResultField());
        }
    };
    lookups(false);
    DoEvent(OnCalcFields);
    lookups(true);
}

void TDataSet::readCurrent()
{
    const Cursor *c = InternalCursor();
    if (c && c->hasCurrent()) {
        m_buffer = c->current();
        calculateRow(m_buffer);
    } else {
        m_buffer = QVector<QVariant>(m_bufferSize);
    }
}

bool TDataSet::hasRecordFilter() const
{
    // A handler connected to the OnFilterRecord signal filters as the member does.
    static const QMetaMethod filterSignal = QMetaMethod::fromSignal(&TDataSetSignals::OnFilterRecord);
    return m_filtered && (OnFilterRecord || m_filterExpr || isSignalConnected(filterSignal));
}

bool TDataSet::accept()
{
    if (!walks())
        return true;
    Cursor *c = InternalCursor();
    if (!c->hasCurrent())
        return false;
    // The filters read the candidate record through the fields; the dataset's own buffer and state
    // come back afterwards, whatever the handler does.
    Restore<QVector<QVariant>> buffer(m_buffer, c->current());
    calculateRow(m_buffer);
    Restore<TDataSetState> state(m_state, dsFilter);
    Restore<bool> inFilter(m_inFilter, true);
    bool accepted = true;
    if (m_filterExpr)
        accepted = m_filterExpr->evaluate(*this, m_filterOptions);
    if (accepted && OnFilterRecord)
        OnFilterRecord(this, accepted);
    if (accepted)
        Q_EMIT TDataSetSignals::OnFilterRecord(this, accepted);
    return accepted;
}

bool TDataSet::seekAccepted(bool forward)
{
    Cursor *c = InternalCursor();
    for (;;) {
        const bool on = forward ? c->next() : c->prior();
        if (!on || m_range.none)
            return false;
        // The records are in index order: past the range's bound in the direction of travel, none
        // can follow.
        if (m_range.on) {
            const auto &row = c->current();
            if (forward ? compareBound(row, m_range.end) > 0 : compareBound(row, m_range.start) < 0)
                return false;
            if (!forward ? compareBound(row, m_range.end) > 0 : compareBound(row, m_range.start) < 0)
                continue;
        }
        if (accept())
            return true;
    }
}

int TDataSet::compareBound(const QVector<QVariant> &row, const QVector<QVariant> &bound) const
{
    // NULL keys sort first, as in every driver's ascending order.
    for (int i = 0; i < bound.size() && i < m_range.columns.size(); ++i) {
        const QVariant &a = row.value(m_range.columns[i]);
        const QVariant &b = bound[i];
        const bool na = !a.isValid() || a.isNull(), nb = !b.isValid() || b.isNull();
        if (na || nb) {
            if (na != nb)
                return na ? -1 : 1;
            continue;
        }
        int c = 0;
        if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString) {
            c = QString::compare(a.toString(), b.toString(), m_range.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
        } else {
            const QPartialOrdering o = QVariant::compare(a, b);
            c = o == QPartialOrdering::Less ? -1 : (o == QPartialOrdering::Greater ? 1 : 0);
        }
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    return 0;
}

bool TDataSet::visibleCurrent()
{
    Cursor *c = InternalCursor();
    if (!c->hasCurrent() || m_range.none)
        return false;
    if (m_range.on && (compareBound(c->current(), m_range.start) < 0 || compareBound(c->current(), m_range.end) > 0))
        return false;
    return accept();
}

bool TDataSet::firstVisible()
{
    const bool on = findFirstVisible();
    if (!on)
        offTheEnd();
    return on;
}

bool TDataSet::lastVisible()
{
    const bool on = findLastVisible();
    if (!on)
        offTheEnd();
    return on;
}

void TDataSet::offTheEnd()
{
    // No visible record: the cursor goes to the crack after the last record, so nothing is current.
    Cursor *c = InternalCursor();
    if (c->hasCurrent() && c->last())
        c->next();
}

bool TDataSet::findFirstVisible()
{
    Cursor *c = InternalCursor();
    if (m_range.none)
        return false;
    bool on;
    if (m_range.on && !m_range.start.isEmpty())
        on = c->seek(vandra::engine::Values(m_range.start.begin(), m_range.start.end()), vandra::engine::SeekMode::Nearest);
    else
        on = c->first();
    if (!on)
        return false;
    if (m_range.on && compareBound(c->current(), m_range.end) > 0)
        return false;
    return visibleCurrent() || seekAccepted(true);
}

bool TDataSet::findLastVisible()
{
    Cursor *c = InternalCursor();
    if (m_range.none)
        return false;
    bool on;
    if (m_range.on && !m_range.end.isEmpty()) {
        // One seek to the end bound, then past the records equal to it.
        on = c->seek(vandra::engine::Values(m_range.end.begin(), m_range.end.end()), vandra::engine::SeekMode::Nearest);
        while (on && compareBound(c->current(), m_range.end) <= 0)
            on = c->next();
        on = on ? c->prior() : c->last();
    } else {
        on = c->last();
    }
    if (!on)
        return false;
    return visibleCurrent() || seekAccepted(false);
}

void TDataSet::SetRangeBounds(const QVariantList &startValues, const QVariantList &endValues, bool nothing)
{
    CheckActive();
    CheckBrowseMode();
    Cursor *c = InternalCursor();
    QStringList fields = c->order().fields;
    if (fields.isEmpty())
        for (const auto &idx : c->indexes())
            if (idx.options & ixPrimary)
                fields = idx.fieldList();
    if (fields.isEmpty())
        throw EDatabaseError(QStringLiteral("A range needs an index: set IndexName or IndexFieldNames"));
    if (startValues.size() > fields.size() || endValues.size() > fields.size())
        throw EDatabaseError(QStringLiteral("A range has more values than the index '%1' has fields").arg(fields.join(QLatin1Char(';'))));
    Range r;
    r.on = true;
    r.none = nothing;
    r.caseInsensitive = c->order().caseInsensitive;
    for (int i = 0; i < fields.size(); ++i) {
        const int d = m_fieldDefs->IndexOf(fields[i]);
        if (d < 0)
            throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(fields[i]));
        r.columns.append(d);
    }
    // Values are read as the index fields' types, so that the seek and the bound compare alike.
    auto coerce = [&](const QVariantList &in, QVector<QVariant> &out) {
        for (int i = 0; i < in.size(); ++i) {
            TField *f = nullptr;
            for (TField *x : m_fields->m_items)
                if (x->FieldNo() == r.columns[i] + 1)
                    f = x;
            if (f) {
                out.append(f->Coerce(in[i]));
            } else {
                std::unique_ptr<TField> tmp = CreateFieldForType(m_fieldDefs->Items(r.columns[i])->DataType());
                out.append(tmp->Coerce(in[i]));
            }
        }
    };
    coerce(startValues, r.start);
    coerce(endValues, r.end);
    DoEvent(BeforeScroll);
    m_range = std::move(r);
    forgetWalk();
    const bool on = firstVisible();
    m_bof = true;
    m_eof = !on;
    afterMove(deDataSetChange, 0);
    DoEvent(AfterScroll);
}

void TDataSet::ClearRange()
{
    if (!m_range.on)
        return;
    m_range = Range();
    forgetWalk();
    if (Active()) {
        CheckBrowseMode();
        Cursor *c = InternalCursor();
        if (!c->hasCurrent()) {
            const bool on = firstVisible();
            m_bof = true;
            m_eof = !on;
        }
        afterMove(deDataSetChange, 0);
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
    forgetWalk();
    try {
        InternalOpen();
        createFields();
        bool on = firstVisible();
        if (on && walks())
            noteNumber(1, InternalCursor()->bookmark());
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
    OpenCompleted();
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
    m_range = Range();
    forgetWalk();
    m_bof = m_eof = true;
    DoEvent(AfterClose);
}

void TDataSet::First()
{
    CheckActive();
    CheckBrowseMode();
    DoEvent(BeforeScroll);
    bool on = firstVisible();
    if (on && walks())
        noteNumber(1, InternalCursor()->bookmark());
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
    bool on = lastVisible();
    if (on && walks() && m_walked.count > 0)
        noteNumber(m_walked.count, InternalCursor()->bookmark());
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
    // Without filters or a range every record is visible, and a step that fails leaves the cursor on
    // the crack beside the record it stood on: one step back returns there. Only otherwise is a
    // bookmark taken before every step (for a keyset cursor it packs the record's key).
    const bool everyRecordVisible = !walks() && !m_range.none;
    // A walking dataset carries the number of the record it leaves to the one it reaches.
    const int fromNo = walks() && c->hasCurrent() ? walkedNumber(c->bookmark()) : 0;
    bool hitEnd = false;
    int moved = 0;
    while (moved != distance) {
        const bool wasOnRecord = c->hasCurrent();
        const TBookmark here = wasOnRecord && !everyRecordVisible ? c->bookmark() : TBookmark();
        bool on = step > 0 ? c->next() : c->prior();
        if (on && !visibleCurrent())
            on = seekAccepted(step > 0);
        if (!on) {
            // Past the end: stay on the last record reached, as the host does.
            if (!here.isEmpty())
                c->gotoBookmark(here);
            else if (wasOnRecord && everyRecordVisible)
                step > 0 ? c->prior() : c->next();
            (step > 0 ? m_eof : m_bof) = true;
            hitEnd = true;
            break;
        }
        moved += step;
    }
    if (walks() && c->hasCurrent()) {
        if (fromNo > 0) {
            noteNumber(fromNo + moved, c->bookmark());
            if (hitEnd && step > 0)
                m_walked.count = fromNo + moved;
        } else if (hitEnd && step < 0) {
            noteNumber(1, c->bookmark());
        }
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
    if (!walks())
        return int(c->recNo());
    const TBookmark here = c->bookmark();
    if (const int known = walkedNumber(here))
        return known;
    // Back to a record whose number a walk met, or to the start, within a mark's distance ...
    int n = 0;
    for (int back = 0; back <= MarkEvery && n == 0;) {
        if (!self->seekAccepted(false)) {
            n = back + 1;
            break;
        }
        ++back;
        if (const int m = walkedNumber(c->bookmark()))
            n = m + back;
    }
    // ... else it lies past the marks: the walk goes on from the last of them.
    // (A record the filter no longer takes, after a post, is not met: it counts as the last.)
    bool met = n > 0;
    if (!met) {
        const int at = self->walkFromMarks(here);
        met = at > 0;
        n = met ? at : qMax(0, m_walked.count);
    }
    c->gotoBookmark(here);
    if (met)
        noteNumber(n, here);
    return n;
}

void TDataSet::SetRecNo(int recNo)
{
    CheckActive();
    CheckBrowseMode();
    Cursor *c = InternalCursor();
    if (walks()) {
        // From the nearest record whose number a walk met; past the last record, the last one.
        DoEvent(BeforeScroll);
        const int target = qMax(1, recNo);
        bool on = gotoVisibleNumber(target);
        if (on) {
            noteNumber(target, c->bookmark());
            m_bof = target == 1;
            m_eof = false;
        } else {
            on = lastVisible();
            if (on && m_walked.count > 0)
                noteNumber(m_walked.count, c->bookmark());
            m_eof = true;
            m_bof = !on;
        }
        afterMove(deDataSetChange, 0);
        DoEvent(AfterScroll);
        return;
    }
    DoEvent(BeforeScroll);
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
    if (!walks())
        return int(c->recordCount());
    if (m_walked.count >= 0)
        return m_walked.count;
    auto *self = const_cast<TDataSet *>(this);
    const TBookmark here = c->hasCurrent() ? c->bookmark() : TBookmark();
    const int n = self->walkFromMarks(TBookmark());
    if (!here.isEmpty())
        c->gotoBookmark(here);
    return n;
}

bool TDataSet::RecordCountKnown() const
{
    return !Active() || !hasRecordFilter() || m_walked.count >= 0;
}

void TDataSet::forgetWalk(bool keepCount) const
{
    const int count = m_walked.count;
    m_walked = Walked();
    if (keepCount)
        m_walked.count = count;
}

int TDataSet::walkedNumber(const TBookmark &bookmark) const
{
    if (bookmark.isEmpty())
        return 0;
    if (m_walked.lastNo > 0 && bookmark == m_walked.last)
        return m_walked.lastNo;
    return m_walked.numbers.value(bookmark, 0);
}

void TDataSet::noteNumber(int recNo, const TBookmark &bookmark) const
{
    if (recNo <= 0 || bookmark.isEmpty())
        return;
    m_walked.last = bookmark;
    m_walked.lastNo = recNo;
    const int mark = (recNo - 1) / MarkEvery;
    if ((recNo - 1) % MarkEvery == 0 && !m_walked.marks.contains(mark)) {
        m_walked.marks.insert(mark, bookmark);
        m_walked.numbers.insert(bookmark, recNo);
    }
}

void TDataSet::noteStep(int recNo) const
{
    // Only every MarkEvery-th record costs a bookmark.
    if (recNo > 0 && (recNo - 1) % MarkEvery == 0 && !m_walked.marks.contains((recNo - 1) / MarkEvery)) {
        const TBookmark b = InternalCursor()->bookmark();
        m_walked.marks.insert((recNo - 1) / MarkEvery, b);
        m_walked.numbers.insert(b, recNo);
    }
}

bool TDataSet::gotoVisibleNumber(int recNo)
{
    Cursor *c = InternalCursor();
    int at = 0;
    TBookmark from;
    for (int i = (recNo - 1) / MarkEvery; i >= 0 && at == 0; --i) {
        const auto it = m_walked.marks.constFind(i);
        if (it != m_walked.marks.constEnd()) {
            at = i * MarkEvery + 1;
            from = *it;
        }
    }
    if (m_walked.lastNo > at && m_walked.lastNo <= recNo) {
        at = m_walked.lastNo;
        from = m_walked.last;
    }
    // Where the cursor stands already needs no seek (the grid's first rows, read from the first).
    if (at > 0 && c->hasCurrent()) {
        const TBookmark here = c->bookmark();
        const int hereNo = walkedNumber(here);
        if (hereNo >= at && hereNo <= recNo) {
            at = hereNo;
            from.clear();
        }
    }
    if (at > 0 && !from.isEmpty() && !c->gotoBookmark(from)) {
        // The record of a mark is gone without a change this dataset saw: start over.
        forgetWalk();
        at = 0;
    }
    if (at == 0) {
        if (!firstVisible()) {
            m_walked.count = 0;
            return false;
        }
        at = 1;
        noteStep(1);
    }
    while (at < recNo) {
        if (!seekAccepted(true)) {
            m_walked.count = at;
            return false;
        }
        noteStep(++at);
    }
    return true;
}

int TDataSet::walkFromMarks(const TBookmark &until)
{
    // From the last of the marks that follow each other from the start (or from the start), on to
    // `until` (empty: the end); the marks passed are kept. Returns the number reached, 0 when `until`
    // was not met.
    Cursor *c = InternalCursor();
    int i = 0;
    while (m_walked.marks.contains(i))
        ++i;
    int at = 0;
    if (i > 0 && c->gotoBookmark(m_walked.marks.value(i - 1)))
        at = (i - 1) * MarkEvery + 1;
    else if (i > 0)
        forgetWalk();
    if (at == 0) {
        if (!firstVisible()) {
            m_walked.count = 0;
            return 0;
        }
        at = 1;
        noteStep(1);
    }
    for (;;) {
        if (!until.isEmpty() && c->bookmark() == until)
            return at;
        if (!seekAccepted(true))
            break;
        noteStep(++at);
    }
    m_walked.count = at;
    return until.isEmpty() ? at : 0;
}

void TDataSet::Refresh()
{
    CheckActive();
    CheckBrowseMode();
    Cursor *c = InternalCursor();
    forgetWalk();
    c->refresh();
    bool on = c->hasCurrent();
    if (on && !visibleCurrent())
        on = seekAccepted(true);
    if (!on) {
        on = firstVisible();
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

bool TDataSet::canGiveAutoInc() const
{
    const Cursor *c = InternalCursor();
    return m_state == dsInsert && c && c->keepsGivenAutoInc();
}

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
    m_buffer = QVector<QVariant>(m_bufferSize);
    m_modified = false;
    setState(dsInsert);
    try {
        calculateRow(m_buffer);
        InitNewRecord();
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
    for (const TField *f : m_fields->m_items)
        if (f->GetFieldKind() == fkData && f->Required() && f->DataType() != ftAutoInc && f->IsNull())
            throw EDatabaseError(QStringLiteral("Field '%1' must have a value").arg(f->DisplayName()));
    // The numbers after the record may change; a count stays known by the record leaving or joining.
    const int countBefore = walks() ? m_walked.count : -1;
    const bool wasVisible = countBefore >= 0 && m_state == dsEdit && visibleCurrent();
    forgetWalk();
    // A failure of the engine leaves the state and the user's values as they are.
    InternalPost(m_state == dsInsert, m_buffer.mid(0, m_dataColumns));
    if (countBefore >= 0)
        m_walked.count = countBefore - (wasVisible ? 1 : 0) + (visibleCurrent() ? 1 : 0);
    m_modified = false;
    m_bof = m_eof = false;
    if (m_range.on && !visibleCurrent()) {
        // The record's key left the range (a detail moved to another master): it is no longer shown.
        const bool on = firstVisible();
        m_bof = true;
        m_eof = !on;
    }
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
    // A count stays known, less the record when it was a visible one (a record posted out of the
    // filter stays current, unseen).
    const int countBefore = walks() ? m_walked.count : -1;
    const bool wasVisible = countBefore > 0 && visibleCurrent();
    forgetWalk();
    InternalDelete();
    if (countBefore >= 0)
        m_walked.count = countBefore - (wasVisible ? 1 : 0);
    Cursor *c = InternalCursor();
    bool on = c->hasCurrent();
    if (on && !visibleCurrent())
        on = seekAccepted(true);
    if (!on) {
        on = lastVisible();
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
    if (!walks()) {
        vandra::engine::LocateOptions lo;
        lo.caseInsensitive = bool(options & loCaseInsensitive);
        lo.partialKey = bool(options & loPartialKey);
        found = c->locate(canonical, vandra::engine::Values(values.begin(), values.end()), lo);
    } else {
        int n = 0;
        for (bool on = firstVisible(); on && !found; on = seekAccepted(true)) {
            noteStep(++n);
            const auto &row = c->current();
            bool match = true;
            for (int i = 0; i < columns.size() && match; ++i)
                match = valueMatches(row.value(columns[i]), values[i], options);
            if (match) {
                found = true;
                noteNumber(n, c->bookmark());
                break;
            }
        }
        if (!found)
            m_walked.count = n;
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
    refilter();
}

void TDataSet::refilter()
{
    forgetWalk();
    if (Active() && m_state == dsBrowse)
        First();
}

void TDataSet::SetFilter(const QString &filter)
{
    std::unique_ptr<vandra::FilterExpression> expr;
    if (!filter.trimmed().isEmpty())
        expr = std::make_unique<vandra::FilterExpression>(filter);
    m_filterText = filter;
    m_filterExpr = std::move(expr);
    forgetWalk();
    if (m_filtered)
        refilter();
}

void TDataSet::SetFilterOptions(TFilterOptions options)
{
    if (m_filterOptions == options)
        return;
    m_filterOptions = options;
    if (m_filtered && m_filterExpr)
        refilter();
}

QVariant TDataSet::Lookup(const QString &keyFields, const QVariant &keyValues, const QString &resultFields)
{
    CheckActive();
    const QStringList names = splitFieldList(keyFields);
    QVariantList values = keyValues.typeId() == QMetaType::QVariantList ? keyValues.toList() : QVariantList{keyValues};
    if (names.isEmpty() || names.size() != values.size())
        throw EDatabaseError(QStringLiteral("Lookup needs one value for each of the fields '%1'").arg(keyFields));
    QStringList canonical;
    for (int i = 0; i < names.size(); ++i) {
        TField *f = FieldByName(names[i]);
        canonical.append(f->FieldName());
        values[i] = f->Coerce(values[i]);
    }
    QVector<int> results;
    for (const QString &r : splitFieldList(resultFields))
        results.append(FieldByName(r)->FieldNo() - 1);
    Cursor *c = InternalCursor();
    const TBookmark here = c->hasCurrent() ? c->bookmark() : TBookmark();
    QVariantList out;
    const bool found = c->locate(canonical, vandra::engine::Values(values.begin(), values.end()), {});
    if (found) {
        const auto &row = c->current();
        for (int col : results)
            out.append(row.value(col));
    }
    if (!here.isEmpty())
        c->gotoBookmark(here);
    if (!found)
        return QVariant();
    return out.size() == 1 ? out.front() : QVariant(out);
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
    if (!walks()) {
        c->fetchWindow(firstRecNo, count, rows);
        if (m_hasCalc)
            for (auto &row : rows)
                calculateRow(row);
        return;
    }
    // From the nearest record whose number a walk met, not from the start each time.
    const TBookmark here = c->hasCurrent() ? c->bookmark() : TBookmark();
    int at = qMax(1, firstRecNo);
    for (bool on = count > 0 && gotoVisibleNumber(at); on;) {
        rows.append(c->current());
        calculateRow(rows.back());
        if (rows.size() >= count)
            break;
        on = seekAccepted(true);
        if (on)
            noteStep(++at);
        else
            m_walked.count = at;
    }
    if (!here.isEmpty())
        c->gotoBookmark(here);
}

bool TDataSet::RecNoKnown() const
{
    if (!Active() || m_state == dsInsert)
        return true;
    if (walks()) {
        // A range alone is walked from its start, which a seek finds: that is what it shows.
        const Cursor *c = InternalCursor();
        if (!hasRecordFilter() || !c->hasCurrent())
            return true;
        return walkedNumber(c->bookmark()) > 0;
    }
    return InternalCursor()->recNoKnown();
}

int TDataSet::FetchRowsNear(int offset, int count, QVector<QVector<QVariant>> &rows)
{
    rows.clear();
    CheckActive();
    if (m_state == dsInsert)
        return offset;
    Cursor *c = InternalCursor();
    if (walks()) {
        // Walked from the current record through the filter, never from the start: reaching the
        // start on the way back tells the current record's number.
        if (!c->hasCurrent() || count <= 0)
            return offset;
        const TBookmark here = c->bookmark();
        int hereNo = walkedNumber(here);
        int pos = 0;
        bool on = true;
        while (pos > offset) {
            if (!seekAccepted(false)) {
                on = findFirstVisible();
                if (on && hereNo == 0) {
                    hereNo = 1 - pos;
                    noteNumber(hereNo, here);
                }
                break;
            }
            --pos;
        }
        while (on && pos < offset) {
            on = seekAccepted(true);
            ++pos;
        }
        const int first = pos;
        while (on) {
            if (hereNo > 0)
                noteStep(hereNo + pos);
            rows.append(c->current());
            calculateRow(rows.back());
            if (rows.size() >= count)
                break;
            on = seekAccepted(true);
            if (on)
                ++pos;
            else if (hereNo > 0)
                m_walked.count = hereNo + pos;
        }
        c->gotoBookmark(here);
        return rows.isEmpty() ? offset : first;
    }
    const int first = int(c->fetchNear(offset, count, rows));
    if (m_hasCalc)
        for (auto &row : rows)
            calculateRow(row);
    return first;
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
    if (m_state == dsCalcFields) {
        // OnCalcFields writes the calculated fields of the record being read, and nothing else.
        if (!field->Calculated())
            throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(field->DisplayName()));
        const int i = field->FieldNo() - 1;
        if (i >= 0 && i < m_buffer.size())
            m_buffer[i] = value;
        return;
    }
    if (m_state != dsEdit && m_state != dsInsert && m_state != dsSetKey)
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    if (field->GetFieldKind() != fkData)
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(field->DisplayName()));
    if (m_state != dsSetKey && (field->ReadOnly() || (field->DataType() == ftAutoInc && !canGiveAutoInc())))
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
    if (m_state != dsSetKey)
        Q_EMIT field->TFieldSignals::OnValidate(field);
    m_modified = true;
    DataEvent(deFieldChange, reinterpret_cast<qintptr>(field));
    if (m_hasCalc && m_state != dsSetKey) {
        // The calculated values follow the edited record, as its controls show them.
        calculateRow(m_buffer);
        for (TField *f : m_fields->m_items)
            if (f->GetFieldKind() != fkData)
                DataEvent(deFieldChange, reinterpret_cast<qintptr>(f));
    }
    if (field->OnChange)
        field->OnChange(field);
    Q_EMIT field->TFieldSignals::OnChange(field);
}

void TDataSet::Resync(bool sameRecords)
{
    forgetWalk(sameRecords);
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
        m_buffer = QVector<QVariant>(m_bufferSize);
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
