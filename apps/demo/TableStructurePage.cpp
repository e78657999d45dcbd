// The "Table structure" page of the demo.
#include "DemoPages.h"

namespace demo {

QWidget *createTableStructurePage(QWidget *parent)
{
    return placeholderPage(parent, QStringLiteral("Table structure"),
                           QStringLiteral("Define fields and indexes, import the structure of an existing table and create new Paradox, dBASE and ASCII tables in the sample folder."));
}

} // namespace demo
