/*
 * Serves one map entry's class: CreateInstance hands creation to that entry's creator, and the
 * reference count ties a module lock to client references.
 */
#include "ClassFactory.h"

STDMETHODIMP CComClassFactory::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CComClassFactory::AddRef() {
    LONG count = InterlockedIncrement(&m_dwRef);
    // The module holds reference 1, so reaching 2 means a client holds the factory; that step
    // takes one lock, which Release gives back on dropping to 1.
    if (count == 2) CComModule::Current()->Lock();
    return (ULONG)count;
}

STDMETHODIMP_(ULONG) CComClassFactory::Release() {
    LONG count = InterlockedDecrement(&m_dwRef);
    if (count == 1) CComModule::Current()->Unlock();
    if (count == 0) delete this;
    return (ULONG)count;
}

STDMETHODIMP CComClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Aggregation is allowed only when the outer object asks for IUnknown.
    if (outer && !IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    return m_pEntry->CreateInstance(outer, iid, out);
}

STDMETHODIMP CComClassFactory::LockServer(BOOL lock) {
    if (lock)
        CComModule::Current()->Lock();
    else
        CComModule::Current()->Unlock();
    return S_OK;
}
