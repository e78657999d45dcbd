#include "support/QtPrinters.h"
#include "platform/core/WindowSystem.h"
#include "support/XServer.h"

#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#include <gtest/gtest.h>

#ifdef VANDRA_HAVE_XCB
#include <xcb/xcb.h>
#include <cstdlib>
#include <cstring>
#endif

using namespace vandra::ws;

TEST(WindowSystem, FindsTheApplicationsOwnWindowsByClassAndTitle)
{
    QWidget main;
    main.setObjectName(QStringLiteral("TMainForm"));
    main.setWindowTitle(QStringLiteral("Orders"));
    QWidget other;
    other.setObjectName(QStringLiteral("TMainForm"));
    other.setWindowTitle(QStringLiteral("Parts"));
    QWidget untitled;   // no class name: never found by class
    untitled.setWindowTitle(QString());

    const struct {
        const char *name;
        std::optional<QString> cls;
        std::optional<QString> title;
        QWidget *expected;
    } cases[] = {
        {"class and title", QStringLiteral("TMainForm"), QStringLiteral("Parts"), &other},
        {"title only", std::nullopt, QStringLiteral("Orders"), &main},
        {"wrong title", QStringLiteral("TMainForm"), QStringLiteral("Vendors"), nullptr},
        {"wrong class", QStringLiteral("TOther"), QStringLiteral("Orders"), nullptr},
        {"an empty class name is no wildcard", QString(), QStringLiteral("Orders"), nullptr},
        {"an empty title is no wildcard", QStringLiteral("TMainForm"), QString(), nullptr},
        {"title match is exact", QStringLiteral("TMainForm"), QStringLiteral("orders"), nullptr},
    };
    for (const auto &c : cases) {
        const WindowHandle h = findWindow(c.cls, c.title);
        if (c.expected) {
            EXPECT_EQ(h.kind, WindowHandle::Own) << c.name;
            EXPECT_EQ(h.widget.data(), c.expected) << c.name;
        } else {
            EXPECT_NE(h.kind, WindowHandle::Own) << c.name;
        }
    }
}

TEST(WindowSystem, ShowCommandsActOnOwnWindows)
{
    QWidget w;
    w.setObjectName(QStringLiteral("TProbe"));
    w.setWindowTitle(QStringLiteral("Probe"));
    const WindowHandle h = findWindow(QStringLiteral("TProbe"), QStringLiteral("Probe"));
    ASSERT_TRUE(h);
    const struct {
        int command;
        bool visible;
        Qt::WindowStates state;
    } steps[] = {
        {SW_SHOW, true, Qt::WindowNoState},
        {SW_MAXIMIZE, true, Qt::WindowMaximized},
        {SW_RESTORE, true, Qt::WindowNoState},
        {SW_MINIMIZE, true, Qt::WindowMinimized},
        {SW_SHOWNORMAL, true, Qt::WindowNoState},
        {SW_HIDE, false, Qt::WindowNoState},
        {SW_SHOWNA, true, Qt::WindowNoState},
    };
    for (const auto &s : steps) {
        EXPECT_TRUE(showWindow(h, s.command)) << s.command;
        EXPECT_EQ(w.isVisible(), s.visible) << "command " << s.command;
        EXPECT_EQ(w.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized), s.state) << "command " << s.command;
    }
    EXPECT_FALSE(showWindow(h, 99)) << "unknown command";
    EXPECT_FALSE(showWindow(WindowHandle{}, SW_SHOW)) << "no window";
}

#ifdef VANDRA_HAVE_XCB

namespace {

using vandra::test::PrivateXServer;

bool isMapped(xcb_connection_t *c, xcb_window_t w)
{
    auto *r = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool mapped = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    free(r);
    return mapped;
}

} // namespace

TEST(WindowSystem, FindsAndShowsAnotherProgramsX11Window)
{
    PrivateXServer server;
    if (!server.ok())
        GTEST_SKIP() << "Xvfb is not available";
    ASSERT_TRUE(haveX11());

    // "Another program": a window made on its own connection, with a class and a title.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t win = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, 0, 0, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    const char cls[] = "probe\0TProbeWindow\0";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof(cls) - 1, cls);
    const char title[] = "Probe Window";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, strlen(title), title);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    EXPECT_FALSE(findWindow(QStringLiteral("TProbeWindow"), QStringLiteral("Other title")));
    EXPECT_FALSE(findWindow(QString(), QStringLiteral("Probe Window")));
    const WindowHandle byInstance = findWindow(QStringLiteral("probe"), std::nullopt);
    EXPECT_EQ(byInstance.xid, win);
    const WindowHandle h = findWindow(QStringLiteral("TProbeWindow"), QStringLiteral("Probe Window"));
    ASSERT_EQ(h.kind, WindowHandle::X11);
    EXPECT_EQ(h.xid, win);

    EXPECT_FALSE(isMapped(c, win));
    ASSERT_TRUE(showWindow(h, SW_SHOW));
    EXPECT_TRUE(isMapped(c, win));
    ASSERT_TRUE(showWindow(h, SW_HIDE));
    EXPECT_FALSE(isMapped(c, win));
    xcb_disconnect(c);
}

#endif
