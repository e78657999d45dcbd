// Helpers for tests of the package's start-up and shut-down: a localized resource file made with Qt's
// rcc tool, and a fixture that stops the package the harness started, and starts it again afterwards.
#pragma once

#include "platform/core/Package.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcess>
#include <gtest/gtest.h>

namespace vandra::test {

// Compiles a resource file holding one red 24 x 24 picture at ":/vandra/<picture>" (a path such as
// "Ellipse.png" or "palette/TSTACK.png") into `folder`/`fileName`. False when rcc is missing or fails.
inline bool makeLocalizedResource(const QString &folder, const QString &fileName, const QString &picture)
{
    const QString rcc = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/rcc");
    if (!QFileInfo(rcc).isExecutable())
        return false;
    const QString image = folder + QLatin1Char('/') + picture;
    if (!QFileInfo(image).dir().mkpath(QStringLiteral(".")))
        return false;
    QImage img(24, 24, QImage::Format_ARGB32);
    img.fill(Qt::red);
    if (!img.save(image))
        return false;
    QFile qrc(folder + QStringLiteral("/l10n.qrc"));
    if (!qrc.open(QIODevice::WriteOnly))
        return false;
    qrc.write("<RCC><qresource prefix=\"/vandra\"><file>" + picture.toUtf8() + "</file></qresource></RCC>");
    qrc.close();
    QProcess p;
    p.start(rcc, {QStringLiteral("--binary"), qrc.fileName(), QStringLiteral("-o"), folder + QLatin1Char('/') + fileName});
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

// The harness has started the package once; each test of a derived fixture runs with the package
// stopped and the default locale set to `locale()`, and the package is started again afterwards.
class PackageRestartTest : public ::testing::Test
{
protected:
    virtual QLocale testLocale() const = 0;
    void SetUp() override
    {
        m_locale = QLocale();
        QLocale::setDefault(testLocale());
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

} // namespace vandra::test
