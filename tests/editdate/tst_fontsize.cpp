// The calendar forms at the platform's font and at one and a half times it: the form grows with the
// font, every caption fits its label and stays inside the frame it is drawn in, and a picture of
// each form is written at both sizes.
#include "editdate/Date_Form.h"
#include "editdate/EditBtn.h"
#include "editdate/PickDateU.h"

#include "support/FontScope.h"
#include "support/Render.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QFrame>
#include <QLabel>
#include <QTableView>
#include <gtest/gtest.h>

using namespace vandra::test;

namespace {

struct FontCase { const char *name; double factor; };
const FontCase kFonts[] = {{"font100", 1.0}, {"font150", 1.5}};

} // namespace

TEST(CalendarFontSize, TheCalendarFormGrowsWithTheFontAndEveryLabelFits)
{
    QSize designed;
    for (const FontCase &font : kFonts) {
        SCOPED_TRACE(font.name);
        AppFontScope scope(font.factor);
        TBrDateForm form;
        // The longest month name with a four-digit year is the widest title the form shows.
        form.SetDate(QDateTime(QDate(2026, 9, 30), QTime()));
        form.show();
        QApplication::processEvents();
        if (font.factor == 1.0) {
            designed = form.size();
            EXPECT_EQ(designed, QSize(363, 285));
        } else {
            EXPECT_GT(form.width(), designed.width() * 1.3);
            EXPECT_GT(form.height(), designed.height() * 1.3);
        }
        EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "a dialog border, at any font";
        EXPECT_EQ(layoutFaults(&form).join(QStringLiteral("; ")).toStdString(), "");
        EXPECT_TRUE(form.Bevel1->geometry().contains(form.Calendar1->geometry()));
        // The day grid shows six weeks whole: its last row ends inside the calendar.
        auto *grid = form.Calendar1->findChild<QTableView *>();
        ASSERT_NE(grid, nullptr);
        const int rows = grid->model()->rowCount();
        EXPECT_LE(grid->rowViewportPosition(rows - 1) + grid->rowHeight(rows - 1), grid->viewport()->height() + 1);
        renderToPng(&form, QStringLiteral("editdate-calendar_%1").arg(QLatin1String(font.name)));
    }
}

TEST(CalendarFontSize, TheDateFormGrowsWithTheFontAndItsPromptFits)
{
    QSize designed;
    for (const FontCase &font : kFonts) {
        SCOPED_TRACE(font.name);
        AppFontScope scope(font.factor);
        TDateForm form;
        form.Label1->setText(QStringLiteral("Enter the date the contract starts"));
        form.show();
        QApplication::processEvents();
        if (font.factor == 1.0)
            designed = form.size();
        else
            EXPECT_GT(form.width(), designed.width() * 1.3);
        EXPECT_EQ(layoutFaults(&form).join(QStringLiteral("; ")).toStdString(), "");
        EXPECT_GE(form.EditDate->height(), form.EditDate->fontMetrics().height() + 4) << "the edit shows its text whole";
        renderToPng(&form, QStringLiteral("editdate-dateform_%1").arg(QLatin1String(font.name)));
    }
}
