#include "registry/UnitRegister.h"

#include "platform/design/DesignRegistry.h"

#include "editdate/DBEditDateDlg.h"
#include "search/DBKeyCombo.h"

namespace DBKeyCombo {
void Register() { vandra::design::RegisterComponents(QStringLiteral("Custom"), {TComponentClass::of<TDBKeyCombo>()}); }
} // namespace DBKeyCombo

namespace DBEditDateDlg {
void Register() { vandra::design::RegisterComponents(QStringLiteral("Vandra"), {TComponentClass::of<TDBEditDateDlg>()}); }
} // namespace DBEditDateDlg

// The units below register nothing of their own: their classes are registered by ZoltReg, or by no
// one (bases, and components offered to code only).
namespace DateDialog { void Register() {} }
namespace DBDlg { void Register() {} }
namespace DBDateDialog { void Register() {} }
namespace DBEditBtn { void Register() {} }
namespace DBStatus { void Register() {} }
namespace EditBtn { void Register() {} }
namespace FindWin { void Register() {} }
namespace QBuilder { void Register() {} }
namespace TblStruc { void Register() {} }
namespace DBSearch { void Register() {} }
namespace DBLocate { void Register() {} }
namespace DBInc { void Register() {} }
namespace DBIncDialog { void Register() {} }
namespace DBLocateDialog { void Register() {} }
namespace DBLookupDialog { void Register() {} }
namespace DBEditLctDlg { void Register() {} }
namespace DBEditLkDlg { void Register() {} }
namespace DBButton { void Register() {} }
namespace DMVandra { void Register() {} }
namespace RPanel { void Register() {} }
namespace Stack { void Register() {} }
