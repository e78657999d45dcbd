// Fields of a dataset: TField and the typed field classes for every field type of the engine. A field
// reads and writes the value of its column in the dataset's current record buffer; conversions between
// the field's type and the As... forms follow the host (text with the default QLocale, EConvertError on
// text that is not a value of the type).
//
// Fields are either made by the dataset when it opens (one per field definition, in field order) and
// destroyed when it closes, or persistent: made in code or read from a form file with an owner (the
// form), attached by SetDataSet while the dataset is closed, and then the only fields the dataset has.
// Persistent data fields bind to the field definition of their FieldName when the dataset opens;
// calculated and lookup fields (FieldKind) get a slot of their own after the record's columns, filled
// for every record read (lookups first, then OnCalcFields). Main-thread objects, except while a worker
// opens their dataset.
#pragma once

#include "platform/core/Component.h"
#include "platform/data/DataEnums.h"
#include "platform/engine/Types.h"

#include <QByteArray>
#include <QDateTime>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class TDataSet;
Q_MOC_INCLUDE("platform/data/DataSet.h")
class TField;

using TFieldNotifyEvent = std::function<void(TField *Sender)>;

// The Qt signals of a field's events, named and typed as the events and emitted after their members
// ran (a handler refuses a value by throwing from the OnValidate member, not from a connected slot).
class VANDRA_EXPORT TFieldSignals : public TComponent
{
    Q_OBJECT
public:
    using TComponent::TComponent;
Q_SIGNALS:
    void OnValidate(TField *Sender);
    void OnChange(TField *Sender);
};

class VANDRA_EXPORT TField : public TFieldSignals
{
    Q_OBJECT
    Q_PROPERTY(QString FieldName READ GetFieldName WRITE SetFieldName)
    Q_PROPERTY(QString DisplayLabel READ GetDisplayLabel WRITE SetDisplayLabel)
    Q_PROPERTY(int DisplayWidth READ GetDisplayWidth WRITE SetDisplayWidth)
    Q_PROPERTY(bool Visible READ GetVisible WRITE SetVisible)
    Q_PROPERTY(bool Required READ GetRequired WRITE SetRequired)
    Q_PROPERTY(bool ReadOnly READ GetReadOnly WRITE SetReadOnly)
    Q_PROPERTY(int Size READ GetSize WRITE SetSize)
    Q_PROPERTY(int Index READ GetIndex)
    Q_PROPERTY(TFieldKind FieldKind READ GetFieldKind WRITE SetFieldKind)
    Q_PROPERTY(TDataSet *DataSet READ GetDataSet WRITE SetDataSet)
    Q_PROPERTY(QString EditMask READ GetEditMask WRITE SetEditMask)
    Q_PROPERTY(QString KeyFields READ GetKeyFields WRITE SetKeyFields)
    Q_PROPERTY(TDataSet *LookupDataSet READ GetLookupDataSet WRITE SetLookupDataSet)
    Q_PROPERTY(QString LookupKeyFields READ GetLookupKeyFields WRITE SetLookupKeyFields)
    Q_PROPERTY(QString LookupResultField READ GetLookupResultField WRITE SetLookupResultField)

public:
    TField(TFieldType dataType, QObject *owner = nullptr);
    ~TField() override;

    TDataSet *DataSet() const { return m_dataSet; }
    TDataSet *GetDataSet() const { return m_dataSet; }
    // Makes this a persistent field of `dataSet` (closed; EDatabaseError "Cannot perform this
    // operation on an open dataset" otherwise); nullptr detaches it. During loading the reference is
    // set after every property, so FieldKind and FieldName are known by then.
    void SetDataSet(TDataSet *dataSet);
    TFieldType DataType() const { return m_dataType; }

    TFieldKind GetFieldKind() const { return m_fieldKind; }
    void SetFieldKind(TFieldKind v);
    TFieldKind FieldKind() const { return m_fieldKind; }
    bool Calculated() const { return m_fieldKind == fkCalculated || m_fieldKind == fkInternalCalc; }
    bool Lookup() const { return m_fieldKind == fkLookup; }
    // Mask of the text a user types into an edit of this field (QLineEdit input-mask syntax, e.g.
    // "99999;_"); empty = none. Data-aware edits apply it.
    QString GetEditMask() const { return m_editMask; }
    void SetEditMask(const QString &v);
    QString EditMask() const { return m_editMask; }
    // Lookup fields: the value of LookupResultField in the record of LookupDataSet whose
    // LookupKeyFields equal this dataset's KeyFields (';' lists of the same length). Null when there is
    // no such record or LookupDataSet is closed.
    QString GetKeyFields() const { return m_keyFields; }
    void SetKeyFields(const QString &v) { m_keyFields = v; }
    TDataSet *GetLookupDataSet() const;
    void SetLookupDataSet(TDataSet *v);
    QString GetLookupKeyFields() const { return m_lookupKeyFields; }
    void SetLookupKeyFields(const QString &v) { m_lookupKeyFields = v; }
    QString GetLookupResultField() const { return m_lookupResultField; }
    void SetLookupResultField(const QString &v) { m_lookupResultField = v; }
    int FieldNo() const { return m_fieldNo; }        // 1-based column of the record
    int GetIndex() const;                            // position in the dataset's Fields
    int Index() const { return GetIndex(); }

    QString GetFieldName() const { return m_fieldName; }
    void SetFieldName(const QString &v) { m_fieldName = v; }
    QString FieldName() const { return m_fieldName; }
    QString GetDisplayLabel() const { return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel; }
    void SetDisplayLabel(const QString &v);
    QString DisplayLabel() const { return GetDisplayLabel(); }
    QString DisplayName() const { return GetDisplayLabel(); }
    int GetDisplayWidth() const;
    void SetDisplayWidth(int v);
    bool GetVisible() const { return m_visible; }
    void SetVisible(bool v);
    bool Visible() const { return m_visible; }
    bool GetRequired() const { return m_required; }
    void SetRequired(bool v) { m_required = v; }
    bool Required() const { return m_required; }
    bool GetReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool v) { m_readOnly = v; }
    bool ReadOnly() const { return m_readOnly; }
    int GetSize() const { return m_size; }
    void SetSize(int v) { m_size = v; }
    int Size() const { return m_size; }

    // True when the dataset can write this field now (active, editable, field not read-only).
    bool CanModify() const;

    // The value in the current record. Reading needs an active dataset ("Dataset not active" otherwise,
    // reading a closed dataset's field); writing needs edit or insert state ("Dataset not in edit or
    // insert mode"), or the set-key state of a table.
    bool IsNull() const;
    void Clear();
    QVariant GetValue() const;
    void SetValue(const QVariant &value);
    QVariant Value() const { return GetValue(); }
    QVariant AsVariant() const { return GetValue(); }
    void SetAsVariant(const QVariant &v) { SetValue(v); }

    QString AsString() const;
    void SetAsString(const QString &v);
    int AsInteger() const;
    void SetAsInteger(int v);
    double AsFloat() const;
    void SetAsFloat(double v);
    double AsCurrency() const;
    void SetAsCurrency(double v);
    QDateTime AsDateTime() const;
    void SetAsDateTime(const QDateTime &v);
    bool AsBoolean() const;
    void SetAsBoolean(bool v);
    QByteArray AsBytes() const;
    void SetAsBytes(const QByteArray &v);

    // Text for showing (currency with the locale's currency format, dates with four-digit years) and
    // for editing (Text).
    QString DisplayText() const;
    QString Text() const;
    void SetText(const QString &v) { SetAsString(v); }
    // The public formatting of any value of this field's type: as shown (DisplayFormat, the locale's
    // defaults) or as edited (EditFormat). The grid and the edits format through this, so a value
    // looks the same everywhere.
    QString FormatText(const QVariant &value, bool display) const { return FormatValue(value, display); }

    void FocusControl();

    // Events of the host's field: OnValidate before a value is stored (throw to refuse it), OnChange
    // after.
    TFieldNotifyEvent OnValidate;
    TFieldNotifyEvent OnChange;

    // Converts `value` to the variant type this field stores (see platform/engine/Types.h); throws
    // EConvertError for text that is not a value of the type.
    QVariant Coerce(const QVariant &value) const;

protected:
    // Text forms; typed classes refine these where the host does.
    virtual QString FormatValue(const QVariant &v, bool display) const;

private:
    friend class TDataSet;
    friend class TFields;
    void bind(TDataSet *dataSet, int fieldNo) { m_dataSet = dataSet; m_fieldNo = fieldNo; }
    const QVariant &raw() const;

    TDataSet *m_dataSet = nullptr;
    bool m_persistent = false;
    TComponentRef<TDataSet> m_lookupDataSet;
    TFieldKind m_fieldKind = fkData;
    QString m_editMask;
    QString m_keyFields;
    QString m_lookupKeyFields;
    QString m_lookupResultField;
    TFieldType m_dataType;
    int m_fieldNo = 0;
    QString m_fieldName;
    QString m_displayLabel;
    int m_displayWidth = -1;
    int m_size = 0;
    bool m_visible = true;
    bool m_required = false;
    bool m_readOnly = false;
};

// Typed field classes: one per field type, so that code can test a field's class (qobject_cast).
class VANDRA_EXPORT TStringField : public TField
{
    Q_OBJECT
public:
    explicit TStringField(QObject *owner = nullptr) : TField(ftString, owner) {}
protected:
    TStringField(TFieldType t, QObject *owner) : TField(t, owner) {}
};

class VANDRA_EXPORT TNumericField : public TField
{
    Q_OBJECT
    Q_PROPERTY(QString DisplayFormat READ GetDisplayFormat WRITE SetDisplayFormat)
    Q_PROPERTY(QString EditFormat READ GetEditFormat WRITE SetEditFormat)
public:
    // Number formats (see FormatFloat in platform/data/FieldFormat.h: "#,##0.00", "0.###", "0.0%").
    // DisplayFormat empty = the locale's general form with at most 15 significant digits; EditFormat
    // empty = DisplayFormat without its grouping, so edited text reads back.
    QString GetDisplayFormat() const { return m_displayFormat; }
    void SetDisplayFormat(const QString &v);
    QString DisplayFormat() const { return m_displayFormat; }
    QString GetEditFormat() const { return m_editFormat; }
    void SetEditFormat(const QString &v);
    QString EditFormat() const { return m_editFormat; }
protected:
    TNumericField(TFieldType t, QObject *owner) : TField(t, owner) {}
    QString FormatValue(const QVariant &v, bool display) const override;
private:
    QString m_displayFormat;
    QString m_editFormat;
};

class VANDRA_EXPORT TIntegerField : public TNumericField
{
    Q_OBJECT
public:
    explicit TIntegerField(QObject *owner = nullptr) : TNumericField(ftInteger, owner) {}
protected:
    TIntegerField(TFieldType t, QObject *owner) : TNumericField(t, owner) {}
};

class VANDRA_EXPORT TSmallintField : public TIntegerField
{
    Q_OBJECT
public:
    explicit TSmallintField(QObject *owner = nullptr) : TIntegerField(ftSmallint, owner) {}
protected:
    TSmallintField(TFieldType t, QObject *owner) : TIntegerField(t, owner) {}
};
class VANDRA_EXPORT TWordField : public TIntegerField
{
    Q_OBJECT
public:
    explicit TWordField(QObject *owner = nullptr) : TIntegerField(ftWord, owner) {}
protected:
    TWordField(TFieldType t, QObject *owner) : TIntegerField(t, owner) {}
};
class VANDRA_EXPORT TAutoIncField : public TIntegerField
{
    Q_OBJECT
public:
    explicit TAutoIncField(QObject *owner = nullptr) : TIntegerField(ftAutoInc, owner) {}
protected:
    TAutoIncField(TFieldType t, QObject *owner) : TIntegerField(t, owner) {}
};

class VANDRA_EXPORT TFloatField : public TNumericField
{
    Q_OBJECT
public:
    explicit TFloatField(QObject *owner = nullptr) : TNumericField(ftFloat, owner) {}
    // Shown with the locale's currency format when true (TCurrencyField sets it).
    bool Currency() const { return m_currency; }
    void SetCurrency(bool v) { m_currency = v; }
protected:
    TFloatField(TFieldType t, QObject *owner) : TNumericField(t, owner) {}
    QString FormatValue(const QVariant &v, bool display) const override;
    bool m_currency = false;
};

class VANDRA_EXPORT TCurrencyField : public TFloatField
{
    Q_OBJECT
public:
    explicit TCurrencyField(QObject *owner = nullptr) : TFloatField(ftCurrency, owner) { m_currency = true; }
};

class VANDRA_EXPORT TBCDField : public TNumericField
{
    Q_OBJECT
public:
    explicit TBCDField(QObject *owner = nullptr) : TNumericField(ftBCD, owner) {}
protected:
    TBCDField(TFieldType t, QObject *owner) : TNumericField(t, owner) {}
};
class VANDRA_EXPORT TBooleanField : public TField
{
    Q_OBJECT
public:
    explicit TBooleanField(QObject *owner = nullptr) : TField(ftBoolean, owner) {}
protected:
    TBooleanField(TFieldType t, QObject *owner) : TField(t, owner) {}
};

class VANDRA_EXPORT TDateTimeField : public TField
{
    Q_OBJECT
    Q_PROPERTY(QString DisplayFormat READ GetDisplayFormat WRITE SetDisplayFormat)
    Q_PROPERTY(QString EditFormat READ GetEditFormat WRITE SetEditFormat)
public:
    explicit TDateTimeField(QObject *owner = nullptr) : TField(ftDateTime, owner) {}
    // Date and time formats in the host's notation (see FormatDateTimeText in
    // platform/data/FieldFormat.h: "dd/mm/yyyy", "hh:nn", "dddd d mmmm yyyy"); empty = the locale's
    // short date (four-digit years) and long time.
    QString GetDisplayFormat() const { return m_displayFormat; }
    void SetDisplayFormat(const QString &v);
    QString DisplayFormat() const { return m_displayFormat; }
    QString GetEditFormat() const { return m_editFormat; }
    void SetEditFormat(const QString &v);
    QString EditFormat() const { return m_editFormat; }
protected:
    TDateTimeField(TFieldType t, QObject *owner) : TField(t, owner) {}
    QString FormatValue(const QVariant &v, bool display) const override;
private:
    QString m_displayFormat;
    QString m_editFormat;
};

class VANDRA_EXPORT TDateField : public TDateTimeField
{
    Q_OBJECT
public:
    explicit TDateField(QObject *owner = nullptr) : TDateTimeField(ftDate, owner) {}
protected:
    TDateField(TFieldType t, QObject *owner) : TDateTimeField(t, owner) {}
};
class VANDRA_EXPORT TTimeField : public TDateTimeField
{
    Q_OBJECT
public:
    explicit TTimeField(QObject *owner = nullptr) : TDateTimeField(ftTime, owner) {}
protected:
    TTimeField(TFieldType t, QObject *owner) : TDateTimeField(t, owner) {}
};

class VANDRA_EXPORT TBytesField : public TField
{
    Q_OBJECT
public:
    explicit TBytesField(QObject *owner = nullptr) : TField(ftBytes, owner) {}
protected:
    TBytesField(TFieldType t, QObject *owner) : TField(t, owner) {}
};

class VANDRA_EXPORT TVarBytesField : public TBytesField
{
    Q_OBJECT
public:
    explicit TVarBytesField(QObject *owner = nullptr) : TBytesField(ftVarBytes, owner) {}
protected:
    TVarBytesField(TFieldType t, QObject *owner) : TBytesField(t, owner) {}
};

class VANDRA_EXPORT TBlobField : public TField
{
    Q_OBJECT
public:
    explicit TBlobField(QObject *owner = nullptr) : TField(ftBlob, owner) {}
    // The host's blob type of this field (ftBlob, ftMemo, ftGraphic, ftFmtMemo, ...).
    TFieldType BlobType() const { return DataType(); }
protected:
    TBlobField(TFieldType t, QObject *owner) : TField(t, owner) {}
};

class VANDRA_EXPORT TMemoField : public TBlobField
{
    Q_OBJECT
public:
    explicit TMemoField(QObject *owner = nullptr) : TBlobField(ftMemo, owner) {}
protected:
    TMemoField(TFieldType t, QObject *owner) : TBlobField(t, owner) {}
};
class VANDRA_EXPORT TGraphicField : public TBlobField
{
    Q_OBJECT
public:
    explicit TGraphicField(QObject *owner = nullptr) : TBlobField(ftGraphic, owner) {}
protected:
    TGraphicField(TFieldType t, QObject *owner) : TBlobField(t, owner) {}
};
// Blob fields of the remaining blob types are TBlobFields with that type; these names let code test
// for them as the host's code does.
class VANDRA_EXPORT TFmtMemoField : public TMemoField
{
    Q_OBJECT
public:
    explicit TFmtMemoField(QObject *owner = nullptr) : TMemoField(ftFmtMemo, owner) {}
protected:
    TFmtMemoField(TFieldType t, QObject *owner) : TMemoField(t, owner) {}
};
class VANDRA_EXPORT TParadoxOleField : public TBlobField
{
    Q_OBJECT
public:
    explicit TParadoxOleField(QObject *owner = nullptr) : TBlobField(ftParadoxOle, owner) {}
protected:
    TParadoxOleField(TFieldType t, QObject *owner) : TBlobField(t, owner) {}
};
class VANDRA_EXPORT TDBaseOleField : public TBlobField
{
    Q_OBJECT
public:
    explicit TDBaseOleField(QObject *owner = nullptr) : TBlobField(ftDBaseOle, owner) {}
protected:
    TDBaseOleField(TFieldType t, QObject *owner) : TBlobField(t, owner) {}
};
class VANDRA_EXPORT TTypedBinaryField : public TBlobField
{
    Q_OBJECT
public:
    explicit TTypedBinaryField(QObject *owner = nullptr) : TBlobField(ftTypedBinary, owner) {}
protected:
    TTypedBinaryField(TFieldType t, QObject *owner) : TBlobField(t, owner) {}
};

// The field class for a field type (TStringField for ftString, ...); TField itself for ftUnknown and
// ftCursor.
VANDRA_EXPORT std::unique_ptr<TField> CreateFieldForType(TFieldType type);

// The ordered fields of a dataset.
class VANDRA_EXPORT TFields
{
public:
    ~TFields();
    explicit TFields(TDataSet *dataSet) : m_dataSet(dataSet) {}
    int Count() const { return int(m_items.size()); }
    TField *Fields(int index) const;                 // EDatabaseError "List index out of bounds (i)"
    TField *operator[](int index) const { return Fields(index); }
    TField *FindField(const QString &name) const;    // case-insensitive; nullptr when absent
    TField *FieldByName(const QString &name) const;  // EDatabaseError "Field 'X' not found"
    int IndexOf(const TField *field) const;
    void GetFieldNames(QStringList &list) const;

private:
    friend class TDataSet;
    TDataSet *m_dataSet;
    std::vector<TField *> m_items;                   // in field order; persistent ones are not owned
    std::vector<std::unique_ptr<TField>> m_owned;    // the default fields made on opening
};
