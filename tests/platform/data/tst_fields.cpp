// Fields as forms use them: persistent fields streamed in form files and read back, calculated fields
// filled by OnCalcFields for every record (also in the grid), lookup fields, display and edit formats
// in several locales (the formats and text filters on every driver: tst_driver_features.cpp).
#include "DataFixture.h"
#include "support/LocaleScope.h"

#include "platform/core/FormFile.h"
#include "platform/data/DataSource.h"
#include "platform/data/FieldFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QWidget>

namespace {

using vandra::test::DataDriver;
using vandra::test::DriverDataTest;

using vandra::test::LocaleScope;

// On every driver: the Parts table of DriverDataTest, and Cities(CITY key, COUNTRY).
class FieldsTest : public DriverDataTest
{
protected:
    void SetUp() override
    {
        DriverDataTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        TTable c;
        c.SetDatabaseName(m_alias);
        c.SetTableName(QStringLiteral("Cities"));
        c.FieldDefs()->Add(QStringLiteral("CITY"), ftString, 20, true);
        c.FieldDefs()->Add(QStringLiteral("COUNTRY"), ftString, 20, false);
        if (GetParam() == DataDriver::DBase)
            c.IndexDefs()->Add(QStringLiteral("CitiesByCity"), QStringLiteral("CITY"), ixUnique);
        else
            c.IndexDefs()->Add(QString(), QStringLiteral("CITY"), ixPrimary | ixUnique);
        c.CreateTable();
        c.Open();
        for (const auto &[city, country] : {std::pair{"Oslo", "Norway"}, std::pair{"Bergen", "Norway (west)"}}) {
            c.Append();
            c.FieldByName(QStringLiteral("CITY"))->SetAsString(QString::fromLatin1(city));
            c.FieldByName(QStringLiteral("COUNTRY"))->SetAsString(QString::fromLatin1(country));
            c.Post();
        }
    }

    // A data module as a form file would hold it: Parts with persistent fields, one calculated
    // (TOTAL = PRICE * 2) and one lookup (COUNTRY from Cities through CITY), and a data source.
    void buildModule(QObject &owner)
    {
        auto *cities = new TTable(&owner);
        cities->SetName(QStringLiteral("Cities"));
        cities->SetDatabaseName(m_alias);
        cities->SetTableName(QStringLiteral("Cities"));
        auto *parts = new TTable(&owner);
        parts->SetName(QStringLiteral("Parts"));
        parts->SetDatabaseName(m_alias);
        parts->SetTableName(QStringLiteral("Parts"));
        auto add = [&](TField *f, const char *name, const char *fieldName) {
            f->SetName(QString::fromLatin1(name));
            f->SetFieldName(QString::fromLatin1(fieldName));
            return f;
        };
        add(new TIntegerField(&owner), "PartsID", "ID")->SetDataSet(parts);
        add(new TStringField(&owner), "PartsNAME", "NAME")->SetDataSet(parts);
        add(new TStringField(&owner), "PartsCITY", "CITY")->SetDataSet(parts);
        auto *price = static_cast<TFloatField *>(add(new TFloatField(&owner), "PartsPRICE", "PRICE"));
        price->SetDisplayFormat(QStringLiteral("#,##0.00"));
        price->SetDataSet(parts);
        auto *total = static_cast<TFloatField *>(add(new TFloatField(&owner), "PartsTOTAL", "TOTAL"));
        total->SetFieldKind(fkCalculated);
        total->SetDisplayFormat(QStringLiteral("0.0"));
        total->SetDataSet(parts);
        TField *country = add(new TStringField(&owner), "PartsCOUNTRY", "COUNTRY");
        country->SetFieldKind(fkLookup);
        country->SetKeyFields(QStringLiteral("CITY"));
        country->SetLookupDataSet(cities);
        country->SetLookupKeyFields(QStringLiteral("CITY"));
        country->SetLookupResultField(QStringLiteral("COUNTRY"));
        country->SetDataSet(parts);
        auto *src = new TDataSource(&owner);
        src->SetName(QStringLiteral("PartsSource"));
        src->SetDataSet(parts);
    }

    static void doubles(TDataSet *ds)
    {
        ds->FieldByName(QStringLiteral("TOTAL"))->SetAsFloat(ds->FieldByName(QStringLiteral("PRICE"))->AsFloat() * 2);
    }
};

template <typename T>
T *component(QObject &owner, const char *name)
{
    return dynamic_cast<T *>(vandra::findComponent(&owner, QString::fromLatin1(name)));
}

TEST_P(FieldsTest, PersistentCalculatedAndLookupFieldsReadBackFromAFormFile)
{
    QObject module;
    buildModule(module);
    const QByteArray json = vandra::writeForm(&module);
    // The file holds each field with its dataset and kind, and the source with its dataset.
    EXPECT_TRUE(json.contains("\"TFloatField\"")) << json.constData();
    EXPECT_TRUE(json.contains("fkCalculated"));
    EXPECT_TRUE(json.contains("fkLookup"));
    EXPECT_TRUE(json.contains("\"#,##0.00\""));
    // Each field refers to its table by name.
    const QJsonArray comps = QJsonDocument::fromJson(json).object().value("components").toArray();
    QStringList refs;
    for (const QJsonValue &c : comps)
        for (const QJsonValue &p : c.toObject().value("properties").toArray())
            if (p.toArray().at(0).toString() == "DataSet")
                refs.append(c.toObject().value("name").toString() + "=" + p.toArray().at(1).toObject().value("ref").toString());
    EXPECT_EQ(refs.join(' '), "PartsID=Parts PartsNAME=Parts PartsCITY=Parts PartsPRICE=Parts PartsTOTAL=Parts "
                              "PartsCOUNTRY=Parts PartsSource=Parts");

    QObject loaded;
    vandra::readForm(json, &loaded, QStringLiteral("module.json"));
    auto *parts = component<TTable>(loaded, "Parts");
    auto *cities = component<TTable>(loaded, "Cities");
    auto *src = component<TDataSource>(loaded, "PartsSource");
    ASSERT_TRUE(parts && cities && src);
    EXPECT_EQ(src->DataSet(), parts);
    int calls = 0;
    parts->OnCalcFields = [&](TDataSet *ds) { ++calls; doubles(ds); };
    cities->Open();
    parts->SetIndexFieldNames(QStringLiteral("ID"));
    parts->Open();
    // Only the persistent fields, in their order; the calculated and lookup ones after the columns.
    QStringList names;
    parts->GetFieldNames(names);
    EXPECT_EQ(names, QStringList({"ID", "NAME", "CITY", "PRICE", "TOTAL", "COUNTRY"}));
    EXPECT_EQ(parts->FieldByName("TOTAL"), component<TField>(loaded, "PartsTOTAL"));
    EXPECT_EQ(column(*parts, "TOTAL"), "3,20,14.5,60,4");
    EXPECT_EQ(column(*parts, "COUNTRY"), "Norway,Norway (west),Norway,Norway (west),");
    EXPECT_GE(calls, 5);
    parts->First();
    EXPECT_EQ(parts->FieldByName("TOTAL")->DisplayText(), "3.0");
    // A calculated field is not the user's to write, and the lookup is not either.
    parts->Edit();
    EXPECT_THROW(parts->FieldByName("TOTAL")->SetAsFloat(1), EDatabaseError);
    EXPECT_THROW(parts->FieldByName("COUNTRY")->SetAsString("X"), EDatabaseError);
    // Editing a column recalculates at once, and posting stores only the columns.
    parts->FieldByName("PRICE")->SetAsFloat(100);
    EXPECT_EQ(parts->FieldByName("TOTAL")->AsFloat(), 200);
    parts->FieldByName("CITY")->SetAsString("Bergen");
    EXPECT_EQ(parts->FieldByName("COUNTRY")->AsString(), "Norway (west)");
    parts->Post();
    TTable check;
    check.SetDatabaseName(m_alias);
    check.SetTableName("Parts");
    check.Open();
    ASSERT_TRUE(check.Locate("ID", 1, {}));
    EXPECT_EQ(check.FieldByName("PRICE")->AsFloat(), 100);
    EXPECT_EQ(check.FieldByName("CITY")->AsString(), "Bergen");
    EXPECT_EQ(check.FindField("TOTAL"), nullptr);
}

TEST_P(FieldsTest, StoredActiveOpensAfterTheFieldsAreAttached)
{
    QObject module;
    buildModule(module);
    component<TTable>(module, "Parts")->SetActive(true);
    const QByteArray json = vandra::writeForm(&module);
    component<TTable>(module, "Parts")->Close();
    QObject loaded;
    vandra::readForm(json, &loaded, QStringLiteral("module.json"));
    auto *parts = component<TTable>(loaded, "Parts");
    ASSERT_TRUE(parts->Active());
    EXPECT_EQ(parts->FieldCount(), 6);
    EXPECT_EQ(parts->FieldByName("PRICE")->DisplayText(), "1.50");
}

TEST_P(FieldsTest, PersistentFieldsThatDoNotMatchTheTableAreRefused)
{
    struct Case { const char *name; TFieldType type; const char *message; };
    const Case cases[] = {
        {"MISSING", ftString, "Field 'MISSING' not found"},
        {"NAME", ftInteger, "Type mismatch for field 'NAME', expecting: String actual: Integer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TTable parts;
        parts.SetDatabaseName(m_alias);
        parts.SetTableName("Parts");
        std::unique_ptr<TField> f = CreateFieldForType(c.type);
        f->SetFieldName(QString::fromLatin1(c.name));
        f->SetDataSet(&parts);
        try {
            parts.Open();
            FAIL() << "opened";
        } catch (const EDatabaseError &e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.message));
        }
        EXPECT_FALSE(parts.Active());
        // The field stays the table's, to be corrected; attaching to an open table is refused.
        EXPECT_EQ(f->DataSet(), &parts);
        f->SetDataSet(nullptr);
        parts.Open();
        TStringField late;
        late.SetFieldName("NAME");
        EXPECT_THROW(late.SetDataSet(&parts), EDatabaseError);
    }
}

TEST_P(FieldsTest, FieldDestroyedBeforeItsDatasetAndDatasetBeforeItsField)
{
    auto field = std::make_unique<TStringField>();
    field->SetFieldName("NAME");
    {
        TTable parts;
        parts.SetDatabaseName(m_alias);
        parts.SetTableName("Parts");
        field->SetDataSet(&parts);
        auto *gone = new TIntegerField;
        gone->SetFieldName("ID");
        gone->SetDataSet(&parts);
        parts.Open();
        delete gone;
        EXPECT_EQ(parts.FieldCount(), 1);
        EXPECT_EQ(column(parts, "NAME"), "Bolt,anchor,Chain,Anvil,bracket");
    }
    EXPECT_EQ(field->DataSet(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Drivers, FieldsTest, VANDRA_ALL_DATA_DRIVERS);

TEST(FieldFormat, NumberFormatsInSeveralLocales)
{
    struct Case { const char *locale; const char *format; double value; const char *text; };
    const Case cases[] = {
        {"C", "", 1.0 / 7, "0.142857142857143"},
        {"C", "", 1e6, "1000000"},
        {"C", "", 0.1 + 0.2, "0.3"},
        {"C", "#,##0.00", 1234567.891, "1,234,567.89"},
        {"de_DE", "#,##0.00", 1234567.891, "1.234.567,89"},
        {"de_DE", "", 2.5, "2,5"},
        {"C", "0.###", 2.5, "2.5"},
        {"C", "0.###", 2, "2"},
        {"C", "000", 7, "007"},
        {"C", "#.##", 0.5, ".5"},
        {"C", "0.0%", 0.125, "12.5%"},
        {"C", "0.00;(0.00)", -3.456, "(3.46)"},
        {"C", "0.00;(0.00);'zero'", 0, "zero"},
        {"C", "0.00", -0.001, "0.00"},
        {"C", "'$'#,##0.00", 1500, "$1,500.00"},
        {"C", "0.0 kg", 12.34, "12.3 kg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.format);
        EXPECT_EQ(vandra::FormatFloat(QString::fromLatin1(c.format), c.value, QLocale(QString::fromLatin1(c.locale))),
                  QString::fromUtf8(c.text));
    }
}

TEST(FieldFormat, DateFormatsInTheHostsNotation)
{
    const QDateTime dt(QDate(2024, 3, 5), QTime(14, 7, 9));
    struct Case { const char *format; const char *text; };
    const Case cases[] = {
        {"dd/mm/yyyy", "05/03/2024"},
        {"yyyy-mm-dd hh:nn:ss", "2024-03-05 14:07:09"},
        {"d mmm yy", "5 Mar 24"},
        {"dddd d mmmm yyyy", "Tuesday 5 March 2024"},
        {"hh:mm", "14:07"},
        {"h:nn am/pm", "2:07 pm"},
        {"'Day' d", "Day 5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(vandra::FormatDateTimeText(QString::fromLatin1(c.format), dt, QLocale::c()), QString::fromLatin1(c.text));
    }
    // The locale's separators stand for '/' and ':'.
    EXPECT_EQ(vandra::FormatDateTimeText("dd/mm/yyyy", dt, QLocale("de_DE")), "05.03.2024");
}

} // namespace
