// The "Query builder" page of the demo.
#include "DemoPages.h"

namespace demo {

QWidget *createQueryBuilderPage(QWidget *parent)
{
    return placeholderPage(parent, QStringLiteral("Query builder"),
                           QStringLiteral("Design a SELECT statement over the sample tables, save it under a description, pick a saved query and answer its variables; the query then opens on a worker thread."));
}

} // namespace demo
