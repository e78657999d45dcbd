// The "Editors" page of the demo.
#include "DemoPages.h"

namespace demo {

QWidget *createEditorsPage(QWidget *parent)
{
    return placeholderPage(parent, QStringLiteral("Editors"),
                           QStringLiteral("Edits with an ellipsis button, the calendar date picker and the date dialogs, plain and data-aware."));
}

} // namespace demo
