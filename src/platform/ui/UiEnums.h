// Enumerations of the data-aware controls, with the host's names and values in the host's order. Like
// the data layer's enumerations they live in one moc-processed namespace (Q_ENUMs with names for the
// property system and form files) and are brought into the global namespace.
#pragma once

#include "platform/core/vandra_export.h"

#include <QFlags>
#include <QObject>

namespace VandraUi {
Q_NAMESPACE_EXPORT(VANDRA_EXPORT)

// Options of TDBGrid. dgColLines and dgRowLines both draw the cell lines (the view has one switch for
// both); dgAlwaysShowEditor and dgAlwaysShowSelection are kept for form files and have no effect.
enum TDBGridOption {
    dgEditing = 0x1, dgAlwaysShowEditor = 0x2, dgTitles = 0x4, dgIndicator = 0x8, dgColumnResize = 0x10,
    dgColLines = 0x20, dgRowLines = 0x40, dgTabs = 0x80, dgRowSelect = 0x100, dgAlwaysShowSelection = 0x200,
    dgConfirmDelete = 0x400, dgCancelOnExit = 0x800, dgMultiSelect = 0x1000
};
Q_DECLARE_FLAGS(TDBGridOptions, TDBGridOption)
Q_FLAG_NS(TDBGridOptions)

// csDefault: the grid makes its columns from the visible fields of its dataset and remakes them when
// the dataset's layout changes. csCustomized: the columns were added in code or loaded from a form
// file (persistent columns) and stay as they are.
enum TDBGridColumnsState { csDefault, csCustomized };
Q_ENUM_NS(TDBGridColumnsState)

// Buttons of TDBNavigator, in the host's order. Each is one bit, so that a TButtonSet (VisibleButtons)
// holds any of them and BtnClick(nbFirst) names one.
enum TNavigateBtn {
    nbFirst = 0x1, nbPrior = 0x2, nbNext = 0x4, nbLast = 0x8, nbInsert = 0x10, nbDelete = 0x20,
    nbEdit = 0x40, nbPost = 0x80, nbCancel = 0x100, nbRefresh = 0x200
};
Q_DECLARE_FLAGS(TButtonSet, TNavigateBtn)
Q_FLAG_NS(TButtonSet)

} // namespace VandraUi

Q_DECLARE_OPERATORS_FOR_FLAGS(VandraUi::TDBGridOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(VandraUi::TButtonSet)

using VandraUi::TDBGridOption;
using VandraUi::TDBGridOptions;
using VandraUi::TDBGridColumnsState;
using enum VandraUi::TDBGridOption;
using enum VandraUi::TDBGridColumnsState;
using VandraUi::TNavigateBtn;
using VandraUi::TButtonSet;
using enum VandraUi::TNavigateBtn;
