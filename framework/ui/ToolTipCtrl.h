#pragma once
// CToolTipCtrl: a tool tip window owned by a dialog. Tools are windows named
// by their handle; they are not subclassed, so the owner relays its mouse
// messages (RelayEvent).
#include "Wnd.h"

class CToolTipCtrl : public CWnd {
public:
    BOOL Create(CWnd* parent, DWORD style = 0);
    BOOL AddTool(CWnd* tool, const wchar_t* text) { return AddTool(tool->m_hWnd, text); }
    BOOL AddTool(HWND tool, const wchar_t* text);
    void Activate(BOOL activate) const { SendMessage(TTM_ACTIVATE, activate); }
    void RelayEvent(MSG* msg) const {
        if (m_hWnd) SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg));
    }
};
