// A killed append to the variables file leaves the old file or the new one: a child process appends
// records one after the other and is killed at moments its own progress picks; after each kill the
// file holds whole records only, in order, none lost that an earlier append finished.
#include "VarTestSupport.h"

#include "querybuilder/QVarFile.h"

#include "support/KillableChild.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace qbtest;

namespace {

QByteArray nameOf(int n) { return "V" + QByteArray::number(n); }

} // namespace

// The child: appends records named V<n> (n = the number of records already there) until killed.
TEST(VarFileChild, DISABLED_AppendsUntilKilled)
{
    const QString path = vandra::test::KillableChild::childEnv("VANDRA_VARFILE");
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child of VarFileKill";
    TQVarFile file;
    file.Assign(path);
    file.Reset();
    for (;;) {
        vandra::test::KillableChild::step();
        TQVarRec rec;
        const std::int64_t n = file.FileSize();
        rec.VarName = QString::fromLatin1(nameOf(int(n)));
        rec.VarType = QStringLiteral("String");
        rec.VarPrompt = QStringLiteral("prompt of record %1").arg(n);
        file.Seek(n);
        file.Write(rec);
    }
}

TEST(VarFileKill, AKilledAppendLeavesTheOldFileOrTheNewOne)
{
    vandra::test::TempDir dir;
    const QString path = dir.file(QStringLiteral("Queries.Var"));
    // A file of some size, so that each append has real copying to be killed in.
    QByteArray start;
    for (int n = 0; n < 150; ++n)
        start += varRecord(nameOf(n), "String", "prompt of record " + QByteArray::number(n));
    putFile(path, start);
    int records = 150, grewAfterKill = 0, sameAfterKill = 0;
    for (int kill = 0; kill < 60; ++kill) {
        vandra::test::KillableChild child(QStringLiteral("VarFileChild.DISABLED_AppendsUntilKilled"),
                                          {{QStringLiteral("VANDRA_VARFILE"), path}});
        ASSERT_TRUE(child.started());
        for (int s = 0; s < 1 + kill % 2; ++s)
            ASSERT_TRUE(child.waitStep()) << "the child ended early at kill " << kill;
        child.kill();
        const QByteArray now = fileBytes(path);
        ASSERT_EQ(now.size() % kRec, 0) << "a torn record after kill " << kill;
        const int n = int(now.size() / kRec);
        // The appends the child finished are kept, and at most the one it was killed in is missing.
        ASSERT_GE(n, records + kill % 2) << "after kill " << kill;
        ASSERT_LE(n, records + 1 + kill % 2) << "after kill " << kill;
        (n == records + kill % 2 ? sameAfterKill : grewAfterKill) += 1;
        for (int r = 0; r < n; ++r)
            ASSERT_EQ(fieldOf(now, r, kName), nameOf(r)) << "record " << r << " after kill " << kill;
        records = n;
        // At most the killed append's temporary file is left, and the next open sweeps it.
        ASSERT_LE(dir.entries().size(), 2) << dir.entries().join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_GT(sameAfterKill, 0) << "no kill fell inside an append";
    TQVarFile file;
    file.Assign(path);
    file.Reset();
    EXPECT_EQ(file.FileSize(), records);
    EXPECT_TRUE(file.Damage().isEmpty()) << file.Damage().toStdString();
    file.Close();
    EXPECT_EQ(dir.entries(), QStringList{QStringLiteral("Queries.Var")});
}
