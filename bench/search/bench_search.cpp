// Search figures, each "name: ours=<ms> baseline=<ms> ratio=<ours/baseline>" (best of several rounds,
// warm cache, every clock started before the work it measures). The raw side paints what it read
// with Qt's own table view (a plain item model) of the same size as our grid, so both sides pay for
// painting a styled table of the same rows:
//   inc_keystroke_1e6_sqlite  typing a 6-letter word into TDBInc over a 10^6-row table, from each key
//   inc_keystroke_1e6_dbase   press until the bound 40-row grid is painted, per key; against a seek
//                             for the typed prefix plus painting the 40 rows it returns (SQLite: the
//                             raw C API; dBASE: the engine's cursor on the .MDX index, there being no
//                             other reader of that file). Goal <= 2
//   locate_dialog_1e6         Enter in the locate form's search edit: a partial, case-insensitive
//                             locate on an unindexed field matching at 95% of the table, until the
//                             grid is painted; against the raw scan (LIKE, first match) plus the
//                             same paint. Goal <= 1.5
//   lookup_dialog_open_1e6    open the table, build the lookup dialog on it and paint its form's first
//                             screen; against opening the file with the raw API, reading the first
//                             screen and painting it. Goal <= 1.5
// Breakdowns of our side go to stderr. Tables are built once into $VANDRA_BENCH_CACHE (default
// ~/.cache/vandra-bench). An optional argument keeps only the figures whose name contains it.
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/Session.h"
#include "platform/data/Table.h"
#include "platform/engine/Driver.h"
#include "platform/ui/DBGrid.h"
#include "search/DBInc.h"
#include "search/DBKeyCombo.h"
#include "search/DBLocate.h"
#include "search/DBLookupDialog.h"
#include "search/Form_LocateDlg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <functional>

using namespace vandra::engine;

namespace {

// Both table builders loop to this count, but the cached file names are fixed. After changing it,
// or wordOf, codeOf or cityOf, delete the cached tables, since an existing one is returned as it
// stands.
constexpr qint64 kRows = 1000000;
// Rows the keystroke figures paint. The SQLite statement for that figure spells the same 40 out in
// its LIMIT, so the two have to change together.
constexpr int kScreen = 40;
// The minimum over the rounds is kept, which drops one-off costs of an early round, such as
// ordering the table or creating the view's items.
constexpr int kRounds = 5;

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// A variable that is set but empty counts as unset and falls back to the home directory.
QString cacheDir()
{
    const QString env = qEnvironmentVariable("VANDRA_BENCH_CACHE");
    return env.isEmpty() ? QDir::homePath() + QStringLiteral("/.cache/vandra-bench") : env;
}

// A pronounceable-looking 6-letter word per row, spread over the alphabet.
QString wordOf(qint64 i)
{
    // The multiplier shares no factor with 26, and the row count is below 26^6, so no two rows get
    // the same word. The product stays near 2.7e15 at a million rows, well inside 64 bits.
    quint64 h = (quint64(i) * 2654435761ULL) % 308915776ULL;   // 26^6
    QString w(6, QLatin1Char('a'));
    // Writes h as six base-26 digits, the lowest into the last letter. Row 1 gives h = 183109553,
    // whose digits from the right are 3, 3, 4, 18, 10, 15, so the word is "pksedd".
    for (int k = 5; k >= 0; --k) {
        w[k] = QLatin1Char(char('a' + h % 26));
        h /= 26;
    }
    return w;
}
// Zero-padded to seven digits, so codes are 12 characters long up to the last row and sort like
// the row numbers: 950000 becomes "Code-0950000".
QString codeOf(qint64 i) { return QStringLiteral("Code-%1").arg(i, 7, 10, QLatin1Char('0')); }
QString cityOf(qint64 i)
{
    static const char *const cities[] = {"Amsterdam", "Bergen", "Cork", "Dresden", "Evora", "Faro", "Graz"};
    // The seven names repeat by remainder: row 1 gets Bergen, row 7 Amsterdam.
    return QString::fromLatin1(cities[i % 7]);
}

// Accepts DONE and ROW as well as OK, so the same call serves sqlite3_step, whose successes are
// not OK. Anything else ends the whole program with exit code 2; without a handle the text comes
// from the bare result code.
void check(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        std::exit(2);
    }
}

// Words(ID integer primary key, WORD indexed, CODE unindexed, CITY), built with the raw API.
QString ensureSqlite()
{
    QDir().mkpath(cacheDir());
    const QString path = cacheDir() + QStringLiteral("/search_1e6.sqlite");
    if (QFile::exists(path))
        return path;
    // The table is built under a temporary name and renamed at the end, so an interrupted build is
    // never taken for a finished one. A leftover from such a run is removed first, or CREATE TABLE
    // would fail on it.
    const QString tmp = path + QStringLiteral(".part");
    QFile::remove(tmp);
    std::fprintf(stderr, "building %s ...\n", qPrintable(path));
    sqlite3 *db = nullptr;
    check(sqlite3_open(tmp.toUtf8().constData(), &db), db, "open");
    // Running without a journal or syncs gives up crash recovery for speed, which is acceptable
    // because a half-built file is thrown away and built again.
    check(sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"
                           "CREATE TABLE Words (ID INTEGER PRIMARY KEY, WORD VARCHAR(6), CODE VARCHAR(12), CITY VARCHAR(20))",
                       nullptr, nullptr, nullptr), db, "create");
    sqlite3_stmt *ins = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO Words VALUES (?1, ?2, ?3, ?4)", -1, &ins, nullptr), db, "prepare");
    for (qint64 i = 1; i <= kRows; ++i) {
        const QByteArray w = wordOf(i).toUtf8(), c = codeOf(i).toUtf8(), t = cityOf(i).toUtf8();
        sqlite3_bind_int64(ins, 1, i);
        sqlite3_bind_text(ins, 2, w.constData(), int(w.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 3, c.constData(), int(c.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 4, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        check(sqlite3_step(ins), db, "insert");
        // A statement that has run to DONE is reset before new values are bound to it. The old
        // bindings survive the reset, but each round overwrites all four.
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    check(sqlite3_exec(db, "CREATE INDEX WordsByWord ON Words(WORD); COMMIT; ANALYZE;", nullptr, nullptr, nullptr), db, "index");
    sqlite3_close(db);
    QFile::rename(tmp, path);
    return path;
}

// The same table as a dBASE file with its production index (WORD) in a folder of its own.
QString ensureDbase()
{
    const QString folder = cacheDir() + QStringLiteral("/search_dbase_1e6");
    if (QFile::exists(folder + QStringLiteral("/done")))
        return folder;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    std::fprintf(stderr, "building %s ...\n", qPrintable(folder));
    auto conn = connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), folder}, {QStringLiteral("DEFAULT DRIVER"), QStringLiteral("DBASE")}});
    TableDesc d;
    d.name = QStringLiteral("Words");
    // The order of the fields matters: insertRecord below passes its values by position as ID,
    // WORD, CODE, CITY.
    d.fields = {{QStringLiteral("ID"), ftInteger}, {QStringLiteral("WORD"), ftString, 6},
                {QStringLiteral("CODE"), ftString, 12}, {QStringLiteral("CITY"), ftString, 20}};
    IndexDesc ix;
    ix.name = QStringLiteral("ByWord");
    ix.fields = QStringLiteral("WORD");
    // The index exists before the rows go in, and the dBASE baseline later opens the table by this
    // index name, ByWord.
    d.indexes = {ix};
    conn->createTable(d);
    auto cur = conn->openTable(QStringLiteral("Words"), {}, false);
    conn->startTransaction();
    for (qint64 i = 1; i <= kRows; ++i) {
        cur->insertRecord({int(i), wordOf(i), codeOf(i), cityOf(i)});
        // Commits in batches of 100,000 rows, which gives ten batches for a million rows. The last
        // batch ends exactly on the last row, so the commit after the loop closes an empty
        // transaction.
        if (i % 100000 == 0) {
            conn->commit();
            conn->startTransaction();
            std::fprintf(stderr, "  %lld rows\n", i);
        }
    }
    conn->commit();
    cur->flush();
    // Created only after the commit and the flush, because its presence alone makes later runs
    // skip the build.
    QFile done(folder + QStringLiteral("/done"));
    done.open(QIODevice::WriteOnly);
    return folder;
}

// The raw side's paint: Qt's own table view over a plain item model, the same size as our grid,
// its cells set to the rows read and the view rendered, as an application without our grid would
// show them.
class RawView
{
public:
    RawView(QSize size, int rows, int columns) : m_model(rows, columns)
    {
        m_view.setModel(&m_model);
        m_view.resize(size);
        m_view.show();
    }
    void paint(const QVector<QStringList> &rows)
    {
        // Walks the model's cells, not the rows passed in, so cells without a value are blanked
        // and nothing is left over from an earlier, longer result.
        for (int r = 0; r < m_model.rowCount(); ++r)
            for (int c = 0; c < m_model.columnCount(); ++c) {
                const QString v = r < rows.size() && c < rows[r].size() ? rows[r][c] : QString();
                // An item is created the first time its cell is painted and reused afterwards; the
                // model owns it once setItem has taken it.
                QStandardItem *item = m_model.item(r, c);
                if (!item)
                    m_model.setItem(r, c, new QStandardItem(v));
                else
                    item->setText(v);
            }
        // Allocated on the first paint and again only if the view changes size, so repeated paints
        // don't pay for the image.
        if (m_image.size() != m_view.size())
            m_image = QImage(m_view.size(), QImage::Format_ARGB32_Premultiplied);
        m_view.render(&m_image);
    }

private:
    // Declared before the view so that it is destroyed after it; the view points at this model.
    QStandardItemModel m_model;
    QTableView m_view;
    QImage m_image;
};

// Reads up to limit rows as text. The size is tested before stepping, so a full result leaves the
// statement in mid-run and the caller has to reset or finalize it.
QVector<QStringList> stepRows(sqlite3_stmt *s, int limit)
{
    QVector<QStringList> rows;
    while (rows.size() < limit && sqlite3_step(s) == SQLITE_ROW) {
        QStringList row;
        // The text SQLite returns is valid only until the next step, so it is copied into a
        // QString straight away.
        for (int c = 0; c < sqlite3_column_count(s); ++c)
            row << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c)));
        rows << row;
    }
    return rows;
}

// Collects up to limit rows starting with the cursor's current record, and moves the cursor as it
// goes. The caller has to position it again before the next read; with no current record the
// result is empty.
QVector<QStringList> cursorRows(Cursor &c, int limit)
{
    QVector<QStringList> rows;
    for (bool on = c.hasCurrent(); on && rows.size() < limit; on = c.next()) {
        QStringList row;
        for (const QVariant &v : c.current())
            row << v.toString();
        rows << row;
    }
    return rows;
}

// Works for the letters A to Z only, because the key code is counted from Key_A: 'c' becomes Key_A
// + 2. sendEvent runs the handlers before it returns, so a clock around this call includes what
// they do directly.
void sendKey(QWidget *w, QChar c)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (c.toUpper().unicode() - 'A'), Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + (c.toUpper().unicode() - 'A'), Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &release);
}

// Sends the main Return key without any text; the keypad's Enter has a different key code.
void sendEnter(QWidget *w)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// A ratio below 1 means our side was faster. The flush puts each figure out as soon as it is
// known, even when stdout is a pipe.
void report(const char *name, double ours, double base)
{
    std::printf("%s: ours=%.3f baseline=%.3f ratio=%.2f\n", name, ours, base, ours / base);
    std::fflush(stdout);
}

// Per-key time of typing `word` into a TDBInc over `table` with a 40-row grid painted after each key.
double oursKeystrokes(TTable &table, const QString &word, QSize &gridSize)
{
    {
        const auto t0 = Clock::now();
        table.SetIndexFieldNames(QStringLiteral("WORD"));
        const auto t1 = Clock::now();
        table.FindNearest({word});
        const auto t2 = Clock::now();
        // Read into a variable before the print, so that the time printed beside it includes the
        // RecNo call.
        const int recNo = table.RecNo();
        using ms = std::chrono::duration<double, std::milli>;
        std::fprintf(stderr, "(order change %.3f ms, seek %.3f ms, RecNo %d after it %.3f ms)\n", ms(t1 - t0).count(),
                     ms(t2 - t1).count(), recNo, msSince(t2));
    }
    {
        double alone = 1e300;
        for (int round = 0; round < kRounds; ++round) {
            const auto t0 = Clock::now();
            // Searches for each prefix in turn, as typing would: for "iuagdh" that is "i", "iu",
            // "iua" and so on to the full word.
            for (int n = 1; n <= word.size(); ++n)
                table.FindNearest({word.left(n)});
            alone = std::min(alone, msSince(t0) / word.size());
        }
        // Drops the WORD order again, so that the first key typed below has to set it and its cost
        // can be printed separately.
        table.SetIndexFieldNames(QString());
        std::fprintf(stderr, "(per key: %.3f ms for TTable::FindNearest alone)\n", alone);
    }
    // Declared before the window, so the window and the edit and grid it owns are destroyed while
    // the data source still exists.
    TDataSource src;
    src.SetDataSet(&table);
    QWidget window;
    auto *lay = new QVBoxLayout(&window);
    auto *inc = new TDBInc(&window);
    auto *grid = new TDBGrid(&window);
    lay->addWidget(inc);
    lay->addWidget(grid);
    inc->SetDataSource(&src);
    inc->SetSearchField(QStringLiteral("WORD"));
    grid->SetDataSource(&src);
    grid->SetReadOnly(true);
    // The height leaves room for 40 rows at the grid's own row height, plus 80 pixels for the
    // edit, the header and the margins.
    window.resize(4 * 110 + 40, kScreen * grid->verticalHeader()->defaultSectionSize() + 80);
    window.show();
    // The layout has to be applied before the grid's size is read for the image and for the
    // caller.
    QApplication::processEvents();
    QImage image(grid->size(), QImage::Format_ARGB32_Premultiplied);
    gridSize = grid->size();
    inc->setFocus();
    double best = 1e300, bestKeys = 0, bestPaint = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Emptying the edit and handling the events this leaves behind happen outside the clock,
        // so each round starts from the first letter.
        inc->clear();
        QApplication::processEvents();
        double keys = 0, paint = 0;
        for (const QChar c : word) {
            const auto t0 = Clock::now();
            sendKey(inc, c);
            const auto t1 = Clock::now();
            grid->render(&image);
            keys += std::chrono::duration<double, std::milli>(t1 - t0).count();
            paint += msSince(t1);
            // The paint time has already been taken, so this print is not counted in the figure.
            if (round == 0 && c == word.front())
                std::fprintf(stderr, "(the first key, which also orders the table on WORD: %.3f ms)\n", msSince(t0));
        }
        // The round is chosen by its total, and both parts are taken from that same round, so the
        // breakdown adds up to the figure returned.
        if ((keys + paint) / word.size() < best) {
            best = (keys + paint) / word.size();
            bestKeys = keys / word.size();
            bestPaint = paint / word.size();
        }
    }
    const auto t0 = Clock::now();
    grid->render(&image);
    std::fprintf(stderr, "(per key: %.3f ms key and seek, %.3f ms paint; a repaint of unchanged rows %.3f ms)\n", bestKeys,
                 bestPaint, msSince(t0));
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before QApplication is constructed, which picks its platform plugin then. A
    // value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString filter = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // Matches any part of a name and respects case: "keystroke" keeps two figures, and no argument
    // keeps them all.
    auto wanted = [&](const char *name) { return filter.isEmpty() || QString::fromLatin1(name).contains(filter); };
    QTemporaryDir config;
    // Points the engine at a file in a temporary folder, which is removed on exit. It is set
    // before the reload below, and the aliases are added after that.
    qputenv("VANDRA_ENGINE_CONFIG", config.filePath(QStringLiteral("engine.ini")).toUtf8());
    vandra::data::reloadEngineConfig();

    // Built whatever the filter says, since the alias needs its path; the dBASE table is built
    // only when its own figure is wanted.
    const QString sqlitePath = ensureSqlite();
    Session->AddAlias(QStringLiteral("BENCHSEARCH"), QStringLiteral("SQLITE"), QStringList{QStringLiteral("DATABASE NAME=") + sqlitePath});
    // A word near the end of the index, typed key by key.
    const QString word = wordOf(kRows - 3);
    const QImage::Format fmt = QImage::Format_ARGB32_Premultiplied;

    if (wanted("inc_keystroke_1e6_sqlite")) {
        TTable table;
        table.SetDatabaseName(QStringLiteral("BENCHSEARCH"));
        table.SetTableName(QStringLiteral("Words"));
        table.Open();
        QSize gridSize;
        const double ours = oursKeystrokes(table, word, gridSize);
        sqlite3 *db = nullptr;
        check(sqlite3_open_v2(sqlitePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
        sqlite3_stmt *s = nullptr;
        // A prefix sorts before every longer word that starts with it, so >= begins at the first
        // such word, or at the next one in order if there is none. An SQLite index also holds the
        // row's ID, so this order needs no sort.
        check(sqlite3_prepare_v2(db, "SELECT ID, WORD, CODE, CITY FROM Words WHERE WORD >= ?1 ORDER BY WORD, ID LIMIT 40",
                                 -1, &s, nullptr), db, "prepare");
        RawView view(gridSize, kScreen, 4);
        double base = 1e300;
        for (int round = 0; round < kRounds; ++round) {
            double total = 0;
            for (int n = 1; n <= word.size(); ++n) {
                const auto t0 = Clock::now();
                const QByteArray prefix = word.left(n).toUtf8();
                // Needed before binding: stepRows stops at 40 rows without reaching the end, and
                // SQLite refuses to bind to a statement that is still running.
                sqlite3_reset(s);
                sqlite3_bind_text(s, 1, prefix.constData(), int(prefix.size()), SQLITE_TRANSIENT);
                view.paint(stepRows(s, kScreen));
                total += msSince(t0);
            }
            base = std::min(base, total / word.size());
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
        report("inc_keystroke_1e6_sqlite", ours, base);
    }

    if (wanted("inc_keystroke_1e6_dbase")) {
        const QString folder = ensureDbase();
        Session->AddAlias(QStringLiteral("BENCHSEARCHDBF"), QStringLiteral("STANDARD"),
                          QStringList{QStringLiteral("PATH=") + folder, QStringLiteral("DEFAULT DRIVER=DBASE")});
        TTable table;
        table.SetDatabaseName(QStringLiteral("BENCHSEARCHDBF"));
        table.SetTableName(QStringLiteral("Words.dbf"));
        table.Open();
        QSize gridSize;
        const double ours = oursKeystrokes(table, word, gridSize);
        // The baseline goes through the engine directly, with a connection and cursor of its own,
        // so TTable and the widgets have no part in it.
        auto conn = connect(QStringLiteral("STANDARD"), {{QStringLiteral("PATH"), folder}, {QStringLiteral("DEFAULT DRIVER"), QStringLiteral("DBASE")}});
        OrderSpec order;
        order.fields = {QStringLiteral("WORD")};
        order.indexName = QStringLiteral("ByWord");
        auto cur = conn->openTable(QStringLiteral("Words.dbf"), order, true);
        RawView view(gridSize, kScreen, 4);
        double base = 1e300;
        for (int round = 0; round < kRounds; ++round) {
            double total = 0;
            for (int n = 1; n <= word.size(); ++n) {
                const auto t0 = Clock::now();
                // When the seek reports no record, the cursor goes to the last one, so there is
                // still a row to paint.
                if (!cur->seek({word.left(n)}, SeekMode::Nearest))
                    cur->last();
                view.paint(cursorRows(*cur, kScreen));
                total += msSince(t0);
            }
            base = std::min(base, total / word.size());
        }
        report("inc_keystroke_1e6_dbase", ours, base);
    }

    if (wanted("locate_dialog_1e6")) {
        // "code-0950000" in lower case. The form gets its first 11 characters, "code-095000",
        // which fit rows 950000 to 950009; the first of them is the expected hit.
        const QString target = codeOf(kRows * 95 / 100).toLower();   // typed in another case
        TTable table;
        table.SetDatabaseName(QStringLiteral("BENCHSEARCH"));
        table.SetTableName(QStringLiteral("Words"));
        table.Open();
        TDataSource src;
        src.SetDataSet(&table);
        TFormLocateDlg form;
        form.SetDataSource(&src);
        form.DBKeyCombo1->SetIniField(QStringLiteral("CODE"));
        form.DBLocate1->setText(target.left(11));
        form.show();
        QApplication::processEvents();
        QImage image(form.DBGrid1->size(), fmt);
        double ours = 1e300;
        for (int round = 0; round < kRounds; ++round) {
            // Goes back to the first row outside the clock, as the previous round left the table
            // on the match.
            table.First();
            QApplication::processEvents();
            const auto t0 = Clock::now();
            sendEnter(form.DBLocate1);
            form.DBGrid1->render(&image);
            ours = std::min(ours, msSince(t0));
        }
        // Checks that the search really ended on row 950000. A miss is only noted on stderr; the
        // figure is still reported.
        if (table.FieldByName(QStringLiteral("ID"))->AsInteger() != kRows * 95 / 100)
            std::fprintf(stderr, "locate_dialog_1e6: landed on %d\n", table.FieldByName(QStringLiteral("ID"))->AsInteger());
        sqlite3 *db = nullptr;
        check(sqlite3_open_v2(sqlitePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
        sqlite3_stmt *s = nullptr;
        // CODE has no index, so SQLite reads the table from the start and stops at the first
        // match, some 950,000 rows in. LIKE ignores case for ASCII letters by default, which lets
        // the lower-case pattern match "Code-".
        check(sqlite3_prepare_v2(db, "SELECT ID, WORD, CODE, CITY FROM Words WHERE CODE LIKE ?1 LIMIT 1", -1, &s, nullptr), db, "prepare");
        RawView view(form.DBGrid1->size(), 11, 4);
        double base = 1e300;
        for (int round = 0; round < kRounds; ++round) {
            const auto t0 = Clock::now();
            const QByteArray pattern = (target.left(11) + QLatin1Char('%')).toUtf8();
            sqlite3_reset(s);
            sqlite3_bind_text(s, 1, pattern.constData(), int(pattern.size()), SQLITE_TRANSIENT);
            view.paint(stepRows(s, 11));
            base = std::min(base, msSince(t0));
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
        report("locate_dialog_1e6", ours, base);
    }

    if (wanted("lookup_dialog_open_1e6")) {
        double ours = 1e300;
        // Starting values only; each round replaces them with the size of the dialog's real grid,
        // and the raw view is built from the last one.
        int screenRows = 11;
        QSize gridSize(529, 229);
        for (int round = 0; round < kRounds; ++round) {
            // Done before the clock starts, so that each round opens the table on a new connection
            // instead of reusing the last round's.
            Session->DropConnections();
            const auto t0 = Clock::now();
            // Table, source and dialog are declared in this order so that they are destroyed in
            // reverse, each before the object it was given.
            TTable table;
            table.SetDatabaseName(QStringLiteral("BENCHSEARCH"));
            table.SetTableName(QStringLiteral("Words"));
            table.Open();
            const auto t1 = Clock::now();
            TDataSource src;
            src.SetDataSet(&table);
            TDBLookupDialog dlg;
            const auto t2 = Clock::now();
            dlg.SetSearchSource(&src);
            dlg.SetDataSource(&src);
            dlg.SetFieldName(QStringLiteral("WORD"));
            dlg.SetSearchField(QStringLiteral("WORD"));
            const auto t3 = Clock::now();
            dlg.Form()->show();
            QImage image(dlg.Form()->size(), fmt);
            dlg.Form()->render(&image);
            // Taken before the breakdown is printed, so writing to stderr is not part of the
            // figure.
            const double total = msSince(t0);
            if (total < ours) {
                ours = total;
                using ms = std::chrono::duration<double, std::milli>;
                std::fprintf(stderr, "(open %.3f ms, dialog %.3f ms, binding %.3f ms, show and paint %.3f ms)\n",
                             ms(t1 - t0).count(), ms(t2 - t1).count(), ms(t3 - t2).count(), msSince(t3));
            }
            // Read while the form is still shown, when the grid has its laid-out size.
            gridSize = dlg.Form()->DBGrid1->size();
            screenRows = gridSize.height() / dlg.Form()->DBGrid1->verticalHeader()->defaultSectionSize();
            dlg.Form()->hide();
        }
        RawView view(gridSize, screenRows, 4);
        double base = 1e300;
        for (int round = 0; round < kRounds; ++round) {
            const auto t0 = Clock::now();
            // Opened inside the clock, unlike in the other figures, because opening is part of
            // what is measured. SQLite puts off reading the file until it is needed, so the schema
            // is loaded by the prepare.
            sqlite3 *db = nullptr;
            check(sqlite3_open_v2(sqlitePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
            sqlite3_stmt *s = nullptr;
            check(sqlite3_prepare_v2(db, "SELECT ID, WORD, CODE, CITY FROM Words ORDER BY ID LIMIT ?1", -1, &s, nullptr), db, "prepare");
            sqlite3_bind_int(s, 1, screenRows);
            view.paint(stepRows(s, screenRows));
            // Finalized before the close, which would otherwise fail with SQLITE_BUSY and leave
            // the connection open. Both calls are inside the timed part.
            sqlite3_finalize(s);
            sqlite3_close(db);
            base = std::min(base, msSince(t0));
        }
        report("lookup_dialog_open_1e6", ours, base);
    }
    return 0;
}
