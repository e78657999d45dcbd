// Enumerations of the data-access layer, with the host's names and values in the host's order. They
// live in one moc-processed namespace (so they are Q_ENUMs with names for the property system) and are
// brought into the global namespace, where the host's code expects them.
#pragma once

#include "platform/core/vandra_export.h"

#include <QFlags>
#include <QMetaType>
#include <QObject>

namespace VandraData {
Q_NAMESPACE_EXPORT(VANDRA_EXPORT)

enum TDataSetState {
    dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue, dsOldValue,
    dsCurValue
};
Q_ENUM_NS(TDataSetState)

// What a dataset tells its data sources and data links.
enum TDataEvent {
    deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange, deUpdateRecord,
    deUpdateState, deCheckBrowseMode, dePropertyChange, deFieldListChange, deFocusControl
};
Q_ENUM_NS(TDataEvent)

enum TLocateOption { loCaseInsensitive = 0x1, loPartialKey = 0x2 };
Q_DECLARE_FLAGS(TLocateOptions, TLocateOption)
Q_FLAG_NS(TLocateOptions)

enum TTableType { ttDefault, ttParadox, ttDBase, ttASCII };
Q_ENUM_NS(TTableType)

// Where a field's value comes from: a column of the record, the dataset's OnCalcFields, or a record of
// another dataset found through key fields.
enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc };
Q_ENUM_NS(TFieldKind)

// How a text Filter compares strings.
enum TFilterOption { foCaseInsensitive = 0x1, foNoPartialCompare = 0x2 };
Q_DECLARE_FLAGS(TFilterOptions, TFilterOption)
Q_FLAG_NS(TFilterOptions)

// State of a record in the cache of a dataset with cached updates.
enum TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };
Q_ENUM_NS(TUpdateStatus)

} // namespace VandraData

Q_DECLARE_OPERATORS_FOR_FLAGS(VandraData::TLocateOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(VandraData::TFilterOptions)

using VandraData::TDataSetState;
using VandraData::TDataEvent;
using VandraData::TLocateOption;
using VandraData::TLocateOptions;
using VandraData::TTableType;
using VandraData::TFieldKind;
using VandraData::TFilterOption;
using VandraData::TFilterOptions;
using VandraData::TUpdateStatus;
using enum VandraData::TDataSetState;
using enum VandraData::TDataEvent;
using enum VandraData::TLocateOption;
using enum VandraData::TTableType;
using enum VandraData::TFieldKind;
using enum VandraData::TFilterOption;
using enum VandraData::TUpdateStatus;
