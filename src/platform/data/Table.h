// TTable: an engine dataset over one table of a database, in the order of an index (IndexName or
// IndexFieldNames; neither = the primary order). Seeks (FindKey, FindNearest, GotoKey) are one seek
// of the engine on the current order.
#pragma once

#include "platform/data/BDEDataSet.h"

namespace vandra::engine { struct OrderSpec; }
namespace vandra::data { class MasterDataLink; }

class VANDRA_EXPORT TTable : public TDBDataSet
{
    Q_OBJECT
    Q_PROPERTY(QString TableName READ GetTableName WRITE SetTableName)
    Q_PROPERTY(TTableType TableType READ GetTableType WRITE SetTableType)
    Q_PROPERTY(QString IndexName READ GetIndexName WRITE SetIndexName)
    Q_PROPERTY(QString IndexFieldNames READ GetIndexFieldNames WRITE SetIndexFieldNames)
    Q_PROPERTY(bool ReadOnly READ GetReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool Exclusive READ GetExclusive WRITE SetExclusive)
    Q_PROPERTY(bool Exists READ GetExists)
    Q_PROPERTY(TDataSource *MasterSource READ GetMasterSource WRITE SetMasterSource)
    Q_PROPERTY(QString MasterFields READ GetMasterFields WRITE SetMasterFields)

public:
    explicit TTable(QObject *owner = nullptr);
    ~TTable() override;

    QString GetTableName() const { return m_tableName; }
    void SetTableName(const QString &v);        // refused while open
    QString TableName() const { return m_tableName; }
    TTableType GetTableType() const { return m_tableType; }
    void SetTableType(TTableType v);
    TTableType TableType() const { return m_tableType; }

    // Order. IndexName names an index of IndexDefs ("" = primary). IndexFieldNames is a ';' list of
    // fields that some index must cover (EDatabaseError "No index for fields 'X'" otherwise; the order
    // is then unchanged); "" = primary order. Setting one clears the other. On an open table the
    // current record stays current.
    QString GetIndexName() const { return m_indexName; }
    void SetIndexName(const QString &v);
    QString IndexName() const { return m_indexName; }
    QString GetIndexFieldNames() const { return m_indexFieldNames; }
    void SetIndexFieldNames(const QString &v);
    QString IndexFieldNames() const { return m_indexFieldNames; }
    void GetIndexNames(QStringList &list);
    int IndexFieldCount() const;
    TField *IndexFields(int index) const;

    bool GetReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool v);
    bool GetExclusive() const { return m_exclusive; }
    void SetExclusive(bool v) { m_exclusive = v; }   // stored; the engines open tables shared
    bool GetExists();
    bool Exists() { return GetExists(); }

    // Index definitions of the table (read from the engine on first use and by Update()), also the
    // definitions CreateTable creates indexes from.
    TIndexDefs *IndexDefs() const { return m_indexDefs.get(); }

    // Seeks on the current order. `values` may have fewer values than the order has fields.
    bool FindKey(const QVariantList &values);
    void FindNearest(const QVariantList &values);
    // Key buffer: SetKey enters dsSetKey, where the index fields take the key values; GotoKey /
    // GotoNearest seek with them and return to browse.
    void SetKey();
    void EditKey() { SetKey(); }
    bool GotoKey();
    void GotoNearest();

    // Ranges on the current order: only records whose index key lies between `startValues` and
    // `endValues` (inclusive; fewer values than the index has fields bound a prefix of the key) are
    // visible, found by one seek on the index and walked up to the end bound. SetRange applies at
    // once; CancelRange shows every record again and ApplyRange brings the last range back. A new
    // order (IndexName, IndexFieldNames) cancels a range set by hand.
    void SetRange(const QVariantList &startValues, const QVariantList &endValues);
    void ApplyRange();
    void CancelRange();

    // Master-detail: while MasterSource's dataset stands on a record, this table shows the range of
    // its current index whose leading fields equal the master's MasterFields ("A;B", in index-field
    // order), and a record inserted here takes those values. It follows the master through moves,
    // inserts, deletes and key edits.
    TDataSource *GetMasterSource() const;
    void SetMasterSource(TDataSource *source);
    TDataSource *MasterSource() const { return GetMasterSource(); }
    QString GetMasterFields() const { return m_masterFields; }
    void SetMasterFields(const QString &fields);
    QString MasterFields() const { return m_masterFields; }

    // Creates the table from FieldDefs and IndexDefs (the table must be closed); a default table
    // type with no extension in TableName lets the engine pick its format from the name.
    void CreateTable();
    void DeleteTable();                         // closed table only
    void EmptyTable();                          // deletes every record

    // The table name as the engine knows it: with ttParadox/ttDBase/ttASCII and no extension in
    // TableName, the type's extension is added for desktop drivers.
    QString engineTableName() const;

protected:
    std::unique_ptr<vandra::engine::Cursor> CreateCursor() override;
    void OpenCompleted() override;
    void InitNewRecord() override;
    bool InternalCanModify() const override;

private:
    vandra::engine::OrderSpec orderFor(const QString &indexName, const QString &fieldNames);
    void applyOrder(const vandra::engine::OrderSpec &order);
    bool seekKey(const QVector<QVariant> &key, bool exact);

    QString m_tableName;
    TTableType m_tableType = ttDefault;
    QString m_indexName;
    QString m_indexFieldNames;
    bool m_readOnly = false;
    bool m_exclusive = false;
    bool m_indexDefsRead = false;
    std::unique_ptr<TIndexDefs> m_indexDefs;
    void masterChanged();
    QVariantList masterValues() const;
    std::unique_ptr<vandra::data::MasterDataLink> m_master;
    QString m_masterFields;
    QVariantList m_rangeStart, m_rangeEnd;
    bool m_hasRange = false;
};
