#include "platform/engine/desktop/ascii/AsciiSchema.h"

#include "platform/core/CodePage.h"
#include "platform/core/Exception.h"
#include "platform/core/FileLayer.h"

#include <QDir>
#include <QHash>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>

namespace vandra::engine {

namespace {

[[noreturn]] void schemaError(const QString &fileName, int line, const QString &what)
{
    const QString where = line > 0 ? QStringLiteral("%1 line %2").arg(QDir::toNativeSeparators(fileName)).arg(line)
                                   : QDir::toNativeSeparators(fileName);
    throw EDBEngineError(QStringLiteral("Malformed text table schema %1: %2").arg(where, what));
}

QString normalizedTypeName(const QString &name)
{
    QString out;
    for (const QChar c : name)
        if (!c.isSpace())
            out += c.toUpper();
    return out;
}

struct TypeName {
    const char *name;
    AsciiType type;
};
// The first entry of each type is the name written.
constexpr TypeName kTypeNames[] = {
    {"CHAR", AsciiType::Char},       {"FLOAT", AsciiType::Float},     {"NUMBER", AsciiType::Number},
    {"LONGINT", AsciiType::LongInt}, {"BOOL", AsciiType::Bool},       {"DATE", AsciiType::Date},
    {"TIME", AsciiType::Time},       {"TIMESTAMP", AsciiType::TimeStamp},
    {"SHORTINT", AsciiType::Number}, {"LONGINTEGER", AsciiType::LongInt}, {"BOOLEAN", AsciiType::Bool},
};

bool parseNumber(const QString &text, int *out)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok || v < 0)
        return false;
    *out = v;
    return true;
}

// A DELIMITER or SEPARATOR value: empty, or one byte of the package code page.
char parseCharSetting(const QString &value, const QString &key, const QString &fileName, int line)
{
    if (value.isEmpty())
        return '\0';
    const QByteArray bytes = toPackageText(value);
    if (bytes.size() != 1 || fromPackageText(bytes) != value)
        schemaError(fileName, line, QStringLiteral("%1 must be a single character, not \"%2\"").arg(key, value));
    return bytes[0];
}

} // namespace

int AsciiSchema::fixedLineLength() const
{
    int end = 0;
    for (const AsciiColumn &c : columns)
        end = std::max(end, c.offset + c.width);
    return end;
}

QString asciiTypeName(AsciiType type)
{
    for (const TypeName &t : kTypeNames)
        if (t.type == type)
            return QString::fromLatin1(t.name);
    return {};
}

bool asciiTypeFromName(const QString &name, AsciiType *type)
{
    const QString n = normalizedTypeName(name);
    for (const TypeName &t : kTypeNames)
        if (n == QLatin1String(t.name)) {
            *type = t.type;
            return true;
        }
    return false;
}

bool asciiTypeOfFieldType(TFieldType type, AsciiType *out)
{
    switch (type) {
    case ftString: *out = AsciiType::Char; return true;
    case ftSmallint: *out = AsciiType::Number; return true;
    case ftInteger:
    case ftWord:
    case ftAutoInc: *out = AsciiType::LongInt; return true;
    case ftBoolean: *out = AsciiType::Bool; return true;
    case ftFloat:
    case ftCurrency:
    case ftBCD: *out = AsciiType::Float; return true;
    case ftDate: *out = AsciiType::Date; return true;
    case ftTime: *out = AsciiType::Time; return true;
    case ftDateTime: *out = AsciiType::TimeStamp; return true;
    case ftUnknown:
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftCursor: return false;
    }
    return false;
}

TFieldType fieldTypeOfAsciiType(AsciiType type)
{
    switch (type) {
    case AsciiType::Char: return ftString;
    case AsciiType::Float: return ftFloat;
    case AsciiType::Number: return ftSmallint;
    case AsciiType::LongInt: return ftInteger;
    case AsciiType::Bool: return ftBoolean;
    case AsciiType::Date: return ftDate;
    case AsciiType::Time: return ftTime;
    case AsciiType::TimeStamp: return ftDateTime;
    }
    return ftUnknown;
}

bool asciiColumnOfField(const FieldDesc &field, AsciiColumn *out)
{
    AsciiType type;
    if (!asciiTypeOfFieldType(field.type, &type))
        return false;
    AsciiColumn c;
    c.name = field.name;
    c.type = type;
    switch (field.type) {
    case ftString: c.width = field.size; break;
    case ftSmallint: c.width = 6; break;
    case ftInteger:
    case ftWord:
    case ftAutoInc: c.width = 11; break;
    case ftBoolean: c.width = 1; break;
    case ftFloat: c.width = 24; break;   // the longest shortest-exact form of a double is 24 bytes
    case ftCurrency: c.width = 20; break;
    case ftBCD: c.width = std::clamp(field.size + 2, 20, 64); break;
    case ftDate: c.width = 11; break;
    case ftTime: c.width = 12; break;
    case ftDateTime: c.width = 30; break;
    default: break;
    }
    if (type == AsciiType::Float)
        c.decimals = std::clamp(field.precision, 0, kAsciiMaxDecimals);
    *out = c;
    return true;
}

FieldDesc fieldOfAsciiColumn(const AsciiColumn &column)
{
    FieldDesc f;
    f.name = column.name;
    f.type = fieldTypeOfAsciiType(column.type);
    if (column.type == AsciiType::Char)
        f.size = column.width;
    if (column.type == AsciiType::Float)
        f.precision = column.decimals;
    return f;
}

int asciiCodePageOfCharSet(const QString &charSet)
{
    static const QHash<QString, int> kNamed = {
        {QStringLiteral("ASCII"), 437},    {QStringLiteral("INTL"), 437},     {QStringLiteral("SWEDFIN"), 437},
        {QStringLiteral("SPANISH"), 437},  {QStringLiteral("INTL850"), 850},  {QStringLiteral("NORDAN"), 865},
        {QStringLiteral("NORDAN40"), 865}, {QStringLiteral("CZECH"), 852},    {QStringLiteral("POLISH"), 852},
        {QStringLiteral("HUN852DC"), 852}, {QStringLiteral("SLOVENE"), 852},  {QStringLiteral("CYRR"), 866},
        {QStringLiteral("TURK"), 857},     {QStringLiteral("UTF8"), 65001},   {QStringLiteral("UTF-8"), 65001},
    };
    const QString n = charSet.trimmed().toUpper();
    if (n.isEmpty())
        return 0;
    if (const auto it = kNamed.find(n); it != kNamed.end())
        return *it;
    // Windows-ANSI language drivers ("ANSIINTL", "ANSII850", "DBWINUS0"...) all use code page 1252.
    if (n.startsWith(QLatin1String("ANSI")) || n.startsWith(QLatin1String("DBWIN")))
        return 1252;
    // "DB437US0", "DB850DE0", "CP1252", "1252": the digits name the code page.
    static const QRegularExpression kNumbered(QStringLiteral("^(?:DB|CP)?(\\d{3,5})"));
    if (const auto m = kNumbered.match(n); m.hasMatch()) {
        const int cp = m.captured(1).toInt();
        if (isKnownCodePage(cp))
            return cp;
    }
    return 0;
}

AsciiSchema parseAsciiSchema(QByteArrayView text, const QString &fileName)
{
    const QString all = fromPackageText(text);
    AsciiSchema schema;
    bool inSection = false;
    QMap<QString, std::pair<QString, int>> settings;      // key (upper case) -> value, line
    QMap<int, std::pair<QString, int>> fieldLines;        // field number -> value, line

    int lineNo = 0;
    qsizetype pos = 0;
    while (pos < all.size()) {
        qsizetype end = pos;
        while (end < all.size() && all[end] != QLatin1Char('\r') && all[end] != QLatin1Char('\n'))
            ++end;
        const QString line = all.mid(pos, end - pos).trimmed();
        ++lineNo;
        pos = end;
        if (pos < all.size() && all[pos] == QLatin1Char('\r'))
            ++pos;
        if (pos < all.size() && all[pos] == QLatin1Char('\n'))
            ++pos;

        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (inSection)
                break;   // only the first section describes the table
            if (!line.endsWith(QLatin1Char(']')))
                schemaError(fileName, lineNo, QStringLiteral("section name without closing \"]\""));
            schema.tableName = line.mid(1, line.size() - 2).trimmed();
            if (schema.tableName.isEmpty())
                schemaError(fileName, lineNo, QStringLiteral("empty section name"));
            inSection = true;
            continue;
        }
        if (!inSection)
            schemaError(fileName, lineNo, QStringLiteral("no [table] section before the first setting"));
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            schemaError(fileName, lineNo, QStringLiteral("expected \"KEY = value\", found \"%1\"").arg(line));
        const QString key = line.left(eq).trimmed().toUpper();
        const QString value = line.mid(eq + 1).trimmed();
        static const QRegularExpression kFieldKey(QStringLiteral("^FIELD(\\d+)$"));
        if (const auto m = kFieldKey.match(key); m.hasMatch()) {
            bool ok = false;
            const int n = m.captured(1).toInt(&ok);
            if (!ok || n < 1 || n > kAsciiMaxFields)
                schemaError(fileName, lineNo, QStringLiteral("field number out of range in \"%1\"").arg(line.left(eq).trimmed()));
            if (fieldLines.contains(n))
                schemaError(fileName, lineNo, QStringLiteral("Field%1 is defined twice").arg(n));
            fieldLines.insert(n, {value, lineNo});
            continue;
        }
        if (settings.contains(key))
            schemaError(fileName, lineNo, QStringLiteral("%1 is set twice").arg(key));
        settings.insert(key, {value, lineNo});
    }
    if (!inSection)
        schemaError(fileName, 0, QStringLiteral("no [table] section"));

    const auto setting = [&](const char *key) -> std::pair<QString, int> {
        return settings.value(QLatin1String(key), {QString(), 0});
    };

    const auto [fileType, fileTypeLine] = setting("FILETYPE");
    if (fileTypeLine == 0)
        schemaError(fileName, 0, QStringLiteral("FILETYPE is missing"));
    const QString ft = fileType.toUpper();
    if (ft == QLatin1String("VARYING") || ft == QLatin1String("DELIMITED"))
        schema.format = delimited;
    else if (ft == QLatin1String("FIXED"))
        schema.format = fixed;
    else
        schemaError(fileName, fileTypeLine, QStringLiteral("unknown FILETYPE \"%1\" (VARYING or FIXED)").arg(fileType));

    const auto [charSet, charSetLine] = setting("CHARSET");
    schema.charSet = charSetLine ? charSet : QStringLiteral("ascii");
    schema.codePage = asciiCodePageOfCharSet(schema.charSet);
    if (schema.codePage == 0)
        schemaError(fileName, charSetLine, QStringLiteral("unknown CHARSET \"%1\"").arg(schema.charSet));

    if (schema.format == delimited) {
        const auto [delim, delimLine] = setting("DELIMITER");
        schema.delimiter = delimLine ? parseCharSetting(delim, QStringLiteral("DELIMITER"), fileName, delimLine) : '"';
        const auto [sep, sepLine] = setting("SEPARATOR");
        schema.separator = sepLine ? parseCharSetting(sep, QStringLiteral("SEPARATOR"), fileName, sepLine) : ',';
        if (schema.separator == '\0')
            schema.separator = ',';
        if (schema.delimiter == schema.separator)
            schemaError(fileName, delimLine, QStringLiteral("DELIMITER and SEPARATOR are the same character"));
    }

    if (fieldLines.isEmpty())
        schemaError(fileName, 0, QStringLiteral("no fields (Field1 = ...)"));
    int expected = 1;
    QHash<QString, int> names;
    for (auto it = fieldLines.cbegin(); it != fieldLines.cend(); ++it, ++expected) {
        const int line = it->second;
        if (it.key() != expected)
            schemaError(fileName, line, QStringLiteral("Field%1 is missing").arg(expected));
        const QStringList parts = it->first.split(QLatin1Char(','));
        if (parts.size() < 5)
            schemaError(fileName, line, QStringLiteral("Field%1 needs name, type, width, decimals and offset").arg(it.key()));
        AsciiColumn c;
        const qsizetype n = parts.size();
        c.name = parts.mid(0, n - 4).join(QLatin1Char(',')).trimmed();
        if (c.name.isEmpty())
            schemaError(fileName, line, QStringLiteral("Field%1 has no name").arg(it.key()));
        if (!asciiTypeFromName(parts[n - 4], &c.type))
            schemaError(fileName, line, QStringLiteral("unknown field type \"%1\" of field \"%2\"").arg(parts[n - 4].trimmed(), c.name));
        if (!parseNumber(parts[n - 3], &c.width) || c.width < 1 || c.width > kAsciiMaxFieldWidth)
            schemaError(fileName, line, QStringLiteral("width \"%1\" of field \"%2\" is out of range (1..%3)")
                                            .arg(parts[n - 3].trimmed(), c.name).arg(kAsciiMaxFieldWidth));
        if (!parseNumber(parts[n - 2], &c.decimals) || c.decimals > kAsciiMaxDecimals)
            schemaError(fileName, line, QStringLiteral("decimals \"%1\" of field \"%2\" are out of range (0..%3)")
                                            .arg(parts[n - 2].trimmed(), c.name).arg(kAsciiMaxDecimals));
        if (c.type != AsciiType::Float)
            c.decimals = 0;   // only FLOAT uses them; other types carry 00 in real files
        else if (c.decimals >= c.width)
            schemaError(fileName, line, QStringLiteral("field \"%1\" has %2 decimals in a width of %3").arg(c.name).arg(c.decimals).arg(c.width));
        if (!parseNumber(parts[n - 1], &c.offset) || c.offset > kAsciiMaxLineLength - c.width)
            schemaError(fileName, line, QStringLiteral("offset \"%1\" of field \"%2\" is out of range (0..%3)")
                                            .arg(parts[n - 1].trimmed(), c.name).arg(kAsciiMaxLineLength - c.width));
        const QString folded = c.name.toCaseFolded();
        if (names.contains(folded))
            schemaError(fileName, line, QStringLiteral("field name \"%1\" is used twice").arg(c.name));
        names.insert(folded, line);
        schema.columns.append(c);
    }

    if (schema.format == fixed) {
        QVector<int> order(schema.columns.size());
        for (int i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [&](int a, int b) { return schema.columns[a].offset < schema.columns[b].offset; });
        for (int i = 1; i < order.size(); ++i) {
            const AsciiColumn &prev = schema.columns[order[i - 1]];
            const AsciiColumn &cur = schema.columns[order[i]];
            if (cur.offset < prev.offset + prev.width)
                schemaError(fileName, fieldLines.value(order[i] + 1).second,
                            QStringLiteral("fields \"%1\" (offset %2, width %3) and \"%4\" (offset %5) overlap")
                                .arg(prev.name).arg(prev.offset).arg(prev.width).arg(cur.name).arg(cur.offset));
        }
    }
    return schema;
}

AsciiSchema readAsciiSchema(const QString &schPath)
{
    if (!fs::exists(schPath))
        throw EDBEngineError(QStringLiteral("Text table schema %1 is missing").arg(QDir::toNativeSeparators(schPath)));
    return parseAsciiSchema(fs::readFile(schPath), schPath);
}

QByteArray formatAsciiSchema(const AsciiSchema &schema)
{
    const auto checkName = [](const QString &name, const QString &what) {
        if (name.isEmpty() || name != name.trimmed() || name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n')))
            throw EDBEngineError(QStringLiteral("%1 \"%2\" cannot be written to a text table schema").arg(what, name));
        if (fromPackageText(toPackageText(name)) != name)
            throw EDBEngineError(QStringLiteral("%1 \"%2\" has characters the code page %3 cannot hold")
                                     .arg(what, name).arg(packageCodePage()));
    };
    checkName(schema.tableName, QStringLiteral("Table name"));
    if (schema.tableName.contains(QLatin1Char(']')))
        throw EDBEngineError(QStringLiteral("Table name \"%1\" cannot contain \"]\"").arg(schema.tableName));

    QString text;
    const QLatin1String eol("\r\n");
    text += QLatin1Char('[') + schema.tableName + QLatin1Char(']') + eol;
    text += QLatin1String("FILETYPE = ") + QLatin1String(schema.format == fixed ? "FIXED" : "VARYING") + eol;
    text += QLatin1String("CHARSET = ") + schema.charSet + eol;
    if (schema.format == delimited) {
        text += QLatin1String("DELIMITER = ") + (schema.delimiter ? fromPackageText(QByteArray(1, schema.delimiter)) : QString()) + eol;
        text += QLatin1String("SEPARATOR = ") + fromPackageText(QByteArray(1, schema.separator)) + eol;
    }
    for (int i = 0; i < schema.columns.size(); ++i) {
        const AsciiColumn &c = schema.columns[i];
        checkName(c.name, QStringLiteral("Field name"));
        text += QStringLiteral("Field%1 = %2,%3,%4,%5,%6")
                    .arg(i + 1)
                    .arg(c.name, asciiTypeName(c.type))
                    .arg(c.width, 2, 10, QLatin1Char('0'))
                    .arg(c.decimals, 2, 10, QLatin1Char('0'))
                    .arg(c.offset, 2, 10, QLatin1Char('0'))
             + eol;
    }
    return toPackageText(text);
}

} // namespace vandra::engine
