// The demo's sample database, written the way an application would write its own: tables described
// with FieldDefs and IndexDefs, created with CreateTable and filled through Append and Post, each
// table in one transaction. The SQLite copy is made the same way from the desktop tables.
#include "DemoData.h"

#include "platform/core/Exception.h"
#include "platform/data/Database.h"
#include "platform/data/Session.h"
#include "platform/data/Table.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <functional>

namespace demo {

namespace {

QString dataRoot()
{
    QString root = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (root.isEmpty())
        root = QDir::home().filePath(QStringLiteral(".vandra-demo"));
    return root;
}

struct FieldSpec {
    const char *name;
    TFieldType type;
    int size;
    bool required;
};
struct IndexSpec {
    const char *name;
    const char *fields;
    TIndexOptions options;
};

// A small deterministic generator, so every first run writes the same rows.
struct Lcg {
    quint32 state;
    int below(int n) { state = state * 1103515245u + 12345u; return int(((state >> 8) & 0xFFFFFF) % quint32(n)); }
};

// Creates `table` in `alias` from the specs (replacing one of the same name) and appends `rows`
// records, `fill` setting the fields of record i, all in one transaction of the alias's database.
void writeTable(const QString &alias, const QString &table, std::initializer_list<FieldSpec> fields,
                std::initializer_list<IndexSpec> indexes, int rows, const std::function<void(TTable &, int)> &fill)
{
    TTable t;
    t.SetDatabaseName(alias);
    t.SetTableName(table);
    for (const FieldSpec &f : fields)
        t.FieldDefs()->Add(QLatin1String(f.name), f.type, f.size, f.required);
    for (const IndexSpec &ix : indexes)
        t.IndexDefs()->Add(QLatin1String(ix.name), QLatin1String(ix.fields), ix.options);
    t.CreateTable();

    TDatabase *db = Session->OpenDatabase(alias);
    db->StartTransaction();
    try {
        t.Open();
        for (int i = 0; i < rows; ++i) {
            t.Append();
            fill(t, i);
            t.Post();
        }
        t.Close();
        db->Commit();
    } catch (...) {
        db->Rollback();
        Session->CloseDatabase(db);
        throw;
    }
    Session->CloseDatabase(db);
}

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
constexpr int kParts = 60, kCustomers = 80, kItems = 300;

void set(TTable &t, const char *field, const QVariant &value)
{
    t.FieldByName(QLatin1String(field))->SetValue(value);
}

// Parts.db and Items.db (Paradox, keyed), Customer.dbf (dBASE) and Cities.txt (ASCII).
void writeDesktopSample(const QString &alias)
{
    const QDate base(2024, 1, 2);
    Lcg rng{20240102u};
    const auto code = [](int i) { return QStringLiteral("P%1").arg(100 + i * 7, 4, 10, QLatin1Char('0')); };

    writeTable(alias, QStringLiteral("Parts.db"),
               {{"Code", ftString, 8, true}, {"Name", ftString, 30, false}, {"State", ftString, 6, false},
                {"Price", ftCurrency, 0, false}, {"Added", ftDate, 0, false}, {"Notes", ftMemo, 20, false}},
               {{"", "Code", ixPrimary | ixUnique}, {"ByName", "Name", ixCaseInsensitive}}, kParts, [&](TTable &t, int i) {
                   set(t, "Code", code(i));
                   set(t, "Name", QStringLiteral("%1 %2").arg(QLatin1String(kAdjectives[i % 10]),
                                                              QLatin1String(kNouns[(i / 10 + i) % 12])));
                   set(t, "State", i % 4 == 0 ? QStringLiteral("Used") : QStringLiteral("New"));
                   set(t, "Price", (rng.below(40000) + 99) / 100.0);
                   set(t, "Added", base.addDays(rng.below(700)));
                   if (i % 3 == 0)
                       set(t, "Notes", QStringLiteral("Stocked in aisle %1.\r\nReorder at %2 units.").arg(i % 9 + 1).arg(rng.below(50) + 5));
               });

    writeTable(alias, QStringLiteral("Customer.dbf"),
               {{"CustNo", ftInteger, 0, true}, {"Company", ftString, 30, false}, {"City", ftString, 20, false},
                {"Since", ftDate, 0, false}, {"Balance", ftFloat, 0, false}, {"Remarks", ftMemo, 10, false}},
               {{"ByCustNo", "CustNo", ixPrimary | ixUnique}, {"ByCompany", "Company", ixCaseInsensitive}, {"ByCity", "City", {}}},
               kCustomers, [&](TTable &t, int i) {
                   set(t, "CustNo", 1000 + i);
                   set(t, "Company", QStringLiteral("%1 %2").arg(QLatin1String(kCompanies[i % 16]), QLatin1String(kKinds[(i / 16 + i) % 6])));
                   set(t, "City", QLatin1String(kCities[rng.below(int(std::size(kCities)))].name));
                   set(t, "Since", base.addDays(-rng.below(3000)));
                   set(t, "Balance", (rng.below(2000000) - 500000) / 100.0);
                   if (i % 5 == 0)
                       set(t, "Remarks", QStringLiteral("Key account since %1.").arg(2010 + i % 12));
               });

    writeTable(alias, QStringLiteral("Items.db"),
               {{"ItemNo", ftInteger, 0, true}, {"Code", ftString, 8, false}, {"CustNo", ftInteger, 0, false},
                {"Qty", ftSmallint, 0, false}, {"Ordered", ftDate, 0, false}},
               {{"", "ItemNo", ixPrimary | ixUnique}, {"ByCode", "Code", {}}}, kItems, [&](TTable &t, int i) {
                   set(t, "ItemNo", i + 1);
                   set(t, "Code", code(rng.below(kParts)));
                   set(t, "CustNo", 1000 + rng.below(kCustomers));
                   set(t, "Qty", rng.below(250) + 1);
                   set(t, "Ordered", base.addDays(rng.below(700)));
               });

    writeTable(alias, QStringLiteral("Cities.txt"),
               {{"City", ftString, 20, false}, {"Country", ftString, 20, false}, {"Population", ftInteger, 0, false}}, {},
               int(std::size(kCities)), [](TTable &t, int i) {
                   set(t, "City", QLatin1String(kCities[i].name));
                   set(t, "Country", QLatin1String(kCities[i].country));
                   set(t, "Population", kCities[i].population);
               });
}

// Copies a desktop table into the SQLite file under its name without extension, with its fields,
// its indexes (SQLite index names are per file, so they take the table's name in front) and rows.
void copyToSqlite(const QString &fromAlias, const QString &table, const QString &toAlias)
{
    TTable src;
    src.SetDatabaseName(fromAlias);
    src.SetTableName(table);
    src.Open();

    TTable dst;
    dst.SetDatabaseName(toAlias);
    dst.SetTableName(QFileInfo(table).completeBaseName());
    for (int i = 0; i < src.FieldDefs()->Count(); ++i) {
        const TFieldDef *f = src.FieldDefs()->Items(i);
        dst.FieldDefs()->Add(f->Name(), f->DataType(), f->Size(), f->Required())->SetPrecision(f->Precision());
    }
    for (int i = 0; i < src.IndexDefs()->Count(); ++i) {
        const TIndexDef *ix = src.IndexDefs()->Items(i);
        const QString name = ix->Name().isEmpty() ? QString() : dst.TableName() + QLatin1Char('_') + ix->Name();
        dst.IndexDefs()->Add(name, ix->Fields(), ix->Options());
    }
    dst.CreateTable();

    TDatabase *db = Session->OpenDatabase(toAlias);
    db->StartTransaction();
    try {
        dst.Open();
        for (src.First(); !src.Eof(); src.Next()) {
            dst.Append();
            for (int f = 0; f < src.FieldCount(); ++f)
                dst.Fields()->Fields(f)->SetValue(src.Fields()->Fields(f)->GetValue());
            dst.Post();
        }
        dst.Close();
        db->Commit();
    } catch (...) {
        db->Rollback();
        Session->CloseDatabase(db);
        throw;
    }
    Session->CloseDatabase(db);
}

} // namespace

QString sampleFolder()
{
    const QString folder = QDir(dataRoot()).filePath(QStringLiteral("sample"));
    const QString sqlite = QDir(dataRoot()).filePath(QStringLiteral("sample.sqlite"));
    if (!QDir().mkpath(folder))
        throw EInOutError(QStringLiteral("Cannot create folder %1").arg(QDir::toNativeSeparators(folder)));
    if (!Session->IsAlias(sampleAlias()))
        Session->AddAlias(sampleAlias(), QStringLiteral("STANDARD"), {QStringLiteral("PATH=") + folder});
    if (!Session->IsAlias(sampleSqlAlias()))
        Session->AddAlias(sampleSqlAlias(), QStringLiteral("SQLITE"), {QStringLiteral("DATABASE NAME=") + sqlite});
    if (!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("Parts.db")))) {
        QFile::remove(sqlite);
        writeDesktopSample(sampleAlias());
    }
    if (!QFileInfo::exists(sqlite)) {
        for (const QString &table : {QStringLiteral("Parts.db"), QStringLiteral("Customer.dbf"), QStringLiteral("Items.db")})
            copyToSqlite(sampleAlias(), table, sampleSqlAlias());
    }
    return folder;
}

QString sampleAlias() { return QStringLiteral("VandraDemo"); }
QString sampleSqlAlias() { return QStringLiteral("VandraDemoSQL"); }

} // namespace demo
