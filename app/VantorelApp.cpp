/*
 * Initializes the common controls, then runs the main dialog as the main window until it closes.
 */
#include "VantorelApp.h"
#include "VantorelDlg.h"

#include <commctrl.h>

CVantorelApp::CVantorelApp() = default;

BOOL CVantorelApp::InitInstance() {
    ::InitCommonControls();
    CWinApp::InitInstance();
    CVantorelDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // Cleared before the local dialog is destroyed.
    m_pMainWnd = nullptr;
    return FALSE;
}
