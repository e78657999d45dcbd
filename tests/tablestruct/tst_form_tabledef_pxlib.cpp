// A Paradox table exported from the structure editor, read by an independent reader (pxlib, from
// Debian's pxlib-dev): the field names, types and sizes the user defined.
#include "TableStructSupport.h"

#include "support/ModalDriver.h"
#include "support/TempDir.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#ifdef VANDRA_HAVE_PXLIB
extern "C" {   // the C header does not declare its own linkage
#include <paradox.h>
}

using vandra::test::ModalDriver;
using vandra::test::TempDir;

// Built only when VANDRA_HAVE_PXLIB is defined. The editor is driven through its own widgets and
// the exported file is then parsed by pxlib, so a mistake shared by the program's writer and
// reader would still show.
TEST(FormTableDefPxlib, PxlibReadsTheExportedParadoxTable)
{
    TFormTableDef form;
    vandra::test::ts::showActive(&form);
    // Only ftString takes its size from the typed length, 8 giving 8 bytes. The other types are
    // typed with 0 and must come out at their fixed size, so ftSmallint gives 2 and ftDateTime
    // gives 8.
    const struct { const char *name; const char *type; const char *length; char pxType; int pxLen; } fields[] = {
        {"Code", "ftString", "8", pxfAlpha, 8},     {"Qty", "ftSmallint", "0", pxfShort, 2},
        {"Total", "ftInteger", "0", pxfLong, 4},    {"Price", "ftCurrency", "0", pxfCurrency, 8},
        {"Weight", "ftFloat", "0", pxfNumber, 8},   {"Added", "ftDate", "0", pxfDate, 4},
        {"Stamp", "ftDateTime", "0", pxfTimestamp, 8}, {"Sold", "ftBoolean", "0", pxfLogical, 1},
    };
    for (const auto &f : fields) {
        form.AddBtn->click();
        ModalDriver::type(&form, QStringLiteral("Edit1"), QString::fromLatin1(f.name));
        ModalDriver::pick(&form, QStringLiteral("ComboBox1"), QString::fromLatin1(f.type));
        ModalDriver::type(&form, QStringLiteral("SpinEdit1"), QString::fromLatin1(f.length));
    }
    TempDir dir;
    const QString path = dir.file(QStringLiteral("STOCK.DB"));
    // Registered before ExportTable, because the message box is modal and the call below cannot
    // return until something presses OK.
    ModalDriver::expect([](QWidget *box) {
        EXPECT_EQ(ModalDriver::find<QLabel>(box, QStringLiteral("Message"))->text(), QStringLiteral("Table Export Successfull !"));
        ModalDriver::click(box, QStringLiteral("OK"));
    });
    ASSERT_TRUE(form.ExportTable(dir.path(), path, true));

    PX_boot();
    pxdoc_t *doc = PX_new();
    ASSERT_TRUE(doc);
    ASSERT_GE(PX_open_file(doc, path.toLocal8Bit().constData()), 0);
    // An ASSERT, since the loop below indexes pf by the expected count and would run past pxlib's
    // array if the file held fewer fields.
    ASSERT_EQ(PX_get_num_fields(doc), int(std::size(fields)));
    EXPECT_EQ(PX_get_num_records(doc), 0);
    // The array belongs to doc, so it is read before PX_close and PX_delete.
    pxfield_t *pf = PX_get_fields(doc);
    for (size_t i = 0; i < std::size(fields); ++i) {
        EXPECT_STREQ(pf[i].px_fname, fields[i].name);
        EXPECT_EQ(pf[i].px_ftype, fields[i].pxType) << fields[i].name;
        EXPECT_EQ(pf[i].px_flen, fields[i].pxLen) << fields[i].name;
    }
    PX_close(doc);
    PX_delete(doc);
    PX_shutdown();
}
#endif
