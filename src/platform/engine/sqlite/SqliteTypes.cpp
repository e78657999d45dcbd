#include "platform/engine/sqlite/SqliteTypes.h"

#include "platform/core/Exception.h"

#include <QDateTime>
#include <QRegularExpression>

namespace vandra::engine::sqlitedrv {

namespace {

struct TypeName {
    TFieldType type;
    const char *declared;   // what createTable writes
    bool sized;             // takes "(n)" / "(p,s)"
};

// One row per creatable field type; the count guard below keeps it complete.
constexpr TypeName kTypeNames[] = {
    {ftString, "VARCHAR", true},       {ftSmallint, "SMALLINT", false}, {ftInteger, "INTEGER", false},
    {ftWord, "WORD", false},           {ftBoolean, "BOOLEAN", false},   {ftFloat, "FLOAT", false},
    {ftCurrency, "CURRENCY", false},   {ftBCD, "BCD", true},            {ftDate, "DATE", false},
    {ftTime, "TIME", false},           {ftDateTime, "DATETIME", false}, {ftBytes, "BYTES", true},
    {ftVarBytes, "VARBYTES", true},    {ftAutoInc, "INTEGER", false},   {ftBlob, "BLOB", true},
    {ftMemo, "MEMO TEXT", true},       {ftGraphic, "GRAPHIC", true},    {ftFmtMemo, "FMTMEMO TEXT", true},
    {ftParadoxOle, "PARADOXOLE", true}, {ftDBaseOle, "DBASEOLE", true}, {ftTypedBinary, "TYPEDBINARY", true},
};
static_assert(std::size(kTypeNames) == FieldTypeCount - 2, "every type but ftUnknown and ftCursor");

// First word of a declared type → field type, for our own names and the usual foreign ones.
struct WordType {
    const char *word;
    TFieldType type;
};
constexpr WordType kWords[] = {
    {"VARCHAR", ftString},   {"CHAR", ftString},        {"NVARCHAR", ftString},   {"NCHAR", ftString},
    {"CHARACTER", ftString}, {"VARYING", ftString},     {"NATIVE", ftString},
    {"TEXT", ftMemo},        {"CLOB", ftMemo},          {"MEMO", ftMemo},         {"FMTMEMO", ftFmtMemo},
    {"SMALLINT", ftSmallint}, {"TINYINT", ftSmallint},  {"INTEGER", ftInteger},   {"INT", ftInteger},
    {"BIGINT", ftInteger},   {"MEDIUMINT", ftInteger},  {"INT2", ftSmallint},     {"INT8", ftInteger},
    {"WORD", ftWord},        {"BOOLEAN", ftBoolean},    {"BOOL", ftBoolean},      {"BIT", ftBoolean},
    {"FLOAT", ftFloat},      {"REAL", ftFloat},         {"DOUBLE", ftFloat},      {"CURRENCY", ftCurrency},
    {"MONEY", ftCurrency},   {"BCD", ftBCD},            {"DECIMAL", ftBCD},       {"NUMERIC", ftBCD},
    {"DATE", ftDate},        {"TIME", ftTime},          {"DATETIME", ftDateTime}, {"TIMESTAMP", ftDateTime},
    {"BYTES", ftBytes},      {"BINARY", ftBytes},       {"VARBYTES", ftVarBytes}, {"VARBINARY", ftVarBytes},
    {"BLOB", ftBlob},        {"GRAPHIC", ftGraphic},    {"PARADOXOLE", ftParadoxOle},
    {"DBASEOLE", ftDBaseOle}, {"TYPEDBINARY", ftTypedBinary},
};

int digits(const QChar *p, int n, bool *ok)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const ushort c = p[i].unicode();
        if (c < '0' || c > '9') {
            *ok = false;
            return 0;
        }
        v = v * 10 + (c - '0');
    }
    return v;
}

// 'YYYY-MM-DD' at the start of s.
QDate parseDate(const QString &s)
{
    if (s.size() < 10 || s[4] != QLatin1Char('-') || s[7] != QLatin1Char('-'))
        return {};
    bool ok = true;
    const QChar *p = s.constData();
    const int y = digits(p, 4, &ok), m = digits(p + 5, 2, &ok), d = digits(p + 8, 2, &ok);
    return ok ? QDate(y, m, d) : QDate();
}

// 'HH:MM[:SS[.zzz]]' starting at offset `at`.
QTime parseTime(const QString &s, int at)
{
    const int n = s.size() - at;
    if (n < 5 || s[at + 2] != QLatin1Char(':'))
        return {};
    bool ok = true;
    const QChar *p = s.constData() + at;
    const int h = digits(p, 2, &ok), mi = digits(p + 3, 2, &ok);
    int sec = 0, ms = 0;
    if (n >= 8) {
        if (p[5] != QLatin1Char(':'))
            return {};
        sec = digits(p + 6, 2, &ok);
        if (n > 8) {
            if (p[8] != QLatin1Char('.') || n < 10)
                return {};
            const int fd = std::min(n - 9, 3);
            ms = digits(p + 9, fd, &ok);
            for (int i = fd; i < 3; ++i)
                ms *= 10;
        }
    } else if (n != 5) {
        return {};
    }
    return ok ? QTime(h, mi, sec, ms) : QTime();
}

QString textOf(sqlite3_stmt *stmt, int column)
{
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return QString::fromUtf8(t, sqlite3_column_bytes(stmt, column));
}

} // namespace

QString formatDate(const QDate &d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }
QString formatTime(const QTime &t) { return t.toString(QStringLiteral("HH:mm:ss.zzz")); }
QString formatDateTime(const QDateTime &dt)
{
    return formatDate(dt.date()) + QLatin1Char(' ') + formatTime(dt.time());
}

QString declaredType(const FieldDesc &field)
{
    for (const TypeName &t : kTypeNames) {
        if (t.type != field.type)
            continue;
        QString s = QLatin1String(t.declared);
        if (t.sized && field.size > 0) {
            s += QLatin1Char('(') + QString::number(field.size);
            if (field.type == ftBCD)
                s += QLatin1Char(',') + QString::number(field.precision);
            s += QLatin1Char(')');
        }
        return s;
    }
    throw EDBEngineError(QStringLiteral("Field type %1 of field %2 is not supported by the SQLITE driver")
                             .arg(fieldTypeName(field.type).isEmpty() ? QString::number(int(field.type))
                                                                      : fieldTypeName(field.type),
                                  field.name));
}

FieldDesc fieldFromDeclaredType(const QString &name, const QString &declType, bool notNull, bool isAutoInc)
{
    FieldDesc f;
    f.name = name;
    f.required = notNull && !isAutoInc;
    if (isAutoInc) {
        f.type = ftAutoInc;
        return f;
    }
    const QString upper = declType.trimmed().toUpper();
    static const QRegularExpression sizeRe(QStringLiteral("\\(\\s*(\\d+)\\s*(?:,\\s*(\\d+)\\s*)?\\)"));
    const QRegularExpressionMatch m = sizeRe.match(upper);
    int word = 0;
    while (word < upper.size() && (upper[word].isLetterOrNumber() || upper[word] == QLatin1Char('_')))
        ++word;
    const QString first = upper.left(word);
    f.type = ftUnknown;
    for (const WordType &w : kWords) {
        if (first == QLatin1String(w.word)) {
            f.type = w.type;
            break;
        }
    }
    if (f.type == ftUnknown) {
        // SQLite's own affinity rules, in their order.
        if (upper.contains(QLatin1String("INT")))
            f.type = ftInteger;
        else if (upper.contains(QLatin1String("CHAR")) || upper.contains(QLatin1String("CLOB")) || upper.contains(QLatin1String("TEXT")))
            f.type = ftMemo;
        else if (upper.isEmpty() || upper.contains(QLatin1String("BLOB")))
            f.type = ftBlob;
        else
            f.type = ftFloat;
    }
    if (m.hasMatch()) {
        switch (f.type) {
        case ftString: case ftBCD: case ftBytes: case ftVarBytes: case ftBlob: case ftMemo: case ftGraphic:
        case ftFmtMemo: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary:
            f.size = m.captured(1).toInt();
            f.precision = m.captured(2).toInt();
            break;
        default:
            break;
        }
    }
    return f;
}

bool toStored(const QVariant &value, TFieldType type, QVariant *stored)
{
    if (!value.isValid() || value.isNull()) {
        *stored = QVariant();
        return true;
    }
    bool ok = true;
    switch (type) {
    case ftString: case ftMemo: case ftFmtMemo:
        *stored = value.toString();
        return true;
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: {
        const qlonglong v = value.toLongLong(&ok);
        if (!ok) {
            const double d = value.toDouble(&ok);
            if (!ok || d != double(qlonglong(d)))
                return false;
            *stored = qlonglong(d);
            return true;
        }
        *stored = v;
        return true;
    }
    case ftBoolean:
        if (value.typeId() == QMetaType::QString) {
            const QString s = value.toString().trimmed().toLower();
            if (s == QLatin1String("true") || s == QLatin1String("1"))
                *stored = qlonglong(1);
            else if (s == QLatin1String("false") || s == QLatin1String("0"))
                *stored = qlonglong(0);
            else
                return false;
            return true;
        }
        *stored = qlonglong(value.toBool() ? 1 : 0);
        return true;
    case ftFloat: case ftCurrency: case ftBCD: {
        const double d = value.toDouble(&ok);
        if (!ok)
            return false;
        *stored = d;
        return true;
    }
    case ftDate: {
        QDate d = value.typeId() == QMetaType::QDateTime ? value.toDateTime().date()
                : value.typeId() == QMetaType::QString   ? parseDate(value.toString())
                                                          : value.toDate();
        if (!d.isValid())
            return false;
        *stored = formatDate(d);
        return true;
    }
    case ftTime: {
        QTime t = value.typeId() == QMetaType::QDateTime ? value.toDateTime().time()
                : value.typeId() == QMetaType::QString   ? parseTime(value.toString(), 0)
                                                          : value.toTime();
        if (!t.isValid())
            return false;
        *stored = formatTime(t);
        return true;
    }
    case ftDateTime: {
        QDateTime dt;
        if (value.typeId() == QMetaType::QDate)
            dt = QDateTime(value.toDate(), QTime(0, 0));
        else if (value.typeId() == QMetaType::QString) {
            const QString s = value.toString();
            const QDate d = parseDate(s);
            const QTime t = s.size() > 11 ? parseTime(s, 11) : QTime(0, 0);
            if (d.isValid() && t.isValid())
                dt = QDateTime(d, t);
        } else
            dt = value.toDateTime();
        if (!dt.isValid())
            return false;
        *stored = formatDateTime(dt);
        return true;
    }
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary:
        *stored = value.toByteArray();
        return true;
    case ftUnknown: case ftCursor:
        break;
    }
    *stored = paramToStored(value);
    return true;
}

QVariant paramToStored(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
        return qlonglong(value.toBool() ? 1 : 0);
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
        return value.toLongLong();
    case QMetaType::Double: case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QDate:
        return formatDate(value.toDate());
    case QMetaType::QTime:
        return formatTime(value.toTime());
    case QMetaType::QDateTime:
        return formatDateTime(value.toDateTime());
    case QMetaType::QByteArray:
        return value;
    default:
        return value.toString();
    }
}

void bindStored(sqlite3_stmt *stmt, int index, const QVariant &stored)
{
    switch (stored.typeId()) {
    case QMetaType::LongLong:
        sqlite3_bind_int64(stmt, index, stored.toLongLong());
        break;
    case QMetaType::Double:
        sqlite3_bind_double(stmt, index, stored.toDouble());
        break;
    case QMetaType::QString: {
        const QByteArray u = stored.toString().toUtf8();
        sqlite3_bind_text(stmt, index, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        break;
    }
    case QMetaType::QByteArray: {
        const QByteArray b = stored.toByteArray();
        sqlite3_bind_blob(stmt, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        break;
    }
    default:
        if (stored.isValid() && !stored.isNull())
            bindStored(stmt, index, paramToStored(stored));
        else
            sqlite3_bind_null(stmt, index);
        break;
    }
}

QVariant readStored(sqlite3_stmt *stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT:
        return QVariant(textOf(stmt, column));
    case SQLITE_BLOB: {
        const void *b = sqlite3_column_blob(stmt, column);
        return QVariant(QByteArray(static_cast<const char *>(b), sqlite3_column_bytes(stmt, column)));
    }
    default:
        return {};
    }
}

QVariant readValue(sqlite3_stmt *stmt, int column, TFieldType type)
{
    const int storage = sqlite3_column_type(stmt, column);
    if (storage == SQLITE_NULL)
        return {};
    switch (type) {
    case ftString: case ftMemo: case ftFmtMemo:
        return textOf(stmt, column);
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: {
        // Values beyond 32 bits (BIGINT columns of other tools) stay whole rather than wrap.
        const qint64 v = sqlite3_column_int64(stmt, column);
        return v >= INT_MIN && v <= INT_MAX ? QVariant(int(v)) : QVariant(qlonglong(v));
    }
    case ftBoolean:
        return sqlite3_column_int64(stmt, column) != 0;
    case ftFloat: case ftCurrency: case ftBCD:
        return sqlite3_column_double(stmt, column);
    case ftDate: {
        // The usual 'YYYY-MM-DD' is read from the column bytes; anything else goes the general way.
        const auto *t = reinterpret_cast<const unsigned char *>(sqlite3_column_text(stmt, column));
        const int n = sqlite3_column_bytes(stmt, column);
        if (n >= 10 && t[4] == '-' && t[7] == '-') {
            int v[3] = {0, 0, 0};
            const int from[3] = {0, 5, 8}, len[3] = {4, 2, 2};
            bool ok = true;
            for (int p = 0; p < 3 && ok; ++p)
                for (int i = from[p]; i < from[p] + len[p]; ++i) {
                    if (t[i] < '0' || t[i] > '9') {
                        ok = false;
                        break;
                    }
                    v[p] = v[p] * 10 + (t[i] - '0');
                }
            if (ok) {
                const QDate d(v[0], v[1], v[2]);
                return d.isValid() ? QVariant(d) : QVariant();
            }
        }
        const QDate d = parseDate(textOf(stmt, column));
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case ftTime: {
        const QTime t = parseTime(textOf(stmt, column), 0);
        return t.isValid() ? QVariant(t) : QVariant();
    }
    case ftDateTime: {
        const QString s = textOf(stmt, column);
        const QDate d = parseDate(s);
        if (!d.isValid())
            return {};
        QTime t(0, 0);
        if (s.size() > 10) {
            if (s[10] != QLatin1Char(' ') && s[10] != QLatin1Char('T'))
                return {};
            t = parseTime(s, 11);
        }
        return t.isValid() ? QVariant(QDateTime(d, t)) : QVariant();
    }
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: {
        const void *b = sqlite3_column_blob(stmt, column);
        return QByteArray(static_cast<const char *>(b), sqlite3_column_bytes(stmt, column));
    }
    case ftUnknown: case ftCursor:
        break;
    }
    QVariant v = readStored(stmt, column);
    if (v.typeId() == QMetaType::LongLong) {
        const qlonglong i = v.toLongLong();
        if (i >= INT_MIN && i <= INT_MAX)
            return int(i);
    }
    return v;
}

} // namespace vandra::engine::sqlitedrv
