// Files we write, read back by an independent reader (pxlib, from Debian's pxlib-dev): field names,
// types, sizes and every value of a blob-free keyed table spanning several blocks.
#include "platform/core/FileJournal.h"
#include "platform/engine/desktop/paradox/ParadoxTable.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#ifdef VANDRA_HAVE_PXLIB
extern "C" {   // the C header does not declare its own linkage
#include <paradox.h>
}

#include <cstdlib>
#include <memory>
#include <cstring>

using namespace vandra::engine;
using vandra::test::TempDir;

namespace {

struct Expected {
    QString name;
    char pxType;
    int pxLen;
};

// Long values stay non-negative: pxlib 0.6.8 decodes negative 4-byte values through an 8-byte long.
QVector<QVariant> rowFor(int i)
{
    // Blank values every 7th record, so blanks are read back too.
    const bool blank = i % 7 == 3;
    const QVariant null;
    return {QStringLiteral("key %1").arg(i, 4, 10, QLatin1Char('0')),
            blank ? null : QVariant(i % 2 ? -(i % 32767) : i % 32767),
            blank ? null : QVariant(i * 1000 + 7),
            blank ? null : QVariant(i % 3 ? -i * 0.25 : i * 1.5),
            blank ? null : QVariant(i * 0.01),
            blank ? null : QVariant(QDate(1990, 1, 1).addDays(i)),
            blank ? null : QVariant(QTime(0, 0).addMSecs(i * 12345)),
            blank ? null : QVariant(QDateTime(QDate(2000, 2, 29), QTime(0, 0)).addMSecs(qint64(i) * 3600123)),
            blank ? null : QVariant(i % 2 == 0),
            QVariant(),
            blank ? null : QVariant(QByteArray(4, char('a' + i % 26)))};
}

// The table written one journal an append, or in one journal that holds the written pages until its
// commit (as a transaction of the STANDARD driver does).
void expectPxlibReadsOurKeyedTable(bool held)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("interop.db"));
    TableDesc d;
    d.fields = {{QStringLiteral("Name"), ftString, 20}, {QStringLiteral("Small"), ftSmallint}, {QStringLiteral("Long"), ftInteger},
                {QStringLiteral("Num"), ftFloat}, {QStringLiteral("Money"), ftCurrency}, {QStringLiteral("Day"), ftDate},
                {QStringLiteral("Clock"), ftTime}, {QStringLiteral("Stamp"), ftDateTime}, {QStringLiteral("Flag"), ftBoolean},
                {QStringLiteral("Counter"), ftAutoInc}, {QStringLiteral("Raw"), ftBytes, 4}};
    d.indexes = {{QString(), QStringLiteral("Name"), QString(), ixPrimary | ixUnique, QString()}};
    createParadoxTable(path, d);
    const int count = 700;   // 700 x 77 bytes: 14 blocks of 4 KiB
    {
        std::unique_ptr<vandra::fs::Journal> journal;
        if (held) {
            journal = std::make_unique<vandra::fs::Journal>(dir.path());
            journal->setWriteBehind(std::int64_t(64) << 20);
        }
        vandra::fs::JournalScope scope(journal.get());
        {
            auto t = openParadoxTable(path);
            for (int i = count - 1; i >= 0; --i)   // reverse order: every insert goes in front
                t->appendRecord(rowFor(i));
        }
        if (journal) {
            EXPECT_GT(journal->heldBytes(), 14 * 4096);
            journal->commit();
        }
    }

    const std::vector<Expected> fields = {{"Name", pxfAlpha, 20}, {"Small", pxfShort, 2}, {"Long", pxfLong, 4},
                                          {"Num", pxfNumber, 8}, {"Money", pxfCurrency, 8}, {"Day", pxfDate, 4},
                                          {"Clock", pxfTime, 4}, {"Stamp", pxfTimestamp, 8}, {"Flag", pxfLogical, 1},
                                          {"Counter", pxfAutoInc, 4}, {"Raw", pxfBytes, 4}};
    PX_boot();
    pxdoc_t *doc = PX_new();
    ASSERT_TRUE(doc);
    ASSERT_GE(PX_open_file(doc, path.toLocal8Bit().constData()), 0);
    ASSERT_EQ(PX_get_num_fields(doc), int(fields.size()));
    ASSERT_EQ(PX_get_num_records(doc), count);
    pxfield_t *pf = PX_get_fields(doc);
    std::vector<int> offsets;
    int offset = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_STREQ(pf[i].px_fname, fields[i].name.toLatin1().constData());
        EXPECT_EQ(pf[i].px_ftype, fields[i].pxType) << i;
        EXPECT_EQ(pf[i].px_flen, fields[i].pxLen) << i;
        offsets.push_back(offset);
        offset += pf[i].px_flen;
    }
    EXPECT_EQ(doc->px_head->px_recordsize, offset);

    std::vector<char> buf(static_cast<size_t>(offset));
    for (int r = 0; r < count; ++r) {
        SCOPED_TRACE(r);
        ASSERT_TRUE(PX_get_record(doc, r, buf.data()));
        const QVector<QVariant> e = rowFor(r);   // key order is creation order here
        const bool blank = r % 7 == 3;
        char *s = nullptr;
        ASSERT_EQ(PX_get_data_alpha(doc, buf.data() + offsets[0], 20, &s), 1);
        EXPECT_EQ(QString::fromLatin1(s), e[0].toString());
        doc->free(doc, s);
        short sv = 0;
        EXPECT_EQ(PX_get_data_short(doc, buf.data() + offsets[1], 2, &sv), blank ? 0 : 1);
        if (!blank)
            EXPECT_EQ(sv, e[1].toInt());
        long lv = 0;
        PX_get_data_long(doc, buf.data() + offsets[2], 4, &lv);   // its blank test reads past 4 bytes
        if (!blank)
            EXPECT_EQ(lv, e[2].toInt());
        double dv = 0;
        EXPECT_EQ(PX_get_data_double(doc, buf.data() + offsets[3], 8, &dv), blank ? 0 : 1);
        if (!blank)
            EXPECT_EQ(dv, e[3].toDouble());
        EXPECT_EQ(PX_get_data_double(doc, buf.data() + offsets[4], 8, &dv), blank ? 0 : 1);
        if (!blank)
            EXPECT_EQ(dv, e[4].toDouble());
        PX_get_data_long(doc, buf.data() + offsets[5], 4, &lv);   // its blank test reads past 4 bytes
        if (!blank) {
            int y = 0, m = 0, day = 0;
            PX_SdnToGregorian(lv + 1721425, &y, &m, &day);
            EXPECT_EQ(QDate(y, m, day), e[5].toDate());
        }
        PX_get_data_long(doc, buf.data() + offsets[6], 4, &lv);   // its blank test reads past 4 bytes
        if (!blank)
            EXPECT_EQ(lv, e[6].toTime().msecsSinceStartOfDay());
        EXPECT_EQ(PX_get_data_double(doc, buf.data() + offsets[7], 8, &dv), blank ? 0 : 1);
        if (!blank)
            EXPECT_EQ(qint64(dv), QDateTime(QDate(1, 1, 1), QTime(0, 0)).msecsTo(e[7].toDateTime()) + 86400000);
        char bv = 0;
        EXPECT_EQ(PX_get_data_byte(doc, buf.data() + offsets[8], 1, &bv), blank ? 0 : 1);
        if (!blank)
            EXPECT_EQ(bv != 0, e[8].toBool());
        EXPECT_EQ(PX_get_data_long(doc, buf.data() + offsets[9], 4, &lv), 1);
        EXPECT_EQ(lv, count - r);   // counters were handed out in insertion order (reverse)
        if (!blank) {
            char *raw = nullptr;
            ASSERT_EQ(PX_get_data_bytes(doc, buf.data() + offsets[10], 4, &raw), 1);
            EXPECT_EQ(QByteArray(raw, 4), e[10].toByteArray());
            doc->free(doc, raw);
        }
    }
    PX_close(doc);
    PX_delete(doc);
    PX_shutdown();
}

TEST(ParadoxInterop, PxlibReadsOurKeyedTable)
{
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "written in one journal holding its pages" : "one journal an append");
        expectPxlibReadsOurKeyedTable(held);
    }
}

} // namespace
#endif
