// TDataSource connects a dataset to data-aware controls; TDataLink is what a control (or any other
// client) owns to be told of the dataset's events, and TFieldDataLink the link of a control that
// shows one field. Main-thread objects: the dataset delivers every event on its own thread.
//
// Event mapping (dataset event → link call):
//   deUpdateState   → ActiveChanged when the link became active/inactive, else EditingChanged when
//                     the editing state changed; the data source fires OnStateChange first
//   deDataSetChange → DataSetChanged (by default RecordChanged(nullptr))
//   deDataSetScroll → DataSetScrolled(distance)
//   deRecordChange, deFieldChange → RecordChanged(field)
//   deLayoutChange  → LayoutChanged (by default DataSetChanged)
//   deUpdateRecord  → UpdateData (the data source fires OnUpdateData first)
//   deCheckBrowseMode → CheckBrowseMode
#pragma once

#include "platform/core/Component.h"
#include "platform/data/DataEnums.h"

#include <QPointer>
#include <QVector>
#include <functional>

class TDataLink;
class TDataSet;
Q_MOC_INCLUDE("platform/data/DataSet.h")
class TDataSource;
class TField;
Q_MOC_INCLUDE("platform/data/Field.h")

using TNotifyEvent = std::function<void(QObject *Sender)>;
// The key-down event: the key code (Qt::Key) and the shift state; a handler may clear `Key`.
using TKeyEvent = std::function<void(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift)>;
using TDataChangeEvent = std::function<void(QObject *Sender, TField *Field)>;

// The Qt signals of a data source's events, named and typed as the events and emitted after their
// members ran, so several handlers can connect().
class VANDRA_EXPORT TDataSourceSignals : public TComponent
{
    Q_OBJECT
public:
    using TComponent::TComponent;
Q_SIGNALS:
    void OnStateChange(QObject *Sender);
    void OnDataChange(QObject *Sender, TField *Field);
    void OnUpdateData(QObject *Sender);
};

class VANDRA_EXPORT TDataSource : public TDataSourceSignals
{
    Q_OBJECT
    // Published so that form files and design tools keep the data source's dataset.
    Q_MOC_INCLUDE("platform/data/DataSet.h")
    Q_PROPERTY(TDataSet *DataSet READ GetDataSet WRITE SetDataSet)
    Q_PROPERTY(bool AutoEdit READ GetAutoEdit WRITE SetAutoEdit)
    Q_PROPERTY(bool Enabled READ GetEnabled WRITE SetEnabled)
    Q_PROPERTY(TDataSetState State READ GetState)

public:
    explicit TDataSource(QObject *owner = nullptr);
    ~TDataSource() override;

    TDataSet *GetDataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet *dataSet);
    TDataSet *DataSet() const { return m_dataSet; }
    bool GetAutoEdit() const { return m_autoEdit; }
    void SetAutoEdit(bool v) { m_autoEdit = v; }
    bool AutoEdit() const { return m_autoEdit; }
    bool GetEnabled() const { return m_enabled; }
    void SetEnabled(bool v);
    bool Enabled() const { return m_enabled; }
    // The dataset's state, dsInactive without a dataset or while disabled.
    TDataSetState GetState() const;
    TDataSetState State() const { return GetState(); }

    // Puts the dataset in edit mode when AutoEdit allows it and it is browsing.
    void Edit();
    bool IsLinkedTo(TDataSet *dataSet) const;

    TNotifyEvent OnStateChange;
    TDataChangeEvent OnDataChange;
    TNotifyEvent OnUpdateData;

    // Internal.
    void DataEvent(TDataEvent event, qintptr info);
    void addLink(TDataLink *link);
    void removeLink(TDataLink *link);
    void datasetDestroyed();

private:
    void notifyLinks(TDataEvent event, qintptr info);
    TDataSet *m_dataSet = nullptr;
    bool m_autoEdit = true;
    bool m_enabled = true;
    TDataSetState m_lastState = dsInactive;
    QVector<TDataLink *> m_links;
};

class VANDRA_EXPORT TDataLink
{
public:
    TDataLink();
    virtual ~TDataLink();
    TDataLink(const TDataLink &) = delete;
    TDataLink &operator=(const TDataLink &) = delete;

    TDataSource *DataSource() const { return m_dataSource; }
    void SetDataSource(TDataSource *source);
    TDataSet *DataSet() const;
    // Active: the data source is enabled and its dataset open.
    bool Active() const { return m_active; }
    bool Editing() const { return m_editing; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool v);
    // Puts the dataset in edit mode through the data source (AutoEdit); true when it is editing then.
    bool Edit();
    void UpdateRecord();

    // Records a grid shows at once, and the current record's row among them.
    int BufferCount() const { return m_bufferCount; }
    void SetBufferCount(int v);
    int ActiveRecord() const { return m_activeRecord; }
    void SetActiveRecord(int v) { m_activeRecord = v; }
    int RecordCount() const;          // records in the buffer window: min(BufferCount, dataset's)

    // Internal: called by the data source.
    void DataEvent(TDataEvent event, qintptr info);

protected:
    virtual void ActiveChanged() {}
    virtual void CheckBrowseMode() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int distance) { DataSetChanged(); }
    virtual void EditingChanged() {}
    virtual void FocusControl(TField **field) {}
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField *field) {}
    virtual void UpdateData() {}

private:
    void updateState();
    void syncActiveRecord(TDataEvent event, int distance);
    friend class TDataSource;
    QPointer<TDataSource> m_dataSource;
    bool m_active = false;
    bool m_editing = false;
    bool m_readOnly = false;
    bool m_updating = false;
    int m_bufferCount = 1;
    int m_activeRecord = 0;
};

// The link of a control that shows one field (FieldName) of the current record.
class VANDRA_EXPORT TFieldDataLink : public TDataLink
{
public:
    TFieldDataLink() = default;

    QString FieldName() const { return m_fieldName; }
    void SetFieldName(const QString &name);
    // The field named FieldName in the open dataset; nullptr while there is none. Fields of a
    // dataset go away on Close (even while its controls are disabled), so this never keeps one.
    TField *Field() const;
    // The control this link serves (informational, for FocusControl).
    QObject *Control() const { return m_control.data(); }
    void SetControl(QObject *c) { m_control = c; }
    bool CanModify() const;
    // Edit(): puts the dataset in edit mode for typing; Modified(): the control's text differs from
    // the field (set by the control on typing); Reset(): the control shows the field again.
    bool Modified() const { return m_modified; }
    void SetModified() { m_modified = true; }
    void Reset();

    TNotifyEvent OnDataChange;
    TNotifyEvent OnEditingChange;
    TNotifyEvent OnUpdateData;
    TNotifyEvent OnActiveChange;

protected:
    void ActiveChanged() override;
    void EditingChanged() override;
    void DataSetChanged() override;
    void LayoutChanged() override;
    void RecordChanged(TField *field) override;
    void UpdateData() override;
    void FocusControl(TField **field) override;

private:
    // Looks the field up again; true (after telling the control) when it is another one now.
    bool updateField();
    QString m_fieldName;
    QPointer<TField> m_field;
    QPointer<QObject> m_control;
    bool m_modified = false;
};
