/*
 * Works out which code page applies to a table and keeps the settings behind that choice.
 * Per-table choices persist in the table's sidecar, while per-folder ones live in a process-wide
 * map guarded by g_lock. Zero means "not set" throughout, which is what lets chooseCodePage() fall
 * from one level to the next.
 */
#include "platform/engine/TableCodePage.h"

#include "platform/core/CodePage.h"
#include "platform/core/Exception.h"
#include "platform/engine/TableSidecar.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

namespace vandra::engine {

namespace {

QMutex g_lock;
QHash<QString, int> g_folders;

// Relative and untidy spellings of a path, such as "data/./x" and "data/x", give one key. Symbolic
// links are not resolved.
QString folderKey(const QString &folder) { return QDir::cleanPath(QFileInfo(folder).absoluteFilePath()); }

// "DB" + code page + country ("DB866RU0", "DB437US0") or "DBWIN..." (Windows ANSI).
int codePageForDriverName(const QString &name)
{
    if (name.size() < 5 || !name.startsWith(QLatin1String("DB")))
        return 0;
    if (name.mid(2, 3) == QLatin1String("WIN"))
        return 1252;
    bool ok = false;
    const int cp = name.mid(2, 3).toInt(&ok);
    return ok ? cp : 0;
}

} // namespace

int codePageFromSetting(const QString &setting)
{
    const QString s = setting.trimmed();
    int cp = 0;
    bool ok = false;
    const int n = s.toInt(&ok);
    if (ok)
        cp = n;
    else if (s.startsWith(QLatin1String("cp"), Qt::CaseInsensitive) && s.mid(2).toInt(&ok) > 0 && ok)
        cp = s.mid(2).toInt();
    else if (s.compare(QLatin1String("ANSI"), Qt::CaseInsensitive) == 0)
        cp = 1252;
    else if (s.compare(QLatin1String("ASCII"), Qt::CaseInsensitive) == 0 || s.compare(QLatin1String("OEM"), Qt::CaseInsensitive) == 0)
        cp = 437;
    else {
        // Upper-cased because the driver name test is case-sensitive: "db866ru0" gives 866.
        cp = codePageForDriverName(s.toUpper());
    }
    if (cp <= 0 || !isKnownCodePage(cp))
        throw EDBEngineError(QStringLiteral("LANGDRIVER %1 names no code page the engine knows").arg(setting));
    return cp;
}

void setFolderCodePage(const QString &folder, int codePage)
{
    QMutexLocker lock(&g_lock);
    if (codePage)
        g_folders.insert(folderKey(folder), codePage);
    else
        g_folders.remove(folderKey(folder));
}

int folderCodePage(const QString &folder)
{
    QMutexLocker lock(&g_lock);
    return g_folders.value(folderKey(folder), 0);
}

void setTableCodePage(const QString &tablePath, int codePage)
{
    if (codePage && !isKnownCodePage(codePage))
        throw EDBEngineError(QStringLiteral("%1: code page %2 is not supported").arg(tablePath).arg(codePage));
    TableSidecar sc;
    // Read before writing so that the sidecar's other settings are carried over.
    readSidecar(tablePath, &sc);
    sc.codePage = codePage;
    writeSidecar(tablePath, sc);
}

int tableCodePage(const QString &tablePath)
{
    TableSidecar sc;
    return readSidecar(tablePath, &sc) ? sc.codePage : 0;
}

int chooseCodePage(const QString &tablePath, int headerCodePage)
{
    // The table's own setting beats its header, so a wrong header can be overridden; with no
    // sidecar setting, header 866 beats folder 1251.
    if (const int t = tableCodePage(tablePath))
        return t;
    if (headerCodePage > 0)
        return headerCodePage;
    if (const int f = folderCodePage(QFileInfo(tablePath).absolutePath()))
        return f;
    return packageCodePage();
}

} // namespace vandra::engine
