// Cached updates applied through TDatabase in one transaction, progress callbacks through the engine
// API, and a query opened on a worker thread.
#include "DataFixture.h"

#include "platform/core/Exception.h"
#include "platform/data/DataSource.h"
#include "platform/data/EngineApi.h"
#include "platform/data/Query.h"

#include <QCoreApplication>
#include <QThread>
#include <cstring>

using vandra::test::DataTest;

class UpdatesTest : public DataTest
{
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        createParts("Parts");
        createParts("Copy");
        db = std::make_unique<TDatabase>();
        db->SetDatabaseName("UpdDB");
        db->SetAliasName(m_alias);
        for (auto *t : {&parts, &copy}) {
            t->SetDatabaseName("UpdDB");
            t->SetCachedUpdates(true);
        }
        parts.SetTableName("Parts");
        copy.SetTableName("Copy");
        parts.Open();
        copy.Open();
    }
    void TearDown() override
    {
        parts.Close();
        copy.Close();
        db.reset();
        DataTest::TearDown();
    }
    int countOnDisk(const QString &table)
    {
        TTable t;
        t.SetDatabaseName(m_alias);
        t.SetTableName(table);
        t.Open();
        return t.RecordCount();
    }
    std::unique_ptr<TDatabase> db;
    TTable parts, copy;
};

TEST_F(UpdatesTest, CachedChangesReachTheFileOnlyWhenApplied)
{
    parts.Delete();
    parts.Edit();
    parts.FieldByName("NAME")->SetAsString("Renamed");
    parts.Post();
    parts.Append();
    parts.FieldByName("ID")->SetAsInteger(10);
    parts.Post();
    EXPECT_TRUE(parts.UpdatesPending());
    EXPECT_EQ(parts.RecordCount(), 5);
    EXPECT_EQ(countOnDisk("Parts"), 5);

    db->ApplyUpdates({&parts});
    EXPECT_FALSE(parts.UpdatesPending());
    EXPECT_FALSE(db->InTransaction());
    TTable check;
    check.SetDatabaseName(m_alias);
    check.SetTableName("Parts");
    check.Open();
    EXPECT_EQ(column(check, "ID"), "2,3,4,5,10");
    EXPECT_TRUE(check.Locate("NAME", "Renamed", {}));
    EXPECT_EQ(check.FieldByName("ID")->AsInteger(), 2);
}

TEST_F(UpdatesTest, FailureRollsBackEveryDatasetAndKeepsTheCaches)
{
    parts.Delete();                                    // fine on its own
    copy.Edit();
    copy.FieldByName("ID")->SetAsInteger(2);           // breaks Copy's primary key when applied
    copy.Post();
    EXPECT_THROW(db->ApplyUpdates({&parts, &copy}), EDBEngineError);
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(countOnDisk("Parts"), 5) << "the first dataset's delete was rolled back";
    EXPECT_TRUE(parts.UpdatesPending());
    EXPECT_TRUE(copy.UpdatesPending());
    EXPECT_EQ(parts.RecordCount(), 4) << "the cache still shows the change";

    copy.CancelUpdates();
    EXPECT_FALSE(copy.UpdatesPending());
    db->ApplyUpdates({&parts, &copy});
    EXPECT_EQ(countOnDisk("Parts"), 4);
}

namespace {
struct ProgressRecord {
    CBPROGRESSDesc desc{};
    QStringList seen;
    int abortAt = -1;     // abort on the report with this index
};

CBRType record(CBType type, std::uintptr_t client, void *buf)
{
    auto *r = reinterpret_cast<ProgressRecord *>(client);
    EXPECT_EQ(type, cbGENPROGRESS);
    EXPECT_EQ(buf, &r->desc);
    r->seen.append(QStringLiteral("%1:%2").arg(r->desc.iPercentDone).arg(QString::fromLatin1(r->desc.szMsg)));
    return int(r->seen.size()) - 1 == r->abortAt ? cbrABORT : cbrCONTINUE;
}
} // namespace

TEST_F(UpdatesTest, ProgressCallbackReportsAndAborts)
{
    ProgressRecord rec;
    Check(DbiRegisterCallBack(nullptr, cbGENPROGRESS, reinterpret_cast<std::uintptr_t>(&rec), sizeof(rec.desc),
                              &rec.desc, record));
    TTable t;
    t.SetDatabaseName(m_alias);
    t.SetTableName("Fresh");
    t.FieldDefs()->Add("ID", ftInteger);
    t.CreateTable();
    EXPECT_TRUE(rec.seen.contains("0:Creating table Fresh")) << qPrintable(rec.seen.join('|'));
    EXPECT_TRUE(rec.seen.contains("100:Table Fresh created")) << qPrintable(rec.seen.join('|'));

    rec.seen.clear();
    rec.abortAt = 0;
    TTable aborted;
    aborted.SetDatabaseName(m_alias);
    aborted.SetTableName("Aborted");
    aborted.FieldDefs()->Add("ID", ftInteger);
    try {
        aborted.CreateTable();
        ADD_FAILURE() << "the abort reply did not stop the operation";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.Message(), "Operation aborted");
    }
    EXPECT_FALSE(aborted.Exists());

    // Applying cached updates reports each row; an abort rolls everything back.
    parts.Delete();
    parts.Delete();
    rec.seen.clear();
    rec.abortAt = 1;
    EXPECT_THROW(db->ApplyUpdates({&parts}), EDBEngineError);
    EXPECT_EQ(rec.seen.size(), 2);
    EXPECT_EQ(countOnDisk("Parts"), 5);
    EXPECT_TRUE(parts.UpdatesPending());

    Check(DbiRegisterCallBack(nullptr, cbGENPROGRESS, 0, 0, nullptr, nullptr));
    rec.seen.clear();
    db->ApplyUpdates({&parts});
    EXPECT_TRUE(rec.seen.isEmpty()) << "withdrawn";
    EXPECT_EQ(countOnDisk("Parts"), 3);
}

TEST_F(UpdatesTest, ProgressMessageIsCutTo127Characters)
{
    ProgressRecord rec;
    Check(DbiRegisterCallBack(nullptr, cbGENPROGRESS, reinterpret_cast<std::uintptr_t>(&rec), sizeof(rec.desc),
                              &rec.desc, record));
    TTable t;
    t.SetDatabaseName(m_alias);
    t.SetTableName(QString(200, QLatin1Char('T')));
    t.FieldDefs()->Add("ID", ftInteger);
    t.CreateTable();
    Check(DbiRegisterCallBack(nullptr, cbGENPROGRESS, 0, 0, nullptr, nullptr));
    ASSERT_FALSE(rec.seen.isEmpty());
    EXPECT_EQ(std::strlen(rec.desc.szMsg), 127u);
}

TEST(EngineApiTest, ResultCodesAndCheck)
{
    EXPECT_EQ(DbiSaveChanges(nullptr), DBIERR_INVALIDHNDL);
    EXPECT_EQ(DbiRegisterCallBack(nullptr, CBType(7), 0, 130, nullptr, nullptr), DBIERR_NOTSUPPORTED);
    char small[4];
    EXPECT_EQ(DbiRegisterCallBack(nullptr, cbGENPROGRESS, 0, sizeof small, small, [](CBType, std::uintptr_t, void *) { return cbrCONTINUE; }),
              DBIERR_INVALIDPARAM);
    EXPECT_NO_THROW(Check(DBIERR_NONE));
    try {
        Check(DBIERR_INVALIDHNDL);
        FAIL() << "no error";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), DBIERR_INVALIDHNDL);
        EXPECT_EQ(e.Message(), "Invalid handle to the function");
    }
    char name[15];
    std::memset(name, 'x', sizeof name);
    Check(DbiGetNetUserName(name));
    EXPECT_LE(std::strlen(name), 14u);
    EXPECT_GT(std::strlen(name), 0u);
    EXPECT_EQ(DbiGetNetUserName(nullptr), DBIERR_INVALIDPARAM);
}

TEST_F(UpdatesTest, SaveChangesOnAnOpenCursor)
{
    EXPECT_EQ(DbiSaveChanges(parts.Handle()), DBIERR_NONE);
    parts.Close();
    EXPECT_EQ(parts.Handle(), nullptr);
}

namespace {
// Records on which thread each data-link call arrives.
class ThreadLink : public TDataLink
{
public:
    QStringList calls;
    bool offThread = false;
protected:
    void ActiveChanged() override { note("active"); }
    void DataSetChanged() override { note("changed"); }
private:
    void note(const char *what)
    {
        calls.append(QString::fromLatin1(what));
        offThread = offThread || QThread::currentThread() != QCoreApplication::instance()->thread();
    }
};
} // namespace

TEST_F(UpdatesTest, QueryOpenedOnAWorkerIsUsedOnTheMainThread)
{
    TQuery q;
    q.SetDatabaseName(m_alias);
    q.SetSQLText("SELECT ID, NAME FROM Parts WHERE CITY = :City ORDER BY ID");
    q.ParamByName("city")->SetAsString("Oslo");
    TDataSource source;
    source.SetDataSet(&q);    // a link listens while the worker opens
    ThreadLink link;
    link.SetDataSource(&source);
    QString workerError;
    bool openedOnWorker = false;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            q.Open();
            openedOnWorker = q.Active();
        } catch (const Exception &e) {
            workerError = e.Message();   // exceptions never cross the thread
        }
    }));
    worker->start();
    worker->wait();
    EXPECT_TRUE(workerError.isEmpty()) << qPrintable(workerError);
    EXPECT_TRUE(openedOnWorker);
    EXPECT_TRUE(link.calls.isEmpty()) << "no link call ran on the worker";
    QCoreApplication::processEvents();
    EXPECT_TRUE(link.Active());
    EXPECT_FALSE(link.offThread);
    EXPECT_EQ(link.calls.value(0), "active");
    EXPECT_EQ(q.FieldByName("NAME")->thread(), q.thread());
    EXPECT_EQ(column(q, "NAME"), "Bolt,Chain");
    EXPECT_FALSE(q.CanModify()) << "query results are read-only";
}

TEST_F(UpdatesTest, QueryErrorsAndExecSql)
{
    TQuery q;
    q.SetDatabaseName(m_alias);
    q.SetSQLText("SELECT * FROM NoSuchTable");
    EXPECT_THROW(q.Open(), EDBEngineError);
    EXPECT_FALSE(q.Active());
    q.SetSQLText("DELETE FROM Parts WHERE NAME = :n");
    q.ParamByName("n")->SetAsString("Bolt'; DROP TABLE Parts; --");
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 0) << "a parameter value stays one value";
    q.ParamByName("n")->SetAsString("Bolt");
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 1);
    EXPECT_EQ(countOnDisk("Parts"), 4);
}

// Regression: SQL text with CR LF or lone CR line ends left a CR at the end of each line.
TEST(QueryText, EveryLineEndSplitsAndNoneReachesTheLines)
{
    TQuery q;
    q.SetSQLText(QStringLiteral("SELECT *\r\nFROM \"Parts.db\"\rWHERE 1 = 1\nORDER BY 1"));
    EXPECT_EQ(q.GetSQL(), (QStringList{"SELECT *", "FROM \"Parts.db\"", "WHERE 1 = 1", "ORDER BY 1"}));
}
