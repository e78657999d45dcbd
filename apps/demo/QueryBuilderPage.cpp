// The "Query builder" page of the demo: a TQBuilder over the sample tables whose saved query asks for
// a date, a pick-list value and a number, opened in the background by TThreadQuery into a grid, with
// the progress texts in the window's status bar.
#include "DemoPages.h"
#include "DemoData.h"

#include "platform/core/Application.h"
#include "platform/core/CodePage.h"
#include "platform/core/FileLayer.h"
#include "platform/data/DataSource.h"
#include "platform/data/Query.h"
#include "platform/data/Session.h"
#include "platform/ui/DBGrid.h"
#include "querybuilder/QBuilder.h"
#include "querybuilder/QVarFile.h"

#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QVBoxLayout>

namespace demo {

namespace {

// The click handler gives this one value to the builder both as database name and as file alias.
// It may be initialised before main runs, so sampleAlias() must not depend on an application
// object.
const QString kAlias = sampleAlias();
// Base name without an extension: prepareSample() appends .SLD and .Var, while SetFileName() gets
// it bare.
const QString kFileName = QStringLiteral("DemoQueries");

TQVarRec variable(const QString &name, const QString &type, const QString &prompt, const QStringList &values = {})
{
    TQVarRec r;
    r.VarName = name;
    r.VarType = type;
    r.VarPrompt = prompt;
    // Stops at the shorter of the list and the record's ValueCount slots: surplus values are
    // dropped, and with two values the slots from index 2 on keep what the new record holds.
    for (int i = 0; i < values.size() && i < TQVarRec::ValueCount; ++i)
        r.VarValues[size_t(i)] = values[i];
    return r;
}

// The sample folder with one saved query and its three variables, made on first use.
QString prepareSample()
{
    const QString folder = sampleFolder();
    const QString base = QDir(folder).filePath(kFileName);
    // Each file is tested on its own and written only when absent, so queries saved earlier are
    // kept and a missing .Var is restored without touching the .SLD. The line holds the title, a
    // tab and the SQL, ended by CR LF.
    if (!vandra::fs::exists(base + QStringLiteral(".SLD")))
        vandra::fs::atomicWrite(base + QStringLiteral(".SLD"),
                                vandra::toPackageText(QStringLiteral(
                                    "Parts by state and price\tSELECT \"Code\", \"Name\", \"State\", \"Price\", "
                                    "<<Since>> AS \"Asked since\" FROM \"Parts.db\" WHERE (\"Parts.db\".\"State\"= "
                                    "<<State>>) AND (\"Parts.db\".\"Price\">=<<MinPrice>>) ORDER BY \"Price\""))
                                    + "\r\n");
    if (!vandra::fs::exists(base + QStringLiteral(".Var"))) {
        // The three names must match the markers in the SQL above, such as <<Since>>. The encoded
        // records are appended back to back, with nothing written between them.
        QByteArray bytes = variable(QStringLiteral("Since"), QStringLiteral("Date"), QStringLiteral("Since when?")).encode();
        bytes += variable(QStringLiteral("State"), QStringLiteral("StringList"), QStringLiteral("Which state?"),
                          {QStringLiteral("New"), QStringLiteral("Used")})
                     .encode();
        bytes += variable(QStringLiteral("MinPrice"), QStringLiteral("Currency"), QStringLiteral("Lowest price")).encode();
        vandra::fs::atomicWrite(base + QStringLiteral(".Var"), bytes);
    }
    return folder;
}

} // namespace

QWidget *createQueryBuilderPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    auto *text = new QLabel(QStringLiteral("Pick the saved query, answer its date, pick-list and number questions; "
                                           "the query then opens on a worker thread into the grid."),
                            page);
    text->setObjectName(QStringLiteral("Description"));
    text->setWordWrap(true);
    auto *run = new QPushButton(QStringLiteral("&Run a saved query..."), page);
    run->setObjectName(QStringLiteral("RunSavedQuery"));
    auto *grid = new TDBGrid(page);
    grid->setObjectName(QStringLiteral("QueryGrid"));
    layout->addWidget(text);
    layout->addWidget(run, 0, Qt::AlignLeft);
    layout->addWidget(grid, 1);

    // Components owned by the page, like those dropped on a form.
    auto *query = new TQuery(page);
    auto *source = new TDataSource(page);
    auto *threadQuery = new TThreadQuery(page);
    auto *builder = new TQBuilder(page);
    // The thread query gets both ends, the query and the data source; the grid knows only the
    // source, which is given no dataset here.
    threadQuery->SetQuery(query);
    threadQuery->SetDatasource(source);
    grid->SetDataSource(source);
    // The window is looked up for each message, because the page may be placed in its main window
    // only after this function returns. Under any other kind of window the message is dropped.
    threadQuery->UpdateMessage = [page](QString message) {
        if (auto *w = qobject_cast<QMainWindow *>(page->window()))
            w->statusBar()->showMessage(message);
    };

    // The sample files are made on the click, before Execute() can look for them, so building the
    // page writes nothing. With the page as context, the connection ends when the page is
    // destroyed.
    QObject::connect(run, &QPushButton::clicked, page, vandra::guarded([builder, threadQuery] {
        prepareSample();
        builder->SetThreadQuery(threadQuery);
        builder->SetDatabaseName(kAlias);
        builder->SetFileAlias(kAlias);
        builder->SetFileName(kFileName);
        builder->SetAllowAddDel(true);
        builder->Execute();
    }));
    return page;
}

} // namespace demo
