// Real-world Paradox files made by other tools, driven by the fixture set's MANIFEST.md: every .DB
// listed there is read with the manifest's fields and record count, or refused with an error that
// says why.
#include "platform/engine/desktop/paradox/ParadoxTable.h"
#include "platform/core/Exception.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace vandra::engine;

namespace {

QString fixtureRoot()
{
    return QStringLiteral(VANDRA_SOURCE_DIR "/../shared/fixtures/realworld");
}

struct ManifestField {
    QString name;
    QChar letter;
    int size;
};

struct ManifestTable {
    QString path;         // relative to the fixture root
    int records = -1;
    int keyFields = -1;
    int codePage = 0;     // 0: none stated
    bool encrypted = false;
    QVector<ManifestField> fields;
};

QVector<ManifestTable> readManifest()
{
    QVector<ManifestTable> out;
    QFile f(fixtureRoot() + QStringLiteral("/MANIFEST.md"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    static const QRegularExpression entry(QStringLiteral("^- `(paradox/[^`]+\\.[dD][bB])` - "));
    static const QRegularExpression field(QStringLiteral("\"([^\"]*)\" ([A-Z#$+@])(\\d+)"));
    for (int i = 0; i < lines.size(); ++i) {
        const auto m = entry.match(lines[i]);
        if (!m.hasMatch())
            continue;
        ManifestTable t;
        t.path = m.captured(1);
        for (int j = i + 1; j < lines.size() && lines[j].startsWith(QLatin1String("  - ")); ++j) {
            const QString &l = lines[j];
            if (l.startsWith(QLatin1String("  - Header:"))) {
                t.records = QRegularExpression(QStringLiteral("; records (\\d+);")).match(l).captured(1).toInt();
                t.keyFields = QRegularExpression(QStringLiteral("key fields \\(word at 0x23\\) (\\d+)")).match(l).captured(1).toInt();
                t.codePage = QRegularExpression(QStringLiteral("; codepage (\\d+);")).match(l).captured(1).toInt();
                t.encrypted = l.contains(QLatin1String("encrypted: yes"));
            } else if (l.startsWith(QLatin1String("  - Fields:"))) {
                auto it = field.globalMatch(l);
                while (it.hasNext()) {
                    const auto fm = it.next();
                    t.fields.append({fm.captured(1), fm.captured(2).at(0), fm.captured(3).toInt()});
                }
            }
        }
        out.append(t);
    }
    return out;
}

TFieldType typeOfLetter(QChar c)
{
    switch (c.toLatin1()) {
    case 'A': return ftString;
    case 'N': return ftFloat;
    case '$': return ftCurrency;
    case 'S': return ftSmallint;
    case 'I': return ftInteger;
    case '+': return ftAutoInc;
    case '#': return ftBCD;
    case 'D': return ftDate;
    case 'T': return ftTime;
    case '@': return ftDateTime;
    case 'L': return ftBoolean;
    case 'M': return ftMemo;
    case 'F': return ftFmtMemo;
    case 'B': return ftBlob;
    case 'G': return ftGraphic;
    case 'O': return ftParadoxOle;
    case 'Y': return ftBytes;
    default: return ftUnknown;
    }
}

class ParadoxFixture : public ::testing::TestWithParam<ManifestTable> {};

TEST(ParadoxFixtureManifest, ListsTheParadoxTables)
{
    const auto tables = readManifest();
    if (tables.isEmpty())
        GTEST_SKIP() << "no fixture set at " << fixtureRoot().toStdString();
    EXPECT_GE(tables.size(), 20);
    for (const ManifestTable &t : tables)
        EXPECT_GE(t.records, 0) << t.path.toStdString();
}

TEST_P(ParadoxFixture, ReadsFieldsAndEveryRecordOrRefusesWithReason)
{
    const ManifestTable &t = GetParam();
    const QString path = fixtureRoot() + QLatin1Char('/') + t.path;
    if (!QFile::exists(path))
        GTEST_SKIP() << "not in this fixture set: " << t.path.toStdString();
    if (t.encrypted) {
        try {
            openParadoxTable(path, true);
            FAIL() << "an encrypted table was opened";
        } catch (const EDBEngineError &e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String("encrypted"))) << e.what();
            EXPECT_TRUE(e.Message().contains(path)) << e.what();
        }
        return;
    }
    std::unique_ptr<TableFile> table;
    ASSERT_NO_THROW(table = openParadoxTable(path, true));
    auto *px = dynamic_cast<ParadoxTableFile *>(table.get());
    ASSERT_TRUE(px);
    EXPECT_EQ(table->recordCount(), t.records);
    EXPECT_EQ(px->keyFieldCount(), t.keyFields);
    if (t.codePage) {
        EXPECT_EQ(px->codePage(), t.codePage);
    }
    ASSERT_EQ(table->fields().size(), t.fields.size());
    for (int i = 0; i < t.fields.size(); ++i) {
        const FieldDesc &d = table->fields()[i];
        const ManifestField &m = t.fields[i];
        SCOPED_TRACE(m.name.toStdString());
        EXPECT_EQ(d.name, m.name);
        EXPECT_EQ(d.type, typeOfLetter(m.letter));
        switch (d.type) {
        case ftString:
        case ftBytes: EXPECT_EQ(d.size, m.size); break;
        case ftBCD: EXPECT_EQ(d.precision, m.size); break;
        case ftMemo: case ftFmtMemo: case ftBlob: case ftGraphic: case ftParadoxOle:
            EXPECT_EQ(d.size, m.size - 10); break;
        default: break;
        }
    }
    if (t.keyFields > 0) {
        const QVector<IndexDesc> ix = table->indexes();
        ASSERT_FALSE(ix.isEmpty());
        EXPECT_TRUE(ix.front().options.testFlag(ixPrimary));
        EXPECT_EQ(ix.front().fieldList().size(), t.keyFields);
    }

    // Every record through both read paths; they must agree. Blobs whose .MB is not in the set
    // (a missing companion) must be reported as such, not crash or read garbage.
    std::int64_t seen = 0;
    QVector<QVariant> values;
    table->scan(0, [&](std::int64_t recNo, const RecordView &view) {
        EXPECT_EQ(recNo, seen);
        try {
            table->readRecord(recNo, values);
            for (int f = 0; f < values.size(); ++f) {
                EXPECT_EQ(view.isNull(f), !values[f].isValid()) << "record " << recNo << " field " << f;
                EXPECT_EQ(view.value(f), values[f]) << "record " << recNo << " field " << f;
            }
        } catch (const EDBEngineError &e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String("missing"))) << e.what();
        }
        ++seen;
        return true;
    });
    EXPECT_EQ(seen, t.records);
}

INSTANTIATE_TEST_SUITE_P(Manifest, ParadoxFixture, ::testing::ValuesIn(readManifest()),
                         [](const ::testing::TestParamInfo<ManifestTable> &info) {
                             QString name = info.param.path;
                             name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
                             return name.toStdString();
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ParadoxFixture);

// Known values of the pxlib sample table, decoded by hand from its bytes: one record per value kind.
TEST(ParadoxFixtureValues, TypSammlungDecodesEveryFieldType)
{
    const QString path = fixtureRoot() + QStringLiteral("/paradox/pxlib/TypSammlung.DB");
    if (!QFile::exists(path))
        GTEST_SKIP();
    auto table = openParadoxTable(path, true);
    QVector<QVariant> r;
    table->readRecord(0, r);
    EXPECT_EQ(r[0].toString(), QStringLiteral("AAA Irgendein Text"));
    EXPECT_EQ(r[1].toDouble(), 40.0);
    EXPECT_EQ(r[2].toDouble(), 40.0);
    EXPECT_EQ(r[3].toInt(), 40);
    EXPECT_EQ(r[4].toInt(), 40);
    EXPECT_DOUBLE_EQ(r[5].toDouble(), 40.0);
    EXPECT_EQ(r[6].toDate(), QDate(1970, 1, 1));
    EXPECT_EQ(r[7].toTime(), QTime(0, 0));
    EXPECT_EQ(r[8].toDateTime(), QDateTime(QDate(1970, 1, 1), QTime(11, 0)));
    EXPECT_FALSE(r[9].isValid());
    EXPECT_FALSE(r[10].isValid());
    EXPECT_EQ(r[11].toInt(), 1);
    table->readRecord(2, r);
    EXPECT_EQ(r[0].toString(), QStringLiteral("Fünfter Datensatz"));
    EXPECT_DOUBLE_EQ(r[5].toDouble(), 13.123457);
    EXPECT_EQ(r[7].toTime(), QTime(1, 10, 12));
    EXPECT_EQ(r[9].toString(), QStringLiteral("Dies ist eine Memo im 'Fünften Datensat'"));
    table->readRecord(4, r);
    EXPECT_EQ(r[1].toDouble(), -40.0);
    EXPECT_EQ(r[3].toInt(), -40);
    EXPECT_EQ(r[4].toInt(), -40);
    EXPECT_DOUBLE_EQ(r[5].toDouble(), -40.0);
    EXPECT_EQ(r[8].toDateTime(), QDateTime(QDate(2003, 6, 10), QTime(11, 11, 11)));
    EXPECT_EQ(r[10], QVariant(true));
}

} // namespace
