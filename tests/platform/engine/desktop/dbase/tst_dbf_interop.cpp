// Interoperability with independent programs: tables we write are read by python3-dbfread, tables
// python3-dbf writes are read by us.
#include "DbfTestUtil.h"

#include "platform/core/Exception.h"
#include "support/TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace vandra;
using namespace vandra::engine;

namespace {

// Runs a Python script with arguments; returns its standard output, or fails the test.
QByteArray runPython(const QString &script, const QStringList &args)
{
    QProcess p;
    p.start(test::pythonInterpreter(), QStringList{QStringLiteral("-c"), script} + args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "python failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return p.readAllStandardOutput();
}

bool havePythonModule(const char *module)
{
    QProcess p;
    p.start(test::pythonInterpreter(), {QStringLiteral("-c"), QStringLiteral("import %1").arg(QLatin1String(module))});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

FieldDesc fd(const char *name, TFieldType t, int size = 0, int precision = 0)
{
    FieldDesc f;
    f.name = QString::fromLatin1(name);
    f.type = t;
    f.size = size;
    f.precision = precision;
    return f;
}

const char *const kDbfreadDump = R"PY(
import dbfread, json, sys, datetime
t = dbfread.DBF(sys.argv[1], load=True)
def conv(v):
    if isinstance(v, (datetime.date, datetime.datetime)): return v.isoformat()
    if isinstance(v, bytes): return 'hex:' + v.hex()
    return v
out = {
  'fields': [[f.name, f.type, f.length, f.decimal_count] for f in t.fields],
  'encoding': t.encoding,
  'records': [[conv(v) for v in r.values()] for r in t.records],
  'deleted': [[conv(v) for v in r.values()] for r in t.deleted],
}
print(json.dumps(out))
)PY";

TEST(DbfInterop, DbfreadReadsWhatWeWrite)
{
    if (!havePythonModule("dbfread"))
        GTEST_SKIP() << "python3-dbfread is not installed";
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("sales.dbf"));
    createDbfTable(path, TableDesc{{}, {fd("NAME", ftString, 20), fd("QTY", ftSmallint), fd("TOTAL", ftInteger),
                                        fd("RATE", ftFloat, 12, 4), fd("PRICE", ftCurrency), fd("OK", ftBoolean),
                                        fd("DAY", ftDate), fd("NOTES", ftMemo), fd("DATA", ftBlob)}, {}});
    {
        auto t = openDbfTable(path);
        t->appendRecord({QStringLiteral("Zoë"), 12, -7654321, 2.5, 19.99, true, QDate(2023, 7, 14),
                         QStringLiteral("first\r\nmemo"), QByteArray("\x01\x02\x03", 3)});
        t->appendRecord({QStringLiteral("gone"), 1, 1, 0.125, 0.0, false, QDate(1900, 1, 1), QString(600, QLatin1Char('m')),
                         QVariant()});
        t->appendRecord(QVector<QVariant>(9));
        t->deleteRecord(1);
        t->flush();
    }
    const QJsonObject out = QJsonDocument::fromJson(runPython(QString::fromLatin1(kDbfreadDump), {path})).object();
    ASSERT_FALSE(out.isEmpty());
    const QJsonArray fields = out.value("fields").toArray();
    const QStringList expectedFields = {"NAME C 20 0", "QTY N 6 0", "TOTAL N 11 0", "RATE F 12 4", "PRICE N 20 4",
                                        "OK L 1 0", "DAY D 8 0", "NOTES M 10 0", "DATA B 10 0"};
    ASSERT_EQ(fields.size(), expectedFields.size());
    for (int i = 0; i < fields.size(); ++i) {
        const QJsonArray f = fields[i].toArray();
        EXPECT_EQ(QStringLiteral("%1 %2 %3 %4").arg(f[0].toString(), f[1].toString()).arg(f[2].toInt()).arg(f[3].toInt()).toStdString(),
                  expectedFields[i].toStdString());
    }
    EXPECT_EQ(out.value("encoding").toString(), QStringLiteral("cp1252"));

    const QJsonArray live = out.value("records").toArray();
    ASSERT_EQ(live.size(), 2);
    const QJsonArray r0 = live[0].toArray();
    EXPECT_EQ(r0[0].toString(), QStringLiteral("Zoë"));
    EXPECT_EQ(r0[1].toInt(), 12);
    EXPECT_EQ(r0[2].toInt(), -7654321);
    EXPECT_DOUBLE_EQ(r0[3].toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(r0[4].toDouble(), 19.99);
    EXPECT_TRUE(r0[5].toBool());
    EXPECT_EQ(r0[6].toString(), QStringLiteral("2023-07-14"));
    EXPECT_EQ(r0[7].toString(), QStringLiteral("first\r\nmemo"));
    EXPECT_EQ(r0[8].toString(), QStringLiteral("hex:010203"));
    // The all-null record: blanks that dbfread reads as empty values.
    const QJsonArray r2 = live[1].toArray();
    EXPECT_EQ(r2[0].toString(), QString());
    for (int i : {1, 2, 3, 4, 5, 6})
        EXPECT_TRUE(r2[i].isNull()) << i;

    const QJsonArray deleted = out.value("deleted").toArray();
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted[0].toArray()[0].toString(), QStringLiteral("gone"));
    EXPECT_EQ(deleted[0].toArray()[7].toString(), QString(600, QLatin1Char('m')));
}

const char *const kDbfWrite = R"PY(
import dbf, datetime, sys, os
os.chdir(sys.argv[1])
t = dbf.Table('people.dbf', 'name C(20); age N(3,0); salary N(10,2); birth D; ok L; note M', dbf_type='db3', codepage='cp1252')
t.open(dbf.READ_WRITE)
t.append(('Alice', 30, 1234.5, datetime.date(1990, 5, 17), True, 'likes tea'))
t.append(('Bj\u00f8rn', -4, None, None, False, ''))
t.append(('Gone', 1, 2.25, datetime.date(2001, 1, 1), None, 'x' * 700))
dbf.delete(t[2])
t.close()
t = dbf.Table('fox.dbf', 'id I; price Y; stamp T; d B; name C(10) null; memo M', dbf_type='vfp')
t.open(dbf.READ_WRITE)
t.append((7, 12.25, datetime.datetime(2021, 3, 4, 5, 6, 7), 2.5, 'abc', 'fox memo'))
t.append((8, -1, None, -0.125, None, None))
t.close()
)PY";

TEST(DbfInterop, WeReadWhatPythonDbfWrites)
{
    if (!havePythonModule("dbf"))
        GTEST_SKIP() << "python3-dbf is not installed";
    test::TempDir dir;
    runPython(QString::fromLatin1(kDbfWrite), {dir.path()});

    auto people = openDbfTable(dir.file(QStringLiteral("people.dbf")), true);
    const QStringList names = {"NAME", "AGE", "SALARY", "BIRTH", "OK", "NOTE"};
    const QVector<TFieldType> types = {ftString, ftSmallint, ftFloat, ftDate, ftBoolean, ftMemo};
    ASSERT_EQ(people->fields().size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(people->fields()[i].name, names[i]);
        EXPECT_EQ(people->fields()[i].type, types[i]) << i;
    }
    const auto rows = test::readAll(*people);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], (QVector<QVariant>{QStringLiteral("Alice"), 30, 1234.5, QDate(1990, 5, 17), true, QStringLiteral("likes tea")}));
    EXPECT_EQ(rows[1][0], QVariant(QStringLiteral("Bjørn")));
    EXPECT_EQ(rows[1][1], QVariant(-4));
    EXPECT_FALSE(rows[1][2].isValid());
    EXPECT_FALSE(rows[1][3].isValid());
    EXPECT_EQ(rows[1][4], QVariant(false));
    EXPECT_EQ(rows[2][5], QVariant(QString(700, QLatin1Char('x'))));
    EXPECT_FALSE(people->isDeleted(0));
    EXPECT_TRUE(people->isDeleted(2));

    auto fox = openDbfTable(dir.file(QStringLiteral("fox.dbf")), true);
    const QVector<TFieldType> foxTypes = {ftInteger, ftCurrency, ftDateTime, ftFloat, ftString, ftMemo};
    ASSERT_EQ(fox->fields().size(), foxTypes.size()) << "_NullFlags stays hidden";
    for (int i = 0; i < foxTypes.size(); ++i)
        EXPECT_EQ(fox->fields()[i].type, foxTypes[i]) << i;
    const auto frows = test::readAll(*fox);
    ASSERT_EQ(frows.size(), 2);
    EXPECT_EQ(frows[0], (QVector<QVariant>{7, 12.25, QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)), 2.5, QStringLiteral("abc"),
                                           QStringLiteral("fox memo")}));
    EXPECT_EQ(frows[1][0], QVariant(8));
    EXPECT_EQ(frows[1][1], QVariant(-1.0));
    EXPECT_FALSE(frows[1][2].isValid());
    EXPECT_EQ(frows[1][3], QVariant(-0.125));
    EXPECT_FALSE(frows[1][4].isValid()) << "null through _NullFlags";
}

// Writing into a FoxPro table someone else made keeps it readable by them.
TEST(DbfInterop, UpdatesToAPythonDbfTableReadBackInDbfread)
{
    if (!havePythonModule("dbf") || !havePythonModule("dbfread"))
        GTEST_SKIP() << "python3-dbf or python3-dbfread is not installed";
    test::TempDir dir;
    runPython(QString::fromLatin1(kDbfWrite), {dir.path()});
    const QString path = dir.file(QStringLiteral("people.dbf"));
    {
        auto t = openDbfTable(path);
        t->updateRecord(1, {QStringLiteral("Bob"), 41, 10.75, QDate(1980, 2, 29), true, QStringLiteral("new memo")});
        t->appendRecord({QStringLiteral("Carol"), 5, QVariant(), QVariant(), QVariant(), QVariant()});
    }
    const QJsonObject out = QJsonDocument::fromJson(runPython(QString::fromLatin1(kDbfreadDump), {path})).object();
    const QJsonArray live = out.value("records").toArray();
    ASSERT_EQ(live.size(), 3);
    EXPECT_EQ(live[1].toArray()[0].toString(), QStringLiteral("Bob"));
    EXPECT_EQ(live[1].toArray()[3].toString(), QStringLiteral("1980-02-29"));
    EXPECT_EQ(live[1].toArray()[5].toString(), QStringLiteral("new memo"));
    EXPECT_EQ(live[2].toArray()[0].toString(), QStringLiteral("Carol"));
    EXPECT_EQ(out.value("deleted").toArray().size(), 1);
}

} // namespace
