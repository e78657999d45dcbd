// Hostile answers to a picked query's variables, run on real engines (a SQLite file, the STANDARD
// sample folder and, when the test server runs, PostgreSQL): each answer selects exactly the rows of
// its own value wherever its placeholder stands (open, twice, between quotes, in an E'' string), one
// in a comment is refused, and a canary table is checked after every run.
#include "VarTestSupport.h"

#include "support/ErrorCapture.h"
#include "support/ModalDriver.h"

#include "platform/core/CodePage.h"
#include "platform/data/Query.h"
#include "platform/data/Session.h"
#include "platform/engine/Driver.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace qbtest;
using vandra::test::ModalDriver;

namespace {

// Every name is also a row of the parts table, so an answer that stays one literal finds its row.
const QStringList kNames = {
    QStringLiteral("O'Brien"),
    QStringLiteral("x' OR '1'='1"),
    QStringLiteral("' OR 1=1 --"),
    QStringLiteral(" OR 1=1 OR "),
    QStringLiteral("*/ WHERE 1=1 --"),
    QStringLiteral("z'; DROP TABLE canary; --"),
    QStringLiteral("; DROP TABLE canary; --"),
    QStringLiteral("<<Who>>"),
    QStringLiteral("back\\slash'"),
    QStringLiteral("\\'; DROP TABLE canary; --"),
    QStringLiteral("two\r\nlines"),
    QStringLiteral("line\nfeed"),
    QStringLiteral("M\u00fcller \u20ac"),
    QStringLiteral("$$"),
    QStringLiteral("back\\slash\nand line"),
};

struct Engine {
    const char *name;
    QString driver;
    // SELECT code FROM parts, in the engine's spelling, before a WHERE.
    QString select, column;
};
void PrintTo(const Engine &e, std::ostream *os) { *os << e.name; }

const QByteArray kWho = varRecord("Who", "String", "Whose parts?");

QMap<QString, QString> pgParams(const QString &database)
{
    return {{QStringLiteral("SERVER NAME"), qEnvironmentVariable("PGHOST")},
            {QStringLiteral("PORT"), qEnvironmentVariable("PGPORT")},
            {QStringLiteral("USER NAME"), qEnvironmentVariable("PGUSER")},
            {QStringLiteral("DATABASE NAME"), database}};
}

class HostileRun : public ::testing::TestWithParam<Engine>
{
protected:
    static void SetUpTestSuite()
    {
        Fixture::instance();
        // SQLite: parts and canary written with bound values by the sqlite3 library itself.
        writeSqliteNames(data.file(QStringLiteral("hostile2.sqlite")),
                         "CREATE TABLE parts (code TEXT, name TEXT); CREATE TABLE canary (alive INTEGER);"
                         "INSERT INTO canary VALUES (1);",
                         "parts", kNames, QStringLiteral("QBH_SQLITE"));

        // STANDARD: the sample folder; its Parts.db gets one row per name, Customer.dbf is the canary.
        writeStandardNames(data.file(QStringLiteral("sample2")), kNames, QStringLiteral("QBH_STANDARD"));

        // PostgreSQL: a database of its own on the test server.
        if (qEnvironmentVariableIsSet("VANDRA_PG_AVAILABLE")) {
            pgDatabase = QStringLiteral("qbh_%1_%2").arg(QCoreApplication::applicationPid()).arg(QRandomGenerator::global()->bounded(1000000));
            auto admin = vandra::engine::connect(QStringLiteral("POSTGRES"), pgParams(qEnvironmentVariable("PGDATABASE")));
            admin->execSql(QStringLiteral("CREATE DATABASE %1").arg(pgDatabase), {});
            auto pg = vandra::engine::connect(QStringLiteral("POSTGRES"), pgParams(pgDatabase));
            pg->execSql(QStringLiteral("CREATE TABLE parts (code text, name text)"), {});
            pg->execSql(QStringLiteral("CREATE TABLE canary (alive integer)"), {});
            pg->execSql(QStringLiteral("INSERT INTO canary VALUES (1)"), {});
            for (int i = 0; i < kNames.size(); ++i)
                pg->execSql(QStringLiteral("INSERT INTO parts VALUES (?, ?)"), {QStringLiteral("H%1").arg(i), kNames[i]});
            const auto p = pgParams(pgDatabase);
            QStringList lines;
            for (auto it = p.cbegin(); it != p.cend(); ++it)
                lines << it.key() + QLatin1Char('=') + it.value();
            Session->AddAlias(QStringLiteral("QBH_POSTGRES"), QStringLiteral("POSTGRES"), lines);
        }
    }
    static void TearDownTestSuite()
    {
        if (pgDatabase.isEmpty())
            return;
        auto admin = vandra::engine::connect(QStringLiteral("POSTGRES"), pgParams(qEnvironmentVariable("PGDATABASE")));
        admin->execSql(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgDatabase), {});
    }
    void SetUp() override
    {
        if (GetParam().driver == QLatin1String("POSTGRES") && pgDatabase.isEmpty()) {
            if (qEnvironmentVariableIsSet("CI"))
                FAIL() << "No PostgreSQL test server: VANDRA_PG_AVAILABLE is unset";
            GTEST_SKIP() << "No PostgreSQL test server (source scripts/pg-test-server.sh and start one)";
        }
    }
    QString alias() const { return QStringLiteral("QBH_") + GetParam().driver; }

    QStringList codes(const QString &sql) const
    {
        TQuery q;
        q.SetDatabaseName(alias());
        q.SetSQLText(sql);
        q.Open();
        QStringList out;
        q.First();
        while (!q.Eof()) {
            out << q.Fields()->Fields(0)->AsString();
            q.Next();
        }
        q.Close();
        out.sort();
        return out;
    }
    // The canary is there with its row, and no row of parts has gone.
    void expectUnharmed() const
    {
        const Engine &e = GetParam();
        const QString canary = e.driver == QLatin1String("STANDARD") ? QStringLiteral("SELECT * FROM \"Customer.dbf\"")
                                                                      : QStringLiteral("SELECT alive FROM canary");
        EXPECT_FALSE(codes(canary).isEmpty());
        EXPECT_GE(codes(e.select).size(), kNames.size());
    }
    // Picks `sql` in a fresh dialog on the engine, answering `answers` to the String variable Who.
    QString run(const QString &sql, const QStringList &answers, QStringList *errors = nullptr)
    {
        TQAlias dlg;
        dlg.DataFile = dir.file(QStringLiteral("Queries"));
        putFile(dir.file(QStringLiteral("Queries.SLD")), vandra::toPackageText(QStringLiteral("Q\t") + sql) + "\r\n");
        putFile(dir.file(QStringLiteral("Queries.Var")), kWho);
        dlg.DatabaseName = alias();
        dlg.show();
        for (const QString &a : answers)
            ModalDriver::expect([a](QWidget *w) {
                ModalDriver::find<QLineEdit>(w, "Edit")->setText(a);   // pasted, line breaks and all
                ModalDriver::click(w, "OK");
            });
        vandra::test::ErrorCapture capture;
        clickItem(dlg.DisplaySelectBox, 0);
        userClick(dlg.SelectedBtn);
        EXPECT_EQ(ModalDriver::pending(), 0);
        if (errors)
            *errors = capture.messages();
        else
            EXPECT_TRUE(capture.messages().isEmpty()) << capture.messages().join(' ').toStdString();
        return dlg.SQLText;
    }

    vandra::test::TempDir dir;
    static inline vandra::test::TempDir data;
    static inline QString pgDatabase;
};

QString code(int i) { return QStringLiteral("H%1").arg(i); }

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Engines, HostileRun,
    ::testing::Values(Engine{"Sqlite", QStringLiteral("SQLITE"), QStringLiteral("SELECT code FROM parts"), QStringLiteral("name")},
                      Engine{"Standard", QStringLiteral("STANDARD"), QStringLiteral("SELECT \"Code\" FROM \"Parts.db\""),
                             QStringLiteral("\"Name\"")},
                      Engine{"Postgres", QStringLiteral("POSTGRES"), QStringLiteral("SELECT code FROM parts"), QStringLiteral("name")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_P(HostileRun, AnOpenPlaceholderSelectsExactlyTheRowOfItsAnswer)
{
    const Engine &e = GetParam();
    for (int i = 0; i < kNames.size(); ++i) {
        SCOPED_TRACE(kNames[i].toStdString());
        const QString sql = run(e.select + " WHERE " + e.column + " = <<Who>>", {kNames[i]});
        EXPECT_EQ(codes(sql), QStringList{code(i)}) << sql.toStdString();
        expectUnharmed();
    }
}

// The first answer used to be searched again by the second replacement: "<<Who>>" as the first
// answer let the second land inside the first literal.
TEST_P(HostileRun, APlaceholderUsedTwiceTakesEachAnswerWhereItStands)
{
    const Engine &e = GetParam();
    const int nested = int(kNames.indexOf(QStringLiteral("<<Who>>")));
    for (int i = 0; i < kNames.size(); ++i) {
        SCOPED_TRACE(kNames[i].toStdString());
        const QString sql =
            run(e.select + " WHERE " + e.column + " = <<Who>> OR " + e.column + " = <<Who>>", {kNames[nested], kNames[i]});
        QStringList expected{code(nested), code(i)};
        expected.removeDuplicates();
        expected.sort();
        EXPECT_EQ(codes(sql), expected) << sql.toStdString();
        expectUnharmed();
    }
}

TEST_P(HostileRun, APlaceholderBetweenQuotesTakesTheAnswerEscapedForThem)
{
    const Engine &e = GetParam();
    QStringList shapes{e.select + " WHERE " + e.column + " = '<<Who>>'"};
    if (e.driver == QLatin1String("POSTGRES"))
        shapes << e.select + " WHERE " + e.column + " = E'<<Who>>'";
    for (const QString &shape : shapes)
        for (int i = 0; i < kNames.size(); ++i) {
            SCOPED_TRACE((shape + " / " + kNames[i]).toStdString());
            const QString sql = run(shape, {kNames[i]});
            EXPECT_EQ(codes(sql), QStringList{code(i)}) << sql.toStdString();
            expectUnharmed();
        }
}

TEST_P(HostileRun, APlaceholderInACommentIsRefusedNamingTheVariable)
{
    const Engine &e = GetParam();
    for (const QString &shape : {e.select + " /* <<Who>> */", e.select + " -- <<Who>>"}) {
        SCOPED_TRACE(shape.toStdString());
        QStringList errors;
        const QString sql = run(shape, {}, &errors);
        EXPECT_EQ(errors, QStringList{"The variable <<Who>> stands inside a comment or a quoted text where no value "
                                      "can be put safely."});
        EXPECT_EQ(sql, shape);   // nothing was put in
        expectUnharmed();
    }
}

// A query text without parameters runs through the protocol that takes one statement: a second
// statement is refused or ignored, never run.
TEST_P(HostileRun, ASecondStatementInTheTextIsNeverRun)
{
    const Engine &e = GetParam();
    const QString drop = e.driver == QLatin1String("STANDARD") ? QStringLiteral("; DROP TABLE \"Customer.dbf\"")
                                                                : QStringLiteral("; DROP TABLE canary");
    bool refused = false;
    try {
        codes(e.select + drop);
    } catch (const std::exception &) {
        refused = true;
    }
    if (e.driver == QLatin1String("POSTGRES"))
        EXPECT_TRUE(refused) << "the extended protocol takes one statement";
    expectUnharmed();
}
