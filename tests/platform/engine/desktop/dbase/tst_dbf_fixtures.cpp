// Real-world dBASE and FoxPro files written by other programs, driven by the fixtures' MANIFEST.md:
// every table listed there is either read with the fields and record counts the manifest states, or
// refused with an error that says why.
#include "DbfTestUtil.h"

#include "platform/core/Exception.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>

using namespace vandra;
using namespace vandra::engine;

namespace {

QString fixtureRoot() { return QStringLiteral(VANDRA_SOURCE_DIR "/../shared/fixtures/realworld"); }

struct ManifestField {
    QString name;
    QChar type;
    int length = 0;
    int decimals = 0;
};

struct ManifestTable {
    QString path;                 // relative to the fixture root
    qint64 headerRecords = -1;
    int live = -1, deleted = -1;  // as dbfread counted them, when it could
    QVector<ManifestField> fields;
};

QVector<ManifestTable> parseManifest()
{
    QFile f(fixtureRoot() + QStringLiteral("/MANIFEST.md"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    static const QRegularExpression entry(QStringLiteral("^- `(dbase/[^`]+\\.dbf)`"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression records(QStringLiteral("Header bytes: .*records (\\d+),"));
    static const QRegularExpression counted(QStringLiteral("records read: (\\d+) live, (\\d+) deleted"));
    static const QRegularExpression fieldList(QStringLiteral("(?:dbfread fields \\(\\d+\\)|fields|descriptors): (.*)\\.?$"));
    static const QRegularExpression oneField(QStringLiteral("(.+?) (.)\\((\\d+)(?:,(\\d+))?\\)$"));
    QVector<ManifestTable> out;
    ManifestTable *cur = nullptr;
    for (const QString &line : lines) {
        if (auto m = entry.match(line); m.hasMatch()) {
            out.append(ManifestTable{m.captured(1), -1, -1, -1, {}});
            cur = &out.last();
            continue;
        }
        if (line.startsWith(QLatin1String("- `")) || line.startsWith(QLatin1Char('#'))) {
            cur = nullptr;
            continue;
        }
        if (!cur)
            continue;
        if (auto m = records.match(line); m.hasMatch())
            cur->headerRecords = m.captured(1).toLongLong();
        if (auto m = counted.match(line); m.hasMatch()) {
            cur->live = m.captured(1).toInt();
            cur->deleted = m.captured(2).toInt();
        }
        if (auto m = fieldList.match(line); m.hasMatch() && cur->fields.isEmpty()) {
            QString list = m.captured(1).trimmed();
            if (list.endsWith(QLatin1Char('.')))
                list.chop(1);
            for (const QString &item : list.split(QStringLiteral(", "))) {
                auto fm = oneField.match(item.trimmed());
                if (fm.hasMatch())
                    cur->fields.append({fm.captured(1), fm.captured(2)[0], fm.captured(3).toInt(), fm.captured(4).toInt()});
            }
        }
    }
    return out;
}

// What we expect beyond the manifest's facts, for the files that are not plain reads.
struct Expectation {
    const char *path;
    const char *openError;    // refused on open, message contains this
    const char *readError;    // opens, but reading the values fails with this
};

const Expectation kExpectations[] = {
    {"dbase/infused-dbf/dbase_03_cyrillic.dbf", "unknown code page (language driver 0xf0)", nullptr},
    {"dbase/infused-dbf/mazovia.dbf", "unknown code page (language driver 0x69)", nullptr},
    {"dbase/dbfdatareader/FolderRoot.dbf", "unknown code page (language driver 0x7f)", nullptr},
    {"dbase/infused-dbf/dbase_8c.dbf", nullptr, "memo file dbase_8c.dbt of field Description is missing"},
    {"dbase/dbfread/invalid_value.dbf", nullptr, "field BIRTHDATE: invalid date \"NotAYear\""},
};

const Expectation *expectationFor(const QString &path)
{
    for (const auto &e : kExpectations)
        if (path == QLatin1String(e.path))
            return &e;
    return nullptr;
}

// The TFieldType each stored letter reads as (numbers depend on width and decimals).
TFieldType expectedType(const ManifestField &f, bool vfp, bool autoIncFlag)
{
    switch (f.type.toLatin1()) {
    case 'C': return ftString;
    case 'V': return ftString;
    case 'Q': return ftVarBytes;
    case 'L': return ftBoolean;
    case 'D': return ftDate;
    case 'M': return ftMemo;
    case 'G': return ftDBaseOle;
    case 'B': return vfp ? ftFloat : ftBlob;
    case 'W': return ftBlob;
    case 'I': return autoIncFlag ? ftAutoInc : ftInteger;
    case '+': return ftAutoInc;
    case 'O': return ftFloat;
    case 'Y': return ftCurrency;
    case 'T': case '@': return ftDateTime;
    case 'N': case 'F':
        if (f.decimals > 0 || f.length > 9) return ftFloat;
        return f.length <= 4 ? ftSmallint : ftInteger;
    default: return ftBytes;
    }
}

class DbfFixtures : public ::testing::TestWithParam<ManifestTable>
{
};

TEST_P(DbfFixtures, ReadsAsTheManifestSaysOrRefusesWithAReason)
{
    const ManifestTable &m = GetParam();
    const QString path = fixtureRoot() + QLatin1Char('/') + m.path;
    const Expectation *exp = expectationFor(m.path);
    std::unique_ptr<TableFile> t;
    try {
        t = openDbfTable(path, true);
    } catch (const EDBEngineError &e) {
        ASSERT_TRUE(exp && exp->openError) << "unexpected refusal: " << e.what();
        EXPECT_TRUE(e.Message().startsWith(path)) << e.what();
        EXPECT_TRUE(e.Message().contains(QLatin1String(exp->openError))) << e.what();
        return;
    }
    ASSERT_FALSE(exp && exp->openError) << "expected a refusal: " << exp->openError;
    EXPECT_EQ(t->formatName(), QStringLiteral("dBASE"));
    EXPECT_EQ(t->recordCount(), m.headerRecords);

    // Fields: the manifest lists FoxPro's hidden _NullFlags column, which a user never sees.
    // Visual FoxPro marks autoincrement columns in the descriptor's flag byte (0x0C at offset 18).
    const QByteArray bytes = test::fileBytes(path);
    const bool vfp = bytes.at(0) == 0x30 || bytes.at(0) == 0x31 || bytes.at(0) == 0x32;
    QVector<ManifestField> visible;
    QVector<bool> autoIncFlags;
    for (int i = 0; i < m.fields.size(); ++i) {
        if (m.fields[i].name == QLatin1String("_NullFlags"))
            continue;
        visible.append(m.fields[i]);
        autoIncFlags.append(vfp && (bytes.at(32 + 32 * i + 18) & 0x0C) == 0x0C);
    }
    ASSERT_EQ(t->fields().size(), visible.size());
    for (int i = 0; i < visible.size(); ++i) {
        const FieldDesc &got = t->fields()[i];
        SCOPED_TRACE(visible[i].name.toStdString());
        if (!visible[i].name.contains(QChar(0xFFFD)))
            EXPECT_EQ(got.name.toStdString(), visible[i].name.toStdString());
        EXPECT_EQ(fieldTypeName(got.type).toStdString(), fieldTypeName(expectedType(visible[i], vfp, autoIncFlags[i])).toStdString());
        if (got.type == ftString)
            EXPECT_EQ(got.size, visible[i].length);
    }

    // Every value of every record, through both read paths, and the deleted flags.
    int live = 0, deleted = 0;
    try {
        t->scan(0, [&](std::int64_t recNo, const RecordView &v) {
            QVector<QVariant> values;
            t->readRecord(recNo, values);
            for (int i = 0; i < values.size(); ++i) {
                EXPECT_EQ(v.value(i), values[i]) << "record " << recNo << " field " << i;
                EXPECT_EQ(v.isNull(i), !values[i].isValid());
            }
            (t->isDeleted(recNo) ? deleted : live)++;
            return true;
        });
    } catch (const EDBEngineError &e) {
        ASSERT_TRUE(exp && exp->readError) << "unexpected read error: " << e.what();
        EXPECT_TRUE(e.Message().contains(QLatin1String(exp->readError))) << e.what();
        return;
    }
    ASSERT_FALSE(exp && exp->readError) << "expected a read error: " << exp->readError;
    if (m.live >= 0 && m.live + m.deleted == m.headerRecords) {
        EXPECT_EQ(live, m.live);
        EXPECT_EQ(deleted, m.deleted);
    }
}

std::string fixtureName(const ::testing::TestParamInfo<ManifestTable> &info)
{
    std::string s = info.param.path.mid(6).toStdString();
    for (char &c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Manifest, DbfFixtures, ::testing::ValuesIn(parseManifest()), fixtureName);

// Guards the table above: every .dbf in the folder is in the manifest, and the manifest is not empty.
TEST(DbfFixtureCoverage, EveryTableInTheFolderIsListed)
{
    const QVector<ManifestTable> manifest = parseManifest();
    ASSERT_GE(manifest.size(), 40);
    QSet<QString> listed;
    for (const ManifestTable &m : manifest) {
        listed.insert(m.path);
        EXPECT_GE(m.headerRecords, 0) << m.path.toStdString();
        EXPECT_FALSE(m.fields.isEmpty()) << m.path.toStdString();
    }
    QDirIterator it(fixtureRoot() + QStringLiteral("/dbase"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        if (p.endsWith(QLatin1String(".dbf"), Qt::CaseInsensitive))
            EXPECT_TRUE(listed.contains(QDir(fixtureRoot()).relativeFilePath(p))) << p.toStdString();
    }
}

// Known values from the fixtures, decoded by hand from their bytes: one per storage kind.
struct KnownValue {
    const char *path;
    std::int64_t recNo;
    const char *field;
    QVariant expected;
};

TEST(DbfFixtureValues, DecodeEachStorageKind)
{
    const KnownValue cases[] = {
        {"dbase/php-xbase/dBase/dBaseVII.dbf", 0, "NAME", QStringLiteral("Groot")},
        {"dbase/php-xbase/dBase/dBaseVII.dbf", 0, "BIRTHDAY", QDate(1960, 11, 1)},
        {"dbase/php-xbase/dBase/dBaseVII.dbf", 2, "IS_MAN", true},
        {"dbase/php-xbase/dBase/dBaseVII.dbf", 1, "MONEY", 325.32},
        {"dbase/php-xbase/dBase/dBaseVII.dbf", 2, "AUTO_INC", 2},
        {"dbase/php-xbase/dBase/dBaseVII.dbf", 2, "INTEGER", 3},
        {"dbase/php-xbase/dBase/dBaseVII.dbf", 2, "DATETIME", QDateTime(QDate(2020, 2, 20), QTime(20, 20, 20))},
        {"dbase/php-xbase/dBase/dBaseVII.dbf", 0, "DATETIME", QDateTime(QDate(1800, 1, 1), QTime(1, 1, 1))},
        {"dbase/php-xbase/dBase/dBaseVII_double.dbf", 0, "double", -199.99},
        {"dbase/php-xbase/dBase/dBaseVII_double.dbf", 2, "double", 43.65},
        {"dbase/php-xbase/dBase/dBaseVII_double.dbf", 4, "double", 0.0},
        {"dbase/php-xbase/dBase/dBaseVII_int.dbf", 1, "INT", -1},
        {"dbase/ndbfreader/10BytesDates.dbf", 0, "BIRTHDATE", QDate(1960, 1, 1)},
        {"dbase/dbase-rs/contain_null_padded_numeric.dbf", 0, "number", 1234.0},
        {"dbase/dbase-rs/cp936.dbf", 0, "TEST", QString::fromUtf8("\xe6\xb5\x8b\xe8\xaf\x95\xe4\xb8\xad\xe6\x96\x87")},
        {"dbase/dbfdatareader/foxpro_currency_01.dbf", 0, "currencyp", 20.0},
        {"dbase/php-xbase/socios.dbf", 1, "SALARIO", 1200.0},
        {"dbase/javadbf/numbers2.dbf", 0, "DOUBLE1", 1.0},
        {"dbase/infused-dbf/dbase_8b.dbf", 0, "MEMO", QStringLiteral("First memo\r\n")},
        {"dbase/dbd-xbase/test.dbf", 0, "NOTE", QStringLiteral("This is a memo for record no one")},
        {"dbase/infused-dbf/foxprodb/calls.dbf", 0, "CALL_DATE", QDateTime(QDate(1994, 11, 21), QTime(13, 35, 39))},
        {"dbase/go-dbase/table/TEST.DBF", 0, "VAR_NIL", QStringLiteral("Test value with variable length")},
        {"dbase/go-dbase/table/TEST.DBF", 0, "VAR", QVariant()},   // blank text reads as null
        {"dbase/javadbf/numbers2.dbf", 0, "DOUBLE2", 1.0},
    };
    for (const KnownValue &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.field);
        auto t = openDbfTable(fixtureRoot() + QLatin1Char('/') + QLatin1String(c.path), true);
        int idx = -1;
        for (int i = 0; i < t->fields().size(); ++i)
            if (t->fields()[i].name == QLatin1String(c.field))
                idx = i;
        ASSERT_GE(idx, 0);
        QVector<QVariant> v;
        t->readRecord(c.recNo, v);
        if (c.expected.typeId() == QMetaType::Double)
            EXPECT_DOUBLE_EQ(v[idx].toDouble(), c.expected.toDouble());
        else
            EXPECT_EQ(v[idx], c.expected);
    }
}

} // namespace
