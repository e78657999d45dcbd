// SQLITE driver figures, each "name: ours=<µs> baseline=<µs> ratio=<ours/baseline>", the baseline being
// the raw SQLite C API doing the same work in the same run (best of several rounds, warm cache):
//   findnearest_1e6/_1e7      10,000 seeks on the text index to random keys, reading the landing row
//   open_first_screen_1e6/_1e7 open the database and the table in text-index order, read 40 rows
//   goto_last_1e7             go to the last record in text-index order and read the last screen
//                             (40 rows in 40 moves, as the baseline steps 40 rows)
//   locate_partial_ci_1e6     partial, case-insensitive locate on an unindexed column, match at 95%
//   grid_jump_1e7             one screen of 40 rows at 100 random positions (positions array built before)
//   memory_per_row_1e7        peak RSS growth of open + 100 jumps + last, per row, against 8 bytes
//   locate_indexed_order_1e7  Locate on an unindexed field with the table in name order, against the
//                             raw scan of the table for the matches
//   query_first_screen_1e7    SELECT over the whole table, first 40 rows, against 40 raw steps
//   query_peak_memory_1e7     peak RSS growth (MB) of that query walked to its end, against the raw
//                             identity array of the result (8 bytes a row)
//   background_open_gap_1e7   longest gap (µs) of the main thread's event loop while a sorted query over
//                             10^7 rows opens on a worker's own connection, against the loop idle (the
//                             frame budget, 16 ms, is the bound a user feels; a line says when it is over)
//   cancel_gap_1e7            from Cancel until the main thread has control back and the worker's
//                             statement has stopped, against a raw program doing the same: a worker
//                             thread running the same sorted query on the same file with the C API, the
//                             main thread calling sqlite3_interrupt after as long and timing until the
//                             worker's sqlite3_step returned SQLITE_INTERRUPT (median of 3 rounds each).
//                             Our Cancel is sqlite3_interrupt and the main thread never waits, so this
//                             is SQLite's own stop time (an interrupted sort frees its temp-file pages)
//                             plus what we add; hence this baseline
//   cancel_gap_vs_idle_1e7    the same figure against the idle gap of the event loop: what the user
//                             feels next to a loop doing nothing (kept beside the fair ratio above, which
//                             says what of it is ours)
// Baselines build the same Qt values our cursors return; the raw locate runs the driver's range query.
// qt_<name> lines measure Qt's QSqlTableModel (as "ours") on the same file where it can do the work
// (its 10^7 figures only with a "qt_" filter: one select there takes most of a minute).
// Tables are built once into $VANDRA_BENCH_CACHE (default ~/.cache/vandra-bench). An optional
// argument keeps only the figures whose name contains it.
//
// The measured layer is a table of functions (kLayers): today the engine's Cursor; the data layer's
// TTable plugs in as another entry with the same functions.
#include "platform/engine/Driver.h"
#include "platform/engine/sqlite/SqliteDriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#ifdef VANDRA_BENCH_QTSQL
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QSqlTableModel>
#endif
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <functional>
#include <vector>

using namespace vandra::engine;

namespace {

using Clock = std::chrono::steady_clock;
double usSince(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

QString cacheDir()
{
    const QString env = qEnvironmentVariable("VANDRA_BENCH_CACHE");
    return env.isEmpty() ? QDir::homePath() + QStringLiteral("/.cache/vandra-bench") : env;
}

QString nameOf(qint64 i) { return QStringLiteral("n%1").arg((quint64(i) * 2654435761ULL) % 4294967291ULL, 10, 10, QLatin1Char('0')); }
QString noteOf(qint64 i) { return QStringLiteral("Note-%1").arg(i, 8, 10, QLatin1Char('0')); }

void check(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        std::exit(2);
    }
}

// Builds the table with the raw API: one transaction, one prepared insert, the index made afterwards.
QString ensureTable(qint64 rows, const char *tag)
{
    QDir().mkpath(cacheDir());
    const QString path = cacheDir() + QStringLiteral("/sqlite_%1.sqlite").arg(QLatin1String(tag));
    if (QFile::exists(path))
        return path;
    const QString tmp = path + QStringLiteral(".part");
    QFile::remove(tmp);
    std::fprintf(stderr, "building %s (%lld rows) ...\n", qPrintable(path), rows);
    sqlite3 *db = nullptr;
    check(sqlite3_open(tmp.toUtf8().constData(), &db), db, "open");
    check(sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"
                           "CREATE TABLE Bench (id INTEGER PRIMARY KEY, name VARCHAR(24) NOT NULL, note VARCHAR(24),"
                           " price FLOAT, amount CURRENCY, day DATE)", nullptr, nullptr, nullptr), db, "create");
    sqlite3_stmt *ins = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO Bench VALUES (?1, ?2, ?3, ?4, ?5, ?6)", -1, &ins, nullptr), db, "prepare");
    for (qint64 i = 1; i <= rows; ++i) {
        const QByteArray name = nameOf(i).toUtf8(), note = noteOf(i).toUtf8();
        const QByteArray day = QDate(2000, 1, 1).addDays(i % 9000).toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
        sqlite3_bind_int64(ins, 1, i);
        sqlite3_bind_text(ins, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 3, note.constData(), int(note.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(ins, 4, double(i % 10007) / 7.0);
        sqlite3_bind_double(ins, 5, double(i % 100000) / 100.0);
        sqlite3_bind_text(ins, 6, day.constData(), int(day.size()), SQLITE_TRANSIENT);
        check(sqlite3_step(ins), db, "insert");
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    check(sqlite3_exec(db, "CREATE INDEX ByName ON Bench(name); COMMIT; ANALYZE;", nullptr, nullptr, nullptr), db, "index");
    sqlite3_close(db);
    QFile::rename(tmp, path);
    return path;
}

// --- the measured layer -----------------------------------------------------------------------

struct Layer {
    const char *label;
    std::function<void(const QString &path)> open;       // connection + table in name order
    std::function<void()> close;
    std::function<bool(const QString &key)> findNearest;
    std::function<bool()> first, next, prior, last;
    std::function<bool(const QString &field, const QString &value)> locatePartialCi;
    std::function<bool(qint64 recNo)> moveToRecNo;
    std::function<int(qint64 firstRecNo, int count)> fetchWindow;   // rows read
    std::function<qint64()> readCurrent;                 // touches every field; returns a checksum
};

struct CursorState {
    std::unique_ptr<Connection> conn;
    std::unique_ptr<Cursor> cur;
    QVector<Values> window;
} g_cursor;

qint64 touch(const Values &v)
{
    qint64 s = 0;
    for (const QVariant &x : v)
        s += x.typeId() == QMetaType::QString ? x.toString().size() : x.toLongLong();
    return s;
}

const Layer kLayers[] = {
    {"cursor",
     [](const QString &path) {
         g_cursor.conn = connect(QStringLiteral("SQLITE"), {{QStringLiteral("DATABASE NAME"), path}});
         g_cursor.cur = g_cursor.conn->openTable(QStringLiteral("Bench"), {{QStringLiteral("name")}, {}, false, QStringLiteral("ByName")}, true);
     },
     [] { g_cursor.cur.reset(); g_cursor.conn.reset(); },
     [](const QString &key) { return g_cursor.cur->seek({key}, SeekMode::Nearest); },
     [] { return g_cursor.cur->first(); }, [] { return g_cursor.cur->next(); }, [] { return g_cursor.cur->prior(); },
     [] { return g_cursor.cur->last(); },
     [](const QString &field, const QString &value) {
         g_cursor.cur->setOrder({});
         const bool ok = g_cursor.cur->locate({field}, {value}, {true, true});
         g_cursor.cur->setOrder({{QStringLiteral("name")}, {}, false, QStringLiteral("ByName")});
         return ok;
     },
     [](qint64 n) { return g_cursor.cur->moveToRecNo(n); },
     [](qint64 first, int count) {
         g_cursor.cur->fetchWindow(first, count, g_cursor.window);
         qint64 s = 0;
         for (const Values &v : g_cursor.window)
             s += touch(v);
         return int(g_cursor.window.size() + (s == -1));
     },
     [] { return touch(g_cursor.cur->current()); }},
};

// --- raw baseline helpers ---------------------------------------------------------------------

struct Raw {
    sqlite3 *db = nullptr;
    explicit Raw(const QString &path) { check(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), db, "open"); }
    ~Raw() { sqlite3_close(db); }
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *s = nullptr;
        check(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), db, sql);
        return s;
    }
};

// Builds from the row the same Qt values our cursors hand out (integers, strings, doubles, a date),
// then touches them as touch() touches ours: a baseline that builds no values would flatter it.
qint64 rawTouch(sqlite3_stmt *s)
{
    static Values v(7);
    v[0] = qlonglong(sqlite3_column_int64(s, 0));
    v[1] = qlonglong(sqlite3_column_int64(s, 1));
    v[2] = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 2)), sqlite3_column_bytes(s, 2));
    v[3] = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 3)), sqlite3_column_bytes(s, 3));
    v[4] = sqlite3_column_double(s, 4);
    v[5] = sqlite3_column_double(s, 5);
    v[6] = QDate::fromString(QString::fromLatin1(reinterpret_cast<const char *>(sqlite3_column_text(s, 6)), sqlite3_column_bytes(s, 6)),
                             Qt::ISODate);
    return touch(v);
}
const char *kCols = "rowid, id, name, note, price, amount, day";

QString g_filter;
bool wanted(const QString &name) { return g_filter.isEmpty() || name.contains(g_filter); }
// QSqlTableModel re-selects for every seek and sorts the table for a first screen: on 10^7 rows one
// select takes most of a minute, so its 10^7 figures run only when asked for by a "qt_" filter.
bool wantedQt(const QString &name)
{
    return wanted(QStringLiteral("qt_") + name) && (!name.endsWith(QLatin1String("1e7")) || g_filter.startsWith(QLatin1String("qt_")));
}

void print(const QString &name, double ours, double base)
{
    std::printf("%s: ours=%.1f baseline=%.1f ratio=%.2f\n", qPrintable(name), ours, base, base > 0 ? ours / base : 0.0);
    std::fflush(stdout);
}

template<typename F>
double best(int rounds, F f)
{
    double b = 1e300;
    for (int i = 0; i < rounds; ++i)
        b = std::min(b, f());
    return b;
}

// --- figures ----------------------------------------------------------------------------------

void findNearest(const Layer &L, const QString &path, const char *tag)
{
    const QString name = QStringLiteral("findnearest_%1").arg(QLatin1String(tag));
    if (!wanted(name) && !wantedQt(name))
        return;
    QRandomGenerator rng(42);
    QStringList keys;
    for (int i = 0; i < 10000; ++i)
        keys << nameOf(rng.bounded(1, 1 << 30)).left(8);
    qint64 sink = 0;
    L.open(path);
    const double ours = best(3, [&] {
        const auto t0 = Clock::now();
        for (const QString &k : keys)
            if (L.findNearest(k))
                sink += L.readCurrent();
        return usSince(t0);
    });
    L.close();
    Raw raw(path);
    sqlite3_stmt *s = raw.prepare(QByteArray("SELECT ").append(kCols).append(" FROM Bench WHERE name >= ?1 ORDER BY name, rowid LIMIT 1").constData());
    QVector<QByteArray> utf8;
    for (const QString &k : keys)
        utf8 << k.toUtf8();
    const double base = best(3, [&] {
        const auto t0 = Clock::now();
        for (const QByteArray &k : utf8) {
            sqlite3_bind_text(s, 1, k.constData(), int(k.size()), SQLITE_STATIC);
            if (sqlite3_step(s) == SQLITE_ROW)
                sink += rawTouch(s);
            sqlite3_reset(s);
        }
        return usSince(t0);
    });
    sqlite3_finalize(s);
    if (wanted(name))
        print(name, ours / keys.size(), base / keys.size());
#ifdef VANDRA_BENCH_QTSQL
    if (wantedQt(name)) {
        // The model can only filter and re-select, reading a first batch of rows each time; 10 keys
        // keep the run short (figures are per seek).
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(path);
        db.open();
        {
            QSqlTableModel m(nullptr, db);
            m.setTable(QStringLiteral("Bench"));
            m.setSort(1, Qt::AscendingOrder);   // name, the indexed column
            const int n = 10;
            const double qt = best(1, [&] {
                const auto t0 = Clock::now();
                for (int i = 0; i < n; ++i) {
                    m.setFilter(QStringLiteral("name >= '%1'").arg(keys[i]));
                    m.select();
                    if (m.rowCount() > 0)
                        for (int c = 0; c < 6; ++c)
                            sink += m.data(m.index(0, c)).toString().size();
                }
                return usSince(t0);
            });
            print(QStringLiteral("qt_") + name, qt / n, base / keys.size());
        }
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    }
#endif
    if (sink == 42)
        std::printf(" ");
}

void openFirstScreen(const Layer &L, const QString &path, const char *tag)
{
    const QString name = QStringLiteral("open_first_screen_%1").arg(QLatin1String(tag));
    if (!wanted(name) && !wantedQt(name))
        return;
    qint64 sink = 0;
    const int n = 50;
    const double ours = best(3, [&] {
        const auto t0 = Clock::now();
        for (int r = 0; r < n; ++r) {
            L.open(path);
            // 40 rows in 40 moves (the first and 39 steps), as the baseline steps 40 rows.
            int rows = 0;
            for (bool ok = L.first(), more = true; ok && more;) {
                sink += L.readCurrent();
                more = ++rows < 40;
                ok = more && L.next();
            }
            L.close();
        }
        return usSince(t0);
    });
    const double base = best(3, [&] {
        const auto t0 = Clock::now();
        for (int r = 0; r < n; ++r) {
            Raw raw(path);
            sqlite3_stmt *s = raw.prepare(QByteArray("SELECT ").append(kCols).append(" FROM Bench ORDER BY name, rowid LIMIT 40").constData());
            while (sqlite3_step(s) == SQLITE_ROW)
                sink += rawTouch(s);
            sqlite3_finalize(s);
        }
        return usSince(t0);
    });
    if (wanted(name))
        print(name, ours / n, base / n);
#ifdef VANDRA_BENCH_QTSQL
    if (wantedQt(name)) {
        const double qt = best(3, [&] {
            const auto t0 = Clock::now();
            for (int r = 0; r < n; ++r) {
                {
                    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
                    db.setDatabaseName(path);
                    db.open();
                    QSqlTableModel m(nullptr, db);
                    m.setTable(QStringLiteral("Bench"));
                    m.setSort(1, Qt::AscendingOrder);   // name, the indexed column
                    m.select();
                    for (int row = 0; row < 40 && row < m.rowCount(); ++row)
                        for (int c = 0; c < 6; ++c)
                            sink += m.data(m.index(row, c)).toString().size();
                }
                QSqlDatabase::removeDatabase(QStringLiteral("bench"));
            }
            return usSince(t0);
        });
        print(QStringLiteral("qt_") + name, qt / n, base / n);
    }
#endif
    if (sink == 42)
        std::printf(" ");
}

void gotoLast(const Layer &L, const QString &path, const char *tag)
{
    const QString name = QStringLiteral("goto_last_%1").arg(QLatin1String(tag));
    if (!wanted(name))
        return;
    qint64 sink = 0;
    const int n = 200;
    L.open(path);
    const double ours = best(3, [&] {
        const auto t0 = Clock::now();
        for (int r = 0; r < n; ++r) {
            int rows = 0;
            for (bool ok = L.last(), more = true; ok && more;) {
                sink += L.readCurrent();
                more = ++rows < 40;
                ok = more && L.prior();
            }
        }
        return usSince(t0);
    });
    L.close();
    Raw raw(path);
    sqlite3_stmt *s = raw.prepare(QByteArray("SELECT ").append(kCols).append(" FROM Bench ORDER BY name DESC, rowid DESC LIMIT 40").constData());
    const double base = best(3, [&] {
        const auto t0 = Clock::now();
        for (int r = 0; r < n; ++r) {
            while (sqlite3_step(s) == SQLITE_ROW)
                sink += rawTouch(s);
            sqlite3_reset(s);
        }
        return usSince(t0);
    });
    sqlite3_finalize(s);
    print(name, ours / n, base / n);
    if (sink == 42)
        std::printf(" ");
}

void locatePartialCi(const Layer &L, const QString &path, qint64 rows, const char *tag)
{
    const QString name = QStringLiteral("locate_partial_ci_%1").arg(QLatin1String(tag));
    if (!wanted(name))
        return;
    const QString value = noteOf(rows * 95 / 100).toUpper();   // "NOTE-00950000": other case, full prefix
    qint64 sink = 0;
    L.open(path);
    const double ours = best(3, [&] {
        const auto t0 = Clock::now();
        if (L.locatePartialCi(QStringLiteral("note"), value))
            sink += L.readCurrent();
        return usSince(t0);
    });
    L.close();
    Raw raw(path);
    // The same range query the driver runs for a case-insensitive prefix (not LIKE).
    sqlite3_stmt *s = raw.prepare(QByteArray("SELECT ").append(kCols).append(
        " FROM Bench WHERE note COLLATE NOCASE >= ?1 AND note COLLATE NOCASE < ?2 ORDER BY rowid LIMIT 1").constData());
    const QByteArray lo = value.toLower().toUtf8();
    QByteArray hi = lo;
    hi[hi.size() - 1] = char(hi[hi.size() - 1] + 1);
    const double base = best(3, [&] {
        const auto t0 = Clock::now();
        sqlite3_bind_text(s, 1, lo.constData(), int(lo.size()), SQLITE_STATIC);
        sqlite3_bind_text(s, 2, hi.constData(), int(hi.size()), SQLITE_STATIC);
        if (sqlite3_step(s) == SQLITE_ROW)
            sink += rawTouch(s);
        sqlite3_reset(s);
        return usSince(t0);
    });
    sqlite3_finalize(s);
    print(name, ours, base);
    if (sink == 42)
        std::printf(" ");
}

void gridJump(const Layer &L, const QString &path, qint64 rows, const char *tag)
{
    const QString name = QStringLiteral("grid_jump_%1").arg(QLatin1String(tag));
    if (!wanted(name))
        return;
    QRandomGenerator rng(7);
    std::vector<qint64> positions;
    for (int i = 0; i < 100; ++i)
        positions.push_back(rng.bounded(qint64(1), rows - 40));
    qint64 sink = 0;
    // The positions array is built once per open on both sides, before the clock: the figure is the
    // 100 window reads.
    const double ours = best(2, [&] {
        L.open(path);
        L.moveToRecNo(rows / 2);   // builds the positions (windows near the start are read without them)
        const auto t0 = Clock::now();
        for (qint64 p : positions)
            sink += L.fetchWindow(p, 40);
        const double us = usSince(t0);
        L.close();
        return us;
    });
    const double base = best(2, [&] {
        Raw raw(path);
        std::vector<qint64> ids;
        sqlite3_stmt *c = raw.prepare("SELECT COUNT(*) FROM Bench");
        sqlite3_step(c);
        ids.reserve(size_t(sqlite3_column_int64(c, 0)));
        sqlite3_finalize(c);
        sqlite3_stmt *a = raw.prepare("SELECT rowid FROM Bench ORDER BY name, rowid");
        while (sqlite3_step(a) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int64(a, 0));
        sqlite3_finalize(a);
        const auto t0 = Clock::now();
        sqlite3_stmt *k = raw.prepare("SELECT name FROM Bench WHERE rowid = ?1");
        sqlite3_stmt *w = raw.prepare(QByteArray("SELECT ").append(kCols).append(" FROM Bench WHERE (name, rowid) >= (?1, ?2) ORDER BY name, rowid LIMIT 40").constData());
        for (qint64 p : positions) {
            const qint64 id = ids[size_t(p - 1)];
            sqlite3_bind_int64(k, 1, id);
            sqlite3_step(k);
            sqlite3_bind_value(w, 1, sqlite3_column_value(k, 0));
            sqlite3_bind_int64(w, 2, id);
            while (sqlite3_step(w) == SQLITE_ROW)
                sink += rawTouch(w);
            sqlite3_reset(w);
            sqlite3_reset(k);
        }
        sqlite3_finalize(k);
        sqlite3_finalize(w);
        return usSince(t0);
    });
    print(name, ours, base);
    if (sink == 42)
        std::printf(" ");
}

qint64 peakRssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Runs in a child process of its own, so that earlier figures do not raise the peak first.
int memoryChild(const Layer &L, const QString &path, qint64 rows)
{
    const qint64 before = peakRssKb();
    L.open(path);
    QRandomGenerator rng(9);
    for (int i = 0; i < 100; ++i)
        L.moveToRecNo(rng.bounded(qint64(1), rows));
    L.last();
    const qint64 after = peakRssKb();
    L.close();
    std::printf("%lld\n", after - before);
    return 0;
}

void memoryPerRow(const QString &self, const QString &path, qint64 rows, const char *tag)
{
    const QString name = QStringLiteral("memory_per_row_%1").arg(QLatin1String(tag));
    if (!wanted(name))
        return;
    const QString cmd = QStringLiteral("'%1' --memory-child '%2' %3").arg(self, path).arg(rows);
    FILE *p = popen(cmd.toUtf8().constData(), "r");
    char buf[64] = {};
    const bool ok = p && std::fgets(buf, sizeof buf, p);
    if (p)
        pclose(p);
    if (!ok)
        return;
    const double bytesPerRow = double(QByteArray(buf).trimmed().toLongLong()) * 1024.0 / double(rows);
    print(name, bytesPerRow, 8.0);
}


// Locate on an unindexed field while the table is in an index order: the first match in that order.
// Baseline: the raw scan of the whole table for the matching rows (what any answer must read).
void locateIndexedOrder(const QString &path, qint64 rows, const char *tag)
{
    const QString name = QStringLiteral("locate_indexed_order_%1").arg(QLatin1String(tag));
    if (!wanted(name))
        return;
    const QString value = noteOf(rows * 95 / 100);
    qint64 sink = 0;
    auto conn = connect(QStringLiteral("SQLITE"), {{QStringLiteral("DATABASE NAME"), path}});
    auto cur = conn->openTable(QStringLiteral("Bench"), {{QStringLiteral("name")}, {}, false, QStringLiteral("ByName")}, true);
    const double ours = best(2, [&] {
        const auto t0 = Clock::now();
        if (cur->first() && cur->locate({QStringLiteral("note")}, {value}, {}))
            sink += touch(cur->current());
        return usSince(t0);
    });
    cur.reset();
    conn.reset();
    Raw raw(path);
    sqlite3_stmt *s = raw.prepare(QByteArray("SELECT ").append(kCols).append(" FROM Bench WHERE note = ?1").constData());
    const QByteArray v = value.toUtf8();
    const double base = best(2, [&] {
        const auto t0 = Clock::now();
        sqlite3_bind_text(s, 1, v.constData(), int(v.size()), SQLITE_STATIC);
        while (sqlite3_step(s) == SQLITE_ROW)
            sink += rawTouch(s);
        sqlite3_reset(s);
        return usSince(t0);
    });
    sqlite3_finalize(s);
    print(name, ours, base);
    if (sink == 42)
        std::printf(" ");
}

// A SELECT over the whole table, its first 40 rows read: ours through the engine's query cursor,
// the baseline the same statement stepped 40 times building the same values.
void queryFirstScreen(const QString &path, const char *tag)
{
    const QString name = QStringLiteral("query_first_screen_%1").arg(QLatin1String(tag));
    if (!wanted(name))
        return;
    qint64 sink = 0;
    const int n = 200;
    const QString sql = QStringLiteral("SELECT %1 FROM Bench").arg(QLatin1String(kCols));
    auto conn = connect(QStringLiteral("SQLITE"), {{QStringLiteral("DATABASE NAME"), path}});
    const double ours = best(3, [&] {
        const auto t0 = Clock::now();
        for (int r = 0; r < n; ++r) {
            auto q = conn->openQuery(sql, {});
            int rows = 0;
            for (bool ok = q->first(); ok && rows < 40; ok = ++rows < 40 && q->next())
                sink += touch(q->current());
        }
        return usSince(t0);
    });
    conn.reset();
    Raw raw(path);
    const QByteArray sqlUtf8 = sql.toUtf8();
    const double base = best(3, [&] {
        const auto t0 = Clock::now();
        for (int r = 0; r < n; ++r) {
            sqlite3_stmt *s = raw.prepare(sqlUtf8.constData());
            for (int rows = 0; rows < 40 && sqlite3_step(s) == SQLITE_ROW; ++rows)
                sink += rawTouch(s);
            sqlite3_finalize(s);
        }
        return usSince(t0);
    });
    print(name, ours / n, base / n);
    if (sink == 42)
        std::printf(" ");
}

// Peak memory of a query cursor walked to its last row and back to its start, in a child process,
// against the raw array of the result's row identities (8 bytes a row).
int queryMemoryChild(const QString &path)
{
    const qint64 before = peakRssKb();
    auto conn = connect(QStringLiteral("SQLITE"), {{QStringLiteral("DATABASE NAME"), path}});
    auto q = conn->openQuery(QStringLiteral("SELECT %1 FROM Bench").arg(QLatin1String(kCols)), {});
    qint64 sink = 0;
    for (int i = 0; i < 40 && (i ? q->next() : q->first()); ++i)
        sink += touch(q->current());
    q->last();
    sink += q->recordCount();
    q->moveToRecNo(q->recordCount() / 2);
    const qint64 after = peakRssKb();
    std::printf("%lld\n", (after - before) + (sink == 42));
    return 0;
}

void queryMemory(const QString &self, const QString &path, qint64 rows, const char *tag)
{
    const QString name = QStringLiteral("query_peak_memory_%1").arg(QLatin1String(tag));
    if (!wanted(name))
        return;
    const QString cmd = QStringLiteral("'%1' --query-memory-child '%2'").arg(self, path);
    FILE *p = popen(cmd.toUtf8().constData(), "r");
    char buf[64] = {};
    const bool ok = p && std::fgets(buf, sizeof buf, p);
    if (p)
        pclose(p);
    if (!ok)
        return;
    // In MB: ours the peak growth, the baseline 8 bytes per row of the result.
    print(name, double(QByteArray(buf).trimmed().toLongLong()) / 1024.0, double(rows) * 8.0 / 1048576.0);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// How long the worker runs the sorted statement before the main thread cancels it: well into the sort.
constexpr double kCancelAfterUs = 100e3;

// Our cancel: a worker opens the query on the cloned connection; after kCancelAfterUs of it the main
// thread calls Cancel (the connection's cancel), and the time runs until the main thread has control
// back and the worker's open has stopped (its statement interrupted and released).
double ourCancelGap(Connection &worker, const QString &sql)
{
    std::atomic<bool> stopped{false};
    std::atomic<bool> go{false};
    std::thread c([&] {
        try {
            go = true;
            auto q = worker.openQuery(sql, {});
            q->first();
        } catch (...) {
            // "Operation aborted" / interrupted: what the cancel is for.
        }
        stopped = true;
    });
    while (!go)
        std::this_thread::yield();
    const auto w0 = Clock::now();
    while (usSince(w0) < kCancelAfterUs)
        QCoreApplication::processEvents();
    const auto c0 = Clock::now();
    worker.cancel();
    const double back = usSince(c0);   // the main thread has control back
    while (!stopped)
        std::this_thread::yield();
    const double untilStopped = usSince(c0);
    c.join();
    return std::max(back, untilStopped);
}

// The raw program doing the same: its own connection on the same file, a worker thread stepping the
// same sorted statement with the C API, sqlite3_interrupt from the main thread after as long, timed
// until the worker's sqlite3_step has returned SQLITE_INTERRUPT.
double rawCancelGap(const QString &path, const QByteArray &sql)
{
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
    std::atomic<bool> go{false};
    std::atomic<bool> stopped{false};
    std::atomic<int> rc{SQLITE_OK};
    Clock::time_point returned;
    std::thread w([&] {
        sqlite3_stmt *s = nullptr;
        check(sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr), db, "prepare");
        go = true;
        const int r = sqlite3_step(s);
        returned = Clock::now();
        rc = r;
        stopped = true;
        sqlite3_finalize(s);
    });
    while (!go)
        std::this_thread::yield();
    const auto w0 = Clock::now();
    while (usSince(w0) < kCancelAfterUs)
        QCoreApplication::processEvents();
    const auto c0 = Clock::now();
    sqlite3_interrupt(db);
    while (!stopped)
        std::this_thread::yield();
    w.join();
    sqlite3_close(db);
    if (rc != SQLITE_INTERRUPT)
        std::fprintf(stderr, "raw cancel: the statement ended with %d, not SQLITE_INTERRUPT\n", rc.load());
    return std::chrono::duration<double, std::micro>(returned - c0).count();
}

// The main thread's longest gap between two turns of its event loop while a sorted query over the
// whole table opens on a worker (on a connection cloned from the main thread's, as TQuery's
// background opening does), against the same loop idle for as long; then Cancel: from the cancel
// call until the worker's statement has stopped (the main thread never waits for it).
void backgroundOpenGap(const QString &path, const char *tag)
{
    const QString name = QStringLiteral("background_open_gap_%1").arg(QLatin1String(tag));
    const QString cancelName = QStringLiteral("cancel_gap_%1").arg(QLatin1String(tag));
    if (!wanted(name) && !wanted(cancelName))
        return;
    auto conn = connect(QStringLiteral("SQLITE"), {{QStringLiteral("DATABASE NAME"), path}});
    const QString sql = QStringLiteral("SELECT %1 FROM Bench ORDER BY note DESC").arg(QLatin1String(kCols));
    auto loopGap = [](const std::function<bool()> &going, double maxUs) {
        double longest = 0;
        auto last = Clock::now();
        const auto t0 = last;
        while (going() && usSince(t0) < maxUs) {
            QCoreApplication::processEvents();
            const auto now = Clock::now();
            longest = std::max(longest, std::chrono::duration<double, std::micro>(now - last).count());
            last = now;
        }
        return longest;
    };
    std::atomic<bool> running{true};
    std::unique_ptr<Connection> worker = conn->clone();
    qint64 sink = 0;
    const auto opened0 = Clock::now();
    std::thread t([&] {
        auto q = worker->openQuery(sql, {});
        if (q->first())
            sink += touch(q->current());
        running = false;
    });
    const double busy = loopGap([&] { return running.load(); }, 600e6);
    t.join();
    const double openUs = usSince(opened0);
    const double idle = loopGap([] { return true; }, std::min(openUs, 5e6));
    if (wanted(name)) {
        print(name, busy, idle);
        if (busy > 16000)
            std::printf("%s: over the 16 ms frame budget\n", qPrintable(name));
    }
    if (wanted(cancelName)) {
        // Rounds alternate between our cancel and the raw one, so that a load from elsewhere falls on
        // both alike; each side's median is printed.
        const QByteArray rawSql = sql.toUtf8();
        std::vector<double> ours, raw;
        for (int round = 0; round < 3; ++round) {
            ours.push_back(ourCancelGap(*worker, sql));
            raw.push_back(rawCancelGap(path, rawSql));
        }
        const double o = median(ours), r = median(raw);
        print(cancelName, o, r);
        print(QStringLiteral("cancel_gap_vs_idle_%1").arg(QLatin1String(tag)), o, idle);
    }
    worker.reset();
    if (sink == 42)
        std::printf(" ");
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Layer &layer = kLayers[0];
    if (argc >= 3 && QByteArray(argv[1]) == "--query-memory-child")
        return queryMemoryChild(QString::fromLocal8Bit(argv[2]));
    if (argc >= 4 && QByteArray(argv[1]) == "--memory-child")
        return memoryChild(layer, QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toLongLong());
    if (argc >= 2)
        g_filter = QString::fromLocal8Bit(argv[1]);
    const bool need7 = g_filter.isEmpty() || g_filter.contains(QLatin1String("1e7")) || !g_filter.contains(QLatin1String("1e"));
    const QString p6 = ensureTable(1000000, "1e6");
    const QString p7 = need7 ? ensureTable(10000000, "1e7") : QString();
    findNearest(layer, p6, "1e6");
    openFirstScreen(layer, p6, "1e6");
    locatePartialCi(layer, p6, 1000000, "1e6");
    if (need7) {
        findNearest(layer, p7, "1e7");
        openFirstScreen(layer, p7, "1e7");
        gotoLast(layer, p7, "1e7");
        gridJump(layer, p7, 10000000, "1e7");
        memoryPerRow(QCoreApplication::applicationFilePath(), p7, 10000000, "1e7");
        locateIndexedOrder(p7, 10000000, "1e7");
        queryFirstScreen(p7, "1e7");
        queryMemory(QCoreApplication::applicationFilePath(), p7, 10000000, "1e7");
        backgroundOpenGap(p7, "1e7");
    }
    return 0;
}
