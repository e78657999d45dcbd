// Every event of the datasets, fields and data sources is also a Qt signal of the same name: the
// member runs first, then each connected handler, so several handlers and connect() work.
#include "DataFixture.h"

#include "platform/core/Exception.h"
#include "platform/data/DataSource.h"

namespace {

using vandra::test::DataTest;

class SignalsTest : public DataTest
{
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        createParts();
        t.SetDatabaseName(m_alias);
        t.SetTableName("Parts");
    }
    TTable t;
};

TEST_F(SignalsTest, DataSetEventsReachTheMemberAndEveryConnectedHandler)
{
    QStringList trace;
    t.AfterScroll = [&](TDataSet *) { trace << "member AfterScroll"; };
    QObject::connect(&t, &TDataSetSignals::AfterScroll, [&](TDataSet *ds) { trace << QStringLiteral("a %1").arg(ds == &t); });
    QObject::connect(&t, &TDataSetSignals::AfterScroll, [&](TDataSet *) { trace << "b"; });
    QObject::connect(&t, &TDataSetSignals::BeforeOpen, [&](TDataSet *) { trace << "BeforeOpen"; });
    QObject::connect(&t, &TDataSetSignals::AfterPost, [&](TDataSet *) { trace << "AfterPost"; });
    QObject::connect(&t, &TDataSetSignals::OnNewRecord, [&](TDataSet *ds) {
        trace << "OnNewRecord";
        ds->FieldByName("ID")->SetAsInteger(42);
    });
    t.Open();
    EXPECT_EQ(trace, QStringList({"BeforeOpen", "member AfterScroll", "a 1", "b"}));
    trace.clear();
    t.Insert();
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 42) << "a connected OnNewRecord fills the new record";
    t.FieldByName("NAME")->SetAsString("Nut");
    t.Post();
    EXPECT_TRUE(trace.contains("OnNewRecord"));
    EXPECT_EQ(trace.last(), "AfterPost");
}

TEST_F(SignalsTest, AConnectedFilterAndCalculationWorkAsTheMembersDo)
{
    auto total = std::make_unique<TFloatField>();
    total->SetFieldName("TOTAL");
    total->SetFieldKind(fkCalculated);
    total->SetDataSet(&t);
    auto name = std::make_unique<TStringField>();
    name->SetFieldName("NAME");
    name->SetDataSet(&t);
    auto price = std::make_unique<TFloatField>();
    price->SetFieldName("PRICE");
    price->SetDataSet(&t);
    QObject::connect(&t, &TDataSetSignals::OnCalcFields, [](TDataSet *ds) {
        ds->FieldByName("TOTAL")->SetAsFloat(ds->FieldByName("PRICE")->AsFloat() + 1);
    });
    QObject::connect(&t, &TDataSetSignals::OnFilterRecord, [](TDataSet *ds, bool &accept) {
        accept = ds->FieldByName("TOTAL")->AsFloat() > 5;
    });
    t.Open();
    EXPECT_EQ(column(t, "TOTAL"), "2.5,11,8.25,31,3");
    t.SetFiltered(true);
    EXPECT_EQ(column(t, "NAME"), "anchor,Chain,Anvil");
}

TEST_F(SignalsTest, FieldAndDataSourceEvents)
{
    TDataSource src;
    src.SetDataSet(&t);
    QStringList trace;
    QObject::connect(&src, &TDataSourceSignals::OnStateChange, [&](QObject *) { trace << QStringLiteral("state %1").arg(int(t.State())); });
    QObject::connect(&src, &TDataSourceSignals::OnDataChange, [&](QObject *, TField *f) {
        trace << (f ? "data " + f->FieldName() : QStringLiteral("data"));
    });
    t.Open();
    TField *name = t.FieldByName("NAME");
    name->OnValidate = [&](TField *f) {
        trace << "member validate";
        if (f->AsString().isEmpty())
            throw EDatabaseError("empty");
    };
    QObject::connect(name, &TFieldSignals::OnValidate, [&](TField *) { trace << "validate"; });
    QObject::connect(name, &TFieldSignals::OnChange, [&](TField *f) { trace << "change " + f->AsString(); });
    trace.clear();
    t.Edit();
    name->SetAsString("Pin");
    EXPECT_THROW(name->SetAsString(""), EDatabaseError);
    EXPECT_EQ(name->AsString(), "Pin");
    t.Cancel();
    EXPECT_EQ(trace, QStringList({"state 2", "data", "member validate", "validate", "data NAME", "change Pin",
                                  "member validate", "state 1", "data"}));
}

} // namespace
