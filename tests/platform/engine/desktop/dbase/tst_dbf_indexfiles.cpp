// dBASE .NDX / .MDX and FoxPro .CDX index files: every tag of the real-world files walks its table in
// key order, the tags stay true through appends, updates and deletes (in place, with node splits), a
// table created with indexes gets a production .MDX, key expressions order as dBASE evaluates them,
// and what cannot be kept true leaves the table read-only with a message naming the file.
//
// The expected orders are computed here from the records themselves (field values padded as dBASE
// stores them, compared as bytes, numbers and dates by value), never by the evaluator under test.
// python3-dbf reads no .MDX/.CDX index, so there is no outside reader for these files.
#include "DbfTestUtil.h"
#include "support/EngineDescs.h"

#include "platform/core/Exception.h"
#include "platform/core/FileLayer.h"
#include "platform/engine/TableSidecar.h"
#include "platform/engine/desktop/dbase/DbfFormat.h"
#include "support/TempDir.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <functional>
#include <numeric>
#include <set>

using namespace vandra;
using namespace vandra::engine;

namespace {

using vandra::test::field;
using vandra::test::index;

using Record = QVector<QVariant>;

QString fixtureRoot() { return QStringLiteral(VANDRA_SOURCE_DIR "/../shared/fixtures/realworld/dbase"); }

// Copies a fixture table and every file of its base name into `dir`; returns the table's path there.
QString copyTable(const QString &fixture, const test::TempDir &dir)
{
    const QFileInfo fi(fixtureRoot() + QLatin1Char('/') + fixture);
    for (const QString &entry : fi.dir().entryList(QDir::Files))
        if (QFileInfo(entry).completeBaseName().compare(fi.completeBaseName(), Qt::CaseInsensitive) == 0)
            fs::atomicWrite(dir.file(entry), fs::readFile(fi.dir().filePath(entry)));
    return dir.file(fi.fileName());
}

int column(const TableFile &t, const QString &name)
{
    for (int i = 0; i < t.fields().size(); ++i)
        if (t.fields()[i].name.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// A key as the test sees it: text fields padded to their width and joined (upper-cased for a
// case-insensitive index), or one number, date or boolean.
struct TestKey {
    bool null = false;
    QByteArray text;
    double number = 0;
    bool isText = true;
};

int compareKeys(const TestKey &a, const TestKey &b)
{
    if (a.null || b.null)
        return a.null == b.null ? 0 : (a.null ? -1 : 1);
    if (a.isText)
        return a.text < b.text ? -1 : (b.text < a.text ? 1 : 0);
    return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
}

TestKey plainKey(const TableFile &t, const IndexDesc &ix, const Record &r)
{
    TestKey k;
    const QStringList names = ix.fieldList();
    for (const QString &n : names) {
        const int c = column(t, n);
        const FieldDesc &f = t.fields()[c];
        const QVariant v = r[c];
        switch (f.type) {
        case ftString: {
            QString s = v.toString().leftJustified(f.size, QLatin1Char(' '), true);
            if (ix.options.testFlag(ixCaseInsensitive))
                s = s.toUpper();
            k.text += s.toLatin1();
            break;
        }
        case ftDate:
            k.isText = false;
            k.number = v.isNull() ? 0 : double(v.toDate().toJulianDay());
            break;
        case ftBoolean:
            k.text = v.toBool() ? "T" : "F";
            break;
        default:
            k.isText = false;
            k.number = v.toDouble();
            break;
        }
    }
    return k;
}

struct Walk {
    std::vector<std::int64_t> recNos;
    QString error;
};

// The tag's entries from first to last, checked against last-to-first, count() and collect().
Walk walkTag(TableFile &t, const QString &name)
{
    Walk w;
    auto order = t.openIndex(name);
    if (!order) {
        w.error = QStringLiteral("openIndex(%1) gave no order").arg(name);
        return w;
    }
    for (bool ok = order->first(); ok && w.recNos.size() < 10000000; ok = order->next())
        w.recNos.push_back(order->recNo());
    std::vector<std::int64_t> back;
    for (bool ok = order->last(); ok && back.size() < 10000000; ok = order->prior())
        back.push_back(order->recNo());
    std::reverse(back.begin(), back.end());
    std::vector<std::int64_t> collected;
    order->collect(collected);
    if (back != w.recNos)
        w.error = QStringLiteral("walking back gives another order");
    else if (collected != w.recNos)
        w.error = QStringLiteral("collect() gives another order");
    else if (order->count() != std::int64_t(w.recNos.size()))
        w.error = QStringLiteral("count() %1, walked %2").arg(order->count()).arg(w.recNos.size());
    return w;
}

// Checks that `walked` holds each of `expected` exactly once and in key order.
void expectKeyOrder(const std::vector<std::int64_t> &walked, std::vector<std::int64_t> expected,
                    const std::function<TestKey(std::int64_t)> &keyOf, bool descending, const QString &what)
{
    SCOPED_TRACE(what.toStdString());
    std::vector<std::int64_t> a = walked, b = expected;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    ASSERT_EQ(a, b) << "the index does not hold each record exactly once";
    for (std::size_t i = 1; i < walked.size(); ++i) {
        int c = compareKeys(keyOf(walked[i - 1]), keyOf(walked[i]));
        if (descending)
            c = -c;
        ASSERT_LE(c, 0) << "entries " << i - 1 << " and " << i << " (records " << walked[i - 1] << ", " << walked[i]
                        << ") are out of key order";
    }
}

// Every tag of the table whose key the test can compute: plain fields, and the FOR tags of rooms.cdx
// (roomname FOR TRIM(UPPER(facility))==<the tag's name>). Returns how many tags were checked.
int checkEveryTag(TableFile &t, const QString &context)
{
    QVector<Record> records = test::readAll(t);
    std::vector<bool> deleted;
    for (std::int64_t r = 0; r < t.recordCount(); ++r)
        deleted.push_back(t.isDeleted(r));
    int checked = 0;
    for (const IndexDesc &ix : t.indexes()) {
        const QString what = context + QStringLiteral(" tag ") + ix.name;
        auto order = t.openIndex(ix.name);
        if (!order)
            continue;   // kept in the sidecar
        const Walk w = walkTag(t, ix.name);
        EXPECT_TRUE(w.error.isEmpty()) << what.toStdString() << ": " << w.error.toStdString();
        std::vector<std::int64_t> all;
        if (!ix.fields.isEmpty()) {
            std::set<QByteArray> seen;
            for (std::int64_t r = 0; r < t.recordCount(); ++r)
                all.push_back(r);
            if (ix.options.testFlag(ixUnique)) {
                // A unique index holds one record of each key.
                std::vector<std::int64_t> firsts;
                std::set<std::pair<bool, std::pair<QByteArray, double>>> keys;
                for (std::int64_t r : all) {
                    const TestKey k = plainKey(t, ix, records[int(r)]);
                    if (keys.insert({k.null, {k.text, k.number}}).second)
                        firsts.push_back(r);
                }
                EXPECT_EQ(w.recNos.size(), firsts.size()) << what.toStdString() << ": one entry per key";
                all.clear();
                for (std::int64_t r : w.recNos)
                    all.push_back(r);
            }
            expectKeyOrder(w.recNos, all, [&](std::int64_t r) { return plainKey(t, ix, records[int(r)]); },
                           ix.options.testFlag(ixDescending), what);
            ++checked;
        } else if (ix.expression.contains(QLatin1String("TRIM(UPPER(facility))"))) {
            const int facility = column(t, QStringLiteral("facility")), room = column(t, QStringLiteral("roomname"));
            for (std::int64_t r = 0; r < t.recordCount(); ++r)
                if (records[int(r)][facility].toString().trimmed().toUpper() == ix.name)
                    all.push_back(r);
            expectKeyOrder(w.recNos, all,
                           [&](std::int64_t r) {
                               TestKey k;
                               k.text = records[int(r)][room].toString().leftJustified(t.fields()[room].size, QLatin1Char(' ')).toLatin1();
                               return k;
                           },
                           false, what);
            ++checked;
        }
    }
    return checked;
}

struct IndexFixture {
    const char *table;   // under the fixture root
    int tags;            // tags the test can check
};
void PrintTo(const IndexFixture &f, std::ostream *os) { *os << f.table; }

class RealWorldIndexes : public ::testing::TestWithParam<IndexFixture>
{
};

std::string fixtureName(const ::testing::TestParamInfo<IndexFixture> &info)
{
    QString n = QFileInfo(QLatin1String(info.param.table)).fileName();
    n.replace(QLatin1Char('.'), QLatin1Char('_')).replace(QLatin1Char('-'), QLatin1Char('_'));
    return n.toStdString();
}

// Random values for the fields a table's tags are on, unique where a unique tag needs it.
class Mutator
{
public:
    explicit Mutator(const TableFile &t) : m_t(t)
    {
        for (const IndexDesc &ix : t.indexes())
            for (const QString &n : ix.fieldList()) {
                const int c = column(t, n);
                if (c >= 0) {
                    m_keyed.insert(c);
                    if (ix.options.testFlag(ixUnique))
                        m_unique.insert(c);
                }
            }
        if (column(t, QStringLiteral("facility")) >= 0)
            m_keyed.insert(column(t, QStringLiteral("facility")));
    }

    Record mutate(Record r)
    {
        ++m_counter;
        for (int c : m_keyed) {
            const FieldDesc &f = m_t.fields()[c];
            const bool unique = m_unique.count(c) > 0;
            if (f.name.compare(QLatin1String("facility"), Qt::CaseInsensitive) == 0) {
                static const char *const kinds[] = {"Audio", "FILM", "main", "Other", ""};
                r[c] = QLatin1String(kinds[m_rng.bounded(5)]);
                continue;
            }
            switch (f.type) {
            case ftString: {
                if (unique) {
                    r[c] = (QStringLiteral("U") + QString::number(m_counter, 36)).left(f.size);
                    break;
                }
                QString s;
                const int n = 1 + int(m_rng.bounded(quint32(std::min(f.size, 9))));
                for (int i = 0; i < n; ++i)
                    s += QChar(m_rng.bounded(3) == 0 ? 'a' + int(m_rng.bounded(26)) : 'A' + int(m_rng.bounded(26)));
                r[c] = s;
                break;
            }
            case ftSmallint: case ftInteger: case ftWord:
                r[c] = unique ? 50000 + m_counter : int(m_rng.bounded(2000)) - (f.type == ftWord ? 0 : 1000);
                break;
            case ftFloat: case ftCurrency: case ftBCD: {
                const int digits = f.size > 0 ? std::max(1, f.size - f.precision - 2) : 6;
                const double limit = std::min(1e6, std::pow(10.0, digits) - 1);
                r[c] = unique ? double(m_counter) : std::round((m_rng.generateDouble() * 2 - 1) * limit * 100) / 100;
                break;
            }
            case ftDate:
                r[c] = QDate(1990, 1, 1).addDays(qint64(m_rng.bounded(15000)));
                break;
            case ftBoolean:
                r[c] = m_rng.bounded(2) == 1;
                break;
            default:
                break;
            }
        }
        return r;
    }

private:
    const TableFile &m_t;
    std::set<int> m_keyed, m_unique;
    int m_counter = 0;
    QRandomGenerator m_rng{11};
};

} // namespace

// Each tag of each real-world index file walks the records in the order of a sort by its key, the
// same forwards and backwards, and with count() and collect() agreeing.
TEST_P(RealWorldIndexes, EveryTagWalksTheTableInKeyOrder)
{
    const IndexFixture &f = GetParam();
    if (!QFileInfo::exists(fixtureRoot() + QLatin1Char('/') + QLatin1String(f.table)))
        GTEST_SKIP() << "fixture missing";
    test::TempDir dir;
    auto t = openDbfTable(copyTable(QLatin1String(f.table), dir), true);
    EXPECT_EQ(checkEveryTag(*t, QStringLiteral("as found")), f.tags);
}

// Appends, updates and deletes through the codec keep every tag true: after them, reopened from disk,
// each tag holds each record once, in key order. Hundreds of appends split nodes on every level.
TEST_P(RealWorldIndexes, WritesKeepEveryTagTrue)
{
    const IndexFixture &f = GetParam();
    if (!QFileInfo::exists(fixtureRoot() + QLatin1Char('/') + QLatin1String(f.table)))
        GTEST_SKIP() << "fixture missing";
    test::TempDir dir;
    const QString path = copyTable(QLatin1String(f.table), dir);
    {
        auto t = openDbfTable(path, false);
        ASSERT_FALSE(t->isReadOnly()) << t->readOnlyReason().toStdString();
        ASSERT_GT(t->recordCount(), 0);
        Mutator m(*t);
        QRandomGenerator rng(5);
        Record r;
        const std::int64_t original = t->recordCount();
        for (int i = 0; i < 400; ++i) {
            t->readRecord(std::int64_t(rng.bounded(quint32(original))), r);
            t->appendRecord(m.mutate(r));
        }
        for (int i = 0; i < 150; ++i) {
            const auto recNo = std::int64_t(rng.bounded(quint32(t->recordCount())));
            t->readRecord(recNo, r);
            t->updateRecord(recNo, m.mutate(r));
        }
        for (int i = 0; i < 60; ++i)
            t->deleteRecord(std::int64_t(rng.bounded(quint32(t->recordCount()))));
        EXPECT_EQ(checkEveryTag(*t, QStringLiteral("after writes")), f.tags);
        t->flush();
    }
    auto again = openDbfTable(path, false);
    EXPECT_FALSE(again->isReadOnly()) << again->readOnlyReason().toStdString();
    EXPECT_EQ(checkEveryTag(*again, QStringLiteral("reopened")), f.tags);
}

INSTANTIATE_TEST_SUITE_P(Files, RealWorldIndexes,
                         ::testing::Values(IndexFixture{"dbd-xbase/rooms.dbf", 5}, IndexFixture{"dbd-xbase/ndx-char.dbf", 1},
                                           IndexFixture{"dbd-xbase/ndx-num.dbf", 1},
                                           IndexFixture{"go-dbase/database/employees.dbf", 5},
                                           IndexFixture{"infused-dbf/foxprodb/calls.dbf", 2},
                                           IndexFixture{"infused-dbf/foxprodb/contacts.dbf", 2},
                                           IndexFixture{"javadbf/foxpro-xsource/foxref_ref.dbf", 7},
                                           IndexFixture{"javadbf/foxpro-xsource/payments.dbf", 3}),
                         fixtureName);

// A Clipper .NTX beside the table is not kept true: the table opens read-only, the reason names it.
TEST(DbfIndexFiles, AnNtxLeavesTheTableReadOnlyNamingIt)
{
    if (!QFileInfo::exists(fixtureRoot() + QStringLiteral("/dbd-xbase/ntx-char.dbf")))
        GTEST_SKIP() << "fixture missing";
    test::TempDir dir;
    auto t = openDbfTable(copyTable(QStringLiteral("dbd-xbase/ntx-char.dbf"), dir), false);
    EXPECT_TRUE(t->isReadOnly());
    EXPECT_TRUE(t->readOnlyReason().contains(QLatin1String("ntx-char.ntx"))) << t->readOnlyReason().toStdString();
    EXPECT_THROW(t->appendRecord(test::readAll(*t).value(0)), EDBEngineError);
}

// A tag whose key expression the engine cannot evaluate: the table reads, opens read-only, and the
// reason names the index file and the expression.
TEST(DbfIndexFiles, AnUnknownKeyExpressionLeavesTheTableReadOnlyNamingIt)
{
    if (!QFileInfo::exists(fixtureRoot() + QStringLiteral("/dbd-xbase/rooms.dbf")))
        GTEST_SKIP() << "fixture missing";
    test::TempDir dir;
    const QString path = copyTable(QStringLiteral("dbd-xbase/rooms.dbf"), dir);
    QByteArray cdx = fs::readFile(dir.file(QStringLiteral("rooms.cdx")));
    const qsizetype at = cdx.indexOf(QByteArray("facility\0", 9));
    ASSERT_GT(at, 0);
    cdx.replace(at, 18, QByteArray("SOUNDEX(facility)\0", 18));   // over the pool's unused bytes
    fs::atomicWrite(dir.file(QStringLiteral("rooms.cdx")), cdx);
    auto t = openDbfTable(path, false);
    EXPECT_TRUE(t->isReadOnly());
    EXPECT_TRUE(t->readOnlyReason().contains(QLatin1String("rooms.cdx"))) << t->readOnlyReason().toStdString();
    EXPECT_TRUE(t->readOnlyReason().contains(QLatin1String("SOUNDEX(facility)"))) << t->readOnlyReason().toStdString();
    EXPECT_GT(t->recordCount(), 0);
    EXPECT_THROW(t->deleteRecord(0), EDBEngineError);
}

namespace {

TableDesc peopleTable()
{
    TableDesc d;
    d.fields = {field("NAME", ftString, 12), field("CITY", ftString, 20), field("AMOUNT", ftFloat, 10, 2), field("BORN", ftDate),
                field("QTY", ftInteger), field("CODE", ftString, 18), field("NOTES", ftMemo)};
    d.indexes = {index("BYNAME", "NAME", ixCaseInsensitive), index("BYCITYNAME", "CITY;NAME"), index("BYAMOUNT", "AMOUNT", ixDescending),
                 index("BYBORN", "BORN"), index("BYQTY", "QTY"), index("BYCODE", "CODE", ixUnique)};
    IndexDesc expr;
    expr.name = QStringLiteral("BYEXPR");
    expr.expression = QStringLiteral("CITY+DTOS(BORN)");
    expr.options = ixExpression;
    d.indexes.append(expr);
    return d;
}

Record person(QRandomGenerator &rng, int i)
{
    static const char *const cities[] = {"Oslo", "Bergen", "Aarhus", "Lyon", "Graz", "Cork", "Brno"};
    QString name;
    for (int k = 0, n = 2 + int(rng.bounded(9)); k < n; ++k)
        name += QChar(rng.bounded(2) ? 'a' + int(rng.bounded(26)) : 'A' + int(rng.bounded(26)));
    return {name, QLatin1String(cities[rng.bounded(7)]), std::round(rng.generateDouble() * 1e6) / 100.0,
            QDate(1950, 1, 1).addDays(qint64(rng.bounded(25000))), int(rng.bounded(100000)) - 50000,
            QStringLiteral("C%1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral("note %1").arg(i)};
}

} // namespace

// A table created with indexes gets a production .MDX (the header's flag set) holding them as tags,
// the expression index among them; the sidecar keeps only what a tag cannot be (a logical key). The
// tags reopen as they were declared and stay true through thousands of writes (several levels of nodes).
TEST(DbfIndexFiles, ATableCreatedWithIndexesGetsAnMdxThatStaysTrue)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("people.dbf"));
    TableDesc desc = peopleTable();
    IndexDesc logical;
    logical.name = QStringLiteral("BYSIGN");
    logical.expression = QStringLiteral("QTY > 0");
    logical.options = ixExpression;
    desc.indexes.append(logical);
    createDbfTable(path, desc);
    TableSidecar sidecar;
    ASSERT_TRUE(readSidecar(path, &sidecar));
    QStringList inSidecar;
    for (const IndexDesc &ix : sidecar.indexes)
        inSidecar << ix.name;
    EXPECT_EQ(inSidecar, QStringList{QStringLiteral("BYSIGN")});
    ASSERT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("people.mdx"))));
    EXPECT_EQ(quint8(fs::readFile(path)[28]) & 0x01, 0x01) << "the production index flag";
    {
        auto t = openDbfTable(path, false);
        ASSERT_FALSE(t->isReadOnly()) << t->readOnlyReason().toStdString();
        const QVector<IndexDesc> listed = t->indexes();
        for (const IndexDesc &want : desc.indexes) {
            const auto it = std::find_if(listed.begin(), listed.end(), [&](const IndexDesc &ix) { return ix.name == want.name; });
            ASSERT_NE(it, listed.end()) << want.name.toStdString();
            EXPECT_EQ(it->fields, want.fields) << want.name.toStdString();
            EXPECT_EQ(it->expression, want.expression) << want.name.toStdString();
            const TIndexOptions kept = ixCaseInsensitive | ixDescending | ixUnique | ixExpression;
            EXPECT_EQ(it->options & kept, want.options & kept) << want.name.toStdString();
            EXPECT_EQ(t->openIndex(want.name) != nullptr, want.name != QLatin1String("BYSIGN")) << want.name.toStdString();
        }
        QRandomGenerator rng(3);
        for (int i = 0; i < 3000; ++i)
            t->appendRecord(person(rng, i));
        Record r;
        for (int i = 0; i < 600; ++i) {
            const auto recNo = std::int64_t(rng.bounded(3000));
            t->readRecord(recNo, r);
            Record changed = person(rng, int(recNo));
            changed[5] = r[5];   // the unique code stays
            t->updateRecord(recNo, changed);
        }
        for (int i = 0; i < 300; ++i)
            t->deleteRecord(std::int64_t(rng.bounded(3000)));
        EXPECT_EQ(checkEveryTag(*t, QStringLiteral("written")), 6);
        // The expression tag holds every record in the order of CITY+DTOS(BORN).
        const Walk byExpr = walkTag(*t, QStringLiteral("BYEXPR"));
        EXPECT_TRUE(byExpr.error.isEmpty()) << byExpr.error.toStdString();
        ASSERT_EQ(std::int64_t(byExpr.recNos.size()), t->recordCount());
        QString previous;
        for (std::int64_t recNo : byExpr.recNos) {
            t->readRecord(recNo, r);
            const QString key = r[1].toString().leftJustified(20, QLatin1Char(' ')) + r[3].toDate().toString(QStringLiteral("yyyyMMdd"));
            EXPECT_LE(previous, key) << "record " << recNo;
            previous = key;
        }
        // A duplicate of a unique key is not added to its tag.
        r = person(rng, 1);
        t->appendRecord(r);
        EXPECT_EQ(walkTag(*t, QStringLiteral("BYCODE")).recNos.size(), 3000u);
        t->flush();
    }
    // The file's header counts its pages.
    const QByteArray mdx = fs::readFile(dir.file(QStringLiteral("people.mdx")));
    EXPECT_EQ(qint64(dbf::le32(reinterpret_cast<const unsigned char *>(mdx.constData()) + 32)) * 512, mdx.size());
    auto again = openDbfTable(path, true);
    EXPECT_EQ(checkEveryTag(*again, QStringLiteral("reopened")), 6);

    // Seeks: the first record at or after a key, in the tag's order.
    auto byName = again->openIndex(QStringLiteral("BYNAME"));
    ASSERT_TRUE(byName->seek({QStringLiteral("m")}, 1, false));
    Record at;
    again->readRecord(byName->recNo(), at);
    EXPECT_GE(at[0].toString().toUpper(), QStringLiteral("M"));
    ASSERT_TRUE(byName->prior());
    again->readRecord(byName->recNo(), at);
    EXPECT_LT(at[0].toString().toUpper(), QStringLiteral("M"));
    auto byAmount = again->openIndex(QStringLiteral("BYAMOUNT"));   // descending: at or below
    ASSERT_TRUE(byAmount->seek({5000.0}, 1, false));
    again->readRecord(byAmount->recNo(), at);
    EXPECT_LE(at[2].toDouble(), 5000.0);
    ASSERT_TRUE(byAmount->prior());
    again->readRecord(byAmount->recNo(), at);
    EXPECT_GT(at[2].toDouble(), 5000.0);
}

namespace {

struct ExpressionCase {
    const char *expression;   // 18 characters long when evaluated, the length of the CODE key
    std::function<QByteArray(const Record &)> key;
};
void PrintTo(const ExpressionCase &c, std::ostream *os) { *os << c.expression; }

class KeyExpressions : public ::testing::TestWithParam<ExpressionCase>
{
};

QByteArray padded(const QString &s, int n) { return s.leftJustified(n, QLatin1Char(' '), true).toLatin1(); }

} // namespace

// Key expressions of the common functions order records as dBASE evaluates them: the tag on CODE of
// a new table gets another key expression of the same length written into the .MDX, then records go
// in through the codec and the tag's order is compared with a sort by the key computed here.
TEST_P(KeyExpressions, OrderAsDbaseEvaluatesThem)
{
    const ExpressionCase &c = GetParam();
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("expr.dbf"));
    TableDesc desc = peopleTable();
    desc.indexes = {index("EXPR", "CODE")};
    createDbfTable(path, desc);
    QByteArray mdx = fs::readFile(dir.file(QStringLiteral("expr.mdx")));
    const qsizetype at = 4 * 512 + 24;   // the first tag's header, its key expression
    ASSERT_EQ(mdx.mid(at, 4), QByteArray("CODE"));
    mdx.replace(at, 220, QByteArray(c.expression).leftJustified(220, '\0'));
    fs::atomicWrite(dir.file(QStringLiteral("expr.mdx")), mdx);

    auto t = openDbfTable(path, false);
    ASSERT_FALSE(t->isReadOnly()) << t->readOnlyReason().toStdString();
    ASSERT_EQ(t->indexes().size(), 1);
    EXPECT_EQ(t->indexes()[0].expression, QLatin1String(c.expression));
    QRandomGenerator rng(9);
    for (int i = 0; i < 700; ++i)
        t->appendRecord(person(rng, i));
    Record r;
    for (int i = 0; i < 100; ++i) {
        const auto recNo = std::int64_t(rng.bounded(700));
        t->updateRecord(recNo, person(rng, i));
    }
    const QVector<Record> records = test::readAll(*t);
    const Walk w = walkTag(*t, QStringLiteral("EXPR"));
    EXPECT_TRUE(w.error.isEmpty()) << w.error.toStdString();
    std::vector<std::int64_t> all(700);
    std::iota(all.begin(), all.end(), 0);
    expectKeyOrder(w.recNos, all,
                   [&](std::int64_t rec) {
                       TestKey k;
                       k.text = c.key(records[int(rec)]);
                       return k;
                   },
                   false, QLatin1String(c.expression));
    // A seek with the expression's value finds the record whose key it is.
    const std::int64_t probe = 123;
    auto order = t->openIndex(QStringLiteral("EXPR"));
    ASSERT_TRUE(order->seek({QString::fromLatin1(c.key(records[int(probe)]))}, 1, false));
    t->readRecord(order->recNo(), r);
    EXPECT_EQ(c.key(r), c.key(records[int(probe)]));
    ASSERT_TRUE(order->seekRecord(records[int(probe)], probe));
    EXPECT_EQ(order->recNo(), probe);
}

INSTANTIATE_TEST_SUITE_P(
    Functions, KeyExpressions,
    ::testing::Values(
        ExpressionCase{"DTOS(BORN)+STR(AMOUNT,10,2)",
                       [](const Record &r) {
                           return r[3].toDate().toString(QStringLiteral("yyyyMMdd")).toLatin1()
                                + QByteArray::number(r[2].toDouble(), 'f', 2).rightJustified(10, ' ');
                       }},
        ExpressionCase{"UPPER(SUBSTR(NAME,2,4))+LEFT(CITY,14)",
                       [](const Record &r) { return padded(r[0].toString(), 12).mid(1, 4).toUpper() + padded(r[1].toString(), 20).left(14); }},
        ExpressionCase{"RIGHT(CODE,6)+LOWER(TRIM(CITY))+NAME",
                       [](const Record &r) {
                           return (padded(r[5].toString(), 18).right(6) + r[1].toString().trimmed().toLower().toLatin1() + padded(r[0].toString(), 12))
                               .leftJustified(18, ' ', true);
                       }},
        ExpressionCase{"STR(QTY,7)+DTOS(BORN)+'~~~'",
                       [](const Record &r) {
                           return QByteArray::number(r[4].toInt()).rightJustified(7, ' ') + r[3].toDate().toString(QStringLiteral("yyyyMMdd")).toLatin1()
                                + "~~~";
                       }}),
    [](const ::testing::TestParamInfo<ExpressionCase> &info) { return std::to_string(info.index); });

// A damaged .MDX never crashes the table: with random bytes of the index changed (or the file cut),
// the table opens (read-only when the damage shows on open) or is refused, and walking every tag or
// writing a record either works or fails with an engine error naming the file.
TEST(DbfIndexFiles, ADamagedMdxNeverCrashes)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("people.dbf"));
    createDbfTable(path, peopleTable());
    {
        auto t = openDbfTable(path, false);
        QRandomGenerator rng(8);
        for (int i = 0; i < 400; ++i)
            t->appendRecord(person(rng, i));
    }
    const QByteArray table = fs::readFile(path), mdx = fs::readFile(dir.file(QStringLiteral("people.mdx")));
    QRandomGenerator rng(17);
    for (int round = 0; round < 200; ++round) {
        QByteArray damaged = mdx;
        for (int i = 0, n = 1 + int(rng.bounded(6)); i < n; ++i)
            damaged[int(rng.bounded(quint32(damaged.size())))] = char(rng.bounded(256));
        if (round % 10 == 9)
            damaged.truncate(int(rng.bounded(quint32(damaged.size()))));
        fs::atomicWrite(dir.file(QStringLiteral("people.mdx")), damaged);
        fs::atomicWrite(path, table);
        try {
            auto t = openDbfTable(path, false);
            for (const IndexDesc &ix : t->indexes()) {
                try {
                    if (auto order = t->openIndex(ix.name)) {
                        int n = 0;
                        for (bool ok = order->first(); ok && n < 5000; ok = order->next())
                            ++n;
                        order->seek({QStringLiteral("M")}, 1, false);
                    }
                } catch (const EDBEngineError &e) {
                    EXPECT_TRUE(e.Message().contains(QLatin1String("people.mdx"))) << e.what();
                }
            }
            if (!t->isReadOnly()) {
                try {
                    t->appendRecord(person(rng, 1000 + round));
                } catch (const EDBEngineError &e) {
                    EXPECT_TRUE(e.Message().contains(QLatin1String("people"))) << e.what();
                }
            }
        } catch (const EDBEngineError &) {
        }
    }
}

// The same for a FoxPro .CDX: damaged compressed leaves, tag headers or the tag directory never
// crash a walk, a seek or a write.
TEST(DbfIndexFiles, ADamagedCdxNeverCrashesAWalkOrAWrite)
{
    if (!QFileInfo::exists(fixtureRoot() + QStringLiteral("/dbd-xbase/rooms.dbf")))
        GTEST_SKIP() << "fixture missing";
    test::TempDir dir;
    const QString path = copyTable(QStringLiteral("dbd-xbase/rooms.dbf"), dir);
    const QByteArray table = fs::readFile(path), cdx = fs::readFile(dir.file(QStringLiteral("rooms.cdx")));
    QRandomGenerator rng(23);
    for (int round = 0; round < 300; ++round) {
        QByteArray damaged = cdx;
        for (int i = 0, n = 1 + int(rng.bounded(6)); i < n; ++i)
            damaged[int(rng.bounded(quint32(damaged.size())))] = char(rng.bounded(256));
        fs::atomicWrite(dir.file(QStringLiteral("rooms.cdx")), damaged);
        fs::atomicWrite(path, table);
        try {
            auto t = openDbfTable(path, false);
            for (const IndexDesc &ix : t->indexes()) {
                try {
                    if (auto order = t->openIndex(ix.name)) {
                        int n = 0;
                        for (bool ok = order->last(); ok && n < 5000; ok = order->prior())
                            ++n;
                        order->seek({QStringLiteral("B")}, 1, true);
                    }
                } catch (const EDBEngineError &e) {
                    EXPECT_TRUE(e.Message().contains(QLatin1String("rooms.cdx"))) << e.what();
                }
            }
            if (!t->isReadOnly()) {
                Record r;
                t->readRecord(0, r);
                try {
                    t->appendRecord(r);
                    t->updateRecord(1, r);
                } catch (const EDBEngineError &e) {
                    EXPECT_TRUE(e.Message().contains(QLatin1String("rooms"))) << e.what();
                }
            }
        } catch (const EDBEngineError &) {
        }
    }
}
