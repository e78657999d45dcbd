#include "platform/core/Package.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QResource>

#include <dlfcn.h>

// Q_INIT_RESOURCE must be used outside any namespace. The built-in resources live in a static module;
// without this reference the linker would drop them from executables that link the module directly.
static void initBuiltInResources() { Q_INIT_RESOURCE(vandra_core); }

namespace vandra {

namespace {

int g_startCount = 0;
QString g_localized;
const QString kMountPoint = QStringLiteral("/l10n");

QString findLocalized(const QString &folder)
{
    if (folder.isEmpty())
        return {};
    const QDir dir(folder);
    const QString name = QLocale().name();              // "de_DE"
    QStringList candidates{QStringLiteral("vandra_%1.rcc").arg(name)};
    const QString lang = name.section(QLatin1Char('_'), 0, 0);
    if (lang != name)
        candidates << QStringLiteral("vandra_%1.rcc").arg(lang);
    for (const QString &c : candidates)
        if (QFileInfo f(dir.filePath(c)); f.isFile())
            return f.absoluteFilePath();
    return {};
}

} // namespace

QString packageModuleFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&packageModuleFolder), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

QString packageStartupIn(const QString &folder)
{
    if (g_startCount++ > 0)
        return g_localized;
    initBuiltInResources();
    const QString file = findLocalized(folder);
    // A damaged localized file is ignored: the built-in resources still serve.
    if (!file.isEmpty() && QResource::registerResource(file, kMountPoint))
        g_localized = file;
    return g_localized;
}

void packageStartup() { packageStartupIn(packageModuleFolder()); }

void packageShutdown()
{
    if (g_startCount == 0 || --g_startCount > 0)
        return;
    if (!g_localized.isEmpty()) {
        QResource::unregisterResource(g_localized, kMountPoint);
        g_localized.clear();
    }
}

QString localizedResourceFile() { return g_localized; }

QString packageResource(const QString &name)
{
    if (!g_localized.isEmpty()) {
        const QString localized = QStringLiteral(":/l10n/vandra/") + name;
        if (QFileInfo::exists(localized))
            return localized;
    }
    return QStringLiteral(":/vandra/") + name;
}

} // namespace vandra
