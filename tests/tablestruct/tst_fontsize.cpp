// The structure editor at the platform's font and at one and a half times it: the form opens larger
// with a larger font, its text grows, and on both pages every caption, tab, column title and field
// type fits where it is drawn; a picture of each page is written at both sizes.
#include "TableStructSupport.h"

#include "support/FontScope.h"
#include "support/ModalDriver.h"
#include "support/Render.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace vandra::test;

namespace {

struct FontCase { const char *name; double factor; };
const FontCase kFonts[] = {{"font100", 1.0}, {"font150", 1.5}};

// What layoutFaults() does not see on the fields page: a column title or a field type wider than its
// column, an edit lower than its text, the type chooser narrower than its longest type.
QStringList fieldsPageFaults(TFormTableDef &form)
{
    QStringList faults;
    QHeaderView *header = form.ListView1->header();
    QTreeWidgetItem *titles = form.ListView1->headerItem();
    for (int c = 0; c < form.ListView1->columnCount() - 1; ++c) {
        const int text = header->fontMetrics().horizontalAdvance(titles->text(c));
        if (header->sectionSize(c) < text + 8)
            faults << QStringLiteral("column \"%1\" is %2 wide for a title of %3").arg(titles->text(c)).arg(header->sectionSize(c)).arg(text);
    }
    if (header->height() < header->fontMetrics().height())
        faults << QStringLiteral("the column titles are %1 high").arg(header->height());
    int widestType = 0;
    for (int i = 0; i < form.ComboBox1->count(); ++i)
        widestType = std::max(widestType, form.ComboBox1->fontMetrics().horizontalAdvance(form.ComboBox1->itemText(i)));
    if (form.ListView1->columnWidth(1) < widestType + 8)
        faults << QStringLiteral("the type column is %1 wide for a type of %2").arg(form.ListView1->columnWidth(1)).arg(widestType);
    if (form.ComboBox1->width() < form.ComboBox1->sizeHint().width())
        faults << QStringLiteral("ComboBox1 is %1 wide, its longest type needs %2").arg(form.ComboBox1->width()).arg(form.ComboBox1->sizeHint().width());
    for (QWidget *w : {static_cast<QWidget *>(form.Edit1), static_cast<QWidget *>(form.ComboBox1), static_cast<QWidget *>(form.SpinEdit1)})
        if (w->height() < w->fontMetrics().height() + 4)
            faults << QStringLiteral("%1 is %2 high for a text of %3").arg(w->objectName()).arg(w->height()).arg(w->fontMetrics().height());
    const QTreeWidgetItem *row = form.ListView1->topLevelItem(0);
    if (row && form.ListView1->visualItemRect(row).height() < form.ListView1->fontMetrics().height())
        faults << QStringLiteral("field rows are %1 high").arg(form.ListView1->visualItemRect(row).height());
    return faults;
}

// On the indexes page: the move buttons and the index edits.
QStringList indexesPageFaults(TFormTableDef &form)
{
    QStringList faults;
    for (QToolButton *b : {form.SpeedButton1, form.SpeedButton2, form.SpeedButton3, form.SpeedButton4})
        if (b->height() < b->fontMetrics().height() + 4)
            faults << QStringLiteral("%1 is %2 high for a caption of %3").arg(b->objectName()).arg(b->height()).arg(b->fontMetrics().height());
    for (QLineEdit *e : {form.Edit2, form.Edit3})
        if (e->height() < e->fontMetrics().height() + 4)
            faults << QStringLiteral("%1 is %2 high for a text of %3").arg(e->objectName()).arg(e->height()).arg(e->fontMetrics().height());
    return faults;
}

} // namespace

TEST(TableDefFontSize, TheEditorGrowsWithTheFontAndBothPagesFit)
{
    QSize designed;
    int designedText = 0;
    for (const FontCase &font : kFonts) {
        SCOPED_TRACE(font.name);
        AppFontScope scope(font.factor);
        TFormTableDef form;
        ts::showActive(&form);
        for (const char *name : {"CustomerNumber", "Company", "Remarks"}) {
            form.AddBtn->click();
            ModalDriver::type(&form, QStringLiteral("Edit1"), QString::fromLatin1(name));
        }
        ModalDriver::pick(&form, QStringLiteral("ComboBox1"), QStringLiteral("ftTypedBinary"));
        QApplication::processEvents();
        if (font.factor == 1.0) {
            designed = form.size();
            designedText = QFontInfo(form.Edit1->font()).pixelSize();
            EXPECT_EQ(designed, QSize(544, 374)) << "the designed size at the platform's font";
        } else {
            EXPECT_GT(form.width(), designed.width() * 1.3);
            EXPECT_GT(form.height(), designed.height() * 1.3);
            EXPECT_GT(QFontInfo(form.Edit1->font()).pixelSize(), designedText * 1.3) << "the text grows with the font";
            EXPECT_GT(QFontInfo(form.ListView1->font()).pixelSize(), designedText * 1.3) << "the field list's too";
        }
        EXPECT_GT(QFontInfo(form.StatusLabel->font()).pixelSize(), QFontInfo(form.Edit1->font()).pixelSize())
            << "the status line stays larger than the form's text";

        form.PageControl->setCurrentWidget(form.TabFields);
        QApplication::processEvents();
        EXPECT_EQ(layoutFaults(&form).join(QStringLiteral("; ")).toStdString(), "");
        EXPECT_EQ(fieldsPageFaults(form).join(QStringLiteral("; ")).toStdString(), "");
        renderToPng(&form, QStringLiteral("tablestruct-FormTableDef-fields_%1").arg(QLatin1String(font.name)));

        form.PageControl->setCurrentWidget(form.TabIndexes);
        QApplication::processEvents();
        EXPECT_EQ(layoutFaults(&form).join(QStringLiteral("; ")).toStdString(), "");
        EXPECT_EQ(indexesPageFaults(form).join(QStringLiteral("; ")).toStdString(), "");
        renderToPng(&form, QStringLiteral("tablestruct-FormTableDef-indexes_%1").arg(QLatin1String(font.name)));
        form.hide();
    }
}
