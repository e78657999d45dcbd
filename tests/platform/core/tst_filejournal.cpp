#include "support/QtPrinters.h"
#include "platform/core/Exception.h"
#include "platform/core/FileJournal.h"
#include "support/CrashChild.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace vandra;

namespace {

QByteArray pattern(int n, char seed)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char(seed + i % 23);
    return b;
}

// Three files before: a.bin (3 pages and a bit), b.bin (small), c.bin (to be removed). The change
// writes inside and past a.bin's end, truncates b.bin, removes c.bin, creates d.bin and replaces
// e.bin atomically: every kind of call the journal must be able to undo.
struct Fixture {
    test::TempDir dir;
    QByteArray a = pattern(3 * 4096 + 100, 'a'), b = pattern(5000, 'b'), c = pattern(10, 'c'), e = pattern(77, 'e');

    void writeBefore()
    {
        fs::JournalScope none(nullptr);
        for (const QString &n : dir.entries())
            fs::remove(dir.file(n));
        fs::atomicWrite(dir.file("a.bin"), a);
        fs::atomicWrite(dir.file("b.bin"), b);
        fs::atomicWrite(dir.file("c.bin"), c);
        fs::atomicWrite(dir.file("e.bin"), e);
    }
    void change()
    {
        fs::File fa(dir.file("a.bin"), fs::OpenMode::ReadWrite);
        fa.writeAt(10, "XXXX", 4);
        fa.writeAt(4096 * 2 - 2, "YYYY", 4);   // straddles two pages
        fa.writeAt(4096 * 3 + 100, "tail", 4);
        fa.writeAt(10, "ZZ", 2);               // a page already saved
        fs::File fb(dir.file("b.bin"), fs::OpenMode::ReadWrite);
        fb.truncate(100);
        fs::remove(dir.file("c.bin"));
        fs::File fd(dir.file("d.bin"), fs::OpenMode::Create);
        fd.writeAt(0, "new", 3);
        fs::atomicWrite(dir.file("e.bin"), "replaced");
    }
    QByteArray after(const QString &name) const { return fs::exists(dir.file(name)) ? fs::readFile(dir.file(name)) : QByteArray("<none>"); }
    bool isBefore() const
    {
        return after("a.bin") == a && after("b.bin") == b && after("c.bin") == c && after("d.bin") == "<none>" && after("e.bin") == e;
    }
    bool isAfter() const
    {
        QByteArray a2 = a;
        a2.replace(10, 4, "ZZXX");
        a2.replace(4096 * 2 - 2, 4, "YYYY");
        a2 += "tail";
        return after("a.bin") == a2 && after("b.bin") == b.left(100) && after("c.bin") == "<none>" && after("d.bin") == "new"
            && after("e.bin") == "replaced";
    }
    QStringList journals() const
    {
        QStringList out;
        for (const QString &n : dir.entries())
            if (fs::Journal::isJournalFileName(n) || n.endsWith(".tmp"))
                out << n;
        return out;
    }
};

} // namespace

TEST(FileJournal, RollbackUndoesEveryKindOfChangeAndCommitKeepsThem)
{
    Fixture f;
    f.writeBefore();
    {
        fs::Journal j(f.dir.path());
        fs::JournalScope scope(&j);
        f.change();
        ASSERT_TRUE(f.isAfter());
        EXPECT_EQ(f.journals().size(), 1);
        j.rollback();
    }
    EXPECT_TRUE(f.isBefore());
    EXPECT_TRUE(f.journals().isEmpty()) << f.journals().join(',').toStdString();

    {
        fs::Journal j(f.dir.path());
        fs::JournalScope scope(&j);
        f.change();
        j.commit();
    }
    EXPECT_TRUE(f.isAfter());
    EXPECT_TRUE(f.journals().isEmpty());

    // Dropped without commit: rolled back.
    f.writeBefore();
    {
        fs::Journal j(f.dir.path());
        fs::JournalScope scope(&j);
        f.change();
    }
    EXPECT_TRUE(f.isBefore());
}

// A journal whose owner lives is not another's to roll back, even in the same process.
TEST(FileJournal, RecoveryLeavesALiveJournalAlone)
{
    Fixture f;
    f.writeBefore();
    fs::Journal j(f.dir.path());
    {
        fs::JournalScope scope(&j);
        f.change();
    }
    EXPECT_EQ(fs::Journal::recoverFolder(f.dir.path()), 0);
    EXPECT_TRUE(f.isAfter());
    j.rollback();
    EXPECT_TRUE(f.isBefore());
}

// Killed at any call of the change or of its commit, the next open finds the old files or the new
// ones, never a mix; killed at any call of the recovery itself, the recovery after it still ends in
// the old files.
TEST(FileJournal, CrashAtEveryCallLeavesOldOrNewAndRecoveryResumes)
{
    Fixture f;
    const auto work = [&] {
        fs::Journal j(f.dir.path());
        fs::JournalScope scope(&j);
        f.change();
        j.commit();
    };
    f.writeBefore();
    const int calls = test::countFileCalls(work);
    ASSERT_GT(calls, 20);
    int old = 0, fresh = 0;
    for (int nth = 1; nth <= calls; ++nth) {
        f.writeBefore();
        ASSERT_EQ(test::runKilledAt(nth, work), test::ChildEnd::Killed) << "call " << nth;
        fs::Journal::recoverFolder(f.dir.path());
        const bool before = f.isBefore(), after = f.isAfter();
        EXPECT_TRUE(before || after) << "mixed files after a crash at call " << nth;
        old += before;
        fresh += after;
        QStringList left = f.journals();
        left.removeIf([](const QString &n) { return n.endsWith(".tmp"); });   // swept elsewhere
        EXPECT_TRUE(left.isEmpty()) << "call " << nth << ": " << left.join(',').toStdString();
    }
    EXPECT_GT(old, 0);
    EXPECT_GT(fresh, 0);
    EXPECT_EQ(test::runKilledAt(calls + 1, work), test::ChildEnd::Finished);

    // A crash in the middle of the change, then crashes at each call of the recovery.
    const auto crashMidway = [&] {
        f.writeBefore();
        EXPECT_EQ(test::runKilledAt(calls - 6, work), test::ChildEnd::Killed);
    };
    crashMidway();
    const int recoveryCalls = test::countFileCalls([&] { fs::Journal::recoverFolder(f.dir.path()); });
    ASSERT_GT(recoveryCalls, 5);
    for (int nth = 1; nth <= recoveryCalls; ++nth) {
        crashMidway();
        ASSERT_EQ(test::runKilledAt(nth, [&] { fs::Journal::recoverFolder(f.dir.path()); }), test::ChildEnd::Killed);
        // Killed after the journal's removal, the recovery is complete and there is nothing left to do.
        fs::Journal::recoverFolder(f.dir.path());
        EXPECT_TRUE(f.isBefore()) << "after a recovery killed at call " << nth;
        EXPECT_TRUE(f.journals().filter(QStringLiteral(".vandra-journal-")).isEmpty()) << "recovery call " << nth;
    }
}

// A journal cut anywhere (a torn last entry) stands for writes that never happened.
TEST(FileJournal, TornTailIsIgnored)
{
    Fixture f;
    f.writeBefore();
    QByteArray journal;
    QString name;
    {
        fs::Journal j(f.dir.path());
        name = j.path();
        {
            fs::JournalScope scope(&j);
            fs::File fa(f.dir.file("a.bin"), fs::OpenMode::ReadWrite);
            fa.writeAt(0, "12345", 5);
        }
        journal = fs::readFile(j.path());
        j.rollback();
    }
    ASSERT_GT(journal.size(), 4096);
    for (qsizetype cut : {journal.size() - 1, journal.size() - 4096, qsizetype(20), qsizetype(16)}) {
        f.writeBefore();
        fs::atomicWrite(name, journal.left(cut));
        EXPECT_EQ(fs::Journal::recoverFolder(f.dir.path()), 1);
        EXPECT_EQ(f.after("a.bin"), f.a) << "cut at " << cut;   // nothing written over it: stays as is
        EXPECT_TRUE(f.journals().isEmpty());
    }
}
