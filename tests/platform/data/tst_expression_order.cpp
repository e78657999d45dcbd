// A dBASE tag whose key is an expression orders a TTable through IndexName, and its seeks take the
// expression's value.
#include "DataFixture.h"

#include "platform/core/Exception.h"

#include <QFile>

#include <algorithm>

namespace {

using vandra::test::DataTest;

class ExpressionOrderTest : public DataTest
{
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        m_std = QStringLiteral("EXPRSTD");
        Session->AddAlias(m_std, QStringLiteral("STANDARD"),
                          QStringList{QStringLiteral("PATH=") + m_config->dir.path(), QStringLiteral("DEFAULT DRIVER=DBASE")});
    }
    QString m_std;
};

struct Person {
    const char *city;
    const char *name;
};

const Person people[] = {{"lyon", "Bertin"}, {"Oslo", "Aas"}, {"LYON", "Arnaud"}, {"graz", "Zach"},
                         {"Cork", "Byrne"}, {"oslo", "Berg"}, {"Graz", "Huber"}, {"Brno", "Novak"}};

} // namespace

TEST_F(ExpressionOrderTest, AnExpressionTagOrdersTheTableAndSeeksByItsValue)
{
    {
        TTable t;
        t.SetDatabaseName(m_std);
        t.SetTableName(QStringLiteral("people"));
        t.FieldDefs()->Add(QStringLiteral("CITY"), ftString, 8, false);
        t.FieldDefs()->Add(QStringLiteral("NAME"), ftString, 10, false);
        t.FieldDefs()->Add(QStringLiteral("CODE"), ftString, 18, false);
        t.IndexDefs()->Add(QStringLiteral("BYKEY"), QStringLiteral("CODE"), {});
        t.CreateTable();
    }
    // The tag's key becomes SUBSTR(CITY,1,8)+NAME, as another dBASE program could have declared it:
    // the same 18 characters as the CODE key it was made with.
    const QString mdxPath = m_config->dir.file(QStringLiteral("people.mdx"));
    QFile mdx(mdxPath);
    ASSERT_TRUE(mdx.open(QIODevice::ReadWrite));
    QByteArray bytes = mdx.readAll();
    const qsizetype at = 4 * 512 + 24;   // the first tag's header: its key expression
    ASSERT_EQ(bytes.mid(at, 4), QByteArray("CODE"));
    bytes.replace(at, 220, QByteArray("SUBSTR(CITY,1,8)+NAME").leftJustified(220, '\0'));
    ASSERT_TRUE(mdx.seek(0));
    ASSERT_EQ(mdx.write(bytes), bytes.size());
    mdx.close();

    TTable t;
    t.SetDatabaseName(m_std);
    t.SetTableName(QStringLiteral("people"));
    t.Open();
    for (const Person &p : people) {
        t.Append();
        t.FieldByName("CITY")->SetAsString(QString::fromLatin1(p.city));
        t.FieldByName("NAME")->SetAsString(QString::fromLatin1(p.name));
        t.Post();
    }
    t.SetIndexName(QStringLiteral("BYKEY"));
    EXPECT_EQ(t.IndexFieldCount(), 0);

    QStringList expected;
    for (const Person &p : people)
        expected << QString::fromLatin1(p.city).leftJustified(8) + QString::fromLatin1(p.name);
    std::sort(expected.begin(), expected.end());
    QStringList walked;
    for (t.First(); !t.Eof(); t.Next())
        walked << t.FieldByName("CITY")->AsString().leftJustified(8) + t.FieldByName("NAME")->AsString();
    EXPECT_EQ(walked, expected);

    // The key of a seek is the expression's value; a partial one finds the first record it starts.
    EXPECT_TRUE(t.FindKey({QStringLiteral("oslo    Berg")}));
    EXPECT_EQ(t.FieldByName("CITY")->AsString(), "oslo");
    EXPECT_FALSE(t.FindKey({QStringLiteral("oslo    Nobody")}));
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "Berg") << "a failed FindKey stays on its record";
    t.FindNearest({QStringLiteral("LYON")});
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "Arnaud");
    t.FindNearest({QStringLiteral("M")});
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "Aas") << "the next key after M is Oslo's";

    // An edit moves the record to its new place in the expression's order.
    ASSERT_TRUE(t.FindKey({QStringLiteral("Brno    Novak")}));
    t.Edit();
    t.FieldByName("CITY")->SetAsString(QStringLiteral("wien"));
    t.Post();
    t.Last();
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "Novak");
}
