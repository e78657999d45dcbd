#include "registry/ZoltReg.h"

#include "platform/design/DesignRegistry.h"

#include "editdate/DBDateDialog.h"
#include "editdate/DBEditBtn.h"
#include "editdate/DBEditDateDlg.h"
#include "editdate/DateDialog.h"
#include "editdate/EditBtn.h"
#include "querybuilder/QBuilder.h"

namespace ZoltReg {

void Register()
{
    using vandra::design::RegisterComponentEditor;
    using vandra::design::RegisterComponents;
    using vandra::design::RegisterPropertyEditor;

    RegisterComponents(QStringLiteral("Bonus"), {
        TComponentClass::of<TDateDialog>(),
        TComponentClass::of<TEditBtn>(),
    });
    RegisterComponents(QStringLiteral("Vandra"), {
        TComponentClass::of<TQBuilder>(),
        TComponentClass::of<TThreadQuery>(),
        TComponentClass::of<TDBDateDialog>(),
        TComponentClass::of<TDBEditBtn>(),
        TComponentClass::of<TDBEditDateDlg>(),
    });

    const QMetaObject *qb = &TQBuilder::staticMetaObject;
    RegisterPropertyEditor<TQBDatabaseNameProperty>(QStringLiteral("QString"), qb, "DatabaseName");
    RegisterPropertyEditor<TQBSQLProperty>(QStringLiteral("TStrings"), qb, "SQLList");
    RegisterPropertyEditor<TQBFileAliasProperty>(QStringLiteral("QString"), qb, "FileAlias");
    RegisterPropertyEditor<TQBFileNameProperty>(QStringLiteral("QString"), qb, "FileName");
    RegisterPropertyEditor<TQBTablesProperty>(QStringLiteral("TStringList"), qb, "Tables");
}

} // namespace ZoltReg
