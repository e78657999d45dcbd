// Picking a saved query with "&Selected": the placeholder scan, the questions asked by type (input
// box, pick-list form, date form, the numeric loop), the values written into the SQL as one literal
// each, the failures, and hostile answers run on real engines (a SQLite file and the STANDARD sample
// folder) returning exactly the rows their literal value selects.
#include "VarTestSupport.h"
#include "support/LocaleScope.h"

#include "support/ErrorCapture.h"
#include "support/ModalDriver.h"
#include "support/Render.h"
#include "support/TempDir.h"

#include "platform/core/CodePage.h"
#include "platform/core/Conversions.h"
#include "platform/data/Query.h"
#include "platform/data/Session.h"
#include "platform/engine/Driver.h"
#include "querybuilder/QBComboSelU.h"
#include "querybuilder/QBLiteral.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace qbtest;
using vandra::test::ErrorCapture;
using vandra::test::ModalDriver;

namespace {

using vandra::test::LocaleScope;

// One question and the user's answer to it.
struct Answer {
    enum Kind { Input, InputCancel, Message, PickItem, TypeInList, Date } kind;
    QString prompt;    // expected prompt (message text for Message)
    QString text;      // typed or picked
    QStringList items = {};   // expected items of the pick list
};

void expectAnswer(const Answer &a)
{
    ModalDriver::expect([a](QWidget *w) {
        switch (a.kind) {
        case Answer::Input:
        case Answer::InputCancel:
            EXPECT_EQ(w->objectName(), QStringLiteral("InputQuery"));
            EXPECT_EQ(w->windowTitle(), QStringLiteral("Variable Value"));
            EXPECT_EQ(ModalDriver::find<QLabel>(w, "Prompt")->text(), a.prompt);
            EXPECT_EQ(ModalDriver::find<QLineEdit>(w, "Edit")->text(), QString());
            if (a.kind == Answer::InputCancel) {
                ModalDriver::type(w, "Edit", QStringLiteral("ignored"));
                ModalDriver::click(w, "Cancel");
            } else {
                ModalDriver::type(w, "Edit", a.text);
                ModalDriver::click(w, "OK");
            }
            break;
        case Answer::Message:
            EXPECT_EQ(ModalDriver::find<QLabel>(w, "Message")->text(), a.prompt);
            ModalDriver::click(w, "OK");
            break;
        case Answer::PickItem:
        case Answer::TypeInList: {
            ASSERT_EQ(w->objectName(), QStringLiteral("QBComboSel"));
            EXPECT_EQ(w, QBComboSel);
            EXPECT_EQ(w->windowTitle(), QStringLiteral("Variable Combo Selection"));
            EXPECT_EQ(ModalDriver::find<QLabel>(w, "Prompt")->text(), a.prompt);
            auto *combo = ModalDriver::find<QComboBox>(w, "ComboBox");
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items << combo->itemText(i);
            EXPECT_EQ(items, a.items);
            if (a.kind == Answer::PickItem)
                ModalDriver::pick(w, "ComboBox", a.text);
            else
                ModalDriver::type(w, "ComboBox", a.text);
            ModalDriver::click(w, "OkBtn");
            break;
        }
        case Answer::Date:
            ASSERT_EQ(w->objectName(), QStringLiteral("DateForm"));
            EXPECT_EQ(ModalDriver::find<QLabel>(w, "Label1")->text(), a.prompt);
            ModalDriver::type(w, "EditDate", a.text);
            ModalDriver::click(w, "Button1");
            break;
        }
    });
}

class Run : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Fixture::instance();
        dlg.DataFile = dir.file(QStringLiteral("Queries"));
    }
    QString var() const { return dir.file(QStringLiteral("Queries.Var")); }
    // Saves one query and the variables, shows the dialog on `alias`, picks the query and answers.
    void pick(const QString &alias, const QString &sql, const QByteArray &vars, const QList<Answer> &answers)
    {
        putFile(dir.file(QStringLiteral("Queries.SLD")), vandra::toPackageText(QStringLiteral("Q\t") + sql) + "\r\n");
        if (!vars.isNull())
            putFile(var(), vars);
        dlg.AliasBox->setEditText(alias);
        dlg.show();
        for (const Answer &a : answers)
            expectAnswer(a);
        clickItem(dlg.DisplaySelectBox, 0);
        userClick(dlg.SelectedBtn);
        EXPECT_EQ(ModalDriver::pending(), 0) << "not every expected question was asked";
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
        EXPECT_FALSE(dlg.VarFile.IsOpen());
    }

    vandra::test::TempDir dir;
    TQAlias dlg;
};

const QByteArray kKindVar = varRecord("Kind", "StringList", "Which kind?", {"Tool", "Part"});
const QByteArray kMinVar = varRecord("Min", "Integer", "Lowest count");
const QByteArray kWhoVar = varRecord("Who", "String", "Whose parts?");
const QByteArray kWhenVar = varRecord("When", "Date", "Since when?");
const QByteArray kFreeVar = varRecord("Free", "StringList", "Anything");

} // namespace

// --- the scan rule and ReplaceText --------------------------------------------------------------

TEST(PlaceholderScan, CollectsNamesByTheBuildersRule)
{
    const struct { const char *sql; QStringList names; } cases[] = {
        {"a=<<Kind>> AND b=<<Min>>", {"Kind", "Min"}},
        {"<<Min>> <<Min>>", {"Min", "Min"}},
        {"<<X>> <<Kind>>", {}},                 // a one-character name stops the scan
        {"<<AB>>", {"AB"}},
        {"a >> b <<Kind>>", {}},                // a ">>" in front of the "<<"
        {"<<Kind", {}},
        {"no placeholder", {}},
        {"<<a<<b>>", {"a<<b"}},
        {"<<Kind>><<Min>>", {"Kind", "Min"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TQAlias::PlaceholderNames(QString::fromUtf8(c.sql)), c.names) << c.sql;
}

TEST(PlaceholderScan, ReplaceTextReplacesOnlyTheFirstExactOccurrence)
{
    TQAlias dlg;
    EXPECT_EQ(dlg.ReplaceText("<<A>> <<A>>", "<<A>>", "1"), QStringLiteral("1 <<A>>"));
    EXPECT_EQ(dlg.ReplaceText("<<a>>", "<<A>>", "1"), QStringLiteral("<<a>>"));
    EXPECT_EQ(dlg.ReplaceText("x", "", "1"), QStringLiteral("x"));
}

// --- questions by type ------------------------------------------------------------------------------

TEST_F(Run, WorkedExampleWritesEachAnswerAsOneLiteral)
{
    pick(kFilesAlias,
         "SELECT * FROM \"Parts.db\" WHERE ((\"Parts.db\".\"Kind\"= <<Kind>>) AND (\"Parts.db\".\"Count\">=<<Min>>))",
         kKindVar + kMinVar,
         {{Answer::PickItem, "Which kind?", "Tool", {"Tool", "Part"}}, {Answer::Input, "Lowest count", "5"}});
    EXPECT_EQ(dlg.SQLText,
              QStringLiteral("SELECT * FROM \"Parts.db\" WHERE ((\"Parts.db\".\"Kind\"= 'Tool') AND (\"Parts.db\".\"Count\">=5))"));
    EXPECT_TRUE(dlg.QueryPicked);
}

struct RunCase {
    const char *name;
    QString sql;
    QByteArray vars;
    QList<Answer> answers;
    QString result;
};
void PrintTo(const RunCase &c, std::ostream *os) { *os << c.name; }

class Questions : public Run, public ::testing::WithParamInterface<RunCase>
{
};

INSTANTIATE_TEST_SUITE_P(
    Cases, Questions,
    ::testing::Values(
        RunCase{"OneCharacterNameStopsTheScan", "a=<<X>> b=<<Min>>", kMinVar, {}, "a=<<X>> b=<<Min>>"},
        RunCase{"NoPlaceholderKeepsTheSql", "SELECT 1", kMinVar, {}, "SELECT 1"},
        RunCase{"SameVariableTwiceIsAskedTwiceFromTheLeft", "a=<<Min>> b=<<Min>>", kMinVar,
                {{Answer::Input, "Lowest count", "1"}, {Answer::Input, "Lowest count", "2"}}, "a=1 b=2"},
        // Every answer goes where its placeholder stands, whatever the letter case it is written in.
        RunCase{"ListWrittenInOtherCaseIsReplacedWhereItStands", "k=<<KIND>>", kKindVar,
                {{Answer::PickItem, "Which kind?", "Part", {"Tool", "Part"}}}, "k='Part'"},
        RunCase{"DateWrittenInOtherCaseIsReplacedWhereItStands", "d=<<when>>", kWhenVar,
                {{Answer::Date, "Since when?", "3/9/1997"}}, "d=\"3/9/1997\""},
        RunCase{"StringWrittenInOtherCaseIsReplaced", "w=<<WHO>>", kWhoVar,
                {{Answer::Input, "Whose parts?", "Ann"}}, "w='Ann'"},
        RunCase{"NumberWrittenInOtherCaseIsReplaced", "n=<<MIN>>", kMinVar,
                {{Answer::Input, "Lowest count", "7"}}, "n=7"},
        RunCase{"CancelledStringIsTheEmptyLiteral", "w=<<Who>>", kWhoVar,
                {{Answer::InputCancel, "Whose parts?", ""}}, "w=''"},
        RunCase{"NumberIsAskedUntilItConverts", "n>=<<Min>>", kMinVar,
                {{Answer::Input, "Lowest count", "abc"}, {Answer::Message, "No String is Allow !", ""},
                 {Answer::Input, "Lowest count", ""}, {Answer::Message, "No String is Allow !", ""},
                 {Answer::Input, "Lowest count", "5; DELETE FROM Parts"}, {Answer::Message, "No String is Allow !", ""},
                 {Answer::Input, "Lowest count", "12.5"}},
                "n>=12.5"},
        RunCase{"EmptyPickListTakesTheTypedText", "f=<<Free>>", kFreeVar,
                {{Answer::TypeInList, "Anything", "typed it", {}}}, "f='typed it'"},
        // The desktop SQL reads the short date between double quotes.
        RunCase{"DateFormAnswerIsTheShortDateBetweenDoubleQuotes", "d=<<When>>", kWhenVar,
                {{Answer::Date, "Since when?", "12/31/2024"}}, "d=\"12/31/2024\""},
        RunCase{"QuotedPlaceholderTakesTheAnswerEscapedForItsQuotes", "w=\"<<Who>>\" v='<<Who>>'", kWhoVar,
                {{Answer::Input, "Whose parts?", "a\"b'c"}, {Answer::Input, "Whose parts?", "a\"b'c"}},
                "w=\"a\"\"b'c\" v='a\"b''c'"},
        RunCase{"TypesAreComparedExactly", "n=<<Odd>>", varRecord("Odd", "string", "Lower-case type"),
                {{Answer::Input, "Lower-case type", "x"}, {Answer::Message, "No String is Allow !", ""},
                 {Answer::Input, "Lower-case type", "-4"}},
                "n=(-4)"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_P(Questions, AskByTypeAndReplaceThePlaceholders)
{
    const RunCase &c = GetParam();
    LocaleScope us(QLocale(QLocale::English, QLocale::UnitedStates));
    pick(kFilesAlias, c.sql, c.vars, c.answers);
    EXPECT_EQ(dlg.SQLText, c.result);
}

TEST_F(Run, NoPlaceholderStillCreatesTheVariablesFile)
{
    pick(kFilesAlias, "SELECT 1", QByteArray(), {});
    EXPECT_TRUE(QFile::exists(var()));
    EXPECT_EQ(fileBytes(var()).size(), 0);
}

TEST_F(Run, AMissingVariableStopsTheQuestionsAndStillClosesWithOk)
{
    ErrorCapture errors;
    pick(kFilesAlias, "a=<<Min>> b=<<Nope>> c=<<Min>>", kMinVar, {{Answer::Input, "Lowest count", "1"}});
    EXPECT_EQ(errors.messages(), QStringList{"Data Not Found"});
    EXPECT_EQ(dlg.SQLText, QStringLiteral("a=1 b=<<Nope>> c=<<Min>>"));
}

TEST_F(Run, APickListValueWithANulIsRefusedRatherThanCutShort)
{
    ErrorCapture errors;
    const QByteArray nul("a\0b", 3);
    pick(kSqliteAlias, "SELECT Code FROM Parts WHERE Name = <<Kind>>",
         varRecord("Kind", "StringList", "Pick", {nul}),
         {{Answer::PickItem, "Pick", QString::fromLatin1(nul), {QString::fromLatin1(nul)}}});
    EXPECT_EQ(errors.messages(), QStringList{"A variable value cannot contain NUL characters"});
    EXPECT_EQ(dlg.SQLText, QStringLiteral("SELECT Code FROM Parts WHERE Name = <<Kind>>"));
}

// --- numbers in SQL notation ------------------------------------------------------------------------

TEST(NumberLiteral, IsWrittenOnlyOnceItConvertsAndInSqlNotation)
{
    const struct { const char *locale; const char *answer; const char *literal; } cases[] = {
        {"en_US", "5", "5"},         {"en_US", "+7", "7"},         {"en_US", " 8 ", "8"},
        {"en_US", "-3", "(-3)"},     {"en_US", "$FF", "255"},      {"en_US", "0x10", "16"},
        {"en_US", "12.5", "12.5"},   {"de_DE", "12,5", "12.5"},    {"de_DE", "-0,25", "(-0.25)"},
        {"en_US", "1e3", "1000"},    {"en_US", "1.5E20", "1.5e+20"}, {"en_US", ".5", "0.5"},
        {"en_US", "9223372036854775807", "9223372036854775807"},
        {"de_DE", "12.5", nullptr},  {"en_US", "abc", nullptr},    {"en_US", "", nullptr},
        {"en_US", "1;DROP", nullptr}, {"en_US", "1--", nullptr},   {"en_US", "inf", nullptr},
        {"en_US", "nan", nullptr},   {"en_US", "1e999", nullptr},  {"en_US", "$", nullptr},
    };
    for (const auto &c : cases) {
        LocaleScope scope{QLocale(QString::fromLatin1(c.locale))};
        QString literal = QStringLiteral("untouched");
        const bool ok = vandra::qb::sqlNumberLiteral(QString::fromUtf8(c.answer), literal);
        EXPECT_EQ(ok, c.literal != nullptr) << c.locale << " '" << c.answer << "'";
        if (c.literal)
            EXPECT_EQ(literal, QString::fromLatin1(c.literal)) << c.locale << " '" << c.answer << "'";
        else
            EXPECT_EQ(literal, QStringLiteral("untouched"));
    }
}

// --- hostile answers on real engines ----------------------------------------------------------------

namespace {

const QStringList kHostile = {
    QStringLiteral("O'Brien"),          QStringLiteral("say \"hi\""),      QStringLiteral("x' OR '1'='1"),
    QStringLiteral("a\" OR \"1\"=\"1"), QStringLiteral("--"),              QStringLiteral("z'; DROP TABLE Parts; --"),
    QStringLiteral("/* open"),          QStringLiteral("M\u00fcller & S\u00f6hne \u20ac"), QStringLiteral("Name"),
    QStringLiteral("''"),               QStringLiteral("back\\slash'"),    QStringLiteral(";"),
};

struct Engine {
    const char *name;
    QString alias;
    QString sql;   // the saved query, selecting the codes of the rows named <<Who>>
};
void PrintTo(const Engine &e, std::ostream *os) { *os << e.name; }

class Hostile : public Run, public ::testing::WithParamInterface<Engine>
{
protected:
    static void SetUpTestSuite()
    {
        Fixture::instance();
        // SQLite: a table of one row per hostile name, written with bound values.
        writeSqliteNames(data.file(QStringLiteral("hostile.sqlite")), "CREATE TABLE Parts (Code TEXT, Name TEXT)", "Parts",
                         kHostile, QStringLiteral("QBHOSTILESQL"));

        // STANDARD: the sample folder, plus one Parts.db row per hostile name.
        writeStandardNames(data.file(QStringLiteral("sample")), kHostile, QStringLiteral("QBHOSTILESTD"));
    }

    static QStringList codes(const QString &alias, const QString &sql)
    {
        TQuery q;
        q.SetDatabaseName(alias);
        q.SetSQLText(sql);
        q.Open();
        QStringList out;
        q.First();
        while (!q.Eof()) {
            out << q.FieldByName(QStringLiteral("Code"))->AsString();
            q.Next();
        }
        q.Close();
        out.sort();
        return out;
    }

    static inline vandra::test::TempDir data;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Engines, Hostile,
    ::testing::Values(Engine{"Sqlite", QStringLiteral("QBHOSTILESQL"), QStringLiteral("SELECT Code FROM Parts WHERE Name = <<Who>>")},
                      Engine{"StandardSampleFolder", QStringLiteral("QBHOSTILESTD"),
                             QStringLiteral("SELECT \"Code\" FROM \"Parts.db\" WHERE \"Name\" = <<Who>>")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_P(Hostile, AnswersSelectExactlyTheRowsOfTheirLiteralValue)
{
    const Engine &e = GetParam();
    const int before = int(codes(e.alias, QString(e.sql).replace(QStringLiteral(" WHERE \"Name\" = <<Who>>"), QString())
                                              .replace(QStringLiteral(" WHERE Name = <<Who>>"), QString()))
                               .size());
    for (int i = 0; i < kHostile.size(); ++i) {
        SCOPED_TRACE(kHostile[i].toStdString());
        TQAlias one;
        one.DataFile = dir.file(QStringLiteral("Queries"));
        putFile(dir.file(QStringLiteral("Queries.SLD")), vandra::toPackageText(QStringLiteral("Q\t") + e.sql) + "\r\n");
        putFile(var(), kWhoVar);
        one.AliasBox->setEditText(e.alias);
        one.show();
        expectAnswer({Answer::Input, "Whose parts?", kHostile[i]});
        clickItem(one.DisplaySelectBox, 0);
        userClick(one.SelectedBtn);
        ASSERT_FALSE(one.SQLText.contains(QStringLiteral("<<Who>>")));
        EXPECT_EQ(codes(e.alias, one.SQLText), QStringList{QStringLiteral("H%1").arg(i)}) << one.SQLText.toStdString();
    }
    // Nothing the answers held ran as SQL: every row is still there.
    EXPECT_EQ(codes(e.alias, QString(e.sql).replace(QStringLiteral(" WHERE \"Name\" = <<Who>>"), QString())
                                 .replace(QStringLiteral(" WHERE Name = <<Who>>"), QString()))
                  .size(),
              before);
    EXPECT_GE(before, kHostile.size());
}

// An unnamed number prompt re-asked forever on Cancel: the user could not get out.
TEST_F(Run, CancelOnANumberPromptEndsTheRunAndKeepsTheDialogOpen)
{
    vandra::test::ErrorCapture errors;
    putFile(dir.file(QStringLiteral("Queries.SLD")), "Q\tn>=<<Min>> AND w=<<Who>>\r\n");
    putFile(var(), kMinVar + kWhoVar);
    dlg.AliasBox->setEditText(kFilesAlias);
    dlg.SQLText = QStringLiteral("before");
    dlg.show();
    expectAnswer({Answer::InputCancel, "Lowest count", ""});
    clickItem(dlg.DisplaySelectBox, 0);
    userClick(dlg.SelectedBtn);
    EXPECT_EQ(ModalDriver::pending(), 0);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.QueryPicked);
    EXPECT_EQ(dlg.SQLText, QStringLiteral("before"));
    EXPECT_FALSE(dlg.VarFile.IsOpen());
    EXPECT_TRUE(errors.messages().isEmpty());
    dlg.close();
    EXPECT_EQ(dlg.result(), int(QDialog::Rejected));
}

// A pasted answer longer than the input box takes was cut without a word; it is refused.
TEST_F(Run, AnAnswerLongerThanTheInputBoxTakesIsRefused)
{
    vandra::test::ErrorCapture errors;
    putFile(dir.file(QStringLiteral("Queries.SLD")), "Q\tw=<<Who>>\r\n");
    putFile(var(), kWhoVar);
    dlg.AliasBox->setEditText(kFilesAlias);
    dlg.show();
    ModalDriver::expect([](QWidget *w) {
        ModalDriver::find<QLineEdit>(w, "Edit")->setText(QString(40000, QLatin1Char('x')));
        ModalDriver::click(w, "OK");
    });
    clickItem(dlg.DisplaySelectBox, 0);
    userClick(dlg.SelectedBtn);
    EXPECT_EQ(errors.messages(),
              QStringList{"The value of <<Who>> is too long: at most 32766 characters are taken."});
    EXPECT_EQ(dlg.SQLText, QStringLiteral("w=<<Who>>"));
}

// A Date answer is a literal the engine compares as a date: ISO text on SQLite, where dates are
// stored so. The saved "since a date" query used to return every row.
TEST_F(Run, ADateAnswerOnSqliteIsIsoTextAndSelectsByDate)
{
    LocaleScope c(QLocale::c());
    putFile(dir.file(QStringLiteral("Queries.SLD")), "Q\tSELECT Code FROM Items WHERE Date >= <<When>>\r\n");
    putFile(var(), kWhenVar);
    dlg.DatabaseName = kSqliteAlias;
    dlg.show();
    ModalDriver::expect([](QWidget *w) {
        // The form opens on today's date in the locale's short form, and takes it back.
        ASSERT_EQ(w->objectName(), QStringLiteral("DateForm"));
        EXPECT_EQ(StrToDate(ModalDriver::find<QLineEdit>(w, "EditDate")->text()), QDate::currentDate());
        ModalDriver::type(w, "EditDate", DateToStr(QDate(2024, 1, 1)));
        ModalDriver::click(w, "Button1");
    });
    clickItem(dlg.DisplaySelectBox, 0);
    userClick(dlg.SelectedBtn);
    EXPECT_EQ(dlg.SQLText, QStringLiteral("SELECT Code FROM Items WHERE Date >= '2024-01-01'"));
}

// The literal's dialect was taken from the alias box, while the query opens on the builder's
// database: the answer is written as the database the query opens on writes it.
TEST_F(Run, AnswersAreWrittenForTheDatabaseTheQueryOpensOn)
{
    putFile(dir.file(QStringLiteral("Queries.SLD")), "Q\tSELECT Code FROM Items WHERE Date >= <<When>> AND Kind = <<Who>>\r\n");
    putFile(var(), kWhenVar + kWhoVar);
    dlg.AliasBox->setEditText(kFilesAlias);   // designed on the desktop alias
    dlg.DatabaseName = kSqliteAlias;           // opened on the SQLite one
    dlg.show();
    ModalDriver::expect([](QWidget *w) {
        ModalDriver::type(w, "EditDate", DateToStr(QDate(2024, 3, 9)));
        ModalDriver::click(w, "Button1");
    });
    expectAnswer({Answer::Input, "Whose parts?", "say \"hi\""});
    clickItem(dlg.DisplaySelectBox, 0);
    userClick(dlg.SelectedBtn);
    EXPECT_EQ(dlg.SQLText, QStringLiteral("SELECT Code FROM Items WHERE Date >= '2024-03-09' AND Kind = 'say \"hi\"'"));
}

TEST_F(Run, PickListFormIsRendered)
{
    TQBComboSel form;
    form.Prompt->setText(QStringLiteral("Which kind?"));
    form.ComboBox->addItems({QStringLiteral("Tool"), QStringLiteral("Part")});
    form.show();
    EXPECT_EQ(form.size(), QSize(299, 141));
    EXPECT_TRUE(form.OkBtn->isDefault());
    vandra::test::renderToPng(&form, QStringLiteral("qbuilder_QBComboSel"));
}
