#include "platform/engine/sqlite/SqliteTypes.h"

#include "platform/core/Exception.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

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

namespace {

// Two to four digits at p; false when one is no digit.
bool fixedDigits(const unsigned char *p, int n, int *v)
{
    int r = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        r = r * 10 + (p[i] - '0');
    }
    *v = r;
    return true;
}

// A time value as SQLite's own date functions read text: 'YYYY-MM-DD', 'YYYY-MM-DD HH:MM[:SS[.F…]]'
// (or 'T' between), 'HH:MM[:SS[.F…]]', each with an optional 'Z' or '±HH:MM' after the time, which
// moves the moment to UTC as SQLite does. Trailing spaces are allowed, leading ones are not (as in
// SQLite). False for anything else.
struct Moment {
    QDate date;
    QTime time;
    bool hasDate = false, hasTime = false;
};

bool parseMomentText(const unsigned char *t, int n, Moment *m)
{
    int i = 0;
    while (n > 0 && t[n - 1] == ' ')
        --n;
    auto at = [&](int k, char c) { return i + k < n && t[i + k] == c; };
    if (at(4, '-') && at(7, '-') && n - i >= 10) {
        int y, mo, d;
        if (!fixedDigits(t + i, 4, &y) || !fixedDigits(t + i + 5, 2, &mo) || !fixedDigits(t + i + 8, 2, &d))
            return false;
        m->date = QDate(y, mo, d);
        if (!m->date.isValid())
            return false;
        m->hasDate = true;
        i += 10;
        if (i == n)
            return true;
        if (t[i] != ' ' && t[i] != 'T')
            return false;
        ++i;
    }
    if (!(at(2, ':') && n - i >= 5))
        return false;
    int h, mi, sec = 0, ms = 0;
    if (!fixedDigits(t + i, 2, &h) || !fixedDigits(t + i + 3, 2, &mi))
        return false;
    i += 5;
    if (at(0, ':')) {
        if (n - i < 3 || !fixedDigits(t + i + 1, 2, &sec))
            return false;
        i += 3;
        if (at(0, '.')) {
            ++i;
            int k = 0;
            for (; i < n && t[i] >= '0' && t[i] <= '9'; ++i, ++k)
                if (k < 3)
                    ms = ms * 10 + (t[i] - '0');
            if (k == 0)
                return false;
            for (; k < 3; ++k)
                ms *= 10;
        }
    }
    m->time = QTime(h, mi, sec, ms);
    if (!m->time.isValid())
        return false;
    m->hasTime = true;
    while (i < n && t[i] == ' ')
        ++i;
    if (i == n)
        return true;
    if ((t[i] == 'Z' || t[i] == 'z') && i + 1 == n)
        return true;
    if ((t[i] != '+' && t[i] != '-') || n - i != 6 || t[i + 3] != ':')
        return false;
    int oh, om;
    if (!fixedDigits(t + i + 1, 2, &oh) || !fixedDigits(t + i + 4, 2, &om) || oh > 14 || om > 59)
        return false;
    const qint64 offsetMs = (qint64(oh) * 60 + om) * 60000 * (t[i] == '+' ? 1 : -1);
    const QDate base = m->hasDate ? m->date : QDate(2000, 1, 1);
    const qint64 msOfDay = m->time.msecsSinceStartOfDay() - offsetMs;
    const qint64 dayShift = msOfDay < 0 ? -1 : msOfDay >= 86400000 ? 1 : 0;
    m->date = base.addDays(dayShift);
    m->time = QTime::fromMSecsSinceStartOfDay(int(msOfDay - dayShift * 86400000));
    return m->date.isValid();
}

// A number in a date or time column: a Julian day number, as SQLite's date functions read one
// (noon of 2024-01-01 is 2460311.0), within their years 1..9999.
bool momentFromJulianDay(double jd, Moment *m)
{
    if (!(jd >= 1721425.5 && jd < 5373484.5))
        return false;
    // Milliseconds as SQLite rounds them, then counted from midnight rather than noon.
    const qint64 civilMs = qint64(jd * 86400000.0 + 0.5) + 43200000;
    const qint64 julian = civilMs / 86400000, msOfDay = civilMs % 86400000;
    m->date = QDate::fromJulianDay(julian);
    m->time = QTime::fromMSecsSinceStartOfDay(int(msOfDay));
    m->hasDate = m->hasTime = true;
    return m->date.isValid();
}

[[noreturn]] void throwUndecodable(sqlite3_stmt *stmt, int column, int storage, TFieldType type, const ReadPlace &where)
{
    QString shown;
    if (storage == SQLITE_BLOB)
        shown = QStringLiteral("a blob of %1 bytes").arg(sqlite3_column_bytes(stmt, column));
    else {
        shown = textOf(stmt, column);
        if (shown.size() > 40)
            shown = shown.left(40) + QStringLiteral("...");
        shown = QLatin1Char('\'') + shown + QLatin1Char('\'');
    }
    const QString what = type == ftDate ? QStringLiteral("date") : type == ftTime ? QStringLiteral("time") : QStringLiteral("date and time");
    const QString field = where.field ? *where.field : QStringLiteral("%1").arg(column);
    const QString row = where.kind == ReadPlace::Rowid ? QStringLiteral("the record with rowid %1").arg(where.row)
                      : where.kind == ReadPlace::ResultRow ? QStringLiteral("row %1 of the result").arg(where.row)
                                                           : QStringLiteral("a record");
    throw EDBEngineError(QStringLiteral("Field '%1' of %2 holds %3, which is no valid %4").arg(field, row, shown, what),
                         SQLITE_MISMATCH);
}

// Date, time and timestamp columns: the stored value as SQLite's own date functions read it, or an
// error naming the field and the row. A value that does not decode is never read as NULL, which
// would let the next post overwrite what the file holds.
QVariant readMoment(sqlite3_stmt *stmt, int column, int storage, TFieldType type, const ReadPlace &where)
{
    Moment m;
    bool ok = false;
    if (storage == SQLITE_TEXT) {
        const auto *t = sqlite3_column_text(stmt, column);
        ok = parseMomentText(t, sqlite3_column_bytes(stmt, column), &m);
    } else if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT) {
        ok = momentFromJulianDay(sqlite3_column_double(stmt, column), &m);
    }
    switch (type) {
    case ftDate:
        if (ok && m.hasDate)
            return m.date;
        break;
    case ftTime:
        if (ok && m.hasTime)
            return m.time;
        break;
    default:
        if (ok && m.hasDate)
            return QDateTime(m.date, m.hasTime ? m.time : QTime(0, 0));
        break;
    }
    throwUndecodable(stmt, column, storage, type, where);
}

} // namespace

QVariant readValue(sqlite3_stmt *stmt, int column, TFieldType type, const ReadPlace &where)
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
    case ftDate: case ftTime: case ftDateTime:
        return readMoment(stmt, column, storage, type, where);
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
