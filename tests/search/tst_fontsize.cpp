// The locate and incremental-search forms (the lookup dialog shows the locate form) at the platform's
// font and at one and a half times it, over a real table: the form grows with the font, keeps its
// dialog border, every caption fits, the edits and the key chooser show their text whole, the grid's
// rows and titles are as tall as their text, and a picture of each form is written at both sizes.
#include "search/DBInc.h"
#include "search/DBKeyCombo.h"
#include "search/DBLocate.h"
#include "search/Form_IncDlg.h"
#include "search/Form_LocateDlg.h"

#include "SearchFixture.h"
#include "support/FontScope.h"
#include "support/Render.h"

#include "platform/ui/DBGrid.h"

#include <QApplication>
#include <QFontInfo>
#include <QHeaderView>
#include <QPushButton>
#include <functional>

using namespace vandra::test;

namespace {

struct FontCase { const char *name; double factor; };
const FontCase kFonts[] = {{"font100", 1.0}, {"font150", 1.5}};

// The controls of one search form, whichever form it is.
struct SearchForm {
    std::unique_ptr<QDialog> dialog;
    QLineEdit *edit;
    TDBKeyCombo *keys;
    TDBGrid *grid;
    QList<QPushButton *> buttons;
};

struct FormCase {
    const char *name;
    std::function<SearchForm(TDataSource *)> make;
};

const FormCase kForms[] = {
    {"FormLocateDlg",
     [](TDataSource *source) {
         auto form = std::make_unique<TFormLocateDlg>();
         form->SetDataSource(source);
         SearchForm f{nullptr, form->DBLocate1, form->DBKeyCombo1, form->DBGrid1, {form->BitBtn1, form->BitBtn2}};
         f.dialog = std::move(form);
         return f;
     }},
    {"FormIncDlg",
     [](TDataSource *source) {
         auto form = std::make_unique<TFormIncDlg>();
         form->SetDataSource(source);
         SearchForm f{nullptr, form->DBInc1, form->DBKeyCombo1, form->DBGrid1, {form->BitBtn1, form->BitBtn2}};
         f.dialog = std::move(form);
         return f;
     }},
};

// What a user would find cut beyond what layoutFaults() sees: a control that runs out of the form
// or covers another one, an edit or combo lower than its text, a grid row or title lower than its
// text, an OK/Cancel glyph that is not as tall as the caption beside it.
QStringList searchFormFaults(const SearchForm &f)
{
    QStringList faults;
    QDialog *form = f.dialog.get();
    const QList<QWidget *> controls = {f.edit, f.keys, f.grid, f.buttons[0], f.buttons[1]};
    for (QWidget *w : controls) {
        if (!form->rect().contains(w->geometry()))
            faults << QStringLiteral("%1 runs out of the form").arg(w->objectName());
        for (QWidget *other : controls)
            if (other != w && w->geometry().intersects(other->geometry()))
                faults << QStringLiteral("%1 covers %2").arg(w->objectName(), other->objectName());
    }
    for (QWidget *w : {static_cast<QWidget *>(f.edit), static_cast<QWidget *>(f.keys)})
        if (w->height() < w->fontMetrics().height() + 4)
            faults << QStringLiteral("%1 is %2 high for a text of %3").arg(w->objectName()).arg(w->height()).arg(w->fontMetrics().height());
    const int text = f.grid->fontMetrics().height();
    if (f.grid->rowHeight(0) < text)
        faults << QStringLiteral("grid rows are %1 high for a text of %2").arg(f.grid->rowHeight(0)).arg(text);
    if (f.grid->horizontalHeader()->height() < f.grid->horizontalHeader()->fontMetrics().height())
        faults << QStringLiteral("grid titles are %1 high").arg(f.grid->horizontalHeader()->height());
    for (QPushButton *b : f.buttons)
        if (b->iconSize().height() < b->fontMetrics().ascent())
            faults << QStringLiteral("%1's glyph is %2 high beside a caption of %3")
                          .arg(b->objectName()).arg(b->iconSize().height()).arg(b->fontMetrics().ascent());
    return faults;
}

} // namespace

TEST(SearchFontSize, TheSearchFormsGrowWithTheFontAndEveryCaptionFits)
{
    SearchData data(SearchDriver::Sqlite);
    data.openParts();
    for (const FormCase &fc : kForms) {
        SCOPED_TRACE(fc.name);
        QSize designed;
        int designedText = 0;
        for (const FontCase &font : kFonts) {
            SCOPED_TRACE(font.name);
            AppFontScope scope(font.factor);
            SearchForm f = fc.make(data.source.get());
            f.dialog->show();
            QApplication::processEvents();
            if (font.factor == 1.0) {
                designed = f.dialog->size();
                designedText = QFontInfo(f.edit->font()).pixelSize();
                EXPECT_EQ(designed, QSize(539, 389)) << "the designed size at the platform's font";
            } else {
                EXPECT_GT(f.dialog->width(), designed.width() * 1.3);
                EXPECT_GT(f.dialog->height(), designed.height() * 1.3);
                EXPECT_GT(QFontInfo(f.edit->font()).pixelSize(), designedText * 1.3) << "the text grows with the font";
                EXPECT_GT(QFontInfo(f.grid->font()).pixelSize(), designedText * 1.3) << "the grid's text too";
            }
            EXPECT_EQ(f.dialog->minimumSize(), f.dialog->maximumSize()) << "a dialog border, at any font";
            EXPECT_EQ(layoutFaults(f.dialog.get()).join(QStringLiteral("; ")).toStdString(), "");
            EXPECT_EQ(searchFormFaults(f).join(QStringLiteral("; ")).toStdString(), "");
            EXPECT_GE(f.grid->model()->rowCount(), 8) << "the grid shows the table";
            renderToPng(f.dialog.get(), QStringLiteral("search-%1_%2").arg(QLatin1String(fc.name), QLatin1String(font.name)));
        }
    }
}
