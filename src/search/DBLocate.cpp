#include "search/DBLocate.h"

#include "platform/data/DataSet.h"

#include <QKeyEvent>

TCustomDBLocate::TCustomDBLocate(QWidget *owner) : TDBSearch(owner) {}

TCustomDBLocate::~TCustomDBLocate() = default;

void TCustomDBLocate::locate()
{
    TDataSource *source = GetDataSource();
    if (text().isEmpty() || !source || !source->DataSet())
        return;
    bool found = false;
    try {
        found = source->DataSet()->Locate(GetSearchField(), QVariant(text()), FLocateOptions);
    } catch (...) {
        // Whatever the locate raised, the user sees a miss: the edit's contract.
        found = false;
    }
    if (!found)
        DoSearchNotFound();
}

void TCustomDBLocate::KeyDown(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        locate();
    TDBSearch::KeyDown(event);
}

TDBLocate::TDBLocate(QWidget *owner) : TCustomDBLocate(owner) {}

TDBLocate::~TDBLocate() = default;
