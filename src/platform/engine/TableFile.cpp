#include "platform/engine/TableFile.h"

#include <QDir>
#include <QFileInfo>

namespace vandra::engine {

IndexOrder::~IndexOrder() = default;
TableFile::~TableFile() = default;

QStringList companionFiles(const QString &tablePath, const std::function<bool(const QString &suffix)> &matches)
{
    const QFileInfo table(tablePath);
    const QString base = table.completeBaseName();
    QStringList out;
    for (const QString &entry : table.absoluteDir().entryList(QDir::Files | QDir::Hidden)) {
        const QFileInfo e(entry);
        if (entry.compare(table.fileName(), Qt::CaseInsensitive) != 0 && e.completeBaseName().compare(base, Qt::CaseInsensitive) == 0
            && matches(e.suffix().toLower()))
            out << table.absoluteDir().filePath(entry);
    }
    return out;
}

QString unmaintainedIndexReason(const QString &tablePath, const QString &indexFile, const QString &what)
{
    return QStringLiteral("Table %1 is open read-only: its %2 %3 is not kept up to date by this engine, and a write would "
                          "leave it describing records that are no longer there")
        .arg(QDir::toNativeSeparators(tablePath), what, QDir::toNativeSeparators(indexFile));
}

} // namespace vandra::engine
