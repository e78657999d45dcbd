// Copies that keep every value: a table created from the definitions read from another one, filled
// with its records, reads back equal; what the target cannot hold is refused with the field and
// record, never changed.
#include "platform/core/CodePage.h"
#include "platform/core/Exception.h"
#include "platform/core/FileJournal.h"
#include "platform/engine/desktop/dbase/DbfTable.h"
#include "platform/engine/desktop/paradox/ParadoxTable.h"
#include "support/TempDir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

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

using Opener = std::unique_ptr<TableFile> (*)(const QString &, bool);
using Creator = void (*)(const QString &, const TableDesc &);

struct Format {
    const char *name;
    const char *ext;
    Opener open;
    Creator create;
};
const Format kDbf{"dBASE", ".dbf", &openDbfTable, &createDbfTable};
const Format kPx{"Paradox", ".db", &openParadoxTable, &createParadoxTable};

// Copies every live record of `src` into a new table of `format` made from src's definitions, all
// under one journal that commits (one sync of what was written) at the end, as an application's copy
// runs; the records stored before one that is refused stay, as when each was appended on its own.
std::unique_ptr<TableFile> copyTable(TableFile &src, const Format &format, const QString &path, int codePage)
{
    TableDesc desc{QStringLiteral("copy"), src.fields(), {}, codePage};
    format.create(path, desc);
    fs::Journal journal(QFileInfo(path).absolutePath());
    {
        fs::JournalScope scope(&journal);
        auto dst = format.open(path, false);
        try {
            for (std::int64_t r = 0; r < src.recordCount(); ++r) {
                if (src.isDeleted(r))
                    continue;
                QVector<QVariant> v;
                src.readRecord(r, v);
                dst->appendRecord(v);
            }
        } catch (...) {
            dst->flush();
            journal.commit();
            throw;
        }
        dst->flush();
    }
    journal.commit();
    return format.open(path, true);
}

QVector<QVector<QVariant>> liveRows(TableFile &t)
{
    QVector<QVector<QVariant>> rows;
    for (std::int64_t r = 0; r < t.recordCount(); ++r) {
        if (t.isDeleted(r))
            continue;
        QVector<QVariant> v;
        t.readRecord(r, v);
        rows.append(v);
    }
    return rows;
}

TEST(CopyFidelity, WholeNumbersWideTextAndLongDecimalsKeepTheirValues)
{
    test::TempDir dir;
    const QString src = dir.file(QStringLiteral("src.dbf"));
    // N(12,0) read back is a float of precision 0; precision 0 must stay 0 decimals in the copy.
    createDbfTable(src, TableDesc{{}, {fd("BIG", ftFloat, 12, 0), fd("WIDE", ftString, 255)}, {}});
    {
        auto t = openDbfTable(src);
        t->appendRecord({123456789012.0, QString(255, QLatin1Char('x'))});
        t->appendRecord({-99999999999.0, QStringLiteral("short")});
    }
    auto s = openDbfTable(src, true);
    EXPECT_EQ(s->fields()[0].precision, 0);
    EXPECT_EQ(s->fields()[1].size, 255);
    auto c = copyTable(*s, kDbf, dir.file(QStringLiteral("copy.dbf")), s->codePage());
    EXPECT_EQ(liveRows(*c), liveRows(*s));
    // Stored as N(12,0): type letter, length and decimals of the first descriptor.
    QFile f(dir.file(QStringLiteral("copy.dbf")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray h = f.read(64);
    EXPECT_EQ(h.at(32 + 11), 'N');
    EXPECT_EQ(int(static_cast<unsigned char>(h.at(32 + 16))), 12);
    EXPECT_EQ(int(h.at(32 + 17)), 0);

    // A BCD field with 32 decimals takes values below one.
    const QString px = dir.file(QStringLiteral("bcd.db"));
    createParadoxTable(px, TableDesc{{}, {fd("Tiny", ftBCD, 32, 32)}, {}});
    {
        auto t = openParadoxTable(px);
        t->appendRecord({0.123});
        t->appendRecord({-0.5});
    }
    auto p = openParadoxTable(px, true);
    const auto rows = liveRows(*p);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_DOUBLE_EQ(rows[0][0].toDouble(), 0.123);
    EXPECT_DOUBLE_EQ(rows[1][0].toDouble(), -0.5);
}

TEST(CopyFidelity, ACopyTakesTheSourceCodePageAndRefusesWhatAnotherCannotHold)
{
    for (const Format *format : {&kDbf, &kPx}) {
        SCOPED_TRACE(format->name);
        test::TempDir dir;
        const QString src = dir.file(QStringLiteral("src") + QLatin1String(format->ext));
        format->create(src, TableDesc{{}, {fd("City", ftString, 20)}, {}, 866});
        {
            auto t = format->open(src, false);
            t->appendRecord({QStringLiteral("Rome")});
            t->appendRecord({QString::fromUtf16(u"Москва")});
        }
        auto s = format->open(src, true);
        EXPECT_EQ(s->codePage(), 866);
        auto c = copyTable(*s, *format, dir.file(QStringLiteral("same") + QLatin1String(format->ext)), s->codePage());
        EXPECT_EQ(c->codePage(), 866);
        EXPECT_EQ(liveRows(*c), liveRows(*s));

        // Into Windows-1252 the Cyrillic record is refused by name, and nothing is replaced by '?'.
        try {
            copyTable(*s, *format, dir.file(QStringLiteral("ansi") + QLatin1String(format->ext)), 1252);
            ADD_FAILURE() << "Cyrillic text was written into a Windows-1252 table";
        } catch (const EDBEngineError &e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String("City"))) << e.what();
            EXPECT_TRUE(e.Message().contains(QLatin1String("record 1"))) << e.what();
            EXPECT_TRUE(e.Message().contains(QString::fromUtf16(u"\"М\""))) << e.what();
        }
        auto ansi = format->open(dir.file(QStringLiteral("ansi") + QLatin1String(format->ext)), true);
        const auto rows = liveRows(*ansi);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0][0], QVariant(QStringLiteral("Rome")));
    }
}

TEST(CopyFidelity, AutoincrementValuesAreCarriedOverAndNewRecordsNumberFromTheHighest)
{
    for (const Format *format : {&kDbf, &kPx}) {
        SCOPED_TRACE(format->name);
        test::TempDir dir;
        const QString src = dir.file(QStringLiteral("src") + QLatin1String(format->ext));
        format->create(src, TableDesc{{}, {fd("Id", ftAutoInc), fd("Name", ftString, 10)}, {}});
        {
            auto t = format->open(src, false);
            for (int i = 0; i < 5; ++i)
                t->appendRecord({QVariant(), QStringLiteral("n%1").arg(i + 1)});
            t->deleteRecord(3);   // Paradox removes the record, so the later one goes first
            t->deleteRecord(1);
        }
        auto s = format->open(src, true);
        const QString copyPath = dir.file(QStringLiteral("copy") + QLatin1String(format->ext));
        auto c = copyTable(*s, *format, copyPath, s->codePage());
        const auto rows = liveRows(*c);
        ASSERT_EQ(rows.size(), 3);
        EXPECT_EQ(rows[0][0].toInt(), 1);
        EXPECT_EQ(rows[1][0].toInt(), 3);
        EXPECT_EQ(rows[2][0].toInt(), 5);
        c.reset();
        auto w = format->open(copyPath, false);
        w->appendRecord({QVariant(), QStringLiteral("new")});
        w->flush();
        w.reset();
        auto r = format->open(copyPath, true);
        const auto after = liveRows(*r);
        ASSERT_EQ(after.size(), 4);
        EXPECT_EQ(after[3][0].toInt(), 6);
    }
}

QString fixtureRoot() { return QStringLiteral(VANDRA_SOURCE_DIR "/../shared/fixtures/realworld"); }

// Every readable shared real-world table copied into a new table of its own format reads back equal.
class RealWorldCopies : public ::testing::TestWithParam<QString>
{
};

TEST_P(RealWorldCopies, ReadBackEqual)
{
    const QString path = GetParam();
    const bool dbf = path.endsWith(QLatin1String(".dbf"), Qt::CaseInsensitive);
    const Format &format = dbf ? kDbf : kPx;
    std::unique_ptr<TableFile> s;
    QVector<QVector<QVariant>> rows;
    try {
        s = format.open(path, true);
        rows = liveRows(*s);
    } catch (const EDBEngineError &e) {
        GTEST_SKIP() << "not readable: " << e.what();
    }
    test::TempDir dir;
    std::unique_ptr<TableFile> c;
    try {
        c = copyTable(*s, format, dir.file(QStringLiteral("copy") + QLatin1String(format.ext)), s->codePage());
    } catch (const EDBEngineError &e) {
        // The only refusal allowed is a definition the format cannot create (say, a FoxPro-only type).
        // or names that are one name to the target (dBASE compares them without case).
        EXPECT_TRUE(e.Message().contains(QLatin1String("cannot be stored")) || e.Message().contains(QLatin1String("Cannot create"))
                    || e.Message().contains(QLatin1String("appears twice")))
            << e.what();
        return;
    }
    const auto back = liveRows(*c);
    ASSERT_EQ(back.size(), rows.size());
    for (int r = 0; r < rows.size(); ++r)
        for (int i = 0; i < rows[r].size(); ++i) {
            const QVariant &a = rows[r][i], &b = back[r][i];
            if (a.typeId() == QMetaType::Double && b.typeId() == QMetaType::Double)
                EXPECT_DOUBLE_EQ(a.toDouble(), b.toDouble()) << "record " << r << " field " << s->fields()[i].name.toStdString();
            else
                EXPECT_EQ(a, b) << "record " << r << " field " << s->fields()[i].name.toStdString() << ": "
                                << a.toString().left(80).toStdString() << " became " << b.toString().left(80).toStdString();
        }
}

QStringList realWorldTables()
{
    QStringList out;
    QDirIterator it(fixtureRoot(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        if (p.endsWith(QLatin1String(".dbf"), Qt::CaseInsensitive) || p.endsWith(QLatin1String(".db"), Qt::CaseInsensitive))
            out << p;
    }
    out.sort();
    return out;
}

INSTANTIATE_TEST_SUITE_P(Shared, RealWorldCopies, ::testing::ValuesIn(realWorldTables()), [](const auto &info) {
    std::string s = QDir(fixtureRoot()).relativeFilePath(info.param).toStdString();
    for (char &ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return s;
});

} // namespace
