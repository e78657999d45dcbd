// Several tables on one file, in one process and in two: each sees the other's posts on refresh, a
// post over a record that changed since it was read is refused (and nothing is lost), appends never
// land on each other, and a writer that finds the table locked waits briefly, then says so.
#include "support/QtPrinters.h"
#include "platform/core/Exception.h"
#include "platform/engine/Driver.h"
#include "platform/engine/desktop/DesktopDriver.h"
#include "support/TempDir.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace vandra;
using namespace vandra::engine;

namespace {

std::unique_ptr<Connection> standard(const QString &folder)
{
    return connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), folder}});
}

class SharedTable : public ::testing::TestWithParam<const char *>
{
protected:
    void SetUp() override
    {
        auto conn = standard(dir.path());
        conn->createTable(TableDesc{table(),
                                    {FieldDesc{QStringLiteral("ID"), ftInteger}, FieldDesc{QStringLiteral("Company"), ftString, 30},
                                     FieldDesc{QStringLiteral("City"), ftString, 20}},
                                    {IndexDesc{QString(), QStringLiteral("ID"), {}, TIndexOptions(ixPrimary | ixUnique), {}}}});
        auto cur = conn->openTable(table(), {}, false);
        for (int id = 1000; id < 1010; ++id)
            cur->insertRecord({id, QStringLiteral("Company %1").arg(id), QStringLiteral("City %1").arg(id)});
    }
    QString table() const { return QLatin1String(GetParam()); }

    // The record with `id` as a fresh connection reads it from the file.
    QStringList stored(int id) const
    {
        auto conn = standard(dir.path());
        auto cur = conn->openTable(table(), {}, true);
        if (!cur->locate({QStringLiteral("ID")}, {id}, {}))
            return {QStringLiteral("<missing>")};
        QStringList out;
        for (const QVariant &v : cur->current())
            out << v.toString();
        return out;
    }
    qint64 storedCount() const { return standard(dir.path())->openTable(table(), {}, true)->recordCount(); }

    static bool standOn(Cursor &c, int id) { return c.locate({QStringLiteral("ID")}, {id}, {}); }

    test::TempDir dir;
};

// Two tables on one file in one program: the lost-update case. A changes Company; B, still showing
// the old record, changes City and posts: refused, and the file keeps A's Company.
TEST_P(SharedTable, InOneProcessAPostOverAChangedRecordIsRefusedAndRefreshShowsIt)
{
    auto connA = standard(dir.path());
    auto connB = standard(dir.path());
    for (Connection *second : {connA.get(), connB.get()}) {   // same connection, then another one
        SCOPED_TRACE(second == connA.get() ? "same connection" : "two connections");
        auto a = connA->openTable(table(), {}, false);
        auto b = second->openTable(table(), {}, false);
        ASSERT_TRUE(standOn(*a, 1002));
        ASSERT_TRUE(standOn(*b, 1002));
        const QString company = QStringLiteral("New company %1").arg(second == connA.get());
        a->updateRecord({1002, company, a->current().value(2)});

        Values edit = b->current();
        edit[2] = QStringLiteral("B's city");
        try {
            b->updateRecord(edit);
            ADD_FAILURE() << "a post over a changed record was accepted";
        } catch (const EDBEngineError &e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("changed by another user"))) << e.what();
        }
        EXPECT_EQ(stored(1002), (QStringList{"1002", company, "City 1002"}));
        EXPECT_EQ(b->current().value(1).toString(), QStringLiteral("Company 1002")) << "the refused cursor moved off its record";

        b->refresh();
        ASSERT_TRUE(b->hasCurrent());
        EXPECT_EQ(b->current().value(1).toString(), company);
        edit = b->current();
        edit[2] = QStringLiteral("B's city");
        b->updateRecord(edit);
        EXPECT_EQ(stored(1002), (QStringList{"1002", company, "B's city"}));
        // A read the record before B's post: its next post is refused in turn.
        EXPECT_THROW(a->updateRecord({1002, QStringLiteral("Company 1002"), QStringLiteral("City 1002")}), EDBEngineError);
        EXPECT_EQ(stored(1002), (QStringList{"1002", company, "B's city"}));
        a->refresh();
        a->updateRecord({1002, QStringLiteral("Company 1002"), QStringLiteral("City 1002")});
    }
}

TEST_P(SharedTable, AppendsOfTwoTablesNeverLandOnEachOther)
{
    auto connA = standard(dir.path());
    auto connB = standard(dir.path());
    auto a = connA->openTable(table(), {}, false);
    auto b = connB->openTable(table(), {}, false);
    ASSERT_EQ(b->recordCount(), 10);
    a->insertRecord({2000, QStringLiteral("from A"), QStringLiteral("x")});
    b->insertRecord({2001, QStringLiteral("from B"), QStringLiteral("y")});   // B has not refreshed
    EXPECT_EQ(stored(2000), (QStringList{"2000", "from A", "x"}));
    EXPECT_EQ(stored(2001), (QStringList{"2001", "from B", "y"}));
    EXPECT_EQ(storedCount(), 12);
    a->refresh();
    EXPECT_EQ(a->recordCount(), 12);
}

// In one transaction, where the connection holds the table's lock from its first write on, two tables
// of that connection take turns: each append goes after the other's, and a post over a record the
// other changed is still refused. After the commit a fresh reader finds every record.
TEST_P(SharedTable, InOneTransactionTwoTablesOfAConnectionSeeEachOthersWrites)
{
    auto conn = standard(dir.path());
    auto a = conn->openTable(table(), {}, false);
    auto b = conn->openTable(table(), {}, false);
    conn->startTransaction();
    for (int i = 0; i < 3; ++i) {
        a->insertRecord({3000 + 2 * i, QStringLiteral("from A"), QStringLiteral("a%1").arg(i)});
        a->insertRecord({3100 + 2 * i, QStringLiteral("from A"), QStringLiteral("a%1").arg(i)});   // A's own state, trusted
        b->insertRecord({3001 + 2 * i, QStringLiteral("from B"), QStringLiteral("b%1").arg(i)});
    }
    ASSERT_TRUE(standOn(*a, 1005));
    ASSERT_TRUE(standOn(*b, 1005));
    a->updateRecord({1005, QStringLiteral("A's post"), QStringLiteral("City 1005")});
    a->updateRecord({1005, QStringLiteral("A's second post"), QStringLiteral("City 1005")});
    EXPECT_THROW(b->updateRecord({1005, QStringLiteral("B's post"), QStringLiteral("City 1005")}), EDBEngineError);
    conn->commit();
    EXPECT_EQ(storedCount(), 19);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stored(3000 + 2 * i), (QStringList{QString::number(3000 + 2 * i), "from A", QStringLiteral("a%1").arg(i)}));
        EXPECT_EQ(stored(3100 + 2 * i), (QStringList{QString::number(3100 + 2 * i), "from A", QStringLiteral("a%1").arg(i)}));
        EXPECT_EQ(stored(3001 + 2 * i), (QStringList{QString::number(3001 + 2 * i), "from B", QStringLiteral("b%1").arg(i)}));
    }
    EXPECT_EQ(stored(1005), (QStringList{"1005", "A's second post", "City 1005"}));
}

// The same rules between two programs, and the lock: while the other holds the table in a
// transaction, a post waits briefly and then fails with a clear message; after the other commits,
// the post goes through.
TEST_P(SharedTable, BetweenTwoProcessesChangedRecordsAreRefusedAndWritersTakeTurns)
{
    auto conn = standard(dir.path());
    auto cur = conn->openTable(table(), {}, false);
    ASSERT_TRUE(standOn(*cur, 1005));

    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int code = 0;
        try {
            auto c = standard(dir.path());
            auto t = c->openTable(table(), {}, false);
            if (!standOn(*t, 1005))
                ::_exit(4);
            t->updateRecord({1005, QStringLiteral("Child's company"), QStringLiteral("City 1005")});
            c->startTransaction();
            t->updateRecord({1005, QStringLiteral("Child's company"), QStringLiteral("Child's city")});
            char go = 'r';
            if (::write(toParent[1], &go, 1) != 1 || ::read(toChild[0], &go, 1) != 1)
                ::_exit(5);
            c->commit();
        } catch (...) {
            code = 3;
        }
        ::_exit(code);
    }
    char ready = 0;
    ASSERT_EQ(::read(toParent[0], &ready, 1), 1);

    // The child holds the table in its transaction.
    Values edit = cur->current();
    edit[2] = QStringLiteral("Parent's city");
    try {
        cur->updateRecord(edit);
        ADD_FAILURE() << "wrote into a table another process holds";
    } catch (const EDBEngineError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("locked by another user"))) << e.what();
    }
    const char go = 'g';
    ASSERT_EQ(::write(toChild[1], &go, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

    // Unlocked now, but the record changed since this process read it.
    try {
        cur->updateRecord(edit);
        ADD_FAILURE() << "a post over another process's change was accepted";
    } catch (const EDBEngineError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("changed by another user"))) << e.what();
    }
    EXPECT_EQ(stored(1005), (QStringList{"1005", "Child's company", "Child's city"}));
    cur->refresh();
    EXPECT_EQ(cur->current().value(2).toString(), QStringLiteral("Child's city"));
    edit = cur->current();
    edit[2] = QStringLiteral("Parent's city");
    cur->updateRecord(edit);
    EXPECT_EQ(stored(1005), (QStringList{"1005", "Child's company", "Parent's city"}));
    ::close(toChild[0]);
    ::close(toChild[1]);
    ::close(toParent[0]);
    ::close(toParent[1]);
}

INSTANTIATE_TEST_SUITE_P(Formats, SharedTable, ::testing::Values("Shared.db", "Shared.dbf", "Shared.txt"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return QFileInfo(QLatin1String(info.param)).suffix().toStdString();
                         });

} // namespace
