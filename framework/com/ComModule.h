#pragma once
// The server's module object: the lock count that DllCanUnloadNow reads, the
// object map that DllGetClassObject serves, and registration of the map's
// classes through their registry functions.
#include <windows.h>
#include <unknwn.h>
#include <string>
#include <vector>

// One class the server offers.
struct ComObjectMapEntry {
    const CLSID* pclsid;
    HRESULT (*UpdateRegistry)(BOOL bRegister);
    // Makes an object (aggregated when outer is not null) and asks it for iid.
    HRESULT (*CreateInstance)(IUnknown* outer, REFIID iid, void** out);
};

// A name replaced in a registry script, "%NAME%" standing for value.
struct ComReplacement {
    const wchar_t* name;
    const wchar_t* value;
};

class CComModule {
public:
    CComModule();
    ~CComModule();
    CComModule(const CComModule&) = delete;
    CComModule& operator=(const CComModule&) = delete;

    // The module the object bases lock and unlock: the one constructed last.
    static CComModule* Current();

    HRESULT Init(const ComObjectMapEntry* map, size_t count, HINSTANCE instance, const GUID* libid = nullptr);
    template <size_t N>
    HRESULT Init(const ComObjectMapEntry (&map)[N], HINSTANCE instance, const GUID* libid = nullptr) {
        return Init(map, N, instance, libid);
    }
    // Releases the cached class factories and forgets the map.
    void Term();

    LONG Lock();
    LONG Unlock();
    LONG GetLockCount() const;
    HINSTANCE GetModuleInstance() const { return m_hInstance; }

    // CLASS_E_CLASSNOTAVAILABLE for a class the map does not hold. The class
    // factory is made once per class and kept until Term.
    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out);

    // Runs the registry functions of every class in the map (or of the one
    // given); stops at the first failure and returns it.
    HRESULT RegisterServer(const CLSID* only = nullptr);
    HRESULT UnregisterServer(const CLSID* only = nullptr);

    // Runs the "REGISTRY" resource id of this module with the replacements
    // "Module" and "Module_Raw" (the module's full path) and the extra ones
    // given (terminated by a null name).
    HRESULT UpdateRegistryFromResourceD(UINT id, BOOL bRegister, const ComReplacement* extra = nullptr);

    std::wstring GetModulePath() const;

private:
    HRESULT RunRegistryFunctions(BOOL bRegister, const CLSID* only);

    volatile LONG m_nLockCnt = 0;
    HINSTANCE m_hInstance = nullptr;
    GUID m_libid = GUID_NULL;
    const ComObjectMapEntry* m_pMap = nullptr;
    size_t m_nMapCount = 0;
    std::vector<IUnknown*> m_factories;
};
