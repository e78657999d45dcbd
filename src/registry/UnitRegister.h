// The registration procedures of the package's units besides ZoltReg. DBKeyCombo's puts TDBKeyCombo
// on the page "Custom" and DBEditDateDlg's puts TDBEditDateDlg on "Vandra" a second time; every other
// unit that defines a component has one that does nothing, so a design tool may call them all.
#pragma once

#include "platform/core/vandra_export.h"

namespace DBKeyCombo { VANDRA_EXPORT void Register(); }
namespace DBEditDateDlg { VANDRA_EXPORT void Register(); }

namespace DateDialog { VANDRA_EXPORT void Register(); }
namespace DBDlg { VANDRA_EXPORT void Register(); }
namespace DBDateDialog { VANDRA_EXPORT void Register(); }
namespace DBEditBtn { VANDRA_EXPORT void Register(); }
namespace DBStatus { VANDRA_EXPORT void Register(); }
namespace EditBtn { VANDRA_EXPORT void Register(); }
namespace FindWin { VANDRA_EXPORT void Register(); }
namespace QBuilder { VANDRA_EXPORT void Register(); }
namespace TblStruc { VANDRA_EXPORT void Register(); }
namespace DBSearch { VANDRA_EXPORT void Register(); }
namespace DBLocate { VANDRA_EXPORT void Register(); }
namespace DBInc { VANDRA_EXPORT void Register(); }
namespace DBIncDialog { VANDRA_EXPORT void Register(); }
namespace DBLocateDialog { VANDRA_EXPORT void Register(); }
namespace DBLookupDialog { VANDRA_EXPORT void Register(); }
namespace DBEditLctDlg { VANDRA_EXPORT void Register(); }
namespace DBEditLkDlg { VANDRA_EXPORT void Register(); }
namespace DBButton { VANDRA_EXPORT void Register(); }
namespace DMVandra { VANDRA_EXPORT void Register(); }
namespace RPanel { VANDRA_EXPORT void Register(); }
namespace Stack { VANDRA_EXPORT void Register(); }
