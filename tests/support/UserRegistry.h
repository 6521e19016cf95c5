#pragma once
// The current user's registry as the per-user default changes it: raw values
// read and written back as they were, and what the default writes (PATH,
// PYTHON_PATH and the Python class keys) saved for the time of a test.
#include <windows.h>
#include <string>
#include <vector>

namespace testsupport {

// The class keys under HKEY_CURRENT_USER\Software\Classes that the default writes.
extern const wchar_t* const kPythonClassKeys[7];

// A value as stored: its presence, its type and its bytes.
struct RawValue {
    bool present = false;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Under HKEY_CURRENT_USER. Writing needs an existing key; a value that was not
// present is deleted.
RawValue read_raw(const std::wstring& key, const wchar_t* name);
void write_raw(const std::wstring& key, const wchar_t* name, const RawValue& value);

// PATH and PYTHON_PATH of "Environment" and the Python class keys, saved
// under saved_key on construction and put back on destruction.
class SavedUserRegistry {
public:
    explicit SavedUserRegistry(const std::wstring& saved_key);
    ~SavedUserRegistry();
    SavedUserRegistry(const SavedUserRegistry&) = delete;
    SavedUserRegistry& operator=(const SavedUserRegistry&) = delete;

private:
    std::wstring saved_key_;
    RawValue path_;
    RawValue python_path_;
};

}  // namespace testsupport
