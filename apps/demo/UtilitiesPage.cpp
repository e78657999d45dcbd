// The "Utilities" page of the demo: the data-aware button over the sample Parts table, the string and
// bookmark stack walking back along visited records, engine progress reports of a long query with an
// abort, a data module loaded from its form file whose datasets open with a progress bar, the window
// finder looking for a window the page opens, and a proportional panel that scales its buttons.
#include "DemoPages.h"
#include "WhatToTry.h"
#include "DemoData.h"

#include "utils/DBButton.h"
#include "utils/DBStatus.h"
#include "utils/DMVandra.h"
#include "utils/FindWin.h"
#include "utils/RPanel.h"
#include "utils/Stack.h"

#include "platform/core/Application.h"
#include "platform/core/DataModule.h"
#include "platform/core/Exception.h"
#include "platform/core/FormFile.h"
#include "platform/data/DataSource.h"
#include "platform/data/Query.h"
#include "platform/data/Session.h"
#include "platform/data/Table.h"
#include "platform/design/HostComponents.h"
#include "platform/ui/Button.h"
#include "platform/ui/ProgressBar.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaEnum>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace demo {

namespace {

QPushButton *button(const QString &caption, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

// The sample Parts table with a data-aware button on its Price and another on its Name, a stack of
// visited records (bookmarks) and a stack of texts.
QGroupBox *buttonAndStack(QWidget *page, TTable *parts, TDataSource *source)
{
    auto *box = new QGroupBox(QStringLiteral("Data-aware button (TDBButton) and stack (TStack)"), page);
    auto *grid = new QGridLayout(box);

    // Each button shows one field of the current record, and both share the source the Prior, Next
    // and Back buttons move, so their texts follow the trail.
    auto *price = new TDBButton(box);
    price->SetName(QStringLiteral("PriceButton"));
    price->SetDataField(QStringLiteral("Price"));
    price->SetDataSource(source);
    auto *name = new TDBButton(box);
    name->SetName(QStringLiteral("NameButton"));
    name->SetDataField(QStringLiteral("Name"));
    name->SetDataSource(source);
    auto *clicked = new QLabel(QStringLiteral("Click a data-aware button."), box);
    clicked->setObjectName(QStringLiteral("ClickedValue"));
    // The text is read at the moment of the click, so the label keeps that value when the table
    // later moves on.
    price->OnClick = [clicked, price](QObject *) { clicked->setText(QStringLiteral("Price: ") + price->text()); };
    name->OnClick = [clicked, name](QObject *) {
        // A button caption doubles an ampersand to show it literally; undoing that turns "Nuts &&
        // bolts" back into "Nuts & bolts" for the label.
        clicked->setText(QStringLiteral("Name: ") + name->text().replace(QStringLiteral("&&"), QStringLiteral("&")));
    };
    grid->addWidget(new QLabel(QStringLiteral("Current part:"), box), 0, 0);
    grid->addWidget(name, 0, 1);
    grid->addWidget(price, 0, 2);
    grid->addWidget(clicked, 0, 3);

    auto *trail = new TStack(box);
    trail->SetName(QStringLiteral("RecordTrail"));
    // Selects bookmarks as the kind of entry, before the first AddStack(). The text stack further
    // down sets no type and works with the default.
    trail->SetStackType(TStack::stktypTBookMark);
    auto *prior = button(QStringLiteral("&Prior"), QStringLiteral("PriorPart"), box);
    auto *next = button(QStringLiteral("&Next"), QStringLiteral("NextPart"), box);
    auto *back = button(QStringLiteral("&Back along the trail"), QStringLiteral("BackPart"), box);
    auto *trailState = new QLabel(box);
    trailState->setObjectName(QStringLiteral("TrailState"));
    auto showTrail = [trail, trailState] {
        trailState->setText(trail->NoStack() ? QStringLiteral("Trail empty (NoStack)") : QStringLiteral("Trail holds records"));
    };
    showTrail();
    // Each move remembers the record it leaves, so Back walks the visited records in reverse.
    auto move = [parts, trail, showTrail](int distance) {
        // A closed table has no record to remember, so nothing is pushed and the trail stays as it
        // was.
        if (!parts->Active())
            return;
        // The bookmark has to be taken before the move. Starting on record 3, two clicks on Next
        // push 3 and then 4, so Back goes to 4 and then to 3. The push happens whether or not
        // MoveBy() finds a record to go to.
        trail->AddStack(parts->GetBookmark());
        parts->MoveBy(distance);
        showTrail();
    };
    QObject::connect(prior, &QPushButton::clicked, box, vandra::guarded([move] { move(-1); }));
    QObject::connect(next, &QPushButton::clicked, box, vandra::guarded([move] { move(1); }));
    QObject::connect(back, &QPushButton::clicked, box, vandra::guarded([parts, trail, showTrail] {
        // Starts empty, so a pop that delivers nothing is recognised below and the table stays
        // where it is. Back pushes nothing itself, so the trail gets shorter with each step.
        TBookmark bm;
        trail->PopStack(bm);
        if (!bm.isEmpty() && parts->Active())
            parts->GotoBookmark(bm);
        showTrail();
    }));
    auto *moves = new QHBoxLayout;
    moves->addWidget(prior);
    moves->addWidget(next);
    moves->addWidget(back);
    moves->addWidget(trailState, 1);
    // Row 1, starting at column 0, one row high and four columns wide: the same four columns that
    // the label, the two buttons and the clicked value fill above.
    grid->addLayout(moves, 1, 0, 1, 4);

    auto *texts = new TStack(box);
    texts->SetName(QStringLiteral("TextStack"));
    auto *text = new QLineEdit(box);
    text->setObjectName(QStringLiteral("StackText"));
    text->setPlaceholderText(QStringLiteral("a text to push"));
    auto *push = button(QStringLiteral("P&ush"), QStringLiteral("PushText"), box);
    auto *pop = button(QStringLiteral("P&op"), QStringLiteral("PopText"), box);
    auto *popped = new QLabel(box);
    popped->setObjectName(QStringLiteral("PoppedText"));
    QObject::connect(push, &QPushButton::clicked, box, vandra::guarded([texts, text, popped] {
        // The edit is cleared only after its text has gone both to the stack and into the message.
        texts->AddStack(text->text());
        popped->setText(QStringLiteral("Pushed \"%1\"").arg(text->text()));
        text->clear();
    }));
    QObject::connect(pop, &QPushButton::clicked, box, vandra::guarded([texts, popped] {
        // This text is what the label shows if PopStack() does not replace it.
        QString value = QStringLiteral("(nothing: the stack is empty)");
        texts->PopStack(value);
        // Both values go into a single arg() call, so a pushed text that itself contains "%2" is
        // shown as typed. Popping the only entry "a" gives "Popped: a - now empty".
        popped->setText(QStringLiteral("Popped: %1%2").arg(value, texts->NoStack() ? QStringLiteral(" - now empty") : QString()));
    }));
    auto *stackRow = new QHBoxLayout;
    stackRow->addWidget(text, 1);
    stackRow->addWidget(push);
    stackRow->addWidget(pop);
    stackRow->addWidget(popped, 1);
    grid->addLayout(stackRow, 2, 0, 1, 4);
    return box;
}

// A long query on the sample SQLite file, its progress reports shown by a TDBStatus, and an abort
// after a chosen time answered from the report handler.
QGroupBox *engineProgress(QWidget *page)
{
    auto *box = new QGroupBox(QStringLiteral("Engine progress (TDBStatus)"), page);
    auto *form = new QFormLayout(box);
    auto *status = new TDBStatus(box);
    status->SetName(QStringLiteral("DBStatus1"));
    // The status component is tied to the session, not to a query: the query made in the click
    // handler is never handed to it.
    status->SetRegisterAtSession(Session);
    auto *limit = new QSpinBox(box);
    limit->setObjectName(QStringLiteral("AbortAfter"));
    limit->setRange(0, 60);
    limit->setValue(1);
    limit->setSuffix(QStringLiteral(" s"));
    // The special text replaces the lowest value, 0, which the handler below takes as no limit.
    limit->setSpecialValueText(QStringLiteral("never"));
    auto *run = button(QStringLiteral("&Run a long query"), QStringLiteral("RunLongQuery"), box);
    auto *report = new QLabel(QStringLiteral("No report yet."), box);
    report->setObjectName(QStringLiteral("ProgressReport"));
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Abort after:"), box));
    row->addWidget(limit);
    row->addWidget(run);
    row->addStretch(1);
    form->addRow(row);
    form->addRow(QStringLiteral("Latest report:"), report);

    QObject::connect(run, &QPushButton::clicked, box, vandra::guarded([status, limit, report] {
        // The SQLite sample and its alias have to exist before the query names that alias.
        sampleFolder();
        status->RegisterCall();
        QElapsedTimer clock;
        clock.start();
        int reports = 0;
        // Read once at the start, so a change of the spin box affects the next run only. The
        // default of 1 gives 1000 ms, and 0 switches the limit off.
        const int abortAfterMs = limit->value() * 1000;
        // The handler refers to this call's locals: it must not outlive the call, however it ends.
        struct Unhook {
            // A destructor clears the handler on each way out: normal end, engine error, or an
            // exception that leaves the lambda. The object is created before the handler is set,
            // so there is no gap between the two.
            TDBStatus *s;
            ~Unhook() { s->NotifyStatus = {}; }
        } unhook{status};
        // The query runs on this thread: the handler repaints the label itself.
        status->NotifyStatus = [&](bool &Abort) {
            // Counts the reports of this run; the closing message uses the total.
            ++reports;
            // A negative percentage means that no share is known, and "running" is shown in its
            // place; a value of 45 shows as "45%".
            report->setText(QStringLiteral("%1 (%2) - report %3, %4 ms")
                                .arg(status->StatusMsg())
                                .arg(status->Percentage() < 0 ? QStringLiteral("running") : QStringLiteral("%1%").arg(status->Percentage()))
                                .arg(reports)
                                .arg(clock.elapsed()));
            report->repaint();
            // The time is looked at only when a report arrives, so the stop comes with the first
            // report at or after the limit: with 1000 ms and reports at 900 and 1100 ms, it is the
            // second that aborts. Abort is only ever set to true here and otherwise left as it
            // came.
            if (abortAfterMs > 0 && clock.elapsed() >= abortAfterMs)
                Abort = true;
        };
        // Declared after the unhook object and therefore destroyed before it: a report made while
        // the query closes still finds the handler and its locals alive.
        TQuery q;
        q.SetDatabaseName(sampleSqlAlias());
        // Needs no table: the recursion produces the numbers 1 to 20000000 one by one and counts
        // them, which takes the engine long enough to report and be aborted. A smaller bound may
        // finish before the limit is reached.
        q.SetSQLText(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 20000000) "
                                    "SELECT count(*) AS N FROM c"));
        try {
            q.Open();
            report->setText(QStringLiteral("Done: %1 rows counted after %2 reports (%3 ms).")
                                .arg(q.FieldByName(QStringLiteral("N"))->AsString())
                                .arg(reports)
                                .arg(clock.elapsed()));
        } catch (const EDBEngineError &e) {
            // An abort arrives here as an engine error, and so does any other engine error, with
            // its own text in the quotes. Other exceptions go on to the guard around the slot.
            report->setText(QStringLiteral("Stopped: \"%1\" after %2 reports (%3 ms).").arg(e.Message()).arg(reports).arg(clock.elapsed()));
        }
    }));
    return box;
}

// Writes the sample data module's form file once: three sample tables, a query, a data source and
// the opener.
QString dataModuleFile()
{
    // Tables, queries and data sources are read from form files once the host's classes are known.
    vandra::design::registerHostComponents();
    // The file goes beside the sample folder, not into it: for a folder "demo/samples" it is
    // "demo/SampleModule.vfm".
    const QString file = QDir(QFileInfo(sampleFolder()).absolutePath()).filePath(QStringLiteral("SampleModule.vfm"));
    // An existing file is returned as it is. Changes to the components built below therefore show
    // up only after the old file has been removed.
    if (QFileInfo::exists(file))
        return file;
    // A temporary module on the stack: it owns the components made below and deletes them on
    // return, so only the file is left. Nothing is opened here.
    TDataModule dm;
    dm.SetName(QStringLiteral("SampleModule"));
    // The component name comes from the file name without its extension: "Parts.db" becomes
    // "PartsTable".
    for (const QString &table : {QStringLiteral("Parts.db"), QStringLiteral("Customer.dbf"), QStringLiteral("Items.db")}) {
        auto *t = new TTable(&dm);
        t->SetName(QFileInfo(table).completeBaseName() + QStringLiteral("Table"));
        t->SetDatabaseName(sampleAlias());
        t->SetTableName(table);
    }
    auto *q = new TQuery(&dm);
    q->SetName(QStringLiteral("PartsQuery"));
    q->SetDatabaseName(sampleAlias());
    q->SetSQLText(QStringLiteral("SELECT Code, Name FROM \"Parts.db\" ORDER BY Name"));
    auto *source = new TDataSource(&dm);
    source->SetName(QStringLiteral("PartsSource"));
    auto *opener = new TDMVandra(&dm);
    // dataModule() looks the opener up by exactly this name, so the two strings have to change
    // together.
    opener->SetName(QStringLiteral("DMVandra1"));
    opener->SetShowOpenProgression(true);
    // Written last, because the file holds only what has been set on the module's components by
    // this point.
    vandra::writeFormFile(file, &dm);
    return file;
}

// Loads the module from its form file, finds the opener in it and ties one button to opening and
// closing all its datasets. The summary and the caption are rebuilt from the datasets' real state
// after each click.
QGroupBox *dataModule(QWidget *page)
{
    auto *box = new QGroupBox(QStringLiteral("Data-module opener (TDMVandra)"), page);
    auto *layout = new QVBoxLayout(box);
    auto *summary = new QLabel(box);
    summary->setObjectName(QStringLiteral("ModuleSummary"));
    summary->setWordWrap(true);
    auto *bar = new TProgressBar(box);
    bar->SetName(QStringLiteral("OpenProgress"));
    auto *toggle = button(QStringLiteral("&Open all datasets"), QStringLiteral("ToggleDatasets"), box);
    auto *row = new QHBoxLayout;
    row->addWidget(toggle);
    row->addWidget(bar, 1);
    layout->addLayout(row);
    layout->addWidget(summary);

    // The module belongs to the box, so its tables and its opener live as long as the handlers
    // that use them.
    auto *module = new TDataModule(box);
    TDMVandra *opener = nullptr;
    try {
        vandra::readFormFile(dataModuleFile(), module);
        // The search yields a component interface, so asObject() is needed to get the QObject for
        // the cast. The opener stays null if the name is absent or belongs to another class.
        if (TComponentProtocol *c = module->FindComponent(QStringLiteral("DMVandra1")))
            opener = qobject_cast<TDMVandra *>(c->asObject());
    } catch (const std::exception &e) {
        // The group is still returned, showing the reason and with its button disabled, so a bad
        // form file does not cost the rest of the page.
        summary->setText(QStringLiteral("The data module could not be loaded: %1").arg(vandra::Application::messageOf(e)));
        toggle->setEnabled(false);
        return box;
    }
    if (!opener)
        return box;
    // The bar is a widget of this page and not part of the form file, so it can be connected only
    // after loading.
    opener->SetProgressBar(bar);
    auto describe = [module, opener, summary, toggle] {
        QStringList states;
        // Goes through all components but lists only the datasets: the cast gives null for the
        // data source and the opener. The module as written above yields four entries, three
        // tables and one query.
        for (int i = 0; i < module->ComponentCount(); ++i)
            if (auto *ds = qobject_cast<TDataSet *>(module->Components(i)->asObject()))
                states << QStringLiteral("%1 %2").arg(ds->GetName(), ds->Active() ? QStringLiteral("open") : QStringLiteral("closed"));
        summary->setText(QStringLiteral("Loaded from SampleModule.vfm: TotalBDEDataSets = %1; %2.")
                             .arg(opener->TotalBDEDataSets())
                             .arg(states.join(QStringLiteral(", "))));
        // The caption names what the next click will do, the opposite of the current state.
        toggle->setText(opener->GetBDEDataSetsActive() ? QStringLiteral("&Close all datasets") : QStringLiteral("&Open all datasets"));
    };
    describe();
    QObject::connect(toggle, &QPushButton::clicked, box, vandra::guarded([opener, describe] {
        // The inner guard deals with a failed open or close by itself, so control comes back here
        // and the summary is refreshed; the outer guard covers the refresh.
        vandra::guardedCall([opener] { opener->SetBDEDataSetsActive(!opener->GetBDEDataSetsActive()); });
        describe();   // also after a failed open: some datasets may be open
    }));
    return box;
}

// The window finder: the page opens a small window of its own, then a finder loaded from a form file
// looks for it by class and caption and acts on it as ShowWin says.
QGroupBox *windowFinder(QWidget *page)
{
    auto *box = new QGroupBox(QStringLiteral("Window finder (TFindWindow)"), page);
    auto *form = new QFormLayout(box);
    auto *cls = new QLineEdit(QStringLiteral("TDemoTarget"), box);
    cls->setObjectName(QStringLiteral("FindClass"));
    auto *caption = new QLineEdit(QStringLiteral("Vandra target window"), box);
    caption->setObjectName(QStringLiteral("FindCaption"));
    auto *show = new QComboBox(box);
    show->setObjectName(QStringLiteral("ShowWinChoice"));
    // The choices come from the enum's own meta data, so a value added to TShowWin appears here
    // without a change to this code.
    const QMetaEnum values = QMetaEnum::fromType<TFindWindow::TShowWin>();
    for (int i = 0; i < values.keyCount(); ++i)
        show->addItem(QString::fromLatin1(values.key(i)));
    show->setCurrentText(QStringLiteral("swShow"));
    auto *open = button(QStringLiteral("Open the &target window"), QStringLiteral("OpenTarget"), box);
    auto *find = button(QStringLiteral("&Find it"), QStringLiteral("FindTarget"), box);
    auto *result = new QLabel(box);
    result->setObjectName(QStringLiteral("FindResult"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(open);
    buttons->addWidget(find);
    buttons->addWidget(show);
    buttons->addStretch(1);
    form->addRow(QStringLiteral("&Class name:"), cls);
    form->addRow(QStringLiteral("C&aption:"), caption);
    form->addRow(buttons);
    form->addRow(QStringLiteral("Result:"), result);

    // The window flag makes it a separate top-level window although the box is its parent and
    // deletes it. It stays hidden until the open button shows it.
    auto *target = new QWidget(box, Qt::Window);
    // The object name and the title equal the texts preset in the two edits above, so the search
    // works without typing. Change each pair together.
    target->setObjectName(QStringLiteral("TDemoTarget"));
    target->setWindowTitle(QStringLiteral("Vandra target window"));
    target->resize(260, 80);
    auto *targetText = new QLabel(QStringLiteral("A window for the finder to find."), target);
    targetText->move(10, 30);
    QObject::connect(open, &QPushButton::clicked, box, vandra::guarded([target] { target->show(); }));
    QObject::connect(find, &QPushButton::clicked, box, vandra::guarded([cls, caption, show, result] {
        // Loaded from a form file, as an application would: the search is the finder's loading step.
        QObject source;
        source.setObjectName(QStringLiteral("FinderForm"));
        auto *f = new TFindWindow(&source);
        f->SetName(QStringLiteral("FindWindow1"));
        f->SetFindClassName(cls->text());
        f->SetFindWinCaption(caption->text());
        // The combo index is cast straight to the enum, which holds only while the TShowWin values
        // run 0, 1, 2 and so on in the order they are declared, the order in which the combo was
        // filled.
        f->SetShowWin(TFindWindow::TShowWin(show->currentIndex()));
        // The configured finder is turned into form data and read into a second, empty root. Only
        // the loaded copy is asked for a result; the first one just supplies the property values.
        const QByteArray json = vandra::writeForm(&source);
        QObject loaded;
        loaded.setObjectName(QStringLiteral("FinderForm"));
        vandra::readForm(json, &loaded);
        auto *found = qobject_cast<TFindWindow *>(loaded.findChild<TFindWindow *>());
        // Covers two cases with one message: no finder came out of the form data, or it was loaded
        // but found no matching window.
        if (!found || !found->Found()) {
            result->setText(QStringLiteral("No window of that class and caption."));
            return;
        }
        // The finder belongs to the local root and is deleted when the handler returns, so all
        // that the message needs is read from it here.
        const vandra::ws::WindowHandle h = found->Handle();
        // The kind decides which member of the handle is used. An X11 id is printed in base 16, so
        // 255 appears as 0xff; otherwise the window is one of this application's widgets, and a
        // null pointer gives an empty title.
        result->setText(h.kind == vandra::ws::WindowHandle::X11
                            ? QStringLiteral("Found X11 window 0x%1; sent command %2.").arg(h.xid, 0, 16).arg(found->ShowCommand())
                            : QStringLiteral("Found this application's window \"%1\"; sent command %2.")
                                  .arg(h.widget ? h.widget->windowTitle() : QString())
                                  .arg(found->ShowCommand()));
    }));
    return box;
}

// A proportional panel: resize the window and its buttons keep their proportions.
QGroupBox *proportionalPanel(QWidget *page)
{
    auto *box = new QGroupBox(QStringLiteral("Proportional panel (TRPanel) - resize the window"), page);
    auto *layout = new QVBoxLayout(box);
    // Created with the page and then moved into the box, as the buttons below are moved into the
    // panel, so each ends up a child of the widget it is shown in.
    auto *panel = new TRPanel(page);
    panel->setParent(box);
    panel->SetName(QStringLiteral("RPanel1"));
    panel->setMinimumHeight(90);
    panel->setGeometry(0, 0, 400, 90);
    // Positions are in pixels inside the 400 x 90 panel. The right button ends at 300 + 90 = 390
    // across and 50 + 30 = 80 down; a new control should stay within the same limits.
    const struct { const char *caption; int left, top, width, height; } controls[] = {
        {"&Left quarter", 10, 10, 90, 30}, {"Mi&ddle", 150, 30, 100, 30}, {"Ri&ght", 300, 50, 90, 30}};
    for (const auto &c : controls) {
        auto *b = new TButton(page);
        b->setParent(panel);
        b->SetCaption(QString::fromUtf8(c.caption));
        b->setGeometry(c.left, c.top, c.width, c.height);
    }
    panel->Loaded();   // 400 x 90 is the design size the buttons were placed for
    // Added to the layout only after Loaded(), because from here on the layout decides the panel's
    // size and the 400 x 90 set above no longer holds.
    layout->addWidget(panel);
    return box;
}

} // namespace

// Opens the one Parts table that the first group works on, then stacks the five groups. The others
// do not use this table: the long query and the data module make their own datasets.
QWidget *createUtilitiesPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("UtilitiesPage"));
    auto *layout = new QVBoxLayout(page);

    auto *parts = new TTable(page);
    parts->SetName(QStringLiteral("UtilPartsTable"));
    auto *source = new TDataSource(page);
    source->SetName(QStringLiteral("UtilPartsSource"));
    source->SetDataSet(parts);
    // Hidden until there is something to report, so it takes no room in the layout when the table
    // opens.
    auto *problem = new QLabel(page);
    problem->setObjectName(QStringLiteral("UtilitiesProblem"));
    problem->hide();
    // A failure here does not stop the page: the groups below are built all the same, and the
    // record buttons check that the table is open before they move it.
    try {
        sampleFolder();
        parts->SetDatabaseName(sampleAlias());
        parts->SetTableName(QStringLiteral("Parts.db"));
        parts->Open();
    } catch (const std::exception &e) {
        problem->setText(QStringLiteral("The sample table could not be opened: %1").arg(vandra::Application::messageOf(e)));
        problem->show();
    }

    layout->addWidget(whatToTry(page, QStringLiteral(
        "move with Next and Prior, then walk Back along the trail; push a text and pop it back; run a long "
        "query and abort it part way; open and close all the data module's datasets; open the target window "
        "and find it; resize the window to see the panel scale.")));
    layout->addWidget(problem);
    layout->addWidget(buttonAndStack(page, parts, source));
    layout->addWidget(engineProgress(page));
    layout->addWidget(dataModule(page));
    layout->addWidget(windowFinder(page));
    // The only group with a stretch factor, so spare height goes to the panel, and enlarging the
    // window makes its scaling visible.
    layout->addWidget(proportionalPanel(page), 1);
    return page;
}

} // namespace demo
