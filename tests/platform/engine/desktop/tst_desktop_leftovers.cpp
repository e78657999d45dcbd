// Opening a folder of tables sweeps what killed writers left in it: the temporary file of a table
// replace whose process is gone goes, a running process's stays, the tables stay.
#include "platform/core/FileLayer.h"
#include "platform/engine/Driver.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

TEST(StandardLeftovers, OpeningTheFolderSweepsTheTemporaryFilesOfGoneWriters)
{
    pid_t dead = -1;
    char arg0[] = "true";
    char *argv[] = {arg0, nullptr};
    ASSERT_EQ(::posix_spawnp(&dead, "true", nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ::waitpid(dead, &status, 0);

    vandra::test::TempDir dir;
    vandra::engine::TableDesc desc{QStringLiteral("Parts.dbf"), {vandra::engine::FieldDesc{QStringLiteral("ID"), ftInteger}}, {}};
    vandra::engine::connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), dir.path()}})->createTable(desc);
    const QStringList tables = dir.entries();
    const QString gone = QStringLiteral(".Parts.dbf.%1.0badcafe.tmp").arg(dead);
    const QString live = QStringLiteral(".Parts.dbf.%1.0000beef.tmp").arg(::getpid());
    for (const QString &name : {gone, live}) {
        QFile f(dir.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    auto conn = vandra::engine::connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), dir.path()}});
    EXPECT_FALSE(QFile::exists(dir.file(gone)));
    EXPECT_TRUE(QFile::exists(dir.file(live)));
    QStringList left = dir.entries();
    left.removeAll(live);
    EXPECT_EQ(left, tables);
    EXPECT_EQ(conn->tableNames(QString(), true, false), QStringList{QStringLiteral("Parts.dbf")});
}
