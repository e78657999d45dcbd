// The "Utilities" page of the demo.
#include "DemoPages.h"

namespace demo {

QWidget *createUtilitiesPage(QWidget *parent)
{
    return placeholderPage(parent, QStringLiteral("Utilities"),
                           QStringLiteral("The string stack, engine progress reports, the data-module dataset opener, the window finder, the proportional panel and the data-aware button."));
}

} // namespace demo
