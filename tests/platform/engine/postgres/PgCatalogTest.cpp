// POSTGRES driver: table names, field and index descriptions from the catalog, createTable.
#include "PgFixture.h"

#include <QDate>
#include <QDateTime>

using namespace vandra::engine;
using vandra::test::pg::PgTest;

namespace {

struct TypeCase {
    const char *label;
    FieldDesc field;
    const char *serverType;   // what format_type reports for the column
};

// Every creatable field type once; ftUnknown and ftCursor are refused (see below).
const std::vector<TypeCase> &typeCases()
{
    static const std::vector<TypeCase> cases = {
        {"String", {"s", ftString, 30, 0, false}, "character varying(30)"},
        {"StringUnbounded", {"su", ftString, 0, 0, false}, "character varying"},
        {"Smallint", {"si", ftSmallint, 0, 0, true}, "smallint"},
        {"Integer", {"i", ftInteger, 0, 0, false}, "integer"},
        {"Word", {"w", ftWord, 0, 0, false}, "integer"},
        {"Boolean", {"b", ftBoolean, 0, 0, false}, "boolean"},
        {"Float", {"f", ftFloat, 0, 0, false}, "double precision"},
        {"Currency", {"cur", ftCurrency, 0, 0, false}, "money"},
        {"BCD", {"bcd", ftBCD, 12, 3, false}, "numeric(12,3)"},
        {"Date", {"d", ftDate, 0, 0, false}, "date"},
        {"Time", {"t", ftTime, 0, 0, false}, "time without time zone"},
        {"DateTime", {"dt", ftDateTime, 0, 0, true}, "timestamp without time zone"},
        {"Bytes", {"by", ftBytes, 16, 0, false}, "bytea"},
        {"VarBytes", {"vb", ftVarBytes, 200, 0, false}, "bytea"},
        {"AutoInc", {"ai", ftAutoInc, 0, 0, false}, "integer"},
        {"Blob", {"bl", ftBlob, 0, 0, false}, "bytea"},
        {"Memo", {"m", ftMemo, 0, 0, false}, "text"},
        {"Graphic", {"g", ftGraphic, 0, 0, false}, "bytea"},
        {"FmtMemo", {"fm", ftFmtMemo, 0, 0, false}, "text"},
        {"ParadoxOle", {"po", ftParadoxOle, 0, 0, false}, "bytea"},
        {"DBaseOle", {"dbo", ftDBaseOle, 0, 0, false}, "bytea"},
        {"TypedBinary", {"tb", ftTypedBinary, 0, 0, false}, "bytea"},
    };
    return cases;
}

} // namespace

TEST_F(PgTest, EveryFieldTypeRoundTripsThroughCreateAndDescribe)
{
    // Count guard: one case per field type except ftUnknown and ftCursor, so a new type cannot be forgotten.
    QSet<int> covered;
    for (const auto &c : typeCases())
        covered.insert(c.field.type);
    EXPECT_EQ(covered.size(), FieldTypeCount - 2);

    TableDesc desc{QStringLiteral("AllTypes"), {}, {}};
    for (const auto &c : typeCases())
        desc.fields << c.field;
    conn->createTable(desc);

    const TableDesc back = conn->describeTable(QStringLiteral("AllTypes"));
    ASSERT_EQ(back.fields.size(), int(typeCases().size()));
    for (int i = 0; i < back.fields.size(); ++i) {
        const TypeCase &c = typeCases()[i];
        SCOPED_TRACE(c.label);
        EXPECT_EQ(back.fields[i], c.field) << fieldTypeName(back.fields[i].type).toStdString() << " size "
                                           << back.fields[i].size;
        // What another client sees: real server types, not text blobs.
        EXPECT_EQ(psql(QStringLiteral("SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = "
                                      "'\"AllTypes\"'::regclass AND attname = '%1'").arg(c.field.name)),
                  QString::fromLatin1(c.serverType));
    }
}

TEST_F(PgTest, FieldValuesRoundTripAndReadBackWithPsql)
{
    const QDateTime stamp(QDate(2024, 2, 29), QTime(23, 59, 58, 125));
    struct ValueCase {
        const char *label;
        FieldDesc field;
        QVariant value;
        const char *psqlText;   // the value as psql prints it
    } cases[] = {
        {"quote in string", {"s", ftString, 20}, QStringLiteral("O'Brien \"x\""), "O'Brien \"x\""},
        {"non-ASCII string", {"u", ftString, 20}, QStringLiteral("Grüße €"), "Grüße €"},
        {"smallint", {"si", ftSmallint}, -32768, "-32768"},
        {"word", {"w", ftWord}, 65535, "65535"},
        {"bool", {"b", ftBoolean}, true, "t"},
        {"float", {"f", ftFloat}, 0.1, "0.1"},
        {"currency", {"cur", ftCurrency}, -1234.56, "-$1,234.56"},
        {"bcd", {"n", ftBCD, 10, 2}, 12345678.91, "12345678.91"},
        {"date", {"d", ftDate}, QDate(1999, 12, 31), "1999-12-31"},
        {"time", {"t", ftTime}, QTime(7, 8, 9, 10), "07:08:09.01"},
        {"datetime", {"dt", ftDateTime}, stamp, "2024-02-29 23:59:58.125"},
        {"blob with NUL and quote", {"bl", ftBlob}, QByteArray("a\0'\\b", 5), "\\x6100275c62"},
        {"memo", {"m", ftMemo}, QStringLiteral("line 1\nline 2\\"), "line 1\nline 2\\"},
    };
    TableDesc desc{QStringLiteral("vals"), {{"id", ftAutoInc}}, {{"pk", "id", {}, ixPrimary}}};
    for (const auto &c : cases)
        desc.fields << c.field;
    conn->createTable(desc);
    auto cur = conn->openTable(QStringLiteral("vals"), {}, false);
    Values row{QVariant()};
    for (const auto &c : cases)
        row << c.value;
    cur->insertRecord(row);
    ASSERT_TRUE(cur->hasCurrent());
    EXPECT_EQ(cur->current().value(0).toInt(), 1) << "the autoincrement value is filled in";

    auto reread = conn->openTable(QStringLiteral("vals"), {}, true);
    ASSERT_TRUE(reread->first());
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].label);
        const QVariant got = reread->current().value(i + 1);
        if (cases[i].value.typeId() == QMetaType::Double)
            EXPECT_DOUBLE_EQ(got.toDouble(), cases[i].value.toDouble());
        else
            EXPECT_EQ(got, cases[i].value);
        EXPECT_EQ(psql(QStringLiteral("SELECT %1 FROM vals").arg(cases[i].field.name)), QString::fromUtf8(cases[i].psqlText));
    }
}

TEST_F(PgTest, IndexDefinitionsRoundTrip)
{
    struct IndexCase {
        const char *label;
        IndexDesc index;
    } cases[] = {
        {"primary", {"t_pk", "id", {}, ixPrimary | ixUnique}},
        {"plain", {"by_name", "name", {}, {}}},
        {"unique two fields", {"by_city_name", "city;name", {}, ixUnique}},
        {"descending", {"by_score_desc", "score;name", {}, ixDescending}},
        {"some fields descending", {"by_city_score", "city;score", {}, ixDescending, "score"}},
        {"case-insensitive", {"by_name_ci", "name;score", {}, ixCaseInsensitive}},
        {"unique case-insensitive descending", {"by_city_ci", "city", {}, ixUnique | ixCaseInsensitive | ixDescending}},
        {"expression", {"by_len", {}, "length(name::text)", ixExpression}},
    };
    TableDesc desc{QStringLiteral("t"),
                   {{"id", ftInteger, 0, 0, true}, {"name", ftString, 30}, {"city", ftString, 30}, {"score", ftInteger}},
                   {}};
    for (const auto &c : cases)
        desc.indexes << c.index;
    conn->createTable(desc);

    const TableDesc back = conn->describeTable(QStringLiteral("t"));
    ASSERT_EQ(back.indexes.size(), int(std::size(cases)));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto it = std::find_if(back.indexes.begin(), back.indexes.end(), [&](const IndexDesc &d) { return d.name == c.index.name; });
        ASSERT_NE(it, back.indexes.end());
        EXPECT_EQ(it->fields, c.index.fields);
        EXPECT_EQ(it->expression, c.index.expression);
        EXPECT_EQ(int(it->options), int(c.index.options));
        EXPECT_EQ(it->descFields, c.index.descFields);
    }
    // The server really has them: a case-insensitive index is on lower(), and nullable columns keep
    // their NULLs first, the order the cursors walk.
    EXPECT_EQ(psql("SELECT indexdef FROM pg_indexes WHERE indexname = 'by_name_ci'"),
              QStringLiteral("CREATE INDEX by_name_ci ON %1.t USING btree (lower((name)::text) NULLS FIRST, score NULLS FIRST)").arg(schema));
}

TEST_F(PgTest, RefusedDefinitionsCreateNothing)
{
    const QVector<FieldDesc> fields{{"id", ftInteger, 0, 0, true}, {"name", ftString, 20}};
    struct Refusal {
        const char *label;
        QVector<FieldDesc> fields;
        QVector<IndexDesc> indexes;
        const char *messagePart;
    } cases[] = {
        {"unknown field type", {{"x", ftUnknown}}, {}, "ftUnknown"},
        {"cursor field", {{"x", ftCursor}}, {}, "ftCursor"},
        {"BCD precision above size", {{"x", ftBCD, 4, 6}}, {}, "ftBCD"},
        {"index on a missing field", fields, {{"ix", "nope", {}, {}}}, "nope"},
        {"descending primary key", fields, {{"pk", "id", {}, ixPrimary | ixDescending}}, "primary key"},
        {"two primary keys", fields, {{"pk1", "id", {}, ixPrimary}, {"pk2", "name", {}, ixPrimary}}, "one primary key"},
        {"server rejects the expression", fields, {{"bad", {}, "no_such_function(name)", ixExpression}}, "Index bad (expression no_such_function(name)): function no_such_function"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        try {
            conn->createTable({QStringLiteral("refused"), c.fields, c.indexes});
            ADD_FAILURE() << "created";
        } catch (const EDatabaseError &e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.messagePart))) << e.Message().toStdString();
        }
        EXPECT_FALSE(conn->tableExists(QStringLiteral("refused")));
    }
    // The refusals left the connection usable and outside any transaction.
    EXPECT_FALSE(conn->inTransaction());
    conn->createTable({QStringLiteral("refused"), fields, {}});
    EXPECT_THROW(conn->createTable({QStringLiteral("refused"), fields, {}}), EDBEngineError) << "exists already";
}

TEST_F(PgTest, KeysAndIdentityAreDescribed)
{
    conn->execSql(QStringLiteral("CREATE TABLE serials (id bigserial PRIMARY KEY, small smallint GENERATED ALWAYS AS IDENTITY, "
                                 "code char(3) NOT NULL, n numeric, big bigint, stamp timestamptz, u uuid, rc refcursor)"), {});
    const TableDesc d = conn->describeTable(QStringLiteral("SERIALS"));   // names resolve case-insensitively
    ASSERT_EQ(d.fields.size(), 8);
    EXPECT_EQ(d.fields[0].type, ftAutoInc);
    EXPECT_EQ(d.fields[1].type, ftAutoInc);
    EXPECT_EQ(d.fields[2], (FieldDesc{"code", ftString, 3, 0, true}));
    EXPECT_EQ(d.fields[3], (FieldDesc{"n", ftBCD, 0, 0, false}));
    EXPECT_EQ(d.fields[4], (FieldDesc{"big", ftBCD, 19, 0, false}));
    EXPECT_EQ(d.fields[5].type, ftDateTime);
    EXPECT_EQ(d.fields[6], (FieldDesc{"u", ftString, 36, 0, false}));
    EXPECT_EQ(d.fields[7].type, ftCursor);
    ASSERT_EQ(d.indexes.size(), 1);
    EXPECT_EQ(d.indexes[0].name, QStringLiteral("serials_pkey"));
    EXPECT_EQ(int(d.indexes[0].options), int(ixPrimary | ixUnique));
    EXPECT_THROW(conn->describeTable(QStringLiteral("missing")), EDBEngineError);
}

TEST_F(PgTest, TableNamesOfTheSearchPathAndQualifiedOnRequest)
{
    const QString other = schema + QStringLiteral("_other");
    admin->execSql(QStringLiteral("CREATE SCHEMA %1").arg(other), {});
    struct DropOther {
        Connection *c;
        QString s;
        ~DropOther() { c->execSql(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(s), {}); }
    } dropOther{admin.get(), other};
    conn->execSql(QStringLiteral("CREATE TABLE customer (id int); CREATE TABLE \"Orders\" (id int); "
                                 "CREATE VIEW cust_view AS SELECT * FROM customer; CREATE TABLE %1.elsewhere (id int)").arg(other), {});

    struct NamesCase {
        const char *label;
        QString pattern;
        bool system;
        QStringList mustHave, mustNotHave;
    } cases[] = {
        {"search path only", {}, false, {"customer", "cust_view", "Orders"}, {"elsewhere", other + ".elsewhere", "pg_class"}},
        {"pattern", "cust*", false, {"customer", "cust_view"}, {"Orders"}},
        {"pattern is case-insensitive", "ORD*", false, {"Orders"}, {"customer"}},
        {"qualified pattern", other + ".*", false, {other + ".elsewhere"}, {"customer"}},
        {"system tables", {}, true, {"customer", "pg_class", "information_schema.tables", other + ".elsewhere"}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const QStringList names = conn->tableNames(c.pattern, false, c.system);
        for (const QString &n : c.mustHave)
            EXPECT_TRUE(names.contains(n)) << n.toStdString();
        for (const QString &n : c.mustNotHave)
            EXPECT_FALSE(names.contains(n)) << n.toStdString();
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        EXPECT_EQ(names, sorted);
    }
    EXPECT_EQ(conn->tableNames({}, false, false), (QStringList{"cust_view", "customer", "Orders"}));
    // A qualified name opens a table outside the search path.
    EXPECT_TRUE(conn->tableExists(other + QStringLiteral(".elsewhere")));
    EXPECT_FALSE(conn->tableExists(QStringLiteral("elsewhere")));
}
