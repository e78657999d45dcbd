#include "utils/FindWin.h"

#include "platform/core/FormFile.h"

using namespace vandra::ws;

TFindWindow::TFindWindow(QObject *owner) : TComponent(owner) {}

TFindWindow::~TFindWindow() = default;

void TFindWindow::DecodeShowWin()
{
    switch (m_showWin) {
    case swNone: return;
    case swShow: m_showCmd = SW_SHOW; return;
    case swShowDefault: m_showCmd = SW_SHOWDEFAULT; return;
    case swHide: m_showCmd = SW_HIDE; return;
    case swMaximize: m_showCmd = SW_MAXIMIZE; return;
    case swMinimize: m_showCmd = SW_MINIMIZE; return;
    case swRestore: m_showCmd = SW_RESTORE; return;
    case swShowMaximized: m_showCmd = SW_MAXIMIZE; return;
    case swShowMinimized: m_showCmd = SW_SHOWMINIMIZED; return;
    case swShowMinNoActive: m_showCmd = SW_SHOWMINNOACTIVE; return;
    case swShowNA: m_showCmd = SW_SHOWNA; return;
    case swShowNoActivate: m_showCmd = SW_SHOWNOACTIVATE; return;
    case swShowNormal: m_showCmd = SW_SHOWNORMAL; return;
    }
}

void TFindWindow::Loaded()
{
    TComponent::Loaded();
    // Both are texts even when empty: an empty property never becomes "any class" or "any caption".
    m_handle = findWindow(m_findClassName, m_findWinCaption);
    if (!m_handle)
        return;
    DecodeShowWin();
    if (m_showWin != swNone)
        showWindow(m_handle, m_showCmd);
    m_found = true;
}

namespace {
const bool registered = (vandra::registerComponentClass<TFindWindow>(QStringLiteral("TFindWindow")), true);
} // namespace
