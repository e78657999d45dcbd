#include "support/SampleData.h"
#include "support/EngineDescs.h"

#include "platform/core/Exception.h"
#include "platform/engine/Driver.h"

#include <QDate>
#include <QDir>

namespace vandra::test {

using namespace vandra::engine;

namespace {

// A small deterministic generator, so every run writes the same data.
struct Lcg {
    quint32 state;
    quint32 next() { return state = state * 1103515245u + 12345u, (state >> 8) & 0xFFFFFF; }
    int below(int n) { return int(next() % quint32(n)); }
};

const char *const kAdjectives[] = {"Steel", "Brass", "Copper", "Nylon", "Oak", "Rubber", "Glass", "Carbon", "Alloy", "Ceramic"};
const char *const kNouns[] = {"Bolt", "Washer", "Hinge", "Bracket", "Gear", "Spring", "Valve", "Pulley", "Bearing", "Clamp", "Flange", "Gasket"};
const char *const kCompanies[] = {"Atlas", "Borealis", "Cascade", "Delta", "Evergreen", "Fjord", "Granite", "Harbor", "Iris", "Juniper",
                                  "Keystone", "Lumen", "Meridian", "Northwind", "Orchard", "Pioneer"};
const char *const kKinds[] = {"Trading", "Supply", "Works", "Outfitters", "& Sons", "Industries"};
struct City {
    const char *name, *country;
    int population;
};
const City kCities[] = {{"Amsterdam", "Netherlands", 921402}, {"Berlin", "Germany", 3677472}, {"Bergen", "Norway", 289330},
                        {"Chicago", "USA", 2665039},         {"Dublin", "Ireland", 592713},   {"Gdansk", "Poland", 486022},
                        {"Lisbon", "Portugal", 545796},      {"Lyon", "France", 522228},      {"Montreal", "Canada", 1762949},
                        {"Osaka", "Japan", 2753862},         {"Quebec", "Canada", 549459},    {"Zurich", "Switzerland", 421878}};

} // namespace

SampleCounts writeSampleFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        throw EInOutError(QStringLiteral("Cannot create folder %1").arg(QDir::toNativeSeparators(folder)));
    SampleCounts counts;
    // Through the engine's public interface, as a user's program would: the STANDARD driver on the folder.
    auto conn = vandra::engine::connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), folder}});
    const auto recreate = [&](const TableDesc &desc) {
        if (conn->tableExists(desc.name))
            conn->deleteTable(desc.name);
        conn->createTable(desc);
        return conn->openTable(desc.name, {}, false);
    };
    const QDate base(2024, 1, 2);
    Lcg rng{20240102u};

    TableDesc parts{QStringLiteral("Parts.db"),
                    {field("Code", ftString, 8, 0, true), field("Name", ftString, 30), field("State", ftString, 6),
                     field("Price", ftCurrency), field("Added", ftDate), field("Notes", ftMemo, 20)},
                    {index("", "Code", ixPrimary | ixUnique), index("ByName", "Name", ixCaseInsensitive)}};
    auto partsCursor = recreate(parts);
    QStringList codes;
    for (int i = 0; i < counts.parts; ++i) {
        const QString code = QStringLiteral("P%1").arg(100 + i * 7, 4, 10, QLatin1Char('0'));
        codes << code;
        const QString name = QStringLiteral("%1 %2").arg(QLatin1String(kAdjectives[i % 10]), QLatin1String(kNouns[(i / 10 + i) % 12]));
        const double price = (rng.below(40000) + 99) / 100.0;
        const QString notes = i % 3 == 0 ? QStringLiteral("Stocked in aisle %1.\r\nReorder at %2 units.").arg(i % 9 + 1).arg(rng.below(50) + 5)
                                         : QString();
        partsCursor->insertRecord({code, name, i % 4 == 0 ? QStringLiteral("Used") : QStringLiteral("New"), price,
                                   base.addDays(rng.below(700)), notes.isEmpty() ? QVariant() : QVariant(notes)});
    }
    partsCursor->flush();

    TableDesc customers{QStringLiteral("Customer.dbf"),
                        {field("CustNo", ftInteger, 0, 0, true), field("Company", ftString, 30), field("City", ftString, 20),
                         field("Since", ftDate), field("Balance", ftFloat), field("Remarks", ftMemo, 10)},
                        {index("ByCustNo", "CustNo", ixPrimary | ixUnique), index("ByCompany", "Company", ixCaseInsensitive),
                         index("ByCity", "City")}};
    auto custCursor = recreate(customers);
    for (int i = 0; i < counts.customers; ++i) {
        const QString company = QStringLiteral("%1 %2").arg(QLatin1String(kCompanies[i % 16]), QLatin1String(kKinds[(i / 16 + i) % 6]));
        const City &city = kCities[rng.below(int(std::size(kCities)))];
        custCursor->insertRecord({1000 + i, company, QLatin1String(city.name), base.addDays(-rng.below(3000)),
                                  (rng.below(2000000) - 500000) / 100.0,
                                  i % 5 == 0 ? QVariant(QStringLiteral("Key account since %1.").arg(2010 + i % 12)) : QVariant()});
    }
    custCursor->flush();

    TableDesc items{QStringLiteral("Items.db"),
                    {field("ItemNo", ftInteger, 0, 0, true), field("Code", ftString, 8), field("CustNo", ftInteger),
                     field("Qty", ftSmallint), field("Ordered", ftDate)},
                    {index("", "ItemNo", ixPrimary | ixUnique), index("ByCode", "Code")}};
    auto itemsCursor = recreate(items);
    for (int i = 0; i < counts.items; ++i)
        itemsCursor->insertRecord({i + 1, codes[rng.below(int(codes.size()))], 1000 + rng.below(counts.customers),
                                   rng.below(250) + 1, base.addDays(rng.below(700))});
    itemsCursor->flush();

    TableDesc cities{QStringLiteral("Cities.txt"),
                     {field("City", ftString, 20), field("Country", ftString, 20), field("Population", ftInteger)},
                     {}};
    auto cityCursor = recreate(cities);
    for (const City &c : kCities)
        cityCursor->insertRecord({QLatin1String(c.name), QLatin1String(c.country), c.population});
    cityCursor->flush();
    counts.cities = int(std::size(kCities));
    return counts;
}

} // namespace vandra::test
