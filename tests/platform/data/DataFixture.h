// Shared fixture of the data-layer tests: a temporary folder with its own engine configuration file
// and a SQLITE alias on a fresh database file in it, plus helpers that build the sample Parts table
// through TTable::CreateTable. DriverDataTest runs the same tests over every driver: the SQLite file,
// a STANDARD folder of Paradox or of dBASE tables, and a private schema on the PostgreSQL test server
// (skipped when none is up).
#pragma once

#include "platform/data/Database.h"
#include "platform/data/Session.h"
#include "platform/data/Table.h"
#include "platform/data/Query.h"
#include "support/EngineConfigScope.h"
#include "support/TestDrivers.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <memory>

#include <gtest/gtest.h>

namespace vandra::test {

// The fields of the Parts table: ID integer (required), NAME string(20), CITY string(20), PRICE float.
inline void definePartsFields(TTable &t)
{
    t.FieldDefs()->Add(QStringLiteral("ID"), ftInteger, 0, true);
    t.FieldDefs()->Add(QStringLiteral("NAME"), ftString, 20, false);
    t.FieldDefs()->Add(QStringLiteral("CITY"), ftString, 20, false);
    t.FieldDefs()->Add(QStringLiteral("PRICE"), ftFloat, 0, false);
}

// Creates the table `t` is set up for and fills it with the five Parts rows, in ID order.
inline void createAndFillParts(TTable &t)
{
    t.CreateTable();
    t.Open();
    const struct { int id; const char *name; const char *city; double price; } rows[] = {
        {1, "Bolt", "Oslo", 1.5}, {2, "anchor", "Bergen", 10}, {3, "Chain", "Oslo", 7.25},
        {4, "Anvil", "Bergen", 30}, {5, "bracket", "Trondheim", 2}};
    for (const auto &r : rows) {
        t.Append();
        t.FieldByName(QStringLiteral("ID"))->SetAsInteger(r.id);
        t.FieldByName(QStringLiteral("NAME"))->SetAsString(QString::fromLatin1(r.name));
        t.FieldByName(QStringLiteral("CITY"))->SetAsString(QString::fromLatin1(r.city));
        t.FieldByName(QStringLiteral("PRICE"))->SetAsFloat(r.price);
        t.Post();
    }
    t.Close();
}

// The values of one field over the whole dataset, in its current order, joined by ','.
inline QString columnOf(TDataSet &ds, const QString &field)
{
    QStringList out;
    for (ds.First(); !ds.Eof(); ds.Next())
        out.append(ds.FieldByName(field)->AsString());
    return out.join(QLatin1Char(','));
}

class DataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_config.reset();   // the old scope restores the configuration before the new one sets its own
        m_config = std::make_unique<EngineConfigScope>(QStringLiteral("TESTDB"), QStringLiteral("test.sqlite"));
        m_alias = m_config->alias;
    }
    void TearDown() override { m_config.reset(); }

    // Parts(ID integer primary, NAME string(20), CITY string(20), PRICE float) with indexes
    // ByName (NAME), ByNameCI (NAME, case-insensitive), ByCityName (CITY;NAME).
    void createParts(const QString &table = QStringLiteral("Parts"))
    {
        TTable t;
        t.SetDatabaseName(m_alias);
        t.SetTableName(table);
        definePartsFields(t);
        t.IndexDefs()->Add(QString(), QStringLiteral("ID"), ixPrimary | ixUnique);
        // SQLite index names are unique per database file: tables other than Parts prefix theirs.
        const QString p = table == QLatin1String("Parts") ? QString() : table + QLatin1Char('_');
        t.IndexDefs()->Add(p + QStringLiteral("ByName"), QStringLiteral("NAME"), {});
        t.IndexDefs()->Add(p + QStringLiteral("ByNameCI"), QStringLiteral("NAME"), ixCaseInsensitive);
        t.IndexDefs()->Add(p + QStringLiteral("ByCityName"), QStringLiteral("CITY;NAME"), {});
        createAndFillParts(t);
    }

    // The values of one field over the whole dataset, in its current order, joined by ','.
    static QString column(TDataSet &ds, const QString &field) { return columnOf(ds, field); }

    std::unique_ptr<EngineConfigScope> m_config;
    QString m_alias;
};

using DataDriver = TestDriver;
#define VANDRA_ALL_DATA_DRIVERS VANDRA_ALL_TEST_DRIVERS

// The data-layer tests that every driver must pass: an alias of the parameter's driver and the Parts
// table of DataTest on it (ID primary, or a unique index where the format has no primary key).
class DriverDataTest : public ::testing::TestWithParam<DataDriver>
{
protected:
    void SetUp() override
    {
        if (GetParam() == DataDriver::Postgres && !qEnvironmentVariableIsSet("VANDRA_PG_AVAILABLE")) {
            if (qEnvironmentVariableIsSet("CI"))
                FAIL() << "No PostgreSQL test server: VANDRA_PG_AVAILABLE is unset (run through ./vandra test)";
            GTEST_SKIP() << "No PostgreSQL test server (source scripts/pg-test-server.sh and start one)";
        }
        m_config = std::make_unique<EngineConfigScope>(QStringLiteral("DRVDB"), QStringLiteral("test.sqlite"));
        static int serial = 0;
        switch (GetParam()) {
        case DataDriver::Sqlite:
            m_alias = m_config->alias;
            break;
        case DataDriver::Paradox:
        case DataDriver::DBase:
            m_alias = QStringLiteral("DRVSTD%1").arg(++serial);
            Session->AddAlias(m_alias, QStringLiteral("STANDARD"),
                              QStringList{QStringLiteral("PATH=") + m_config->dir.path(),
                                          QStringLiteral("DEFAULT DRIVER=") +
                                              (GetParam() == DataDriver::Paradox ? QStringLiteral("PARADOX") : QStringLiteral("DBASE"))});
            break;
        case DataDriver::Postgres:
            m_alias = QStringLiteral("DRVPG%1").arg(++serial);
            m_schema = QStringLiteral("vd_%1_%2").arg(QCoreApplication::applicationPid()).arg(QRandomGenerator::global()->generate());
            Session->AddAlias(m_alias, QStringLiteral("POSTGRES"),
                              QStringList{QStringLiteral("SERVER NAME=") + qEnvironmentVariable("PGHOST"),
                                          QStringLiteral("PORT=") + qEnvironmentVariable("PGPORT"),
                                          QStringLiteral("USER NAME=") + qEnvironmentVariable("PGUSER"),
                                          QStringLiteral("DATABASE NAME=") + qEnvironmentVariable("PGDATABASE"),
                                          QStringLiteral("OPTIONS=-c search_path=") + m_schema});
            exec(QStringLiteral("CREATE SCHEMA %1").arg(m_schema));
            break;
        }
        createParts();
    }
    void TearDown() override
    {
        if (!m_schema.isEmpty()) {
            try {
                Session->DropConnections();
                exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(m_schema));
            } catch (const std::exception &e) {
                ADD_FAILURE() << "cannot drop the test schema: " << e.what();
            }
        }
        m_config.reset();
    }

    void exec(const QString &sql)
    {
        TQuery q;
        q.SetDatabaseName(m_alias);
        q.SetSQLText(sql);
        q.ExecSQL();
    }

    bool desktop() const { return GetParam() == DataDriver::Paradox || GetParam() == DataDriver::DBase; }

    // How this alias's SQL names the table `name`: a desktop table is named like its file, a
    // PostgreSQL one is quoted (its names keep their case).
    QString sqlName(const QString &name = QStringLiteral("Parts")) const
    {
        switch (GetParam()) {
        case DataDriver::Paradox: return QStringLiteral("\"%1.db\"").arg(name);
        case DataDriver::DBase: return QStringLiteral("\"%1.dbf\"").arg(name);
        case DataDriver::Postgres: return QStringLiteral("\"%1\"").arg(name);
        default: return name;
        }
    }
    // A column name in this alias's SQL.
    QString col(const QString &name) const
    {
        return GetParam() == DataDriver::Postgres ? QLatin1Char('"') + name + QLatin1Char('"') : name;
    }

    // Parts(ID integer, NAME string(20), CITY string(20), PRICE float), five rows in ID order, an index
    // on NAME.
    void createParts(const QString &table = QStringLiteral("Parts"))
    {
        TTable t;
        t.SetDatabaseName(m_alias);
        t.SetTableName(table);
        definePartsFields(t);
        if (GetParam() == DataDriver::DBase)
            t.IndexDefs()->Add(table + QStringLiteral("ById"), QStringLiteral("ID"), ixUnique);
        else
            t.IndexDefs()->Add(QString(), QStringLiteral("ID"), ixPrimary | ixUnique);
        t.IndexDefs()->Add(desktop() ? QStringLiteral("ByName") : table + QStringLiteral("ByName"), QStringLiteral("NAME"), {});
        createAndFillParts(t);
    }

    static QString column(TDataSet &ds, const QString &field) { return columnOf(ds, field); }

    std::unique_ptr<EngineConfigScope> m_config;
    QString m_alias;
    QString m_schema;
};

} // namespace vandra::test
