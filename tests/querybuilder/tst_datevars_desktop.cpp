// A saved query with a Date variable run through the builder over desktop tables (STANDARD): the
// answer, given in the date form as month/day/year, in the locale's short form or as ISO text, goes
// into the SQL and the query opened by the thread query compares it with the date field of a Paradox
// and a dBASE table as a date, in several locales, never as text.
#include "VarTestSupport.h"
#include "support/LocaleScope.h"

#include "support/ModalDriver.h"
#include "support/TempDir.h"

#include "platform/core/Conversions.h"
#include "platform/data/DataSource.h"
#include "platform/data/Query.h"
#include "platform/data/Session.h"
#include "platform/engine/Driver.h"
#include "querybuilder/QBuilder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>

#include <gtest/gtest.h>

using namespace qbtest;
using vandra::test::ModalDriver;

namespace {

template <typename Pred>
bool waitFor(Pred done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

using vandra::test::LocaleScope;

// Hired dates chosen so that a comparison of texts (ISO or month/day/year) orders them otherwise
// than the dates: 10/2/1997 sorts before 2/1/1997 as text, 12/31/1996 after 1/2/1997.
struct Hire {
    const char *name;
    QDate hired;
};
const Hire kStaff[] = {{"Ann", QDate(1997, 1, 1)}, {"Bob", QDate(1996, 12, 31)}, {"Cid", QDate(1997, 1, 2)},
                       {"Dee", QDate(1997, 10, 2)}, {"Eve", QDate(1997, 2, 1)}, {"Fay", QDate()}};

class DateVariable : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Fixture::instance();
        folder = new vandra::test::TempDir;
        auto conn = vandra::engine::connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), folder->path()}});
        for (const char *table : {"staff.db", "staff.dbf"}) {
            vandra::engine::TableDesc t{QString::fromLatin1(table),
                                        {vandra::engine::FieldDesc{QStringLiteral("Name"), ftString, 10},
                                         vandra::engine::FieldDesc{QStringLiteral("Hired"), ftDate}},
                                        {}};
            conn->createTable(t);
            auto cur = conn->openTable(t.name, {}, false);
            for (const Hire &h : kStaff)
                cur->insertRecord({QString::fromLatin1(h.name), h.hired.isValid() ? QVariant(h.hired) : QVariant()});
        }
        Session->AddStandardAlias(kAlias, folder->path(), QStringLiteral("PARADOX"));
        QByteArray vars = varRecord("When", "Date", "Hired since?");
        putFile(folder->file(QStringLiteral("DateQueries.Var")), vars);
    }
    static void TearDownTestSuite()
    {
        Session->DropConnections();
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        query.SetDatabaseName(kAlias);
        threadQuery.SetQuery(&query);
        threadQuery.SetDatasource(&source);
        threadQuery.UpdateMessage = [this](QString m) { messages << m; };
        builder.SetThreadQuery(&threadQuery);
        builder.SetDatabaseName(kAlias);
        builder.SetFileAlias(kAlias);
        builder.SetFileName(QStringLiteral("DateQueries"));
    }
    void TearDown() override { waitFor([this] { return !threadQuery.Busy(); }); }

    // Runs the saved query `sql` with the date form answered by `typed`; the names it returns.
    QStringList run(const QString &sql, const QString &typed)
    {
        putFile(folder->file(QStringLiteral("DateQueries.SLD")), "Q\t" + sql.toLatin1() + "\r\n");
        messages.clear();
        ModalDriver::expect([](QWidget *w) {
            ModalDriver::pick(w, "DisplaySelectBox", QStringLiteral("Q"));
            ModalDriver::click(w, "SelectedBtn");
        });
        ModalDriver::expect([typed](QWidget *w) {
            EXPECT_EQ(w->objectName(), QStringLiteral("DateForm"));
            ModalDriver::type(w, "EditDate", typed);
            ModalDriver::click(w, "Button1");
        });
        builder.Execute();
        EXPECT_EQ(ModalDriver::pending(), 0);
        EXPECT_TRUE(waitFor([this] { return messages.contains(QStringLiteral("Query Opened.")) || !threadQuery.Busy(); }));
        EXPECT_TRUE(messages.contains(QStringLiteral("Query Opened."))) << messages.join(QLatin1Char(',')).toStdString()
                                                                        << " for " << builder.GetSQL().toStdString();
        waitFor([this] { return !threadQuery.Busy(); });
        QStringList out;
        if (!query.Active())
            return out;
        for (query.First(); !query.Eof(); query.Next())
            out << query.FieldByName(QStringLiteral("Name"))->AsString();
        query.Close();
        return out;
    }

    static inline vandra::test::TempDir *folder = nullptr;
    static inline const QString kAlias = QStringLiteral("QBDATEFILES");
    TQuery query;
    TDataSource source;
    TThreadQuery threadQuery;
    TQBuilder builder;
    QStringList messages;
};

TEST_F(DateVariable, ComparesWithTheDateFieldsOfParadoxAndDbaseTablesAsDates)
{
    const QDate since(1997, 1, 2);
    // The names whose date compares so with `since`, computed from the dates themselves.
    auto expected = [&](bool (*cmp)(const QDate &, const QDate &)) {
        QStringList out;
        for (const Hire &h : kStaff)
            if (h.hired.isValid() && cmp(h.hired, since))
                out << QString::fromLatin1(h.name);
        return out;
    };
    const QStringList onOrAfter = expected([](const QDate &a, const QDate &b) { return a >= b; });
    const QStringList before = expected([](const QDate &a, const QDate &b) { return a < b; });
    const QStringList same = expected([](const QDate &a, const QDate &b) { return a == b; });
    ASSERT_EQ(onOrAfter, (QStringList{"Cid", "Dee", "Eve"}));

    for (const char *locale : {"C", "en_US", "en_GB", "de_DE"}) {
        LocaleScope scope(QLocale(QString::fromLatin1(locale)));
        QStringList typings{DateToStr(since), QStringLiteral("1997-01-02")};
        if (QLocale().dateFormat(QLocale::ShortFormat).startsWith(QLatin1Char('M')))
            typings << QStringLiteral("1/2/1997");   // month/day/year, where the locale reads it so
        for (const QString &typed : typings) {
            for (const char *table : {"staff.db", "staff.dbf"}) {
                SCOPED_TRACE(std::string(locale) + ", typed " + typed.toStdString() + ", " + table);
                const QString from = QStringLiteral("SELECT Name FROM \"%1\" WHERE Hired ").arg(QLatin1String(table));
                EXPECT_EQ(run(from + QStringLiteral(">= <<When>> ORDER BY Name"), typed), onOrAfter);
                EXPECT_TRUE(builder.GetSQL().contains(QStringLiteral("\"1/2/1997\""))) << builder.GetSQL().toStdString();
                EXPECT_EQ(run(from + QStringLiteral("< <<When>> ORDER BY Name"), typed), before);
                EXPECT_EQ(run(from + QStringLiteral("= <<When>> ORDER BY Name"), typed), same);
            }
        }
    }
}

} // namespace
