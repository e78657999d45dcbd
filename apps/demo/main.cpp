// Vandra demo application. In a desktop session it opens the demo window. With "--smoke DIR", or
// when there is no display, it runs offscreen instead: visits every page, writes one picture per page
// and of the About box into DIR (default "demo-shots"), prints the folder and exits (1 when a picture cannot be written).
#include "AboutBox.h"
#include "DemoPages.h"
#include "DemoWindow.h"

#include "platform/core/Application.h"

#include <QDir>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTabWidget>

#include <cstdio>
#include <cstring>

namespace {

int smokeTour(demo::DemoWindow &window, const QString &folder)
{
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "vandra-demo: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    window.show();
    QTabWidget *tabs = window.pages();
    const auto pages = demo::pages();
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QApplication::processEvents();
        const QString file =
            QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(i + 1, 2, 10, QLatin1Char('0')).arg(pages.at(i).slug));
        if (!window.grab().save(file, "PNG")) {
            std::fprintf(stderr, "vandra-demo: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    {
        demo::AboutBox about(&window);
        about.show();
        QApplication::processEvents();
        // The box exists to tell where the sample lives: a tour whose box does not say so fails.
        const auto *details = about.findChild<QPlainTextEdit *>(QStringLiteral("SampleDetails"));
        const QString text = details ? details->toPlainText() : QString();
        for (const QString &needed : {QStringLiteral("[VandraDemo]\nTYPE=STANDARD\nPATH="),
                                      QStringLiteral("[VandraDemoSQL]\nTYPE=SQLITE\nDATABASE NAME=")}) {
            if (!text.contains(needed)) {
                std::fprintf(stderr, "vandra-demo: the About box does not show \"%s\"\n", qPrintable(needed));
                return 1;
            }
        }
        const QString file = QDir(folder).filePath(QStringLiteral("%1-about.png").arg(tabs->count() + 1, 2, 10, QLatin1Char('0')));
        if (!about.grab().save(file, "PNG")) {
            std::fprintf(stderr, "vandra-demo: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    std::printf("vandra-demo: %d pages and the About box written to %s\n", int(tabs->count()),
                qPrintable(QDir(folder).absolutePath()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QString smokeFolder;
    bool smoke = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
            if (i + 1 < argc)
                smokeFolder = QString::fromLocal8Bit(argv[++i]);
        }
    }
    const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                           qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (noDisplay)
        smoke = true;
    if (smoke) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        if (smokeFolder.isEmpty())
            smokeFolder = QStringLiteral("demo-shots");
    }

    vandra::Application app(argc, argv);
    app.setApplicationName(QStringLiteral("Vandra demo"));
    demo::DemoWindow window;
    if (smoke)
        return smokeTour(window, smokeFolder);
    window.show();
    return app.exec();
}
