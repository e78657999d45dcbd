// The builder dialog at the platform's font and at one and a half times it: every page shown, no
// caption cut, every tab of the strip whole, and a picture of each page at both sizes.
#include "QBTestSupport.h"

#include "querybuilder/QBComboSelU.h"

#include "support/FontScope.h"
#include "support/Render.h"
#include "support/TempDir.h"

#include <QTabBar>

#include <gtest/gtest.h>

using namespace qbtest;

namespace {

struct FontCase { const char *name; double factor; };
const FontCase kFonts[] = {{"font100", 1.0}, {"font150", 1.5}};

} // namespace

TEST(BuilderFontSize, EveryPageFitsItsCaptionsAndTheWholeTabStrip)
{
    Fixture::instance();
    const char *names[] = {"SelectQuery", "Alias", "LinkTable", "Variables", "Fields",
                           "Order", "CalcField", "Criteria", "Result"};
    QSize designed;
    for (const FontCase &font : kFonts) {
        SCOPED_TRACE(font.name);
        vandra::test::AppFontScope scope(font.factor);
        vandra::test::TempDir dir;
        TQAlias dlg;
        dlg.DataFile = dir.file(QStringLiteral("Queries"));
        dlg.AliasBox->setEditText(kSqliteAlias);
        dlg.AliasBoxChange(dlg.AliasBox);
        dlg.show();
        userClick(dlg.SelAddBtn);   // the design view: every tab shows
        ASSERT_GE(visibleTabs(dlg).size(), 8) << visibleTabs(dlg).join(QLatin1Char(',')).toStdString();
        QApplication::processEvents();
        if (font.factor == 1.0)
            designed = dlg.size();
        else
            EXPECT_GT(dlg.width(), designed.width() * 1.3) << "the dialog grows with the font";
        EXPECT_LT(dlg.minimumWidth(), dlg.maximumWidth()) << "the user may make the builder larger";
        for (int page = TQAlias::AliasSheetIndex; page < TQAlias::SheetCount; ++page) {
            clickTab(dlg, page);
            QApplication::processEvents();
            EXPECT_EQ(vandra::test::layoutFaults(&dlg).join(QStringLiteral("; ")).toStdString(), "") << names[page];
            vandra::test::renderToPng(&dlg, QStringLiteral("qbuilder_%1_%2").arg(QLatin1String(names[page]), QLatin1String(font.name)));
        }
        // Made larger by the user, the pages' lists take the room and the strip still fits.
        dlg.resize(dlg.size() * 1.25);
        QApplication::processEvents();
        EXPECT_EQ(vandra::test::layoutFaults(&dlg).join(QStringLiteral("; ")).toStdString(), "") << "enlarged";
        EXPECT_GT(dlg.PageControl->width(), designed.width());
    }
}

TEST(BuilderFontSize, ThePickListFormGrowsWithTheFont)
{
    QSize designed;
    for (const FontCase &font : kFonts) {
        SCOPED_TRACE(font.name);
        vandra::test::AppFontScope scope(font.factor);
        TQBComboSel form;
        form.Prompt->setText(QStringLiteral("Which state?"));
        form.ComboBox->addItems({QStringLiteral("New"), QStringLiteral("Used")});
        form.show();
        QApplication::processEvents();
        if (font.factor == 1.0)
            designed = form.size();
        else
            EXPECT_GT(form.width(), designed.width() * 1.3);
        EXPECT_EQ(vandra::test::layoutFaults(&form).join(QStringLiteral("; ")).toStdString(), "");
        EXPECT_GE(form.ComboBox->height(), form.ComboBox->fontMetrics().height() + 4) << "the choice shows whole";
        vandra::test::renderToPng(&form, QStringLiteral("qbuilder_QBComboSel_%1").arg(QLatin1String(font.name)));
    }
}
