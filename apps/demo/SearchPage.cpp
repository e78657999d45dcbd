// The "Search" page of the demo.
#include "DemoPages.h"

namespace demo {

QWidget *createSearchPage(QWidget *parent)
{
    return placeholderPage(parent, QStringLiteral("Search"),
                           QStringLiteral("Choose a sort key, locate records and search incrementally as you type, and open the incremental search, locate and lookup dialogs over a grid."));
}

} // namespace demo
