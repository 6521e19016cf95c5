/*
 * Saves and restores the parts of HKEY_CURRENT_USER that a test of the per-user default can
 * change. The constructor reads PATH and PYTHON_PATH raw into its members, clears saved_key and
 * copies each Python class key below it. The destructor writes the two values back, replaces each
 * live class key with its saved copy, and finally deletes saved_key. A class key absent at
 * construction has no saved copy, so it is deleted afterwards and stays gone.
 */
#include "UserRegistry.h"

#include "ScopedHandle.h"

namespace testsupport {

const wchar_t* const kPythonClassKeys[7] = {L".py", L".pyc", L".pyo", L".pyw",
                                            L"Python.CompiledFile", L"Python.File", L"Python.NoConFile"};

namespace {

const wchar_t kClasses[] = L"Software\\Classes\\";
const wchar_t kEnvironment[] = L"Environment";

// If the source key is missing, nothing is created.
void copy_tree(const std::wstring& from, const std::wstring& to) {
    ScopedKey source, target;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, from.c_str(), 0, KEY_READ, source.receive()) != ERROR_SUCCESS) return;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, to.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, target.receive(),
                        nullptr) != ERROR_SUCCESS)
        return;
    RegCopyTreeW(source.get(), nullptr, target.get());
}

}  // namespace

// Asks for the size first, then reads into a buffer two bytes larger. The second query rewrites
// size with the bytes actually stored, and data is cut to that. On any failure present stays
// false.
RawValue read_raw(const std::wstring& key, const wchar_t* name) {
    RawValue v;
    ScopedKey h;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, h.receive()) != ERROR_SUCCESS) return v;
    DWORD size = 0;
    if (RegQueryValueExW(h.get(), name, nullptr, &v.type, nullptr, &size) != ERROR_SUCCESS) return v;
    v.data.resize(size + 2);
    v.present = RegQueryValueExW(h.get(), name, nullptr, &v.type, v.data.data(), &size) == ERROR_SUCCESS;
    v.data.resize(size);
    return v;
}

void write_raw(const std::wstring& key, const wchar_t* name, const RawValue& v) {
    ScopedKey h;
    // A key that cannot be opened is left unchanged.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_WRITE, h.receive()) != ERROR_SUCCESS) return;
    if (v.present)
        RegSetValueExW(h.get(), name, 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
    else
        RegDeleteValueW(h.get(), name);
}

SavedUserRegistry::SavedUserRegistry(const std::wstring& saved_key)
    : saved_key_(saved_key), path_(read_raw(kEnvironment, L"PATH")), python_path_(read_raw(kEnvironment, L"PYTHON_PATH")) {
    RegDeleteTreeW(HKEY_CURRENT_USER, saved_key_.c_str());
    for (const wchar_t* k : kPythonClassKeys) copy_tree(kClasses + std::wstring(k), saved_key_ + L"\\" + k);
}

SavedUserRegistry::~SavedUserRegistry() {
    write_raw(kEnvironment, L"PATH", path_);
    write_raw(kEnvironment, L"PYTHON_PATH", python_path_);
    for (const wchar_t* k : kPythonClassKeys) {
        // The key is deleted before the copy, so subkeys or values added during the test do not
        // survive the restore.
        RegDeleteTreeW(HKEY_CURRENT_USER, (kClasses + std::wstring(k)).c_str());
        copy_tree(saved_key_ + L"\\" + k, kClasses + std::wstring(k));
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, saved_key_.c_str());
}

}  // namespace testsupport
