// Real-world Paradox tables made by other tools, read by our codec and by an independent reader
// (pxlib, from Debian's pxlib-dev): the same values, field by field and record by record. Blob
// fields are left out (this pxlib aborts on opening a .MB file); every other field type is compared.
#include "platform/core/CodePage.h"
#include "platform/core/Exception.h"
#include "platform/engine/desktop/paradox/ParadoxTable.h"

#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

#ifdef VANDRA_HAVE_PXLIB
extern "C" {   // the C header does not declare its own linkage
#include <paradox.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

using namespace vandra::engine;

namespace {

QString paradoxFixtures()
{
    return QStringLiteral(VANDRA_SOURCE_DIR "/../shared/fixtures/realworld/paradox");
}

std::vector<std::string> fixtureTables()
{
    std::vector<std::string> out;
    QDirIterator it(paradoxFixtures(), {QStringLiteral("*.db"), QStringLiteral("*.DB")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.push_back(it.next().mid(paradoxFixtures().size() + 1).toStdString());
    std::sort(out.begin(), out.end());
    return out;
}

// What pxlib reads from one field of a record: an invalid QVariant for a blank, otherwise the value
// in the engine's terms, so it compares with ours directly.
QVariant pxValue(pxdoc_t *doc, const pxfield_t &f, char *data, int codePage)
{
    // Padded copies: this pxlib's long and date readers look at more bytes than the field has. Nor
    // does it report a blank 4-byte field (all bytes zero, as the format writes a blank) as blank;
    // it returns -2^31 for it, so the blank is told from the bytes.
    char pad[16] = {};
    std::memcpy(pad, data, size_t(std::min(f.px_flen, 8)));
    if ((f.px_ftype == pxfLong || f.px_ftype == pxfAutoInc || f.px_ftype == pxfDate || f.px_ftype == pxfTime)
        && std::all_of(data, data + f.px_flen, [](char c) { return c == 0; }))
        return {};
    switch (f.px_ftype) {
    case pxfAlpha: {
        char *s = nullptr;
        if (PX_get_data_alpha(doc, data, f.px_flen, &s) <= 0 || !s)
            return {};
        const QString v = vandra::decodeText(QByteArrayView(s, qsizetype(std::strlen(s))), codePage);
        doc->free(doc, s);
        return v;
    }
    case pxfShort: {
        short v = 0;
        return PX_get_data_short(doc, data, f.px_flen, &v) > 0 ? QVariant(int(v)) : QVariant();
    }
    case pxfLong: case pxfAutoInc: {
        long v = 0;
        return PX_get_data_long(doc, pad, f.px_flen, &v) > 0 ? QVariant(int(qint32(v))) : QVariant();
    }
    case pxfNumber: case pxfCurrency: {
        double v = 0;
        return PX_get_data_double(doc, data, f.px_flen, &v) > 0 ? QVariant(v) : QVariant();
    }
    case pxfDate: {
        long v = 0;
        if (PX_get_data_long(doc, pad, f.px_flen, &v) <= 0)
            return {};
        int y = 0, m = 0, d = 0;
        PX_SdnToGregorian(v + 1721425, &y, &m, &d);
        return QDate(y, m, d);
    }
    case pxfTime: {
        long v = 0;
        return PX_get_data_long(doc, pad, f.px_flen, &v) > 0 ? QVariant(QTime::fromMSecsSinceStartOfDay(int(v))) : QVariant();
    }
    case pxfTimestamp: {
        double v = 0;
        if (PX_get_data_double(doc, data, f.px_flen, &v) <= 0)
            return {};
        // Milliseconds since the day before 1 January 1 (day 1 is that date).
        return QDateTime(QDate(1, 1, 1), QTime(0, 0)).addMSecs(qint64(v) - 86400000);
    }
    case pxfLogical: {
        char v = 0;
        return PX_get_data_byte(doc, data, f.px_flen, &v) > 0 ? QVariant(v != 0) : QVariant();
    }
    case pxfBCD: {
        char *s = nullptr;
        if (PX_get_data_bcd(doc, reinterpret_cast<unsigned char *>(data), f.px_fdc, &s) <= 0 || !s)
            return {};
        const QString v = QString::fromLatin1(s);
        doc->free(doc, s);
        return v;   // compared as a number
    }
    case pxfBytes: {
        char *s = nullptr;
        if (PX_get_data_bytes(doc, data, f.px_flen, &s) <= 0 || !s)
            return {};
        const QByteArray v(s, f.px_flen);
        doc->free(doc, s);
        return v;
    }
    default:
        return {};
    }
}

bool isBlobType(char t)
{
    return t == pxfMemoBLOb || t == pxfBLOb || t == pxfFmtMemoBLOb || t == pxfOLE || t == pxfGraphic;
}

class ParadoxPxlibValues : public ::testing::TestWithParam<std::string> {};

TEST_P(ParadoxPxlibValues, EveryNonBlobValueIsWhatPxlibReads)
{
    const QString path = paradoxFixtures() + QLatin1Char('/') + QString::fromStdString(GetParam());
    std::unique_ptr<TableFile> ours;
    try {
        ours = openParadoxTable(path, true);
    } catch (const EDBEngineError &e) {
        // Encrypted tables are refused with a reason: there is nothing of ours to compare.
        ASSERT_TRUE(e.Message().contains(QLatin1String("encrypted"))) << e.what();
        GTEST_SKIP() << e.what();
    }
    auto *px = dynamic_cast<ParadoxTableFile *>(ours.get());
    ASSERT_TRUE(px);

    PX_boot();
    pxdoc_t *doc = PX_new();
    struct Close {
        pxdoc_t *doc;
        ~Close()
        {
            if (doc) {
                PX_close(doc);
                PX_delete(doc);
            }
            PX_shutdown();
        }
    } close{doc};
    ASSERT_TRUE(doc);
    ASSERT_GE(PX_open_file(doc, QFile::encodeName(path).constData()), 0);
    const int nFields = PX_get_num_fields(doc);
    ASSERT_EQ(nFields, ours->fields().size());
    ASSERT_EQ(PX_get_num_records(doc), ours->recordCount());
    const int codePage = doc->px_head->px_doscodepage ? doc->px_head->px_doscodepage : 437;
    EXPECT_EQ(px->codePage(), codePage);
    pxfield_t *pf = PX_get_fields(doc);
    std::vector<int> offsets;
    int offset = 0;
    for (int i = 0; i < nFields; ++i) {
        EXPECT_EQ(vandra::decodeText(QByteArrayView(pf[i].px_fname, qsizetype(std::strlen(pf[i].px_fname))), codePage),
                  ours->fields()[i].name);
        offsets.push_back(offset);
        offset += pf[i].px_flen;
    }
    // pxlib's values of every record first, then ours through both read paths.
    std::vector<char> buf(size_t(offset) + 16);
    std::vector<QVector<QVariant>> theirs;
    for (int r = 0; r < PX_get_num_records(doc); ++r) {
        ASSERT_TRUE(PX_get_record(doc, r, buf.data())) << "record " << r;
        QVector<QVariant> row(nFields);
        for (int i = 0; i < nFields; ++i)
            if (!isBlobType(pf[i].px_ftype))
                row[i] = pxValue(doc, pf[i], buf.data() + offsets[i], codePage);
        theirs.push_back(row);
    }
    auto same = [&](int r, int i, const QVariant &mine, const char *how) {
        SCOPED_TRACE(testing::Message() << how << ": record " << r << ", field " << pf[i].px_fname);
        const QVariant &t = theirs[size_t(r)][i];
        const std::string shown = "ours '" + mine.toString().toStdString() + "', pxlib '" + t.toString().toStdString() + "'";
        switch (pf[i].px_ftype) {
        case pxfBCD: {
            bool number = false;
            const double v = t.toString().toDouble(&number);
            // A BCD whose digits are no digits ('?' in pxlib's text: the sign byte without its
            // non-blank bit and zero digit bytes) is a blank.
            if (t.isValid() && !number) {
                EXPECT_FALSE(mine.isValid()) << shown;
                return;
            }
            ASSERT_EQ(mine.isValid(), t.isValid()) << shown;
            if (t.isValid())
                EXPECT_NEAR(mine.toDouble(), v, 1e-9 * std::max(1.0, std::fabs(v))) << shown;
            return;
        }
        case pxfAlpha:
            // pxlib reads an all-blank text as absent; so must we, never as spaces.
            if (!t.isValid()) {
                EXPECT_FALSE(mine.isValid()) << shown;
                return;
            }
            break;
        default:
            break;
        }
        ASSERT_EQ(mine.isValid(), t.isValid()) << shown;
        if (t.isValid())
            EXPECT_EQ(mine, t) << shown;
    };
    int compared = 0;
    std::int64_t seen = 0;
    ours->scan(0, [&](std::int64_t r, const RecordView &view) {
        for (int i = 0; i < nFields; ++i) {
            if (isBlobType(pf[i].px_ftype))
                continue;
            same(int(r), i, view.value(i), "scan");
            EXPECT_EQ(view.isNull(i), !theirs[size_t(r)][i].isValid() || (pf[i].px_ftype == pxfBCD && !view.value(i).isValid()))
                << "scan isNull: record " << r << ", field " << pf[i].px_fname;
            ++compared;
        }
        ++seen;
        return true;
    });
    EXPECT_EQ(seen, std::int64_t(theirs.size()));
    QVector<QVariant> values;
    for (int r = 0; r < int(theirs.size()); ++r) {
        try {
            ours->readRecord(r, values);
        } catch (const EDBEngineError &e) {
            // A table whose blob file is not in the set: the non-blob values were compared by the scan.
            ASSERT_TRUE(e.Message().contains(QLatin1String("missing"))) << e.what();
            break;
        }
        for (int i = 0; i < nFields; ++i)
            if (!isBlobType(pf[i].px_ftype))
                same(r, i, values[i], "readRecord");
    }
    if (!theirs.empty())
        EXPECT_GT(compared, 0);
    RecordProperty("values", compared);
}

INSTANTIATE_TEST_SUITE_P(RealWorld, ParadoxPxlibValues, ::testing::ValuesIn(fixtureTables()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             std::string name = info.param;
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ParadoxPxlibValues);

// The table of cases must not be empty where the fixture set is present.
TEST(ParadoxPxlibFixtures, TheSetHoldsTables)
{
    if (!QFile::exists(paradoxFixtures()))
        GTEST_SKIP() << "no fixture set at " << paradoxFixtures().toStdString();
    EXPECT_GE(fixtureTables().size(), 20u);
}

} // namespace

#endif
