// Vocabulary shared by the data-access layer and every engine driver: the host's field types, index
// options, and the descriptions of fields, indexes and tables that drivers report and create from.
#pragma once

#include "platform/core/vandra_export.h"

#include <QFlags>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

// The host's field type enumeration, in its order (the numbers are part of stored data).
enum TFieldType {
    ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD,
    ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic,
    ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor
};
constexpr int FieldTypeCount = ftCursor + 1;

// "ftString" ... ; empty for out-of-range values.
VANDRA_EXPORT QString fieldTypeName(TFieldType type);
// Exact, case-sensitive match of the names above; returns false when the text is not one of them.
VANDRA_EXPORT bool fieldTypeFromName(const QString &name, TFieldType *type);

// Values a field of each type carries in a QVariant, everywhere in the engine:
//   ftString, ftMemo, ftFmtMemo           QString
//   ftSmallint, ftInteger, ftWord, ftAutoInc   int (qint32)
//   ftBoolean                             bool
//   ftFloat, ftCurrency, ftBCD            double
//   ftDate                                QDate
//   ftTime                                QTime
//   ftDateTime                            QDateTime (local time, no zone conversion)
//   ftBytes, ftVarBytes, ftBlob, ftGraphic, ftParadoxOle, ftDBaseOle, ftTypedBinary   QByteArray
// A null value is a default-constructed (invalid) QVariant.

enum TIndexOption {
    ixPrimary = 0x1, ixUnique = 0x2, ixDescending = 0x4, ixCaseInsensitive = 0x8, ixExpression = 0x10
};
Q_DECLARE_FLAGS(TIndexOptions, TIndexOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TIndexOptions)

namespace vandra::engine {

struct FieldDesc {
    QString name;
    TFieldType type = ftUnknown;
    int size = 0;          // characters for strings, bytes for ftBytes/ftVarBytes, digits for BCD...
    int precision = 0;     // decimals (BCD, dBASE numeric)
    bool required = false;
    bool operator==(const FieldDesc &) const = default;
};

struct IndexDesc {
    QString name;          // "" for a Paradox primary index
    QString fields;        // field names separated by ';' (the host's convention)
    QString expression;    // for expression indexes (dBASE); then `fields` is empty
    TIndexOptions options;
    QString descFields;    // fields sorted descending, ';'-separated, when not all of them are
    bool operator==(const IndexDesc &) const = default;
    QStringList fieldList() const { return fields.isEmpty() ? QStringList{} : fields.split(QLatin1Char(';')); }
};

struct TableDesc {
    QString name;
    QVector<FieldDesc> fields;
    QVector<IndexDesc> indexes;
    int codePage = 0;   // of a desktop table's text; 0: the package's code page (for a new table)
};

} // namespace vandra::engine
