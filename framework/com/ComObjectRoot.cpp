/*
 * Looks up an interface in a table ended by a null iid and returns the object's pointer at that
 * row's offset, with a reference added.
 */
#include "ComObjectRoot.h"

HRESULT CComObjectRootBase::InternalQueryInterface(void* object, const ComInterfaceEntry* entries, REFIID iid,
                                                   void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!entries || !entries->iid) return E_NOINTERFACE;
    const ComInterfaceEntry* found = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
        found = entries;
    } else {
        for (const ComInterfaceEntry* e = entries; e->iid; ++e) {
            if (IsEqualIID(iid, *e->iid)) {
                found = e;
                break;
            }
        }
    }
    if (!found) return E_NOINTERFACE;
    // Adding the row's byte offset to the object's start gives the base subobject whose vtable
    // serves that interface.
    IUnknown* unknown = reinterpret_cast<IUnknown*>(static_cast<char*>(object) + found->offset);
    unknown->AddRef();
    *out = unknown;
    return S_OK;
}
