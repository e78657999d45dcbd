#include "platform/core/WindowSystem.h"

#include <QApplication>

#ifdef VANDRA_HAVE_XCB
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#endif

namespace vandra::ws {

namespace {

bool matches(const std::optional<QString> &want, const QString &have, bool haveIsKnown)
{
    if (!want)
        return true;
    return haveIsKnown && *want == have;
}

WindowHandle findOwn(const std::optional<QString> &className, const std::optional<QString> &title)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return {};
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->windowType() == Qt::Desktop)
            continue;
        const QString cls = w->objectName();
        if (matches(className, cls, !cls.isEmpty()) && matches(title, w->windowTitle(), true)) {
            WindowHandle h;
            h.kind = WindowHandle::Own;
            h.widget = w;
            return h;
        }
    }
    return {};
}

bool showOwn(QWidget *w, int command)
{
    switch (command) {
    case SW_HIDE: w->hide(); return true;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
        w->showNormal();
        w->raise();
        w->activateWindow();
        return true;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: w->showMinimized(); return true;
    case SW_MAXIMIZE: w->showMaximized(); w->activateWindow(); return true;
    case SW_SHOWNOACTIVATE:
        w->setAttribute(Qt::WA_ShowWithoutActivating, true);
        w->showNormal();
        w->setAttribute(Qt::WA_ShowWithoutActivating, false);
        return true;
    case SW_SHOWNA:
        w->setAttribute(Qt::WA_ShowWithoutActivating, true);
        w->show();
        w->setAttribute(Qt::WA_ShowWithoutActivating, false);
        return true;
    case SW_SHOW:
    case SW_SHOWDEFAULT:
        w->show();
        w->raise();
        w->activateWindow();
        return true;
    default: return false;
    }
}

#ifdef VANDRA_HAVE_XCB

// One connection per call: finding a window is rare, and a fresh connection follows $DISPLAY.
struct X11 {
    xcb_connection_t *conn = nullptr;
    xcb_screen_t *screen = nullptr;
    int screenNumber = 0;
    xcb_ewmh_connection_t ewmh{};
    bool ewmhReady = false;

    X11()
    {
        conn = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(conn)) {
            xcb_disconnect(conn);
            conn = nullptr;
            return;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
        for (int i = 0; it.rem && i < screenNumber; ++i)
            xcb_screen_next(&it);
        screen = it.rem ? it.data : nullptr;
        xcb_intern_atom_cookie_t *cookies = xcb_ewmh_init_atoms(conn, &ewmh);
        ewmhReady = xcb_ewmh_init_atoms_replies(&ewmh, cookies, nullptr);
    }
    ~X11()
    {
        if (ewmhReady)
            xcb_ewmh_connection_wipe(&ewmh);
        if (conn)
            xcb_disconnect(conn);
    }
    explicit operator bool() const { return conn && screen; }

    QVector<xcb_window_t> topLevels()
    {
        QVector<xcb_window_t> out;
        xcb_ewmh_get_windows_reply_t list;
        if (ewmhReady && xcb_ewmh_get_client_list_reply(&ewmh, xcb_ewmh_get_client_list(&ewmh, screenNumber), &list, nullptr)) {
            for (uint32_t i = 0; i < list.windows_len; ++i)
                out << list.windows[i];
            xcb_ewmh_get_windows_reply_wipe(&list);
            if (!out.isEmpty())
                return out;
        }
        // No window manager keeps a client list: the root's children are the top-level windows.
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(conn, xcb_query_tree(conn, screen->root), nullptr), &std::free);
        if (tree) {
            const xcb_window_t *children = xcb_query_tree_children(tree.get());
            for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
                out << children[i];
        }
        return out;
    }

    QByteArray property(xcb_window_t w, xcb_atom_t atom, xcb_atom_t type)
    {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> r(
            xcb_get_property_reply(conn, xcb_get_property(conn, 0, w, atom, type, 0, 4096), nullptr), &std::free);
        if (!r || r->type == XCB_NONE)
            return {};
        return QByteArray(static_cast<const char *>(xcb_get_property_value(r.get())),
                          xcb_get_property_value_length(r.get()));
    }

    // WM_CLASS is "instance\0class\0"; either part names the window's class.
    QStringList classesOf(xcb_window_t w)
    {
        QStringList out;
        for (const QByteArray &part : property(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0'))
            if (!part.isEmpty())
                out << QString::fromLocal8Bit(part);
        return out;
    }

    std::optional<QString> titleOf(xcb_window_t w)
    {
        if (ewmhReady) {
            const QByteArray utf8 = property(w, ewmh._NET_WM_NAME, ewmh.UTF8_STRING);
            if (!utf8.isEmpty())
                return QString::fromUtf8(utf8);
        }
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> r(
            xcb_get_property_reply(conn, xcb_get_property(conn, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
                                   nullptr),
            &std::free);
        if (!r || r->type == XCB_NONE)
            return std::nullopt;
        return QString::fromLatin1(static_cast<const char *>(xcb_get_property_value(r.get())),
                                   xcb_get_property_value_length(r.get()));
    }

    void clientMessage(xcb_window_t w, xcb_atom_t type, uint32_t d0, uint32_t d1 = 0, uint32_t d2 = 0)
    {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w;
        ev.type = type;
        ev.data.data32[0] = d0;
        ev.data.data32[1] = d1;
        ev.data.data32[2] = d2;
        xcb_send_event(conn, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char *>(&ev));
    }

    xcb_atom_t atom(const char *name)
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
            xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, uint16_t(strlen(name)), name), nullptr), &std::free);
        return r ? r->atom : XCB_NONE;
    }
};

WindowHandle findX11(const std::optional<QString> &className, const std::optional<QString> &title)
{
    X11 x;
    if (!x)
        return {};
    for (xcb_window_t w : x.topLevels()) {
        if (className) {
            const QStringList classes = x.classesOf(w);
            if (!classes.contains(*className))
                continue;
        }
        if (title) {
            const std::optional<QString> t = x.titleOf(w);
            if (!t || *t != *title)
                continue;
        }
        WindowHandle h;
        h.kind = WindowHandle::X11;
        h.xid = w;
        return h;
    }
    return {};
}

bool showX11(xcb_window_t w, int command)
{
    X11 x;
    if (!x)
        return false;
    constexpr uint32_t iconicState = 3;
    auto activate = [&] {
        if (x.ewmhReady)
            xcb_ewmh_request_change_active_window(&x.ewmh, x.screenNumber, w, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                                  XCB_CURRENT_TIME, XCB_NONE);
    };
    auto maximized = [&](xcb_ewmh_wm_state_action_t action) {
        if (x.ewmhReady)
            xcb_ewmh_request_change_wm_state(&x.ewmh, x.screenNumber, w, action, x.ewmh._NET_WM_STATE_MAXIMIZED_VERT,
                                             x.ewmh._NET_WM_STATE_MAXIMIZED_HORZ, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    };
    switch (command) {
    case SW_HIDE: xcb_unmap_window(x.conn, w); break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
        xcb_map_window(x.conn, w);
        maximized(XCB_EWMH_WM_STATE_REMOVE);
        activate();
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        xcb_map_window(x.conn, w);
        x.clientMessage(w, x.atom("WM_CHANGE_STATE"), iconicState);
        break;
    case SW_MAXIMIZE:
        xcb_map_window(x.conn, w);
        maximized(XCB_EWMH_WM_STATE_ADD);
        activate();
        break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA: xcb_map_window(x.conn, w); break;
    case SW_SHOW:
    case SW_SHOWDEFAULT:
        xcb_map_window(x.conn, w);
        activate();
        break;
    default: return false;
    }
    // A round trip, so the requests have reached the server when this returns.
    free(xcb_get_input_focus_reply(x.conn, xcb_get_input_focus(x.conn), nullptr));
    return true;
}

#endif

} // namespace

bool haveX11()
{
#ifdef VANDRA_HAVE_XCB
    X11 x;
    return bool(x);
#else
    return false;
#endif
}

WindowHandle findWindow(const std::optional<QString> &className, const std::optional<QString> &title)
{
    if (WindowHandle own = findOwn(className, title))
        return own;
#ifdef VANDRA_HAVE_XCB
    // Without a DISPLAY there is nothing to connect to; skip the attempt.
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return findX11(className, title);
#endif
    return {};
}

bool showWindow(const WindowHandle &window, int command)
{
    if (window.kind == WindowHandle::Own)
        return window.widget && showOwn(window.widget, command);
#ifdef VANDRA_HAVE_XCB
    if (window.kind == WindowHandle::X11)
        return showX11(window.xid, command);
#endif
    return false;
}

} // namespace vandra::ws
