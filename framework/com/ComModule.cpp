/*
 * Keeps the current module that objects lock against and serves class factories from the object
 * map, caching one per entry. It runs registration either through each entry's function or through
 * a REGISTRY resource with the module path substituted. Init must come before GetClassObject. Term
 * releases the cached factories, and Init and the destructor also run it.
 */
#include "ComModule.h"
#include <new>
#include "ClassFactory.h"
#include "Registrar.h"

namespace {
CComModule* g_current = nullptr;
}

// The last module constructed becomes current; the destructor clears it only if it is still this
// one.
CComModule::CComModule() { g_current = this; }

CComModule::~CComModule() {
    Term();
    if (g_current == this) g_current = nullptr;
}

CComModule* CComModule::Current() { return g_current; }

HRESULT CComModule::Init(const ComObjectMapEntry* map, size_t count, HINSTANCE instance, const GUID* libid) {
    Term();
    m_pMap = map;
    m_nMapCount = count;
    m_hInstance = instance;
    m_libid = libid ? *libid : GUID_NULL;
    // One slot per map entry, null until GetClassObject first makes its factory.
    m_factories.assign(count, nullptr);
    return S_OK;
}

void CComModule::Term() {
    for (IUnknown*& factory : m_factories) {
        // Drops the module's own reference; a factory that a client still holds lives on until the
        // client releases it.
        if (factory) factory->Release();
        factory = nullptr;
    }
    m_factories.clear();
    m_pMap = nullptr;
    m_nMapCount = 0;
}

LONG CComModule::Lock() { return InterlockedIncrement(&m_nLockCnt); }

LONG CComModule::Unlock() { return InterlockedDecrement(&m_nLockCnt); }

LONG CComModule::GetLockCount() const { return m_nLockCnt; }

HRESULT CComModule::GetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    for (size_t i = 0; i < m_nMapCount; ++i) {
        if (!IsEqualCLSID(clsid, *m_pMap[i].pclsid)) continue;
        if (!m_factories[i]) {
            IUnknown* made = new (std::nothrow) CComClassFactory(&m_pMap[i]);
            if (!made) return E_OUTOFMEMORY;
            // Another thread may have cached one meanwhile: keep the first.
            if (InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&m_factories[i]), made,
                                                  nullptr) != nullptr)
                made->Release();
        }
        // QueryInterface adds the caller's reference, so the cached one stays with the module.
        return m_factories[i]->QueryInterface(iid, out);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CComModule::RunRegistryFunctions(BOOL bRegister, const CLSID* only) {
    for (size_t i = 0; i < m_nMapCount; ++i) {
        if (only && !IsEqualCLSID(*only, *m_pMap[i].pclsid)) continue;
        if (!m_pMap[i].UpdateRegistry) continue;
        HRESULT hr = m_pMap[i].UpdateRegistry(bRegister);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CComModule::RegisterServer(const CLSID* only) { return RunRegistryFunctions(TRUE, only); }

HRESULT CComModule::UnregisterServer(const CLSID* only) { return RunRegistryFunctions(FALSE, only); }

std::wstring CComModule::GetModulePath() const {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(m_hInstance, &path[0], (DWORD)path.size());
        if (n == 0) return std::wstring();
        // A result equal to the buffer size means the path was cut short, so the buffer doubles
        // and the call is retried; for example, a 300-character path does not fit in 260 and fits
        // only after growing to 520.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

HRESULT CComModule::UpdateRegistryFromResourceD(UINT id, BOOL bRegister, const ComReplacement* extra) {
    std::wstring path = GetModulePath();
    if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());
    ComRegistrar registrar;
    registrar.AddReplacement(L"Module", path);
    registrar.AddReplacement(L"Module_Raw", path);
    for (const ComReplacement* r = extra; r && r->name; ++r) registrar.AddReplacement(r->name, r->value);
    return registrar.RunResource(m_hInstance, id, L"REGISTRY", bRegister != FALSE);
}
