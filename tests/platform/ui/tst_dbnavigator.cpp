// TDBNavigator over a real table: buttons enabled as the dataset's state allows, pressed from the
// keyboard (Tab to a button, Space), BtnClick doing what a press does, the delete confirmation, the
// visible buttons, and the click event heard by several Qt handlers.
#include "UiFixture.h"

#include "platform/core/Exception.h"
#include "platform/core/FormFile.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/DBNavigator.h"
#include "support/ErrorCapture.h"
#include "support/ModalDriver.h"
#include "support/Render.h"

#include <QToolButton>
#include <functional>
#include <stdexcept>

using namespace vandra::test;

namespace {

// Binds a TDBNavigator to the Parts table and checks both directions of the link: the table's
// state and position decide which buttons are enabled, and a pressed button moves or changes the
// table. Tests act through press, which goes the keyboard way, or through BtnClick, and then look
// at the current record, the state or the stored rows. Field values are set directly on the table,
// as the navigator has no editor of its own. Messages and the delete dialog are handled by helpers
// that must be in place before the button is pressed.
class NavigatorTest : public UiTest
{
public:
    void SetUp() override
    {
        UiTest::SetUp();
        nav = openPartsWindow<TDBNavigator>(QStringLiteral("DBNavigator1"), QSize(300, 30));
        nav->SetDataSource(source.get());
        QApplication::processEvents();
    }
    // The enabled buttons, by name.
    QString enabled() const
    {
        QStringList out;
        // The list fixes the order of the names in the result, and the expected strings follow it.
        // mid(2) drops the two-letter prefix, so nbFirst becomes First.
        for (TNavigateBtn b : {nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh})
            if (nav->Button(b)->isEnabled())
                out << nav->Button(b)->objectName().mid(2);
        return out.join(' ');
    }
    void press(TNavigateBtn b)
    {
        QToolButton *button = nav->Button(b);
        // Focus comes first, with the reason Tab would give, so Space acts on the button as it
        // does for a keyboard user.
        button->setFocus(Qt::TabFocusReason);
        key(button, Qt::Key_Space, Qt::NoModifier, " ");
    }
    TDBNavigator *nav = nullptr;
};

TEST_F(NavigatorTest, ButtonsFollowTheDataSetsState)
{
    // The steps build on each other: each one starts from the record and state the step before it
    // left, so they cannot be reordered or run alone.
    struct Step { const char *name; std::function<void(NavigatorTest &)> act; const char *enabled; };
    const Step steps[] = {
        {"opened on the first record", [](NavigatorTest &) {}, "Next Last Insert Delete Edit Refresh"},
        {"Next", [](NavigatorTest &t) { t.press(nbNext); }, "First Prior Next Last Insert Delete Edit Refresh"},
        {"Last", [](NavigatorTest &t) { t.press(nbLast); }, "First Prior Insert Delete Edit Refresh"},
        {"Edit", [](NavigatorTest &t) { t.press(nbEdit); }, "First Prior Insert Delete Post Cancel"},
        {"Cancel", [](NavigatorTest &t) { t.press(nbCancel); }, "First Prior Insert Delete Edit Refresh"},
        {"First", [](NavigatorTest &t) { t.press(nbFirst); }, "Next Last Insert Delete Edit Refresh"},
        {"Insert", [](NavigatorTest &t) { t.press(nbInsert); }, "Next Last Insert Delete Post Cancel"},
        {"Cancel the insert", [](NavigatorTest &t) { t.press(nbCancel); }, "Next Last Insert Delete Edit Refresh"},
        {"read-only table", [](NavigatorTest &t) { t.table->Close(); t.table->SetReadOnly(true); t.table->Open(); },
         "Next Last Refresh"},
        {"closed", [](NavigatorTest &t) { t.table->Close(); }, ""},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        s.act(*this);
        // Position and state both count. On the last record Next and Last are off; Edit there
        // turns on Post and Cancel and turns off Edit and Refresh, while First and Prior stay on.
        EXPECT_EQ(enabled(), QString::fromLatin1(s.enabled));
    }
    table->SetReadOnly(false);
}

TEST_F(NavigatorTest, ButtonsMoveAndChangeTheRecords)
{
    press(nbLast);
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 5);
    press(nbPrior);
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 4);
    // BtnClick and press are mixed on purpose in one edit, so a change begun one way can be
    // finished the other way.
    nav->BtnClick(nbEdit);
    table->FieldByName("NAME")->SetAsString("Hammer");
    press(nbPost);
    EXPECT_EQ(readBack("SELECT NAME FROM Parts WHERE ID = 4"), "Hammer");
    nav->BtnClick(nbInsert);
    table->FieldByName("ID")->SetAsInteger(9);
    table->FieldByName("NAME")->SetAsString("Nail");
    nav->BtnClick(nbPost);
    EXPECT_EQ(readBack("SELECT NAME FROM Parts WHERE ID = 9"), "Nail");
    // A disabled button does nothing, also through BtnClick.
    nav->BtnClick(nbFirst);
    // An assertion that stops the test, because the Prior check below means something only on the
    // first record, where that button is disabled.
    ASSERT_EQ(table->FieldByName("ID")->AsInteger(), 1);
    nav->BtnClick(nbPrior);
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 1);
    EXPECT_EQ(table->State(), dsBrowse);
}

TEST_F(NavigatorTest, DeleteAsksFirst)
{
    // Registered before the press, since the dialog has to be answered while the press is still
    // being handled.
    ModalDriver::expect([](QWidget *dlg) {
        EXPECT_EQ(ModalDriver::find<QWidget>(dlg, "Message")->property("text").toString(), "Delete record?");
        ModalDriver::click(dlg, "Cancel");
    }, "Delete record? answered Cancel");
    press(nbDelete);
    EXPECT_EQ(table->RecordCount(), 5);
    ModalDriver::expect([](QWidget *dlg) { ModalDriver::click(dlg, "OK"); }, "Delete record? answered OK");
    press(nbDelete);
    EXPECT_EQ(table->RecordCount(), 4);
    // The navigator started on the first record and Cancel did not move it, so the deleted part is
    // ID 1.
    EXPECT_EQ(readBack("SELECT COUNT(*) FROM Parts WHERE ID = 1"), "0");
    nav->SetConfirmDelete(false);
    // No dialog is expected here, so the record that became current after the delete goes at once,
    // and the count drops from 4 to 3.
    nav->BtnClick(nbDelete);
    EXPECT_EQ(table->RecordCount(), 3);
}

TEST_F(NavigatorTest, AnErrorOfTheDataSetGoesToTheErrorBox)
{
    ErrorCapture errors;
    press(nbInsert);
    table->FieldByName("ID")->SetAsInteger(1);   // taken
    // ID 1 already exists, so the post fails. The error arrives as a single message, and the
    // record keeps the typed ID and stays in insert state until Cancel drops it.
    press(nbPost);
    ASSERT_EQ(errors.messages().size(), 1);
    EXPECT_EQ(table->State(), dsInsert) << "the record stays for correction";
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 1);
    press(nbCancel);
}

// Whatever a BeforeAction handler throws stops the action and reaches the error box through the
// one guarded entry, with the same words as everywhere else ("Unknown exception" for a thrown value
// that is no exception); nothing reaches notify(), and the navigator stays usable.
TEST_F(NavigatorTest, AnythingABeforeActionHandlerThrowsStopsTheActionAndIsShown)
{
    struct Case
    {
        const char *name;
        std::function<void()> thrower;
        QString shown;
    };
    const Case cases[] = {
        {"package exception", [] { throw EDatabaseError(QStringLiteral("Not now")); }, QStringLiteral("Not now")},
        {"std::exception", [] { throw std::runtime_error("plain std::exception"); }, QStringLiteral("plain std::exception")},
        {"not an exception class", [] { throw 42; }, QStringLiteral("Unknown exception")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case ended on ID 2, so each case goes back to the first record; the check
        // for ID 1 relies on that.
        table->First();
        ErrorCapture errors;
        nav->BeforeAction = [&c](QObject *, TNavigateBtn) { c.thrower(); };
        press(nbNext);
        // Comparing the whole list also proves that the error was shown just once.
        EXPECT_EQ(errors.messages(), QStringList{c.shown});
        EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 1) << "the action ran after its BeforeAction threw";
        // With the handler gone, the same button must work again and move to ID 2 without a
        // message.
        nav->BeforeAction = nullptr;
        errors.clear();
        press(nbNext);
        EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 2);
        EXPECT_TRUE(errors.messages().isEmpty());
    }
}

TEST_F(NavigatorTest, VisibleButtonsClickHandlersAndAFormFile)
{
    nav->SetVisibleButtons(TButtonSet(nbFirst | nbNext | nbRefresh));
    EXPECT_TRUE(nav->Button(nbFirst)->isVisible());
    EXPECT_FALSE(nav->Button(nbDelete)->isVisible());
    nav->BtnClick(nbLast);   // hidden: nothing happens
    EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 1);

    QStringList heard;
    nav->OnClick = [&](QObject *, TNavigateBtn b) { heard << QStringLiteral("event %1").arg(int(b)); };
    // Qt calls slots in the order they were connected, so first comes before second. The navigator
    // is also the context object, which ends the connections when it is destroyed.
    QObject::connect(nav, &TDBNavigatorSignals::OnClick, nav, [&](QObject *, TNavigateBtn b) { heard << QStringLiteral("first %1").arg(int(b)); });
    QObject::connect(nav, &TDBNavigatorSignals::OnClick, nav, [&](QObject *, TNavigateBtn b) { heard << QStringLiteral("second %1").arg(int(b)); });
    press(nbNext);
    // The buttons are bit flags, so nbNext prints as 4. The OnClick handler is heard before the
    // two connected ones.
    EXPECT_EQ(heard, QStringList({"event 4", "first 4", "second 4"}));
    renderToPng(nav->window(), "DBNavigator");

    // The reader creates components from the class names in the form, so the class has to be
    // registered before readForm.
    vandra::registerComponentClass<TDBNavigator>("TDBNavigator");
    QWidget form;
    auto *n = new TDBNavigator(&form);
    n->SetName("Nav");
    n->SetVisibleButtons(TButtonSet(nbPrior | nbPost));
    n->SetConfirmDelete(false);
    const QByteArray json = vandra::writeForm(&form);
    // The set is written as button names joined by a bar, not as a number.
    EXPECT_TRUE(json.contains("nbPrior|nbPost")) << json.constData();
    QWidget loaded;
    vandra::readForm(json, &loaded, "nav.json");
    auto *ln = dynamic_cast<TDBNavigator *>(vandra::findComponent(&loaded, "Nav"));
    ASSERT_NE(ln, nullptr);
    EXPECT_EQ(ln->VisibleButtons(), TButtonSet(nbPrior | nbPost));
    // The delete test gets its question without asking for it, so confirmation is on by default
    // and false here must come from the form.
    EXPECT_FALSE(ln->ConfirmDelete());
}

} // namespace
