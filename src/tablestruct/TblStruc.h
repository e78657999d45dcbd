// The table structure subsystem's definition lists and component:
//   TFieldStruc  field definitions (name, type, size, required) as four parallel string lists;
//   TIndexStruc  index definitions (name, ';'-joined fields, option text) as three parallel lists;
//   TTblStruc    the component that edits them in the shared structure editor (Execute) and creates
//                the table they describe under its data source's alias (CreateTable).
// Both lists store and restore with their owner's form under their property names; the current
// position (ItemIndex) is not stored and is -1 after every load. Every typed read and write works on
// the entry at ItemIndex; a position of -1 or Count makes it fail with the string list's
// "List index out of bounds (n)". Main thread only.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/Exception.h"
#include "platform/core/Persistent.h"
#include "platform/core/StringList.h"
#include "platform/data/DataSource.h"
#include "platform/engine/Types.h"
#include "tablestruct/Form_TableDef.h"

#include <QObject>
#include <functional>

class TDMTableDef;

class VANDRA_EXPORT TFieldStruc : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(TStringList FieldNameList READ GetFieldNameList WRITE SetFieldNameList)
    Q_PROPERTY(TStringList FieldTypeList READ GetFieldTypeList WRITE SetFieldTypeList)
    Q_PROPERTY(TStringList FieldRequiredList READ GetFieldRequiredList WRITE SetFieldRequiredList)
    Q_PROPERTY(TStringList FieldSizeList READ GetFieldSizeList WRITE SetFieldSizeList)
    Q_PROPERTY(int Count READ GetCount WRITE SetCount)

public:
    explicit TFieldStruc(QObject *parent = nullptr);
    ~TFieldStruc() override;

    // The lists themselves: writers such as the structure editors fill entries straight in.
    TStringList *FieldNameList() { return &m_names; }
    TStringList *FieldTypeList() { return &m_types; }
    TStringList *FieldRequiredList() { return &m_required; }
    TStringList *FieldSizeList() { return &m_sizes; }
    TStringList GetFieldNameList() const { return m_names; }
    void SetFieldNameList(const TStringList &v) { m_names.Assign(v); }
    TStringList GetFieldTypeList() const { return m_types; }
    void SetFieldTypeList(const TStringList &v) { m_types.Assign(v); }
    TStringList GetFieldRequiredList() const { return m_required; }
    void SetFieldRequiredList(const TStringList &v) { m_required.Assign(v); }
    TStringList GetFieldSizeList() const { return m_sizes; }
    void SetFieldSizeList(const TStringList &v) { m_sizes.Assign(v); }
    int GetCount() const { return m_count; }
    void SetCount(int v) { m_count = v; }
    int Count() const { return m_count; }

    int ItemIndex() const { return m_itemIndex; }
    int GetItemIndex() const { return m_itemIndex; }
    // 0..Count (Count included) is accepted, and -1 on an empty list. Otherwise throws
    // "Value beyond Count upper limit, Count = <n>" or "Value should not be <= -1 except when COUNT is 0"
    // and leaves the position.
    void SetItemIndex(int Value);

    QString GetFieldName() const;
    void SetFieldName(const QString &Value);
    // The type entry matched exactly against the 23 type names; "No Structure found !" otherwise.
    TFieldType GetFieldType() const;
    void SetFieldType(TFieldType Value);
    // EConvertError for text that is not a decimal integer.
    int GetFieldSize() const;
    void SetFieldSize(quint16 Value);
    // "0" false, "1" true, anything else "Unknow value !".
    bool GetFieldRequired() const;
    void SetFieldRequired(bool Value);

    void AddField();     // appends empty entries; the new entry becomes current
    void DelField();     // "No more data for deletion !" on an empty list
    void ClearFields();  // leaves ItemIndex as it was

    void Assign(const TPersistent *source) override;

private:
    TStringList m_names, m_types, m_required, m_sizes;
    int m_count = 0;
    int m_itemIndex = -1;
};

class VANDRA_EXPORT TIndexStruc : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(TStringList IndexNameList READ GetIndexNameList WRITE SetIndexNameList)
    Q_PROPERTY(TStringList IndexFieldsList READ GetIndexFieldsList WRITE SetIndexFieldsList)
    Q_PROPERTY(TStringList IndexOptionsList READ GetIndexOptionsList WRITE SetIndexOptionsList)
    Q_PROPERTY(int Count READ GetCount WRITE SetCount)

public:
    explicit TIndexStruc(QObject *parent = nullptr);
    ~TIndexStruc() override;

    TStringList *IndexNameList() { return &m_names; }
    TStringList *IndexFieldsList() { return &m_fields; }
    TStringList *IndexOptionsList() { return &m_options; }
    TStringList GetIndexNameList() const { return m_names; }
    void SetIndexNameList(const TStringList &v) { m_names.Assign(v); }
    TStringList GetIndexFieldsList() const { return m_fields; }
    void SetIndexFieldsList(const TStringList &v) { m_fields.Assign(v); }
    TStringList GetIndexOptionsList() const { return m_options; }
    void SetIndexOptionsList(const TStringList &v) { m_options.Assign(v); }
    int GetCount() const { return m_count; }
    void SetCount(int v) { m_count = v; }
    int Count() const { return m_count; }

    int ItemIndex() const { return m_itemIndex; }
    int GetItemIndex() const { return m_itemIndex; }
    void SetItemIndex(int Value);   // the rule of TFieldStruc::SetItemIndex

    QString GetIndexName() const;
    void SetIndexName(const QString &Value);
    QString GetIndexFields() const;
    void SetIndexFields(const QString &Value);
    TIndexOptions GetIndexOptions() const;        // every option whose name occurs in the text
    void SetIndexOptions(TIndexOptions Value);    // the written form (IndexOptionsText)

    void AddIndex();
    void DelIndex();
    void ClearIndexes();

    void Assign(const TPersistent *source) override;

private:
    TStringList m_names, m_fields, m_options;
    int m_count = 0;
    int m_itemIndex = -1;
};

// The written form of an option set: "ixPrimary" first when present, then a tab and the name of each
// of ixUnique, ixDescending, ixExpression, ixCaseInsensitive in the set, in that order.
VANDRA_EXPORT QString IndexOptionsText(TIndexOptions options);
// An option is in the set when its name occurs anywhere in the text.
VANDRA_EXPORT TIndexOptions IndexOptionsFromText(const QString &text);

class VANDRA_EXPORT TTblStruc : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(TFieldStruc *Fields READ GetFields WRITE SetFields)
    Q_PROPERTY(TIndexStruc *Indexes READ GetIndexes WRITE SetIndexes)
    Q_PROPERTY(TDataSource *DataSource READ GetDataSource WRITE SetDataSource)
    Q_PROPERTY(bool ConfirmOverride READ GetConfirmOverride WRITE SetConfirmOverride)

public:
    explicit TTblStruc(QObject *owner = nullptr);
    ~TTblStruc() override;

    TFieldStruc *GetFields() const { return m_fields; }
    void SetFields(TFieldStruc *v);               // copies the definitions of `v`
    TFieldStruc *Fields() const { return m_fields; }
    TIndexStruc *GetIndexes() const { return m_indexes; }
    void SetIndexes(TIndexStruc *v);
    TIndexStruc *Indexes() const { return m_indexes; }
    TDataSource *GetDataSource() const { return m_dataSource; }
    void SetDataSource(TDataSource *v) { m_dataSource = v; }
    TDataSource *DataSource() const { return m_dataSource; }
    bool GetConfirmOverride() const { return m_confirmOverride; }
    void SetConfirmOverride(bool v) { m_confirmOverride = v; }

    // Asked before CreateTable replaces an existing file, instead of the confirmation box. Continue
    // enters as false; true on return replaces the table.
    TOnOverride OnOverride;

    // Shows the shared structure editor; on OK copies its rows into Fields and Indexes.
    void Execute();
    // Creates the table of DataSource's dataset from Fields and Indexes; true when it was created.
    // A type text outside the editor's list, or a type or index option the target engine cannot hold,
    // is raised before anything is created, naming the field or index. A refusal to replace an
    // existing file, or a failure of the engine while creating, gives false. The engine's progress
    // reports go to the progress handler of the session the data source's table works in; a handler
    // that answers stop ends the creation with false and nothing created.
    bool CreateTable();

    // The message of the engine's failure when CreateTable last returned false for one; empty otherwise.
    QString LastCreateError() const { return m_lastCreateError; }

private:
    TFieldStruc *m_fields;
    TIndexStruc *m_indexes;
    TComponentRef<TDataSource> m_dataSource;
    bool m_confirmOverride = false;
    QString m_lastCreateError;
};
