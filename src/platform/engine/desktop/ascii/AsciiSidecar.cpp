#include "platform/engine/desktop/ascii/AsciiSidecar.h"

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

QByteArray formatIndexSidecar(const QVector<IndexDesc> &indexes)
{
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
    return QJsonDocument(list).toJson(QJsonDocument::Indented);
}

QVector<IndexDesc> parseIndexSidecar(const QByteArray &json, const QString &fileName)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError)
        sidecarError(fileName, QStringLiteral("%1 at byte %2").arg(err.errorString()).arg(err.offset));
    if (!doc.isArray())
        sidecarError(fileName, QStringLiteral("expected a list of index definitions"));
    QVector<IndexDesc> out;
    const QJsonArray list = doc.array();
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
    return out;
}

} // namespace vandra::engine
