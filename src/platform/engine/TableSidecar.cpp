#include "platform/engine/TableSidecar.h"
#include "platform/core/FileLayer.h"

#include "platform/core/Exception.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vandra::engine {

namespace {

struct OptionName {
    TIndexOption option;
    const char *name;
};
constexpr OptionName kOptionNames[] = {
    {ixPrimary, "ixPrimary"},
    {ixUnique, "ixUnique"},
    {ixDescending, "ixDescending"},
    {ixCaseInsensitive, "ixCaseInsensitive"},
    {ixExpression, "ixExpression"},
};

[[noreturn]] void sidecarError(const QString &fileName, const QString &what)
{
    throw EDBEngineError(QStringLiteral("Malformed index definition file %1: %2").arg(QDir::toNativeSeparators(fileName), what));
}

} // namespace

QByteArray formatSidecar(const TableSidecar &sidecar)
{
    const QVector<IndexDesc> &indexes = sidecar.indexes;
    QJsonArray list;
    for (const IndexDesc &ix : indexes) {
        QJsonArray options;
        for (const OptionName &o : kOptionNames)
            if (ix.options.testFlag(o.option))
                options.append(QLatin1String(o.name));
        list.append(QJsonObject{{QStringLiteral("name"), ix.name},
                                {QStringLiteral("fields"), ix.fields},
                                {QStringLiteral("expression"), ix.expression},
                                {QStringLiteral("descFields"), ix.descFields},
                                {QStringLiteral("options"), options}});
    }
    QJsonObject root{{QStringLiteral("indexes"), list}};
    if (!sidecar.fields.isEmpty()) {
        QJsonArray fields;
        for (const FieldDesc &f : sidecar.fields)
            fields.append(QJsonObject{{QStringLiteral("name"), f.name},
                                      {QStringLiteral("type"), fieldTypeName(f.type)},
                                      {QStringLiteral("size"), f.size},
                                      {QStringLiteral("precision"), f.precision},
                                      {QStringLiteral("required"), f.required}});
        root.insert(QStringLiteral("fields"), fields);
    }
    if (sidecar.codePage)
        root.insert(QStringLiteral("codePage"), sidecar.codePage);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

TableSidecar parseSidecar(const QByteArray &json, const QString &fileName)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError)
        sidecarError(fileName, QStringLiteral("%1 at byte %2").arg(err.errorString()).arg(err.offset));
    if (!doc.isObject())
        sidecarError(fileName, QStringLiteral("expected an object with \"indexes\""));
    const QJsonObject root = doc.object();
    if (!root.value(QLatin1String("indexes")).isArray())
        sidecarError(fileName, QStringLiteral("\"indexes\" is not a list"));
    TableSidecar result;
    QVector<IndexDesc> &out = result.indexes;
    const QJsonArray list = root.value(QLatin1String("indexes")).toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!list[i].isObject())
            sidecarError(fileName, QStringLiteral("entry %1 is not an object").arg(i + 1));
        const QJsonObject o = list[i].toObject();
        IndexDesc ix;
        const auto text = [&](const char *key, QString *target) {
            const QJsonValue v = o.value(QLatin1String(key));
            if (v.isUndefined())
                return;
            if (!v.isString())
                sidecarError(fileName, QStringLiteral("\"%1\" of entry %2 is not a string").arg(QLatin1String(key)).arg(i + 1));
            *target = v.toString();
        };
        text("name", &ix.name);
        text("fields", &ix.fields);
        text("expression", &ix.expression);
        text("descFields", &ix.descFields);
        const QJsonValue options = o.value(QLatin1String("options"));
        if (!options.isUndefined() && !options.isArray())
            sidecarError(fileName, QStringLiteral("\"options\" of entry %1 is not a list").arg(i + 1));
        for (const QJsonValue &v : options.toArray()) {
            bool known = false;
            for (const OptionName &opt : kOptionNames)
                if (v.toString() == QLatin1String(opt.name)) {
                    ix.options |= opt.option;
                    known = true;
                }
            if (!known)
                sidecarError(fileName, QStringLiteral("unknown index option %1 in entry %2")
                                           .arg(QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)))
                                           .arg(i + 1));
        }
        if (ix.fields.isEmpty() && ix.expression.isEmpty())
            sidecarError(fileName, QStringLiteral("entry %1 has neither fields nor an expression").arg(i + 1));
        out.append(ix);
    }
    const QJsonValue fields = root.value(QLatin1String("fields"));
    if (!fields.isUndefined() && !fields.isArray())
        sidecarError(fileName, QStringLiteral("\"fields\" is not a list"));
    const QJsonArray fieldList = fields.toArray();
    for (qsizetype i = 0; i < fieldList.size(); ++i) {
        const QJsonObject o = fieldList[i].toObject();
        FieldDesc f;
        f.name = o.value(QLatin1String("name")).toString();
        if (f.name.isEmpty() || !fieldTypeFromName(o.value(QLatin1String("type")).toString(), &f.type))
            sidecarError(fileName, QStringLiteral("field entry %1 has no name or an unknown type").arg(i + 1));
        const int size = o.value(QLatin1String("size")).toInt(-1), precision = o.value(QLatin1String("precision")).toInt(-1);
        if (size < 0 || size > 65535 || precision < 0 || precision > 255)
            sidecarError(fileName, QStringLiteral("field entry %1 has a size out of range").arg(i + 1));
        f.size = size;
        f.precision = precision;
        f.required = o.value(QLatin1String("required")).toBool();
        result.fields.append(f);
    }
    const QJsonValue cp = root.value(QLatin1String("codePage"));
    if (!cp.isUndefined()) {
        if (!cp.isDouble() || cp.toInt() <= 0)
            sidecarError(fileName, QStringLiteral("\"codePage\" is not a code page number"));
        result.codePage = cp.toInt();
    }
    return result;
}

QString sidecarPath(const QString &tablePath) { return tablePath + QStringLiteral(".vdx"); }

bool readSidecar(const QString &tablePath, TableSidecar *out)
{
    const QString path = sidecarPath(tablePath);
    if (!fs::exists(path))
        return false;
    *out = parseSidecar(fs::readFile(path), path);
    return true;
}

void writeSidecar(const QString &tablePath, const TableSidecar &sidecar)
{
    const QString path = sidecarPath(tablePath);
    if (sidecar.indexes.isEmpty() && sidecar.fields.isEmpty() && !sidecar.codePage)
        fs::remove(path);
    else
        fs::atomicWrite(path, formatSidecar(sidecar));
}

} // namespace vandra::engine
