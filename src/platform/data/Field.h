// Fields of a dataset: TField and the typed field classes for every field type of the engine. A field
// reads and writes the value of its column in the dataset's current record buffer; conversions between
// the field's type and the As... forms follow the host (text with the default QLocale, EConvertError on
// text that is not a value of the type).
//
// Fields are created by the dataset when it opens (one per field definition, in field order) and
// destroyed when it closes; they have no owner in the component sense. Main-thread objects, except
// while a worker opens their dataset.
#pragma once

#include "platform/core/Component.h"
#include "platform/engine/Types.h"

#include <QByteArray>
#include <QDateTime>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class TDataSet;
class TField;

using TFieldNotifyEvent = std::function<void(TField *Sender)>;

class VANDRA_EXPORT TField : public TComponent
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

public:
    TField(TFieldType dataType, QObject *owner = nullptr);
    ~TField() override;

    TDataSet *DataSet() const { return m_dataSet; }
    TFieldType DataType() const { return m_dataType; }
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
    QString Text() const { return AsString(); }
    void SetText(const QString &v) { SetAsString(v); }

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
    void bind(TDataSet *dataSet, int fieldNo) { m_dataSet = dataSet; m_fieldNo = fieldNo; }
    const QVariant &raw() const;

    TDataSet *m_dataSet = nullptr;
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
public:
    // Display format: empty = general; otherwise the number of decimals shown, as "0.00" gives 2.
    QString DisplayFormat() const { return m_displayFormat; }
    void SetDisplayFormat(const QString &v) { m_displayFormat = v; }
protected:
    TNumericField(TFieldType t, QObject *owner) : TField(t, owner) {}
    QString FormatValue(const QVariant &v, bool display) const override;
private:
    QString m_displayFormat;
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
public:
    explicit TDateTimeField(QObject *owner = nullptr) : TField(ftDateTime, owner) {}
protected:
    TDateTimeField(TFieldType t, QObject *owner) : TField(t, owner) {}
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
    std::vector<std::unique_ptr<TField>> m_items;
};
