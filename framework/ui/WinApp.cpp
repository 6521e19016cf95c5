/*
 * Keeps a pointer to the most recently constructed application object, cleared only when that same
 * object is destroyed, and answers the global queries from it, falling back to the running module
 * when no object exists.
 */
#include "WinApp.h"

namespace {

CWinApp* g_app = nullptr;

// For C:\Tools\viewer.exe the directory and the last extension go, leaving viewer; a failed lookup
// gives an empty name.
std::wstring program_name() {
    wchar_t buf[MAX_PATH] = {};
    DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
    std::wstring name(buf, n);
    size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) name.erase(0, slash + 1);
    size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos) name.erase(dot);
    return name;
}

}  // namespace

CWinApp::CWinApp(const wchar_t* appName)
    : m_hInstance(::GetModuleHandleW(nullptr)), m_strAppName(appName ? appName : program_name()) {
    g_app = this;
}

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

HICON CWinApp::LoadIcon(UINT id) const { return ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id)); }

CWinApp* AfxGetApp() { return g_app; }

HINSTANCE AfxGetInstanceHandle() { return g_app ? g_app->m_hInstance : ::GetModuleHandleW(nullptr); }

HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }

const wchar_t* AfxGetAppName() {
    if (g_app) return g_app->m_strAppName.c_str();
    static const std::wstring name = program_name();
    return name.c_str();
}

CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }
