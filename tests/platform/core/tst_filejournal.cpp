#include "support/QtPrinters.h"
#include "platform/core/Exception.h"
#include "platform/core/FileJournal.h"
#include "support/CrashChild.h"
#include "support/TempDir.h"

#include <QFile>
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

// What another program reads: the bytes on disk, through Qt rather than our file layer.
QByteArray onDisk(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// The journals run as written pages are kept: written at once (0), held until commit (a cap no
// change reaches), or held one page at a time (the cap of one page: each further page writes the
// held ones early).
class Journals : public ::testing::TestWithParam<std::int64_t>
{
protected:
    std::unique_ptr<fs::Journal> journal(const QString &folder) const
    {
        auto j = std::make_unique<fs::Journal>(folder);
        j->setWriteBehind(GetParam());
        return j;
    }
};

} // namespace

TEST_P(Journals, RollbackUndoesEveryKindOfChangeAndCommitKeepsThem)
{
    Fixture f;
    f.writeBefore();
    {
        auto held = journal(f.dir.path());
        fs::Journal &j = *held;
        fs::JournalScope scope(&j);
        f.change();
        ASSERT_TRUE(f.isAfter());
        EXPECT_EQ(f.journals().size(), 1);
        j.rollback();
    }
    EXPECT_TRUE(f.isBefore());
    EXPECT_TRUE(f.journals().isEmpty()) << f.journals().join(',').toStdString();

    {
        auto j = journal(f.dir.path());
        fs::JournalScope scope(j.get());
        f.change();
        j->commit();
        EXPECT_EQ(j->heldBytes(), 0);
    }
    EXPECT_TRUE(f.isAfter());
    EXPECT_EQ(onDisk(f.dir.file("a.bin")), f.after("a.bin"));
    EXPECT_EQ(onDisk(f.dir.file("d.bin")), "new");
    EXPECT_TRUE(f.journals().isEmpty());

    // Dropped without commit: rolled back.
    f.writeBefore();
    {
        auto j = journal(f.dir.path());
        fs::JournalScope scope(j.get());
        f.change();
    }
    EXPECT_TRUE(f.isBefore());
    EXPECT_EQ(onDisk(f.dir.file("a.bin")), f.a);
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
TEST_P(Journals, CrashAtEveryCallLeavesOldOrNewAndRecoveryResumes)
{
    Fixture f;
    const auto work = [&] {
        auto j = journal(f.dir.path());
        fs::JournalScope scope(j.get());
        f.change();
        j->commit();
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

INSTANTIATE_TEST_SUITE_P(FileJournal, Journals, ::testing::Values(std::int64_t(0), std::int64_t(1) << 20, std::int64_t(4096)),
                         [](const ::testing::TestParamInfo<std::int64_t> &info) {
                             return info.param == 0 ? std::string("WritesAtOnce")
                                  : info.param == 4096 ? std::string("HoldsOnePage") : std::string("HoldsUntilCommit");
                         });

// Held pages: every File of this process reads them (and the size they make), another program reads
// the file as it was until the commit writes them; a rollback leaves the file's bytes untouched.
TEST(FileJournal, HeldPagesReachTheFileOnlyAtCommit)
{
    Fixture f;
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "commit" : "rollback");
        f.writeBefore();
        QByteArray expected = f.a;
        expected.replace(10, 4, "XXXX");
        expected += "tail";
        fs::Journal j(f.dir.path());
        j.setWriteBehind(1 << 20);
        {
            fs::JournalScope scope(&j);
            fs::File writer(f.dir.file("a.bin"), fs::OpenMode::ReadWrite);
            writer.writeAt(10, "XXXX", 4);
            writer.writeAt(f.a.size(), "tail", 4);
        }
        fs::File reader(f.dir.file("a.bin"), fs::OpenMode::ReadOnly);
        EXPECT_EQ(reader.size(), f.a.size() + 4);
        EXPECT_EQ(reader.readAll(), expected);
        char tail[8] = {};
        EXPECT_EQ(reader.readAt(f.a.size() - 2, tail, 8), 6) << "a read past the end stops at the held size";
        EXPECT_EQ(QByteArray(tail, 6), f.a.right(2) + "tail");
        EXPECT_EQ(j.heldBytes(), 2 * 4096);   // the first page and the last
        EXPECT_EQ(onDisk(f.dir.file("a.bin")), f.a);
        if (keep)
            j.commit();
        else
            j.rollback();
        EXPECT_EQ(j.heldBytes(), 0);
        EXPECT_EQ(onDisk(f.dir.file("a.bin")), keep ? expected : f.a);
        EXPECT_EQ(reader.readAll(), keep ? expected : f.a);
    }
}

// Past the cap the held pages are written early, each only after its original is in the journal
// (on disk): a rollback, or a crash, still puts every byte back.
TEST(FileJournal, PagesPastTheCapAreWrittenEarlyAndStillRollBack)
{
    Fixture f;
    f.writeBefore();
    const QByteArray original = pattern(6 * 4096, 'k');
    fs::atomicWrite(f.dir.file("big.bin"), original);
    fs::Journal j(f.dir.path());
    j.setWriteBehind(2 * 4096);
    QByteArray expected = original;
    {
        fs::JournalScope scope(&j);
        fs::File big(f.dir.file("big.bin"), fs::OpenMode::ReadWrite);
        for (int page = 0; page < 5; ++page) {   // the third page writes three; two stay held
            const QByteArray mark = QByteArray("page ") + QByteArray::number(page);
            big.writeAt(page * 4096 + 100, mark.constData(), mark.size());
            expected.replace(page * 4096 + 100, mark.size(), mark);
            EXPECT_LE(j.heldBytes(), 2 * 4096) << "after page " << page;
        }
        EXPECT_EQ(big.readAll(), expected);
    }
    const QByteArray disk = onDisk(f.dir.file("big.bin"));
    EXPECT_NE(disk, original) << "nothing was written early";
    EXPECT_NE(disk, expected) << "everything was written early";
    const QByteArray journalBytes = onDisk(j.path());
    for (int page = 0; page < 6; ++page)
        if (disk.mid(page * 4096, 4096) != original.mid(page * 4096, 4096))
            EXPECT_TRUE(journalBytes.contains(original.mid(page * 4096, 4096))) << "page " << page << " written before its original was saved";
    j.rollback();
    EXPECT_EQ(onDisk(f.dir.file("big.bin")), original);
}

// A write that is not the holding journal's (here: under none) first writes the pages the journal
// holds for that file, which the journal still protects: its rollback undoes them and nothing else.
TEST(FileJournal, AnotherWriterOfAFileFindsTheHeldPagesWrittenFirst)
{
    Fixture f;
    f.writeBefore();
    fs::Journal j(f.dir.path());
    j.setWriteBehind(1 << 20);
    {
        fs::JournalScope scope(&j);
        fs::File(f.dir.file("a.bin"), fs::OpenMode::ReadWrite).writeAt(10, "held", 4);
    }
    QByteArray both = f.a;
    both.replace(10, 4, "held");
    both.replace(3 * 4096, 5, "other");
    fs::File(f.dir.file("a.bin"), fs::OpenMode::ReadWrite).writeAt(3 * 4096, "other", 5);
    EXPECT_EQ(j.heldBytes(), 0);
    EXPECT_EQ(onDisk(f.dir.file("a.bin")), both);
    j.rollback();
    QByteArray outside = f.a;
    outside.replace(3 * 4096, 5, "other");
    EXPECT_EQ(onDisk(f.dir.file("a.bin")), outside);
}

// A kept journal voids its entries at each commit by a new salt, not by a cut: the next transaction's
// entries overwrite the old ones from the start and the rest stay. Recovering that journal after the
// second transaction died undoes the second transaction only, never the first from its old entries.
TEST(FileJournal, AKeptJournalsOldEntriesUndoNothing)
{
    Fixture f;
    f.writeBefore();
    fs::Journal j(f.dir.path());
    const auto write = [&](std::int64_t at, const char *text) {
        fs::JournalScope scope(&j);
        fs::File(f.dir.file("a.bin"), fs::OpenMode::ReadWrite).writeAt(at, text, 5);
    };
    write(0, "one-0");
    write(4096, "one-1");   // a second page: one more entry than the next transaction writes
    j.commit(fs::Journal::KeepFile);
    QByteArray afterFirst = f.a;
    afterFirst.replace(0, 5, "one-0");
    afterFirst.replace(4096, 5, "one-1");
    ASSERT_EQ(onDisk(f.dir.file("a.bin")), afterFirst);
    EXPECT_GT(onDisk(j.path()).size(), 2 * 4096) << "the kept journal was cut";

    write(0, "two-0");
    const QByteArray midway = onDisk(j.path());   // the second transaction's entries, then the first's
    j.commit(fs::Journal::KeepFile);
    // What a crash right after the second write leaves: its journal, owner gone.
    fs::atomicWrite(f.dir.file(".vandra-journal-0-1"), midway);
    EXPECT_EQ(fs::Journal::recoverFolder(f.dir.path()), 1);
    EXPECT_EQ(onDisk(f.dir.file("a.bin")), afterFirst);

    // The kept journal itself, once its commit is synced, undoes nothing.
    write(0, "three");
    j.commit(fs::Journal::KeepFile);
    QByteArray afterThird = afterFirst;
    afterThird.replace(0, 5, "three");
    fs::atomicWrite(f.dir.file(".vandra-journal-0-2"), onDisk(j.path()));
    EXPECT_EQ(fs::Journal::recoverFolder(f.dir.path()), 1);
    EXPECT_EQ(onDisk(f.dir.file("a.bin")), afterThird);
}
