#include "platform/engine/desktop/DesktopFormats.h"

#include "platform/core/Exception.h"
#include "platform/core/FileLayer.h"
#include "platform/engine/TableSidecar.h"
#include "platform/engine/desktop/ascii/AsciiTable.h"
#include "platform/engine/desktop/dbase/DbfIndex.h"
#include "platform/engine/desktop/dbase/DbfTable.h"
#include "platform/engine/desktop/paradox/ParadoxTable.h"

#include <QDir>
#include <QFileInfo>

namespace vandra::engine::desktop {

Format formatOfPath(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("db"))
        return Format::Paradox;
    if (suffix == QLatin1String("dbf"))
        return Format::DBase;
    if (suffix == QLatin1String("txt"))
        return Format::Ascii;
    return Format::Unknown;
}

QString extensionOf(Format format)
{
    switch (format) {
    case Format::Paradox: return QStringLiteral(".db");
    case Format::DBase: return QStringLiteral(".dbf");
    case Format::Ascii: return QStringLiteral(".txt");
    case Format::Unknown: break;
    }
    return {};
}

QString formatName(Format format)
{
    switch (format) {
    case Format::Paradox: return QStringLiteral("Paradox");
    case Format::DBase: return QStringLiteral("dBASE");
    case Format::Ascii: return QStringLiteral("ASCII");
    case Format::Unknown: break;
    }
    return QStringLiteral("unknown");
}

std::unique_ptr<TableFile> openTableFile(const QString &path, bool readOnly)
{
    switch (formatOfPath(path)) {
    case Format::Paradox: return openParadoxTable(path, readOnly);
    case Format::DBase: return openDbfTable(path, readOnly);
    case Format::Ascii: return openAsciiTable(path, readOnly);
    case Format::Unknown: break;
    }
    throw EDBEngineError(QStringLiteral("%1 is not a table file (expected .db, .dbf or .txt)").arg(QDir::toNativeSeparators(path)));
}

void createTableFile(const QString &path, Format format, const TableDesc &desc)
{
    switch (format) {
    case Format::Paradox: createParadoxTable(path, desc); return;
    case Format::DBase: createDbfTable(path, desc); return;
    case Format::Ascii: createAsciiTable(path, desc); return;
    case Format::Unknown: break;
    }
    throw EDBEngineError(QStringLiteral("Cannot create %1: unknown table type").arg(QDir::toNativeSeparators(path)));
}

void checkExpressionIndexes(Format format, const TableDesc &desc)
{
    int tags = 0;   // a production .MDX holds 47 tags; one that does not fit would only be kept in the sidecar
    for (const IndexDesc &ix : desc.indexes) {
        const bool expression = ix.options.testFlag(ixExpression) || !ix.expression.isEmpty();
        const QString label = ix.name.isEmpty() ? QStringLiteral("(primary)") : ix.name;
        if (!expression) {
            if (format == Format::DBase && dbf::DbfIndexFile::canHoldAsTag(ix, desc.fields, nullptr))
                ++tags;
            continue;
        }
        const QString text = ix.expression.trimmed();
        if (format != Format::DBase)
            throw EDBEngineError(QStringLiteral("Index %1 (expression %2): %3 tables have no expression indexes")
                                     .arg(label, text.isEmpty() ? QStringLiteral("none") : text, formatName(format)));
        if (text.isEmpty())
            throw EDBEngineError(QStringLiteral("Index %1: an expression index needs an expression").arg(label));
        if (!ix.fields.isEmpty())
            throw EDBEngineError(QStringLiteral("Index %1 (expression %2): an expression index has no field list (%3)")
                                     .arg(label, text, ix.fields));
        QString why;
        if (!dbf::DbfIndexFile::canHoldAsTag(ix, desc.fields, &why))
            throw EDBEngineError(QStringLiteral("Index %1 (expression %2) cannot be kept in a dBASE table: %3").arg(label, text, why));
        if (++tags > 47)
            throw EDBEngineError(QStringLiteral("Index %1 (expression %2): a dBASE production index holds 47 tags").arg(label, text));
    }
}

QStringList tableFileSet(const QString &path)
{
    const QFileInfo info(path);
    const QDir dir = info.absoluteDir();
    const QString base = info.completeBaseName();
    // Companions by format only: "Parts.dbt" belongs to "Parts.dbf", not to "Parts.db".
    const Format format = formatOfPath(path);
    QStringList companions;
    switch (format) {
    case Format::Paradox:
        companions = {QStringLiteral("px"), QStringLiteral("mb"), QStringLiteral("val"), QStringLiteral("tv"), QStringLiteral("fam")};
        break;
    case Format::DBase:
        companions = {QStringLiteral("dbt"), QStringLiteral("fpt"), QStringLiteral("mdx"), QStringLiteral("cdx")};
        break;
    case Format::Ascii: companions = {QStringLiteral("sch")}; break;
    case Format::Unknown: break;
    }
    QStringList files;
    for (const QString &entry : dir.entryList(QDir::Files)) {
        const QFileInfo e(dir.filePath(entry));
        if (e.completeBaseName().compare(base, Qt::CaseInsensitive) != 0)
            continue;
        const QString suffix = e.suffix().toLower();
        const bool secondaryIndex = format == Format::Paradox && suffix.size() == 3
                                    && (suffix[0] == QLatin1Char('x') || suffix[0] == QLatin1Char('y'))
                                    && suffix[1].isLetterOrNumber() && suffix[2].isLetterOrNumber();
        if (companions.contains(suffix) || secondaryIndex)
            files << e.filePath();
    }
    if (fs::exists(sidecarPath(path)))
        files << sidecarPath(path);
    if (fs::exists(path))
        files.prepend(path);
    return files;
}

void deleteTableFiles(const QString &path)
{
    // Companions first: a table file without its memo file would be left unreadable.
    const QStringList files = tableFileSet(path);
    for (qsizetype i = files.size() - 1; i >= 0; --i)
        fs::remove(files[i]);
}

} // namespace vandra::engine::desktop
