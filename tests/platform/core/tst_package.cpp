#include "support/QtPrinters.h"
#include "platform/core/Package.h"
#include "support/PackageRestart.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

class Package : public vandra::test::PackageRestartTest
{
protected:
    QLocale testLocale() const override { return QLocale(QLocale::German, QLocale::Germany); }
};

} // namespace

TEST_F(Package, BuiltInResourcesServeWithoutALocalizedFile)
{
    vandra::test::TempDir empty;
    EXPECT_EQ(vandra::packageStartupIn(empty.path()), QString());
    EXPECT_EQ(vandra::packageResource(QStringLiteral("Ellipse.png")), QLatin1String(":/vandra/Ellipse.png"));
    const QImage glyph(vandra::packageResource(QStringLiteral("Ellipse.png")));
    EXPECT_FALSE(glyph.isNull()) << "the Ellipse glyph is compiled into the library";
    vandra::packageShutdown();
}

TEST_F(Package, LocalizedFileNextToTheLibraryIsRegisteredAndReleased)
{
    const struct {
        const char *fileName;
    } cases[] = {{"vandra_de_DE.rcc"}, {"vandra_de.rcc"}};
    for (const auto &c : cases) {
        vandra::test::TempDir dir;
        if (!vandra::test::makeLocalizedResource(dir.path(), QString::fromLatin1(c.fileName), QStringLiteral("Ellipse.png")))
            GTEST_SKIP() << "Qt's rcc tool is not available";
        const QString expected = QFileInfo(dir.file(QString::fromLatin1(c.fileName))).absoluteFilePath();
        EXPECT_EQ(vandra::packageStartupIn(dir.path()), expected) << c.fileName;
        EXPECT_EQ(vandra::localizedResourceFile(), expected);
        const QString path = vandra::packageResource(QStringLiteral("Ellipse.png"));
        EXPECT_EQ(path, QLatin1String(":/l10n/vandra/Ellipse.png")) << c.fileName;
        EXPECT_EQ(QImage(path).size(), QSize(24, 24)) << "the localized picture, not the built-in one";
        EXPECT_FALSE(QImage(QStringLiteral(":/vandra/Ellipse.png")).isNull()) << "built-in stays available";

        vandra::packageShutdown();
        EXPECT_EQ(vandra::localizedResourceFile(), QString());
        EXPECT_FALSE(QFile::exists(QStringLiteral(":/l10n/vandra/Ellipse.png"))) << "released at shutdown";
        EXPECT_EQ(vandra::packageResource(QStringLiteral("Ellipse.png")), QLatin1String(":/vandra/Ellipse.png"));
    }
}

TEST_F(Package, ADamagedLocalizedFileLeavesTheBuiltInResources)
{
    vandra::test::TempDir dir;
    QFile f(dir.file(QStringLiteral("vandra_de_DE.rcc")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a resource file");
    f.close();
    EXPECT_EQ(vandra::packageStartupIn(dir.path()), QString());
    EXPECT_FALSE(QImage(vandra::packageResource(QStringLiteral("Ellipse.png"))).isNull());
    vandra::packageShutdown();
}

TEST_F(Package, TheModuleFolderIsWhereTheCodeIs)
{
    // The test links the shared library that ships: the package's code, and so the folder where a
    // localized resource file is looked for, is the library's, not the test executable's.
    EXPECT_EQ(QFileInfo(vandra::packageModuleFolder()).canonicalFilePath(),
              QFileInfo(QStringLiteral(VANDRA_LIBRARY_DIR)).canonicalFilePath());
    EXPECT_NE(QFileInfo(vandra::packageModuleFolder()).canonicalFilePath(),
              QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath());
}
