// The extension's helpers that no menu path reaches: the file tests, the two
// readers of the 32-bit registry view and the path beside the module. The
// handler's sources are compiled into this program, whose module stands in
// for the DLL's.
#include <gtest/gtest.h>
#include "ExtensionsShellEx.h"
#include "ShellExUtils.h"
#include "TestSupport.h"

// Exercises the shell extension's helpers directly, with no menu involved. A table of paths checks
// the file and directory tests. A registry key is written under HKLM in both the 32-bit and 64-bit
// views and read back through a CComObject of the handler, which also resolves names beside the
// module. Each test builds its own fixtures, and the registry one deletes its keys at the end.
CComModule _Module;

using namespace testsupport;

namespace {

TEST(ShellExUtils, FileTests) {
    TempDir dir;
    std::wstring file = dir / L"a.txt";
    write_bytes(file, "x");
    struct Case {
        std::wstring path;
        bool exists, is_file, is_directory;
    } cases[] = {{L"", false, false, false},
                 {file, true, true, false},
                 {dir.path(), true, false, true},
                 {dir / L"missing", false, false, false}};
    // Each row gives the expected exists/file/directory triple; the empty path and the missing
    // name must be false for all three.
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow_utf8(c.path));
        EXPECT_EQ(FileExists(c.path), c.exists);
        EXPECT_EQ(IsFile(c.path.c_str()), c.is_file);
        EXPECT_EQ(IsDirectory(c.path), c.is_directory);
    }
}

// The version the system reports, not the test prefix's default.
TEST(ShellExUtils, WindowsVersionIsTheSystems) {
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)));
    // Packs major into the high byte and minor into the low byte, so 6.1 gives 0x0601 and 10.0
    // gives 0x0A00; 0x0600 is the threshold the test holds IsVistaOrLater to.
    int reported = (int)(((info.dwMajorVersion & 0xFF) << 8) | (info.dwMinorVersion & 0xFF));
    EXPECT_EQ(IsVistaOrLater(), reported >= 0x0600);
    EXPECT_EQ(g_osVersion, reported);
}

TEST(ShellExUtils, RegistryReadersUseThe32BitView) {
    const wchar_t* key = L"Software\\VtlShellExTest32";
    HKEY k32 = nullptr, k64 = nullptr;
    // The same key is created in both views so that a value written to only one view shows which
    // view the readers open.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &k32,
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &k64,
                              nullptr),
              ERROR_SUCCESS);
    auto set = [](HKEY k, const wchar_t* name, const std::wstring& text) {
        // The byte count includes the terminating NUL, so "TRUE" is stored as (4 + 1) * 2 = 10
        // bytes.
        RegSetValueExW(k, name, 0, REG_SZ, (const BYTE*)text.c_str(), (DWORD)((text.size() + 1) * sizeof(wchar_t)));
    };
    set(k32, L"Upper", L"TRUE");
    set(k32, L"Yes", L"yes");
    set(k32, L"Empty", L"");
    set(k32, L"Text", L"some text");
    set(k32, L"Long", std::wstring(600, L'x'));
    set(k64, L"Only64", L"true");
    RegCloseKey(k32);
    RegCloseKey(k64);

    CComObject<CExtensionsShellEx>* object = new CComObject<CExtensionsShellEx>();
    // The AddRef here is matched by the Release below, after which the module's lock count must be
    // back to zero.
    object->AddRef();
    EXPECT_EQ(object->ReadRegistryString32(HKEY_LOCAL_MACHINE, key, L"Text"), L"some text");
    // A 600-character value is expected to come back empty rather than truncated.
    EXPECT_EQ(object->ReadRegistryString32(HKEY_LOCAL_MACHINE, key, L"Long"), L"");
    EXPECT_EQ(object->ReadRegistryString32(HKEY_LOCAL_MACHINE, L"Software\\VtlNoSuchKey", L"Text"), L"");
    struct Case {
        const wchar_t* name;
        bool value;
    } cases[] = {{L"Upper", true}, {L"Yes", false}, {L"Empty", false}, {L"Missing", false}, {L"Only64", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(object->ReadRegistryBool32(HKEY_LOCAL_MACHINE, key, c.name), c.value) << narrow_utf8(c.name);
    }

    // A name that is not a file is looked for beside the module.
    TempDir dir;
    std::wstring file = dir / L"here.txt";
    write_bytes(file, "x");
    EXPECT_EQ(object->ResolveBesideModule(file), file);
    EXPECT_EQ(object->ResolveBesideModule(L"NoSuchFile.exe"), bin_dir() + L"\\NoSuchFile.exe");
    EXPECT_EQ(object->GetModuleDir(), bin_dir() + L"\\");
    object->Release();
    EXPECT_EQ(_Module.GetLockCount(), 0);

    // Both views are deleted because both were created above.
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY, 0);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY, 0);
}

}  // namespace
