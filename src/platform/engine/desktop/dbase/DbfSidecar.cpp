#include "platform/engine/desktop/dbase/DbfSidecar.h"

#include "platform/core/Exception.h"
#include "platform/core/FileLayer.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vandra::engine::dbf {

namespace {

const char *const kFormat = "vandra-dbase-indexes";

struct OptionName {
    TIndexOption option;
    const char *name;
};
constexpr OptionName kOptions[] = {
    {ixPrimary, "ixPrimary"}, {ixUnique, "ixUnique"}, {ixDescending, "ixDescending"},
    {ixCaseInsensitive, "ixCaseInsensitive"}, {ixExpression, "ixExpression"},
};

[[noreturn]] void malformed(const QString &path, const QString &what)
{
    throw EDBEngineError(QStringLiteral("%1: malformed index sidecar: %2").arg(path, what));
}

} // namespace

QString sidecarPath(const QString &tablePath)
{
    const QFileInfo fi(tablePath);
    return fi.dir().filePath(fi.completeBaseName() + QStringLiteral(".vdx"));
}

QByteArray encodeSidecar(const Sidecar &sidecar)
{
    QJsonArray fields;
    for (const SidecarField &f : sidecar.fields) {
        fields.append(QJsonObject{
            {"name", f.desc.name}, {"type", fieldTypeName(f.desc.type)}, {"size", f.desc.size},
            {"precision", f.desc.precision}, {"required", f.desc.required},
            {"dbase", QString(QChar::fromLatin1(f.spec.type))}, {"length", f.spec.length},
            {"decimals", f.spec.decimals}});
    }
    QJsonArray indexes;
    for (const IndexDesc &ix : sidecar.indexes) {
        QJsonArray options;
        for (const auto &o : kOptions)
            if (ix.options.testFlag(o.option))
                options.append(QString::fromLatin1(o.name));
        indexes.append(QJsonObject{{"name", ix.name}, {"fields", ix.fields}, {"expression", ix.expression},
                                   {"descFields", ix.descFields}, {"options", options}});
    }
    const QJsonObject root{{"format", kFormat}, {"version", 1}, {"fields", fields}, {"indexes", indexes}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool readSidecar(const QString &path, Sidecar *sidecar)
{
    if (!fs::exists(path))
        return false;
    const QByteArray bytes = fs::readFile(path);
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        malformed(path, err.error != QJsonParseError::NoError ? err.errorString() : QStringLiteral("not an object"));
    const QJsonObject root = doc.object();
    if (root.value("format").toString() != QLatin1String(kFormat) || root.value("version").toInt() != 1)
        malformed(path, QStringLiteral("unknown format or version"));

    Sidecar out;
    for (const QJsonValue &v : root.value("fields").toArray()) {
        const QJsonObject o = v.toObject();
        SidecarField f;
        f.desc.name = o.value("name").toString();
        if (!fieldTypeFromName(o.value("type").toString(), &f.desc.type))
            malformed(path, QStringLiteral("unknown field type \"%1\"").arg(o.value("type").toString()));
        f.desc.size = o.value("size").toInt();
        f.desc.precision = o.value("precision").toInt();
        f.desc.required = o.value("required").toBool();
        const QString letter = o.value("dbase").toString();
        if (letter.size() != 1 || letter[0].unicode() > 0x7F)
            malformed(path, QStringLiteral("bad dBASE type \"%1\"").arg(letter));
        f.spec.type = char(letter[0].unicode());
        f.spec.length = o.value("length").toInt();
        f.spec.decimals = o.value("decimals").toInt();
        out.fields.append(f);
    }
    for (const QJsonValue &v : root.value("indexes").toArray()) {
        const QJsonObject o = v.toObject();
        IndexDesc ix;
        ix.name = o.value("name").toString();
        ix.fields = o.value("fields").toString();
        ix.expression = o.value("expression").toString();
        ix.descFields = o.value("descFields").toString();
        for (const QJsonValue &opt : o.value("options").toArray()) {
            bool known = false;
            for (const auto &k : kOptions)
                if (opt.toString() == QLatin1String(k.name)) {
                    ix.options |= k.option;
                    known = true;
                }
            if (!known)
                malformed(path, QStringLiteral("unknown index option \"%1\"").arg(opt.toString()));
        }
        out.indexes.append(ix);
    }
    *sidecar = out;
    return true;
}

} // namespace vandra::engine::dbf
