// The grid as a user meets it, each "name: ours=<µs> baseline=<µs> ratio=<ours/baseline>":
//   grid_open_paint_1e6/_1e7  TDBGrid on a TTable in name order: open and paint the first screen
//                             (the clock starts before the open); baseline: open the file with the raw
//                             API, read the first 40 rows in name order and paint them in a QTableView.
//                             Both windows are exposed before the clock, and the event loop's turn
//                             after the paint is outside it on both sides
//   grid_count_after_paint_*  what the event loop does after that first paint (the exact count, which
//                             sets the scroll bar); baseline: a raw SELECT COUNT(*)
//   grid_open_paint_filtered_1e6 the same open and first paint with the table's Filter "amount >= 900"
//                             (a tenth of the rows, spread over the name order) evaluated by our engine;
//                             baseline: the raw query WHERE amount >= 900 in name order, its first 40
//                             rows painted in a QTableView (the same clock as grid_open_paint)
//   grid_turn_after_paint_filtered_1e6 the event loop's turn after that paint, ours against the plain
//                             view's: no count of the filtered rows may hide there (a count that did
//                             is reported on stderr)
//   grid_next_paint_1e7       one Next and the repaint that follows; baseline: the plain view's current
//                             row moved one down and its 40 rows repainted
//   grid_findnearest_paint_1e7 FindNearest on the name index to a key far into the table and the
//                             repaint that shows the record found; baseline: the raw seek reading the
//                             40 rows from the key, put into the plain view and painted
//   grid_post_1e6             change one cell of the current row and move off it (post + repaint);
//                             baseline: a raw UPDATE of that row and repainting 40 rows
// The tables are bench_sqlite's (built by it into $VANDRA_BENCH_CACHE, default ~/.cache/vandra-bench);
// the post figure works on a copy. An optional argument keeps only the figures whose name contains it.
#include "platform/core/Application.h"
#include "platform/data/Database.h"
#include "platform/data/DataSource.h"
#include "platform/data/Session.h"
#include "platform/data/Table.h"
#include "platform/ui/DBGrid.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;
double usSince(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

QString cacheDir()
{
    const QString env = qEnvironmentVariable("VANDRA_BENCH_CACHE");
    return env.isEmpty() ? QDir::homePath() + QStringLiteral("/.cache/vandra-bench") : env;
}

QString g_filter;
bool wanted(const QString &name) { return g_filter.isEmpty() || name.contains(g_filter); }

void print(const QString &name, double ours, double base)
{
    std::printf("%s: ours=%.1f baseline=%.1f ratio=%.2f\n", qPrintable(name), ours, base, base > 0 ? ours / base : 0.0);
    std::fflush(stdout);
}

template <typename F>
double best(int rounds, F f)
{
    double b = 1e300;
    for (int i = 0; i < rounds; ++i)
        b = std::min(b, f());
    return b;
}

// One paint of the view now, then whatever else is pending (an update a move asked for finds the
// viewport clean by then): both sides paint once per step.
void paintNow(QAbstractItemView *view)
{
    view->viewport()->repaint();
    QCoreApplication::processEvents();
}

// A named database component over the file, the table in name order, a grid showing it.
struct Ours {
    TDatabase db;
    TTable table;
    TDataSource source;
    TDBGrid grid;
    explicit Ours(const QString &path, const QString &filter = QString())
    {
        db.SetDatabaseName(QStringLiteral("GridBench"));
        db.SetDriverName(QStringLiteral("SQLITE"));
        db.SetParams({QStringLiteral("DATABASE NAME=") + path});
        table.SetDatabaseName(QStringLiteral("GridBench"));
        table.SetTableName(QStringLiteral("Bench"));
        table.SetIndexFieldNames(QStringLiteral("name"));
        if (!filter.isEmpty()) {
            table.SetFilter(filter);
            table.SetFiltered(true);
        }
        source.SetDataSet(&table);
        grid.resize(800, 40 * (grid.verticalHeader()->defaultSectionSize()) + 40);
        grid.SetDataSource(&source);
        grid.show();
        // The window is on the screen (exposed) before the table opens, so that the paints below
        // really paint, as the raw view's do.
        QCoreApplication::processEvents();
    }
    void open()
    {
        table.Open();
        paintNow(&grid);
    }
};

// The raw side: the first 40 rows in name order into a plain model, given to the view once they are
// all there (a model filled while a shown view watches it repaints for every cell: a baseline that
// slow would flatter us).
struct Raw {
    QStandardItemModel model{40, 6};
    QTableView view;
    Raw()
    {
        view.resize(800, 40 * (view.verticalHeader()->defaultSectionSize()) + 40);
        view.show();
        QCoreApplication::processEvents();
    }
    // Reads the rows (those `where` takes, when given) and gives the model to the view (no paint yet).
    void fill(const QString &path, const char *where = "")
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *s = nullptr;
        const QByteArray sql = QByteArray("SELECT id, name, note, price, amount, day FROM Bench ") + where +
                               " ORDER BY name, rowid LIMIT 40";
        sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr);
        for (int row = 0; row < 40 && sqlite3_step(s) == SQLITE_ROW; ++row)
            for (int c = 0; c < 6; ++c)
                model.setData(model.index(row, c),
                              QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c)), sqlite3_column_bytes(s, c)));
        sqlite3_finalize(s);
        sqlite3_close(db);
        view.setModel(&model);
    }
    void load(const QString &path)
    {
        fill(path);
        paintNow(&view);
    }
};

void openPaint(const QString &path, const char *tag)
{
    const QString name = QStringLiteral("grid_open_paint_%1").arg(QLatin1String(tag));
    if (!wanted(name) || !QFile::exists(path))
        return;
    // The first screen is on the glass once the first paint is done; what the event loop does after
    // it (the grid's exact count) is measured on its own.
    double after = 1e300;
    const double ours = best(3, [&] {
        const auto t0 = Clock::now();
        Ours o(path);
        o.table.Open();
        o.grid.viewport()->repaint();
        const double first = usSince(t0);
        const auto t1 = Clock::now();
        QCoreApplication::processEvents();
        after = std::min(after, usSince(t1));
        return first;
    });
    // The same clock on both sides: up to the end of the first paint, the event loop's turn after it
    // outside.
    const double base = best(3, [&] {
        const auto t0 = Clock::now();
        Raw r;
        r.fill(path);
        r.view.viewport()->repaint();
        const double us = usSince(t0);
        QCoreApplication::processEvents();
        return us;
    });
    print(name, ours, base);
    const QString countName = QStringLiteral("grid_count_after_paint_%1").arg(QLatin1String(tag));
    if (wanted(countName)) {
        const double rawCount = best(3, [&] {
            const auto t0 = Clock::now();
            sqlite3 *db = nullptr;
            sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_stmt *s = nullptr;
            sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM Bench", -1, &s, nullptr);
            sqlite3_step(s);
            sqlite3_finalize(s);
            sqlite3_close(db);
            return usSince(t0);
        });
        print(countName, after, rawCount);
    }
}

// A filtered table: the first screen of matches, on the same clock as openPaint (to the end of the
// first paint). The event loop's turn after it is measured on both sides as well, and our table must
// come out of it with its matches still uncounted: a count of them queued behind the paint would be
// the walk the grid must not make.
void openPaintFiltered(const QString &path, const char *tag)
{
    const QString name = QStringLiteral("grid_open_paint_filtered_%1").arg(QLatin1String(tag));
    const QString turnName = QStringLiteral("grid_turn_after_paint_filtered_%1").arg(QLatin1String(tag));
    if (!wanted(name) || !QFile::exists(path))
        return;
    QString firstOurs, firstRaw;
    bool counted = false;
    double oursTurn = 1e300, rawTurn = 1e300;
    const double ours = best(3, [&] {
        const auto t0 = Clock::now();
        Ours o(path, QStringLiteral("amount >= 900"));
        o.table.Open();
        o.grid.viewport()->repaint();
        const double us = usSince(t0);
        const auto t1 = Clock::now();
        QCoreApplication::processEvents();
        oursTurn = std::min(oursTurn, usSince(t1));
        counted = counted || o.table.RecordCountKnown();
        firstOurs = o.grid.model()->data(o.grid.model()->index(0, 0)).toString();
        return us;
    });
    const double base = best(3, [&] {
        const auto t0 = Clock::now();
        Raw r;
        r.fill(path, "WHERE amount >= 900");
        r.view.viewport()->repaint();
        const double us = usSince(t0);
        const auto t1 = Clock::now();
        QCoreApplication::processEvents();
        rawTurn = std::min(rawTurn, usSince(t1));
        firstRaw = r.model.data(r.model.index(0, 0)).toString();
        return us;
    });
    // Both sides must have shown the same first match.
    if (firstOurs != firstRaw)
        std::fprintf(stderr, "%s: first rows differ (ours id %s, raw id %s)\n", qPrintable(name), qPrintable(firstOurs),
                     qPrintable(firstRaw));
    if (counted)
        std::fprintf(stderr, "%s: the grid counted the filtered rows after its first paint\n", qPrintable(name));
    print(name, ours, base);
    if (wanted(turnName))
        print(turnName, oursTurn, rawTurn);
}

void nextPaint(const QString &path, const char *tag)
{
    const QString name = QStringLiteral("grid_next_paint_%1").arg(QLatin1String(tag));
    if (!wanted(name) || !QFile::exists(path))
        return;
    constexpr int Moves = 200;
    Ours o(path);
    o.open();
    const double ours = best(3, [&] {
        o.table.First();
        paintNow(&o.grid);
        const auto t0 = Clock::now();
        for (int i = 0; i < Moves; ++i) {
            o.table.Next();
            paintNow(&o.grid);
        }
        return usSince(t0) / Moves;
    });
    // The plain view's current row moves one down in each step, as the grid's does (its selection
    // and current cell are painted too); the rows are there already.
    Raw r;
    r.load(path);
    const double base = best(3, [&] {
        r.view.setCurrentIndex(r.model.index(0, 0));
        paintNow(&r.view);
        const auto t0 = Clock::now();
        for (int i = 0; i < Moves; ++i) {
            r.view.setCurrentIndex(r.model.index((i + 1) % 40, 0));
            paintNow(&r.view);
        }
        return usSince(t0) / Moves;
    });
    print(name, ours, base);
}

void findNearestPaint(const QString &path, const char *tag)
{
    const QString name = QStringLiteral("grid_findnearest_paint_%1").arg(QLatin1String(tag));
    if (!wanted(name) || !QFile::exists(path))
        return;
    // Keys spread over the table (names are hashes of the ids), each a fresh place.
    QStringList keys;
    for (int i = 1; i <= 20; ++i)
        keys << QStringLiteral("n%1").arg(quint64(i) * 200000000ULL, 10, 10, QLatin1Char('0'));
    // A fresh open per round: the first seek far into the table is what the user meets.
    const double ours = best(3, [&] {
        Ours o(path);
        o.open();
        const auto t0 = Clock::now();
        for (const QString &k : keys) {
            o.table.FindNearest({k});
            paintNow(&o.grid);
        }
        return usSince(t0) / double(keys.size());
    });
    Raw r;
    r.load(path);
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, name, note, price, amount, day FROM Bench WHERE name >= ?1 ORDER BY name, rowid LIMIT 40", -1, &s,
                       nullptr);
    const double base = best(3, [&] {
        const auto t0 = Clock::now();
        for (const QString &k : keys) {
            const QByteArray key = k.toUtf8();
            sqlite3_bind_text(s, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
            for (int row = 0; row < 40 && sqlite3_step(s) == SQLITE_ROW; ++row)
                for (int c = 0; c < 6; ++c)
                    r.model.setData(r.model.index(row, c), QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c)),
                                                                             sqlite3_column_bytes(s, c)));
            sqlite3_reset(s);
            r.view.setCurrentIndex(r.model.index(0, 0));
            paintNow(&r.view);
        }
        return usSince(t0) / double(keys.size());
    });
    sqlite3_finalize(s);
    sqlite3_close(db);
    print(name, ours, base);
}

void postPaint(const QString &source, const char *tag)
{
    const QString name = QStringLiteral("grid_post_%1").arg(QLatin1String(tag));
    if (!wanted(name) || !QFile::exists(source))
        return;
    const QString path = cacheDir() + QStringLiteral("/grid_post_%1.sqlite").arg(QLatin1String(tag));
    QFile::remove(path);
    QFile::copy(source, path);
    constexpr int Posts = 20;
    double ours;
    {
        Ours o(path);
        o.open();
        ours = best(3, [&] {
            o.table.First();
            paintNow(&o.grid);
            const auto t0 = Clock::now();
            for (int i = 0; i < Posts; ++i) {
                o.table.Edit();
                o.table.FieldByName(QStringLiteral("note"))->SetAsString(QStringLiteral("Posted %1").arg(i));
                o.table.Next();   // moving off the row posts it
                paintNow(&o.grid);
            }
            return usSince(t0) / Posts;
        });
    }
    Raw r;
    r.load(path);
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt *u = nullptr;
    sqlite3_prepare_v2(db, "UPDATE Bench SET note = ?1 WHERE rowid = ?2", -1, &u, nullptr);
    const double base = best(3, [&] {
        const auto t0 = Clock::now();
        for (int i = 0; i < Posts; ++i) {
            const QByteArray v = QStringLiteral("Raw %1").arg(i).toUtf8();
            sqlite3_bind_text(u, 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(u, 2, i + 1);
            sqlite3_step(u);
            sqlite3_reset(u);
            paintNow(&r.view);
        }
        return usSince(t0) / Posts;
    });
    sqlite3_finalize(u);
    sqlite3_close(db);
    QFile::remove(path);
    print(name, ours, base);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    vandra::Application app(argc, argv);
    vandra::Application::setErrorHandler([](const QString &m) { std::fprintf(stderr, "error: %s\n", qPrintable(m)); });
    if (argc >= 2)
        g_filter = QString::fromLocal8Bit(argv[1]);
    const QString p6 = cacheDir() + QStringLiteral("/sqlite_1e6.sqlite");
    const QString p7 = cacheDir() + QStringLiteral("/sqlite_1e7.sqlite");
    if (!QFile::exists(p6))
        std::fprintf(stderr, "bench_sqlite_grid: %s missing (run bench_sqlite first, which builds it)\n", qPrintable(p6));
    openPaint(p6, "1e6");
    openPaint(p7, "1e7");
    openPaintFiltered(p6, "1e6");
    nextPaint(p7, "1e7");
    findNearestPaint(p7, "1e7");
    postPaint(p6, "1e6");
    return 0;
}
