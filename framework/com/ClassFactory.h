#pragma once
// The class factory the module hands out for one class of its map. The module
// keeps one reference for the factory's whole life; every further reference,
// a client's, holds one module lock, and so does each LockServer(TRUE).
#include <windows.h>
#include <unknwn.h>
#include "ComModule.h"

class CComClassFactory : public IClassFactory {
public:
    explicit CComClassFactory(const ComObjectMapEntry* entry) : m_pEntry(entry) {}
    virtual ~CComClassFactory() = default;
    CComClassFactory(const CComClassFactory&) = delete;
    CComClassFactory& operator=(const CComClassFactory&) = delete;

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** out) override;
    STDMETHOD(LockServer)(BOOL lock) override;

private:
    volatile LONG m_dwRef = 1;
    const ComObjectMapEntry* m_pEntry;
};
