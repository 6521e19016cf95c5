/*
 * Test-side helpers for a shell context-menu extension: they look up its COM registration in the
 * 64-bit class view, register or unregister a DLL through regsvr32, build IDataObject selections
 * either through the shell or as a bare CF_HDROP object, read a menu's items back, write a
 * configuration XML, and load the DLL directly to reach its class factory. The CLSID constants tie
 * these together: registration lookups use kClassKey, and LoadedExtension asks DllGetClassObject
 * for the same CLSID. Apartment keeps the thread in a single-threaded COM apartment for its
 * lifetime. Each data object returned carries one reference for the caller to release.
 */
#include "ShellHost.h"
#include <cstring>

namespace shellhost {

const CLSID CLSID_ExtensionsShellEx = {0x5b7a1c3e, 0x92d4, 0x4f6b, {0x8e, 0x10, 0xc4, 0xa9, 0xd2, 0xe7, 0xf3, 0x15}};
// Text form of CLSID_ExtensionsShellEx, used to build its key under HKEY_CLASSES_ROOT.
const wchar_t* const kClsidText = L"{5B7A1C3E-92D4-4F6B-8E10-C4A9D2E7F315}";
const std::wstring kClassKey = std::wstring(L"CLSID\\") + kClsidText;
const wchar_t* const kHandlerKeys[4] = {
    L"*\\shellex\\ContextMenuHandlers\\VTLShellExtensions",
    L"Directory\\shellex\\ContextMenuHandlers\\VTLShellExtensions",
    L"Directory\\Background\\shellex\\ContextMenuHandlers\\VTLShellExtensions",
    L"txtfile\\ShellEx\\ContextMenuHandlers\\VTLExtensionsShell",
};

namespace {

// Opens a read-only HKEY_CLASSES_ROOT subkey in the 64-bit view whatever the test's own bitness;
// any failure gives null, and the caller closes a handle it gets.
HKEY open_64(const std::wstring& subkey) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, subkey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

}  // namespace

// The handle only probes that the CLSID key exists and is closed at once.
bool registered() {
    HKEY key = open_64(kClassKey);
    if (key) RegCloseKey(key);
    return key != nullptr;
}

// Default value of InprocServer32, or an empty string if the key is missing or the read fails.
std::wstring registered_server() {
    HKEY key = open_64(kClassKey + L"\\InprocServer32");
    if (!key) return std::wstring();
    wchar_t path[MAX_PATH * 2] = {};
    // The buffer is zero-filled and the size leaves out its last wchar_t, so the text always ends
    // in a NUL: 520 characters are 1040 bytes, and at most 1038 are read.
    DWORD size = sizeof path - sizeof(wchar_t);
    LONG rc = RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::wstring(path) : std::wstring();
}

std::wstring dll_name() {
    // 8-byte pointers select the x64 build's DLL name.
    return sizeof(void*) == 8 ? L"VTLShellExtensions-x64.dll" : L"VTLShellExtensions.dll";
}

// Loads uxtheme.dll, which the destructor does not free, then enters a single-threaded apartment
// that the destructor leaves.
Apartment::Apartment() {
    LoadLibraryW(L"uxtheme.dll");
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

Apartment::~Apartment() { CoUninitialize(); }

// Runs regsvr32 silently ("/s", plus "/u" to unregister) with the path quoted, waits up to 60
// seconds and returns its exit code, or -1 if the process can't start.
int regsvr32(const std::wstring& dll, bool unregister) {
    std::wstring cmd = std::wstring(L"regsvr32 ") + (unregister ? L"/u /s" : L"/s") + L" \"" + dll + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into the command line, so it gets cmd's writable buffer.
    if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = (DWORD)-1;
    // After a timed-out wait the process is still running and the code read is STILL_ACTIVE; if
    // the read fails the code stays -1.
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return (int)code;
}

Pidl::Pidl(const std::wstring& path) { SHParseDisplayName(path.c_str(), nullptr, &pidl_, 0, nullptr); }

Pidl::~Pidl() { ILFree(pidl_); }

// Each path is parsed to an absolute ID list and split into parent folder and child ID; the first
// item's folder then makes one data object from all child IDs. An empty list or any failed step
// gives null.
IDataObject* data_object(const std::vector<std::wstring>& items) {
    if (items.empty()) return nullptr;
    std::vector<PIDLIST_ABSOLUTE> absolute;
    std::vector<PCUITEMID_CHILD> children;
    IShellFolder* folder = nullptr;
    IDataObject* data = nullptr;
    for (const std::wstring& item : items) {
        PIDLIST_ABSOLUTE pidl = nullptr;
        if (FAILED(SHParseDisplayName(item.c_str(), nullptr, &pidl, 0, nullptr))) break;
        absolute.push_back(pidl);
        PCUITEMID_CHILD child = nullptr;
        IShellFolder* parent = nullptr;
        if (FAILED(SHBindToParent(pidl, IID_IShellFolder, (void**)&parent, &child))) break;
        // Only the first parent folder is kept; each later one is released at once.
        if (folder) parent->Release(); else folder = parent;
        children.push_back(child);
    }
    // A break leaves fewer children than items, so a partial selection never yields an object.
    if (folder && children.size() == items.size())
        folder->GetUIObjectOf(nullptr, (UINT)children.size(), children.data(), IID_IDataObject, nullptr,
                              (void**)&data);
    if (folder) folder->Release();
    // The absolute lists are freed only after GetUIObjectOf, because the child IDs point into
    // them.
    for (PIDLIST_ABSOLUTE pidl : absolute) ILFree(pidl);
    return data;
}

namespace {

// Answers GetData for CF_HDROP in an HGLOBAL with a fresh DROPFILES list
// (wide names, each ended by a NUL, the list by another); nothing else.
class DropListObject final : public IDataObject {
public:
    explicit DropListObject(const std::vector<std::wstring>& items) {
        // Each name ends with its NUL and one more NUL ends the list: {"a", "b"} gives "a\0b\0\0".
        for (const std::wstring& item : items) names_ += item + L'\0';
        names_ += L'\0';
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IDataObject) return E_NOINTERFACE;
        *out = static_cast<IDataObject*>(this);
        AddRef();
        return S_OK;
    }
    // refs_ starts at 1, the reference handed out by drop_list_object; the Release that brings it
    // to 0 deletes the object.
    STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
    STDMETHOD_(ULONG, Release)() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    STDMETHOD(GetData)(FORMATETC* format, STGMEDIUM* medium) override {
        HRESULT hr = QueryGetData(format);
        if (FAILED(hr)) return hr;
        // The DROPFILES header comes first, and pFiles gives the offset of the names, which start
        // right after it.
        SIZE_T bytes = sizeof(DROPFILES) + names_.size() * sizeof(wchar_t);
        // Each call makes a new HGLOBAL that the receiver owns, since pUnkForRelease is null.
        HGLOBAL global = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
        if (!global) return E_OUTOFMEMORY;
        DROPFILES* drop = static_cast<DROPFILES*>(GlobalLock(global));
        drop->pFiles = sizeof(DROPFILES);
        drop->fWide = TRUE;
        memcpy(drop + 1, names_.data(), names_.size() * sizeof(wchar_t));
        GlobalUnlock(global);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = global;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    STDMETHOD(GetDataHere)(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    STDMETHOD(QueryGetData)(FORMATETC* format) override {
        if (!format) return E_INVALIDARG;
        // Only CF_HDROP in an HGLOBAL with the content aspect is offered; any other request gets
        // DV_E_FORMATETC.
        if (format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL) ||
            format->dwAspect != DVASPECT_CONTENT)
            return DV_E_FORMATETC;
        return S_OK;
    }
    STDMETHOD(GetCanonicalFormatEtc)(FORMATETC*, FORMATETC* out) override {
        if (out) out->ptd = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(SetData)(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    STDMETHOD(EnumFormatEtc)(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    STDMETHOD(DAdvise)(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHOD(DUnadvise)(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHOD(EnumDAdvise)(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    // The destructor is private, so the object can only be destroyed through Release.
    ~DropListObject() = default;
    ULONG refs_ = 1;
    std::wstring names_;
};

}  // namespace

// An empty list gives null; otherwise the new object holds one reference for the caller.
IDataObject* drop_list_object(const std::vector<std::wstring>& items) {
    return items.empty() ? nullptr : new DropListObject(items);
}

// Copies each item's text (up to 255 characters), ID, submenu, bitmap and item data, by position.
std::vector<MenuItem> read_menu(HMENU menu) {
    std::vector<MenuItem> items;
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        MENUITEMINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_DATA | MIIM_STRING | MIIM_BITMAP;
        info.dwTypeData = text;
        info.cch = 255;
        GetMenuItemInfoW(menu, i, TRUE, &info);
        items.push_back({text, info.wID, info.hSubMenu, info.hbmpItem, info.dwItemData});
    }
    return items;
}

// Builds a configure document with version, description, command line and log level, then one
// python element per entry; desc is written only when it is not empty. Every line ends in CRLF,
// and values are inserted as given.
std::string config_xml(const std::vector<ConfigEntryText>& entries, const std::string& command_line,
                       int log_level) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<configure>\r\n"
                      "    <version>1.0</version>\r\n    <description>menu test</description>\r\n"
                      "    <command_line>" + command_line + "</command_line>\r\n"
                      "    <log_level>" + std::to_string(log_level) + "</log_level>\r\n";
    for (const ConfigEntryText& e : entries) {
        xml += "    <python>\r\n        <path>" + e.path + "</path>\r\n        <version>" + e.version +
               "</version>\r\n        <bits>" + e.bits + "</bits>\r\n";
        if (!e.desc.empty()) xml += "        <desc>" + e.desc + "</desc>\r\n";
        xml += "    </python>\r\n";
    }
    return xml + "</configure>\r\n";
}

// Loads the DLL and asks DllGetClassObject for the extension's class factory; if either step
// fails, factory_ is not set and create returns E_FAIL.
LoadedExtension::LoadedExtension(const std::wstring& path) {
    module_ = LoadLibraryW(path.c_str());
    if (!module_) return;
    typedef HRESULT(WINAPI * GetClassObjectFn)(REFCLSID, REFIID, void**);
    auto get = reinterpret_cast<GetClassObjectFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(module_, "DllGetClassObject")));
    if (get) get(CLSID_ExtensionsShellEx, IID_IClassFactory, (void**)&factory_);
}

// The factory is released before FreeLibrary, since its code lives in the module.
LoadedExtension::~LoadedExtension() {
    if (factory_) factory_->Release();
    if (module_) FreeLibrary(module_);
}

HRESULT LoadedExtension::create(REFIID iid, void** out) {
    return factory_ ? factory_->CreateInstance(nullptr, iid, out) : E_FAIL;
}

// Calls the module's DllCanUnloadNow, or returns E_FAIL if that export is not found.
HRESULT LoadedExtension::can_unload_now() {
    typedef HRESULT(WINAPI * CanUnloadFn)();
    auto can = reinterpret_cast<CanUnloadFn>(reinterpret_cast<void (*)()>(GetProcAddress(module_, "DllCanUnloadNow")));
    return can ? can() : E_FAIL;
}

}  // namespace shellhost
