// TDBLocate, the locate edit: Enter (with any shift state) locates the first record of the data
// source's dataset whose SearchField matches the edit's text, with LocateOptions, through the
// dataset's Locate, which the engine runs over the whole table. A miss, or any error of the locate
// (an unknown field, a closed dataset, a value that does not convert), fires OnSearchNotFound; no
// error leaves the edit. Enter then goes on to the edit's normal handling (OnKeyDown, and a dialog's
// default button if there is one).
#pragma once

#include "platform/data/DataEnums.h"
#include "search/DBSearch.h"

class VANDRA_EXPORT TCustomDBLocate : public TDBSearch
{
    Q_OBJECT

public:
    explicit TCustomDBLocate(QWidget *owner = nullptr);
    ~TCustomDBLocate() override;

    TLocateOptions GetLocateOptions() const { return FLocateOptions; }
    void SetLocateOptions(TLocateOptions Value) { FLocateOptions = Value; }
    TLocateOptions LocateOptions() const { return FLocateOptions; }

protected:
    void KeyDown(QKeyEvent *event) override;

private:
    void locate();
    TLocateOptions FLocateOptions;
};

class VANDRA_EXPORT TDBLocate : public TCustomDBLocate
{
    Q_OBJECT
    Q_PROPERTY(VandraData::TLocateOptions LocateOptions READ GetLocateOptions WRITE SetLocateOptions STORED true)

public:
    explicit TDBLocate(QWidget *owner = nullptr);
    ~TDBLocate() override;

    using TCustomDBSearch::OnSearchNotFound;
};
