#include "platform/data/Field.h"

#include "platform/core/Conversions.h"
#include "platform/core/Exception.h"
#include "platform/data/DataSet.h"

#include <QLocale>
#include <cmath>
#include <limits>

namespace {

bool isBlobOrBytes(TFieldType t)
{
    switch (t) {
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary:
        return true;
    default:
        return false;
    }
}

bool isStringType(TFieldType t) { return t == ftString || t == ftMemo || t == ftFmtMemo; }
bool isIntType(TFieldType t) { return t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc; }
bool isFloatType(TFieldType t) { return t == ftFloat || t == ftCurrency || t == ftBCD; }

qint64 textToInt(const QString &text)
{
    bool ok = false;
    const QString s = text.trimmed();
    qint64 v = QLocale().toLongLong(s, &ok);
    if (!ok)
        v = QLocale::c().toLongLong(s, &ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

double textToFloat(const QString &text)
{
    bool ok = false;
    QString s = text.trimmed();
    s.remove(QLocale().currencySymbol());
    s = s.trimmed();
    double v = QLocale().toDouble(s, &ok);
    if (!ok)
        v = QLocale::c().toDouble(s, &ok);
    if (!ok || !std::isfinite(v))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return v;
}

// The one date reading of the package (Conversions.h), so a text the date controls take is taken here.
QDate textToDate(const QString &text)
{
    return StrToDate(text);
}

QTime textToTime(const QString &text)
{
    QTime t = QTime::fromString(text.trimmed(), Qt::ISODate);
    return t.isValid() ? t : StrToTime(text);
}

QDateTime textToDateTime(const QString &text)
{
    // ISO text, else the package's date and time (the time may be left out: midnight).
    const QDateTime dt = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    return dt.isValid() ? dt : StrToDateTime(text);
}

bool textToBool(const QString &text)
{
    const QString s = text.trimmed();
    if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || s.compare(QLatin1String("T"), Qt::CaseInsensitive) == 0
        || s.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1"))
        return true;
    if (s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 || s.compare(QLatin1String("F"), Qt::CaseInsensitive) == 0
        || s.compare(QLatin1String("No"), Qt::CaseInsensitive) == 0 || s == QLatin1String("0"))
        return false;
    throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(text));
}

const QVariant &nullVariant()
{
    static const QVariant v;
    return v;
}

} // namespace

TField::TField(TFieldType dataType, QObject *owner) : TComponent(owner), m_dataType(dataType)
{
    switch (dataType) {
    case ftString: m_size = 20; break;
    case ftBCD: m_size = 4; break;
    default: break;
    }
}

TField::~TField() = default;

int TField::GetIndex() const { return m_dataSet ? m_dataSet->Fields()->IndexOf(this) : -1; }

void TField::SetDisplayLabel(const QString &v)
{
    m_displayLabel = v == m_fieldName ? QString() : v;
    if (m_dataSet)
        m_dataSet->DataEvent(deLayoutChange);
}

int TField::GetDisplayWidth() const
{
    if (m_displayWidth >= 0)
        return m_displayWidth;
    switch (m_dataType) {
    case ftString: return qMax(m_size, 1);
    case ftSmallint: case ftWord: return 6;
    case ftInteger: case ftAutoInc: return 11;
    case ftBoolean: return 5;
    case ftFloat: case ftCurrency: case ftBCD: return 10;
    case ftDate: return 10;
    case ftTime: return 10;
    case ftDateTime: return 18;
    default: return 10;
    }
}

void TField::SetDisplayWidth(int v)
{
    m_displayWidth = v;
    if (m_dataSet)
        m_dataSet->DataEvent(deLayoutChange);
}

void TField::SetVisible(bool v)
{
    if (m_visible == v)
        return;
    m_visible = v;
    if (m_dataSet)
        m_dataSet->DataEvent(deLayoutChange);
}

bool TField::CanModify() const
{
    return !m_readOnly && m_dataType != ftAutoInc && m_dataSet && m_dataSet->CanModify();
}

const QVariant &TField::raw() const
{
    if (!m_dataSet)
        throw EDatabaseError(QStringLiteral("Field '%1' has no dataset").arg(m_fieldName));
    if (!m_dataSet->Active())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    return m_fieldNo > 0 ? m_dataSet->fieldValue(m_fieldNo) : nullVariant();
}

bool TField::IsNull() const
{
    const QVariant &v = raw();
    return !v.isValid() || v.isNull();
}

QVariant TField::GetValue() const { return raw(); }

void TField::Clear() { SetValue(QVariant()); }

QVariant TField::Coerce(const QVariant &value) const
{
    if (!value.isValid() || value.isNull())
        return QVariant();
    const bool fromText = value.typeId() == QMetaType::QString;
    const QString text = fromText ? value.toString() : QString();
    if (fromText && text.isEmpty() && !isStringType(m_dataType))
        return QVariant();   // an empty text clears a non-text field, as typing nothing does
    auto rangeCheck = [&](qint64 v, qint64 lo, qint64 hi) {
        if (v < lo || v > hi)
            throw EDatabaseError(QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4")
                                     .arg(v).arg(m_fieldName).arg(lo).arg(hi));
        return QVariant(int(v));
    };
    switch (m_dataType) {
    case ftString: {
        QString s = value.typeId() == QMetaType::Bool ? (value.toBool() ? QStringLiteral("True") : QStringLiteral("False"))
                    : (value.typeId() == QMetaType::Double ? QLocale().toString(value.toDouble(), 'g', 15) : value.toString());
        if (m_size > 0 && s.size() > m_size)
            s.truncate(m_size);
        return s;
    }
    case ftMemo: case ftFmtMemo:
        return value.typeId() == QMetaType::QByteArray ? QString::fromLatin1(value.toByteArray()) : value.toString();
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: {
        qint64 v;
        if (fromText)
            v = textToInt(text);
        else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
            v = qint64(std::llround(value.toDouble()));
        else {
            bool ok = false;
            v = value.toLongLong(&ok);
            if (!ok)
                throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(value.toString()));
        }
        if (m_dataType == ftSmallint)
            return rangeCheck(v, -32768, 32767);
        if (m_dataType == ftWord)
            return rangeCheck(v, 0, 65535);
        return rangeCheck(v, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    }
    case ftBoolean:
        if (fromText)
            return textToBool(text);
        return value.toBool();
    case ftFloat: case ftCurrency: case ftBCD: {
        if (fromText)
            return textToFloat(text);
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok)
            throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(value.toString()));
        return d;
    }
    case ftDate:
        if (fromText)
            return textToDate(text);
        if (value.typeId() == QMetaType::QDateTime)
            return value.toDateTime().date();
        if (!value.toDate().isValid())
            throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(value.toString()));
        return value.toDate();
    case ftTime:
        if (fromText)
            return textToTime(text);
        if (value.typeId() == QMetaType::QDateTime)
            return value.toDateTime().time();
        if (!value.toTime().isValid())
            throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(value.toString()));
        return value.toTime();
    case ftDateTime:
        if (fromText)
            return textToDateTime(text);
        if (value.typeId() == QMetaType::QDate)
            return QDateTime(value.toDate(), QTime(0, 0));
        if (!value.toDateTime().isValid())
            throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(value.toString()));
        return value.toDateTime();
    default:
        if (isBlobOrBytes(m_dataType)) {
            QByteArray b = fromText ? text.toLatin1() : value.toByteArray();
            if (m_dataType == ftBytes && m_size > 0 && b.size() > m_size)
                b.truncate(m_size);
            return b;
        }
        return value;
    }
}

void TField::SetValue(const QVariant &value)
{
    if (!m_dataSet)
        throw EDatabaseError(QStringLiteral("Field '%1' has no dataset").arg(m_fieldName));
    m_dataSet->setFieldValue(this, Coerce(value));
}

QString TField::FormatValue(const QVariant &v, bool display) const
{
    if (!v.isValid() || v.isNull())
        return QString();
    switch (m_dataType) {
    case ftBoolean: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case ftDate: return DateToStr(v.toDate());
    case ftTime: return TimeToStr(v.toTime());
    case ftDateTime: return DateTimeToStr(v.toDateTime());
    case ftFloat: case ftCurrency: case ftBCD: return QLocale().toString(v.toDouble(), 'g', 15);
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: return QString::number(v.toLongLong());
    default:
        if (isBlobOrBytes(m_dataType)) {
            if (display && (m_dataType == ftBlob || m_dataType == ftGraphic || m_dataType == ftParadoxOle
                            || m_dataType == ftDBaseOle || m_dataType == ftTypedBinary))
                return QStringLiteral("(%1)").arg(fieldTypeName(m_dataType).mid(2));
            return QString::fromLatin1(v.toByteArray());
        }
        if (display && (m_dataType == ftMemo || m_dataType == ftFmtMemo))
            return QStringLiteral("(Memo)");
        return v.toString();
    }
}

QString TField::AsString() const { return FormatValue(raw(), false); }
void TField::SetAsString(const QString &v) { SetValue(v); }
QString TField::DisplayText() const { return FormatValue(raw(), true); }

int TField::AsInteger() const
{
    const QVariant &v = raw();
    if (!v.isValid() || v.isNull())
        return 0;
    if (isIntType(m_dataType))
        return v.toInt();
    if (isFloatType(m_dataType))
        return int(std::llround(v.toDouble()));
    if (m_dataType == ftBoolean)
        return v.toBool() ? 1 : 0;
    if (isStringType(m_dataType))
        return int(textToInt(v.toString()));
    throw EDatabaseError(QStringLiteral("Cannot access field '%1' as type Integer").arg(m_fieldName));
}
void TField::SetAsInteger(int v) { SetValue(v); }

double TField::AsFloat() const
{
    const QVariant &v = raw();
    if (!v.isValid() || v.isNull())
        return 0.0;
    if (isIntType(m_dataType) || isFloatType(m_dataType))
        return v.toDouble();
    if (isStringType(m_dataType))
        return textToFloat(v.toString());
    throw EDatabaseError(QStringLiteral("Cannot access field '%1' as type Float").arg(m_fieldName));
}
void TField::SetAsFloat(double v) { SetValue(v); }
double TField::AsCurrency() const { return AsFloat(); }
void TField::SetAsCurrency(double v) { SetValue(v); }

QDateTime TField::AsDateTime() const
{
    const QVariant &v = raw();
    if (!v.isValid() || v.isNull())
        return QDateTime();
    switch (m_dataType) {
    case ftDate: return QDateTime(v.toDate(), QTime(0, 0));
    case ftTime: return QDateTime(QDate(1899, 12, 30), v.toTime());
    case ftDateTime: return v.toDateTime();
    default:
        if (isStringType(m_dataType))
            return textToDateTime(v.toString());
        throw EDatabaseError(QStringLiteral("Cannot access field '%1' as type DateTime").arg(m_fieldName));
    }
}
void TField::SetAsDateTime(const QDateTime &v) { SetValue(v); }

bool TField::AsBoolean() const
{
    const QVariant &v = raw();
    if (!v.isValid() || v.isNull())
        return false;
    if (m_dataType == ftBoolean || isIntType(m_dataType))
        return v.toBool();
    if (isStringType(m_dataType))
        return textToBool(v.toString());
    throw EDatabaseError(QStringLiteral("Cannot access field '%1' as type Boolean").arg(m_fieldName));
}
void TField::SetAsBoolean(bool v) { SetValue(v); }

QByteArray TField::AsBytes() const
{
    const QVariant &v = raw();
    if (isStringType(m_dataType))
        return v.toString().toLatin1();
    return v.toByteArray();
}
void TField::SetAsBytes(const QByteArray &v) { SetValue(isStringType(m_dataType) ? QVariant(QString::fromLatin1(v)) : QVariant(v)); }

void TField::FocusControl()
{
    if (m_dataSet)
        m_dataSet->DataEvent(deFocusControl, reinterpret_cast<qintptr>(this));
}

QString TNumericField::FormatValue(const QVariant &v, bool display) const
{
    if (display && !m_displayFormat.isEmpty() && v.isValid() && !v.isNull()) {
        const int dot = m_displayFormat.indexOf(QLatin1Char('.'));
        const int decimals = dot < 0 ? 0 : int(m_displayFormat.size() - dot - 1);
        return QLocale().toString(v.toDouble(), 'f', decimals);
    }
    return TField::FormatValue(v, display);
}

QString TFloatField::FormatValue(const QVariant &v, bool display) const
{
    if (display && m_currency && DisplayFormat().isEmpty() && v.isValid() && !v.isNull())
        return QLocale().toCurrencyString(v.toDouble(), QLocale().currencySymbol(), 2);
    return TNumericField::FormatValue(v, display);
}

std::unique_ptr<TField> CreateFieldForType(TFieldType type)
{
    switch (type) {
    case ftString: return std::make_unique<TStringField>();
    case ftSmallint: return std::make_unique<TSmallintField>();
    case ftInteger: return std::make_unique<TIntegerField>();
    case ftWord: return std::make_unique<TWordField>();
    case ftBoolean: return std::make_unique<TBooleanField>();
    case ftFloat: return std::make_unique<TFloatField>();
    case ftCurrency: return std::make_unique<TCurrencyField>();
    case ftBCD: return std::make_unique<TBCDField>();
    case ftDate: return std::make_unique<TDateField>();
    case ftTime: return std::make_unique<TTimeField>();
    case ftDateTime: return std::make_unique<TDateTimeField>();
    case ftBytes: return std::make_unique<TBytesField>();
    case ftVarBytes: return std::make_unique<TVarBytesField>();
    case ftAutoInc: return std::make_unique<TAutoIncField>();
    case ftBlob: return std::make_unique<TBlobField>();
    case ftMemo: return std::make_unique<TMemoField>();
    case ftGraphic: return std::make_unique<TGraphicField>();
    case ftFmtMemo: return std::make_unique<TFmtMemoField>();
    case ftParadoxOle: return std::make_unique<TParadoxOleField>();
    case ftDBaseOle: return std::make_unique<TDBaseOleField>();
    case ftTypedBinary: return std::make_unique<TTypedBinaryField>();
    default: return std::make_unique<TField>(type);
    }
}

TField *TFields::Fields(int index) const
{
    if (index < 0 || index >= Count())
        throw EDatabaseError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_items[size_t(index)].get();
}

TField *TFields::FindField(const QString &name) const
{
    for (const auto &f : m_items)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

TField *TFields::FieldByName(const QString &name) const
{
    if (TField *f = FindField(name))
        return f;
    throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
}

int TFields::IndexOf(const TField *field) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() == field)
            return int(i);
    return -1;
}

void TFields::GetFieldNames(QStringList &list) const
{
    list.clear();
    for (const auto &f : m_items)
        list.append(f->FieldName());
}
