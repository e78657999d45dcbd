// Copies into a table with an autoincrement field keep the source's numbers: the field takes a value
// by code in insert state where the engine stores it, and records added later number on from the
// highest value stored. Over SQLite and the desktop formats that have such a field.
#include "DataFixture.h"

#include "platform/core/Exception.h"
#include "platform/data/Query.h"
#include "support/TempDir.h"

using vandra::test::DataTest;

namespace {

struct Target {
    friend void PrintTo(const Target &t, std::ostream *os) { *os << t.name; }
    const char *name;
    bool standard;          // a folder of desktop tables (else the fixture's SQLite alias)
    const char *source, *copy;
};

class AutoIncCopy : public DataTest, public ::testing::WithParamInterface<Target>
{
protected:
    QString database() const { return GetParam().standard ? m_folder.path() : m_alias; }
    void create(TTable &t, const QString &name)
    {
        t.SetDatabaseName(database());
        t.SetTableName(name);
        t.FieldDefs()->Add(QStringLiteral("Id"), ftAutoInc, 0, false);
        t.FieldDefs()->Add(QStringLiteral("Name"), ftString, 10, false);
        t.IndexDefs()->Add(QString(), QStringLiteral("Id"), ixPrimary | ixUnique);
        t.CreateTable();
        t.Open();
    }
    static QString ids(TDataSet &ds)
    {
        QStringList out;
        for (ds.First(); !ds.Eof(); ds.Next())
            out << ds.FieldByName(QStringLiteral("Id"))->AsString() + QLatin1Char('=') + ds.FieldByName(QStringLiteral("Name"))->AsString();
        return out.join(QLatin1Char(','));
    }
    vandra::test::TempDir m_folder;
};

TEST_P(AutoIncCopy, ACopyKeepsTheNumbersAndNewRecordsNumberFromTheHighest)
{
    const Target &p = GetParam();
    TTable src;
    create(src, QString::fromLatin1(p.source));
    for (const char *name : {"one", "two", "three", "four", "five"}) {
        src.Append();
        src.FieldByName(QStringLiteral("Name"))->SetAsString(QString::fromLatin1(name));
        src.Post();
    }
    // Gaps, as a table that lived has them.
    for (const char *gone : {"two", "four"}) {
        ASSERT_TRUE(src.Locate(QStringLiteral("Name"), QString::fromLatin1(gone), {}));
        src.Delete();
    }
    ASSERT_EQ(ids(src), QStringLiteral("1=one,3=three,5=five"));

    TTable dst;
    create(dst, QString::fromLatin1(p.copy));
    for (src.First(); !src.Eof(); src.Next()) {
        dst.Append();
        for (int i = 0; i < src.Fields()->Count(); ++i)
            dst.Fields()->Fields(i)->SetValue(src.Fields()->Fields(i)->Value());
        dst.Post();
    }
    dst.Append();
    dst.FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("new"));
    dst.Post();
    EXPECT_EQ(ids(dst), QStringLiteral("1=one,3=three,5=five,6=new"));

    // A number given below the highest is kept too, and the next one still follows the highest.
    dst.Append();
    dst.FieldByName(QStringLiteral("Id"))->SetAsInteger(4);
    dst.FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("four"));
    dst.Post();
    dst.Append();
    dst.FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("newer"));
    dst.Post();

    // An existing record keeps its number, and a control never offers the field for typing.
    ASSERT_TRUE(dst.Locate(QStringLiteral("Name"), QStringLiteral("three"), {}));
    dst.Edit();
    EXPECT_FALSE(dst.FieldByName(QStringLiteral("Id"))->CanModify());
    try {
        dst.FieldByName(QStringLiteral("Id"))->SetAsInteger(30);
        ADD_FAILURE() << "the number of a stored record was changed";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Field 'Id' cannot be modified"));
    }
    dst.Cancel();
    dst.Close();
    src.Close();

    // What the file holds, read by a table opened afresh.
    TTable back;
    back.SetDatabaseName(database());
    back.SetTableName(QString::fromLatin1(p.copy));
    back.Open();
    EXPECT_EQ(ids(back), QStringLiteral("1=one,3=three,4=four,5=five,6=new,7=newer"));
}

// The copy as SQL writes it, INSERT ... SELECT, keeps the numbers too.
TEST_P(AutoIncCopy, AnInsertSelectKeepsTheNumbers)
{
    const Target &p = GetParam();
    TTable src;
    create(src, QString::fromLatin1(p.source));
    for (const char *name : {"one", "two", "three"}) {
        src.Append();
        src.FieldByName(QStringLiteral("Name"))->SetAsString(QString::fromLatin1(name));
        src.Post();
    }
    ASSERT_TRUE(src.Locate(QStringLiteral("Name"), QStringLiteral("two"), {}));
    src.Delete();
    src.Close();
    TTable dst;
    create(dst, QString::fromLatin1(p.copy));
    dst.Close();
    TQuery q;
    q.SetDatabaseName(database());
    q.SetSQLText(QStringLiteral("INSERT INTO \"%1\" SELECT * FROM \"%2\"").arg(QLatin1String(p.copy), QLatin1String(p.source)));
    q.ExecSQL();
    dst.Open();
    dst.Append();
    dst.FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("new"));
    dst.Post();
    EXPECT_EQ(ids(dst), QStringLiteral("1=one,3=three,4=new"));
}

INSTANTIATE_TEST_SUITE_P(Formats, AutoIncCopy,
                         ::testing::Values(Target{"SQLite", false, "Source", "Copy"}, Target{"Paradox", true, "source.db", "copy.db"},
                                           Target{"dBASE", true, "source.dbf", "copy.dbf"}),
                         [](const ::testing::TestParamInfo<Target> &info) { return std::string(info.param.name); });

} // namespace
