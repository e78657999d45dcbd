// Shared fixture of the data-layer tests: a temporary folder with its own engine configuration file
// and a SQLITE alias on a fresh database file in it, plus helpers that build the sample Parts table
// through TTable::CreateTable.
#pragma once

#include "platform/data/Database.h"
#include "platform/data/Session.h"
#include "platform/data/Table.h"
#include "support/EngineConfigScope.h"

#include <memory>

#include <gtest/gtest.h>

namespace vandra::test {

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
        t.FieldDefs()->Add(QStringLiteral("ID"), ftInteger, 0, true);
        t.FieldDefs()->Add(QStringLiteral("NAME"), ftString, 20, false);
        t.FieldDefs()->Add(QStringLiteral("CITY"), ftString, 20, false);
        t.FieldDefs()->Add(QStringLiteral("PRICE"), ftFloat, 0, false);
        t.IndexDefs()->Add(QString(), QStringLiteral("ID"), ixPrimary | ixUnique);
        // SQLite index names are unique per database file: tables other than Parts prefix theirs.
        const QString p = table == QLatin1String("Parts") ? QString() : table + QLatin1Char('_');
        t.IndexDefs()->Add(p + QStringLiteral("ByName"), QStringLiteral("NAME"), {});
        t.IndexDefs()->Add(p + QStringLiteral("ByNameCI"), QStringLiteral("NAME"), ixCaseInsensitive);
        t.IndexDefs()->Add(p + QStringLiteral("ByCityName"), QStringLiteral("CITY;NAME"), {});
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
    static QString column(TDataSet &ds, const QString &field)
    {
        QStringList out;
        for (ds.First(); !ds.Eof(); ds.Next())
            out.append(ds.FieldByName(field)->AsString());
        return out.join(QLatin1Char(','));
    }

    std::unique_ptr<EngineConfigScope> m_config;
    QString m_alias;
};

} // namespace vandra::test
