// TDataSet: the host's dataset, a cursor over records with an explicit state (TDataSetState). The
// state machine (open, navigate, edit, insert, post, cancel, delete, bookmarks, locate, filter, data
// events to data sources) is written once here, non-virtually; engine datasets fill the protected
// hooks (InternalOpen, InternalClose, InternalCursor, InternalPost, InternalDelete).
//
// Contracts:
// - A dataset never ends in a state it did not report: every state change is announced to the data
//   sources (deUpdateState) and every failed operation leaves the state it found (a failed Post stays
//   in dsEdit/dsInsert with the user's values in the record buffer).
// - Threads: a dataset belongs to the main thread. Open() may run on a worker (TThreadQuery); then it
//   touches no widget and no data link: data events raised off the dataset's thread are queued to it.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/StringList.h"
#include "platform/data/DataEnums.h"
#include "platform/data/Field.h"
#include "platform/data/FieldDefs.h"

#include <QByteArray>
#include <QHash>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

class TDataSet;
class TDataSource;
namespace vandra::engine { class Cursor; }
namespace vandra { class FilterExpression; }

// A record position that survives order changes (the engine's row identity). Empty = no bookmark.
using TBookmark = QByteArray;

using TDataSetNotifyEvent = std::function<void(TDataSet *DataSet)>;
using TFilterRecordEvent = std::function<void(TDataSet *DataSet, bool &Accept)>;

// The Qt signals of a dataset's events: each is named and typed as its event and emitted right after
// the event's member ran, so that several handlers can connect():
//   connect(table, &TDataSetSignals::AfterScroll, form, [](TDataSet *ds) { ... });
// The member stays the one handler form files and the host's code assign. (The signals live in a
// base class so that TDataSet's event members can carry the same names.)
class VANDRA_EXPORT TDataSetSignals : public TComponent
{
    Q_OBJECT
public:
    using TComponent::TComponent;
Q_SIGNALS:
    void BeforeOpen(TDataSet *DataSet);
    void AfterOpen(TDataSet *DataSet);
    void BeforeClose(TDataSet *DataSet);
    void AfterClose(TDataSet *DataSet);
    void BeforeInsert(TDataSet *DataSet);
    void AfterInsert(TDataSet *DataSet);
    void BeforeEdit(TDataSet *DataSet);
    void AfterEdit(TDataSet *DataSet);
    void BeforePost(TDataSet *DataSet);
    void AfterPost(TDataSet *DataSet);
    void BeforeCancel(TDataSet *DataSet);
    void AfterCancel(TDataSet *DataSet);
    void BeforeDelete(TDataSet *DataSet);
    void AfterDelete(TDataSet *DataSet);
    void BeforeScroll(TDataSet *DataSet);
    void AfterScroll(TDataSet *DataSet);
    void OnNewRecord(TDataSet *DataSet);
    void OnCalcFields(TDataSet *DataSet);
    void OnFilterRecord(TDataSet *DataSet, bool &Accept);
};

class VANDRA_EXPORT TDataSet : public TDataSetSignals
{
    Q_OBJECT
    Q_PROPERTY(bool Active READ GetActive WRITE SetActive)
    Q_PROPERTY(bool Filtered READ GetFiltered WRITE SetFiltered)
    Q_PROPERTY(QString Filter READ GetFilter WRITE SetFilter)
    Q_PROPERTY(VandraData::TFilterOptions FilterOptions READ GetFilterOptions WRITE SetFilterOptions)
    Q_PROPERTY(TDataSetState State READ GetState)

public:
    explicit TDataSet(QObject *owner = nullptr);
    ~TDataSet() override;

    // Opening and closing.
    void Open();
    void Close();
    bool GetActive() const { return m_state != dsInactive; }
    // While the dataset is loaded from a form file, the value waits for Loaded: the properties that
    // say what to open may come later in the file.
    void SetActive(bool active);
    bool Active() const { return GetActive(); }
    // Opens the dataset when the form file said Active.
    void Loaded() override;
    TDataSetState GetState() const { return m_state; }
    TDataSetState State() const { return m_state; }

    // Navigation. Eof/Bof follow the host: First sets Bof, a Next past the last record sets Eof and
    // stays on the last record; an empty dataset is Bof and Eof.
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);                 // returns the distance actually moved
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty() const;
    // 1-based position of the current record (0 when there is none); honours Filtered.
    int RecNo() const;
    void SetRecNo(int recNo);
    int RecordCount() const;
    // A cheap count that may be off (the engine's estimate; with a filter, the unfiltered one): what
    // a grid sizes its first screen by, before RecordCount is asked for after it.
    int estimatedRecordCount() const;
    // False when RecordCount would first walk every record through the filter (a filtered dataset
    // whose records were not counted since it last changed): a grid then goes by the estimate.
    bool RecordCountKnown() const;
    void Refresh();

    // Fields and field definitions.
    TFields *Fields() const { return m_fields.get(); }
    int FieldCount() const { return m_fields->Count(); }
    TField *FieldByName(const QString &name) const { return m_fields->FieldByName(name); }
    TField *FindField(const QString &name) const { return m_fields->FindField(name); }
    // The names of the fields when open, else of the field definitions (reading them from the
    // engine if needed), in field order.
    void GetFieldNames(QStringList &list);
    void GetFieldNames(TStringList &list) { QStringList l; GetFieldNames(l); list.Assign(l); }
    TFieldDefs *FieldDefs() const { return m_fieldDefs.get(); }
    QVariant FieldValues(const QString &fieldName) const { return FieldByName(fieldName)->GetValue(); }

    // Editing.
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    void CheckBrowseMode();                   // posts a modified record, cancels an unmodified one
    void UpdateRecord();                      // asks the data links to write their controls' values
    bool Modified() const { return m_modified; }
    bool CanModify() const;

    // Bookmarks.
    TBookmark GetBookmark() const;
    void GotoBookmark(const TBookmark &bookmark);   // EDatabaseError "Record not found" when gone
    void FreeBookmark(TBookmark &bookmark) { bookmark.clear(); }
    bool BookmarkValid(const TBookmark &bookmark) const;

    // Moves to the first record, in the current order, whose `keyFields` ("A;B") match `keyValues`
    // (one value, or a QVariantList with one value per field). Returns false and stays put when none
    // does.
    bool Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options);

    // The value of `resultFields` ("A;B" gives a QVariantList) in the record whose `keyFields` match
    // `keyValues`, or null when none does; the dataset's position and events are untouched.
    QVariant Lookup(const QString &keyFields, const QVariant &keyValues, const QString &resultFields);

    // Filtering: while Filtered, a record is visible when the text Filter accepts it and then
    // OnFilterRecord does (either may be empty). Filter text (see platform/data/FilterExpression.h):
    // comparisons of fields with literals or fields (= <> < > <= >=), IS [NOT] NULL, AND, OR, NOT,
    // parentheses; a string literal ending in '*' compared with = matches as a prefix unless
    // FilterOptions holds foNoPartialCompare; foCaseInsensitive compares strings without case.
    // SetFilter throws EDatabaseError on a text that does not parse and keeps the old filter.
    bool GetFiltered() const { return m_filtered; }
    void SetFiltered(bool filtered);
    QString GetFilter() const { return m_filterText; }
    void SetFilter(const QString &filter);
    QString Filter() const { return m_filterText; }
    TFilterOptions GetFilterOptions() const { return m_filterOptions; }
    void SetFilterOptions(TFilterOptions options);
    TFilterOptions FilterOptions() const { return m_filterOptions; }

    // Data-aware controls.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    // Rows by position for grids: reads up to `count` records from the 1-based `firstRecNo` without
    // moving; unfiltered datasets only (filtered ones read record by record).
    void FetchRows(int firstRecNo, int count, QVector<QVector<QVariant>> &rows);
    // False when RecNo would first read the positions of the whole order (a large table reached by a
    // seek or a locate) or walk the records before the current one through the filter (a filtered
    // dataset whose current record's number was not met on a walk or a move from a known one): a
    // grid then shows the records around the current one by FetchRowsNear.
    bool RecNoKnown() const;
    // Up to `count` records starting `offset` records from the current one (negative: before it),
    // without moving; returns the offset of the first record read (greater than `offset` when the
    // dataset starts later). Nothing on an empty dataset or while inserting.
    int FetchRowsNear(int offset, int count, QVector<QVector<QVariant>> &rows);

    // Events (assigned = non-empty).
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent OnNewRecord, OnCalcFields;
    TFilterRecordEvent OnFilterRecord;

    // Ranges on the current order (TTable's SetRange and master-detail): only records whose index key
    // lies between the bounds (inclusive; fewer values than the index has fields bound a prefix) are
    // visible. First is one seek to the start; moving stops at the bound.
    bool RangeActive() const { return m_range.on; }

    void CheckActive() const;                 // EDatabaseError "Cannot perform this operation on a closed dataset"
    void CheckInactive() const;               // EDatabaseError "Cannot perform this operation on an open dataset"
    // Internal: persistent fields attach themselves here (TField::SetDataSet).
    void attachPersistentField(TField *field);
    void detachPersistentField(TField *field);
    // Internal: the record buffer the fields read and write.
    const QVariant &fieldValue(int fieldNo) const;
    void setFieldValue(TField *field, const QVariant &value);
    // Internal: data sources attach themselves here.
    void addDataSource(TDataSource *source);
    void removeDataSource(TDataSource *source);
    // Sends a data event to the data sources (queued to the dataset's thread when called off it).
    void DataEvent(TDataEvent event, qintptr info = 0);

protected:
    // `nothing`: the range holds no record (a master without a key).
    void SetRangeBounds(const QVariantList &startValues, const QVariantList &endValues, bool nothing = false);
    void ClearRange();
    // Runs when Open has finished, before AfterOpen.
    virtual void OpenCompleted() {}
    // Fills a new record before OnNewRecord (a detail table takes its master's key here).
    virtual void InitNewRecord();
    // Open() after its BeforeOpen: for a dataset whose BeforeOpen ran when its background opening
    // began (TQuery::BeginBackgroundOpen), so the user's event runs once, before the statement.
    void OpenAfterBeforeOpen();
    // Close() on a dataset that is not open: an opening under way elsewhere (a worker) stops.
    virtual void InternalAbandonOpening() {}

    // Hooks of engine datasets. InternalOpen makes InternalCursor() available and fills FieldDefs
    // (throwing on failure, leaving nothing open); InternalClose releases what InternalOpen made.
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual vandra::engine::Cursor *InternalCursor() const = 0;
    // Writes the record buffer: inserts when `inserting`, else updates the current record; the
    // cursor then stands on the written record.
    virtual void InternalPost(bool inserting, const QVector<QVariant> &values);
    virtual void InternalDelete();
    virtual bool InternalCanModify() const;
    // Called after the cursor moved in a way the state machine did not see (order change, seek).
    // `sameRecords`: only the position or the order changed, not which records there are.
    void Resync(bool sameRecords = false);
    // Key buffer support for TTable's SetKey/GotoKey.
    void setKeyState(bool on);
    QVector<QVariant> &recordBuffer() { return m_buffer; }

    // Runs an event member (BeforeOpen, ...) and emits its signal.
    void DoEvent(const TDataSetNotifyEvent &event);

private:
    void setState(TDataSetState state);
    // An autoincrement field takes a value by code in insert state (a copy keeping its source's
    // numbers) where the engine stores it; in edit state, or through a control, it stays read-only.
    bool canGiveAutoInc() const;
    void createFields();
    void destroyFields();
    void readCurrent();
    bool accept();
    bool seekAccepted(bool forward);
    void afterMove(TDataEvent event, int distance);
    bool hasRecordFilter() const;
    bool walks() const { return hasRecordFilter() || m_range.on; }
    // What the walks of a filtered or ranged dataset learnt (see Walked below).
    void forgetWalk(bool keepCount = false) const;
    int walkedNumber(const TBookmark &bookmark) const;
    void noteNumber(int recNo, const TBookmark &bookmark) const;
    void noteStep(int recNo) const;
    bool gotoVisibleNumber(int recNo);
    int walkFromMarks(const TBookmark &until);
    bool visibleCurrent();
    bool firstVisible();
    bool lastVisible();
    bool findFirstVisible();
    bool findLastVisible();
    void offTheEnd();
    int compareBound(const QVector<QVariant> &row, const QVector<QVariant> &bound) const;
    // Fills the calculated and lookup slots of `row` (a record of the cursor, or the record buffer).
    void calculateRow(QVector<QVariant> &row);
    void calcFields();
    void refilter();
    void deliver(TDataEvent event, qintptr info);

    TDataSetState m_state = dsInactive;
    bool m_bof = true;
    bool m_eof = true;
    bool m_modified = false;
    bool m_filtered = false;
    bool m_streamedActive = false;            // Active read from a form file, applied by Loaded
    bool m_inFilter = false;
    int m_disableCount = 0;
    bool m_changedWhileDisabled = false;
    bool m_fieldsReplacedWhileDisabled = false;   // closed (and maybe reopened) while disabled
    TDataSetState m_stateWhenDisabled = dsInactive;
    QVector<QVariant> m_buffer;
    QVector<QVariant> m_savedBuffer;          // for Cancel and for the filter callback
    TBookmark m_beforeInsert;                 // where Cancel of an insert returns
    std::unique_ptr<TFields> m_fields;
    std::unique_ptr<TFieldDefs> m_fieldDefs;
    QVector<TDataSource *> m_dataSources;
    std::vector<TField *> m_persistent;       // in the order they were attached
    int m_dataColumns = 0;                    // columns of a cursor record
    int m_bufferSize = 0;                     // the columns plus one slot per calculated/lookup field
    bool m_hasCalc = false;
    QString m_filterText;
    TFilterOptions m_filterOptions;
    std::unique_ptr<vandra::FilterExpression> m_filterExpr;
    struct Range
    {
        bool on = false;
        bool none = false;                    // a detail whose master has no key: nothing shows
        bool caseInsensitive = false;
        QVector<int> columns;                 // record columns of the order's fields
        QVector<QVariant> start, end;
    } m_range;
    // The numbers a walk through the filter or range met: every MarkEvery-th visible record's
    // bookmark, the last record whose number was learnt, and the count when a walk reached the end.
    // Valid while the visible records and their order stay: anything that may change them (open,
    // close, post, delete, refresh, a new filter or range, a seek or an order change through
    // Resync) forgets them; the count outlives a seek, an order change, and a post or delete (which
    // adjust it by the one record).
    static constexpr int MarkEvery = 256;
    struct Walked
    {
        QHash<int, TBookmark> marks;          // (recNo - 1) / MarkEvery -> bookmark of record recNo
        QHash<TBookmark, int> numbers;        // bookmark -> recNo, for the marks
        TBookmark last;                       // a record whose number is known
        int lastNo = 0;
        int count = -1;
    };
    mutable Walked m_walked;
};
