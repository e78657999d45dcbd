// The POSTGRES driver through the fronts a server usually has: three databases of one program that
// interleave a walk, seeks and a posted edit (in the pooled run through pgbouncer in transaction mode
// with two server connections, where every transaction may land on another one), and a read-only
// streaming replica that reads and refuses a post with the server's own message.
#include "PgFixture.h"

#include "platform/data/Database.h"
#include "platform/data/Query.h"
#include "platform/data/Table.h"

#include <QElapsedTimer>

using vandra::test::pg::PgTest;

namespace {

constexpr int Parts = 600;

// Names in an order unlike the ids: p0000, p0037, ... (37 is prime to 600, so every name is taken).
QString partName(int id) { return QStringLiteral("p%1").arg((id * 37) % Parts, 4, 10, QLatin1Char('0')); }

QStringList databaseParams(const QMap<QString, QString> &params)
{
    QStringList out;
    for (auto it = params.begin(); it != params.end(); ++it)
        out << it.key() + QLatin1Char('=') + it.value();
    return out;
}

class Database
{
public:
    Database(const QString &name, const QMap<QString, QString> &params)
    {
        db.SetDatabaseName(name);
        db.SetDriverName(QStringLiteral("POSTGRES"));
        db.SetParams(databaseParams(params));
        db.SetLoginPrompt(false);
        db.Open();
    }
    TDatabase db;
};

} // namespace

// Regression: through a transaction pooler the driver's named prepared statements met their own
// names on another server connection ("prepared statement \"vandra_1\" already exists") and its
// session settings were lost, so a program with three databases failed part of its steps.
TEST_F(PgTest, ThreeDatabasesInterleaveAWalkSeeksAndAPostedEdit)
{
    admin->execSql(QStringLiteral("CREATE TABLE %1.parts (id integer PRIMARY KEY, name varchar(20) NOT NULL, qty integer);"
                                  "CREATE INDEX parts_name ON %1.parts (name);"
                                  "INSERT INTO %1.parts SELECT g, 'p' || lpad(((g * 37) % %2)::text, 4, '0'), g "
                                  "FROM generate_series(0, %2 - 1) g")
                       .arg(schema).arg(Parts),
                   {});
    Database walking(QStringLiteral("pg_walk"), params()), seeking(QStringLiteral("pg_seek"), params()),
        editing(QStringLiteral("pg_edit"), params());
    TTable walk, seek, edit;
    walk.SetDatabaseName(QStringLiteral("pg_walk"));
    seek.SetDatabaseName(QStringLiteral("pg_seek"));
    edit.SetDatabaseName(QStringLiteral("pg_edit"));
    for (TTable *t : {&walk, &seek, &edit}) {
        t->SetTableName(QStringLiteral("parts"));
        t->SetIndexFieldNames(QStringLiteral("name"));
        t->Open();
    }

    QStringList sorted;
    for (int id = 0; id < Parts; ++id)
        sorted << partName(id);
    sorted.sort();
    QStringList walked;
    walk.First();
    int step = 0;
    // Nine steps a round: three stretches of the walk, each followed by a seek and an edit posted on
    // the other databases, across the walk's fetch windows.
    for (int round = 0; round < 3; ++round) {
        for (int stretch = 0; stretch < 3; ++stretch, ++step) {
            SCOPED_TRACE(step);
            for (int i = 0; i < 60 && !walk.Eof(); ++i, walk.Next())
                walked << walk.FieldByName(QStringLiteral("name"))->AsString();

            const int target = (step * 53 + 11) % Parts;
            // A key between two names: the nearest is the next name up.
            const QString key = partName(target) + QLatin1Char('a');
            seek.FindNearest({key});
            const auto next = std::upper_bound(sorted.begin(), sorted.end(), key);
            ASSERT_FALSE(seek.Eof());
            EXPECT_EQ(seek.FieldByName(QStringLiteral("name"))->AsString(), next == sorted.end() ? QString() : *next);

            ASSERT_TRUE(edit.Locate(QStringLiteral("id"), target, {}));
            edit.Edit();
            edit.FieldByName(QStringLiteral("qty"))->SetAsInteger(-target);
            edit.Post();
            EXPECT_EQ(edit.FieldByName(QStringLiteral("qty"))->AsInteger(), -target);
            EXPECT_EQ(psql(QStringLiteral("SELECT qty FROM parts WHERE id = %1").arg(target)), QString::number(-target))
                << "the edit is on the server";
        }
    }
    EXPECT_EQ(walked, sorted.mid(0, walked.size())) << "the walk kept its order while the others worked";
    EXPECT_EQ(walked.size(), 9 * 60);

    // The walking database sees the edits of the editing one.
    walk.Refresh();
    ASSERT_TRUE(walk.Locate(QStringLiteral("id"), 11, {}));
    EXPECT_EQ(walk.FieldByName(QStringLiteral("qty"))->AsInteger(), -11);
    // And a query on it streams while the others go on posting.
    TQuery q;
    q.SetDatabaseName(QStringLiteral("pg_seek"));
    q.SetSQLText(QStringLiteral("SELECT id, qty FROM parts WHERE qty < 0 ORDER BY id"));
    q.Open();
    edit.Locate(QStringLiteral("id"), 1, {});
    edit.Edit();
    edit.FieldByName(QStringLiteral("qty"))->SetAsInteger(-1);
    edit.Post();
    EXPECT_EQ(q.RecordCount(), 9) << "the query reads the rows as they were when it opened";
    QList<int> edited;
    for (int s = 0; s < 9; ++s)
        edited << (s * 53 + 11) % Parts;
    q.Last();
    EXPECT_EQ(q.FieldByName(QStringLiteral("id"))->AsInteger(), *std::max_element(edited.begin(), edited.end()));
}

// Reading works on a read-only replica (tables and queries), and a post is refused with the server's
// own message, leaving the record as it was on the server and the dataset able to go on.
TEST_F(PgTest, AReplicaReadsAndRefusesAPostWithTheServersMessage)
{
    if (!qEnvironmentVariableIsSet("VANDRA_PG_REPLICA_PORT")) {
        if (qEnvironmentVariableIsSet("CI"))
            FAIL() << "No replica beside the test server: VANDRA_PG_REPLICA_PORT is unset";
        GTEST_SKIP() << "No replica beside the test server (scripts/pg-test-server.sh starts one)";
    }
    admin->execSql(QStringLiteral("CREATE TABLE %1.towns (id integer PRIMARY KEY, name varchar(20)); CREATE INDEX towns_name ON %1.towns (name);"
                                  "INSERT INTO %1.towns VALUES (1, 'Aarhus'), (2, 'Bergen'), (3, 'Cork')")
                       .arg(schema),
                   {});
    // Wait until the replica has replayed the primary's changes (the role, its schema and the table).
    auto lsn = admin->openQuery(QStringLiteral("SELECT pg_current_wal_lsn()::text"), {});
    ASSERT_TRUE(lsn->first());
    auto replicaParams = params();
    replicaParams.insert(QStringLiteral("PORT"), qEnvironmentVariable("VANDRA_PG_REPLICA_PORT"));
    auto probeParams = vandra::test::pg::directServerParams();
    probeParams.insert(QStringLiteral("PORT"), qEnvironmentVariable("VANDRA_PG_REPLICA_PORT"));
    auto probe = vandra::engine::connectPostgres(probeParams);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        auto caughtUp = probe->openQuery(QStringLiteral("SELECT pg_last_wal_replay_lsn() >= ?::pg_lsn"), {lsn->current()[0]});
        ASSERT_TRUE(caughtUp->first());
        if (caughtUp->current()[0].toBool())
            break;
        ASSERT_LT(clock.elapsed(), 30000) << "the replica did not catch up";
    }

    Database replica(QStringLiteral("pg_replica"), replicaParams);
    TQuery q;
    q.SetDatabaseName(QStringLiteral("pg_replica"));
    q.SetSQLText(QStringLiteral("SELECT name, pg_is_in_recovery() AS standby FROM towns ORDER BY id"));
    q.Open();
    EXPECT_TRUE(q.FieldByName(QStringLiteral("standby"))->AsBoolean()) << "this is the replica";
    QStringList names;
    for (; !q.Eof(); q.Next())
        names << q.FieldByName(QStringLiteral("name"))->AsString();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Aarhus"), QStringLiteral("Bergen"), QStringLiteral("Cork")}));

    TTable t;
    t.SetDatabaseName(QStringLiteral("pg_replica"));
    t.SetTableName(QStringLiteral("towns"));
    t.SetIndexFieldNames(QStringLiteral("name"));
    t.Open();
    t.Last();
    EXPECT_EQ(t.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("Cork"));
    ASSERT_TRUE(t.Locate(QStringLiteral("id"), 2, {}));
    t.Edit();
    t.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("Bruges"));
    try {
        t.Post();
        ADD_FAILURE() << "the replica took a post";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("cannot execute UPDATE in a read-only transaction"))) << e.what();
    }
    EXPECT_EQ(t.State(), dsEdit) << "the edit is still there to correct or cancel";
    t.Cancel();
    EXPECT_EQ(t.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("Bergen"));
    EXPECT_EQ(psql(QStringLiteral("SELECT name FROM towns WHERE id = 2")), QStringLiteral("Bergen")) << "nothing half-done";
    t.First();
    EXPECT_EQ(t.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("Aarhus")) << "the table goes on reading";
}
