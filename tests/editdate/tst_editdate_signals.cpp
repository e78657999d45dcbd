// The button edits' OnBtnClick is also a Qt signal: the member runs first, then each connected
// handler, each seeing the text the one before it left; and an edit made in code (never loaded) has
// its button laid out with room kept for it.
#include "editdate/DBEditBtn.h"
#include "editdate/DBEditDateDlg.h"
#include "editdate/EditBtn.h"

#include "EditDateSupport.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace vandra::test;

namespace {

// Both edits with a button, made in code on a shown window; `ownSignal` connects a handler to the
// edit's own signal class.
struct EditCase {
    const char *name;
    std::function<QLineEdit *(QWidget *window, QToolButton **button,
                              std::function<void(std::function<void(QString &)>)> *connectHandler,
                              std::function<void(TBtnClickEvent)> *setMember)>
        make;
};

const EditCase kEdits[] = {
    {"TEditBtn",
     [](QWidget *window, QToolButton **button, auto *connectHandler, auto *setMember) -> QLineEdit * {
         auto *edit = new TEditBtn(window);
         *button = edit->SpeedButton;
         *connectHandler = [edit](std::function<void(QString &)> h) {
             QObject::connect(edit, &TEditBtnSignals::OnBtnClick, [h](QObject *, QString &text) { h(text); });
         };
         *setMember = [edit](TBtnClickEvent e) { edit->OnBtnClick = std::move(e); };
         return edit;
     }},
    {"TDBEditBtn",
     [](QWidget *window, QToolButton **button, auto *connectHandler, auto *setMember) -> QLineEdit * {
         auto *edit = new TDBEditBtn(window);
         *button = edit->SpeedButton;
         *connectHandler = [edit](std::function<void(QString &)> h) {
             QObject::connect(edit, &TDBCustomEditBtnSignals::OnBtnClick, [h](QObject *, QString &text) { h(text); });
         };
         *setMember = [edit](TBtnClickEvent e) { edit->OnBtnClick = std::move(e); };
         return edit;
     }},
};

TEST(EditButtonSignals, MemberThenEveryConnectedHandlerSeeAndChangeTheText)
{
    for (const EditCase &c : kEdits) {
        auto window = shownWindow(300, 60);
        QToolButton *button = nullptr;
        std::function<void(std::function<void(QString &)>)> connectHandler;
        std::function<void(TBtnClickEvent)> setMember;
        QLineEdit *edit = c.make(window.get(), &button, &connectHandler, &setMember);
        edit->setGeometry(10, 10, 200, 24);
        edit->show();
        // Focused first: a data-aware edit shows its field's text again when it takes the focus.
        edit->setFocus();
        QApplication::processEvents();
        edit->setText("x");
        QStringList trace;
        setMember([&](QObject *, QString &text) {
            trace << "member " + text;
            text += "1";
        });
        connectHandler([&](QString &text) {
            trace << "a " + text;
            text += "2";
        });
        connectHandler([&](QString &text) {
            trace << "b " + text;
            text += "3";
        });
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(trace, QStringList({"member x", "a x1", "b x12"})) << c.name;
        EXPECT_EQ(edit->text(), "x123") << c.name << ": what the last handler left is shown";
    }
}

TEST(EditButtonSignals, ConnectedHandlerAloneIsEnough)
{
    for (const EditCase &c : kEdits) {
        auto window = shownWindow(300, 60);
        QToolButton *button = nullptr;
        std::function<void(std::function<void(QString &)>)> connectHandler;
        std::function<void(TBtnClickEvent)> setMember;
        QLineEdit *edit = c.make(window.get(), &button, &connectHandler, &setMember);
        edit->show();
        connectHandler([](QString &text) { text = "picked"; });
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(edit->text(), "picked") << c.name << ": no member assigned, the signal still runs";
    }
}

// Made in code, shown, never loaded: the button sits inside the edit's right end and typed text
// stops before it.
TEST(EditButtonSignals, EditsMadeInCodeKeepRoomForTheButtonWithoutLoaded)
{
    const std::function<QLineEdit *(QWidget *)> makers[] = {
        [](QWidget *w) { return new TEditBtn(w); },
        [](QWidget *w) { return new TDBEditBtn(w); },
        [](QWidget *w) { return new TDBEditDateDlg(w); },
    };
    for (const auto &make : makers) {
        auto window = shownWindow(300, 60);
        QLineEdit *edit = make(window.get());
        edit->setGeometry(10, 10, 180, 24);
        edit->show();
        QApplication::processEvents();
        auto *button = edit->findChild<QToolButton *>("SpeedButton");
        ASSERT_NE(button, nullptr) << edit->metaObject()->className();
        EXPECT_TRUE(button->isVisible()) << edit->metaObject()->className();
        EXPECT_TRUE(edit->rect().contains(button->geometry())) << edit->metaObject()->className();
        EXPECT_GE(edit->textMargins().right(), vandra::editbtn::kButtonSpace) << edit->metaObject()->className();
        EXPECT_GT(button->width(), 0);
        EXPECT_GE(button->geometry().left(), edit->width() - edit->textMargins().right() - button->width())
            << edit->metaObject()->className() << ": the margin covers the button";
    }
}

} // namespace
