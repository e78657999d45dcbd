// Tables we create and write, read back by our own reader: every field type, keyed order, blobs in
// the .MB, index definitions, refused definitions, and failed writes that must leave the old file.
#include "platform/engine/desktop/paradox/ParadoxTable.h"
#include "support/EngineDescs.h"
#include "platform/core/CodePage.h"
#include "platform/core/Exception.h"
#include "platform/core/FileLayer.h"
#include "support/TempDir.h"

#include <QFileInfo>
#include <QSet>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

using namespace vandra::engine;
using vandra::test::TempDir;

namespace {

using vandra::test::field;

TableDesc tableOf(QVector<FieldDesc> fields, QVector<IndexDesc> indexes = {})
{
    TableDesc d;
    d.fields = std::move(fields);
    d.indexes = std::move(indexes);
    return d;
}

IndexDesc primaryOn(const QString &fields)
{
    IndexDesc ix;
    ix.fields = fields;
    ix.options = ixPrimary | ixUnique;
    return ix;
}

QByteArray bytesOf(int n, int seed)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 31 + seed) & 0xFF);
    return b;
}

// ---- every storable type ---------------------------------------------------------------------

struct TypeCase {
    const char *name;
    FieldDesc desc;
    QVector<QVariant> written;
    QVector<QVariant> expected;   // what a reader sees again (a null QVariant for blank)
};

std::vector<TypeCase> typeCases()
{
    const QVariant null;
    const QString longText = QString(QStringLiteral("Zeile mit Umlauten äöü, ")).repeated(300);
    return {
        {"String", field("V", ftString, 20),
         {QStringLiteral("hello"), QString(), null, QStringLiteral("Grüße €"), QStringLiteral("12345678901234567890")},
         {QStringLiteral("hello"), null, null, QStringLiteral("Grüße €"), QStringLiteral("12345678901234567890")}},
        {"Smallint", field("V", ftSmallint), {0, -32767, 32767, null, 42}, {0, -32767, 32767, null, 42}},
        {"Integer", field("V", ftInteger), {0, -2147483647, 2147483647, null, -1}, {0, -2147483647, 2147483647, null, -1}},
        {"Boolean", field("V", ftBoolean), {true, false, null}, {true, false, null}},
        {"Float", field("V", ftFloat), {0.0, -1.5, 1e300, -1e-300, null, 3.25}, {0.0, -1.5, 1e300, -1e-300, null, 3.25}},
        {"Currency", field("V", ftCurrency), {12.34, -0.01, null}, {12.34, -0.01, null}},
        {"BCD", field("V", ftBCD, 32, 2), {12.34, -99.99, 0.0, 1234567890.12, null}, {12.34, -99.99, 0.0, 1234567890.12, null}},
        {"Date", field("V", ftDate),
         {QDate(2024, 2, 29), QDate(1, 1, 2), QDate(1899, 12, 30), QDate(9999, 12, 31), null},
         {QDate(2024, 2, 29), QDate(1, 1, 2), QDate(1899, 12, 30), QDate(9999, 12, 31), null}},
        {"Time", field("V", ftTime), {QTime(0, 0), QTime(23, 59, 59, 999), QTime(12, 34, 56, 789), null},
         {QTime(0, 0), QTime(23, 59, 59, 999), QTime(12, 34, 56, 789), null}},
        {"DateTime", field("V", ftDateTime),
         {QDateTime(QDate(2003, 6, 10), QTime(11, 11, 11, 123)), QDateTime(QDate(1970, 1, 1), QTime(0, 0)), null},
         {QDateTime(QDate(2003, 6, 10), QTime(11, 11, 11, 123)), QDateTime(QDate(1970, 1, 1), QTime(0, 0)), null}},
        {"Bytes", field("V", ftBytes, 8), {QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8), QByteArray("\xff"), null},
         {QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8), QByteArray("\xff\0\0\0\0\0\0\0", 8), null}},
        {"AutoInc", field("V", ftAutoInc), {null, null, 10, null}, {1, 2, 10, 11}},
        {"Memo", field("V", ftMemo, 10),
         {QStringLiteral("abc"), longText, QString(longText.left(300)), null, QStringLiteral("exactly10!")},
         {QStringLiteral("abc"), longText, QString(longText.left(300)), null, QStringLiteral("exactly10!")}},
        {"Blob", field("V", ftBlob, 0), {bytesOf(100, 1), bytesOf(70000, 2), null}, {bytesOf(100, 1), bytesOf(70000, 2), null}},
        {"Graphic", field("V", ftGraphic, 5), {bytesOf(5000, 3)}, {bytesOf(5000, 3)}},
        {"FmtMemo", field("V", ftFmtMemo, 20), {QStringLiteral("{\\rtf1 formatted}")}, {QStringLiteral("{\\rtf1 formatted}")}},
        {"ParadoxOle", field("V", ftParadoxOle, 1), {bytesOf(3, 4), bytesOf(4097, 5)}, {bytesOf(3, 4), bytesOf(4097, 5)}},
    };
}

class ParadoxTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ParadoxTypes, ValuesSurviveWriteAndReopen)
{
    const TypeCase &c = GetParam();
    TempDir dir;
    const QString path = dir.file(QStringLiteral("types.db"));
    // A second field keeps the record from being all blank when the value is.
    createParadoxTable(path, tableOf({field("Tag", ftInteger), c.desc}));
    {
        auto t = openParadoxTable(path);
        for (int i = 0; i < c.written.size(); ++i)
            EXPECT_EQ(t->appendRecord({i + 1, c.written[i]}), i);
    }
    auto t = openParadoxTable(path, true);
    ASSERT_EQ(t->fields().size(), 2);
    EXPECT_EQ(t->fields()[1], c.desc);
    ASSERT_EQ(t->recordCount(), c.expected.size());
    QVector<QVariant> row;
    for (int i = 0; i < c.expected.size(); ++i) {
        t->readRecord(i, row);
        EXPECT_EQ(row[0].toInt(), i + 1);
        EXPECT_EQ(row[1], c.expected[i]) << "record " << i;
        if (c.expected[i].isValid()) {
            EXPECT_EQ(row[1].typeId(), c.expected[i].typeId()) << "record " << i;
        }
    }
    // The scan's in-place accessors agree with the full decoding.
    t->scan(0, [&](std::int64_t r, const RecordView &v) {
        const QVariant &e = c.expected[int(r)];
        EXPECT_EQ(v.isNull(1), !e.isValid()) << "record " << r;
        EXPECT_EQ(v.value(1), e);
        if (!e.isValid())
            return true;
        switch (c.desc.type) {
        case ftSmallint: case ftInteger: case ftAutoInc: EXPECT_EQ(v.asInt64(1), e.toInt()); break;
        case ftBoolean: EXPECT_EQ(v.asInt64(1), e.toBool() ? 1 : 0); break;
        case ftFloat: case ftCurrency: case ftBCD: EXPECT_DOUBLE_EQ(v.asDouble(1), e.toDouble()); break;
        case ftDate: EXPECT_EQ(v.asInt64(1), e.toDate().toJulianDay()); break;
        case ftTime: EXPECT_EQ(v.asInt64(1), e.toTime().msecsSinceStartOfDay()); break;
        case ftDateTime: EXPECT_EQ(v.asInt64(1), QDateTime(QDate(1, 1, 1), QTime(0, 0)).msecsTo(e.toDateTime())); break;
        case ftString:
            EXPECT_EQ(QByteArray(v.asBytes(1).data(), qsizetype(v.asBytes(1).size())), vandra::encodeText(e.toString(), 1252));
            break;
        case ftBytes: case ftBlob: case ftGraphic: case ftParadoxOle:
            EXPECT_EQ(QByteArray(v.asBytes(1).data(), qsizetype(v.asBytes(1).size())), e.toByteArray()); break;
        default: break;
        }
        return true;
    });
}

INSTANTIATE_TEST_SUITE_P(AllStorable, ParadoxTypes, ::testing::ValuesIn(typeCases()),
                         [](const ::testing::TestParamInfo<TypeCase> &i) { return std::string(i.param.name); });

TEST(ParadoxTypes, CoverEveryStorableFieldType)
{
    // Count guard: a storable type without a case above fails here.
    int covered = 0;
    for (const TypeCase &c : typeCases())
        covered |= 1 << c.desc.type;
    const int refused = (1 << ftUnknown) | (1 << ftWord) | (1 << ftVarBytes) | (1 << ftDBaseOle) | (1 << ftTypedBinary) | (1 << ftCursor);
    EXPECT_EQ(covered | refused, (1 << FieldTypeCount) - 1);
    EXPECT_EQ(covered & refused, 0);
}

TEST(ParadoxTypes, RefusedTypesNameFieldTypeAndFormatAndCreateNothing)
{
    const TFieldType refusedTypes[] = {ftUnknown, ftWord, ftVarBytes, ftDBaseOle, ftTypedBinary, ftCursor};
    for (TFieldType type : refusedTypes) {
        TempDir dir;
        const QString path = dir.file(QStringLiteral("refused.db"));
        try {
            createParadoxTable(path, tableOf({field("Ok", ftInteger), field("Odd", type, 4)}));
            ADD_FAILURE() << "type accepted: " << fieldTypeName(type).toStdString();
        } catch (const EDBEngineError &e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String("\"Odd\""))) << e.what();
            EXPECT_TRUE(e.Message().contains(fieldTypeName(type))) << e.what();
            EXPECT_TRUE(e.Message().contains(QLatin1String("Paradox"))) << e.what();
        }
        EXPECT_TRUE(dir.entries().isEmpty()) << fieldTypeName(type).toStdString();
    }
}

struct BadDefinition {
    const char *name;
    TableDesc desc;
    const char *reason;   // part of the message
};

TEST(ParadoxCreate, RefusesDefinitionsTheFormatCannotHold)
{
    IndexDesc expr;
    expr.name = QStringLiteral("ByExpr");
    expr.expression = QStringLiteral("UPPER(A)");
    expr.options = ixExpression;
    IndexDesc descPrimary = primaryOn(QStringLiteral("A"));
    descPrimary.options |= ixDescending;
    IndexDesc onBlob;
    onBlob.name = QStringLiteral("ByMemo");
    onBlob.fields = QStringLiteral("M");
    const std::vector<BadDefinition> cases = {
        {"no fields", tableOf({}), "1 to 255 fields"},
        {"string without size", tableOf({field("A", ftString, 0)}), "size of 1 to 255"},
        {"string too long", tableOf({field("A", ftString, 256)}), "size of 1 to 255"},
        {"duplicate name", tableOf({field("A", ftInteger), field("a", ftInteger)}), "used twice"},
        {"long name", tableOf({field(QString(26, QLatin1Char('n')), ftInteger)}), "1 to 25 characters"},
        {"memo inline too long", tableOf({field("M", ftMemo, 241)}), "0 to 240"},
        {"bcd decimals", tableOf({field("B", ftBCD, 32, 33)}), "0 to 32 decimals"},
        {"primary not first", tableOf({field("A", ftInteger), field("B", ftInteger)}, {primaryOn(QStringLiteral("B"))}), "first fields"},
        {"primary descending", tableOf({field("A", ftInteger)}, {descPrimary}), "ascending"},
        {"expression index", tableOf({field("A", ftString, 5)}, {expr}), "expressions"},
        {"unknown index field", tableOf({field("A", ftInteger)}, {primaryOn(QStringLiteral("Z"))}), "unknown field"},
        {"index on memo", tableOf({field("A", ftInteger), field("M", ftMemo, 10)}, {onBlob}), "blob field"},
    };
    for (const BadDefinition &c : cases) {
        TempDir dir;
        const QString path = dir.file(QStringLiteral("bad.db"));
        try {
            createParadoxTable(path, c.desc);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const EDBEngineError &e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.reason))) << c.name << ": " << e.what();
        }
        EXPECT_TRUE(dir.entries().isEmpty()) << c.name;
    }
}

// ---- keyed tables ----------------------------------------------------------------------------

QVector<std::pair<QString, int>> readKeys(TableFile &t)
{
    QVector<std::pair<QString, int>> keys;
    QVector<QVariant> row;
    for (std::int64_t r = 0; r < t.recordCount(); ++r) {
        t.readRecord(r, row);
        keys.append({row[0].toString(), row[1].toInt()});
    }
    return keys;
}

TEST(ParadoxKeyed, InsertsInKeyOrderAcrossManyBlocks)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("keyed.db"));
    createParadoxTable(path, tableOf({field("Name", ftString, 12), field("No", ftInteger), field("Note", ftString, 100)},
                                     {primaryOn(QStringLiteral("Name;No"))}));
    QVector<std::pair<QString, int>> expected;
    for (int i = 0; i < 400; ++i)
        expected.append({QStringLiteral("k%1").arg((i * 7919) % 400, 3, 10, QLatin1Char('0')), -i});
    auto t = openParadoxTable(path);
    for (const auto &[name, no] : expected) {
        const std::int64_t at = t->appendRecord({name, no, QStringLiteral("note %1").arg(no)});
        QVector<QVariant> row;
        t->readRecord(at, row);
        EXPECT_EQ(row[0].toString(), name);   // the returned number is where the record went
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(readKeys(*t), expected);
    t.reset();
    auto again = openParadoxTable(path, true);
    auto *px = dynamic_cast<ParadoxTableFile *>(again.get());
    EXPECT_EQ(px->keyFieldCount(), 2);
    EXPECT_EQ(readKeys(*again), expected);
    // 400 records of 116 bytes need several 4 KiB blocks.
    EXPECT_GT(QFileInfo(path).size(), 8 * 4096);
}

TEST(ParadoxKeyed, DuplicateKeyIsRefusedAndLeavesTheTable)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("dup.db"));
    createParadoxTable(path, tableOf({field("Id", ftInteger), field("V", ftString, 5)}, {primaryOn(QStringLiteral("Id"))}));
    auto t = openParadoxTable(path);
    t->appendRecord({2, QStringLiteral("two")});
    t->appendRecord({1, QStringLiteral("one")});
    const QByteArray before = vandra::fs::readFile(path);
    EXPECT_THROW(t->appendRecord({2, QStringLiteral("again")}), EDBEngineError);
    EXPECT_THROW(t->updateRecord(0, {2, QStringLiteral("clash")}), EDBEngineError);
    EXPECT_EQ(vandra::fs::readFile(path), before);
    EXPECT_EQ(t->recordCount(), 2);
    QVector<QVariant> row;
    t->readRecord(0, row);
    EXPECT_EQ(row, (QVector<QVariant>{1, QStringLiteral("one")}));
}

TEST(ParadoxKeyed, UpdateMovesRecordWhenKeyChangesAndDeleteRemoves)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("move.db"));
    createParadoxTable(path, tableOf({field("Id", ftInteger), field("V", ftString, 5)}, {primaryOn(QStringLiteral("Id"))}));
    auto t = openParadoxTable(path);
    for (int id : {10, 20, 30})
        t->appendRecord({id, QString::number(id)});
    t->updateRecord(0, {40, QStringLiteral("was10")});
    t->updateRecord(0, {20, QStringLiteral("same")});   // key kept: stays in place
    t->deleteRecord(1);                                  // 30
    t.reset();
    auto r = openParadoxTable(path, true);
    QVector<QVariant> row;
    ASSERT_EQ(r->recordCount(), 2);
    r->readRecord(0, row);
    EXPECT_EQ(row, (QVector<QVariant>{20, QStringLiteral("same")}));
    r->readRecord(1, row);
    EXPECT_EQ(row, (QVector<QVariant>{40, QStringLiteral("was10")}));
}

TEST(ParadoxKeyed, BulkAppendSortsAndRefusesDuplicatesWhole)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("bulk.db"));
    createParadoxTable(path, tableOf({field("Id", ftInteger), field("N", ftAutoInc)}, {primaryOn(QStringLiteral("Id"))}));
    auto t = openParadoxTable(path);
    auto *px = dynamic_cast<ParadoxTableFile *>(t.get());
    int i = 0;
    EXPECT_EQ(px->appendRecords([&](QVector<QVariant> &v) { v = {1000 - i * 3, QVariant()}; return ++i <= 300; }), 300);
    QVector<QVariant> row;
    t->readRecord(0, row);
    EXPECT_EQ(row[0].toInt(), 1000 - 299 * 3);
    EXPECT_EQ(row[1].toInt(), 300);   // counters were given in arrival order
    i = 0;
    EXPECT_THROW(px->appendRecords([&](QVector<QVariant> &v) { v = {5000 + (i % 2), QVariant()}; return ++i <= 3; }), EDBEngineError);
    EXPECT_EQ(t->recordCount(), 300);
    EXPECT_EQ(openParadoxTable(path, true)->recordCount(), 300);
    // The counter was not consumed by the refused batch.
    t->appendRecord({-1, QVariant()});
    t->readRecord(0, row);
    EXPECT_EQ(row[1].toInt(), 301);
}

// ---- index definitions and required fields ---------------------------------------------------

TEST(ParadoxIndexes, DefinitionsRoundTrip)
{
    IndexDesc byName;
    byName.name = QStringLiteral("ByName");
    byName.fields = QStringLiteral("Name");
    byName.options = ixCaseInsensitive;
    IndexDesc uniqueCode;
    uniqueCode.name = QStringLiteral("Code");
    uniqueCode.fields = QStringLiteral("Code;Name");
    uniqueCode.options = ixUnique | ixDescending;
    IndexDesc mixed;
    mixed.name = QStringLiteral("Mixed");
    mixed.fields = QStringLiteral("Name;Code");
    mixed.options = ixDescending;
    mixed.descFields = QStringLiteral("Code");
    IndexDesc primaryOnly;
    primaryOnly.fields = QStringLiteral("Id");
    primaryOnly.options = ixPrimary;

    struct Case {
        const char *name;
        QVector<IndexDesc> indexes;
        QVector<IndexDesc> reported;
    };
    const std::vector<Case> cases = {
        {"primary and secondaries", {primaryOn(QStringLiteral("Id")), byName, uniqueCode, mixed},
         {primaryOn(QStringLiteral("Id")), byName, uniqueCode, mixed}},
        {"primary listed last", {byName, primaryOn(QStringLiteral("Id;Name"))}, {byName, primaryOn(QStringLiteral("Id;Name"))}},
        {"primary without unique flag", {primaryOnly}, {primaryOnly}},
        {"unkeyed with secondaries", {byName, mixed}, {byName, mixed}},
        {"none", {}, {}},
    };
    for (const Case &c : cases) {
        TempDir dir;
        const QString path = dir.file(QStringLiteral("Parts.db"));
        createParadoxTable(path, tableOf({field("Id", ftInteger), field("Name", ftString, 20), field("Code", ftString, 4)}, c.indexes));
        auto t = openParadoxTable(path, true);
        EXPECT_EQ(t->indexes(), c.reported) << c.name;
        const bool keyed = std::any_of(c.indexes.begin(), c.indexes.end(), [](const IndexDesc &i) { return i.options.testFlag(ixPrimary); });
        EXPECT_EQ(QFile::exists(dir.file(QStringLiteral("Parts.db.vdx"))), !c.reported.isEmpty() && !(keyed && c.reported.size() == 1 && c.reported[0] == primaryOn(QStringLiteral("Id")))) << c.name;
    }
}

TEST(ParadoxIndexes, PrimaryIndexComesFromTheHeaderWithoutSidecar)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("k.db"));
    createParadoxTable(path, tableOf({field("A", ftInteger), field("B", ftInteger), field("C", ftInteger)},
                                     {primaryOn(QStringLiteral("A;B"))}));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("k.db.vdx"))));
    EXPECT_EQ(openParadoxTable(path, true)->indexes(), (QVector<IndexDesc>{primaryOn(QStringLiteral("A;B"))}));
}

TEST(ParadoxFields, RequiredFlagRoundTripsAndIsEnforced)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("req.db"));
    FieldDesc name = field("Name", ftString, 10);
    name.required = true;
    createParadoxTable(path, tableOf({field("Id", ftInteger), name}));
    auto t = openParadoxTable(path);
    EXPECT_TRUE(t->fields()[1].required);
    EXPECT_FALSE(t->fields()[0].required);
    EXPECT_THROW(t->appendRecord({1, QVariant()}), EDBEngineError);
    EXPECT_EQ(t->appendRecord({1, QStringLiteral("x")}), 0);
}

TEST(ParadoxWrite, BadValuesAreRefusedWithTheFieldName)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("vals.db"));
    createParadoxTable(path, tableOf({field("S", ftSmallint), field("A", ftString, 3), field("D", ftDate), field("B", ftBCD, 32, 30)}));
    auto t = openParadoxTable(path);
    const QVector<QVector<QVariant>> bad = {
        {40000, QVariant(), QVariant(), QVariant()},
        {QStringLiteral("abc"), QVariant(), QVariant(), QVariant()},
        {1, QStringLiteral("toolong"), QVariant(), QVariant()},
        {1, QVariant(), QStringLiteral("not a date"), QVariant()},
        {1, QVariant(), QVariant(), 12345.0},
        {1, QVariant()},
    };
    for (const auto &row : bad)
        EXPECT_THROW(t->appendRecord(row), EDBEngineError);
    EXPECT_EQ(t->recordCount(), 0);
}

TEST(ParadoxWrite, ReadOnlyTableRefusesWrites)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("ro.db"));
    createParadoxTable(path, tableOf({field("Id", ftInteger)}));
    auto t = openParadoxTable(path, true);
    EXPECT_TRUE(t->isReadOnly());
    EXPECT_THROW(t->appendRecord({1}), EDBEngineError);
}

// ---- failed writes ---------------------------------------------------------------------------

// Every file call of a write is failed in turn; afterwards the file on disk holds either the old or
// the new table, never a torn one, and the open table object still matches the file.
TEST(ParadoxWrite, FailedWriteAtAnyCallLeavesOldTableReadable)
{
    struct Op {
        const char *name;
        std::function<void(TableFile &)> run;
        std::int64_t countAfter;
    };
    const std::vector<Op> ops = {
        {"append with blob", [](TableFile &t) { t.appendRecord({5, QString(QStringLiteral("m")).repeated(500)}); }, 4},
        {"update", [](TableFile &t) { t.updateRecord(1, {2, QStringLiteral("changed")}); }, 3},
        {"delete", [](TableFile &t) { t.deleteRecord(0); }, 2},
    };
    for (const Op &op : ops) {
        bool succeeded = false;
        for (int n = 1; n < 60 && !succeeded; ++n) {
            TempDir dir;
            const QString path = dir.file(QStringLiteral("f.db"));
            createParadoxTable(path, tableOf({field("Id", ftInteger), field("M", ftMemo, 1)}, {primaryOn(QStringLiteral("Id"))}));
            auto t = openParadoxTable(path);
            for (int id : {1, 2, 3})
                t->appendRecord({id, QStringLiteral("memo %1 ").arg(id).repeated(30)});
            {
                vandra::fs::FaultScope fault(n);
                try {
                    op.run(*t);
                    succeeded = true;
                } catch (const EInOutError &) {
                }
            }
            auto r = openParadoxTable(path, true);
            const std::int64_t count = r->recordCount();
            // A failure before the rename keeps the old table; a failed folder sync after it may
            // leave the new one. Never anything else.
            if (succeeded) {
                EXPECT_EQ(count, op.countAfter) << op.name;
            } else {
                EXPECT_TRUE(count == 3 || count == op.countAfter) << op.name << " failing call " << n << ": " << count;
            }
            EXPECT_EQ(t->recordCount(), count) << op.name << " failing call " << n;
            QVector<QVariant> a, b;
            for (std::int64_t i = 0; i < count; ++i) {
                r->readRecord(i, a);
                t->readRecord(i, b);
                EXPECT_EQ(a, b) << op.name << " failing call " << n << " record " << i;
            }
            // The table object goes on working after the failure.
            EXPECT_NO_THROW(t->appendRecord({100, QStringLiteral("after")})) << op.name << " failing call " << n;
        }
        EXPECT_TRUE(succeeded) << op.name;
    }
}

TEST(ParadoxCreate, ReplacingATableRemovesItsStaleBlobFile)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("r.db"));
    createParadoxTable(path, tableOf({field("M", ftMemo, 1)}));
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("r.mb"))));
    openParadoxTable(path)->appendRecord({QStringLiteral("long memo text")});
    createParadoxTable(path, tableOf({field("Id", ftInteger)}));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("r.mb"))));
    EXPECT_EQ(openParadoxTable(path, true)->recordCount(), 0);
}

} // namespace

// ---- writes in place -------------------------------------------------------------------------

// A post changes the blocks it must and nothing else: the file is not rewritten (same inode), and
// the bytes that differ afterwards lie in the header and in the few blocks the change concerns.
TEST(ParadoxWrite, WritesChangeOnlyTheirBlocksInPlace)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("big.db"));
    createParadoxTable(path, tableOf({field("Id", ftInteger), field("Name", ftString, 40)}, {primaryOn(QStringLiteral("Id"))}));
    const int n = 6000;   // 48-byte records, 85 a block: 71 blocks
    {
        auto t = dynamic_cast<ParadoxTableFile *>(openParadoxTable(path).release());
        std::unique_ptr<ParadoxTableFile> owner(t);
        int i = 0;
        t->appendRecords([&](QVector<QVariant> &v) {
            if (i == n)
                return false;
            v = {i * 2, QStringLiteral("name %1").arg(i)};
            ++i;
            return true;
        });
    }
    const auto changedBlocks = [&](const QByteArray &a, const QByteArray &b) {
        QSet<qsizetype> blocks;
        const int header = 2048;
        for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i)
            if (i >= a.size() || i >= b.size() || a[i] != b[i])
                blocks.insert(i < header ? -1 : (i - header) / 4096);
        return blocks;
    };
    struct Case {
        const char *name;
        std::function<void(TableFile &)> run;
        int maxBlocks;   // data blocks that may differ, the header aside
    } cases[] = {
        {"update a field", [](TableFile &t) { t.updateRecord(3000, {6000, QStringLiteral("changed")}); }, 1},
        {"insert into a full block", [](TableFile &t) { t.appendRecord({6001, QStringLiteral("between")}); }, 3},
        {"delete", [](TableFile &t) { t.deleteRecord(10); }, 1},
        {"move by key", [](TableFile &t) { t.updateRecord(5, {11999, QStringLiteral("moved")}); }, 3},
    };
    const auto inodeOf = [](const QString &p) {
        struct stat st {};
        ::stat(QFile::encodeName(p).constData(), &st);
        return st.st_ino;
    };
    for (const Case &c : cases) {
        const QByteArray before = vandra::fs::readFile(path);
        const auto inode = inodeOf(path);
        {
            auto t = openParadoxTable(path);
            c.run(*t);
        }
        EXPECT_EQ(inodeOf(path), inode) << c.name << ": the file was replaced";
        QSet<qsizetype> changed = changedBlocks(before, vandra::fs::readFile(path));
        changed.remove(-1);
        EXPECT_LE(changed.size(), c.maxBlocks) << c.name;
        EXPECT_GE(changed.size(), 1) << c.name;
    }
    // Every record is still there once, in key order.
    auto t = openParadoxTable(path, true);
    EXPECT_EQ(t->recordCount(), n);
    QVector<QVariant> v;
    int previous = -1;
    for (std::int64_t r = 0; r < t->recordCount(); ++r) {
        t->readRecord(r, v);
        EXPECT_GT(v[0].toInt(), previous) << "record " << r;
        previous = v[0].toInt();
    }
    EXPECT_EQ(previous, 11999);
}

// Blocks emptied by deletes are taken again by later inserts, in this session and after reopening,
// so a table that is written to for years does not grow without end.
TEST(ParadoxWrite, BlocksEmptiedByDeletesAreReused)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("churn.db"));
    createParadoxTable(path, tableOf({field("Id", ftInteger), field("Name", ftString, 40)}, {primaryOn(QStringLiteral("Id"))}));
    const int perBlock = (4096 - 6) / 44;
    {
        auto t = openParadoxTable(path);
        for (int i = 0; i < 3 * perBlock; ++i)
            t->appendRecord({i, QStringLiteral("name %1").arg(i)});
    }
    const qint64 size = QFileInfo(path).size();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto t = openParadoxTable(path);   // the second round finds the emptied block by reading the chain
        for (int i = 0; i < perBlock; ++i)
            t->deleteRecord(0);
        if (round == 1)
            t = openParadoxTable(path);
        for (int i = 0; i < perBlock; ++i)
            t->appendRecord({10000 * (round + 1) + i, QStringLiteral("again %1").arg(i)});
        EXPECT_EQ(QFileInfo(path).size(), size);
        EXPECT_EQ(t->recordCount(), 3 * perBlock);
    }
    auto r = openParadoxTable(path, true);
    QVector<QVariant> v;
    int previous = -1;
    for (std::int64_t i = 0; i < r->recordCount(); ++i) {
        r->readRecord(i, v);
        EXPECT_GT(v[0].toInt(), previous);
        previous = v[0].toInt();
    }
}
