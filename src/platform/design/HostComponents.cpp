/*
 * Lists four data-access classes and registers those whose names are still free, so an earlier
 * registration keeps its factory and repeated calls add nothing.
 */
#include "platform/design/HostComponents.h"

#include "platform/data/DataSource.h"
#include "platform/data/Database.h"
#include "platform/data/Query.h"
#include "platform/data/Table.h"

namespace vandra::design {

QList<TComponentClass> hostComponentClasses()
{
    return {TComponentClass::of<TDataSource>(), TComponentClass::of<TTable>(), TComponentClass::of<TQuery>(),
            TComponentClass::of<TDatabase>()};
}

void registerHostComponents()
{
    for (const TComponentClass &c : hostComponentClasses())
        if (!isComponentClassRegistered(c.Name))
            registerComponentFactory(c.Name, c.Meta, c.Factory);
}

} // namespace vandra::design
