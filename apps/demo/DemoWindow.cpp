#include "DemoWindow.h"
#include "DemoPages.h"
#include "AboutBox.h"

#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace demo {

DemoWindow::DemoWindow(QWidget *parent) : QMainWindow(parent), m_pages(new QTabWidget(this))
{
    setObjectName(QStringLiteral("DemoWindow"));
    setWindowTitle(QStringLiteral("Vandra demo"));
    m_pages->setObjectName(QStringLiteral("Pages"));
    for (const PageInfo &p : demo::pages()) {
        QWidget *page = p.create(m_pages);
        page->setObjectName(p.slug);
        m_pages->addTab(page, p.caption);
    }
    setCentralWidget(m_pages);
    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("&About the sample data..."), QKeySequence::HelpContents, this, [this] { AboutBox(this).exec(); });
    statusBar()->showMessage(QStringLiteral("Ready"));
    resize(1024, 700);
}

QWidget *placeholderPage(QWidget *parent, const QString &title, const QString &whatComesHere)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    auto *heading = new QLabel(QStringLiteral("<h2>%1</h2>").arg(title.toHtmlEscaped()), page);
    heading->setObjectName(QStringLiteral("Heading"));
    auto *text = new QLabel(whatComesHere, page);
    text->setObjectName(QStringLiteral("Description"));
    text->setWordWrap(true);
    auto *status = new QLabel(QStringLiteral("<i>This page is not built yet.</i>"), page);
    status->setObjectName(QStringLiteral("Status"));
    layout->addWidget(heading);
    layout->addWidget(text);
    layout->addWidget(status);
    layout->addStretch();
    return page;
}

} // namespace demo
