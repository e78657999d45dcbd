// SQL generation: the pure generator over a table of designs, and the Result page, which turns the
// design state held by the dialog's lists and memos into one line of SQL text in GenSQL each time it
// is entered.
#include "QBTestSupport.h"

#include <gtest/gtest.h>

using namespace qbtest;

namespace {

// Q has to stay above kFields and kOthers: their initializers call qn, which reads Q while the
// namespace-scope constants are being built from top to bottom.
const QString Q = QStringLiteral("\"");
QString qn(const QString &table, const QString &field) { return Q + table + Q + "." + Q + field + Q; }

// One row of the table. Rows are filled by position in cases(), so a member that is added or moved
// shifts every row.
struct GenCase {
    const char *name;
    bool standard;                 // alias driver STANDARD (quotes) or SQLITE (none)
    TQBResultType resultType;
    // Table names are stored bare, because designOf adds the quotes for STANDARD; links and fields
    // are stored exactly as they appear in the SQL.
    QStringList tables, links, fields, availableFields;
    QString calc, criteria;
    QStringList sorts;
    bool descending;
    // Compared exactly, spaces included: an ascending sort ends in "ASC " with a trailing space, a
    // descending one in "DESC" without.
    QString expected;
};

const QString kLink1 = QStringLiteral("\"Parts.db\".\"Code\" = \"Items.db\".\"Code\"");
const QString kLink2 = QStringLiteral("\"Parts.db\".\"Kind\" = \"Items.db\".\"Kind\"");
// Each calculated field ends in " ,", the last one too. The statement drops that final comma: "(a)
// AS A ,(b) AS B ," comes out as "(a) AS A ,(b) AS B FROM".
const QString kCalc = QStringLiteral("(\"Items.db\".\"Value\" * 2) AS Total ,");
const QString kCrit = QStringLiteral("(\"Parts.db\".\"State\"= \"New\")");
const QStringList kTables = {QStringLiteral("Parts.db"), QStringLiteral("Items.db")};
const QStringList kFields = {qn("Parts.db", "Name"), qn("Items.db", "Date")};
// A field left unselected. Where a row has no such field and no calculated field, the selected
// names collapse to "SELECT *".
const QStringList kOthers = {qn("Parts.db", "Code")};

// The first row also feeds the page test through cases()[0], which expects kFields and kLink1 in
// the lists afterwards, so it must stay first and keep those values.
std::vector<GenCase> cases()
{
    // The rows pin down the nesting of WHERE. Links alone give "(L1) AND (L2) AND (L3)"; with
    // criteria C the links gain an outer pair, "(C) AND ((L1) AND (L2) AND (L3))". A criteria-only
    // result adds no parentheses of its own and keeps the word WHERE even when the criteria are
    // empty.
    return {
        {"WorkedExample", true, qrSQL, kTables, {kLink1}, kFields, kOthers, kCalc, kCrit, {qn("Parts.db", "Name")}, false,
         "SELECT \"Parts.db\".\"Name\" ,\"Items.db\".\"Date\" ,(\"Items.db\".\"Value\" * 2) AS Total FROM \"Parts.db\" "
         ",\"Items.db\" WHERE ((\"Parts.db\".\"State\"= \"New\")) AND ((\"Parts.db\".\"Code\" = \"Items.db\".\"Code\")) "
         "ORDER BY \"Parts.db\".\"Name\" ASC "},
        {"TwoLinksNoCriteria", true, qrSQL, kTables, {kLink1, kLink2}, kFields, kOthers, kCalc, {}, {qn("Parts.db", "Name")},
         false,
         "SELECT \"Parts.db\".\"Name\" ,\"Items.db\".\"Date\" ,(\"Items.db\".\"Value\" * 2) AS Total FROM \"Parts.db\" "
         ",\"Items.db\" WHERE (\"Parts.db\".\"Code\" = \"Items.db\".\"Code\") AND (\"Parts.db\".\"Kind\" = "
         "\"Items.db\".\"Kind\") ORDER BY \"Parts.db\".\"Name\" ASC "},
        {"CriteriaResult", true, qrCriteria, kTables, {kLink1}, kFields, kOthers, kCalc, kCrit, {qn("Parts.db", "Name")},
         false, "WHERE (\"Parts.db\".\"State\"= \"New\")"},
        {"CriteriaResultWithoutCriteria", true, qrCriteria, kTables, {}, {}, {}, {}, {}, {}, false, "WHERE "},
        {"AllFieldsSelectedIsStar", true, qrSQL, {"Parts.db"}, {}, {qn("Parts.db", "Name"), qn("Parts.db", "Code")}, {},
         {}, {}, {}, false, "SELECT * FROM \"Parts.db\""},
        {"AllFieldsAndACalculatedField", true, qrSQL, {"Parts.db"}, {}, {qn("Parts.db", "Name"), qn("Parts.db", "Code")},
         {}, "(1) AS One ,", {}, {}, false,
         "SELECT \"Parts.db\".\"Name\" ,\"Parts.db\".\"Code\" ,(1) AS One FROM \"Parts.db\""},
        {"OneFieldNoTable", true, qrSQL, {}, {}, {qn("Parts.db", "Name")}, kOthers, {}, {}, {}, false,
         "SELECT \"Parts.db\".\"Name\""},
        {"ThreeLinksNoCriteria", true, qrSQL, {"A"}, {"L1", "L2", "L3"}, {}, {}, {}, {}, {}, false,
         "SELECT * FROM \"A\" WHERE (L1) AND (L2) AND (L3)"},
        {"ThreeLinksWithCriteria", true, qrSQL, {"A"}, {"L1", "L2", "L3"}, {}, {}, {}, "C", {}, false,
         "SELECT * FROM \"A\" WHERE (C) AND ((L1) AND (L2) AND (L3))"},
        {"CriteriaWithoutLinks", true, qrSQL, {"A"}, {}, {}, {}, {}, "C", {}, false, "SELECT * FROM \"A\" WHERE (C)"},
        {"DescendingTwoSortFields", true, qrSQL, {"A"}, {}, {}, {}, {}, {}, {"S1", "S2"}, true,
         "SELECT * FROM \"A\" ORDER BY S1 DESC ,S2 DESC"},
        {"OtherDriverTablesUnquoted", false, qrSQL, {"Parts", "Items"}, {}, {qn("Parts", "Name")}, kOthers, {}, {}, {},
         false, "SELECT \"Parts\".\"Name\" FROM Parts ,Items"},
        {"NoFieldCalculatedFieldsOnly", true, qrSQL, {"Parts.db"}, {}, {}, kOthers, "(a) AS A ,(b) AS B ,", {}, {}, false,
         "SELECT (a) AS A ,(b) AS B FROM \"Parts.db\""},
        {"NoFieldNoCalculatedField", true, qrSQL, {"Parts.db"}, {}, {}, kOthers, {}, {}, {}, false,
         "SELECT * FROM \"Parts.db\""},
        {"NothingDesigned", true, qrSQL, {}, {}, {}, {}, {}, {}, {}, false, "SELECT *"},
    };
}

class SqlGeneration : public ::testing::TestWithParam<GenCase>
{
};

// The design of `c` as the pages hand it to the generator: tables written as the alias's driver
// writes names (quoted on STANDARD, these plain names as they are elsewhere).
vandra::qb::TQBDesign designOf(const GenCase &c)
{
    vandra::qb::TQBDesign d;
    d.CriteriaOnly = c.resultType == qrCriteria;
    // Parts.db becomes "Parts.db" in double quotes when standard is set; Parts stays Parts
    // otherwise.
    for (const QString &t : c.tables)
        d.Tables << (c.standard ? Q + t + Q : t);
    d.Links = c.links;
    d.Fields = c.fields;
    // Only whether fields remain is passed on, not which ones.
    d.FieldsLeft = !c.availableFields.isEmpty();
    d.Calculated = c.calc;
    d.Criteria = c.criteria;
    d.SortFields = c.sorts;
    d.Descending = c.descending;
    return d;
}

// Puts the design state of `c` into the dialog the way the pages leave it.
void design(TQAlias &dlg, const GenCase &c)
{
    dlg.ResultType = c.resultType;
    dlg.show();
    dlg.SelAddBtn->click();
    if (c.resultType == qrSQL) {
        dlg.AliasBox->setEditText(c.standard ? kFilesAlias : kSqliteAlias);
        clickTab(dlg, TQAlias::TableSheetIndex);
    }
    // addItems appends, so the dialog must be a fresh one or earlier entries would mix with those
    // of the case.
    dlg.SelectedTableBox->addItems(c.tables);
    dlg.LnkConditionBox->addItems(c.links);
    dlg.SelectedFieldsBox->addItems(c.fields);
    dlg.FieldsBox->addItems(c.availableFields);
    dlg.CalcRecStrList->setPlainText(c.calc);
    dlg.CrtRecBox->setPlainText(c.criteria);
    dlg.SelectedSortFieldsBox->addItems(c.sorts);
    // Index 1 is descending and 0 ascending.
    dlg.SortGroup->SetItemIndex(c.descending ? 1 : 0);
}

} // namespace

TEST_P(SqlGeneration, GeneratesTheStatementOfTheDesign)
{
    const GenCase &c = GetParam();
    const QString sql = vandra::qb::GenerateSQL(designOf(c));
    EXPECT_EQ(sql, c.expected);
    EXPECT_FALSE(sql.contains(QLatin1Char('\n')));
}

// GoogleTest needs these names to be unique and made of letters, digits or underscores, so
// GenCase::name must be too.
INSTANTIATE_TEST_SUITE_P(Cases, SqlGeneration, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SqlGenerationPage, ReenteringOverwritesTypedTextWithTheSameStatement)
{
    Fixture::instance();
    TQAlias dlg;
    design(dlg, cases()[0]);
    clickTab(dlg, TQAlias::ResultSheetIndex);
    const QString first = dlg.GenSQL->toPlainText();
    // Without this marker the final comparison would also pass if re-entering the page did
    // nothing.
    dlg.GenSQL->setPlainText(QStringLiteral("typed by the user"));
    // The page generates on entry, so the test has to leave it before clicking its tab again.
    clickTab(dlg, TQAlias::OrderSheetIndex);
    clickTab(dlg, TQAlias::ResultSheetIndex);
    EXPECT_EQ(dlg.GenSQL->toPlainText(), first);
    // Generation changes no design list.
    EXPECT_EQ(items(dlg.SelectedFieldsBox), kFields);
    EXPECT_EQ(items(dlg.LnkConditionBox), QStringList{kLink1});
}
