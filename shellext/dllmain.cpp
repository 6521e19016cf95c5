// The DLL's entry point, its four exports and the object map of its one class.
#include <windows.h>
#include "ComGuard.h"
#include "ExtensionsShellEx.h"
#include "ScopedHandle.h"

CComModule _Module;

namespace {

// No type library is registered; the identifier only names the server.
// {C3D1E6A2-7B84-4F0E-A5C9-1E2D3F4B5A60}
const GUID LIBID_ExtensionsShellExLib = {0xc3d1e6a2, 0x7b84, 0x4f0e, {0xa5, 0xc9, 0x1e, 0x2d, 0x3f, 0x4b, 0x5a, 0x60}};

// The table that _Module.Init receives in DllMain; this class is its only entry.
const ComObjectMapEntry ObjectMap[] = {
    {&CLSID_ExtensionsShellEx, &CExtensionsShellEx::UpdateRegistry, &CExtensionsShellEx::CreateInstance}};

const wchar_t* const kClsidText = L"{5B7A1C3E-92D4-4F6B-8E10-C4A9D2E7F315}";
const wchar_t* const kApprovedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
// Files (*), folders and folder backgrounds each get a handler key, so the menu appears in all
// three places; each key's default value is set to the CLSID.
const wchar_t* const kHandlerKeys[] = {
    L"*\\shellex\\ContextMenuHandlers\\VTLShellExtensions",
    L"Directory\\shellex\\ContextMenuHandlers\\VTLShellExtensions",
    L"Directory\\Background\\shellex\\ContextMenuHandlers\\VTLShellExtensions",
};

// GetVersion sets the high bit only on the Windows 9x family, so the Approved list is written and
// cleared only on NT.
bool IsNtFamily() { return (GetVersion() & 0x80000000) == 0; }

bool SetString(HKEY key, const wchar_t* name, const wchar_t* text) {
    // The size is in bytes and counts the terminating null: a 3-character text gives (3 + 1) * 2 =
    // 8.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          (DWORD)((lstrlenW(text) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        _Module.Init(ObjectMap, instance, &LIBID_ExtensionsShellExLib);
        // Thread attach and detach notifications are turned off because DllMain acts only on
        // process attach and detach.
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        _Module.Term();
    }
    return TRUE;
}

// S_FALSE keeps the DLL loaded while the module still holds any lock.
STDAPI DllCanUnloadNow() { return _Module.GetLockCount() == 0 ? S_OK : S_FALSE; }

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    return ComGuard([&] { return _Module.GetClassObject(rclsid, riid, ppv); });
}

STDAPI DllRegisterServer() {
    return ComGuard([&]() -> HRESULT {
        if (IsNtFamily()) {
            ScopedKey approved;
            // If the Approved key cannot be opened or written, registration stops with
            // E_ACCESSDENIED before any handler key is made.
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kApprovedKey, 0, KEY_SET_VALUE, approved.receive()) != ERROR_SUCCESS)
                return E_ACCESSDENIED;
            if (!SetString(approved.get(), kClsidText, L"VTLShellExtensions")) return E_ACCESSDENIED;
        }
        for (const wchar_t* path : kHandlerKeys) {
            ScopedKey created, key;
            // Creates the key when it is absent. The open below decides whether the step
            // succeeded, and it also succeeds for a key that already existed.
            RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                            nullptr, created.receive(), nullptr);
            if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_SET_VALUE, key.receive()) != ERROR_SUCCESS)
                return E_ACCESSDENIED;
            // A null name sets the key's default value.
            if (!SetString(key.get(), nullptr, kClsidText)) return E_ACCESSDENIED;
        }
        // This runs only after all three handler keys hold the CLSID; a failure partway leaves the
        // keys written so far in place.
        return _Module.RegisterServer();
    });
}

STDAPI DllUnregisterServer() {
    return ComGuard([&]() -> HRESULT {
        if (IsNtFamily()) {
            ScopedKey approved;
            // Unregistering ignores a missing Approved key or value and handler keys that are
            // already gone; only _Module's result is returned.
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kApprovedKey, 0, KEY_SET_VALUE, approved.receive()) == ERROR_SUCCESS)
                RegDeleteValueW(approved.get(), kClsidText);
        }
        for (const wchar_t* path : kHandlerKeys) RegDeleteKeyW(HKEY_CLASSES_ROOT, path);
        return _Module.UnregisterServer();
    });
}
