// TDMVandra on a data module loaded from a form file, over real dBASE tables in a folder and a query
// on them: counting, opening with the progress bar, saving before closing, and the owner check.
#include "platform/core/DataModule.h"
#include "platform/core/Exception.h"
#include "platform/core/FileLayer.h"
#include "platform/core/FormFile.h"
#include "platform/data/DataSource.h"
#include "platform/data/Database.h"
#include "platform/data/Query.h"
#include "platform/data/Table.h"
#include "platform/ui/ProgressBar.h"
#include "support/TempDir.h"
#include "utils/DMVandra.h"

#include <QProgressBar>
#include <QWidget>
#include <memory>

#include <gtest/gtest.h>

using vandra::fs::FaultInjection;

namespace {

// A table that notes how many file-layer calls had been made when it started closing.
class ProbeTable : public TTable
{
    Q_OBJECT
public:
    using TTable::TTable;
    // Holds -1 until InternalClose has run, because 0 is a real reading: it means the close began
    // with no file-layer call counted.
    int callsAtClose = -1;

protected:
    // The counter is read before the base class does its work, so file-layer calls made by the
    // close itself stay out of the number. Swapping the two statements would mix them in.
    void InternalClose() override
    {
        callsAtClose = FaultInjection::calls();
        TTable::InternalClose();
    }
};

class DMVandraTest : public ::testing::Test
{
protected:
    // Reading a form file has to turn stored class names back into objects, so the platform
    // classes that writeModuleFile stores are registered by name, once for the whole suite.
    static void SetUpTestSuite()
    {
        vandra::registerComponentClass<TTable>(QStringLiteral("TTable"));
        vandra::registerComponentClass<TQuery>(QStringLiteral("TQuery"));
        vandra::registerComponentClass<TDataSource>(QStringLiteral("TDataSource"));
        vandra::registerComponentClass<TDatabase>(QStringLiteral("TDatabase"));
    }

    // googletest builds a new fixture for each test, so each one starts with its own folder and
    // two freshly written tables. Both get three rows with ID 1 to 3 and a NAME made of the file
    // name and the row number, so the first row of Parts.dbf reads "Parts.dbf1".
    void SetUp() override
    {
        for (const QString &name : {QStringLiteral("Parts.dbf"), QStringLiteral("Cust.dbf")}) {
            TTable t;
            t.SetDatabaseName(m_dir.path());
            t.SetTableName(name);
            t.FieldDefs()->Add(QStringLiteral("ID"), ftInteger, 0, true);
            t.FieldDefs()->Add(QStringLiteral("NAME"), ftString, 20, false);
            t.CreateTable();
            t.Open();
            for (int i = 1; i <= 3; ++i) {
                t.Append();
                t.FieldByName(QStringLiteral("ID"))->SetAsInteger(i);
                t.FieldByName(QStringLiteral("NAME"))->SetAsString(name + QString::number(i));
                t.Post();
            }
            t.Close();
        }
    }
    // The call counter is reached through static functions and so outlives the fixture. Disarming
    // it here also covers a test that left early through a failed ASSERT.
    void TearDown() override { FaultInjection::disarm(); }

    // Writes the form file of a module with Parts, Cust, a query, a data source, a database and the
    // opener (in that component order), and returns its path.
    QString writeModuleFile(const QString &missingTable = QString(), bool storedActive = false, bool datasetsStoredOpen = false)
    {
        // The module lives on the stack and owns the components created below, so they go with it
        // on return. The tests work on a second set of objects, built from the file.
        TDataModule dm;
        dm.SetName(QStringLiteral("DM1"));
        auto addTable = [&](const QString &name, const QString &file) {
            auto *t = new TTable(&dm);
            t->SetName(name);
            t->SetDatabaseName(m_dir.path());
            t->SetTableName(file);
        };
        // The creation order matters to the tests: Parts opens first, Cust second and Query1 last.
        // A missingTable name replaces the file of Cust, the middle one, so an open error leaves
        // one dataset before it and one after it.
        addTable(QStringLiteral("Parts"), QStringLiteral("Parts.dbf"));
        addTable(QStringLiteral("Cust"), missingTable.isEmpty() ? QStringLiteral("Cust.dbf") : missingTable);
        auto *q = new TQuery(&dm);
        q->SetName(QStringLiteral("Query1"));
        q->SetDatabaseName(m_dir.path());
        // The query reads Parts.dbf and not Cust.dbf, so a bad Cust file gives it no reason of its
        // own to fail. ORDER BY ID makes the first row a known one.
        q->SetSQLText(QStringLiteral("SELECT ID, NAME FROM \"Parts.dbf\" ORDER BY ID"));
        // The data source and the database are there to be passed over: the module holds five
        // components besides the opener, and the expected count is 3.
        auto *ds = new TDataSource(&dm);
        ds->SetName(QStringLiteral("DataSource1"));
        auto *db = new TDatabase(&dm);
        db->SetName(QStringLiteral("Database1"));
        auto *opener = new TDMVandra(&dm);
        opener->SetName(QStringLiteral("DMVandra1"));
        opener->SetShowOpenProgression(true);
        if (storedActive) {
            // Stored as written; the datasets themselves are stored closed (BDEDataSetsActive tells
            // what was written, not what is open).
            opener->SetBDEDataSetsActive(true);
            // The setter above has really opened the three datasets, so they would be written as
            // open. Closing them one by one leaves the opener's own value at true, whereas setting
            // it to false would change what is stored for it.
            if (!datasetsStoredOpen)
                for (const char *name : {"Parts", "Cust", "Query1"})
                    child<TDataSet>(&dm, name)->Close();
        }
        const QString file = m_dir.file(QStringLiteral("DM1.vfm"));
        vandra::writeFormFile(file, &dm);
        return file;
    }

    // The caller gets ownership of the module, and with it of the components inside. Pointers
    // taken with child() are valid just as long as the returned module is kept.
    std::unique_ptr<TDataModule> loadModule(const QString &file)
    {
        auto dm = std::make_unique<TDataModule>();
        vandra::readFormFile(file, dm.get());
        return dm;
    }

    template <typename T>
    static T *child(QObject *owner, const char *name)
    {
        // The result is null both when no component has the name and when the one found is not a
        // T. Asking for TDataSet works for the tables and the query alike, as it is their common
        // base.
        TComponentProtocol *c = vandra::findComponent(owner, QString::fromLatin1(name));
        return c ? qobject_cast<T *>(c->asObject()) : nullptr;
    }

    vandra::test::TempDir m_dir;
};

} // namespace

TEST_F(DMVandraTest, RefusesEveryOwnerButADataModule)
{
    QWidget form;
    QObject plain;
    // A widget, a plain QObject and no owner at all are each refused, so the null case takes the
    // same path as a wrong type.
    for (QObject *owner : {static_cast<QObject *>(&form), &plain, static_cast<QObject *>(nullptr)}) {
        // A try block is used instead of EXPECT_THROW because the message is compared too.
        // ADD_FAILURE does not leave the block by throwing, so the component count below is
        // checked in either case.
        try {
            TDMVandra d(owner);
            ADD_FAILURE() << "constructed on a non-module owner";
        } catch (const Exception &e) {
            // The text is compared letter for letter, spelling included, so the message and this
            // line have to change together.
            EXPECT_EQ(e.Message(), "This Component can only drop onto TDataModule and it's decendents");
        }
        EXPECT_EQ(vandra::componentCount(owner), 0) << "no component was left behind";
    }
    TDataModule dm;
    TDMVandra ok(&dm);
    EXPECT_EQ(vandra::componentCount(&dm), 1);
    EXPECT_FALSE(ok.GetBDEDataSetsActive());
    EXPECT_EQ(ok.GetProgressBar(), nullptr);
    EXPECT_FALSE(ok.GetShowOpenProgression());
    EXPECT_EQ(ok.TotalBDEDataSets(), 0);
}

TEST_F(DMVandraTest, LoadingCountsTheEngineDatasetsOnly)
{
    auto dm = loadModule(writeModuleFile());
    auto *opener = child<TDMVandra>(dm.get(), "DMVandra1");
    ASSERT_NE(opener, nullptr);
    EXPECT_EQ(opener->TotalBDEDataSets(), 3) << "two tables and a query; not the data source or the database";
    // Reads the same count through Qt's property system, which fixes the property's name as well
    // as its value.
    EXPECT_EQ(opener->property("TotalBDEDataSets").toInt(), 3);
    EXPECT_TRUE(opener->GetShowOpenProgression());

    // Datasets added later are not counted until the module is loaded again.
    auto *extra = new TTable(dm.get());
    extra->SetDatabaseName(m_dir.path());
    extra->SetTableName(QStringLiteral("Parts.dbf"));
    EXPECT_EQ(opener->TotalBDEDataSets(), 3);
    // Despite its name this call recounts the module's datasets, while TotalBDEDataSets() returns
    // the stored number. The stored 3 therefore stays after the table is added and becomes 4 here.
    opener->GetTotalBDEDataSets();
    EXPECT_EQ(opener->TotalBDEDataSets(), 4);

    TDataModule fresh;
    TDMVandra dropped(&fresh);
    new TTable(&fresh);
    EXPECT_EQ(dropped.TotalBDEDataSets(), 0) << "a component made in code has not been loaded";
}

TEST_F(DMVandraTest, OpeningAdvancesTheProgressBarOncePerDataset)
{
    auto dm = loadModule(writeModuleFile());
    auto *opener = child<TDMVandra>(dm.get(), "DMVandra1");
    TProgressBar bar;
    // The starting maximum of 50 and position of 20 match none of the expected values, so the
    // checks below show that the opener sets both. With three datasets the maximum becomes 3 and
    // the position goes from 0 to 1 after Parts, 2 after Cust and 3 after Query1.
    bar.SetMax(50);
    bar.SetPosition(20);
    std::vector<int> positionsSeen;
    // What the bar shows as each dataset opens: the query opens last and sees two steps done.
    auto *query = child<TQuery>(dm.get(), "Query1");
    // The handler captures bar and positionsSeen by reference, so the query must not be opened
    // again once those locals are gone.
    query->BeforeOpen = [&](TDataSet *) { positionsSeen.push_back(bar.GetPosition()); };
    opener->SetProgressBar(&bar);
    opener->SetBDEDataSetsActive(true);

    EXPECT_TRUE(opener->GetBDEDataSetsActive());
    for (const char *name : {"Parts", "Cust", "Query1"})
        EXPECT_TRUE(child<TDataSet>(dm.get(), name)->Active()) << name;
    EXPECT_EQ(bar.GetMax(), 3);
    EXPECT_EQ(bar.GetPosition(), 3);
    // One element with the value 2 says two things: the query opened exactly once, and its own
    // step had not yet been counted.
    EXPECT_EQ(positionsSeen, std::vector<int>{2});
    EXPECT_EQ(query->FieldByName(QStringLiteral("NAME"))->AsString(), "Parts.dbf1");
}

TEST_F(DMVandraTest, WithoutShowOpenProgressionTheBarIsOnlyReset)
{
    auto dm = loadModule(writeModuleFile());
    auto *opener = child<TDMVandra>(dm.get(), "DMVandra1");
    TProgressBar bar;
    bar.SetPosition(40);
    opener->SetProgressBar(&bar);
    // The form file stores true, so the option has to be switched off after loading. The bar still
    // gets its maximum of 3 and falls from 40 to 0, and the datasets open as usual.
    opener->SetShowOpenProgression(false);
    opener->SetBDEDataSetsActive(true);
    EXPECT_EQ(bar.GetMax(), 3);
    EXPECT_EQ(bar.GetPosition(), 0);
    EXPECT_TRUE(child<TDataSet>(dm.get(), "Cust")->Active());
}

TEST_F(DMVandraTest, InTheDesignerTheBarDoesNotAdvance)
{
    auto dm = loadModule(writeModuleFile());
    // ShowOpenProgression is still true from the form file, so the position staying at 0 comes
    // from the design state alone. The maximum is set and the datasets open just as at run time.
    vandra::setDesigning(dm.get(), true);
    auto *opener = child<TDMVandra>(dm.get(), "DMVandra1");
    TProgressBar bar;
    opener->SetProgressBar(&bar);
    opener->SetBDEDataSetsActive(true);
    EXPECT_EQ(bar.GetMax(), 3);
    EXPECT_EQ(bar.GetPosition(), 0);
    EXPECT_TRUE(child<TDataSet>(dm.get(), "Parts")->Active());
}

TEST_F(DMVandraTest, StoredActiveOpensOnceTheModuleIsLoaded)
{
    // The file holds the opener's value as true and the datasets as closed. Nothing here calls the
    // setter, so the open datasets below are the result of loading.
    auto dm = loadModule(writeModuleFile(QString(), true));
    auto *opener = child<TDMVandra>(dm.get(), "DMVandra1");
    EXPECT_TRUE(opener->GetBDEDataSetsActive());
    for (const char *name : {"Parts", "Cust", "Query1"})
        EXPECT_TRUE(child<TDataSet>(dm.get(), name)->Active()) << name;
}

TEST_F(DMVandraTest, AModuleStoredWithItsDatasetsOpenLoadsOpen)
{
    // Here the datasets are stored open as well, so the opener meets tables and a query that may
    // already be active. This must neither raise an error nor change the count, and a later false
    // must still close all three.
    auto dm = loadModule(writeModuleFile(QString(), true, true));
    auto *opener = child<TDMVandra>(dm.get(), "DMVandra1");
    EXPECT_TRUE(opener->GetBDEDataSetsActive());
    EXPECT_EQ(opener->TotalBDEDataSets(), 3);
    for (const char *name : {"Parts", "Cust", "Query1"})
        EXPECT_TRUE(child<TDataSet>(dm.get(), name)->Active()) << name;
    opener->SetBDEDataSetsActive(false);
    for (const char *name : {"Parts", "Cust", "Query1"})
        EXPECT_FALSE(child<TDataSet>(dm.get(), name)->Active()) << name;
}

TEST_F(DMVandraTest, AnOpenErrorReachesTheWriterAndStopsThere)
{
    // Cust points to a file that does not exist. Parts opens, Cust throws, and Query1 is not
    // reached. Nothing is rolled back, so Parts stays open and the value reads true although one
    // dataset of three is active.
    auto dm = loadModule(writeModuleFile(QStringLiteral("Missing.dbf")));
    auto *opener = child<TDMVandra>(dm.get(), "DMVandra1");
    EXPECT_ANY_THROW(opener->SetBDEDataSetsActive(true));
    EXPECT_TRUE(opener->GetBDEDataSetsActive()) << "the value is stored before opening";
    EXPECT_TRUE(child<TDataSet>(dm.get(), "Parts")->Active());
    EXPECT_FALSE(child<TDataSet>(dm.get(), "Cust")->Active());
    EXPECT_FALSE(child<TDataSet>(dm.get(), "Query1")->Active()) << "later datasets are not opened";
}

TEST_F(DMVandraTest, ClosingSavesEachOpenDatasetFirst)
{
    TDataModule dm;
    auto *parts = new ProbeTable(&dm);
    parts->SetDatabaseName(m_dir.path());
    parts->SetTableName(QStringLiteral("Parts.dbf"));
    auto *cust = new ProbeTable(&dm);
    cust->SetDatabaseName(m_dir.path());
    cust->SetTableName(QStringLiteral("Cust.dbf"));
    auto *opener = new TDMVandra(&dm);
    opener->SetBDEDataSetsActive(true);
    ASSERT_TRUE(parts->Active() && cust->Active());
    parts->Edit();
    parts->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Changed"));
    parts->Post();

    // Restarts the count at 0 after the edit and the post, so their file-layer calls cannot help
    // to reach the expected number.
    FaultInjection::countOnly();
    opener->SetBDEDataSetsActive(false);
    EXPECT_FALSE(parts->Active());
    EXPECT_FALSE(cust->Active());
    // Parts is the first component, so its count at close tells whether Cust had been saved by
    // then as well. The check is a lower bound because the number of calls one save takes is not
    // fixed here.
    EXPECT_GE(parts->callsAtClose, 2) << "both tables were synced to disk before the first one closed";

    // A plain close does no such save: the count at close is what it was before.
    opener->SetBDEDataSetsActive(true);
    // The count is restarted after opening, so the 0 below covers just the time between this line
    // and the start of the close. The second close overwrites the value noted by the first.
    FaultInjection::countOnly();
    parts->Close();
    EXPECT_EQ(parts->callsAtClose, 0);

    // A separate table object reads the row from the file, so the check does not depend on
    // anything kept in the probe table. The edit was made on the first row, where a table stands
    // after opening.
    TTable check;
    check.SetDatabaseName(m_dir.path());
    check.SetTableName(QStringLiteral("Parts.dbf"));
    check.Open();
    EXPECT_EQ(check.FieldByName(QStringLiteral("NAME"))->AsString(), "Changed");
}

TEST_F(DMVandraTest, FlushChangesPassesOverClosedDatasets)
{
    TDataModule dm;
    auto *parts = new TTable(&dm);
    parts->SetDatabaseName(m_dir.path());
    parts->SetTableName(QStringLiteral("Parts.dbf"));
    auto *opener = new TDMVandra(&dm);
    FaultInjection::countOnly();
    EXPECT_NO_THROW(opener->FlushChanges());
    EXPECT_EQ(FaultInjection::calls(), 0);
    parts->Open();
    // Opening the table touches the file layer too, so the count is restarted between Open and
    // FlushChanges. Without that, the check for more than 0 could pass with no flush at all.
    FaultInjection::countOnly();
    opener->FlushChanges();
    EXPECT_GT(FaultInjection::calls(), 0) << "the open table was synced";
    EXPECT_TRUE(parts->Active()) << "flushing does not close";
}

TEST_F(DMVandraTest, DestroyingTheComponentSavesButDoesNotClose)
{
    TDataModule dm;
    auto *parts = new TTable(&dm);
    parts->SetDatabaseName(m_dir.path());
    parts->SetTableName(QStringLiteral("Parts.dbf"));
    auto *opener = new TDMVandra(&dm);
    opener->SetBDEDataSetsActive(true);
    FaultInjection::countOnly();
    // The component is deleted while its module still lives, and the QObject destructor takes it
    // out of the owner's children, so it is not deleted twice. The table belongs to the module and
    // stays open.
    delete opener;
    EXPECT_GT(FaultInjection::calls(), 0);
    EXPECT_TRUE(parts->Active());
}

TEST_F(DMVandraTest, TheProgressBarReferenceClearsWhenTheBarGoes)
{
    auto dm = loadModule(writeModuleFile());
    auto *opener = child<TDMVandra>(dm.get(), "DMVandra1");
    auto bar = std::make_unique<TProgressBar>();
    opener->SetProgressBar(bar.get());
    // The bar goes while the opener still refers to it. The reference has to read null from then
    // on, and opening has to work with no bar to advance.
    bar.reset();
    EXPECT_EQ(opener->GetProgressBar(), nullptr);
    EXPECT_NO_THROW(opener->SetBDEDataSetsActive(true));
    EXPECT_TRUE(child<TDataSet>(dm.get(), "Query1")->Active());
}

TEST_F(DMVandraTest, APlainQtProgressBarAdvancesToo)
{
    auto dm = loadModule(writeModuleFile());
    auto *opener = child<TDMVandra>(dm.get(), "DMVandra1");
    QProgressBar bar;
    bar.setRange(0, 10);
    bar.setValue(7);
    opener->SetProgressBar(&bar);
    // The opener keeps the widget even when it is not a TProgressBar: the typed getter then
    // returns null and ProgressBarWidget() returns the bar. The old range of 10 and value of 7
    // give way to 3 and 3.
    EXPECT_EQ(opener->GetProgressBar(), nullptr) << "not a TProgressBar";
    EXPECT_EQ(opener->ProgressBarWidget(), &bar);
    opener->SetBDEDataSetsActive(true);
    EXPECT_EQ(bar.maximum(), 3);
    EXPECT_EQ(bar.value(), 3);
}

TEST_F(DMVandraTest, OpenWithoutLoadingSetsTheBarMaxToZero)
{
    TDataModule dm;
    auto *parts = new TTable(&dm);
    parts->SetDatabaseName(m_dir.path());
    parts->SetTableName(QStringLiteral("Parts.dbf"));
    auto *opener = new TDMVandra(&dm);
    TProgressBar bar;
    opener->SetProgressBar(&bar);
    // The option is false for a component made in code, so it must be switched on to make the
    // opener try to advance the bar.
    opener->SetShowOpenProgression(true);
    opener->SetBDEDataSetsActive(true);
    EXPECT_TRUE(parts->Active());
    // No loading step has counted the datasets, so the stored total is 0 and becomes the maximum.
    // The table opens all the same, and the step for it cannot move the position past 0.
    EXPECT_EQ(bar.GetMax(), 0);
    EXPECT_EQ(bar.GetPosition(), 0) << "the bar stays within its range";
}

#include "tst_dmvandra.moc"
