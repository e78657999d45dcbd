#include "registry/VandraPackage.h"

#include "platform/core/Package.h"
#include "registry/UnitRegister.h"
#include "registry/ZoltReg.h"

#include <QFileInfo>

// Q_INIT_RESOURCE must be used outside any namespace; without the reference the linker drops the
// palette images from executables that link the module directly.
static void initPaletteResources() { Q_INIT_RESOURCE(vandra_registry); }

namespace vandra::registry {

QString packageDescription() { return QStringLiteral("Vandra database components: query builder, table structure, search and lookup"); }

QString paletteImagePath(const QString &className)
{
    initPaletteResources();
    return packageResource(QStringLiteral("palette/%1.png").arg(className.toUpper()));
}

QImage paletteImage(const QString &className)
{
    const QString path = paletteImagePath(className);
    return QFileInfo::exists(path) ? QImage(path) : QImage();
}

void RegisterPackage()
{
    ZoltReg::Register();
    // The units' own procedures, in the package's unit order.
    DateDialog::Register();
    DBDlg::Register();
    DBKeyCombo::Register();
    DBDateDialog::Register();
    DBEditBtn::Register();
    DBStatus::Register();
    EditBtn::Register();
    FindWin::Register();
    QBuilder::Register();
    TblStruc::Register();
    DBSearch::Register();
    DBLocate::Register();
    DBInc::Register();
    DBIncDialog::Register();
    DBLocateDialog::Register();
    DBLookupDialog::Register();
    DBEditLctDlg::Register();
    DBEditLkDlg::Register();
    DBEditDateDlg::Register();
    DBButton::Register();
    DMVandra::Register();
    RPanel::Register();
    Stack::Register();
}

TPackageModule::TPackageModule()
{
    initPaletteResources();
    packageStartup();
}

TPackageModule::TPackageModule(const QString &folder)
{
    initPaletteResources();
    packageStartupIn(folder);
}

TPackageModule::~TPackageModule() { packageShutdown(); }

QString TPackageModule::LocalizedFile() const { return localizedResourceFile(); }

} // namespace vandra::registry
