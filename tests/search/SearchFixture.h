// Shared fixture of the search tests: the Parts table on a real engine, one case per driver (a SQLite
// file, a folder of Paradox or dBASE tables behind a STANDARD alias, a private schema on the
// PostgreSQL test server), with a data source over it, and the key and text input of a user.
//
// Parts(ID integer, NAME string(20), CITY string(20), PRICE float): indexes on ID (primary) and
// NAME (ByName); CITY and PRICE have none. Eight rows, in ID order:
//   1 Bolt Oslo 1.5 | 2 Anchor Bergen 10 | 3 Chain Oslo 7.25 | 4 Anvil Bergen 30 |
//   5 Bracket Trondheim 2 | 6 Brace Oslo 4.5 | 7 Washer Bergen 0.25 | 8 Nut Trondheim 0.75
#pragma once

#include "platform/core/Exception.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/Query.h"
#include "platform/data/Session.h"
#include "platform/data/Table.h"
#include "support/EngineConfigScope.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "support/TestDrivers.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QRandomGenerator>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace vandra::test {

using SearchDriver = TestDriver;
#define VANDRA_ALL_SEARCH_DRIVERS VANDRA_ALL_TEST_DRIVERS

struct PartRow {
    int id;
    const char *name;
    const char *city;
    double price;
};

inline const PartRow kParts[] = {{1, "Bolt", "Oslo", 1.5},      {2, "Anchor", "Bergen", 10},   {3, "Chain", "Oslo", 7.25},
                                 {4, "Anvil", "Bergen", 30},    {5, "Bracket", "Trondheim", 2}, {6, "Brace", "Oslo", 4.5},
                                 {7, "Washer", "Bergen", 0.25}, {8, "Nut", "Trondheim", 0.75}};

// Sets the default locale for the scope.
class DefaultLocale
{
public:
    explicit DefaultLocale(const QLocale &l) { QLocale::setDefault(l); }
    ~DefaultLocale() { QLocale::setDefault(m_previous); }
    DefaultLocale(const DefaultLocale &) = delete;
    DefaultLocale &operator=(const DefaultLocale &) = delete;

private:
    QLocale m_previous;
};

class SearchData
{
public:
    explicit SearchData(SearchDriver driver) : m_driver(driver)
    {
        config = std::make_unique<EngineConfigScope>(QStringLiteral("SEARCHDB"), QStringLiteral("search.sqlite"));
        static int serial = 0;
        switch (driver) {
        case SearchDriver::Sqlite:
            alias = config->alias;
            break;
        case SearchDriver::Paradox:
        case SearchDriver::DBase:
            alias = QStringLiteral("SEARCHSTD%1").arg(++serial);
            Session->AddAlias(alias, QStringLiteral("STANDARD"),
                              QStringList{QStringLiteral("PATH=") + config->dir.path(),
                                          QStringLiteral("DEFAULT DRIVER=")
                                              + (driver == SearchDriver::Paradox ? QStringLiteral("PARADOX") : QStringLiteral("DBASE"))});
            break;
        case SearchDriver::Postgres: {
            alias = QStringLiteral("SEARCHPG%1").arg(++serial);
            m_schema = QStringLiteral("vs_%1_%2").arg(QCoreApplication::applicationPid()).arg(QRandomGenerator::global()->generate());
            Session->AddAlias(alias, QStringLiteral("POSTGRES"),
                              QStringList{QStringLiteral("SERVER NAME=") + qEnvironmentVariable("PGHOST"),
                                          QStringLiteral("PORT=") + qEnvironmentVariable("PGPORT"),
                                          QStringLiteral("USER NAME=") + qEnvironmentVariable("PGUSER"),
                                          QStringLiteral("DATABASE NAME=") + qEnvironmentVariable("PGDATABASE"),
                                          QStringLiteral("OPTIONS=-c search_path=") + m_schema});
            exec(QStringLiteral("CREATE SCHEMA %1").arg(m_schema));
            break;
        }
        }
    }
    ~SearchData()
    {
        ordersSource.reset();
        orders.reset();
        source.reset();
        table.reset();
        if (!m_schema.isEmpty()) {
            try {
                exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(m_schema));
            } catch (const std::exception &e) {
                ADD_FAILURE() << "cannot drop the test schema: " << e.what();
            }
        }
    }

    static bool available(SearchDriver driver)
    {
        return driver != SearchDriver::Postgres || qEnvironmentVariableIsSet("VANDRA_PG_AVAILABLE");
    }

    void exec(const QString &sql)
    {
        TQuery q;
        q.SetDatabaseName(alias);
        q.SetSQLText(sql);
        q.ExecSQL();
    }

    // The Parts table, created and filled through TTable; `name` names it (without extension; the
    // STANDARD alias's default driver gives the format).
    void createParts(const QString &name = QStringLiteral("Parts"))
    {
        TTable t;
        t.SetDatabaseName(alias);
        t.SetTableName(name);
        t.FieldDefs()->Add(QStringLiteral("ID"), ftInteger, 0, true);
        t.FieldDefs()->Add(QStringLiteral("NAME"), ftString, 20, false);
        t.FieldDefs()->Add(QStringLiteral("CITY"), ftString, 20, false);
        t.FieldDefs()->Add(QStringLiteral("PRICE"), ftFloat, 0, false);
        if (m_driver == SearchDriver::DBase)
            t.IndexDefs()->Add(name + QStringLiteral("ById"), QStringLiteral("ID"), ixUnique);
        else
            t.IndexDefs()->Add(QString(), QStringLiteral("ID"), ixPrimary | ixUnique);
        // SQLite and PostgreSQL index names are unique per database or schema.
        t.IndexDefs()->Add(nameIndex(name), QStringLiteral("NAME"), {});
        t.CreateTable();
        t.Open();
        for (const auto &r : kParts) {
            t.Append();
            t.FieldByName(QStringLiteral("ID"))->SetAsInteger(r.id);
            t.FieldByName(QStringLiteral("NAME"))->SetAsString(QString::fromLatin1(r.name));
            t.FieldByName(QStringLiteral("CITY"))->SetAsString(QString::fromLatin1(r.city));
            t.FieldByName(QStringLiteral("PRICE"))->SetAsFloat(r.price);
            t.Post();
        }
        t.Close();
    }

    // Orders(ORDERNO integer, PARTID integer, PARTNAME string(20)), indexed on ORDERNO, two rows:
    // (1, 3, "Chain") and (2, empty, empty); opened, with its data source.
    void openOrders()
    {
        TTable t;
        t.SetDatabaseName(alias);
        t.SetTableName(QStringLiteral("Orders"));
        t.FieldDefs()->Add(QStringLiteral("ORDERNO"), ftInteger, 0, true);
        t.FieldDefs()->Add(QStringLiteral("PARTID"), ftInteger, 0, false);
        t.FieldDefs()->Add(QStringLiteral("PARTNAME"), ftString, 20, false);
        if (m_driver == SearchDriver::DBase)
            t.IndexDefs()->Add(QStringLiteral("ByOrderNo"), QStringLiteral("ORDERNO"), ixUnique);
        else
            t.IndexDefs()->Add(QString(), QStringLiteral("ORDERNO"), ixPrimary | ixUnique);
        t.CreateTable();
        t.Open();
        t.Append();
        t.FieldByName(QStringLiteral("ORDERNO"))->SetAsInteger(1);
        t.FieldByName(QStringLiteral("PARTID"))->SetAsInteger(3);
        t.FieldByName(QStringLiteral("PARTNAME"))->SetAsString(QStringLiteral("Chain"));
        t.Post();
        t.Append();
        t.FieldByName(QStringLiteral("ORDERNO"))->SetAsInteger(2);
        t.Post();
        t.Close();
        orders = std::make_unique<TTable>();
        orders->SetDatabaseName(alias);
        orders->SetTableName(QStringLiteral("Orders"));
        orders->Open();
        ordersSource = std::make_unique<TDataSource>();
        ordersSource->SetDataSet(orders.get());
    }

    // A table over Parts with a data source, open, in the primary order (dBASE: record order, which
    // is ID order too).
    void openParts(const QString &name = QStringLiteral("Parts"))
    {
        createParts(name);
        table = std::make_unique<TTable>();
        table->SetDatabaseName(alias);
        table->SetTableName(name);
        table->Open();
        source = std::make_unique<TDataSource>();
        source->SetDataSet(table.get());
    }

    // SELECT of `columns` (comma-separated) from table `name`, in this alias's SQL.
    QString selectSql(const QString &columns, const QString &name = QStringLiteral("Parts")) const
    {
        QStringList cols = columns.split(QLatin1Char(','));
        for (QString &c : cols) {
            c = c.trimmed();
            if (m_driver == SearchDriver::Postgres)
                c = QLatin1Char('"') + c + QLatin1Char('"');
        }
        return QStringLiteral("SELECT %1 FROM %2").arg(cols.join(QStringLiteral(", ")), sqlName(name));
    }

    // The name of the index on NAME of table `name`.
    QString nameIndex(const QString &name = QStringLiteral("Parts")) const
    {
        return m_driver == SearchDriver::Paradox || m_driver == SearchDriver::DBase ? QStringLiteral("ByName")
                                                                                    : name + QStringLiteral("ByName");
    }

    // How SQL of this alias names the table `name`: a desktop table is named like its file.
    QString sqlName(const QString &name = QStringLiteral("Parts")) const
    {
        switch (m_driver) {
        case SearchDriver::Paradox: return QStringLiteral("\"%1.db\"").arg(name);
        case SearchDriver::DBase: return QStringLiteral("\"%1.dbf\"").arg(name);
        case SearchDriver::Postgres: return QStringLiteral("\"%1\"").arg(name);
        default: return name;
        }
    }

    QString current(const QString &field = QStringLiteral("NAME")) const
    {
        return table->FieldByName(field)->AsString();
    }

    std::unique_ptr<EngineConfigScope> config;
    QString alias;
    std::unique_ptr<TTable> table;
    std::unique_ptr<TDataSource> source;
    std::unique_ptr<TTable> orders;
    std::unique_ptr<TDataSource> ordersSource;

private:
    SearchDriver m_driver;
    QString m_schema;
};

class SearchTest : public ::testing::TestWithParam<SearchDriver>
{
protected:
    void SetUp() override
    {
        if (!SearchData::available(GetParam())) {
            if (qEnvironmentVariableIsSet("CI"))
                FAIL() << "No PostgreSQL test server: VANDRA_PG_AVAILABLE is unset (run through ./vandra test)";
            GTEST_SKIP() << "No PostgreSQL test server (source scripts/pg-test-server.sh and start one)";
        }
        data = std::make_unique<SearchData>(GetParam());
        data->openParts();
    }
    void TearDown() override
    {
        window.reset();
        data.reset();
    }

    TTable &table() { return *data->table; }
    TDataSource *source() { return data->source.get(); }
    QString current(const QString &field = QStringLiteral("NAME")) const { return data->current(field); }

    // A shown, active top-level window for the control under test.
    QWidget *shownWindow()
    {
        window = std::make_unique<QWidget>();
        window->resize(420, 120);
        window->show();
        window->activateWindow();
        QApplication::processEvents();
        return window.get();
    }

    std::unique_ptr<SearchData> data;
    std::unique_ptr<QWidget> window;
};

// A key press and release as a user gives them: to the widget with the focus, else to `w`; the
// events posted in reply are processed before the call returns.
inline void key(QWidget *w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString &text = QString())
{
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : w;
    QKeyEvent press(QEvent::KeyPress, k, mods, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods, text);
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : w, &release);
    QApplication::processEvents();
}

// Types `text` key by key.
inline void typeText(QWidget *w, const QString &text)
{
    for (const QChar c : text) {
        int k = Qt::Key_unknown;
        if (c.isLetter() && c.unicode() < 128)
            k = Qt::Key_A + (c.toUpper().unicode() - 'A');
        else if (c.isDigit())
            k = Qt::Key_0 + (c.unicode() - '0');
        else if (c == QLatin1Char(' '))
            k = Qt::Key_Space;
        else if (c == QLatin1Char('.'))
            k = Qt::Key_Period;
        else if (c == QLatin1Char(','))
            k = Qt::Key_Comma;
        key(w, k, c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(c));
    }
}

} // namespace vandra::test
