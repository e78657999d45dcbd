// The Criteria page as a user works it: criteria composed from field, operator and value with the
// Add, AND, OR and Clear buttons, the state rule that refuses a criterion after a criterion without a
// connective, string values quoted as the alias's SQL writes strings, and the field and value lists.
#include "VarTestSupport.h"

#include "support/ErrorCapture.h"
#include "support/ModalDriver.h"
#include "support/Render.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace qbtest;
using vandra::test::ErrorCapture;
using vandra::test::ModalDriver;

namespace {

// One use of the page: the three texts, the two boxes and the button pressed.
struct Step {
    const char *field;
    const char *op;   // an item of the operator box, or a typed text
    const char *value;
    bool caseSensitive;
    bool string;
    char button;      // 'A' Add, '&' AND, '|' OR, 'C' Clear
};

struct CriteriaCase {
    const char *name;
    QString alias;
    std::vector<Step> steps;
    QString text;
    TCrtStatus status;
    QStringList errors;
};

void PrintTo(const CriteriaCase &c, std::ostream *os) { *os << c.name; }

const char *const kEq = "=   (Equal to)";
const char *const kGe = ">= (Equal or Greater than)";
const char *const kNe = "<> (Not Equal to)";
const char *const kLt = "<   (Smaller that)";
const char *const kKind = "\"Parts.db\".\"Kind\"";
const char *const kCount = "\"Parts.db\".\"Count\"";

class CriteriaPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Fixture::instance();
        dlg.DataFile = dir.file(QStringLiteral("Queries"));
    }
    void enter(const QString &alias, TQBResultType type = qrSQL)
    {
        dlg.AliasBox->setEditText(alias);
        dlg.AliasBoxChange(dlg.AliasBox);
        dlg.ResultType = type;
        dlg.show();
        userClick(dlg.SelAddBtn);
        clickTab(dlg, TQAlias::CrtSheetIndex);
    }
    void run(const Step &s)
    {
        typeText(dlg.CrtFieldBox, QString::fromUtf8(s.field));
        if (dlg.CrtOperatorBox->findText(QString::fromUtf8(s.op)) >= 0)
            ModalDriver::pick(&dlg, QStringLiteral("CrtOperatorBox"), QString::fromUtf8(s.op));
        else
            typeText(dlg.CrtOperatorBox, QString::fromUtf8(s.op));
        typeText(dlg.CrtValueBox, QString::fromUtf8(s.value));
        ModalDriver::check(&dlg, QStringLiteral("CaseSensitiveCheckBox"), s.caseSensitive);
        ModalDriver::check(&dlg, QStringLiteral("StringCheckBox"), s.string);
        QPushButton *b = s.button == 'A' ? dlg.CrtAddBtn
                         : s.button == '&' ? dlg.CrtANDBtn
                         : s.button == '|' ? dlg.CrtORBtn
                                           : dlg.CrtClearBtn;
        userClick(b);
    }

    vandra::test::TempDir dir;
    TQAlias dlg;
};

class Criteria : public CriteriaPage, public ::testing::WithParamInterface<CriteriaCase>
{
};

INSTANTIATE_TEST_SUITE_P(
    Cases, Criteria,
    ::testing::Values(
        CriteriaCase{"WorkedExampleOnAStandardAlias", kFilesAlias,
                     {{kKind, kEq, "Tool", false, true, '&'}, {kCount, kGe, "<<Min>>", true, false, 'A'}},
                     "(UPPER(\"Parts.db\".\"Kind\")= UPPER(\"Tool\")) AND (\"Parts.db\".\"Count\">=<<Min>>)",
                     TQAlias::crtAdd, {}},
        // On SQL servers a double quote names a column: strings are written between single quotes.
        CriteriaCase{"WorkedExampleOnASqliteAlias", kSqliteAlias,
                     {{kKind, kEq, "Tool", false, true, '&'}, {kCount, kGe, "<<Min>>", true, false, 'A'}},
                     "(UPPER(\"Parts.db\".\"Kind\")= UPPER('Tool')) AND (\"Parts.db\".\"Count\">=<<Min>>)",
                     TQAlias::crtAdd, {}},
        CriteriaCase{"NotEqualCaseSensitiveNoString", kFilesAlias, {{kCount, kNe, "0", true, false, 'A'}},
                     "(\"Parts.db\".\"Count\"<>0)", TQAlias::crtAdd, {}},
        CriteriaCase{"SmallerThatKeepsItsBlank", kFilesAlias, {{kCount, kLt, "9", true, false, 'A'}},
                     "(\"Parts.db\".\"Count\"< 9)", TQAlias::crtAdd, {}},
        CriteriaCase{"ShortTypedOperatorIsTakenWhole", kFilesAlias, {{kCount, "=", "1", true, false, 'A'}},
                     "(\"Parts.db\".\"Count\"=1)", TQAlias::crtAdd, {}},
        CriteriaCase{"AddTwiceIsASyntaxError", kFilesAlias,
                     {{kCount, kNe, "0", true, false, 'A'}, {kCount, kNe, "1", true, false, 'A'}},
                     "(\"Parts.db\".\"Count\"<>0)", TQAlias::crtAdd, {"Syntax Error !"}},
        CriteriaCase{"AndAfterACriterionIsASyntaxError", kFilesAlias,
                     {{kCount, kNe, "0", true, false, 'A'}, {kCount, kNe, "1", true, false, '&'}},
                     "(\"Parts.db\".\"Count\"<>0)", TQAlias::crtAdd, {"Syntax Error !"}},
        CriteriaCase{"AndWithAnEmptyValueDoesNothingEvenAfterACriterion", kFilesAlias,
                     {{kCount, kNe, "0", true, false, 'A'}, {kCount, kNe, "", true, false, '&'}},
                     "(\"Parts.db\".\"Count\"<>0)", TQAlias::crtAdd, {}},
        CriteriaCase{"OrThenClearThenAddKeepsOnlyTheLast", kFilesAlias,
                     {{kCount, kNe, "0", true, false, '|'}, {kCount, kNe, "0", true, false, 'C'},
                      {kKind, kEq, "Part", true, true, 'A'}},
                     "(\"Parts.db\".\"Kind\"= \"Part\")", TQAlias::crtAdd, {}},
        // A value that is exactly a placeholder stands unquoted with the String box ticked: its answer
        // is written as a whole literal when the query runs (a quoted one let " OR 1=1 OR " out).
        CriteriaCase{"APlaceholderValueIsNeverQuoted", kFilesAlias,
                     {{kKind, kEq, "<<Kind>>", true, true, '&'}, {kKind, kEq, "a<<Kind>>", true, true, 'A'}},
                     "(\"Parts.db\".\"Kind\"= <<Kind>>) AND (\"Parts.db\".\"Kind\"= \"a<<Kind>>\")", TQAlias::crtAdd, {}},
        CriteriaCase{"APlaceholderValueIsNeverQuotedOnSqlite", kSqliteAlias,
                     {{kKind, kEq, "<<Kind>>", false, true, 'A'}},
                     "(UPPER(\"Parts.db\".\"Kind\")= UPPER(<<Kind>>))", TQAlias::crtAdd, {}},
        CriteriaCase{"OrLeavesTheConnectiveDangling", kFilesAlias,
                     {{kKind, kEq, "a", false, true, '|'}, {kKind, kEq, "b", false, true, '|'}},
                     "(UPPER(\"Parts.db\".\"Kind\")= UPPER(\"a\")) OR (UPPER(\"Parts.db\".\"Kind\")= UPPER(\"b\")) OR ",
                     TQAlias::crtOR, {}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

TEST_P(Criteria, ComposesTheCriteriaText)
{
    const CriteriaCase &c = GetParam();
    enter(c.alias);
    ErrorCapture errors;
    for (const Step &s : c.steps)
        run(s);
    EXPECT_EQ(dlg.CrtRecBox->toPlainText(), c.text);
    EXPECT_EQ(dlg.CrtStatus, c.status);
    EXPECT_EQ(errors.messages(), c.errors);
    EXPECT_TRUE(dlg.CrtRecBox->isReadOnly());
}

TEST_F(CriteriaPage, CriteriaOnlyResultIsTheWhereClause)
{
    enter(kFilesAlias, qrCriteria);
    EXPECT_EQ(visibleTabs(dlg), (QStringList{"Variables", "Criteria", "Result"}));
    run({kKind, kEq, "Tool", true, true, 'A'});
    clickTab(dlg, TQAlias::ResultSheetIndex);
    EXPECT_EQ(dlg.GenSQL->toPlainText(), QStringLiteral("WHERE (\"Parts.db\".\"Kind\"= \"Tool\")"));
}

TEST_F(CriteriaPage, FieldListOffersEveryFieldOfTheSelectedTables)
{
    enter(kSqliteAlias);
    dlg.SelectedTableBox->SetItems({"Parts", "Items"});
    clickTab(dlg, TQAlias::CrtSheetIndex);
    typeText(dlg.CrtFieldBox, "typed");
    for (int round = 0; round < 2; ++round) {   // filled afresh on every opening
        dlg.CrtFieldBox->showPopup();
        dlg.CrtFieldBox->hidePopup();
        QStringList got;
        for (int i = 0; i < dlg.CrtFieldBox->count(); ++i)
            got << dlg.CrtFieldBox->itemText(i);
        // Names as this driver writes them, whichever pages were visited before.
        EXPECT_EQ(got, (QStringList{"Parts.Code", "Parts.Name", "Parts.State", "Parts.Kind",
                                    "Items.Code", "Items.Kind", "Items.Date", "Items.Value"}));
    }
}

TEST_F(CriteriaPage, ValueListOffersTheVariablesAsPlaceholders)
{
    putFile(dir.file(QStringLiteral("Queries.Var")),
            varRecord("Kind", "StringList", "Pick", {"Tool"}) + varRecord("$$$Deleted", "String", "gone")
                + varRecord("Min", "Integer", "Lowest"));
    enter(kFilesAlias);
    typeText(dlg.CrtValueBox, "5");
    dlg.CrtValueBox->showPopup();
    dlg.CrtValueBox->hidePopup();
    QStringList got;
    for (int i = 0; i < dlg.CrtValueBox->count(); ++i)
        got << dlg.CrtValueBox->itemText(i);
    EXPECT_EQ(got, (QStringList{"<<Kind>>", "<<Min>>"}));
}

TEST_F(CriteriaPage, IsRendered)
{
    enter(kFilesAlias);
    run({kKind, kEq, "Tool", false, true, '&'});
    run({kCount, kGe, "<<Min>>", true, false, 'A'});
    vandra::test::renderToPng(&dlg, QStringLiteral("qbuilder_Criteria_filled"));
}
