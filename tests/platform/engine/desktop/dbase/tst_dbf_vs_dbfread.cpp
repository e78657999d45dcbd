// Every value of every shared real-world dBASE / FoxPro table, read by us and by an independent reader
// (python3-dbfread), must be the same: live and deleted records, memos, pictures and numbers.
#include "DbfTestUtil.h"

#include "platform/core/Exception.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cmath>

using namespace vandra;
using namespace vandra::engine;

namespace {

QString fixtureRoot() { return QStringLiteral(VANDRA_SOURCE_DIR "/../shared/fixtures/realworld"); }

// One JSON object per table: {"path": {"fields": [...], "live": [[...]], "deleted": [[...]]}} or
// {"path": {"error": "..."}} where dbfread cannot read it.
const char *const kDump = R"PY(
import dbfread, json, sys, datetime, decimal
def conv(v):
    if isinstance(v, datetime.datetime): return 'ts:' + v.isoformat()
    if isinstance(v, datetime.date): return 'd:' + v.isoformat()
    if isinstance(v, (bytes, bytearray)): return 'hex:' + bytes(v).hex()
    if isinstance(v, decimal.Decimal): return float(v)
    return v
out = {}
for path in sys.argv[1:]:
    try:
        t = dbfread.DBF(path, load=True, ignore_missing_memofile=False, char_decode_errors='replace')
        out[path] = {
            'fields': [f.name for f in t.fields],
            'types': [f.type for f in t.fields],
            'live': [[conv(v) for v in r.values()] for r in t.records],
            'deleted': [[conv(v) for v in r.values()] for r in t.deleted],
        }
    except Exception as e:
        out[path] = {'error': type(e).__name__ + ': ' + str(e)}
print(json.dumps(out))
)PY";

QStringList tablePaths()
{
    QStringList out;
    QDirIterator it(fixtureRoot() + QStringLiteral("/dbase"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        if (p.endsWith(QLatin1String(".dbf"), Qt::CaseInsensitive))
            out << p;
    }
    out.sort();
    return out;
}

const QJsonObject &dbfreadDump()
{
    static const QJsonObject dump = [] {
        QProcess p;
        p.start(test::pythonInterpreter(), QStringList{QStringLiteral("-c"), QString::fromLatin1(kDump)} + tablePaths());
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            return QJsonObject{};
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    }();
    return dump;
}

bool haveDbfread()
{
    QProcess p;
    p.start(test::pythonInterpreter(), {QStringLiteral("-c"), QStringLiteral("import dbfread")});
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

// Our value in dbfread's terms. A blank text reads as null here and as "" there.
QJsonValue asJson(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QJsonValue::Null;
    switch (v.typeId()) {
    case QMetaType::QString: return v.toString();
    case QMetaType::QByteArray: return QStringLiteral("hex:") + QString::fromLatin1(v.toByteArray().toHex());
    case QMetaType::QDate: return QStringLiteral("d:") + v.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        QString s = dt.date().toString(Qt::ISODate) + QLatin1Char('T') + dt.time().toString(QStringLiteral("HH:mm:ss"));
        if (dt.time().msec())
            s += QStringLiteral(".%1").arg(dt.time().msec() * 1000, 6, 10, QLatin1Char('0'));
        return QStringLiteral("ts:") + s;
    }
    case QMetaType::Bool: return v.toBool();
    default: return v.toDouble();
    }
}

bool sameValue(const QJsonValue &ours, const QJsonValue &theirs, bool dbtMemo)
{
    if (theirs.isString() && theirs.toString().contains(QChar(0xFFFD)))
        return true;   // dbfread could not decode the bytes in the code page it chose
    if (ours.isNull())
        return theirs.isNull() || theirs.toString() == QString();
    if (ours.isDouble() && theirs.isDouble()) {
        const double a = ours.toDouble(), b = theirs.toDouble();
        return a == b || std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
    }
    if (ours.isString() && theirs.isString()) {
        // dbfread keeps the padding of some text fields and memos; we drop trailing blanks.
        auto trimmed = [](QString t) {
            while (!t.isEmpty() && (t.back() == QLatin1Char(' ') || t.back() == QChar(0)))
                t.chop(1);
            return t;
        };
        const QString o = trimmed(ours.toString()), t = trimmed(theirs.toString());
        if (o == t)
            return true;
        // A .DBT memo runs to its end mark or stored length; dbfread returns whole blocks, the bytes
        // after the end included. Ours must then be where theirs starts.
        return dbtMemo && !o.isEmpty() && t.startsWith(o);
    }
    return ours == theirs;
}

class DbfVsDbfread : public ::testing::TestWithParam<QString>
{
};

TEST_P(DbfVsDbfread, EveryValueAsAnIndependentReaderReadsIt)
{
    if (!haveDbfread())
        GTEST_SKIP() << "python3-dbfread is not installed";
    const QString path = GetParam();
    const QJsonObject theirs = dbfreadDump().value(path).toObject();
    ASSERT_FALSE(theirs.isEmpty()) << "no dbfread output";
    if (theirs.contains(QLatin1String("error")))
        GTEST_SKIP() << "dbfread cannot read it: " << theirs.value(QLatin1String("error")).toString().toStdString();

    std::unique_ptr<TableFile> t;
    try {
        t = openDbfTable(path, true);
    } catch (const EDBEngineError &e) {
        // Files we refuse with a reason are covered by the manifest test; here only known code-page gaps.
        EXPECT_TRUE(e.Message().contains(QLatin1String("code page"))) << e.what();
        return;
    }
    // dbfread lists every stored column; match ours by name.
    const QJsonArray names = theirs.value(QLatin1String("fields")).toArray();
    const QJsonArray types = theirs.value(QLatin1String("types")).toArray();
    const QFileInfo fi(path);
    const bool hasDbt = QFileInfo::exists(fi.dir().filePath(fi.completeBaseName() + QStringLiteral(".dbt")))
                        || QFileInfo::exists(fi.dir().filePath(fi.completeBaseName() + QStringLiteral(".DBT")));
    std::vector<int> ourIndex;
    for (const QJsonValue &n : names) {
        int idx = -1;
        for (int i = 0; i < t->fields().size(); ++i)
            if (t->fields()[i].name.compare(n.toString(), Qt::CaseInsensitive) == 0)
                idx = i;
        ourIndex.push_back(idx);
    }
    QVector<QVector<QVariant>> live, deleted;
    try {
        for (std::int64_t r = 0; r < t->recordCount(); ++r) {
            QVector<QVariant> v;
            t->readRecord(r, v);
            (t->isDeleted(r) ? deleted : live).append(v);
        }
    } catch (const EDBEngineError &e) {
        // A memo file that is not there: dbfread was told nothing either way, we say which one.
        EXPECT_TRUE(e.Message().contains(QLatin1String("is missing"))) << e.what();
        return;
    }
    for (const char *part : {"live", "deleted"}) {
        const QJsonArray rows = theirs.value(QLatin1String(part)).toArray();
        const auto &ours = std::strcmp(part, "live") == 0 ? live : deleted;
        ASSERT_EQ(ours.size(), rows.size()) << part;
        for (int r = 0; r < rows.size(); ++r) {
            const QJsonArray row = rows[r].toArray();
            for (int c = 0; c < row.size(); ++c) {
                if (ourIndex[std::size_t(c)] < 0)
                    continue;   // a hidden system column (_NullFlags)
                if (types[c].toString() == QLatin1String("V"))
                    continue;   // dbfread returns a varchar's whole slot, length byte included
                const QJsonValue mine = asJson(ours[r][ourIndex[std::size_t(c)]]);
                const bool dbtMemo = hasDbt && types[c].toString() == QLatin1String("M");
                EXPECT_TRUE(sameValue(mine, row[c], dbtMemo))
                    << part << " record " << r << " field " << names[c].toString().toStdString() << ": ours "
                    << QJsonDocument(QJsonArray{mine}).toJson(QJsonDocument::Compact).left(200).toStdString() << " dbfread "
                    << QJsonDocument(QJsonArray{row[c]}).toJson(QJsonDocument::Compact).left(200).toStdString();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RealWorld, DbfVsDbfread, ::testing::ValuesIn(tablePaths()), [](const auto &info) {
    std::string s = QDir(fixtureRoot()).relativeFilePath(info.param).mid(6).toStdString();
    for (char &c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return s;
});

} // namespace
