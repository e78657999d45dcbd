// TFindWindow: when the form or data module holding it has been loaded from its form file, looks for
// a top-level window of the desktop by class name (FindClassName) and caption (FindWinCaption), both
// matched exactly (an empty text matches only an empty one, never any window), and, when it finds
// one, shows, hides, maximizes, minimizes or restores it as ShowWin says. Windows are the
// application's own top-level widgets (class = objectName) and, on X11, every top-level window of
// the display (class = either part of WM_CLASS); see platform/core/WindowSystem.h.
//
// The search happens once, in Loaded; a component created in code, or properties changed afterwards,
// search nothing. Found and Handle (read-only) tell what was found. Main-thread only.
#pragma once

#include "platform/core/Component.h"
#include "platform/core/WindowSystem.h"

#include <QString>

Q_DECLARE_METATYPE(vandra::ws::WindowHandle)

class VANDRA_EXPORT TFindWindow : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(TShowWin ShowWin READ GetShowWin WRITE SetShowWin)
    Q_PROPERTY(QString FindClassName READ GetFindClassName WRITE SetFindClassName)
    Q_PROPERTY(QString FindWinCaption READ GetFindWinCaption WRITE SetFindWinCaption)
    Q_PROPERTY(bool Found READ GetFound)
    Q_PROPERTY(vandra::ws::WindowHandle Handle READ GetHandle)

public:
    // What to do with the found window; each value sends the host's ShowWindow command noted.
    enum TShowWin {
        swNone,              // the window is not touched
        swShow,              // 5
        swShowDefault,       // 10
        swHide,              // 0
        swMaximize,          // 3
        swMinimize,          // 6
        swRestore,           // 9
        swShowMaximized,     // 3
        swShowMinimized,     // 2
        swShowMinNoActive,   // 7
        swShowNA,            // 8
        swShowNoActivate,    // 4
        swShowNormal,        // 1
    };
    Q_ENUM(TShowWin)

    explicit TFindWindow(QObject *owner = nullptr);
    ~TFindWindow() override;

    TShowWin GetShowWin() const { return m_showWin; }
    void SetShowWin(TShowWin v) { m_showWin = v; }
    QString GetFindClassName() const { return m_findClassName; }
    void SetFindClassName(const QString &v) { m_findClassName = v; }
    QString GetFindWinCaption() const { return m_findWinCaption; }
    void SetFindWinCaption(const QString &v) { m_findWinCaption = v; }
    // True once Loaded found a window, whatever ShowWin did with it.
    bool GetFound() const { return m_found; }
    bool Found() const { return m_found; }
    // The window found (an empty handle until then).
    vandra::ws::WindowHandle GetHandle() const { return m_handle; }
    vandra::ws::WindowHandle Handle() const { return m_handle; }
    // The ShowWindow command decoded from ShowWin by the last DecodeShowWin (0 until then).
    int ShowCommand() const { return m_showCmd; }

    // Searches, and acts on the window found.
    void Loaded() override;
    // Translates ShowWin into its ShowWindow command; swNone leaves the stored command as it was.
    void DecodeShowWin();

private:
    vandra::ws::WindowHandle m_handle;
    QString m_findClassName;
    QString m_findWinCaption;
    int m_showCmd = 0;
    TShowWin m_showWin = swNone;
    bool m_found = false;
};
