// SQL designed on the pages and run on real engines (a SQLite file and, with the test server,
// PostgreSQL): names that need quotes are quoted with the driver's identifier quote, the direction
// follows every sort field, and a calculated String value is the driver's string literal.
#include "QBTestSupport.h"
#include "VarTestSupport.h"

#include "support/ErrorCapture.h"
#include "support/ModalDriver.h"
#include "support/QtPrinters.h"

#include "platform/core/Conversions.h"

#include "platform/data/Field.h"
#include "platform/data/Query.h"
#include "platform/data/Session.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace qbtest;

namespace {

struct Engine {
    const char *name;
    const char *driver;
};
void PrintTo(const Engine &e, std::ostream *os) { *os << e.name; }

const char *const kTable = R"(CREATE TABLE "Order Items" ("Item No" integer, name text, qty integer, "Group" text))";
// Dates as each engine keeps them: ISO text in SQLite, a date column in PostgreSQL.
const char *const kSqliteEvents = "CREATE TABLE events (d text); INSERT INTO events VALUES ('2019-05-01'), ('2024-06-01'), ('2025-01-01')";
const char *const kPgEvents = "CREATE TABLE events (d date)";
const QVector<QVariantList> kRows = {{1, "bolt", 5, "a"}, {2, "nut", 5, "b"}, {3, "washer", 2, "a"}};

class RealSql : public ::testing::TestWithParam<Engine>
{
protected:
    static void SetUpTestSuite()
    {
        Fixture::instance();
        const QString file = data.file(QStringLiteral("real.sqlite"));
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, kTable, nullptr, nullptr, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, kSqliteEvents, nullptr, nullptr, nullptr), SQLITE_OK);
        for (const QVariantList &r : kRows) {
            const QByteArray sql = QStringLiteral("INSERT INTO \"Order Items\" VALUES (%1, '%2', %3, '%4')")
                                       .arg(r[0].toInt()).arg(r[1].toString()).arg(r[2].toInt()).arg(r[3].toString())
                                       .toUtf8();
            ASSERT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        sqlite3_close(db);
        Session->AddAlias(QStringLiteral("QBREAL_SQLITE"), QStringLiteral("SQLITE"),
                          QStringList{QStringLiteral("DATABASE NAME=") + file});
        pg = new PgTestDatabase(QStringLiteral("QBREAL_POSTGRES"));
        if (pg->available) {
            pg->exec(QString::fromLatin1(kTable));
            pg->exec(QString::fromLatin1(kPgEvents));
            pg->exec(QStringLiteral("INSERT INTO events VALUES ('2019-05-01'), ('2024-06-01'), ('2025-01-01')"));
            for (const QVariantList &r : kRows)
                pg->exec(QStringLiteral("INSERT INTO \"Order Items\" VALUES (?, ?, ?, ?)"), {r[0], r[1], r[2], r[3]});
        }
    }
    static void TearDownTestSuite()
    {
        delete pg;
        pg = nullptr;
    }
    void SetUp() override
    {
        if (QLatin1String(GetParam().driver) == QLatin1String("POSTGRES") && !pg->available) {
            if (qEnvironmentVariableIsSet("CI"))
                FAIL() << "No PostgreSQL test server: VANDRA_PG_AVAILABLE is unset";
            GTEST_SKIP() << "No PostgreSQL test server (source scripts/pg-test-server.sh and start one)";
        }
        dlg.DataFile = dir.file(QStringLiteral("Queries"));
    }
    QString alias() const { return QStringLiteral("QBREAL_") + QLatin1String(GetParam().driver); }

    // The rows of `sql`, each as its values joined with '|'.
    QStringList rows(const QString &sql) const
    {
        TQuery q;
        q.SetDatabaseName(alias());
        q.SetSQLText(sql);
        q.Open();
        QStringList out;
        q.First();
        while (!q.Eof()) {
            QStringList values;
            for (int i = 0; i < q.Fields()->Count(); ++i)
                values << q.Fields()->Fields(i)->AsString();
            out << values.join(QLatin1Char('|'));
            q.Next();
        }
        q.Close();
        return out;
    }

    vandra::test::TempDir dir;
    TQAlias dlg;
    static inline vandra::test::TempDir data;
    static inline PgTestDatabase *pg = nullptr;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Engines, RealSql,
                         ::testing::Values(Engine{"Sqlite", "SQLITE"}, Engine{"Postgres", "POSTGRES"}),
                         [](const auto &info) { return std::string(info.param.name); });

// "Order Items" gave a syntax error on these drivers (names were never quoted); with several sort
// fields and Descending only the last was descending; a calculated String value was double-quoted,
// which these engines read as a column name.
TEST_P(RealSql, QuotedNamesEverySortFieldDescendingAndAStringValueRunAsDesigned)
{
    vandra::test::ErrorCapture errors;
    dlg.AliasBox->setEditText(alias());
    dlg.AliasBoxChange(dlg.AliasBox);
    dlg.show();
    userClick(dlg.SelAddBtn);
    ASSERT_TRUE(items(dlg.TableBox).contains("Order Items"));
    clickItem(dlg.TableBox, int(items(dlg.TableBox).indexOf("Order Items")));
    userClick(dlg.SpeedButton1);
    clickTab(dlg, TQAlias::SelectFieldSheetIndex);
    const QString t = QStringLiteral("\"Order Items\".");
    EXPECT_EQ(items(dlg.FieldsBox), (QStringList{t + "\"Item No\"", t + "name", t + "qty", t + "\"Group\""}));
    userClick(dlg.SpeedButton7);
    clickTab(dlg, TQAlias::OrderSheetIndex);
    clickItem(dlg.SortFieldsBox, 2);          // qty
    clickItem(dlg.SortFieldsBox, 3, true);    // "Group"
    userClick(dlg.SpeedButton10);
    dlg.SortGroup->Button(1)->click();        // Descending
    clickTab(dlg, TQAlias::CalcFieldsSheetIndex);
    clickItem(dlg.CalcFieldsBox, 2);
    pressKey(dlg.CalcFieldsBox, Qt::Key_Return);
    clickItem(dlg.CalcOperatorBox, 2);
    pressKey(dlg.CalcOperatorBox, Qt::Key_Return);
    typeText(dlg.CalcValTypeBox, "Integer");
    typeText(dlg.CalcValueEdit, "2", true);
    typeText(dlg.CalcDisplayEdit, "Twice");
    userClick(dlg.CalcAddBtn);
    typeText(dlg.CalcValTypeBox, "String");
    typeText(dlg.CalcValueEdit, "it's", true);
    typeText(dlg.CalcDisplayEdit, "Note");
    userClick(dlg.CalcAddBtn);
    clickTab(dlg, TQAlias::ResultSheetIndex);
    const QString sql = dlg.GenSQL->toPlainText();
    EXPECT_EQ(sql, "SELECT " + t + "\"Item No\" ," + t + "name ," + t + "qty ," + t + "\"Group\" ,(" + t
                       + "qty * 2) AS Twice ,('it''s') AS Note FROM \"Order Items\" ORDER BY " + t + "qty DESC ," + t
                       + "\"Group\" DESC");
    EXPECT_EQ(rows(sql), (QStringList{"2|nut|5|b|10|it's", "1|bolt|5|a|10|it's", "3|washer|2|a|4|it's"}));
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join(' ').toStdString();
}

// The Criteria page names fields the same way, and its String value is the driver's literal.
TEST_P(RealSql, ACriterionOverQuotedNamesRuns)
{
    vandra::test::ErrorCapture errors;
    dlg.AliasBox->setEditText(alias());
    dlg.AliasBoxChange(dlg.AliasBox);
    dlg.show();
    userClick(dlg.SelAddBtn);
    clickItem(dlg.TableBox, int(items(dlg.TableBox).indexOf("Order Items")));
    userClick(dlg.SpeedButton1);
    clickTab(dlg, TQAlias::CrtSheetIndex);
    dlg.CrtFieldBox->showPopup();
    dlg.CrtFieldBox->hidePopup();
    ASSERT_EQ(dlg.CrtFieldBox->count(), 4);
    dlg.CrtFieldBox->setCurrentIndex(3);   // "Group"
    dlg.CrtOperatorBox->setCurrentIndex(0);
    dlg.CrtValueBox->setEditText(QStringLiteral("a"));
    dlg.StringCheckBox->setChecked(true);
    userClick(dlg.CrtAddBtn);
    clickTab(dlg, TQAlias::ResultSheetIndex);
    const QString sql = dlg.GenSQL->toPlainText();
    EXPECT_EQ(sql.toStdString(), "SELECT * FROM \"Order Items\" WHERE ((\"Order Items\".\"Group\"= 'a'))");
    EXPECT_EQ(rows(sql).size(), 2);
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join(' ').toStdString();
}

// A saved "since a date" query returned every row: the answer was a locale text compared as text.
// It is an ISO literal that these engines compare as a date, under C as under any locale.
TEST_P(RealSql, ADateVariableSelectsByDateInEveryLocale)
{
    putFile(dir.file(QStringLiteral("Queries.SLD")), "Since\tSELECT d FROM events WHERE d >= <<When>>\r\n");
    putFile(dir.file(QStringLiteral("Queries.Var")), varRecord("When", "Date", "Since when?"));
    const QLocale saved;
    for (const QLocale &l : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        SCOPED_TRACE(l.name().toStdString());
        QLocale::setDefault(l);
        TQAlias one;
        one.DataFile = dir.file(QStringLiteral("Queries"));
        one.DatabaseName = alias();
        one.show();
        vandra::test::ModalDriver::expect([](QWidget *w) {
            vandra::test::ModalDriver::type(w, "EditDate", DateToStr(QDate(2024, 1, 1)));
            vandra::test::ModalDriver::click(w, "Button1");
        });
        clickItem(one.DisplaySelectBox, 0);
        userClick(one.SelectedBtn);
        EXPECT_EQ(one.SQLText, QStringLiteral("SELECT d FROM events WHERE d >= '2024-01-01'"));
        EXPECT_EQ(rows(one.SQLText).size(), 2);
    }
    QLocale::setDefault(saved);
}
