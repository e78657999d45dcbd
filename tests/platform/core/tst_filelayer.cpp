#include "support/QtPrinters.h"
#include "platform/core/Exception.h"
#include "platform/core/FileLayer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace vandra;

TEST(FileLayer, ReadWriteRoundTripAndTruncatedRead)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("a.bin"));
    {
        fs::File f(path, fs::OpenMode::Truncate);
        f.writeAt(0, "hello", 5);
        f.append(" world", 6);
        EXPECT_EQ(f.size(), 11);
        f.close();
    }
    EXPECT_EQ(fs::readFile(path), QByteArray("hello world"));
    fs::File f(path, fs::OpenMode::ReadOnly);
    char buf[20];
    EXPECT_EQ(f.readAt(6, buf, 20), 5);
    EXPECT_THROW(f.readExactly(6, buf, 20, "header"), EInOutError);
}

TEST(FileLayer, MissingFileNamesTheFile)
{
    try {
        fs::File f(QStringLiteral("/nonexistent/dir/x.db"), fs::OpenMode::ReadOnly);
        FAIL() << "opened a missing file";
    } catch (const EInOutError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("/nonexistent/dir/x.db"))) << e.what();
    }
}

// A failure at any call of an atomic replace must leave the old file or the new one whole, and no
// temporary file behind.
TEST(FileLayer, AtomicReplaceSurvivesAFailureAtEveryCall)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("list.sld"));
    const QByteArray oldContents("old contents\r\n"), newContents(QByteArray(100000, 'n'));

    fs::FaultInjection::countOnly();
    fs::atomicWrite(path, oldContents);
    const int calls = fs::FaultInjection::calls();
    fs::FaultInjection::disarm();
    ASSERT_GT(calls, 4);

    for (int nth = 1; nth <= calls; ++nth) {
        fs::atomicWrite(path, oldContents);
        bool threw = false;
        {
            fs::FaultScope fault(nth);
            try {
                fs::atomicWrite(path, newContents);
            } catch (const EInOutError &) {
                threw = true;
            }
        }
        EXPECT_TRUE(threw) << "call " << nth << " was not failed";
        const QByteArray now = fs::readFile(path);
        EXPECT_TRUE(now == oldContents || now == newContents) << "torn file after failing call " << nth;
        EXPECT_EQ(dir.entries(), QStringList{QStringLiteral("list.sld")}) << "left-over file after call " << nth;
    }
    fs::atomicWrite(path, newContents);
    EXPECT_EQ(fs::readFile(path), newContents);
}
