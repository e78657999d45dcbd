// Index names belong to their table: two SQLite tables may both have an index ByName (the file holds
// them under table-qualified names; the user sees the names given), while an index made by another
// tool keeps its own name.
#include "DataFixture.h"

#include "platform/data/Query.h"

namespace {

using vandra::test::DataTest;

class IndexNamesTest : public DataTest
{
protected:
    void createWithByName(const QString &table)
    {
        TTable t;
        t.SetDatabaseName(m_alias);
        t.SetTableName(table);
        t.FieldDefs()->Add("ID", ftInteger, 0, true);
        t.FieldDefs()->Add("NAME", ftString, 20, false);
        t.IndexDefs()->Add(QString(), "ID", ixPrimary | ixUnique);
        t.IndexDefs()->Add("ByName", "NAME", {});
        t.CreateTable();
        t.Open();
        for (const char *n : {"b", "c", "a"}) {
            t.Append();
            t.FieldByName("ID")->SetAsInteger(t.RecordCount() + 1);
            t.FieldByName("NAME")->SetAsString(QString::fromLatin1(n) + table);
            t.Post();
        }
    }
    QString schemaIndexes()
    {
        TQuery q;
        q.SetDatabaseName(m_alias);
        q.SetSQLText("SELECT name FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL ORDER BY name");
        q.Open();
        return column(q, "name");
    }
};

TEST_F(IndexNamesTest, TwoTablesBothHaveAnIndexByName)
{
    createWithByName("Customers");
    createWithByName("Vendors");   // refused before: "index ByName already exists"
    EXPECT_EQ(schemaIndexes(), "Customers.ByName,Vendors.ByName");
    for (const char *table : {"Customers", "Vendors"}) {
        SCOPED_TRACE(table);
        TTable t;
        t.SetDatabaseName(m_alias);
        t.SetTableName(QString::fromLatin1(table));
        QStringList names;
        t.GetIndexNames(names);
        EXPECT_TRUE(names.contains("ByName")) << names.join(',').toStdString();
        t.Open();
        t.SetIndexName("ByName");
        EXPECT_EQ(column(t, "NAME"), QStringLiteral("a%1,b%1,c%1").arg(QString::fromLatin1(table)));
    }
    // An index another tool made keeps its name.
    TQuery q;
    q.SetDatabaseName(m_alias);
    q.SetSQLText("CREATE INDEX idx_vendor_id ON Vendors (ID, NAME)");
    q.ExecSQL();
    TTable v;
    v.SetDatabaseName(m_alias);
    v.SetTableName("Vendors");
    QStringList names;
    v.GetIndexNames(names);
    EXPECT_TRUE(names.contains("idx_vendor_id")) << names.join(',').toStdString();
}

} // namespace
