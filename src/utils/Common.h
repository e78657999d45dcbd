// Helpers shared by applications and the package's forms: the close check of a form that edits data
// with cached updates, the engine's network user name, and the two list-box helpers the structure
// editor moves field names with. Main thread only.
#pragma once

#include "platform/core/CloseAction.h"
#include "platform/core/vandra_export.h"

#include <QString>
#include <QVector>

class QListWidget;
class TDatabase;
class TDBDataSet;

// Tries to write the cached updates of `DataSets` through `Database` (one transaction). On success the
// form may close and be freed (caFree). When writing fails the error itself is not shown: the user is
// asked "Data write to table fail, close anyway ?" and OK gives caFree, Cancel (or Escape) caNone, which
// keeps the form open with its pending updates.
VANDRA_EXPORT TCloseAction CloseDetailCheck(TDatabase *Database, const QVector<TDBDataSet *> &DataSets);

// The user name the engine works under (at most 14 characters). An engine refusal is raised as
// EDBEngineError.
VANDRA_EXPORT QString GetDBNetUserName();

// Appends the selected items of `Source`, in their order, after the items of `Dest`, then deletes them
// from `Source`. Item data is not carried over; `Dest`'s selection is left as it was.
VANDRA_EXPORT void MoveDataList(QListWidget *Source, QListWidget *Dest);

// Selects every item of `ListBox`, first to last; a single-selection list ends with its last item
// selected.
VANDRA_EXPORT void SelectAll(QListWidget *ListBox);
