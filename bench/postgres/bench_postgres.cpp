// POSTGRES driver figures, each "name: ours=<µs> baseline=<µs> ratio=<ours/baseline>", the baseline
// being raw libpq doing the same work on the same server in the same run (best of several rounds),
// down to building the same Qt values (QVariant of int, QString, double, QDate) for the rows ours
// hands out:
//   findnearest_pg_1e6              1,000 FindNearest seeks on the name index to random keys, reading
//                                   the landing row; baseline: the same prepared keyset statement
//                                   fetching the same window, the landing row's values built
//   open_first_screen_pg_1e6        connect, open the table in name order, read the first 40 rows;
//                                   baseline: connect, one query for the 40 rows
//   open_table_first_screen_pg_1e6  the same on an open connection (no connect on either side), the
//                                   cursor read-only: what the driver's catalog lookup costs
//   open_table_first_screen_pg_1e6_unprepared_bound  raw libpq sending that first screen as an unnamed
//                                   statement (parsed and planned every time, as a driver working
//                                   through a transaction pooler must), against the same baseline: the
//                                   best such a driver can do
//   open_ttable_first_screen_pg_1e6 a new TTable (IndexFieldNames "name", not read-only) on an open
//                                   database opened and its first 40 records' field values read;
//                                   baseline: the same raw first screen on an open connection
//   browse_pg_1e6                   read 5,000 rows in name order with next(); baseline: the same
//                                   keyset windows through one prepared statement
//   pg_first_position_1e6           the first positional access of a table cursor in name order (the
//                                   middle record by number); baseline: the raw SELECT of the ordered
//                                   identities, the middle one read from its result
//   query_first_screen_pg_1e6       a SELECT over the whole table, its first 40 rows shown; baseline:
//                                   the statement as a server cursor in one round trip (BEGIN,
//                                   DECLARE, FETCH 40, COMMIT), the 40 rows' values built. (libpq's
//                                   single-row mode with a cancel after 40 rows, the other raw way, is
//                                   printed too as query_first_screen_pg_1e6_singlerow: its cancel
//                                   costs more than the whole cursor.)
// The open figures and query_first_screen_pg_1e6 take turns with their baselines round by round
// (bestOfBoth).
// The server is the one PGHOST/PGPORT/PGUSER name; without PGHOST the bench starts a throw-away
// cluster with scripts/pg-test-server.sh. The table is built once per server in database
// "vandra_bench". An optional argument keeps only the figures whose name contains it.
#include "platform/data/Database.h"
#include "platform/data/Field.h"
#include "platform/data/Table.h"
#include "platform/engine/Driver.h"
#include "platform/engine/postgres/PostgresDriver.h"

#include <QCoreApplication>
#include <QDate>
#include <QProcess>
#include <QRandomGenerator>

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace vandra::engine;

namespace {

using Clock = std::chrono::steady_clock;
double usSince(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

constexpr int Rows = 1000000;
constexpr int Screen = 40;
constexpr int Window = 100;   // the driver's fetch window (TableCursor::WindowRows)
const char *const Table = "bench_1e6";

QString nameOf(qint64 i) { return QStringLiteral("n%1").arg((quint64(i) * 2654435761ULL) % 4294967291ULL, 10, 10, QLatin1Char('0')); }

[[noreturn]] void die(const char *what, PGconn *c)
{
    std::fprintf(stderr, "%s: %s\n", what, c ? PQerrorMessage(c) : "");
    std::exit(2);
}

PGresult *ok(PGresult *r, PGconn *c, const char *what)
{
    const auto st = PQresultStatus(r);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK)
        die(what, c);
    return r;
}

QByteArray conninfo(const char *db)
{
    return QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
        .arg(qEnvironmentVariable("PGHOST"), qEnvironmentVariable("PGPORT"), qEnvironmentVariable("PGUSER"), QLatin1String(db))
        .toUtf8();
}

PGconn *rawConnect(const char *db)
{
    PGconn *c = PQconnectdb(conninfo(db).constData());
    if (PQstatus(c) != CONNECTION_OK)
        die("connect", c);
    return c;
}

QMap<QString, QString> aliasParams()
{
    return {{QStringLiteral("SERVER NAME"), qEnvironmentVariable("PGHOST")}, {QStringLiteral("PORT"), qEnvironmentVariable("PGPORT")},
            {QStringLiteral("USER NAME"), qEnvironmentVariable("PGUSER")}, {QStringLiteral("DATABASE NAME"), QStringLiteral("vandra_bench")}};
}

// Starts a cluster with the project's script when no server is named; stopped at exit.
struct OwnServer {
    bool started = false;
    void start()
    {
        QProcess p;
        p.start(QStringLiteral("bash"), {QStringLiteral("-c"),
                                         QStringLiteral("source '%1/scripts/pg-test-server.sh' && "
                                                            "pg_test_server_start \"$(mktemp -d /tmp/vandra-pg.XXXXXX)\" >&2 && env")
                                             .arg(QLatin1String(VANDRA_SOURCE_DIR))});
        p.waitForFinished(180000);
        if (p.exitCode() != 0) {
            std::fprintf(stderr, "cannot start a PostgreSQL server: %s\n", p.readAllStandardError().constData());
            std::exit(2);
        }
        for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
            const qsizetype eq = line.indexOf('=');
            const QByteArray key = line.left(eq);
            if (eq > 0 && (key.startsWith("PG") || key == "VANDRA_PG_AVAILABLE"))
                qputenv(key.constData(), line.mid(eq + 1));
        }
        started = true;
    }
    // pg_test_server_stop finds the cluster through PG_TEST_DIR/PG_TEST_BIN, read into our environment.
    ~OwnServer()
    {
        if (started)
            QProcess::execute(QStringLiteral("bash"), {QStringLiteral("-c"),
                                                       QStringLiteral("source '%1/scripts/pg-test-server.sh' && pg_test_server_stop")
                                                           .arg(QLatin1String(VANDRA_SOURCE_DIR))});
    }
};

void ensureTable()
{
    PGconn *admin = rawConnect(qEnvironmentVariable("PGDATABASE", QStringLiteral("postgres")).toUtf8().constData());
    PGresult *r = ok(PQexec(admin, "SELECT 1 FROM pg_database WHERE datname = 'vandra_bench'"), admin, "lookup");
    if (PQntuples(r) == 0)
        PQclear(ok(PQexec(admin, "CREATE DATABASE vandra_bench"), admin, "create database"));
    PQclear(r);
    PQfinish(admin);
    PGconn *c = rawConnect("vandra_bench");
    r = ok(PQexec(c, "SELECT count(*) FROM pg_class WHERE relname = 'bench_1e6'"), c, "lookup");
    const bool exists = QByteArray(PQgetvalue(r, 0, 0)) != "0";
    PQclear(r);
    if (!exists) {
        std::fprintf(stderr, "building bench_1e6 (%d rows) ...\n", Rows);
        // Same name function as nameOf(): a multiplicative hash of the id, zero-padded.
        PQclear(ok(PQexec(c, "CREATE TABLE bench_1e6 (id integer PRIMARY KEY, name varchar(24) NOT NULL, note varchar(24), "
                             "price double precision, day date);"
                             "INSERT INTO bench_1e6 SELECT g, 'n' || lpad(((g::numeric * 2654435761) % 4294967291)::text, 10, '0'), "
                             "'Note-' || lpad(g::text, 8, '0'), g * 0.25, date '2000-01-01' + g % 9000 "
                             "FROM generate_series(1, 1000000) g;"
                             "CREATE INDEX bench_1e6_name ON bench_1e6 (name)"),
                   c, "build"));
        PQclear(ok(PQexec(c, "VACUUM ANALYZE bench_1e6"), c, "vacuum"));
    }
    PQfinish(c);
}

// Best of `rounds` runs of `fn`, in µs.
double best(int rounds, const std::function<void()> &fn)
{
    double b = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        fn();
        b = std::min(b, usSince(t0));
    }
    return b;
}

// Best of `rounds` runs of each, the two taking turns, so that a change in the machine's load (other
// programs share it) meets both sides alike.
// Many short rounds: the best of them is the one the machine's other work disturbed least.
constexpr int Rounds = 25;
std::pair<double, double> bestOfBoth(int rounds, const std::function<void()> &ours, const std::function<void()> &raw)
{
    double o = 1e300, r = 1e300;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        ours();
        o = std::min(o, usSince(t0));
        t0 = Clock::now();
        raw();
        r = std::min(r, usSince(t0));
    }
    return {o, r};
}

void report(const char *name, double ours, double baseline)
{
    std::printf("%s: ours=%.0f baseline=%.0f ratio=%.2f\n", name, ours, baseline, ours / baseline);
    std::fflush(stdout);
}

const char *const SelectList = "id, name, note, price, day";

// The Qt values of one row, as the driver hands them out.
QVector<QVariant> qtRow(PGresult *r, int row)
{
    QVector<QVariant> out(PQnfields(r));
    for (int col = 0; col < PQnfields(r); ++col) {
        if (PQgetisnull(r, row, col))
            continue;
        const char *v = PQgetvalue(r, row, col);
        const int len = PQgetlength(r, row, col);
        switch (PQftype(r, col)) {
        case 23: out[col] = QByteArray::fromRawData(v, len).toInt(); break;
        case 20: out[col] = QByteArray::fromRawData(v, len).toLongLong(); break;
        case 701: out[col] = QByteArray::fromRawData(v, len).toDouble(); break;
        case 1082: out[col] = QDate::fromString(QString::fromLatin1(v, len), Qt::ISODate); break;
        default: out[col] = QString::fromUtf8(v, len);
        }
    }
    return out;
}

// Builds the Qt values of the first `rows` rows; returns something that depends on them.
size_t qtRows(PGresult *r, int rows)
{
    size_t n = 0;
    for (int row = 0; row < std::min(rows, PQntuples(r)); ++row)
        n += size_t(qtRow(r, row).value(1).toString().size());
    return n;
}

// The raw side of the open figures: `opens` runs of the first screen as one statement prepared on
// `c`, each result's values built as ours are (and summed into `sink`).
std::function<void()> preparedFirstScreens(PGconn *c, const QByteArray &firstScreen, int opens, volatile size_t &sink)
{
    PQclear(ok(PQprepare(c, "first", firstScreen.constData(), 0, nullptr), c, "prepare"));
    return [c, opens, &sink] {
        for (int i = 0; i < opens; ++i) {
            PGresult *r = ok(PQexecPrepared(c, "first", 0, nullptr, nullptr, nullptr, 0), c, "first");
            sink = sink + qtRows(r, Screen);
            PQclear(r);
        }
    };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString filter = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    auto wanted = [&](const char *name) { return filter.isEmpty() || QString::fromLatin1(name).contains(filter); };
    OwnServer own;
    if (qEnvironmentVariableIsEmpty("PGHOST"))
        own.start();
    ensureTable();
    volatile size_t sink = 0;

    if (wanted("findnearest_pg_1e6")) {
        constexpr int Seeks = 1000;
        QVector<QByteArray> keys;
        for (int i = 0; i < Seeks; ++i)
            keys << nameOf(QRandomGenerator::global()->bounded(1, Rows + 1)).left(8).toUtf8();
        auto conn = connectPostgres(aliasParams());
        auto cur = conn->openTable(QString::fromLatin1(Table), {{QStringLiteral("name")}, {}, false, {}}, true);
        const double ours = best(5, [&] {
            for (const QByteArray &k : keys) {
                cur->seek({QString::fromLatin1(k)}, SeekMode::Nearest);
                sink = sink + size_t(cur->current().value(1).toString().size());
            }
        });
        PGconn *c = rawConnect("vandra_bench");
        PQclear(ok(PQprepare(c, "seek", QByteArray("SELECT ") .append(SelectList).append(" FROM bench_1e6 WHERE name >= $1 ORDER BY name, id LIMIT ")
                                           .append(QByteArray::number(Window)).constData(), 1, nullptr), c, "prepare"));
        const double baseline = best(5, [&] {
            for (const QByteArray &k : keys) {
                const char *v[] = {k.constData()};
                PGresult *r = ok(PQexecPrepared(c, "seek", 1, v, nullptr, nullptr, 0), c, "seek");
                sink = sink + qtRows(r, 1);
                PQclear(r);
            }
        });
        PQfinish(c);
        report("findnearest_pg_1e6", ours, baseline);
    }

    const QByteArray firstScreen = QByteArray("SELECT ").append(SelectList).append(" FROM bench_1e6 ORDER BY name, id LIMIT ")
                                       .append(QByteArray::number(Screen));
    auto readScreen = [&](Cursor &cur) {
        int n = 0;
        for (bool on = cur.first(); on && n < Screen; on = cur.next(), ++n)
            sink = sink + size_t(cur.current().value(1).toString().size());
    };
    if (wanted("open_first_screen_pg_1e6")) {
        constexpr int Opens = 50;
        const auto ourRound = [&] {
            for (int i = 0; i < Opens; ++i) {
                auto conn = connectPostgres(aliasParams());
                auto cur = conn->openTable(QString::fromLatin1(Table), {{QStringLiteral("name")}, {}, false, {}}, true);
                readScreen(*cur);
            }
        };
        const auto rawRound = [&] {
            for (int i = 0; i < Opens; ++i) {
                // One statement per connection: sent as it is (a prepare first would cost a round
                // trip the driver does not make).
                PGconn *c = rawConnect("vandra_bench");
                PGresult *r = ok(PQexecParams(c, firstScreen.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0), c, "first");
                sink = sink + qtRows(r, Screen);
                PQclear(r);
                PQfinish(c);
            }
        };
        const auto [ours, baseline] = bestOfBoth(7, ourRound, rawRound);
        report("open_first_screen_pg_1e6", ours, baseline);
    }

    if (wanted("open_table_first_screen_pg_1e6")) {
        constexpr int Opens = 50;
        auto conn = connectPostgres(aliasParams());
        const auto ourRound = [&] {
            for (int i = 0; i < Opens; ++i) {
                auto cur = conn->openTable(QString::fromLatin1(Table), {{QStringLiteral("name")}, {}, false, {}}, true);
                readScreen(*cur);
            }
        };
        PGconn *c = rawConnect("vandra_bench");
        const auto rawRound = preparedFirstScreens(c, firstScreen, Opens, sink);
        const auto [ours, baseline] = bestOfBoth(Rounds, ourRound, rawRound);
        // The bound for a driver that keeps nothing prepared (a transaction pooler's rule): the same
        // rows as one unnamed statement, parsed and planned each time, against the same baseline.
        const QByteArray unnamedSql = QByteArray("SELECT * FROM bench_1e6 ORDER BY name, id LIMIT ")
                                          .append(QByteArray::number(Screen));
        const auto [unnamed, again] = bestOfBoth(Rounds, [&] {
            for (int i = 0; i < Opens; ++i) {
                PGresult *r = ok(PQexecParams(c, unnamedSql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0), c, "unnamed");
                sink = sink + qtRows(r, Screen);
                PQclear(r);
            }
        }, rawRound);
        PQfinish(c);
        report("open_table_first_screen_pg_1e6", ours, baseline);
        report("open_table_first_screen_pg_1e6_unprepared_bound", unnamed, again);
    }

    if (wanted("open_ttable_first_screen_pg_1e6")) {
        constexpr int Opens = 50;
        TDatabase db;
        db.SetDatabaseName(QStringLiteral("PgBench"));
        db.SetDriverName(QStringLiteral("POSTGRES"));
        QStringList params;
        const auto alias = aliasParams();
        for (auto it = alias.begin(); it != alias.end(); ++it)
            params << it.key() + QLatin1Char('=') + it.value();
        db.SetParams(params);
        db.SetLoginPrompt(false);
        db.Open();
        const auto ourRound = [&] {
            for (int i = 0; i < Opens; ++i) {
                TTable t;
                t.SetDatabaseName(QStringLiteral("PgBench"));
                t.SetTableName(QString::fromLatin1(Table));
                t.SetIndexFieldNames(QStringLiteral("name"));
                t.Open();
                const QList<TField *> fields = {t.FieldByName(QStringLiteral("id")), t.FieldByName(QStringLiteral("name")),
                                                t.FieldByName(QStringLiteral("note")), t.FieldByName(QStringLiteral("price")),
                                                t.FieldByName(QStringLiteral("day"))};
                for (int n = 0; n < Screen && !t.Eof(); ++n, t.Next())
                    for (TField *f : fields)
                        sink = sink + size_t(f->GetValue().isValid());
            }
        };
        PGconn *c = rawConnect("vandra_bench");
        const auto rawRound = preparedFirstScreens(c, firstScreen, Opens, sink);
        const auto [ours, baseline] = bestOfBoth(Rounds, ourRound, rawRound);
        PQfinish(c);
        report("open_ttable_first_screen_pg_1e6", ours, baseline);
    }

    if (wanted("browse_pg_1e6")) {
        constexpr int Browse = 5000;
        auto conn = connectPostgres(aliasParams());
        auto cur = conn->openTable(QString::fromLatin1(Table), {{QStringLiteral("name")}, {}, false, {}}, true);
        const double ours = best(5, [&] {
            int n = 0;
            for (bool on = cur->first(); on && n < Browse; on = cur->next(), ++n)
                sink = sink + size_t(cur->current().value(1).toString().size());
        });
        PGconn *c = rawConnect("vandra_bench");
        const QByteArray sql = QByteArray("SELECT ").append(SelectList).append(" FROM bench_1e6 WHERE (name, id) > ($1, $2) ORDER BY name, id LIMIT ")
                                   .append(QByteArray::number(Window));
        PQclear(ok(PQprepare(c, "next", sql.constData(), 2, nullptr), c, "prepare"));
        const double baseline = best(5, [&] {
            QByteArray name = "", id = "0";
            for (int n = 0; n < Browse; n += Window) {
                const char *v[] = {name.constData(), id.constData()};
                PGresult *r = ok(PQexecPrepared(c, "next", 2, v, nullptr, nullptr, 0), c, "next");
                sink = sink + qtRows(r, Window);
                const int last = PQntuples(r) - 1;
                id = PQgetvalue(r, last, 0);
                name = PQgetvalue(r, last, 1);
                PQclear(r);
            }
        });
        PQfinish(c);
        report("browse_pg_1e6", ours, baseline);
    }
    if (wanted("pg_first_position_1e6")) {
        auto conn = connectPostgres(aliasParams());
        const double ours = best(3, [&] {
            auto cur = conn->openTable(QString::fromLatin1(Table), {{QStringLiteral("name")}, {}, false, {}}, true);
            cur->moveToRecNo(Rows / 2);
            sink = sink + size_t(cur->current().value(1).toString().size());
        });
        PGconn *c = rawConnect("vandra_bench");
        const double baseline = best(3, [&] {
            PGresult *r = ok(PQexec(c, "SELECT id FROM bench_1e6 ORDER BY name, id"), c, "ids");
            sink = sink + size_t(std::atoi(PQgetvalue(r, PQntuples(r) / 2, 0)));
            PQclear(r);
        });
        PQfinish(c);
        report("pg_first_position_1e6", ours, baseline);
    }

    if (wanted("query_first_screen_pg_1e6")) {
        constexpr int Opens = 5;
        const QString sql = QStringLiteral("SELECT %1 FROM bench_1e6").arg(QLatin1String(SelectList));
        auto conn = connectPostgres(aliasParams());
        const auto ourRound = [&] {
            for (int i = 0; i < Opens; ++i) {
                auto q = conn->openQuery(sql, {});
                int n = 0;
                for (bool on = q->first(); on && n < Screen; on = q->next(), ++n)
                    sink = sink + size_t(q->current().value(1).toString().size());
            }
        };
        PGconn *c = rawConnect("vandra_bench");
        const QByteArray sqlUtf8 = sql.toUtf8();
        const QByteArray script = "BEGIN; DECLARE c CURSOR FOR " + sqlUtf8 + "; FETCH " + QByteArray::number(Screen) + " FROM c; COMMIT";
        const auto rawRound = [&] {
            for (int i = 0; i < Opens; ++i) {
                if (!PQsendQuery(c, script.constData()))
                    die("cursor script", c);
                while (PGresult *r = PQgetResult(c)) {
                    if (PQresultStatus(r) == PGRES_TUPLES_OK)
                        sink = sink + qtRows(r, Screen);
                    PQclear(r);
                }
            }
        };
        // Rounds of a few opens each take well under a millisecond: they take turns, as the open
        // figures do.
        const auto [ours, baseline] = bestOfBoth(Rounds, ourRound, rawRound);
        const double singleRow = best(3, [&] {
            for (int i = 0; i < Opens; ++i) {
                if (!PQsendQuery(c, sqlUtf8.constData()) || !PQsetSingleRowMode(c))
                    die("single-row query", c);
                int n = 0;
                while (PGresult *r = PQgetResult(c)) {
                    if (PQresultStatus(r) == PGRES_SINGLE_TUPLE && n < Screen) {
                        sink = sink + qtRows(r, 1);
                        if (++n == Screen) {
                            PGcancel *cancel = PQgetCancel(c);
                            char err[256];
                            PQcancel(cancel, err, sizeof err);
                            PQfreeCancel(cancel);
                        }
                    }
                    PQclear(r);
                }
            }
        });
        PQfinish(c);
        report("query_first_screen_pg_1e6", ours / Opens, baseline / Opens);
        report("query_first_screen_pg_1e6_singlerow", ours / Opens, singleRow / Opens);
    }
    return sink == 42 ? 1 : 0;
}
