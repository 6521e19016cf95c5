#pragma once
// CFileDialog: the system's open-file dialog. The Vista-style dialog
// (IFileOpenDialog) where it exists, else GetOpenFileNameW. The filter is
// "description|patterns|...|" ending in "||".
#include "Wnd.h"

#include <string>
#include <utility>
#include <vector>

class CFileDialog {
public:
    CFileDialog(BOOL openFileDialog, const wchar_t* defExt = nullptr, const wchar_t* fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const wchar_t* filter = nullptr,
                CWnd* parent = nullptr, DWORD size = 0, BOOL vistaStyle = TRUE);
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // IDOK with a chosen file, else IDCANCEL.
    INT_PTR DoModal();
    std::wstring GetPathName() const { return m_path; }

private:
    typedef std::vector<std::pair<std::wstring, std::wstring>> Filters;
    static Filters ParseFilter(const wchar_t* filter);
    HWND GetOwner() const;
    // S_OK with a path, S_FALSE when cancelled, a failure when the dialog is missing.
    HRESULT ShowVista(HWND owner);
    INT_PTR ShowClassic(HWND owner);

    BOOL m_open;
    std::wstring m_defExt;
    std::wstring m_fileName;
    DWORD m_flags;
    Filters m_filters;
    CWnd* m_parent;
    BOOL m_vista;
    std::wstring m_path;
};
