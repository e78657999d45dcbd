#include "search/DBSearch.h"

#include "search/Guarded.h"

#include <QKeyEvent>

TCustomDBSearch::TCustomDBSearch(QWidget *owner) : QLineEdit(owner)
{
    initComponent(owner);
    setText(QString());
}

TCustomDBSearch::~TCustomDBSearch() { releaseComponent(); }

void TCustomDBSearch::DoSearchNotFound()
{
    if (OnSearchNotFound)
        OnSearchNotFound(this);
}

void TCustomDBSearch::keyPressEvent(QKeyEvent *event)
{
    vandra::search::guarded([&] { KeyDown(event); });
}

void TCustomDBSearch::KeyDown(QKeyEvent *event)
{
    int key = event->key();
    if (OnKeyDown)
        OnKeyDown(this, key, event->modifiers());
    if (key == 0) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

TDBSearch::TDBSearch(QWidget *owner) : TCustomDBSearch(owner) {}

TDBSearch::~TDBSearch() = default;
