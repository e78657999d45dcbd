// TDBDlg, the common base of the package's data dialog components (the incremental-search, locate,
// lookup and date dialogs): a non-visual component with one data-source reference, which each
// descendant publishes (or not) as its DataSource.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/vandra_export.h"
#include "platform/data/DataSource.h"

class VANDRA_EXPORT TDBDlg : public TComponent
{
    Q_OBJECT

public:
    explicit TDBDlg(QObject *owner = nullptr);
    ~TDBDlg() override;

protected:
    // Not owned. It reads as null once the data source is destroyed.
    TComponentRef<TDataSource> FDataSource;
};

namespace vandra::search {
// The checks every data dialog makes before it shows anything: "DataSource not set" without a data
// source, "DataSet in DataSource not Set" without a dataset. Returns the dataset.
VANDRA_EXPORT TDataSet *checkedDataSet(TDataSource *source);
} // namespace vandra::search
