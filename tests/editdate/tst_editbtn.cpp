// TEditBtn: the "Ellipse" glyph, the button layout rule, the button action with and without a
// handler, Ctrl+Enter, the right margin and the lifetime of the embedded button.
#include "editdate/EditBtn.h"

#include "EditDateSupport.h"
#include "support/ErrorCapture.h"
#include "support/QtPrinters.h"
#include "support/Render.h"

#include "platform/core/Exception.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace vandra::test;

namespace {

bool isDot(int x, int y)   // 0-based pixel; the dots are 1-based rows 6-7, columns 2-3, 6-7, 10-11
{
    const int row = y + 1, col = x + 1;
    return (row == 6 || row == 7) && (col == 2 || col == 3 || col == 6 || col == 7 || col == 10 || col == 11);
}

int frameWidth(QLineEdit *edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    return edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
}

} // namespace

TEST(EllipseGlyph, ResourceIsTwelveByTwelveSixteenColoursWithThreeBlackSquares)
{
    const QImage image(QStringLiteral(":/vandra/Ellipse.png"));
    ASSERT_FALSE(image.isNull()) << "the package resource :/vandra/Ellipse.png is missing";
    EXPECT_EQ(image.size(), QSize(12, 12));
    EXPECT_EQ(image.colorCount(), 16) << "a 4-bit picture with the standard 16-colour palette";
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(image.pixelColor(x, y), isDot(x, y) ? QColor(Qt::black) : QColor(Qt::white))
                << "pixel column " << x + 1 << ", row " << y + 1;
    EXPECT_EQ(image.pixelColor(0, 11), QColor(Qt::white)) << "bottom-left pixel is the transparent colour";
}

TEST(EllipseGlyph, WhiteIsTransparentSoOnlyTheDotsShow)
{
    const QImage glyph = vandra::editbtn::ellipseGlyph().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(glyph.size(), QSize(12, 12));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(qAlpha(glyph.pixel(x, y)), isDot(x, y) ? 255 : 0) << "pixel " << x << "," << y;
}

TEST(EditBtn, ButtonCarriesTheGlyphAndTheArrowCursor)
{
    TEditBtn edit;
    ASSERT_NE(edit.SpeedButton, nullptr);
    EXPECT_EQ(edit.SpeedButton->parentWidget(), &edit);
    EXPECT_FALSE(edit.SpeedButton->icon().isNull());
    EXPECT_EQ(edit.SpeedButton->iconSize(), QSize(12, 12));
    EXPECT_EQ(edit.SpeedButton->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(edit.cursor().shape(), Qt::IBeamCursor);
    EXPECT_EQ(edit.SpeedButton->focusPolicy(), Qt::NoFocus);
}

TEST(EditBtn, ButtonIsSquareFlushWithTheTopAndFiveInFromTheRightAtEverySize)
{
    struct Case { const char *name; int w, h; };
    const Case cases[] = {
        {"usual height 21", 121, 21}, {"taller", 200, 30}, {"narrow", 40, 25}, {"short", 90, 14},
    };
    auto window = shownWindow(400, 80);
    TEditBtn edit(window.get());
    edit.show();   // a hidden widget hears of its size only when shown
    const int f = frameWidth(&edit);
    for (const Case &c : cases) {
        edit.resize(c.w, c.h);   // a size change of the window re-runs the layout
        const QRect r = edit.SpeedButton->geometry().translated(-f, -f);   // client coordinates
        EXPECT_EQ(r.top(), 0) << c.name;
        EXPECT_EQ(r.width(), c.h - 5) << c.name;
        EXPECT_EQ(r.height(), c.h - 5) << c.name;
        EXPECT_EQ(r.left(), c.w - r.width() - 5) << c.name;
        EXPECT_EQ(r.left(), c.w - c.h) << c.name;
    }
    edit.resize(150, 21);
    EXPECT_EQ(edit.SpeedButton->size(), QSize(16, 16));
}

TEST(EditBtn, LayoutAppliesAtConstructionFromTheInitialSize)
{
    QWidget form;
    auto *edit = new TEditBtn(&form);
    const QSize s = edit->size();
    EXPECT_EQ(edit->SpeedButton->size(), QSize(s.height() - 5, s.height() - 5));
}

TEST(EditBtn, CtrlEnterRunsTheButtonActionOtherShiftStatesDoNot)
{
    struct Case { const char *name; int key; Qt::KeyboardModifiers mods; bool runs; };
    const Case cases[] = {
        {"Ctrl+Enter", Qt::Key_Return, Qt::ControlModifier, true},
        {"Ctrl+keypad Enter", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, true},
        {"Enter alone", Qt::Key_Return, Qt::NoModifier, false},
        {"Shift+Enter", Qt::Key_Return, Qt::ShiftModifier, false},
        {"Ctrl+Shift+Enter", Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, false},
        {"Ctrl+Alt+Enter", Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier, false},
        {"Ctrl+Space", Qt::Key_Space, Qt::ControlModifier, false},
    };
    auto window = shownWindow();
    auto *edit = new TEditBtn(window.get());
    edit->show();
    int runs = 0;
    edit->OnBtnClick = [&](QObject *sender, QString &) {
        EXPECT_EQ(sender, edit);
        ++runs;
    };
    for (const Case &c : cases) {
        runs = 0;
        pressKey(edit, c.key, c.mods);
        EXPECT_EQ(runs, c.runs ? 1 : 0) << c.name;
    }
}

TEST(EditBtn, CtrlEnterInADialogDoesNotAlsoPressTheDefaultButton)
{
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    auto *edit = new TEditBtn(&dialog);
    auto *ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setDefault(true);
    layout->addWidget(edit);
    layout->addWidget(ok);
    bool accepted = false;
    QObject::connect(&dialog, &QDialog::accepted, [&] { accepted = true; });
    int runs = 0;
    edit->OnBtnClick = [&](QObject *, QString &) { ++runs; };
    dialog.show();
    edit->setFocus();
    pressKey(edit, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(dialog.isVisible());
}

TEST(EditBtn, HandlerSeesTheTextAndWhatItLeavesIsShownWithOneChange)
{
    struct Case { const char *name; QString before, after; int changes; };
    const Case cases[] = {
        {"replaced", QStringLiteral("12.03.1997"), QStringLiteral("13.03.1997"), 1},
        {"left unchanged", QStringLiteral("same"), QStringLiteral("same"), 0},
        {"cleared", QStringLiteral("x"), QString(), 1},
        {"filled from empty", QString(), QStringLiteral("picked"), 1},
    };
    auto window = shownWindow();
    auto *edit = new TEditBtn(window.get());
    edit->show();
    QString seen;
    QString answer;
    edit->OnBtnClick = [&](QObject *, QString &text) {
        seen = text;
        text = answer;
    };
    int changes = 0;
    QObject::connect(edit, &QLineEdit::textChanged, [&] { ++changes; });
    for (const Case &c : cases) {
        edit->setText(c.before);
        changes = 0;
        answer = c.after;
        clickButton(edit->SpeedButton);
        EXPECT_EQ(seen, c.before) << c.name;
        EXPECT_EQ(edit->text(), c.after) << c.name;
        EXPECT_EQ(changes, c.changes) << c.name;
    }
}

TEST(EditBtn, WithoutHandlerTheButtonOnlyMovesTheFocusIntoTheEdit)
{
    auto window = shownWindow();
    auto *layout = new QVBoxLayout(window.get());
    auto *other = new QLineEdit(window.get());
    auto *edit = new TEditBtn(window.get());
    layout->addWidget(other);
    layout->addWidget(edit);
    other->show();
    edit->show();
    edit->setText(QStringLiteral("untouched"));
    other->setFocus();
    ASSERT_EQ(window->focusWidget(), other);
    int changes = 0;
    QObject::connect(edit, &QLineEdit::textChanged, [&] { ++changes; });
    clickButton(edit->SpeedButton);
    EXPECT_EQ(window->focusWidget(), edit);
    EXPECT_EQ(edit->text(), QStringLiteral("untouched"));
    EXPECT_EQ(changes, 0);
}

TEST(EditBtn, HandlerErrorReachesTheErrorBoxAndLeavesTheText)
{
    auto window = shownWindow();
    auto *edit = new TEditBtn(window.get());
    edit->show();
    edit->setText(QStringLiteral("abc"));
    edit->OnBtnClick = [](QObject *, QString &text) {
        text = QStringLiteral("half-way");
        throw EConvertError(QStringLiteral("'abc' is not a valid date"));
    };
    ErrorCapture errors;
    clickButton(edit->SpeedButton);
    pressKey(edit, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(errors.messages(), (QStringList{QStringLiteral("'abc' is not a valid date"),
                                              QStringLiteral("'abc' is not a valid date")}));
    EXPECT_EQ(edit->text(), QStringLiteral("abc"));
}

TEST(EditBtn, RightMarginComesWithTheEditAndFromLoadedOrAddSpace)
{
    // Regression: an edit made in code had no room for its button until the program called Loaded().
    TEditBtn fromCode;
    EXPECT_EQ(fromCode.textMargins().right(), 16) << "an edit created from code has the button's room at once";

    TEditBtn loaded;
    loaded.Loaded();
    EXPECT_EQ(loaded.textMargins().right(), 16);

    TEditBtn custom;
    custom.setTextMargins(3, 1, 0, 2);
    custom.AddSpace(30);
    EXPECT_EQ(custom.textMargins(), QMargins(3, 1, 30, 2)) << "only the right margin changes";
}

TEST(EditBtn, MarginKeepsTypedTextOutOfTheButton)
{
    struct CursorEdit : TEditBtn {
        using TEditBtn::TEditBtn;
        int cursorX() const { return cursorRect().center().x(); }
    };
    auto window = shownWindow(200, 70);
    auto *withMargin = new CursorEdit(window.get());
    auto *withoutMargin = new CursorEdit(window.get());
    withMargin->setGeometry(5, 5, 150, 21);
    withoutMargin->setGeometry(5, 35, 150, 21);
    withMargin->Loaded();
    withoutMargin->AddSpace(0);
    for (CursorEdit *e : {withMargin, withoutMargin}) {
        e->show();
        e->setText(QStringLiteral("a long text that runs far beyond the edit's right end"));
        e->end(false);
    }
    QApplication::processEvents();
    EXPECT_LE(withMargin->cursorX(), withMargin->SpeedButton->geometry().left());
    EXPECT_GT(withoutMargin->cursorX(), withoutMargin->SpeedButton->geometry().left())
        << "without the margin the text end sits under the button";
    renderToPng(window.get(), QStringLiteral("editdate-editbtn"));
}

TEST(EditBtn, ButtonLivesExactlyAsLongAsTheEdit)
{
    auto *edit = new TEditBtn;
    QPointer<QToolButton> button = edit->SpeedButton;
    ASSERT_FALSE(button.isNull());
    delete edit;
    EXPECT_TRUE(button.isNull());
}

TEST(EditBtn, IsAComponentOfItsOwner)
{
    QWidget form;
    auto *edit = new TEditBtn(&form);
    edit->SetName(QStringLiteral("EditBtn1"));
    EXPECT_EQ(edit->Owner(), &form);
    EXPECT_EQ(vandra::findComponent(&form, QStringLiteral("EditBtn1")), edit);
    EXPECT_EQ(edit->property("Name").toString(), QStringLiteral("EditBtn1"));
}
