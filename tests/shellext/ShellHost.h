#pragma once
// What Explorer does with a context-menu handler, for the tests, the stress
// run and the benchmark: a single-threaded apartment with UxTheme loaded,
// registration through regsvr32, item identifier lists and the shell's data
// object for files, the menu read back, and a DLL copy loaded on its own.
#include <windows.h>
#include <shlobj.h>
#include <string>
#include <vector>

namespace shellhost {

// {5B7A1C3E-92D4-4F6B-8E10-C4A9D2E7F315}
extern const CLSID CLSID_ExtensionsShellEx;
extern const wchar_t* const kClsidText;

// "CLSID\{...}" under HKEY_CLASSES_ROOT, and the handler keys registration
// writes there besides it.
extern const std::wstring kClassKey;
extern const wchar_t* const kHandlerKeys[4];

// Whether the class key exists (64-bit view), and the library its
// InprocServer32 names ("" when none).
bool registered();
std::wstring registered_server();

// An owned interface pointer.
template <class T>
class Com {
public:
    Com() = default;
    ~Com() { reset(); }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    void** out() { reset(); return reinterpret_cast<void**>(&p_); }
    void reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }

private:
    T* p_ = nullptr;
};

// The name the DLL is built with for this architecture.
std::wstring dll_name();

// Explorer always has UxTheme loaded; the apartment lives on this thread.
class Apartment {
public:
    Apartment();
    ~Apartment();
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
};

// "regsvr32 /s" (or "/u /s") on the DLL; its exit code, or -1 when it did not run.
int regsvr32(const std::wstring& dll, bool unregister);

class Pidl {
public:
    explicit Pidl(const std::wstring& path);
    ~Pidl();
    Pidl(const Pidl&) = delete;
    Pidl& operator=(const Pidl&) = delete;
    PCIDLIST_ABSOLUTE get() const { return pidl_; }

private:
    PIDLIST_ABSOLUTE pidl_ = nullptr;
};

// The shell's data object (CF_HDROP) for items that lie in one folder.
IDataObject* data_object(const std::vector<std::wstring>& items);

// A data object of our own that serves only a CF_HDROP list of the items, for
// paths the shell cannot parse (under Wine, those longer than MAX_PATH).
IDataObject* drop_list_object(const std::vector<std::wstring>& items);

struct MenuItem {
    std::wstring text;
    UINT id = 0;
    HMENU submenu = nullptr;
    HBITMAP bitmap = nullptr;
    ULONG_PTR data = 0;
};
std::vector<MenuItem> read_menu(HMENU menu);

struct ConfigEntryText {
    std::string path, version, bits, desc;
};
// config.cfg as the desktop program writes it.
std::string config_xml(const std::vector<ConfigEntryText>& entries, const std::string& command_line,
                       int log_level);

// A copy of the DLL loaded with LoadLibrary: its own module, logger threshold
// and version cache. Objects come from its class factory.
class LoadedExtension {
public:
    explicit LoadedExtension(const std::wstring& path);
    ~LoadedExtension();
    LoadedExtension(const LoadedExtension&) = delete;
    LoadedExtension& operator=(const LoadedExtension&) = delete;

    HMODULE module() const { return module_; }
    HRESULT create(REFIID iid, void** out);
    HRESULT can_unload_now();

private:
    HMODULE module_ = nullptr;
    IClassFactory* factory_ = nullptr;
};

}  // namespace shellhost
