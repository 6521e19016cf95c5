#pragma once
// The concrete objects made from a COM class T: CComObject<T> on its own,
// CComAggObject<T> inside an outer object. Both hold one module lock while
// they live. CComCoClass gives T the creator that the class factory calls.
#include <new>
#include "ComModule.h"
#include "ComObjectRoot.h"

template <class Base>
class CComObject final : public Base {
public:
    CComObject() { CComModule::Current()->Lock(); }
    ~CComObject() {
        // A QueryInterface/Release pair inside FinalRelease must not delete twice.
        this->m_dwRef = 1L << 28;
        this->FinalRelease();
        CComModule::Current()->Unlock();
    }

    STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
    STDMETHOD_(ULONG, Release)() override {
        ULONG count = this->InternalRelease();
        if (count == 0) delete this;
        return count;
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override { return this->_InternalQueryInterface(iid, out); }

    static HRESULT Create(REFIID iid, void** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        CComObject<Base>* object = new (std::nothrow) CComObject<Base>();
        if (!object) return E_OUTOFMEMORY;
        object->AddRef();
        HRESULT hr = object->FinalConstruct();
        if (SUCCEEDED(hr)) hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }
};

// T as a part of an aggregate: its interfaces answer for the outer object.
template <class Base>
class CComContainedObject : public Base {
public:
    explicit CComContainedObject(IUnknown* outer) { this->m_pOuterUnknown = outer; }

    STDMETHOD_(ULONG, AddRef)() override { return this->OuterAddRef(); }
    STDMETHOD_(ULONG, Release)() override { return this->OuterRelease(); }
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override { return this->OuterQueryInterface(iid, out); }
};

// The inner object's own (non-delegating) IUnknown, which the outer object
// holds; it owns the contained T.
template <class Contained>
class CComAggObject final : public IUnknown {
public:
    explicit CComAggObject(IUnknown* outer) : m_contained(outer) { CComModule::Current()->Lock(); }
    ~CComAggObject() {
        m_dwRef = 1L << 28;
        m_contained.FinalRelease();
        CComModule::Current()->Unlock();
    }
    CComAggObject(const CComAggObject&) = delete;
    CComAggObject& operator=(const CComAggObject&) = delete;

    STDMETHOD_(ULONG, AddRef)() override { return ThreadModel::Increment(&m_dwRef); }
    STDMETHOD_(ULONG, Release)() override {
        ULONG count = ThreadModel::Decrement(&m_dwRef);
        if (count == 0) delete this;
        return count;
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_contained._InternalQueryInterface(iid, out);
    }

    // COM's rule: an aggregated object is asked for its IUnknown alone.
    static HRESULT Create(IUnknown* outer, REFIID iid, void** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!outer || !IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
        CComAggObject<Contained>* object = new (std::nothrow) CComAggObject<Contained>(outer);
        if (!object) return E_OUTOFMEMORY;
        object->AddRef();
        HRESULT hr = object->m_contained.FinalConstruct();
        if (SUCCEEDED(hr)) hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }

private:
    typedef typename Contained::_ThreadModel ThreadModel;
    LONG m_dwRef = 0;
    CComContainedObject<Contained> m_contained;
};

template <class T, const CLSID* pclsid>
class CComCoClass {
public:
    static const CLSID& GetObjectCLSID() { return *pclsid; }

    // The creator of the object map: aggregated when an outer object is given.
    static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) {
        if (outer) return CComAggObject<T>::Create(outer, iid, out);
        return CComObject<T>::Create(iid, out);
    }
};
