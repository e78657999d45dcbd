// A dBASE tag whose key is an expression orders a TTable through IndexName, and its seeks take the
// expression's value.
#include "DataFixture.h"

#include "platform/core/Exception.h"
#include "platform/core/FileLayer.h"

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

namespace {

struct Member {
    const char *name;
    const char *city;
    QDate born;
    double amount;
};

const Member members[] = {
    {"berg", "Oslo", QDate(1971, 3, 9), 12},   {"Aas", "bergen", QDate(1980, 1, 2), 5},
    {"BERG", "Graz", QDate(1965, 7, 30), 40},  {"Zach", "lyon", QDate(1990, 12, 31), 25},
    {"aas", "Cork", QDate(1979, 6, 1), 11},    {"Novak", "Brno", QDate(2001, 2, 28), 3},
    {"Huber", "wien", QDate(1985, 10, 10), 60}};

// The key UPPER(NAME)+DTOS(BORN) gives a record: the name in capitals blank-padded to its 10
// characters, then the date as yyyymmdd.
QString nameKey(const QString &name, const QDate &born)
{
    return name.toUpper().leftJustified(10) + born.toString(QStringLiteral("yyyyMMdd"));
}

} // namespace

// TTable.CreateTable with IndexDefs carrying ixExpression and an Expression: the tags land in the
// table's production .MDX (where another dBASE program finds them), order the table on reopening,
// seek by the expression's value, and follow every post.
TEST_F(ExpressionOrderTest, ExpressionIndexesMadeByCreateTableOrderSeekAndFollowPosts)
{
    {
        TTable t;
        t.SetDatabaseName(m_std);
        t.SetTableName(QStringLiteral("members"));
        t.FieldDefs()->Add(QStringLiteral("NAME"), ftString, 10, false);
        t.FieldDefs()->Add(QStringLiteral("CITY"), ftString, 8, false);
        t.FieldDefs()->Add(QStringLiteral("BORN"), ftDate, 0, false);
        t.FieldDefs()->Add(QStringLiteral("AMOUNT"), ftInteger, 0, false);
        t.IndexDefs()->Add(QStringLiteral("BYNAME"), QString(), ixExpression)->SetExpression(QStringLiteral("UPPER(NAME)+DTOS(BORN)"));
        t.IndexDefs()
            ->Add(QStringLiteral("BIGCITY"), QString(), TIndexOptions(ixExpression | ixDescending))
            ->SetExpression(QStringLiteral("UPPER(CITY) FOR AMOUNT > 10"));
        t.CreateTable();
    }
    // The tags' key and FOR texts are in the .MDX as dBASE writes them.
    const QByteArray mdx = vandra::fs::readFile(m_config->dir.file(QStringLiteral("members.mdx")));
    EXPECT_TRUE(mdx.contains("UPPER(NAME)+DTOS(BORN)"));
    EXPECT_TRUE(mdx.contains("UPPER(CITY)"));
    EXPECT_TRUE(mdx.contains("AMOUNT > 10"));

    TTable t;
    t.SetDatabaseName(m_std);
    t.SetTableName(QStringLiteral("members"));
    t.Open();
    ASSERT_GE(t.IndexDefs()->IndexOf(QStringLiteral("BYNAME")), 0);
    const TIndexDef *byName = t.IndexDefs()->Find(QStringLiteral("BYNAME"));
    EXPECT_TRUE(byName->Options() & ixExpression);
    EXPECT_EQ(byName->Expression(), QStringLiteral("UPPER(NAME)+DTOS(BORN)"));
    for (const Member &m : members) {
        t.Append();
        t.FieldByName("NAME")->SetAsString(QString::fromLatin1(m.name));
        t.FieldByName("CITY")->SetAsString(QString::fromLatin1(m.city));
        t.FieldByName("BORN")->SetAsDateTime(QDateTime(m.born, QTime(0, 0)));
        t.FieldByName("AMOUNT")->SetAsInteger(int(m.amount));
        t.Post();
    }
    t.Close();

    // Reopened in the order of the expression: the order worked out here from the values.
    t.SetIndexName(QStringLiteral("BYNAME"));
    t.Open();
    QStringList expected;
    for (const Member &m : members)
        expected << nameKey(QString::fromLatin1(m.name), m.born);
    std::sort(expected.begin(), expected.end());
    const auto walk = [&] {
        QStringList out;
        for (t.First(); !t.Eof(); t.Next())
            out << nameKey(t.FieldByName("NAME")->AsString(), t.FieldByName("BORN")->AsDateTime().date());
        return out;
    };
    EXPECT_EQ(walk(), expected);

    // Seeks take the expression's value: whole for FindKey, a prefix for FindNearest.
    EXPECT_TRUE(t.FindKey({nameKey(QStringLiteral("berg"), QDate(1971, 3, 9))}));
    EXPECT_EQ(t.FieldByName("CITY")->AsString(), "Oslo");
    EXPECT_FALSE(t.FindKey({nameKey(QStringLiteral("berg"), QDate(1971, 3, 10))}));
    EXPECT_EQ(t.FieldByName("CITY")->AsString(), "Oslo") << "a failed FindKey stays on its record";
    t.FindNearest({QStringLiteral("BERG")});
    EXPECT_EQ(t.FieldByName("CITY")->AsString(), "Graz") << "the earlier of the two BERGs";
    t.FindNearest({QStringLiteral("C")});
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "Huber");

    // A post that changes the key moves the record to its new place.
    ASSERT_TRUE(t.FindKey({nameKey(QStringLiteral("Novak"), QDate(2001, 2, 28))}));
    t.Edit();
    t.FieldByName("NAME")->SetAsString(QStringLiteral("abel"));
    t.Post();
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "abel");
    expected.removeOne(nameKey(QStringLiteral("Novak"), QDate(2001, 2, 28)));
    expected << nameKey(QStringLiteral("abel"), QDate(2001, 2, 28));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(walk(), expected);
    t.First();
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "aas");
    t.Next();
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "Aas");
    t.Next();
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "abel") << "the renamed record among the A's";

    // The descending tag with its FOR filter: only the records above 10, cities from Z to A; a post
    // that takes a record out of the filter takes it out of the order.
    t.SetIndexName(QStringLiteral("BIGCITY"));
    const auto cities = [&] {
        QStringList out;
        for (t.First(); !t.Eof(); t.Next())
            out << t.FieldByName("CITY")->AsString();
        return out;
    };
    QStringList big;
    for (const Member &m : members)
        if (m.amount > 10)
            big << QString::fromLatin1(m.city);
    std::sort(big.begin(), big.end(), [](const QString &a, const QString &b) { return a.toUpper() > b.toUpper(); });
    EXPECT_EQ(cities(), big);
    ASSERT_TRUE(t.FindKey({QStringLiteral("LYON")}));
    t.Edit();
    t.FieldByName("AMOUNT")->SetAsInteger(1);
    t.Post();
    big.removeOne(QStringLiteral("lyon"));
    EXPECT_EQ(cities(), big);
}

// An expression index that a table could not keep is refused before anything is written: one the
// dBASE evaluator does not know, and any in a Paradox or an ASCII table. The message names the index,
// the expression and what is wrong.
TEST_F(ExpressionOrderTest, ExpressionIndexesATableCannotKeepAreRefused)
{
    struct Case {
        const char *what;
        const char *table;
        const char *expression;
        TIndexOptions options;
        QStringList words;
    };
    const Case cases[] = {
        {"an unknown function", "refused.dbf", "SOUNDEX(NAME)", ixExpression, {"BYSOUND", "SOUNDEX(NAME)", "cannot be evaluated"}},
        {"an unknown field", "refused.dbf", "UPPER(NOSUCH)", ixExpression, {"BYSOUND", "UPPER(NOSUCH)"}},
        {"a FOR filter with an unknown function", "refused.dbf", "NAME FOR ISBLANK(NAME)", ixExpression, {"BYSOUND", "ISBLANK"}},
        {"no expression", "refused.dbf", "", ixExpression, {"BYSOUND", "needs an expression"}},
        {"case-insensitive beside the expression", "refused.dbf", "NAME", TIndexOptions(ixExpression | ixCaseInsensitive),
         {"BYSOUND", "case-insensitive"}},
        {"a Paradox table", "refused.db", "UPPER(NAME)", ixExpression, {"BYSOUND", "UPPER(NAME)", "Paradox"}},
        {"an ASCII table", "refused.txt", "UPPER(NAME)", ixExpression, {"BYSOUND", "UPPER(NAME)", "ASCII"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TTable t;
        t.SetDatabaseName(m_std);
        t.SetTableName(QString::fromLatin1(c.table));
        t.FieldDefs()->Add(QStringLiteral("NAME"), ftString, 10, false);
        t.IndexDefs()->Add(QStringLiteral("BYSOUND"), QString(), c.options)->SetExpression(QString::fromLatin1(c.expression));
        QString message;
        try {
            t.CreateTable();
        } catch (const Exception &e) {
            message = e.Message();
        }
        ASSERT_FALSE(message.isEmpty()) << "created";
        for (const QString &w : c.words)
            EXPECT_TRUE(message.contains(w)) << message.toStdString() << " lacks " << w.toStdString();
        for (const QString &f : m_config->dir.entries())
            EXPECT_FALSE(f.startsWith(QLatin1String("refused"), Qt::CaseInsensitive)) << f.toStdString() << " was left";
    }
}
