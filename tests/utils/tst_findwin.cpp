// TFindWindow: the ShowWin table, the search at load time over the application's own windows, and,
// under a private Xvfb, over a window of "another program" that the test makes on its own X
// connection.
#include "platform/core/FormFile.h"
#include "utils/FindWin.h"
#include "XServer.h"

#include <QCoreApplication>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QWidget>
#include <memory>

#ifdef VANDRA_HAVE_XCB
#include <xcb/xcb.h>
#include <cstdlib>
#include <cstring>
#endif

#include <gtest/gtest.h>

using namespace vandra::ws;

namespace {

// Loads a form holding one finder with these properties and returns the loaded finder.
TFindWindow *loadFinder(QObject &form, const QString &cls, const QString &caption, TFindWindow::TShowWin show)
{
    // The finder is set up on a throwaway form, written out and read back into the caller's form,
    // because the search runs as part of loading. The returned finder belongs to the caller's form
    // and is valid as long as that form lives.
    QObject source;
    source.setObjectName(QStringLiteral("Form1"));
    auto *f = new TFindWindow(&source);
    f->SetName(QStringLiteral("FindWindow1"));
    f->SetFindClassName(cls);
    f->SetFindWinCaption(caption);
    f->SetShowWin(show);
    const QByteArray json = vandra::writeForm(&source);
    form.setObjectName(QStringLiteral("Form1"));
    vandra::readForm(json, &form);
    return qobject_cast<TFindWindow *>(vandra::findComponent(&form, QStringLiteral("FindWindow1"))->asObject());
}

// No DISPLAY while in scope: only the application's own windows can be found.
class NoDisplay
{
public:
    // Keeps the old value so that the destructor can put it back. The object has to be alive while
    // a form is loaded, as that is when the search runs.
    NoDisplay() : m_old(qgetenv("DISPLAY")) { qunsetenv("DISPLAY"); }
    ~NoDisplay()
    {
        // qgetenv gives an empty array both for an unset and for an empty variable. In either case
        // DISPLAY is left unset.
        if (!m_old.isEmpty())
            qputenv("DISPLAY", m_old);
    }

private:
    QByteArray m_old;
};

} // namespace

TEST(FindWindow, ShowWinDecodesToTheHostsShowWindowCommands)
{
    // The rows follow the declaration order of the enum, with swNone left out, so row i belongs to
    // enum value i + 1. For example, swHide is in row 2, has the value 3 and decodes to command 0.
    // The commands are not unique: swMaximize and swShowMaximized both give 3.
    const struct { TFindWindow::TShowWin value; const char *name; int command; } table[] = {
        {TFindWindow::swShow, "swShow", 5},
        {TFindWindow::swShowDefault, "swShowDefault", 10},
        {TFindWindow::swHide, "swHide", 0},
        {TFindWindow::swMaximize, "swMaximize", 3},
        {TFindWindow::swMinimize, "swMinimize", 6},
        {TFindWindow::swRestore, "swRestore", 9},
        {TFindWindow::swShowMaximized, "swShowMaximized", 3},
        {TFindWindow::swShowMinimized, "swShowMinimized", 2},
        {TFindWindow::swShowMinNoActive, "swShowMinNoActive", 7},
        {TFindWindow::swShowNA, "swShowNA", 8},
        {TFindWindow::swShowNoActivate, "swShowNoActivate", 4},
        {TFindWindow::swShowNormal, "swShowNormal", 1},
    };
    const QMetaEnum e = QMetaEnum::fromType<TFindWindow::TShowWin>();
    // Twelve rows and swNone make 13 keys. A value added to the enum without a row here stops the
    // test at this point, before the loop pairs names with the wrong rows.
    ASSERT_EQ(e.keyCount(), int(std::size(table)) + 1) << "every value but swNone is in the table";
    EXPECT_STREQ(e.key(0), "swNone");
    for (int i = 0; i < int(std::size(table)); ++i) {
        EXPECT_EQ(int(table[i].value), i + 1) << "declaration order";
        EXPECT_STREQ(e.key(i + 1), table[i].name);
        // A new finder for each row keeps a command decoded for an earlier row from passing as
        // this row's result.
        TFindWindow f;
        f.SetShowWin(table[i].value);
        f.DecodeShowWin();
        EXPECT_EQ(f.ShowCommand(), table[i].command) << table[i].name;
        // swNone keeps whatever was decoded before.
        f.SetShowWin(TFindWindow::swNone);
        f.DecodeShowWin();
        EXPECT_EQ(f.ShowCommand(), table[i].command) << "after swNone, " << table[i].name;
    }
    TFindWindow fresh;
    // With swNone from the start there is no earlier command to keep, so the initial 0 shows.
    fresh.DecodeShowWin();
    EXPECT_EQ(fresh.ShowCommand(), 0);
}

TEST(FindWindow, ConstructedEmptyAndACodeMadeFinderNeverSearches)
{
    NoDisplay noDisplay;
    QWidget target;
    target.setObjectName(QStringLiteral("TTargetForm"));
    target.setWindowTitle(QStringLiteral("Target"));
    TFindWindow f;
    EXPECT_EQ(f.GetShowWin(), TFindWindow::swNone);
    EXPECT_EQ(f.GetFindClassName(), QString());
    EXPECT_EQ(f.GetFindWinCaption(), QString());
    // Class and caption match the target exactly and the show value asks for a visible window, so
    // the lack of a loading step is the one thing that can hold the search back.
    f.SetFindClassName(QStringLiteral("TTargetForm"));
    f.SetFindWinCaption(QStringLiteral("Target"));
    f.SetShowWin(TFindWindow::swShow);
    // Gives a search that was queued for later the chance to run before the checks.
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.Found());
    EXPECT_FALSE(f.Handle());
    EXPECT_FALSE(target.isVisible()) << "no loading step, no search";
}

TEST(FindWindow, LoadingFindsAndShowsTheApplicationsOwnWindow)
{
    NoDisplay noDisplay;
    QWidget target;
    target.setObjectName(QStringLiteral("TTargetForm"));
    target.setWindowTitle(QStringLiteral("Target"));

    // The cases share one window and each starts from the state the one before it left, so the
    // order is part of the test. "None" comes first, while the window is still hidden; "restore"
    // has a maximized window to undo, "show normal" a minimized one, and "hide" a visible one.
    const struct { const char *what; TFindWindow::TShowWin show; bool visible; Qt::WindowStates state; } cases[] = {
        {"none leaves it hidden", TFindWindow::swNone, false, Qt::WindowNoState},
        {"show", TFindWindow::swShow, true, Qt::WindowNoState},
        {"maximize", TFindWindow::swMaximize, true, Qt::WindowMaximized},
        {"restore", TFindWindow::swRestore, true, Qt::WindowNoState},
        {"show minimized", TFindWindow::swShowMinimized, true, Qt::WindowMinimized},
        {"show normal", TFindWindow::swShowNormal, true, Qt::WindowNoState},
        {"hide", TFindWindow::swHide, false, Qt::WindowNoState},
    };
    for (const auto &c : cases) {
        // A new form for each case removes the finder of the case before, so the name FindWindow1
        // is unique in the form being searched.
        QObject form;
        TFindWindow *f = loadFinder(form, QStringLiteral("TTargetForm"), QStringLiteral("Target"), c.show);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->Found()) << c.what;
        EXPECT_EQ(f->property("Found").toBool(), true);
        ASSERT_EQ(f->Handle().kind, WindowHandle::Own) << c.what;
        EXPECT_EQ(f->Handle().widget, &target);
        EXPECT_EQ(target.isVisible(), c.visible) << c.what;
        // The mask keeps the maximized and minimized bits alone. Other state flags, such as the
        // one for the active window, may differ without failing the case.
        EXPECT_EQ(target.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized), c.state) << c.what;
    }
}

TEST(FindWindow, ClassAndCaptionMustBothMatchExactly)
{
    NoDisplay noDisplay;
    QWidget target;
    target.setObjectName(QStringLiteral("TTargetForm"));
    target.setWindowTitle(QStringLiteral("Target"));
    // This window has a class but no title. It proves that an empty caption can match, which sets
    // it apart from the case where an empty caption is given for the titled window.
    QWidget untitled;
    untitled.setObjectName(QStringLiteral("TUntitled"));

    const struct { const char *cls; const char *caption; bool found; } cases[] = {
        {"TTargetForm", "Target", true},
        {"TTargetForm", "target", false},     // captions are compared exactly
        {"ttargetform", "Target", false},
        {"TTargetForm", "", false},           // an empty caption is a caption, not "any"
        {"", "Target", false},                // an empty class is a class, not "any"
        {"", "", false},
        {"TUntitled", "", true},              // a window whose caption is empty
        {"TOther", "Target", false},
    };
    for (const auto &c : cases) {
        QObject form;
        // swShowNA decodes to 8, which differs from a finder's initial 0, so the command also
        // tells whether decoding took place.
        TFindWindow *f = loadFinder(form, QString::fromLatin1(c.cls), QString::fromLatin1(c.caption), TFindWindow::swShowNA);
        EXPECT_EQ(f->Found(), c.found) << c.cls << " / " << c.caption;
        EXPECT_EQ(bool(f->Handle()), c.found);
        EXPECT_EQ(f->ShowCommand(), c.found ? 8 : 0) << "decoded only for a found window";
        // A found window has been shown, so both are hidden again and each case starts alike.
        target.hide();
        untitled.hide();
    }
}

TEST(FindWindow, FoundAndHandleAreReadOnlyAndNotStored)
{
    TFindWindow f;
    const QMetaObject *m = f.metaObject();
    for (const char *name : {"Found", "Handle"}) {
        const QMetaProperty p = m->property(m->indexOfProperty(name));
        // indexOfProperty returns -1 for an unknown name, which leads to an invalid property, and
        // an invalid property also reports that it is not writable. Without this check a renamed
        // property would pass the next one.
        ASSERT_TRUE(p.isValid()) << name;
        EXPECT_FALSE(p.isWritable()) << name;
    }
    QObject form;
    form.setObjectName(QStringLiteral("Form1"));
    auto *g = new TFindWindow(&form);
    g->SetName(QStringLiteral("FindWindow1"));
    // A value other than the default makes sure there is something to find in the JSON. It also
    // shows that the enum is stored by name and not by number.
    g->SetShowWin(TFindWindow::swShowMinNoActive);
    const QByteArray json = vandra::writeForm(&form);
    EXPECT_TRUE(json.contains("\"swShowMinNoActive\"")) << json.constData();
    EXPECT_FALSE(json.contains("\"Found\""));
    EXPECT_FALSE(json.contains("\"Handle\""));
}

#ifdef VANDRA_HAVE_XCB

namespace {

// "Another program": a top-level window made on a connection of its own, with a class and a title.
class ForeignWindow
{
public:
    // The class data takes an explicit length because WM_CLASS holds two strings, instance and
    // class, each ending in a zero byte. strlen would stop after the first.
    ForeignWindow(const char *instanceAndClass, size_t classBytes, const char *title)
    {
        // A null display name makes xcb read DISPLAY, so the server has to be running before this
        // object is made. On failure xcb still returns a connection object, which is why the error
        // is asked for separately and the destructor disconnects in that case too.
        m_conn = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_conn))
            return;
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
        m_win = xcb_generate_id(m_conn);
        // Creating a window does not map it, so it exists with class and title but stays invisible
        // until map() or a finder shows it.
        xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_win, screen->root, 10, 10, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, m_win, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(classBytes), instanceAndClass);
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, m_win, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(strlen(title)), title);
        // The finder looks from another connection, so the window and its two properties must have
        // been processed by the server before the constructor returns.
        sync();
    }
    ~ForeignWindow()
    {
        if (m_conn)
            xcb_disconnect(m_conn);
    }
    bool ok() const { return m_conn && !xcb_connection_has_error(m_conn) && m_win; }
    xcb_window_t id() const { return m_win; }
    void map()
    {
        xcb_map_window(m_conn, m_win);
        sync();
    }
    bool mapped()
    {
        // Asks the server afresh on each call, so changes made over other connections are seen.
        // The reply is allocated by xcb and must be freed here; a null reply counts as not mapped,
        // and free accepts null.
        auto *r = xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, m_win), nullptr);
        const bool viewable = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
        free(r);
        return viewable;
    }

private:
    // The server handles the requests of one connection in order, so once this reply has arrived
    // the earlier requests are done. The reply's content is of no interest and is freed at once.
    void sync() { free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr)); }
    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_win = 0;
};

// It must stay an array, because sizeof then counts the zero bytes inside. "probe" and
// "TProbeWindow" with their zeros take 6 + 13 = 19 bytes, and the literal adds one more
// terminator, so the tests pass sizeof kClass - 1, which is 19.
const char kClass[] = "probe\0TProbeWindow\0";

} // namespace

TEST(FindWindow, FindsAndShowsAnotherProgramsWindowUnderXvfb)
{
    // Declared before the window so that it is destroyed after it, and the window's connection
    // closes while the server still runs. A machine without the binary skips the test, but a
    // server that fails to start is a failure.
    vandra::test::PrivateXServer server;
    if (!server.binaryExists())
        GTEST_SKIP() << "no Xvfb binary on this machine";
    ASSERT_TRUE(server.ok()) << "Xvfb did not start";
    ForeignWindow win(kClass, sizeof kClass - 1, "Probe Window");
    ASSERT_TRUE(win.ok());

    {
        QObject form;
        // The four blocks share one window and build on each other: it is unmapped here, mapped by
        // swShow, unmapped by swHide and mapped again by swShowNoActivate. Each check therefore
        // sees a real change, except this one, which expects none.
        TFindWindow *f = loadFinder(form, QStringLiteral("TProbeWindow"), QStringLiteral("Probe Window"), TFindWindow::swNone);
        EXPECT_TRUE(f->Found());
        ASSERT_EQ(f->Handle().kind, WindowHandle::X11);
        EXPECT_EQ(f->Handle().xid, win.id());
        EXPECT_FALSE(win.mapped()) << "swNone leaves the window untouched";
    }
    {
        QObject form;
        TFindWindow *f = loadFinder(form, QStringLiteral("TProbeWindow"), QStringLiteral("Probe Window"), TFindWindow::swShow);
        EXPECT_TRUE(f->Found());
        EXPECT_EQ(f->ShowCommand(), 5);
        // The question goes out on the test's own connection, so the finder's request must have
        // taken effect at the server by the time loadFinder returns.
        EXPECT_TRUE(win.mapped()) << "swShow maps it";
    }
    {
        QObject form;
        // Searches by the first string of WM_CLASS, where the blocks above used the second. Either
        // one is accepted as the class name, while the caption must match as before.
        TFindWindow *f = loadFinder(form, QStringLiteral("probe"), QStringLiteral("Probe Window"), TFindWindow::swHide);
        EXPECT_TRUE(f->Found()) << "the instance part of WM_CLASS names the class too";
        EXPECT_FALSE(win.mapped()) << "swHide unmaps it";
    }
    {
        QObject form;
        TFindWindow *f = loadFinder(form, QStringLiteral("TProbeWindow"), QStringLiteral("Probe Window"), TFindWindow::swShowNoActivate);
        EXPECT_TRUE(f->Found());
        EXPECT_TRUE(win.mapped());
    }
}

TEST(FindWindow, NoMatchingX11WindowLeavesItAlone)
{
    vandra::test::PrivateXServer server;
    if (!server.binaryExists())
        GTEST_SKIP() << "no Xvfb binary on this machine";
    ASSERT_TRUE(server.ok()) << "Xvfb did not start";
    ForeignWindow win(kClass, sizeof kClass - 1, "Probe Window");
    ASSERT_TRUE(win.ok());
    // The window is mapped first because the finders below use swHide: a false match would unmap
    // it, which the check after each case would notice.
    win.map();
    // Each row departs from the real pair in one point: the case of one letter in the caption, an
    // empty caption, an empty class, and another class. Empty strings are compared as they are
    // here too, just as for the application's own windows.
    const struct { const char *cls; const char *caption; } misses[] = {
        {"TProbeWindow", "Probe window"},
        {"TProbeWindow", ""},
        {"", "Probe Window"},
        {"TOtherWindow", "Probe Window"},
    };
    for (const auto &m : misses) {
        QObject form;
        TFindWindow *f = loadFinder(form, QString::fromLatin1(m.cls), QString::fromLatin1(m.caption), TFindWindow::swHide);
        EXPECT_FALSE(f->Found()) << m.cls << " / " << m.caption;
        EXPECT_TRUE(win.mapped()) << "not hidden: " << m.cls << " / " << m.caption;
    }
}

#endif
