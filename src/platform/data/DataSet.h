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
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

class TDataSet;
class TDataSource;
namespace vandra::engine { class Cursor; }

// A record position that survives order changes (the engine's row identity). Empty = no bookmark.
using TBookmark = QByteArray;

using TDataSetNotifyEvent = std::function<void(TDataSet *DataSet)>;
using TFilterRecordEvent = std::function<void(TDataSet *DataSet, bool &Accept)>;

class VANDRA_EXPORT TDataSet : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(bool Active READ GetActive WRITE SetActive)
    Q_PROPERTY(bool Filtered READ GetFiltered WRITE SetFiltered)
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

    // Filtering through OnFilterRecord.
    bool GetFiltered() const { return m_filtered; }
    void SetFiltered(bool filtered);

    // Data-aware controls.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    // Rows by position for grids: reads up to `count` records from the 1-based `firstRecNo` without
    // moving; unfiltered datasets only (filtered ones read record by record).
    void FetchRows(int firstRecNo, int count, QVector<QVector<QVariant>> &rows);

    // Events (assigned = non-empty).
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent OnNewRecord, OnCalcFields;
    TFilterRecordEvent OnFilterRecord;

    // Internal: the record buffer the fields read and write.
    const QVariant &fieldValue(int fieldNo) const;
    void setFieldValue(TField *field, const QVariant &value);
    // Internal: data sources attach themselves here.
    void addDataSource(TDataSource *source);
    void removeDataSource(TDataSource *source);
    // Sends a data event to the data sources (queued to the dataset's thread when called off it).
    void DataEvent(TDataEvent event, qintptr info = 0);

protected:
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
    void Resync();
    // Key buffer support for TTable's SetKey/GotoKey.
    void setKeyState(bool on);
    QVector<QVariant> &recordBuffer() { return m_buffer; }

    void CheckActive() const;                 // EDatabaseError "Cannot perform this operation on a closed dataset"
    void CheckInactive() const;               // EDatabaseError "Cannot perform this operation on an open dataset"
    void DoEvent(const TDataSetNotifyEvent &event) { if (event) event(this); }

private:
    void setState(TDataSetState state);
    void createFields();
    void destroyFields();
    void readCurrent();
    bool accept();
    bool seekAccepted(bool forward);
    void afterMove(TDataEvent event, int distance);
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
};
