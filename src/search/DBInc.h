// TDBInc, the incremental search edit: after every change of its text (typed or assigned) it moves a
// table to the nearest record on the index over SearchField (FindNearest: one seek of the engine,
// whatever the table's size), first ordering the table on SearchField when it is not already (an
// empty SearchField is the primary order). A dataset that is not a table is refused with
// "Incremental Searching only support TTable type"; the errors of the order change and of the seek
// are the data layer's.
//
// A change made by typing shows its error in the application's error box; SetText runs the same
// positioning and lets the error reach the caller.
#pragma once

#include "search/DBSearch.h"

class VANDRA_EXPORT TCustomDBInc : public TDBSearch
{
    Q_OBJECT

public:
    explicit TCustomDBInc(QWidget *owner = nullptr);
    ~TCustomDBInc() override;

    // Sets the text from code and positions the table as typing would; errors propagate.
    void SetText(const QString &Value);

    // The change step: fires OnChange, then positions the table.
    void Change() override;
};

class VANDRA_EXPORT TDBInc : public TCustomDBInc
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ text WRITE SetText)

public:
    explicit TDBInc(QWidget *owner = nullptr);
    ~TDBInc() override;
};
