// TRPanel: proportional scaling of the controls on it, with the exact rounding (halves to even) from
// a table of cases, the size recorded at load, collapse to zero, nesting, and what is left alone.
#include "platform/core/FormFile.h"
#include "platform/ui/Button.h"
#include "support/Render.h"
#include "utils/RPanel.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <memory>

#include <gtest/gtest.h>

namespace {

// Plain aggregate in the order left, top, width, height, so the case tables can brace-initialise
// it. The defaulted comparison covers all four numbers.
struct Rect {
    int left, top, width, height;
    bool operator==(const Rect &o) const = default;
};

// Lets a failed EXPECT_EQ print the four numbers by name. It must stay in the namespace of Rect,
// where GoogleTest finds it by argument-dependent lookup.
std::ostream &operator<<(std::ostream &os, const Rect &r)
{
    return os << "(left " << r.left << ", top " << r.top << ", width " << r.width << ", height " << r.height << ")";
}

// The position is relative to the parent widget, so a button on a panel is measured from the
// panel's corner and not from the form's.
Rect rectOf(const QWidget *w) { return {w->x(), w->y(), w->width(), w->height()}; }

// A form holding a panel (loaded from its form file, so its design size is recorded) with one
// button on it. Shown offscreen so that resizes reach the panel at once.
class PanelForm
{
public:
    // Builds a throwaway form, writes it out as JSON and reads that into a second form, so the
    // panel under test goes through the real loading path. The source widgets end with the
    // constructor; panel and button point into the loaded form.
    PanelForm(int panelWidth, int panelHeight, Rect child)
    {
        QWidget source;
        source.setObjectName(QStringLiteral("Form1"));
        auto *p = new TRPanel(&source);
        p->SetName(QStringLiteral("RPanel1"));
        p->SetLeft(0);
        p->SetTop(0);
        p->SetWidth(panelWidth);
        p->SetHeight(panelHeight);
        auto *b = new TButton(&source);
        // The button is created with the form as its owner and only then placed on the panel. The
        // panel scales a control that lies on it and has the same owner as itself, so both
        // relations matter.
        b->setParent(p);
        b->SetName(QStringLiteral("Button1"));
        b->SetCaption(QStringLiteral("&Scaled"));
        b->SetLeft(child.left);
        b->SetTop(child.top);
        b->SetWidth(child.width);
        b->SetHeight(child.height);
        const QByteArray json = vandra::writeForm(&source);

        form = std::make_unique<QWidget>();
        form->setObjectName(QStringLiteral("Form1"));
        vandra::readForm(json, form.get());
        panel = qobject_cast<TRPanel *>(vandra::findComponent(form.get(), QStringLiteral("RPanel1"))->asObject());
        button = qobject_cast<TButton *>(vandra::findComponent(form.get(), QStringLiteral("Button1"))->asObject());
        form->resize(1000, 800);
        form->show();
        // Delivers the events caused by showing the form, so that a test's first measurement sees
        // settled geometry.
        QApplication::processEvents();
    }
    // The form must already be visible, since Qt holds back resize events for hidden widgets.
    // Events still queued are handled before returning, so callers can compare rectangles at once.
    void resizePanel(int width, int height)
    {
        panel->resize(width, height);
        QApplication::processEvents();
    }

    // Holds the whole widget tree. The two raw pointers below own nothing and are valid only as
    // long as this form lives.
    std::unique_ptr<QWidget> form;
    TRPanel *panel = nullptr;
    TButton *button = nullptr;
};

} // namespace

TEST(RPanel, ScalesTheControlsOnItRoundingHalvesToEven)
{
    // The horizontal ratio applies to left and width, the vertical one to top and height, each
    // number rounded by itself. In the last row the ratio is 7/3: 2 gives 4.67 and so 5, 4 gives
    // 9.33 and so 9, 5 gives 11.67 and so 12, 7 gives 16.33 and so 16.
    const struct {
        const char *what;
        int fromWidth, fromHeight;
        Rect child;
        int toWidth, toHeight;
        Rect expected;
    } cases[] = {
        {"grow 2 x 1.5", 200, 100, {50, 20, 100, 40}, 400, 150, {100, 30, 200, 60}},
        {"width 5 by 1.5 is 7.5: 8", 100, 100, {0, 0, 5, 10}, 150, 100, {0, 0, 8, 10}},
        {"width 3 by 1.5 is 4.5: 4", 100, 100, {0, 0, 3, 10}, 150, 100, {0, 0, 4, 10}},
        {"left 5 by 0.5 is 2.5: 2", 100, 100, {5, 0, 10, 10}, 50, 100, {2, 0, 5, 10}},
        {"left 7 by 0.5 is 3.5: 4", 100, 100, {7, 0, 10, 10}, 50, 100, {4, 0, 5, 10}},
        {"top and height by 1.5", 100, 100, {0, 3, 10, 5}, 100, 150, {0, 4, 10, 8}},
        {"shrink by a third", 300, 300, {30, 60, 90, 150}, 100, 100, {10, 20, 30, 50}},
        {"one third of 1 rounds to 0", 300, 300, {1, 2, 4, 5}, 100, 100, {0, 1, 1, 2}},
        {"odd ratio 7/3", 3, 3, {2, 4, 5, 7}, 7, 7, {5, 9, 12, 16}},
    };
    // Each case gets a fresh form, because a resize changes the rectangle the next one would start
    // from.
    for (const auto &c : cases) {
        PanelForm f(c.fromWidth, c.fromHeight, c.child);
        EXPECT_EQ(rectOf(f.button), c.child) << c.what << ": loading moves nothing";
        f.resizePanel(c.toWidth, c.toHeight);
        EXPECT_EQ(rectOf(f.button), c.expected) << c.what;
    }
}

TEST(RPanel, RatiosAreHeldAsSixByteReals)
{
    // 1/3 as a 40-bit significand is slightly above 1/3 (the rounding of ...0101 goes up), and
    // 2/3 likewise; exact ratios stay exact.
    EXPECT_EQ(TRPanel::toReal48(0.5), 0.5L);
    EXPECT_EQ(TRPanel::toReal48(1.5), 1.5L);
    const long double third = TRPanel::toReal48(1.0 / 3.0);
    EXPECT_NE(third, static_cast<long double>(1.0 / 3.0)) << "fewer digits than a double";
    // Near 1/3 neighbouring 40-bit values are 2^-41 apart, about 4.5e-13, so the rounding error is
    // at most half of that and stays well inside this tolerance.
    EXPECT_NEAR(double(third), 1.0 / 3.0, 1e-12);
    // The product is a hair above 1, and rounding to a whole number must absorb that excess.
    EXPECT_EQ(TRPanel::scaled(3, third), 1);
    EXPECT_EQ(TRPanel::scaled(5, 0.5L), 2);
    EXPECT_EQ(TRPanel::scaled(7, 0.5L), 4);
    EXPECT_EQ(TRPanel::scaled(-5, 0.5L), -2) << "negative positions round the same way";
    // -1.5 lies between -2 and -1, and -2 is the even one. Here the result moves away from zero,
    // while -2.5 above moved towards it; truncating or adding a half would fail one of the two.
    EXPECT_EQ(TRPanel::scaled(-3, 0.5L), -2);
}

TEST(RPanel, ScalingIsCumulative)
{
    // One form goes through three resizes. Each ratio is the new size over the size before it, not
    // over the design size: 150/100, then 100/150, then 300/100 across and 50/100 down.
    PanelForm f(100, 100, {10, 10, 25, 25});
    f.resizePanel(150, 150);
    EXPECT_EQ(rectOf(f.button), (Rect{15, 15, 38, 38}));   // 37.5 rounds to the even 38
    f.resizePanel(100, 100);
    EXPECT_EQ(rectOf(f.button), (Rect{10, 10, 25, 25}));   // 38 * 2/3 = 25.33
    f.resizePanel(300, 50);
    EXPECT_EQ(rectOf(f.button), (Rect{30, 5, 75, 12}));    // height 12.5 rounds to 12
}

TEST(RPanel, CollapsingToZeroKeepsTheControlsWhereTheyWere)
{
    PanelForm f(200, 100, {50, 20, 100, 40});
    // A ratio of 0 would flatten the button to height 0, and no later ratio could bring it back,
    // so this resize must leave the controls alone.
    f.resizePanel(200, 0);
    EXPECT_EQ(rectOf(f.button), (Rect{50, 20, 100, 40}));
    // The previous height is 0 and cannot serve as a divisor, so there is no ratio to apply on
    // this step.
    f.resizePanel(200, 100);
    EXPECT_EQ(rectOf(f.button), (Rect{50, 20, 100, 40})) << "growing back only records the size";
    f.resizePanel(400, 200);
    EXPECT_EQ(rectOf(f.button), (Rect{100, 40, 200, 80})) << "scaling resumes from the recorded size";
}

TEST(RPanel, APanelMadeInCodeRecordsItsFirstSizeThenScales)
{
    QWidget form;
    auto *panel = new TRPanel(&form);
    auto *b = new TButton(&form);
    b->setParent(panel);
    b->setGeometry(10, 10, 20, 20);
    panel->setGeometry(0, 0, 100, 100);
    form.show();
    QApplication::processEvents();
    // Nothing was loaded from a form file, so there is no earlier size to divide by when the panel
    // is first shown.
    EXPECT_EQ(rectOf(b), (Rect{10, 10, 20, 20})) << "the first resize records";
    panel->resize(200, 300);
    QApplication::processEvents();
    // Width goes from 100 to 200 and height from 100 to 300, so 10, 10, 20, 20 becomes 20, 30, 40,
    // 60.
    EXPECT_EQ(rectOf(b), (Rect{20, 30, 40, 60}));
}

TEST(RPanel, LeavesControlsOfOtherOwnersPanelsAndChildPanels)
{
    QWidget form;
    QWidget otherForm;
    auto *panel = new TRPanel(&form);
    panel->SetName(QStringLiteral("RPanel1"));
    panel->setGeometry(0, 0, 100, 100);
    auto *ownButton = new TButton(&form);
    ownButton->setParent(panel);
    ownButton->setGeometry(10, 10, 10, 10);
    // On the panel but owned by another form: not this panel's owner's control.
    auto *foreign = new TButton(&otherForm);
    foreign->setParent(panel);
    foreign->setGeometry(20, 20, 10, 10);
    // A plain widget on the panel that is no component at all.
    auto *label = new QLabel(QStringLiteral("plain"), panel);
    label->setGeometry(30, 30, 10, 10);
    // A second unnamed panel's control: another panel, even when both names are empty.
    auto *second = new TRPanel(&form);
    second->setGeometry(0, 200, 100, 100);
    // Has the same owner as the first panel's controls, so only the panel it lies on keeps it from
    // being scaled.
    auto *onSecond = new TButton(&form);
    onSecond->setParent(second);
    onSecond->setGeometry(5, 5, 10, 10);
    // A plain (not proportional) child panel: its controls stay, the panel itself scales.
    auto *plainChild = new TPanel(&form);
    plainChild->setParent(panel);
    plainChild->setGeometry(50, 50, 40, 40);
    auto *onPlainChild = new TButton(&form);
    onPlainChild->setParent(plainChild);
    onPlainChild->setGeometry(4, 4, 8, 8);
    form.resize(400, 400);
    form.show();
    QApplication::processEvents();
    panel->Loaded();   // record 100 x 100 as the design size

    panel->resize(200, 200);
    QApplication::processEvents();
    EXPECT_EQ(rectOf(ownButton), (Rect{20, 20, 20, 20}));
    EXPECT_EQ(rectOf(foreign), (Rect{20, 20, 10, 10}));
    EXPECT_EQ(rectOf(label), (Rect{30, 30, 10, 10}));
    EXPECT_EQ(rectOf(onSecond), (Rect{5, 5, 10, 10}));
    // The plain panel is an ordinary control of the first panel and doubles in place and size. The
    // button on it has a different parent, and a plain panel does not pass the scaling on.
    EXPECT_EQ(rectOf(plainChild), (Rect{100, 100, 80, 80}));
    EXPECT_EQ(rectOf(onPlainChild), (Rect{4, 4, 8, 8}));
}

TEST(RPanel, NestedPanelsScaleTheWholeTree)
{
    QWidget form;
    auto *outer = new TRPanel(&form);
    outer->SetName(QStringLiteral("Outer"));
    outer->setGeometry(0, 0, 200, 200);
    auto *inner = new TRPanel(&form);
    inner->SetName(QStringLiteral("Inner"));
    inner->setParent(outer);
    inner->setGeometry(20, 20, 100, 100);
    auto *deep = new TButton(&form);
    deep->setParent(inner);
    deep->setGeometry(10, 10, 30, 30);
    form.resize(600, 600);
    form.show();
    QApplication::processEvents();
    // Both panels record their present size here, so the resize below is the first one that
    // scales.
    outer->Loaded();
    inner->Loaded();

    int innerResizes = 0;
    inner->OnResize = [&](QObject *) { ++innerResizes; };
    // The outer ratios are 400/200 = 2 and 300/200 = 1.5. They turn the inner panel's 100 x 100
    // into 200 x 150, and the inner panel then applies the same 2 and 1.5 to its own button.
    outer->resize(400, 300);
    QApplication::processEvents();
    EXPECT_EQ(rectOf(inner), (Rect{40, 30, 200, 150}));
    EXPECT_EQ(rectOf(deep), (Rect{20, 15, 60, 45}));
    // At least one, not exactly one, so the test does not depend on how many steps the outer panel
    // takes to size the inner one.
    EXPECT_GE(innerResizes, 1) << "the inner panel's own resize event fired";
}

TEST(RPanel, AHiddenPanelScalesWhenItsWidthOrHeightIsSet)
{
    // Qt postpones resize events for a hidden widget, so scaling in this test cannot wait for an
    // event; the setters themselves have to bring it about.
    QWidget form;   // never shown
    auto *panel = new TRPanel(&form);
    panel->SetBounds(0, 0, 200, 100);
    panel->Loaded();
    auto *b = new TButton(&form);
    b->setParent(panel);
    b->setGeometry(50, 20, 100, 40);
    panel->SetWidth(400);
    // Only the width changed, by 400/200 = 2, so left and width double while top and height stay.
    EXPECT_EQ(rectOf(b), (Rect{100, 20, 200, 40})) << "at once, as the host's Width does";
    panel->SetHeight(150);
    EXPECT_EQ(rectOf(b), (Rect{100, 30, 200, 60}));
    form.show();
    QApplication::processEvents();
    // Showing the form delivers the postponed resize event. The panel must have recorded its new
    // size by then, or the button would be scaled a second time.
    EXPECT_EQ(rectOf(b), (Rect{100, 30, 200, 60})) << "showing it later changes nothing";
}

TEST(RPanel, OnResizeFiresBeforeAnyControlMoves)
{
    PanelForm f(100, 100, {10, 10, 10, 10});
    Rect seen{};
    // Attached after the form is built and shown, so the handler sees only the resize made below.
    f.panel->OnResize = [&](QObject *sender) {
        EXPECT_EQ(sender, f.panel);
        seen = rectOf(f.button);
    };
    f.resizePanel(200, 200);
    // The handler ran while the button still had its old rectangle; had it not run at all, this
    // would be all zeros.
    EXPECT_EQ(seen, (Rect{10, 10, 10, 10}));
    EXPECT_EQ(rectOf(f.button), (Rect{20, 20, 20, 20}));
}

TEST(RPanel, AnOwnerlessPanelOnlyRecordsItsSize)
{
    TRPanel panel;
    // The button has no owner either. Two missing owners must not count as a shared one, or this
    // button would be scaled.
    auto *b = new TButton(nullptr);
    b->setParent(&panel);
    b->setGeometry(10, 10, 10, 10);
    panel.setGeometry(0, 0, 100, 100);
    panel.show();
    QApplication::processEvents();
    panel.resize(300, 300);
    QApplication::processEvents();
    EXPECT_EQ(rectOf(b), (Rect{10, 10, 10, 10}));
}

TEST(RPanel, PictureOfAScaledForm)
{
    PanelForm f(200, 100, {50, 20, 100, 40});
    f.panel->SetCaption(QStringLiteral("Proportional panel"));
    f.resizePanel(400, 150);
    // The picture is only written out for viewing; the check below is what can fail on wrong
    // scaling.
    vandra::test::renderToPng(f.panel, QStringLiteral("utils-rpanel-scaled"));
    EXPECT_EQ(rectOf(f.button), (Rect{100, 30, 200, 60}));
}
