#include "support/QtPrinters.h"
#include "platform/core/Package.h"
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

// Compiles a resource file holding a 24 x 24 "Ellipse" picture into `folder`/`fileName`.
bool makeLocalizedResource(const QString &folder, const QString &fileName)
{
    const QString rcc = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/rcc");
    if (!QFileInfo(rcc).isExecutable())
        return false;
    QImage img(24, 24, QImage::Format_ARGB32);
    img.fill(Qt::red);
    if (!img.save(folder + QStringLiteral("/Ellipse.png")))
        return false;
    QFile qrc(folder + QStringLiteral("/l10n.qrc"));
    if (!qrc.open(QIODevice::WriteOnly))
        return false;
    qrc.write("<RCC><qresource prefix=\"/vandra\"><file>Ellipse.png</file></qresource></RCC>");
    qrc.close();
    QProcess p;
    p.start(rcc, {QStringLiteral("--binary"), qrc.fileName(), QStringLiteral("-o"), folder + QLatin1Char('/') + fileName});
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

// The harness has started the package once; each test stops it, works, and starts it again.
class Package : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        vandra::packageShutdown();
    }
    void TearDown() override
    {
        while (!vandra::localizedResourceFile().isEmpty())
            vandra::packageShutdown();
        vandra::packageStartup();
        QLocale::setDefault(m_locale);
    }
    QLocale m_locale;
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
        if (!makeLocalizedResource(dir.path(), QString::fromLatin1(c.fileName)))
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
    // The test executable links the package statically, so its code lives in the executable.
    EXPECT_EQ(vandra::packageModuleFolder(), QFileInfo(QCoreApplication::applicationDirPath()).absoluteFilePath());
}
