// Finding a top-level window of the desktop by class name and/or title, and showing, hiding,
// maximizing, minimizing or restoring it, with the commands and numbers of the host's ShowWindow.
//
// Two kinds of windows are searched, in this order: the application's own top-level widgets (class
// name = objectName, title = windowTitle; hidden ones too), then, when an X11 display can be reached
// (build with xcb), the desktop's top-level windows (class name = the class part, or the instance
// part, of WM_CLASS; title = _NET_WM_NAME, else WM_NAME). A window without a class name never
// matches a given class name, not even an empty one. Main-thread only.
#pragma once

#include "platform/core/vandra_export.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

namespace vandra::ws {

// The host's ShowWindow commands.
enum ShowCommand {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_MAXIMIZE = 3,
    SW_SHOWNOACTIVATE = 4,
    SW_SHOW = 5,
    SW_MINIMIZE = 6,
    SW_SHOWMINNOACTIVE = 7,
    SW_SHOWNA = 8,
    SW_RESTORE = 9,
    SW_SHOWDEFAULT = 10,
};

struct WindowHandle {
    enum Kind { None, Own, X11 };
    Kind kind = None;
    QPointer<QWidget> widget;   // Own
    quint32 xid = 0;            // X11 window id
    explicit operator bool() const { return kind == X11 || (kind == Own && widget); }
};

// `className` / `title`: std::nullopt matches any; a text (even empty) must match exactly.
VANDRA_EXPORT WindowHandle findWindow(const std::optional<QString> &className, const std::optional<QString> &title);
// Applies a ShowCommand; returns false for an invalid handle or an unknown command.
VANDRA_EXPORT bool showWindow(const WindowHandle &window, int command);
// True when an X11 display can be reached (and the build has xcb).
VANDRA_EXPORT bool haveX11();

} // namespace vandra::ws
