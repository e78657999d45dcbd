// A TTable over POSTGRES reopened after another session changed its table sees the change where a user
// meets it: in FieldDefs and IndexDefs, in the fields and their values, and in what a post stores. Read-
// only tables are opened on the rows' own proof of the columns, the rest checked when the fields are
// made; tables that may write are checked whole when they open.
#include "PgFixture.h"

#include "platform/data/Database.h"
#include "platform/data/Field.h"
#include "platform/data/Table.h"

using vandra::test::pg::PgTest;

namespace {

class PgTableSchemaChangeTest : public PgTest
{
protected:
    void SetUp() override
    {
        PgTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QStringList p;
        const auto ps = params();
        for (auto it = ps.begin(); it != ps.end(); ++it)
            p << it.key() + QLatin1Char('=') + it.value();
        db.SetDatabaseName(QStringLiteral("pg_schema_change"));
        db.SetDriverName(QStringLiteral("POSTGRES"));
        db.SetParams(p);
        db.SetLoginPrompt(false);
        db.Open();
        table.SetDatabaseName(QStringLiteral("pg_schema_change"));
        table.SetTableName(QStringLiteral("t"));
    }
    void TearDown() override
    {
        table.Close();
        db.Close();
        PgTest::TearDown();
    }

    QString indexNames()
    {
        QStringList out;
        for (int i = 0; i < table.IndexDefs()->Count(); ++i)
            out << table.IndexDefs()->Items(i)->Name();
        out.sort();
        return out.join(QLatin1Char(','));
    }
    QString fieldDefs()
    {
        QStringList out;
        for (int i = 0; i < table.FieldDefs()->Count(); ++i) {
            const TFieldDef *d = table.FieldDefs()->Items(i);
            out << d->Name() + QLatin1Char(':') + fieldTypeName(d->DataType()) + (d->Required() ? QStringLiteral("!") : QString());
        }
        return out.join(QLatin1Char(' '));
    }

    TDatabase db;
    TTable table;
};

} // namespace

TEST_F(PgTableSchemaChangeTest, AReopenedTableShowsIndexesFieldsAndValuesAsTheyAreNow)
{
    for (const bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only" : "writable");
        admin->execSql(QStringLiteral("DROP TABLE IF EXISTS %1.t; CREATE TABLE %1.t (id integer PRIMARY KEY, name varchar(10));"
                                      "CREATE INDEX t_a ON %1.t (name); INSERT INTO %1.t VALUES (1, 'one'), (2, 'two')").arg(schema), {});
        table.SetReadOnly(readOnly);
        table.SetIndexFieldNames(QString());
        table.Open();
        EXPECT_EQ(indexNames(), QStringLiteral("t_a,t_pkey"));
        EXPECT_EQ(fieldDefs(), QStringLiteral("id:ftInteger! name:ftString"));
        table.Close();

        admin->execSql(QStringLiteral("ALTER INDEX %1.t_a RENAME TO t_b; ALTER TABLE %1.t ALTER COLUMN name SET NOT NULL;"
                                      "ALTER TABLE %1.t ADD COLUMN extra integer DEFAULT 5").arg(schema), {});
        table.Open();
        EXPECT_EQ(indexNames(), QStringLiteral("t_b,t_pkey"));
        EXPECT_EQ(fieldDefs(), QStringLiteral("id:ftInteger! name:ftString! extra:ftInteger"));
        ASSERT_EQ(table.FieldCount(), 3);
        EXPECT_EQ(table.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("one"));
        EXPECT_EQ(table.FieldByName(QStringLiteral("extra"))->AsInteger(), 5);
        table.Close();

        // In an index order too (IndexDefs are read before the cursor opens).
        admin->execSql(QStringLiteral("ALTER INDEX %1.t_b RENAME TO t_c").arg(schema), {});
        table.SetIndexFieldNames(QStringLiteral("name"));
        table.Open();
        EXPECT_EQ(indexNames(), QStringLiteral("t_c,t_pkey"));
        EXPECT_EQ(table.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("one"));
        table.Close();
    }
}

// A default that became a sequence's is used by the next post: the field is an autoincrement one and
// the stored row has the sequence's number, not NULL.
TEST_F(PgTableSchemaChangeTest, APostAfterReopeningUsesTheDefaultAnotherSessionSet)
{
    admin->execSql(QStringLiteral("CREATE TABLE %1.t (id integer, name varchar(10)); INSERT INTO %1.t VALUES (100, 'old')").arg(schema), {});
    table.Open();
    EXPECT_EQ(fieldDefs(), QStringLiteral("id:ftInteger name:ftString"));
    table.Close();

    admin->execSql(QStringLiteral("CREATE SEQUENCE %1.s START 7; ALTER TABLE %1.t ALTER COLUMN id SET DEFAULT nextval('%1.s')").arg(schema), {});
    table.Open();
    EXPECT_EQ(fieldDefs(), QStringLiteral("id:ftAutoInc name:ftString"));
    table.Append();
    table.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("new"));
    table.Post();
    EXPECT_EQ(psql(QStringLiteral("SELECT id FROM t WHERE name = 'new'")), QStringLiteral("7"));
}
