// TDMTableDef, the working data module, and the one table of what each target engine can hold: the
// table must say exactly what the engine itself does when asked to create each type.
#include "tablestruct/DataModule_DMTableDef.h"

#include "platform/core/Exception.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Session.h"
#include "platform/data/Table.h"
#include "support/EngineConfigScope.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace vandra::tablestruct;
using vandra::test::EngineConfigScope;
using vandra::test::TempDir;

TEST(DMTableDef, EachModuleWorksInASessionOfItsOwn)
{
    TDMTableDef a, b;
    EXPECT_EQ(a.ReadTable->GetName(), QStringLiteral("ReadTable"));
    EXPECT_EQ(a.WriteTable->GetName(), QStringLiteral("WriteTable"));
    EXPECT_TRUE(a.Session->GetActive());
    EXPECT_TRUE(a.Session->GetAutoSessionName());
    EXPECT_FALSE(a.Session->SessionName().isEmpty());
    EXPECT_NE(a.Session->SessionName(), b.Session->SessionName());
    EXPECT_EQ(a.ReadTable->SessionName(), a.Session->SessionName());
    EXPECT_EQ(a.WriteTable->SessionName(), a.Session->SessionName());
    EXPECT_EQ(b.WriteTable->SessionName(), b.Session->SessionName());
}

namespace {

int sizeFor(TFieldType t)
{
    switch (t) {
    case ftString: case ftBytes: case ftVarBytes: case ftBCD: return 10;
    default: return 0;
    }
}

// Creates a table of one field of type `t` through the engine, without the editor's check; true when
// the engine made it.
bool engineCreates(const QString &database, const QString &table, TFieldType t, QString *error)
{
    TTable w;
    w.SetDatabaseName(database);
    w.SetTableName(table);
    w.FieldDefs()->Add(QStringLiteral("ID"), ftInteger);
    w.FieldDefs()->Add(QStringLiteral("F"), t, sizeFor(t));
    try {
        w.CreateTable();
        return true;
    } catch (const Exception &e) {
        *error = e.Message();
        return false;
    }
}

} // namespace

TEST(DMTableDef, WhatEachEngineHoldsIsWhatItsEngineCreates)
{
    EngineConfigScope config(QStringLiteral("TSCAP"), QStringLiteral("caps.sqlite"));
    TempDir folder;
    struct Target { TargetEngine engine; QString database; const char *ext; };
    const Target targets[] = {
        {TargetEngine::Paradox, folder.path(), ".DB"},
        {TargetEngine::DBase, folder.path(), ".DBF"},
        {TargetEngine::Ascii, folder.path(), ".TXT"},
        {TargetEngine::Sqlite, config.alias, ""},
    };
    for (const Target &tg : targets) {
        for (int i = ftUnknown; i <= ftCursor; ++i) {
            const TFieldType t = TFieldType(i);
            const QString name = QStringLiteral("T_%1%2").arg(fieldTypeName(t), QLatin1String(tg.ext));
            TTable probe;
            probe.SetDatabaseName(tg.database);
            probe.SetTableName(name);
            ASSERT_EQ(targetEngineOf(probe), tg.engine) << name.toStdString();
            QString error;
            const bool created = engineCreates(tg.database, name, t, &error);
            EXPECT_EQ(engineHoldsType(tableCapabilities(probe), t), created)
                << targetEngineName(tg.engine).toStdString() << ", " << fieldTypeName(t).toStdString() << ": "
                << error.toStdString();
        }
    }
}

TEST(DMTableDef, CheckNamesTheFieldOrIndexAndTouchesNothing)
{
    TempDir folder;
    TTable t;
    t.SetDatabaseName(folder.path());
    t.SetTableName(QStringLiteral("X.DBF"));
    t.FieldDefs()->Add(QStringLiteral("ID"), ftInteger);
    t.FieldDefs()->Add(QStringLiteral("AT"), ftTime);
    try {
        CheckTableDefinition(t);
        ADD_FAILURE() << "ftTime accepted for dBASE";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Field \"AT\" has type ftTime, which a dBASE table cannot hold"));
    }
    t.SetTableName(QStringLiteral("X.DB"));
    CheckTableDefinition(t);   // Paradox holds times
    t.IndexDefs()->Add(QStringLiteral("NOFIELDS"), QString(), ixCaseInsensitive);
    try {
        CheckTableDefinition(t);
        ADD_FAILURE() << "an index without fields accepted";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Index \"NOFIELDS\" has no fields"));
    }
    EXPECT_TRUE(folder.entries().isEmpty());
}
