#include "registry/ZoltReg.h"

#include "platform/design/DesignRegistry.h"

#include "editdate/DBDateDialog.h"
#include "editdate/DBEditBtn.h"
#include "editdate/DBEditDateDlg.h"
#include "editdate/DateDialog.h"
#include "editdate/EditBtn.h"
#include "querybuilder/QBuilder.h"
#include "search/AllPropEditor.h"
#include "search/DBEditLkDlg.h"
#include "search/DBInc.h"
#include "search/DBIncDialog.h"
#include "search/DBKeyCombo.h"
#include "search/DBLocate.h"
#include "search/DBLocateDialog.h"
#include "search/DBLookupDialog.h"
#include "tablestruct/TblStruc.h"
#include "tablestruct/TblStrucProperty.h"
#include "utils/DBButton.h"
#include "utils/DBStatus.h"
#include "utils/DMVandra.h"
#include "utils/FindWin.h"
#include "utils/RPanel.h"
#include "utils/Stack.h"

namespace ZoltReg {

void Register()
{
    using vandra::design::RegisterComponentEditor;
    using vandra::design::RegisterComponents;
    using vandra::design::RegisterPropertyEditor;

    RegisterComponents(QStringLiteral("Bonus"), {
        TComponentClass::of<TStack>(),
        TComponentClass::of<TDateDialog>(),
        TComponentClass::of<TEditBtn>(),
        TComponentClass::of<TFindWindow>(),
        TComponentClass::of<TRPanel>(),
    });
    RegisterComponents(QStringLiteral("Vandra"), {
        TComponentClass::of<TQBuilder>(),
        TComponentClass::of<TThreadQuery>(),
        TComponentClass::of<TDBDateDialog>(),
        TComponentClass::of<TDBEditBtn>(),
        TComponentClass::of<TDBStatus>(),
        TComponentClass::of<TTblStruc>(),
        TComponentClass::of<TDBKeyCombo>(),
        TComponentClass::of<TDBLocate>(),
        TComponentClass::of<TDBInc>(),
        TComponentClass::of<TDBIncDialog>(),
        TComponentClass::of<TDBLocateDialog>(),
        TComponentClass::of<TDBLookupDialog>(),
        TComponentClass::of<TDBButton>(),
        TComponentClass::of<TDBEditLkDlg>(),
        TComponentClass::of<TDBEditDateDlg>(),
        TComponentClass::of<TDMVandra>(),
    });

    const QString string = QStringLiteral("QString");
    const QMetaObject *qb = &TQBuilder::staticMetaObject;
    RegisterPropertyEditor<TQBDatabaseNameProperty>(string, qb, "DatabaseName");
    RegisterPropertyEditor<TQBSQLProperty>(QStringLiteral("TStrings"), qb, "SQLList");
    RegisterPropertyEditor<TQBFileAliasProperty>(string, qb, "FileAlias");
    RegisterPropertyEditor<TQBFileNameProperty>(string, qb, "FileName");
    RegisterPropertyEditor<TQBTablesProperty>(QStringLiteral("TStringList"), qb, "Tables");
    RegisterPropertyEditor<TFieldIndexStrucProperty>(QStringLiteral("TFieldStruc"), &TTblStruc::staticMetaObject, "Fields");
    RegisterPropertyEditor<TFieldIndexStrucProperty>(QStringLiteral("TIndexStruc"), &TTblStruc::staticMetaObject, "Indexes");
    RegisterPropertyEditor<TDBFieldProperty>(string, &TDBLocate::staticMetaObject, "SearchField");
    RegisterPropertyEditor<TDBFieldProperty>(string, &TDBInc::staticMetaObject, "SearchField");
    RegisterPropertyEditor<TDBFieldProperty>(string, &TDBKeyCombo::staticMetaObject, "IniField");
    RegisterPropertyEditor<TDBFieldProperty>(string, &TDBIncDialog::staticMetaObject, "IniField");
    RegisterPropertyEditor<TDBFieldProperty>(string, &TDBLocateDialog::staticMetaObject, "IniField");
    RegisterPropertyEditor<TSearchFieldProperty>(string, &TDBLookupDialog::staticMetaObject, "IniField");
    RegisterPropertyEditor<TDBFieldProperty>(string, &TDBLookupDialog::staticMetaObject, "FieldName");
    RegisterPropertyEditor<TSearchFieldProperty>(string, &TDBLookupDialog::staticMetaObject, "SearchField");

    RegisterComponentEditor<TPreviewDlgEditor>(&TDBLookupDialog::staticMetaObject);
    RegisterComponentEditor<TPreviewDlgEditor>(&TDBLocateDialog::staticMetaObject);
    RegisterComponentEditor<TPreviewDlgEditor>(&TDBIncDialog::staticMetaObject);

    RegisterPropertyEditor<TDBFieldProperty>(string, &TDBEditLkDlg::staticMetaObject, "IniField");
    RegisterPropertyEditor<TDBFieldProperty>(string, &TDBEditLkDlg::staticMetaObject, "KeyField");
    RegisterPropertyEditor<TSearchFieldProperty>(string, &TDBEditLkDlg::staticMetaObject, "SearchField");
}

} // namespace ZoltReg
