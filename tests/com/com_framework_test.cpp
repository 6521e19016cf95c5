// The module object, class factory, object bases and interface table, on a
// small class of the test's own.
#include <gtest/gtest.h>
#include <ocidl.h>
#include <oleidl.h>
#include "ComObject.h"
#include "Registrar.h"

namespace {

// {8E2F4A61-3C0B-4D7E-9A15-62B0C4F1D703}
const CLSID CLSID_ComTestObject = {0x8e2f4a61, 0x3c0b, 0x4d7e, {0x9a, 0x15, 0x62, 0xb0, 0xc4, 0xf1, 0xd7, 0x03}};
// {8E2F4A61-3C0B-4D7E-9A15-62B0C4F1D704}
const CLSID CLSID_Unknown = {0x8e2f4a61, 0x3c0b, 0x4d7e, {0x9a, 0x15, 0x62, 0xb0, 0xc4, 0xf1, 0xd7, 0x04}};

// One module object serves every test in the program, so each test must return its lock count to
// zero, which SetUp and TearDown both check.
CComModule g_module;

// Test class whose construction can be made to fail through construct_result and whose live
// instances are counted in live, so the fixture can see leaked or half-built objects.
class CComTestObject : public CComObjectRootEx<CComSingleThreadModel>,
                       public CComCoClass<CComTestObject, &CLSID_ComTestObject>,
                       public IOleWindow,
                       public IPersistStream {
public:
    // Raised by the constructor and lowered by the destructor; TearDown expects zero, so any
    // reference a test forgets to release shows up there.
    static int live;
    // Returned by FinalConstruct; SetUp puts it back to S_OK so that the failing value one test
    // sets cannot leak into the next.
    static HRESULT construct_result;

    CComTestObject() { ++live; }
    ~CComTestObject() { --live; }
    HRESULT FinalConstruct() { return construct_result; }

    // The interface table ends with a null row. IPersist and IPersistStream both map to the
    // IPersistStream base, so they give the same pointer, and the first row is the one the tests
    // expect IUnknown to resolve to.
    static const ComInterfaceEntry* _GetEntries() {
        static const ComInterfaceEntry entries[] = {
            {&IID_IOleWindow, ComInterfaceOffset<CComTestObject, IOleWindow>()},
            {&IID_IPersist, ComInterfaceOffset<CComTestObject, IPersistStream>()},
            {&IID_IPersistStream, ComInterfaceOffset<CComTestObject, IPersistStream>()},
            {nullptr, 0}};
        return entries;
    }
    HRESULT _InternalQueryInterface(REFIID iid, void** out) {
        return InternalQueryInterface(this, _GetEntries(), iid, out);
    }
    // Hooked into the object map, so RegisterServer and UnregisterServer run script resource 101
    // through this method; the registry test below reads what that script writes.
    static HRESULT UpdateRegistry(BOOL bRegister) { return g_module.UpdateRegistryFromResourceD(101, bRegister); }

    // Clears the out pointer even though it reports E_NOTIMPL.
    STDMETHOD(GetWindow)(HWND* window) override {
        *window = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
    // The CLSID comes from the CComCoClass template argument, which the first test compares
    // against CLSID_ComTestObject.
    STDMETHOD(GetClassID)(CLSID* clsid) override {
        *clsid = GetObjectCLSID();
        return S_OK;
    }
    STDMETHOD(IsDirty)() override { return S_FALSE; }
    STDMETHOD(Load)(IStream*) override { return E_NOTIMPL; }
    STDMETHOD(Save)(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER*) override { return E_NOTIMPL; }
};
int CComTestObject::live = 0;
HRESULT CComTestObject::construct_result = S_OK;

// Only one class is mapped, so GetClassObject for any other CLSID has nothing to find and answers
// CLASS_E_CLASSNOTAVAILABLE.
const ComObjectMapEntry ObjectMap[] = {
    {&CLSID_ComTestObject, &CComTestObject::UpdateRegistry, &CComTestObject::CreateInstance}};

// Runs during static initialisation, before any test. Within one file that happens in order of
// definition, so g_module and ObjectMap must stay above this line.
const bool g_initialised = SUCCEEDED(g_module.Init(ObjectMap, GetModuleHandleW(nullptr)));

// An outer object that aggregates one inner object and hands out its
// interfaces, as COM's rules ask.
class Outer final : public IUnknown {
public:
    // refs starts at 1 for the creator's own reference. inner holds the aggregated object's own
    // IUnknown, which is the only pointer that controls that object's lifetime.
    LONG refs = 1;
    IUnknown* inner = nullptr;
    // Answers IUnknown with itself, which keeps the outer identity, and hands every other request
    // to the inner object.
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(iid, out) : E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    // The last release lets go of the inner object before deleting itself; that is what brings
    // live back to zero in the aggregation test.
    STDMETHOD_(ULONG, Release)() override {
        if (--refs) return refs;
        if (inner) inner->Release();
        delete this;
        return 0;
    }
};

// Uses EXPECT rather than ASSERT because gtest's fatal assertions work only in functions that
// return void.
IClassFactory* factory() {
    IClassFactory* f = nullptr;
    EXPECT_EQ(g_module.GetClassObject(CLSID_ComTestObject, IID_IClassFactory, (void**)&f), S_OK);
    return f;
}

// Checks that the module was initialised and starts with no locks, and afterwards that no lock or
// live object remains.
class ComFramework : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(g_initialised);
        ASSERT_EQ(g_module.GetLockCount(), 0);
        CComTestObject::construct_result = S_OK;
    }
    void TearDown() override {
        EXPECT_EQ(g_module.GetLockCount(), 0);
        EXPECT_EQ(CComTestObject::live, 0);
    }
};

TEST_F(ComFramework, InterfaceTableAnswersQueryInterface) {
    IUnknown* unknown = nullptr;
    ASSERT_EQ(CComTestObject::CreateInstance(nullptr, IID_IUnknown, (void**)&unknown), S_OK);
    IOleWindow* window = nullptr;
    IPersist* persist = nullptr;
    IPersistStream* stream = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IID_IOleWindow, (void**)&window), S_OK);
    ASSERT_EQ(unknown->QueryInterface(IID_IPersist, (void**)&persist), S_OK);
    ASSERT_EQ(unknown->QueryInterface(IID_IPersistStream, (void**)&stream), S_OK);
    // IUnknown is the first row's pointer; IPersist and IPersistStream share one.
    EXPECT_EQ((void*)unknown, (void*)window);
    EXPECT_EQ((void*)persist, (void*)stream);
    EXPECT_NE((void*)persist, (void*)window);
    CLSID clsid = {};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_ComTestObject));
    IUnknown* again = nullptr;
    ASSERT_EQ(stream->QueryInterface(IID_IUnknown, (void**)&again), S_OK);
    EXPECT_EQ(again, unknown);
    again->Release();

    // Preset to a non-null value so the test can show that a failed query writes null.
    void* none = (void*)1;
    EXPECT_EQ(unknown->QueryInterface(IID_IDispatch, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(unknown->QueryInterface(IID_IOleWindow, nullptr), E_POINTER);

    // A live object holds one module lock however many references it has.
    EXPECT_EQ(g_module.GetLockCount(), 1);
    // Four references now: one from creation, three from the queries.
    EXPECT_EQ(unknown->AddRef(), 5u);
    EXPECT_EQ(unknown->Release(), 4u);
    stream->Release();
    persist->Release();
    window->Release();
    EXPECT_EQ(CComTestObject::live, 1);
    // The last release destroys the object; TearDown then sees live at zero.
    EXPECT_EQ(unknown->Release(), 0u);
}

// Each object takes its own lock, and it goes when that object is destroyed; releasing b last
// leaves zero for TearDown.
TEST_F(ComFramework, EveryLiveObjectHoldsOneModuleLock) {
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    ASSERT_EQ(CComTestObject::CreateInstance(nullptr, IID_IPersist, (void**)&a), S_OK);
    EXPECT_EQ(g_module.GetLockCount(), 1);
    ASSERT_EQ(CComTestObject::CreateInstance(nullptr, IID_IPersist, (void**)&b), S_OK);
    EXPECT_EQ(g_module.GetLockCount(), 2);
    a->Release();
    EXPECT_EQ(g_module.GetLockCount(), 1);
    b->Release();
}

// A failing FinalConstruct must null the out pointer and destroy the object, both standalone and
// when aggregated. Since inner stays null, outer->Release deletes only the outer object.
TEST_F(ComFramework, FailedConstructionLeavesNothing) {
    CComTestObject::construct_result = E_FAIL;
    void* out = (void*)1;
    EXPECT_EQ(CComTestObject::CreateInstance(nullptr, IID_IUnknown, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    Outer* outer = new Outer;
    EXPECT_EQ(CComTestObject::CreateInstance(outer, IID_IUnknown, &out), E_FAIL);
    outer->Release();
}

// The first fetch takes one lock and later fetches return the same cached factory with no extra
// lock. LockServer(TRUE) makes the count 2, and so does an object created while the factory is
// still held: one lock for the factory and one for the object.
TEST_F(ComFramework, ClassFactoryIsCachedAndCountsClientsAndLocks) {
    IClassFactory* f = factory();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(g_module.GetLockCount(), 1);
    IClassFactory* g = factory();
    EXPECT_EQ(f, g);
    EXPECT_EQ(g_module.GetLockCount(), 1);
    g->Release();
    EXPECT_EQ(f->LockServer(TRUE), S_OK);
    EXPECT_EQ(g_module.GetLockCount(), 2);
    EXPECT_EQ(f->LockServer(FALSE), S_OK);

    IPersist* persist = nullptr;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IPersist, (void**)&persist), S_OK);
    EXPECT_EQ(g_module.GetLockCount(), 2);
    persist->Release();
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IPersist, nullptr), E_POINTER);
    void* none = (void*)1;
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IDispatch, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    f->Release();
    // The module's own reference keeps the factory without a lock.
    EXPECT_EQ(g_module.GetLockCount(), 0);

    void* other = (void*)1;
    EXPECT_EQ(g_module.GetClassObject(CLSID_Unknown, IID_IClassFactory, &other), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(g_module.GetClassObject(CLSID_ComTestObject, IID_IDispatch, &other), E_NOINTERFACE);
}

// With an outer object, asking for anything but IID_IUnknown is refused with CLASS_E_NOAGGREGATION
// and leaves no object behind.
TEST_F(ComFramework, AggregatedObjectAnswersForItsOuterObject) {
    IClassFactory* f = factory();
    Outer* outer = new Outer;
    void* refused = (void*)1;
    EXPECT_EQ(f->CreateInstance(outer, IID_IPersist, &refused), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(CComTestObject::live, 0);

    // The lock count of 2 is made up of the factory reference f and the one inner object.
    ASSERT_EQ(f->CreateInstance(outer, IID_IUnknown, (void**)&outer->inner), S_OK);
    EXPECT_NE((void*)outer->inner, (void*)outer);
    EXPECT_EQ(CComTestObject::live, 1);
    EXPECT_EQ(g_module.GetLockCount(), 2);

    IPersist* persist = nullptr;
    ASSERT_EQ(outer->QueryInterface(IID_IPersist, (void**)&persist), S_OK);
    // The inner interface counts on the outer object and leads back to it.
    EXPECT_EQ(outer->refs, 2);
    IUnknown* identity = nullptr;
    ASSERT_EQ(persist->QueryInterface(IID_IUnknown, (void**)&identity), S_OK);
    EXPECT_EQ(identity, outer);
    identity->Release();
    IOleWindow* window = nullptr;
    ASSERT_EQ(persist->QueryInterface(IID_IOleWindow, (void**)&window), S_OK);
    // The count is 3: the creator's reference plus persist and window; identity was already
    // released.
    EXPECT_EQ(outer->refs, 3);
    window->Release();
    persist->Release();
    EXPECT_EQ(outer->refs, 1);

    outer->Release();
    EXPECT_EQ(CComTestObject::live, 0);
    f->Release();
}

// Returns null when the key cannot be opened; on success the caller must close the key.
HKEY open_key(const wchar_t* path) {
    HKEY key = nullptr;
    return RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) == ERROR_SUCCESS ? key : nullptr;
}

// One wchar_t is held back from size so that the zero-filled buffer always stays terminated. The
// two marker strings show in a failed comparison which step failed.
std::wstring read_value(const wchar_t* path, const wchar_t* name) {
    wchar_t buf[MAX_PATH] = {};
    DWORD size = sizeof buf - sizeof(wchar_t);
    HKEY key = open_key(path);
    if (!key) return L"<no key>";
    LSTATUS s = RegQueryValueExW(key, name, nullptr, nullptr, (BYTE*)buf, &size);
    RegCloseKey(key);
    return s == ERROR_SUCCESS ? buf : L"<no value>";
}

// The key is deleted first so that values left by an earlier run cannot satisfy the checks.
// Unregistering a CLSID that is not in the map leaves the key in place; a full unregister removes
// Server, and the parent key is expected to stay.
TEST_F(ComFramework, ModuleRegistersItsClassesFromTheScriptResource) {
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\VtlComModuleTest");
    EXPECT_EQ(g_module.RegisterServer(), S_OK);
    EXPECT_EQ(read_value(L"Software\\VtlComModuleTest\\Server", nullptr), exe);
    EXPECT_EQ(read_value(L"Software\\VtlComModuleTest\\Server", L"Raw"), exe);
    EXPECT_EQ(g_module.UnregisterServer(&CLSID_Unknown), S_OK);
    EXPECT_EQ(read_value(L"Software\\VtlComModuleTest\\Server", nullptr), exe);
    EXPECT_EQ(g_module.UnregisterServer(), S_OK);
    EXPECT_EQ(read_value(L"Software\\VtlComModuleTest\\Server", nullptr), L"<no key>");
    HKEY parent = open_key(L"Software\\VtlComModuleTest");
    EXPECT_NE(parent, nullptr);
    if (parent) RegCloseKey(parent);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\VtlComModuleTest");

    // Resource 102 is expected not to exist, so the registrar must report the resource lookup
    // error.
    ComRegistrar registrar;
    EXPECT_EQ(registrar.RunResource(GetModuleHandleW(nullptr), 102, L"REGISTRY", true),
              HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND));
}

}  // namespace
