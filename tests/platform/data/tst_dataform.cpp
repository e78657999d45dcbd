// Datasets in form files: a table stored open opens once the whole form is loaded (its TableName
// may come after Active).
#include "DataFixture.h"

#include "platform/core/FormFile.h"
#include "platform/data/DataSource.h"

#include <QWidget>

using vandra::test::DataTest;

namespace {

class DataFormTest : public DataTest
{
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        vandra::registerComponentClass<TTable>(QStringLiteral("TTable"));
        vandra::registerComponentClass<TDataSource>(QStringLiteral("TDataSource"));
        createParts();
    }
};

} // namespace

TEST_F(DataFormTest, AStoredOpenTableOpensAfterLoading)
{
    QByteArray json;
    {
        QWidget form;
        form.setObjectName(QStringLiteral("Form1"));
        auto *table = new TTable(&form);
        table->SetName(QStringLiteral("Parts"));
        table->SetDatabaseName(m_alias);
        table->SetTableName(QStringLiteral("Parts"));
        table->Open();
        json = vandra::writeForm(&form);
    }
    // Active is written before TableName: it must wait for the rest of the file.
    ASSERT_LT(json.indexOf("\"Active\""), json.indexOf("\"TableName\"")) << json.constData();

    QWidget loaded;
    loaded.setObjectName(QStringLiteral("Form1"));
    vandra::readForm(json, &loaded, QStringLiteral("form.json"));
    auto *table = dynamic_cast<TTable *>(vandra::findComponent(&loaded, QStringLiteral("Parts")));
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->Active());
    EXPECT_EQ(column(*table, QStringLiteral("NAME")), "Bolt,anchor,Chain,Anvil,bracket");
}

TEST_F(DataFormTest, AStoredClosedTableStaysClosedAndAnOpenErrorFailsTheLoad)
{
    QByteArray closedJson, brokenJson;
    {
        QWidget form;
        form.setObjectName(QStringLiteral("Form1"));
        auto *table = new TTable(&form);
        table->SetName(QStringLiteral("Parts"));
        table->SetDatabaseName(m_alias);
        table->SetTableName(QStringLiteral("Parts"));
        closedJson = vandra::writeForm(&form);
        table->Open();
        brokenJson = vandra::writeForm(&form);
        table->Close();
        brokenJson.replace("\"Parts\"", "\"NoSuchTable\"");
    }
    QWidget closed;
    closed.setObjectName(QStringLiteral("Form1"));
    vandra::readForm(closedJson, &closed);
    auto *table = dynamic_cast<TTable *>(vandra::findComponent(&closed, QStringLiteral("Parts")));
    ASSERT_NE(table, nullptr);
    EXPECT_FALSE(table->Active());

    QWidget broken;
    broken.setObjectName(QStringLiteral("Form1"));
    EXPECT_ANY_THROW(vandra::readForm(brokenJson, &broken));
    EXPECT_EQ(vandra::componentCount(&broken), 0) << "nothing stays half loaded";
}

TEST_F(DataFormTest, ActiveSetInCodeStillOpensAtOnce)
{
    TTable t;
    t.SetDatabaseName(m_alias);
    t.SetTableName(QStringLiteral("Parts"));
    t.SetActive(true);
    EXPECT_TRUE(t.Active());
    t.SetActive(false);
    EXPECT_FALSE(t.Active());
}

TEST_F(DataFormTest, ADataSourceKeepsItsDatasetInTheFormFile)
{
    QByteArray json;
    {
        QWidget form;
        auto *table = new TTable(&form);
        table->SetName(QStringLiteral("Parts"));
        table->SetDatabaseName(m_alias);
        table->SetTableName(QStringLiteral("Parts"));
        auto *source = new TDataSource(&form);
        source->SetName(QStringLiteral("PartsSource"));
        source->SetDataSet(table);
        auto *none = new TDataSource(&form);
        none->SetName(QStringLiteral("Unbound"));
        json = vandra::writeForm(&form);
    }
    QWidget form;
    vandra::readForm(json, &form, QStringLiteral("form.json"));
    auto *source = qobject_cast<TDataSource *>(vandra::findComponent(&form, QStringLiteral("PartsSource"))->asObject());
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->DataSet(), nullptr);
    EXPECT_EQ(source->DataSet()->GetName(), QStringLiteral("Parts"));
    auto *unbound = qobject_cast<TDataSource *>(vandra::findComponent(&form, QStringLiteral("Unbound"))->asObject());
    EXPECT_EQ(unbound->DataSet(), nullptr);
}
