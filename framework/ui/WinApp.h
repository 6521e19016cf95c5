#pragma once
// CWinApp: the one application object. Our wWinMain calls its InitInstance,
// which runs the program; the program ends when InitInstance returns.
#include "Wnd.h"

#include <string>

class CWinApp {
public:
    // Without a name, the application's name is the program file's name
    // without its extension.
    explicit CWinApp(const wchar_t* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance() { return TRUE; }

    HICON LoadIcon(UINT id) const;

    HINSTANCE m_hInstance = nullptr;
    CWnd* m_pMainWnd = nullptr;
    std::wstring m_strAppName;
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
// The module whose resources hold the dialog templates, icons and strings.
HINSTANCE AfxGetResourceHandle();
const wchar_t* AfxGetAppName();
CWnd* AfxGetMainWnd();
