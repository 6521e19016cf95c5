#pragma once
// Bases of a COM class: the thread models (how the reference count moves),
// the object root that holds the count, and the interface table that
// QueryInterface searches.
#include <windows.h>
#include <unknwn.h>
#include <cstddef>

class CComSingleThreadModel {
public:
    static ULONG Increment(LONG* p) { return (ULONG)++*p; }
    static ULONG Decrement(LONG* p) { return (ULONG)--*p; }
};

class CComMultiThreadModel {
public:
    static ULONG Increment(LONG* p) { return (ULONG)InterlockedIncrement(p); }
    static ULONG Decrement(LONG* p) { return (ULONG)InterlockedDecrement(p); }
};

// One row of a class's interface table: the interface and where its pointer
// lies inside the object. A row with a null iid ends the table.
struct ComInterfaceEntry {
    const IID* iid;
    std::ptrdiff_t offset;
};

// Offset of the base I inside T, for the interface table.
template <class T, class I>
std::ptrdiff_t ComInterfaceOffset() {
    // Any well-aligned address serves: only the pointer adjustment is used.
    T* probe = reinterpret_cast<T*>(0x10000);
    return reinterpret_cast<char*>(static_cast<I*>(probe)) - reinterpret_cast<char*>(probe);
}

class CComObjectRootBase {
public:
    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}
    static void ObjectMain(bool) {}

    // IID_IUnknown gives the first row; an interface that is not in the table
    // gives E_NOINTERFACE. A found pointer is AddRef'd through its own vtable,
    // so an aggregated object counts on its outer object.
    static HRESULT InternalQueryInterface(void* object, const ComInterfaceEntry* entries, REFIID iid, void** out);

    // The controlling unknown when the object is aggregated, else null.
    IUnknown* m_pOuterUnknown = nullptr;
};

template <class ThreadModel>
class CComObjectRootEx : public CComObjectRootBase {
public:
    typedef ThreadModel _ThreadModel;

    ULONG InternalAddRef() { return ThreadModel::Increment(&m_dwRef); }
    ULONG InternalRelease() { return ThreadModel::Decrement(&m_dwRef); }
    ULONG OuterAddRef() { return m_pOuterUnknown->AddRef(); }
    ULONG OuterRelease() { return m_pOuterUnknown->Release(); }
    HRESULT OuterQueryInterface(REFIID iid, void** out) { return m_pOuterUnknown->QueryInterface(iid, out); }

protected:
    LONG m_dwRef = 0;
};
