// Data sources and data links: the order of their events, recorded as a trace; and field values and
// their conversions.
#include "DataFixture.h"

#include "platform/core/Exception.h"
#include "platform/data/DataSource.h"

#include <QLocale>

using vandra::test::DataTest;

namespace {
class TraceLink : public TDataLink
{
public:
    QStringList trace;
protected:
    void ActiveChanged() override { trace << QStringLiteral("active=%1").arg(Active()); }
    void EditingChanged() override { trace << QStringLiteral("editing=%1").arg(Editing()); }
    void DataSetChanged() override { trace << QStringLiteral("changed"); }
    void DataSetScrolled(int distance) override { trace << QStringLiteral("scrolled(%1)").arg(distance); }
    void RecordChanged(TField *f) override { trace << QStringLiteral("record(%1)").arg(f ? f->FieldName() : QStringLiteral("-")); }
    void UpdateData() override { trace << QStringLiteral("update"); }
    void LayoutChanged() override { trace << QStringLiteral("layout"); }
};
} // namespace

class DataLinkTest : public DataTest
{
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        createParts();
        t.SetDatabaseName(m_alias);
        t.SetTableName("Parts");
        source.SetDataSet(&t);
        source.OnStateChange = [this](QObject *) { link.trace << QStringLiteral("[state %1]").arg(int(source.State())); };
        link.SetDataSource(&source);
    }
    QString take()
    {
        const QString s = link.trace.join(QLatin1Char(' '));
        link.trace.clear();
        return s;
    }
    TTable t;
    TDataSource source;
    TraceLink link;
};

TEST_F(DataLinkTest, EventsInOrder)
{
    struct Step { const char *name; std::function<void()> action; const char *expected; } steps[] = {
        {"open", [&] { t.Open(); }, "active=1 [state 1]"},
        {"next", [&] { t.Next(); }, "scrolled(1)"},
        {"moveby", [&] { t.MoveBy(2); }, "scrolled(2)"},
        {"first", [&] { t.First(); }, "changed"},
        {"edit", [&] { t.Edit(); }, "editing=1 [state 2] record(-)"},
        {"set field", [&] { t.FieldByName("NAME")->SetAsString("X"); }, "record(NAME)"},
        {"post", [&] { t.Post(); }, "update editing=0 [state 1] changed"},
        {"insert", [&] { t.Insert(); }, "editing=1 [state 3] changed"},
        {"cancel", [&] { t.Cancel(); }, "editing=0 [state 1] changed"},
        {"disabled", [&] { t.DisableControls(); t.Next(); t.Next(); t.EnableControls(); }, "changed"},
        {"hide field", [&] { t.FieldByName("CITY")->SetVisible(false); }, "layout"},
        {"close", [&] { t.Close(); }, "active=0 [state 0]"},
        {"closed move", [&] { EXPECT_THROW(t.Next(), EDatabaseError); }, ""},
    };
    for (const Step &s : steps) {
        s.action();
        EXPECT_EQ(take(), QString::fromLatin1(s.expected)) << s.name;
    }
}

TEST_F(DataLinkTest, FieldDataLinkFollowsItsField)
{
    TFieldDataLink fl;
    QStringList trace;
    fl.OnDataChange = [&](QObject *) { trace << (fl.Field() ? fl.Field()->AsString() : QStringLiteral("none")); };
    fl.OnEditingChange = [&](QObject *) { trace << QStringLiteral("editing=%1").arg(fl.Editing()); };
    fl.OnUpdateData = [&](QObject *) { fl.Field()->SetAsString("Typed"); trace << QStringLiteral("written"); };
    fl.SetDataSource(&source);
    fl.SetFieldName("NAME");
    t.Open();
    EXPECT_EQ(fl.Field(), t.FieldByName("NAME"));
    t.Next();
    EXPECT_TRUE(fl.Edit());
    fl.SetModified();
    t.Post();
    EXPECT_EQ(trace.join(QLatin1Char(' ')).toStdString(), "Bolt anchor editing=1 anchor written editing=0 Typed")
        << "the link that writes its value is not told of its own change";
    t.First();
    t.Next();
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "Typed");
    source.SetAutoEdit(false);
    EXPECT_FALSE(fl.Edit());
    EXPECT_EQ(t.State(), dsBrowse);
    source.SetEnabled(false);
    EXPECT_FALSE(fl.Active());
    EXPECT_EQ(fl.Field(), nullptr);
}

TEST_F(DataLinkTest, FailedPostKeepsTheEditAndTheLinkEditing)
{
    t.Open();
    t.Edit();
    t.FieldByName("ID")->SetAsInteger(3);
    take();
    EXPECT_THROW(t.Post(), EDatabaseError);
    EXPECT_EQ(take(), "update") << "no state change is announced for a failed post";
    EXPECT_TRUE(link.Editing());
    EXPECT_EQ(source.State(), dsEdit);
}

TEST_F(DataLinkTest, DataSetEventsInOrder)
{
    QStringList trace;
    auto note = [&](const char *n) { return [&trace, n](TDataSet *) { trace << QString::fromLatin1(n); }; };
    t.BeforeOpen = note("BeforeOpen");
    t.AfterOpen = note("AfterOpen");
    t.BeforeScroll = note("BeforeScroll");
    t.AfterScroll = note("AfterScroll");
    t.BeforeInsert = note("BeforeInsert");
    t.AfterInsert = note("AfterInsert");
    t.OnNewRecord = [&](TDataSet *ds) { trace << "OnNewRecord"; ds->FieldByName("ID")->SetAsInteger(77); };
    t.BeforePost = note("BeforePost");
    t.AfterPost = note("AfterPost");
    t.BeforeDelete = note("BeforeDelete");
    t.AfterDelete = note("AfterDelete");
    t.BeforeClose = note("BeforeClose");
    t.AfterClose = note("AfterClose");
    t.Open();
    t.Append();
    t.Post();
    t.Delete();
    t.Close();
    EXPECT_EQ(trace.join(' '), "BeforeOpen AfterOpen AfterScroll BeforeInsert BeforeScroll OnNewRecord AfterInsert "
                               "AfterScroll BeforePost AfterPost BeforeDelete BeforeScroll AfterDelete AfterScroll "
                               "BeforeClose AfterClose");
}

TEST(FieldTest, EveryFieldTypeHasItsClass)
{
    const char *expected[FieldTypeCount] = {
        "TField", "TStringField", "TSmallintField", "TIntegerField", "TWordField", "TBooleanField", "TFloatField",
        "TCurrencyField", "TBCDField", "TDateField", "TTimeField", "TDateTimeField", "TBytesField",
        "TVarBytesField", "TAutoIncField", "TBlobField", "TMemoField", "TGraphicField", "TFmtMemoField",
        "TParadoxOleField", "TDBaseOleField", "TTypedBinaryField", "TField"};
    for (int i = 0; i < FieldTypeCount; ++i) {
        auto f = CreateFieldForType(TFieldType(i));
        EXPECT_STREQ(f->metaObject()->className(), expected[i]) << fieldTypeName(TFieldType(i)).toStdString();
        EXPECT_EQ(f->DataType(), TFieldType(i));
    }
    EXPECT_TRUE(qobject_cast<TBlobField *>(CreateFieldForType(ftFmtMemo).get()));
    EXPECT_TRUE(qobject_cast<TFloatField *>(CreateFieldForType(ftCurrency).get()));
}

TEST(FieldTest, TextConversions)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case { TFieldType type; const char *text; QVariant stored; const char *asString; } cases[] = {
        {ftInteger, "42", 42, "42"},
        {ftInteger, " -7 ", -7, "-7"},
        {ftSmallint, "32767", 32767, "32767"},
        {ftFloat, "1,234.5", 1234.5, "1234.5"},
        {ftBoolean, "true", true, "True"},
        {ftBoolean, "F", false, "False"},
        {ftDate, "2024-02-29", QDate(2024, 2, 29), "2/29/2024"},
        {ftString, "abc", QString("abc"), "abc"},
        {ftInteger, "", QVariant(), ""},
    };
    for (const Case &c : cases) {
        auto f = CreateFieldForType(c.type);
        const QVariant v = f->Coerce(QString::fromLatin1(c.text));
        EXPECT_EQ(v, c.stored) << c.text;
    }
    struct Bad { TFieldType type; const char *text; const char *message; } bad[] = {
        {ftInteger, "12x", "'12x' is not a valid integer value"},
        {ftFloat, "abc", "'abc' is not a valid floating point value"},
        {ftDate, "31/31/2020", "'31/31/2020' is not a valid date"},
        {ftBoolean, "maybe", "'maybe' is not a valid boolean value"},
    };
    for (const Bad &b : bad) {
        auto f = CreateFieldForType(b.type);
        try {
            f->Coerce(QString::fromLatin1(b.text));
            ADD_FAILURE() << b.text << ": no error";
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(b.message));
        }
    }
    auto small = CreateFieldForType(ftSmallint);
    small->SetFieldName("QTY");
    EXPECT_THROW(small->Coerce(40000), EDatabaseError);
    QLocale::setDefault(QLocale::c());
}

TEST_F(DataLinkTest, FieldValuesThroughTheDataset)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    t.Open();
    TField *price = t.FieldByName("PRICE");
    EXPECT_DOUBLE_EQ(price->AsFloat(), 1.5);
    EXPECT_EQ(price->AsString(), "1.5");
    EXPECT_EQ(price->AsInteger(), 2);
    EXPECT_EQ(t.FieldByName("ID")->AsString(), "1");
    EXPECT_THROW(price->SetAsFloat(3), EDatabaseError) << "browse state";
    t.Edit();
    price->SetAsString("12.25");
    EXPECT_THROW(price->SetAsString("twelve"), EConvertError);
    EXPECT_DOUBLE_EQ(price->AsFloat(), 12.25) << "a refused value leaves the old one";
    price->Clear();
    EXPECT_TRUE(price->IsNull());
    t.Post();
    EXPECT_TRUE(t.FieldByName("PRICE")->IsNull());
    t.Close();
    EXPECT_THROW(price = t.FieldByName("PRICE"), EDatabaseError) << "fields go with the closed dataset";
    QLocale::setDefault(QLocale::c());
}
