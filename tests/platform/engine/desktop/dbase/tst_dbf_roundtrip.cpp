// Tables we create and write, read back by ourselves: field and index definitions, values of every
// storable type, the header after each write, refusals, and failed writes that must leave the old
// table readable.
#include "DbfTestUtil.h"

#include "platform/core/CodePage.h"
#include "platform/core/Exception.h"
#include "platform/core/FileLayer.h"
#include "platform/engine/desktop/dbase/DbfFormat.h"
#include "support/TempDir.h"

#include <QDir>

using namespace vandra;
using namespace vandra::engine;

namespace {

FieldDesc fd(const char *name, TFieldType t, int size = 0, int precision = 0)
{
    FieldDesc f;
    f.name = QString::fromLatin1(name);
    f.type = t;
    f.size = size;
    f.precision = precision;
    return f;
}

TableDesc everyStorableType()
{
    TableDesc d;
    d.fields = {fd("NAME", ftString, 30), fd("QTY", ftSmallint), fd("COUNT", ftInteger), fd("W", ftWord),
                fd("OK", ftBoolean), fd("RATE", ftFloat), fd("PRICE", ftCurrency), fd("AMOUNT", ftBCD, 12, 2),
                fd("BORN", ftDate), fd("STAMP", ftDateTime), fd("ID", ftAutoInc), fd("DATA", ftBlob),
                fd("NOTES", ftMemo), fd("PIC", ftGraphic), fd("RICH", ftFmtMemo), fd("OLE", ftDBaseOle),
                fd("TYPED", ftTypedBinary)};
    d.fields[0].required = true;
    return d;
}

QVector<QVariant> sampleRow(int i)
{
    return {QStringLiteral("Müller %1").arg(i), -300 + i, 2000000000 - i, 65535 - i, i % 2 == 0, 3.14159265 * i,
            1234.5678 + i, 99.25 * i, QDate(1999, 12, 31).addDays(i),
            QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 125)).addSecs(i), QVariant(),
            QByteArray("\x00\x01\xFF bin", 7) + QByteArray::number(i), QStringLiteral("memo line 1\r\nline %1").arg(i),
            QByteArray(1500 + i, char(i)), QStringLiteral("{\\rtf1 %1}").arg(i), QByteArray("ole"), QByteArray("typed")};
}

// The header facts a file must hold after every write.
void expectConsistentHeader(const QString &path, std::int64_t records)
{
    const QByteArray b = test::fileBytes(path);
    ASSERT_GE(b.size(), 32);
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData());
    EXPECT_EQ(dbf::le32(p + 4), std::uint32_t(records));
    const int header = dbf::le16(p + 8), rec = dbf::le16(p + 10);
    EXPECT_EQ(b.size(), header + records * rec + 1) << "records, then exactly one end-of-file marker";
    EXPECT_EQ(b.back(), char(0x1A));
    const QDate today = QDate::currentDate();
    EXPECT_EQ(QDate(1900 + p[1], p[2], p[3]), today);
}

TEST(DbfCreate, ReopenedTableReportsTheFieldsAndIndexesItWasCreatedWith)
{
    test::TempDir dir;
    TableDesc d = everyStorableType();
    d.indexes = {
        IndexDesc{QStringLiteral("PK"), QStringLiteral("ID"), {}, ixPrimary | ixUnique, {}},
        IndexDesc{QStringLiteral("BYNAME"), QStringLiteral("NAME;BORN"), {}, ixCaseInsensitive | ixDescending, QStringLiteral("BORN")},
        IndexDesc{QStringLiteral("EXPR"), {}, QStringLiteral("UPPER(NAME)+DTOS(BORN)"), ixExpression, {}},
    };
    const QString path = dir.file(QStringLiteral("parts.dbf"));
    createDbfTable(path, d);
    auto t = openDbfTable(path);
    EXPECT_EQ(t->fields(), d.fields);
    EXPECT_EQ(t->indexes(), d.indexes);
    EXPECT_EQ(t->recordCount(), 0);
    EXPECT_EQ(t->formatName(), QStringLiteral("dBASE"));
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("parts.dbt"))));
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("parts.dbf.vdx"))));
    expectConsistentHeader(path, 0);
}

TEST(DbfCreate, LevelFollowsTheTypesAndNames)
{
    struct Case {
        const char *name;
        QVector<FieldDesc> fields;
        unsigned char version;
    } cases[] = {
        {"plain", {fd("A", ftString, 5), fd("N", ftInteger)}, 0x03},
        {"memo", {fd("A", ftString, 5), fd("M", ftMemo)}, 0x8B},
        {"autoinc needs 7", {fd("ID", ftAutoInc), fd("A", ftString, 5)}, 0x04},
        {"timestamp and memo need 7", {fd("T", ftDateTime), fd("M", ftBlob)}, 0x8C},
        {"long name needs 7", {fd("A_VERY_LONG_NAME", ftString, 5)}, 0x04},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const QString path = dir.file(QStringLiteral("t.dbf"));
        createDbfTable(path, TableDesc{QStringLiteral("t"), c.fields, {}});
        EXPECT_EQ(static_cast<unsigned char>(test::fileBytes(path).at(0)), c.version);
        auto t = openDbfTable(path);
        EXPECT_EQ(t->fields(), c.fields);
    }
}

TEST(DbfCreate, RefusesWhatDBaseCannotHoldAndWritesNothing)
{
    struct Case {
        const char *name;
        FieldDesc field;
        const char *message;
    } cases[] = {
        {"time", fd("T", ftTime), "field \"T\" of type ftTime cannot be stored in a dBASE table"},
        {"bytes", fd("B", ftBytes, 8), "field \"B\" of type ftBytes cannot be stored in a dBASE table"},
        {"varbytes", fd("V", ftVarBytes, 8), "field \"V\" of type ftVarBytes cannot be stored in a dBASE table"},
        {"paradox ole", fd("O", ftParadoxOle), "field \"O\" of type ftParadoxOle cannot be stored in a dBASE table"},
        {"cursor", fd("C", ftCursor), "field \"C\" of type ftCursor cannot be stored in a dBASE table"},
        {"unknown", fd("U", ftUnknown), "field \"U\" of type ftUnknown cannot be stored in a dBASE table"},
        {"empty string", fd("S", ftString, 0), "field \"S\" of type ftString cannot be stored in a dBASE table"},
        {"string too long", fd("S", ftString, 256), "field \"S\" of type ftString cannot be stored in a dBASE table"},
        {"number too wide", fd("F", ftFloat, 21, 2), "field \"F\" of type ftFloat cannot be stored in a dBASE table"},
        {"name too long", fd("NAME_LONGER_THAN_THIRTY_ONE_CHARS", ftString, 4), "cannot be stored in a dBASE table"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        try {
            createDbfTable(dir.file(QStringLiteral("t.dbf")), TableDesc{QStringLiteral("t"), {fd("OK", ftString, 4), c.field}, {}});
            ADD_FAILURE() << "created";
        } catch (const EDBEngineError &e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.message))) << e.what();
        }
        EXPECT_TRUE(dir.entries().isEmpty()) << dir.entries().join(QLatin1Char(',')).toStdString();
    }
}

TEST(DbfCreate, RefusesDuplicateNamesAndIndexesOnUnknownFields)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("t.dbf"));
    EXPECT_THROW(createDbfTable(path, TableDesc{{}, {fd("A", ftString, 4), fd("a", ftInteger)}, {}}), EDBEngineError);
    EXPECT_THROW(createDbfTable(path, TableDesc{{}, {fd("A", ftString, 4)}, {IndexDesc{QStringLiteral("X"), QStringLiteral("B"), {}, {}, {}}}}),
                 EDBEngineError);
    EXPECT_TRUE(dir.entries().isEmpty());
}

TEST(DbfWrite, EveryStorableTypeRoundTripsThroughBothReadPaths)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("t.dbf"));
    createDbfTable(path, everyStorableType());
    {
        auto t = openDbfTable(path);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(t->appendRecord(sampleRow(i)), i);
            expectConsistentHeader(path, i + 1);
        }
        QVector<QVariant> nulls(t->fields().size());
        EXPECT_EQ(t->appendRecord(nulls), 3);
        t->flush();
    }
    auto t = openDbfTable(path, true);
    ASSERT_EQ(t->recordCount(), 4);
    const auto rows = test::readAll(*t);
    for (int i = 0; i < 3; ++i) {
        QVector<QVariant> want = sampleRow(i);
        want[10] = i + 1;   // autoincrement assigned in order
        for (int f = 0; f < want.size(); ++f) {
            SCOPED_TRACE(t->fields()[f].name.toStdString() + " row " + std::to_string(i));
            if (want[f].typeId() == QMetaType::Double)
                EXPECT_NEAR(rows[i][f].toDouble(), want[f].toDouble(), 1e-8);
            else
                EXPECT_EQ(rows[i][f], want[f]);
            EXPECT_EQ(rows[i][f].typeId(), want[f].typeId());
        }
    }
    for (int f = 0; f < rows[3].size(); ++f) {
        SCOPED_TRACE(t->fields()[f].name.toStdString());
        if (t->fields()[f].type == ftAutoInc)
            EXPECT_EQ(rows[3][f], QVariant(4));
        else
            EXPECT_FALSE(rows[3][f].isValid()) << rows[3][f].toString().toStdString();
    }
    int seen = 0;
    t->scan(0, [&](std::int64_t recNo, const RecordView &v) {
        for (int f = 0; f < rows[recNo].size(); ++f) {
            EXPECT_EQ(v.value(f), rows[recNo][f]);
            EXPECT_EQ(v.isNull(f), !rows[recNo][f].isValid());
        }
        ++seen;
        return true;
    });
    EXPECT_EQ(seen, 4);
}

TEST(DbfWrite, RecordViewDecodesNumbersInPlace)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("t.dbf"));
    createDbfTable(path, everyStorableType());
    auto t = openDbfTable(path);
    t->appendRecord(sampleRow(2));
    struct Case {
        int field;
        std::int64_t asInt;
        double asDouble;
    } cases[] = {
        {1, -298, -298.0},                                        // smallint
        {2, 1999999998, 1999999998.0},                            // integer
        {4, 1, 1.0},                                              // boolean
        {5, 6, 3.14159265 * 2},                                   // float truncates for asInt64
        {6, 1236, 1236.5678},                                     // currency
        {8, QDate(2000, 1, 2).toJulianDay(), double(QDate(2000, 1, 2).toJulianDay())},   // date: Julian day
        {9, (QDate(2024, 2, 29).toJulianDay() - QDate(1, 1, 1).toJulianDay()) * 86400000LL + ((23 * 60 + 59) * 60 + 60) * 1000LL + 125,
         0},                                                      // timestamp: ms since 0001-01-01 (23:59:58 + 2 s)
    };
    t->scan(0, [&](std::int64_t, const RecordView &v) {
        for (const Case &c : cases) {
            SCOPED_TRACE(t->fields()[c.field].name.toStdString());
            EXPECT_EQ(v.asInt64(c.field), c.asInt);
            if (c.asDouble != 0)
                EXPECT_NEAR(v.asDouble(c.field), c.asDouble, 1e-9);
        }
        EXPECT_EQ(v.asBytes(0), encodeText(QStringLiteral("Müller 2"), 1252).toStdString());
        EXPECT_EQ(v.asBytes(12), std::string("memo line 1\r\nline 2"));
        return false;
    });
}

TEST(DbfWrite, UpdateAndDeleteKeepOtherRecordsAndTheHeader)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("t.dbf"));
    createDbfTable(path, everyStorableType());
    {
        auto t = openDbfTable(path);
        for (int i = 0; i < 5; ++i)
            t->appendRecord(sampleRow(i));
        QVector<QVariant> changed = sampleRow(9);
        changed[10] = 3;
        t->updateRecord(2, changed);
        t->deleteRecord(4);
        EXPECT_TRUE(t->isDeleted(4));
        expectConsistentHeader(path, 5);
    }
    auto t = openDbfTable(path, true);
    const auto rows = test::readAll(*t);
    EXPECT_EQ(rows[2][0], QVariant(QStringLiteral("Müller 9")));
    EXPECT_EQ(rows[2][12], QVariant(QStringLiteral("memo line 1\r\nline 9")));
    EXPECT_EQ(rows[2][10], QVariant(3));
    EXPECT_EQ(rows[3][0], QVariant(QStringLiteral("Müller 3")));
    EXPECT_EQ(rows[3][13], QVariant(QByteArray(1503, char(3))));
    EXPECT_FALSE(t->isDeleted(3));
    EXPECT_TRUE(t->isDeleted(4));
    EXPECT_EQ(test::fileBytes(path).at(dbf::le16(reinterpret_cast<const unsigned char *>(test::fileBytes(path).constData()) + 8) +
                                      4 * dbf::le16(reinterpret_cast<const unsigned char *>(test::fileBytes(path).constData()) + 10)),
              '*');
}

TEST(DbfWrite, AutoIncrementContinuesAfterReopen)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("t.dbf"));
    createDbfTable(path, TableDesc{{}, {fd("ID", ftAutoInc), fd("A", ftString, 4)}, {}});
    {
        auto t = openDbfTable(path);
        t->appendRecord({QVariant(), QStringLiteral("a")});
        t->appendRecord({10, QStringLiteral("b")});   // an explicit value moves the counter on
    }
    auto t = openDbfTable(path);
    EXPECT_EQ(t->appendRecord({QVariant(), QStringLiteral("c")}), 2);
    const auto rows = test::readAll(*t);
    EXPECT_EQ(rows[0][0], QVariant(1));
    EXPECT_EQ(rows[1][0], QVariant(10));
    EXPECT_EQ(rows[2][0], QVariant(11));
}

TEST(DbfWrite, RefusesValuesThatDoNotFitAndLeavesTheFileAsItWas)
{
    struct Case {
        const char *name;
        int field;
        QVariant value;
        const char *message;
    } cases[] = {
        {"string too long", 0, QString(31, QLatin1Char('x')), "field NAME: value of 31 bytes does not fit in 30"},
        {"smallint too wide", 1, 12345678, "field QTY: 12345678 does not fit in 6 digits"},
        {"not a number", 5, QStringLiteral("abc"), "field RATE: \"abc\" is not a number"},
        {"not a date", 8, QStringLiteral("yesterday"), "field BORN: \"yesterday\" is not a date dBASE can store"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const QString path = dir.file(QStringLiteral("t.dbf"));
        createDbfTable(path, everyStorableType());
        auto t = openDbfTable(path);
        t->appendRecord(sampleRow(1));
        const QByteArray before = test::fileBytes(path);
        QVector<QVariant> row = sampleRow(2);
        row[c.field] = c.value;
        try {
            t->appendRecord(row);
            ADD_FAILURE() << "stored";
        } catch (const EDBEngineError &e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.message))) << e.what();
        }
        EXPECT_EQ(test::fileBytes(path), before);
        EXPECT_EQ(t->recordCount(), 1);
    }
}

TEST(DbfWrite, ReadOnlyTableRefusesWrites)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("t.dbf"));
    createDbfTable(path, TableDesc{{}, {fd("A", ftString, 4)}, {}});
    auto t = openDbfTable(path, true);
    EXPECT_TRUE(t->isReadOnly());
    EXPECT_THROW(t->appendRecord({QStringLiteral("x")}), EDBEngineError);
    EXPECT_EQ(t->recordCount(), 0);
}

TEST(DbfWrite, OutOfRangeRecordNumbersAreErrors)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("t.dbf"));
    createDbfTable(path, TableDesc{{}, {fd("A", ftString, 4)}, {}});
    auto t = openDbfTable(path);
    t->appendRecord({QStringLiteral("x")});
    QVector<QVariant> v;
    for (std::int64_t bad : {std::int64_t(-1), std::int64_t(1), std::int64_t(1) << 40}) {
        EXPECT_THROW(t->readRecord(bad, v), EDBEngineError);
        EXPECT_THROW(t->updateRecord(bad, {QStringLiteral("y")}), EDBEngineError);
        EXPECT_THROW(t->deleteRecord(bad), EDBEngineError);
    }
    EXPECT_THROW(t->appendRecord({}), EDBEngineError) << "wrong number of values";
}

// A failed file call at any point of a write leaves a table that opens and holds every record it had
// before; the new record is either all there or not there.
TEST(DbfWrite, FailedWriteAtAnyCallLeavesTheOldTableReadable)
{
    for (const bool update : {false, true}) {
        int failures = 0;
        for (int nth = 1; nth < 40; ++nth) {
            SCOPED_TRACE((update ? "update, failing call " : "append, failing call ") + std::to_string(nth));
            test::TempDir dir;
            const QString path = dir.file(QStringLiteral("t.dbf"));
            createDbfTable(path, everyStorableType());
            {
                auto t = openDbfTable(path);
                t->appendRecord(sampleRow(0));
                t->appendRecord(sampleRow(1));
            }
            bool failed = false;
            {
                auto t = openDbfTable(path);
                fs::FaultScope fault(nth);
                try {
                    if (update)
                        t->updateRecord(1, sampleRow(7));
                    else
                        t->appendRecord(sampleRow(2));
                } catch (const EInOutError &) {
                    failed = true;
                    ++failures;
                }
            }
            auto t = openDbfTable(path, true);
            const auto rows = test::readAll(*t);
            ASSERT_GE(rows.size(), 2);
            EXPECT_EQ(rows[0][0], QVariant(QStringLiteral("Müller 0")));
            EXPECT_EQ(rows[0][12], QVariant(QStringLiteral("memo line 1\r\nline 0")));
            if (update) {
                EXPECT_EQ(rows.size(), 2);
                EXPECT_TRUE(rows[1][0] == QVariant(QStringLiteral("Müller 1")) || rows[1][0] == QVariant(QStringLiteral("Müller 7")));
            } else if (rows.size() == 3) {
                EXPECT_EQ(rows[2][12], QVariant(QStringLiteral("memo line 1\r\nline 2")));
            }
            if (!failed) {
                EXPECT_EQ(rows.size(), update ? 2 : 3);
                break;   // the write needed fewer calls than nth: every failing point was covered
            }
        }
        EXPECT_GE(failures, 3) << "a write with memos takes several file calls";
    }
}

TEST(DbfWrite, TextUsesTheTableCodePage)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("t.dbf"));
    createDbfTable(path, TableDesc{{}, {fd("A", ftString, 10)}, {}});
    EXPECT_EQ(static_cast<unsigned char>(test::fileBytes(path).at(29)), 0x57) << "Windows-1252 language driver";
    {
        auto t = openDbfTable(path);
        t->appendRecord({QStringLiteral("Grüße €")});
    }
    EXPECT_TRUE(test::fileBytes(path).contains(QByteArray("Gr\xFC\xDF\x65 \x80")));
    auto t = openDbfTable(path);
    EXPECT_EQ(test::readAll(*t)[0][0], QVariant(QStringLiteral("Grüße €")));
}

TEST(DbfSidecar, StaleEntriesFallBackToTheStoredTypeAndBrokenSidecarsAreReported)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("t.dbf"));
    createDbfTable(path, TableDesc{{}, {fd("QTY", ftSmallint), fd("W", ftWord)}, {}});
    QByteArray sc = test::fileBytes(dir.file(QStringLiteral("t.dbf.vdx")));
    // The sidecar says QTY is a word, stored N(5,0); the table holds N(6,0): the entry no longer applies.
    sc.replace("\"type\": \"ftSmallint\"", "\"type\": \"ftWord\"");
    test::writeBytes(dir.file(QStringLiteral("t.dbf.vdx")), sc);
    auto t = openDbfTable(path);
    EXPECT_EQ(t->fields()[0].type, ftInteger);
    EXPECT_EQ(t->fields()[1].type, ftWord);

    test::writeBytes(dir.file(QStringLiteral("t.dbf.vdx")), "{ not json");
    try {
        openDbfTable(path);
        ADD_FAILURE() << "opened";
    } catch (const EDBEngineError &e) {
        EXPECT_TRUE(e.Message().contains(dir.file(QStringLiteral("t.dbf.vdx")))) << e.what();
    }
}

} // namespace
