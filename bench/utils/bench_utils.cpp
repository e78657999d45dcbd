// Utilities figures, each "name: ours=<ms> baseline=<ms> ratio=<ours/baseline>", the baseline doing
// the same work without the component in the same run:
//   stack_push_pop_1e6   TStack, 10^6 strings pushed then popped | a raw linked list of heap nodes, one per
//                                                                  string, as the stack keeps them
//   stack_vs_vector_1e6  the same TStack figure                   | std::vector<QString> push_back/pop_back
//                                                                  (no node per item: the lower bound)
//   rpanel_resize_200x50 TRPanel with 50 buttons, 200 resizes    | the same 200 x 50 geometry changes made
//                                                                  directly with the same rounding
//   dbstatus_long_query  a 5*10^6-step recursive count through TQuery with a TDBStatus handler
//                        | the same SQL stepped with the raw SQLite C API, no progress handler
// An optional first argument filters the figures by name.
#include "platform/data/Query.h"
#include "platform/data/Session.h"
#include "platform/ui/Button.h"
#include "utils/DBStatus.h"
#include "utils/RPanel.h"
#include "utils/Stack.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

namespace {

// Empty means no filtering; main sets it once, before the first figure runs.
QString g_filter;

// Substring match, case sensitive: an argument of "resize" keeps rpanel_resize_200x50 and leaves
// out the other names main asks about.
bool wanted(const char *name) { return g_filter.isEmpty() || QString::fromLatin1(name).contains(g_filter); }

// Ratios above 1 mean ours took longer: 30 ms against 20 ms prints 1.50. A baseline of zero prints
// a ratio of 0.00 instead of dividing by it.
void report(const char *name, double ours, double base)
{
    std::printf("%s: ours=%.2f baseline=%.2f ratio=%.2f\n", name, ours, base, base > 0 ? ours / base : 0.0);
    // Flushed per figure, so a finished line is out even if a later figure crashes while stdout is
    // a pipe.
    std::fflush(stdout);
}

// Wall time of a single run, with no repeats and no best-of. What fn returns is dropped, so
// callers bring results out through captured variables.
template <typename Fn>
double ms(Fn fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return double(t.nsecsElapsed()) / 1e6;
}

void stackPushPop()
{
    constexpr int n = 1000000;
    // The strings are made before any clock starts, so number formatting counts for none of the
    // three runs.
    std::vector<QString> items;
    items.reserve(n);
    for (int i = 0; i < n; ++i)
        items.push_back(QString::number(i));
    // Each run adds up the lengths it pops, which also gives the loops a result that is used. For
    // 0 to 999999 the sum is 5888890. Equal sums show that the same amount of text came back, not
    // that the order was right.
    qint64 checkOurs = 0, checkBase = 0;
    const double ours = ms([&] {
        TStack s;
        for (const QString &v : items)
            s.AddStack(v);
        QString out;
        while (!s.NoStack()) {
            s.PopStack(out);
            checkOurs += out.size();
        }
    });
    const double base = ms([&] {
        struct Node {
            QString value;
            Node *below;
        };
        Node *top = nullptr;
        for (const QString &v : items)
            top = new Node{v, top};
        while (top) {
            checkBase += top->value.size();
            // The link is read before the delete, since it lives in the node being freed.
            Node *below = top->below;
            delete top;
            top = below;
        }
    });
    qint64 checkVector = 0;
    const double vectorBase = ms([&] {
        // No reserve here: the vector's regrowth is part of the measured time.
        std::vector<QString> s;
        for (const QString &v : items)
            s.push_back(v);
        while (!s.empty()) {
            checkVector += s.back().size();
            s.pop_back();
        }
    });
    if (checkOurs != checkBase || checkOurs != checkVector)
        std::fprintf(stderr, "stack: popped %lld characters, baselines %lld and %lld\n", qlonglong(checkOurs),
                     qlonglong(checkBase), qlonglong(checkVector));
    report("stack_push_pop_1e6", ours, base);
    report("stack_vs_vector_1e6", ours, vectorBase);
}

void rpanelResize()
{
    constexpr int controls = 50, steps = 200;
    // Odd steps give 600x450 and even ones 400x300. Starting from 400x300, every step is therefore
    // a real size change, and step 200 ends at the starting size.
    auto sizeAt = [](int step) { return QSize(400 + (step % 2) * 200, 300 + (step % 2) * 150); };

    QWidget form;
    auto *panel = new TRPanel(&form);
    panel->setGeometry(0, 0, 400, 300);
    for (int i = 0; i < controls; ++i) {
        auto *b = new TButton(&form);
        b->setParent(panel);
        // Ten columns 40 apart and five rows 60 apart fill the 400x300 panel: button 23 sits at
        // (120, 120). Set after setParent, so the position is relative to the panel.
        b->setGeometry((i % 10) * 40, (i / 10) * 60, 36, 24);
    }
    form.resize(800, 600);
    // Shown before the clock because Qt delivers a visible widget's resize event inside resize(),
    // but holds a hidden one's back until it is shown.
    form.show();
    QApplication::processEvents();
    panel->Loaded();
    const double ours = ms([&] {
        for (int s = 1; s <= steps; ++s)
            panel->resize(sizeAt(s));
    });

    QWidget rawForm;
    auto *rawPanel = new QWidget(&rawForm);
    rawPanel->setGeometry(0, 0, 400, 300);
    std::vector<QWidget *> rawControls;
    for (int i = 0; i < controls; ++i) {
        auto *b = new QPushButton(rawPanel);
        b->setGeometry((i % 10) * 40, (i / 10) * 60, 36, 24);
        rawControls.push_back(b);
    }
    rawForm.resize(800, 600);
    rawForm.show();
    QApplication::processEvents();
    const double base = ms([&] {
        QSize last = rawPanel->size();
        for (int s = 1; s <= steps; ++s) {
            const QSize size = sizeAt(s);
            rawPanel->resize(size);
            // Factors relative to the previous step, not to the first size: 1.5 going up, 2/3
            // coming back. A button at x=40 goes to 60 and back to 40.
            const double h = double(size.width()) / last.width(), v = double(size.height()) / last.height();
            for (QWidget *c : rawControls) {
                // Four separate geometry calls per control, 40000 over the whole run; merging them
                // into one setGeometry would make the baseline do less work.
                c->move(int(std::nearbyint(c->x() * h)), c->y());
                c->move(c->x(), int(std::nearbyint(c->y() * v)));
                c->resize(c->width(), int(std::nearbyint(c->height() * v)));
                c->resize(int(std::nearbyint(c->width() * h)), c->height());
            }
            last = size;
        }
    });
    report("rpanel_resize_200x50", ours, base);
}

void dbstatusLongQuery()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.sqlite"));
    // Reads no table, so an empty database file is enough. Both sides must arrive at 5000000.
    const QString sql = QStringLiteral(
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 5000000) SELECT count(*) FROM c");
    qputenv("VANDRA_ENGINE_CONFIG", dir.filePath(QStringLiteral("engine.ini")).toUtf8());
    vandra::data::reloadEngineConfig();
    Session->AddAlias(QStringLiteral("BENCHUTILS"), QStringLiteral("SQLITE"), QStringList{QStringLiteral("DATABASE NAME=") + file});

    TDBStatus status;
    status.SetRegisterAtSession(Session);
    int reports = 0;
    // Counts the calls and leaves the bool it is handed untouched. Set before RegisterCall and
    // before the query starts.
    status.NotifyStatus = [&](bool &) { ++reports; };
    status.RegisterCall();
    qint64 oursCount = 0;
    const double ours = ms([&] {
        // Created, opened, read and destroyed within the clock, as the raw side also opens and
        // closes its connection there.
        TQuery q;
        q.SetDatabaseName(QStringLiteral("BENCHUTILS"));
        q.SetSQLText(sql);
        q.Open();
        oursCount = q.Fields()->Fields(0)->AsInteger();
    });

    qint64 baseCount = 0;
    const double base = ms([&] {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr);
        // The aggregate yields one row, so this single step runs the whole recursion. On failure
        // baseCount stays 0 and the comparison below reports it.
        if (sqlite3_step(st) == SQLITE_ROW)
            baseCount = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(db);
    });
    if (oursCount != baseCount)
        std::fprintf(stderr, "dbstatus: counted %lld, baseline %lld\n", qlonglong(oursCount), qlonglong(baseCount));
    std::printf("dbstatus_long_query_reports: %d\n", reports);
    report("dbstatus_long_query", ours, base);
    // Comes before the temporary directory goes out of scope, which deletes the database file.
    Session->DropConnections();
}

} // namespace

int main(int argc, char **argv)
{
    // Must precede the QApplication, which picks its platform plugin when constructed. Unset and
    // empty both become offscreen.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // Read after the constructor, which takes the options Qt recognizes out of argc and argv.
    if (argc >= 2)
        g_filter = QString::fromLocal8Bit(argv[1]);
    if (wanted("stack_push_pop_1e6"))
        stackPushPop();
    if (wanted("rpanel_resize_200x50"))
        rpanelResize();
    if (wanted("dbstatus_long_query"))
        dbstatusLongQuery();
    // Mismatches are only printed to stderr; the exit code stays 0.
    return 0;
}
