// The link of a detail dataset to its master's data source (TTable.MasterSource, TQuery.DataSource):
// it tells the detail whenever the master stands on another record, opens or closes, or one of the
// linked master fields changes.
#pragma once

#include "platform/data/DataSource.h"

#include <QStringList>
#include <functional>

namespace vandra::data {

class VANDRA_EXPORT MasterDataLink : public TDataLink
{
public:
    // `changed` runs on every such change; `fields` ("A;B") are the master fields that matter for a
    // field change (empty = any field).
    std::function<void()> changed;
    QStringList fields;

protected:
    void ActiveChanged() override { notify(); }
    void DataSetChanged() override { notify(); }
    void DataSetScrolled(int) override { notify(); }
    void RecordChanged(TField *field) override;
    void CheckBrowseMode() override {}

private:
    void notify()
    {
        if (changed)
            changed();
    }
};

} // namespace vandra::data
