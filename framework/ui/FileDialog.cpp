/*
 * Shows the system file dialogs. DoModal picks an owner, then, for an open dialog in Vista style,
 * tries IFileOpenDialog inside a COM scope. It falls back to GetOpenFileNameW or GetSaveFileNameW
 * only when that dialog cannot be created. The filter string is split once in the constructor into
 * description and pattern pairs that both paths use, and the chosen path is kept in m_path.
 */
#include "FileDialog.h"
#include "WinApp.h"

#include <shobjidl.h>

namespace {

// COM for the life of one dialog, balanced only when this call initialised it.
class ComScope {
public:
    ComScope() : m_hr(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComScope() {
        if (SUCCEEDED(m_hr)) ::CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT m_hr;
};

// receive hands out the address for an out-parameter without releasing what is held, so each
// instance is filled once.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() {
        if (m_p) m_p->Release();
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T* operator->() const { return m_p; }
    T** receive() { return &m_p; }
    void** receive_void() { return reinterpret_cast<void**>(&m_p); }

private:
    T* m_p = nullptr;
};

// Frees the string the shell allocated; CoTaskMemFree accepts null when nothing was received.
class CoTaskText {
public:
    ~CoTaskText() { ::CoTaskMemFree(m_text); }
    PWSTR* receive() { return &m_text; }
    const wchar_t* get() const { return m_text; }

private:
    PWSTR m_text = nullptr;
};

}  // namespace

// The size argument is unnamed and ignored; a null default extension or file name becomes empty.
CFileDialog::CFileDialog(BOOL openFileDialog, const wchar_t* defExt, const wchar_t* fileName, DWORD flags,
                         const wchar_t* filter, CWnd* parent, DWORD, BOOL vistaStyle)
    : m_open(openFileDialog), m_defExt(defExt ? defExt : L""), m_fileName(fileName ? fileName : L""),
      m_flags(flags), m_filters(ParseFilter(filter)), m_parent(parent), m_vista(vistaStyle) {}

// "Text|*.txt|All|*.*||" gives the pairs (Text, *.txt) and (All, *.*). Text after the last bar is
// ignored.
CFileDialog::Filters CFileDialog::ParseFilter(const wchar_t* filter) {
    Filters filters;
    if (!filter) return filters;
    std::vector<std::wstring> parts;
    std::wstring text = filter;
    size_t pos = 0;
    for (size_t bar; (bar = text.find(L'|', pos)) != std::wstring::npos; pos = bar + 1) {
        if (bar == pos) break;  // "||" ends the list
        parts.push_back(text.substr(pos, bar - pos));
    }
    // An odd part left over without a pattern is dropped.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) filters.emplace_back(parts[i], parts[i + 1]);
    return filters;
}

// Without a parent, the main window's active popup owns the dialog.
HWND CFileDialog::GetOwner() const {
    HWND owner = m_parent ? m_parent->m_hWnd : nullptr;
    if (!owner) {
        CWnd* main = AfxGetMainWnd();
        if (main && main->m_hWnd) owner = ::GetLastActivePopup(main->m_hWnd);
    }
    return owner;
}

INT_PTR CFileDialog::DoModal() {
    HWND owner = GetOwner();
    // Save dialogs, and dialogs with vistaStyle FALSE, go straight to the classic dialog.
    if (m_vista && m_open) {
        ComScope com;
        HRESULT hr = ShowVista(owner);
        if (hr == S_OK) return IDOK;
        // S_FALSE is a cancel; a failure means the COM dialog could not be created, so the classic
        // dialog is tried.
        if (SUCCEEDED(hr)) return IDCANCEL;
    }
    return ShowClassic(owner);
}

HRESULT CFileDialog::ShowVista(HWND owner) {
    ComPtr<IFileOpenDialog> dialog;
    HRESULT hr = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                    dialog.receive_void());
    if (FAILED(hr)) return hr;
    std::vector<COMDLG_FILTERSPEC> specs;
    // The specs point into m_filters' strings, which live until Show returns.
    for (const auto& f : m_filters) specs.push_back(COMDLG_FILTERSPEC{f.first.c_str(), f.second.c_str()});
    if (!specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
    if (!m_defExt.empty()) dialog->SetDefaultExtension(m_defExt.c_str());
    if (!m_fileName.empty()) dialog->SetFileName(m_fileName.c_str());
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // Added to the dialog's own defaults, so that the result always has a file-system path.
    options |= FOS_FORCEFILESYSTEM;
    if (m_flags & OFN_FILEMUSTEXIST) options |= FOS_FILEMUSTEXIST;
    if (m_flags & OFN_PATHMUSTEXIST) options |= FOS_PATHMUSTEXIST;
    if (m_flags & OFN_NOCHANGEDIR) options |= FOS_NOCHANGEDIR;
    dialog->SetOptions(options);
    hr = dialog->Show(owner);
    // A cancel and any other Show failure both count as a cancel, without trying the classic
    // dialog.
    if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return S_FALSE;
    if (FAILED(hr)) return S_FALSE;
    ComPtr<IShellItem> item;
    if (FAILED(dialog->GetResult(item.receive()))) return S_FALSE;
    CoTaskText path;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, path.receive())) || !path.get()) return S_FALSE;
    m_path = path.get();
    return S_OK;
}

INT_PTR CFileDialog::ShowClassic(HWND owner) {
    std::wstring filter;
    // The classic filter uses NUL between parts and a second NUL at the end: "Text\0*.txt\0\0".
    for (const auto& f : m_filters) filter += f.first + L'\0' + f.second + L'\0';
    filter += L'\0';
    // The buffer holds 32768 characters; at most 32767 of the initial name are copied, so it keeps
    // a terminating NUL.
    std::wstring file(32768, L'\0');
    m_fileName.copy(&file[0], file.size() - 1);
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = m_filters.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = &file[0];
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrDefExt = m_defExt.empty() ? nullptr : m_defExt.c_str();
    ofn.Flags = m_flags | OFN_EXPLORER | OFN_ENABLESIZING;
    BOOL ok = m_open ? ::GetOpenFileNameW(&ofn) : ::GetSaveFileNameW(&ofn);
    if (!ok) return IDCANCEL;
    // c_str stops at the first NUL, so m_path takes the text up to it.
    m_path = file.c_str();
    return IDOK;
}
