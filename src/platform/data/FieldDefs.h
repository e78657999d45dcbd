// Field and index definitions of a dataset: what the engine reports for an open table or query
// (Update()) and what TTable::CreateTable creates a table from. Plain value lists owned by their
// dataset, not components.
#pragma once

#include "platform/engine/Types.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TDataSet;

class VANDRA_EXPORT TFieldDef
{
public:
    TFieldDef(QString name, TFieldType dataType, int size, bool required)
        : m_name(std::move(name)), m_dataType(dataType), m_size(size), m_required(required) {}

    QString Name() const { return m_name; }
    void SetName(const QString &v) { m_name = v; }
    TFieldType DataType() const { return m_dataType; }
    void SetDataType(TFieldType v) { m_dataType = v; }
    int Size() const { return m_size; }
    void SetSize(int v) { m_size = v; }
    int Precision() const { return m_precision; }
    void SetPrecision(int v) { m_precision = v; }
    bool Required() const { return m_required; }
    void SetRequired(bool v) { m_required = v; }
    int FieldNo() const { return m_fieldNo; }   // 1-based position in the record

private:
    friend class TFieldDefs;
    QString m_name;
    TFieldType m_dataType;
    int m_size;
    int m_precision = 0;
    bool m_required;
    int m_fieldNo = 0;
};

class VANDRA_EXPORT TFieldDefs
{
public:
    explicit TFieldDefs(TDataSet *dataSet) : m_dataSet(dataSet) {}

    TFieldDef *Add(const QString &name, TFieldType dataType, int size = 0, bool required = false);
    TFieldDef *AddFieldDef();
    void Clear() { m_items.clear(); }
    int Count() const { return int(m_items.size()); }
    // Throws EDatabaseError "List index out of bounds (i)" outside 0..Count-1.
    TFieldDef *Items(int index) const;
    TFieldDef *operator[](int index) const { return Items(index); }
    int IndexOf(const QString &name) const;         // case-insensitive; -1 when absent
    TFieldDef *Find(const QString &name) const;     // throws EDatabaseError "Field 'X' not found"
    // Re-reads the definitions from the engine (the table's structure), without opening the dataset.
    void Update();
    // Internal: replaces the list with the engine's description.
    void Assign(const QVector<vandra::engine::FieldDesc> &fields);
    QVector<vandra::engine::FieldDesc> ToDescs() const;
    // Internal: how Update() reads the definitions (set by the owning dataset).
    void setUpdater(std::function<void()> fn) { m_updater = std::move(fn); }

private:
    TDataSet *m_dataSet;
    std::function<void()> m_updater;
    std::vector<std::unique_ptr<TFieldDef>> m_items;
};

class VANDRA_EXPORT TIndexDef
{
public:
    TIndexDef(QString name, QString fields, TIndexOptions options)
        : m_name(std::move(name)), m_fields(std::move(fields)), m_options(options) {}

    QString Name() const { return m_name; }
    void SetName(const QString &v) { m_name = v; }
    QString Fields() const { return m_fields; }          // field names separated by ';'
    void SetFields(const QString &v) { m_fields = v; }
    TIndexOptions Options() const { return m_options; }
    void SetOptions(TIndexOptions v) { m_options = v; }
    QString Expression() const { return m_expression; }
    void SetExpression(const QString &v) { m_expression = v; }
    QString DescFields() const { return m_descFields; }
    void SetDescFields(const QString &v) { m_descFields = v; }

private:
    QString m_name;
    QString m_fields;
    TIndexOptions m_options;
    QString m_expression;
    QString m_descFields;
};

class VANDRA_EXPORT TIndexDefs
{
public:
    explicit TIndexDefs(TDataSet *dataSet) : m_dataSet(dataSet) {}

    TIndexDef *Add(const QString &name, const QString &fields, TIndexOptions options);
    TIndexDef *AddIndexDef();
    void Clear() { m_items.clear(); m_updated = true; }
    int Count() const { return int(m_items.size()); }
    TIndexDef *Items(int index) const;              // EDatabaseError "List index out of bounds (i)"
    TIndexDef *operator[](int index) const { return Items(index); }
    int IndexOf(const QString &name) const;         // case-insensitive; -1 when absent
    TIndexDef *Find(const QString &name) const;     // throws EDatabaseError "Index 'X' not found"
    // The index whose leading fields are `fields` (';'-separated, case-insensitive names), preferring
    // an exact match of the whole field list; with `caseInsensitive` only case-insensitive indexes
    // count, without it only case-sensitive ones. nullptr when there is none.
    TIndexDef *GetIndexForFields(const QString &fields, bool caseInsensitive) const;
    // Re-reads the definitions from the engine (the table's indexes).
    void Update();
    void Assign(const QVector<vandra::engine::IndexDesc> &indexes);
    QVector<vandra::engine::IndexDesc> ToDescs() const;
    void setUpdater(std::function<void()> fn) { m_updater = std::move(fn); }

private:
    TDataSet *m_dataSet;
    std::function<void()> m_updater;
    std::vector<std::unique_ptr<TIndexDef>> m_items;
    bool m_updated = false;
};
