#include "querybuilder/QBListMove.h"

#include <QListWidget>

namespace vandra::qb {

void MoveBetweenLists(QListWidget *source, QListWidget *dest, TQBMove which)
{
    if (which == TQBMove::All) {
        // The builder's "all" buttons leave the destination with the source's items first and its
        // own after them.
        QStringList items;
        for (int i = 0; i < source->count(); ++i)
            items << source->item(i)->text();
        for (int i = 0; i < dest->count(); ++i)
            items << dest->item(i)->text();
        source->clear();
        dest->clear();
        dest->addItems(items);
        return;
    }
    QList<int> rows;
    for (int i = 0; i < source->count(); ++i)
        if (source->item(i)->isSelected())
            rows << i;
    if (rows.isEmpty())
        return;
    for (int r : rows)
        dest->addItem(source->item(r)->text());
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        delete source->takeItem(*it);
}

} // namespace vandra::qb
