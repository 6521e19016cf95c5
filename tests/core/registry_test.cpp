// Registry operations in Wine's real registry, under test-only keys that each
// test removes again.
#include <gtest/gtest.h>

#include "RegistryUtils.h"
#include "ScopedHandle.h"

namespace {

// Root of the HKCU test keys; clean_up deletes this whole tree, and tests build their paths under
// it through sub.
const wchar_t kBase[] = L"Software\\VtlRegistryTest";
// Class key that ClassKeysAreReadInThe64BitView creates only in the 64-bit view; kClass32 below is
// created only in the 32-bit view.
const wchar_t kClass64[] = L"CLSID\\{6E1F0C52-7A3B-4D5E-9F21-0B8C4D6A7E93}";
const wchar_t kClass32[] = L"CLSID\\{6E1F0C53-7A3B-4D5E-9F21-0B8C4D6A7E93}";
const wchar_t kVerb[] = L"VtlRegistryTestVerb";
const wchar_t kExtension[] = L".vtlregtest";
// Key that EmptyExtensionDoesNothing creates and expects to survive unregistering an empty or null
// extension name.
const wchar_t kSentinel[] = L"Software\\Classes\\VtlRegistryTestSentinel";

// Joins kBase and a relative path with one backslash, e.g. sub(L"a\\b") gives
// "Software\\VtlRegistryTest\\a\\b".
std::wstring sub(const std::wstring& name) { return std::wstring(kBase) + L"\\" + name; }

// Deletes a key and everything under it in one registry view. RegDeleteTreeW takes no view flag,
// so the key is first opened with the view and emptied through that handle, since a null subkey
// removes its contents but not the key. RegDeleteKeyExW then removes the key itself in the same
// view. A key that can't be opened is left alone.
void delete_in_view(HKEY root, const wchar_t* subkey, REGSAM view) {
    ScopedKey key;
    if (RegOpenKeyExW(root, subkey, 0, KEY_ALL_ACCESS | view, key.receive()) == ERROR_SUCCESS) {
        RegDeleteTreeW(key.get(), nullptr);
        // The handle is closed before the key itself is deleted, so no handle to it stays open.
        key.reset();
        RegDeleteKeyExW(root, subkey, view, 0);
    }
}

// Removes every key any test here creates, each class key in the view it was made in; results are
// ignored, so missing keys are fine. Running before each test as well means leftovers from an
// aborted run can't change a result.
void clean_up() {
    RegDeleteTreeW(HKEY_CURRENT_USER, kBase);
    delete_in_view(HKEY_CLASSES_ROOT, kClass64, KEY_WOW64_64KEY);
    delete_in_view(HKEY_CLASSES_ROOT, kClass32, KEY_WOW64_32KEY);
    RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(L"Software\\Classes\\*\\shell\\") + kVerb).c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(L"Software\\Classes\\") + kExtension).c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\vtlregtest_opener");
    // The key that EmptyExtensionDoesNothing checks is never created.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\_opener");
    RegDeleteTreeW(HKEY_CURRENT_USER, kSentinel);
}

// Stored form of a value as the registry itself reports it, apart from RegistryUtils; size is in
// bytes and includes any NUL the writer stored.
struct RawValue {
    bool exists = false;
    DWORD type = 0;
    DWORD size = 0;
};

// Asks only for type and size by passing a null data buffer, so size is the stored byte count. If
// the key can't be opened, exists stays false and type and size stay 0.
RawValue raw_value(HKEY root, const std::wstring& subkey, const wchar_t* name) {
    RawValue v;
    ScopedKey key;
    if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return v;
    v.exists = RegQueryValueExW(key.get(), name, nullptr, &v.type, nullptr, &v.size) == ERROR_SUCCESS;
    return v;
}

// Writes any type and bytes into an existing HKCU key without creating it, so tests can store
// values that write_string would not produce, such as zero-length or unterminated strings.
bool set_raw(const std::wstring& subkey, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    ScopedKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, KEY_WRITE, key.receive()) != ERROR_SUCCESS) return false;
    return RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

// Cleans up both before and after each test, so every test starts with none of its keys present.
class RegistryTest : public testing::Test {
protected:
    void SetUp() override { clean_up(); }
    void TearDown() override { clean_up(); }
};

}  // namespace

// create_key is expected to make every missing key along the path, report success on a key that
// exists, and leave siblings such as a\x uncreated.
TEST_F(RegistryTest, CreateAndTestKeys) {
    std::wstring deep = sub(L"a\\b\\c");
    EXPECT_FALSE(RegistryUtils::key_exists(HKEY_CURRENT_USER, deep.c_str()));
    EXPECT_TRUE(RegistryUtils::create_key(HKEY_CURRENT_USER, deep.c_str()));  // every missing key of the path
    EXPECT_TRUE(RegistryUtils::key_exists(HKEY_CURRENT_USER, sub(L"a").c_str()));
    EXPECT_TRUE(RegistryUtils::key_exists(HKEY_CURRENT_USER, deep.c_str()));
    EXPECT_TRUE(RegistryUtils::create_key(HKEY_CURRENT_USER, deep.c_str()));  // exists already
    EXPECT_FALSE(RegistryUtils::key_exists(HKEY_CURRENT_USER, sub(L"a\\x").c_str()));
}

// write_string must fail on a missing key without creating it; after create_key the same call
// succeeds.
TEST_F(RegistryTest, WriteNeedsAnExistingKey) {
    std::wstring key = sub(L"w");
    EXPECT_FALSE(RegistryUtils::write_string(HKEY_CURRENT_USER, key.c_str(), L"v", L"t", REG_SZ));
    EXPECT_FALSE(RegistryUtils::key_exists(HKEY_CURRENT_USER, key.c_str()));
    ASSERT_TRUE(RegistryUtils::create_key(HKEY_CURRENT_USER, key.c_str()));
    EXPECT_TRUE(RegistryUtils::write_string(HKEY_CURRENT_USER, key.c_str(), L"v", L"t", REG_SZ));
    EXPECT_EQ(RegistryUtils::read_string(HKEY_CURRENT_USER, key.c_str(), L"v"), L"t");
}

TEST_F(RegistryTest, StringsWrittenAndReadBack) {
    std::wstring key = sub(L"s");
    ASSERT_TRUE(RegistryUtils::create_key(HKEY_CURRENT_USER, key.c_str()));
    struct Case {
        const wchar_t* name;
        const wchar_t* text;
        DWORD type;
    } cases[] = {
        {L"", L"default value", REG_SZ},
        {L"plain", L"C:\\Py36;C:\\Py36\\Scripts;", REG_SZ},
        {L"PATH", L"%PYTHON_PATH%;C:\\bin", REG_EXPAND_SZ},  // comes back unexpanded
        {L"wide", L"caf\u00e9 \u4e2d", REG_SZ},
        {L"empty", L"", REG_SZ},
    };
    // Each value is checked missing first, which also shows that a newly created key has no
    // default value (name "").
    for (const Case& c : cases) {
        EXPECT_FALSE(RegistryUtils::value_exists(HKEY_CURRENT_USER, key.c_str(), c.name)) << c.name;
        ASSERT_TRUE(RegistryUtils::write_string(HKEY_CURRENT_USER, key.c_str(), c.name, c.text, c.type));
        EXPECT_TRUE(RegistryUtils::value_exists(HKEY_CURRENT_USER, key.c_str(), c.name)) << c.name;
        EXPECT_EQ(RegistryUtils::read_string(HKEY_CURRENT_USER, key.c_str(), c.name), c.text) << c.name;
        RawValue raw = raw_value(HKEY_CURRENT_USER, key, c.name);
        // The type is kept as given, so REG_EXPAND_SZ is not stored as REG_SZ.
        EXPECT_EQ(raw.type, c.type) << c.name;
        // For "plain", 24 characters plus the NUL give (24 + 1) * 2 = 50 bytes, so write_string
        // stores the terminating NUL too.
        EXPECT_EQ(raw.size, (wcslen(c.text) + 1) * 2) << c.name;  // with its NUL: "" is 2 bytes
    }
}

TEST_F(RegistryTest, ReadsThatFindNoText) {
    std::wstring key = sub(L"r");
    ASSERT_TRUE(RegistryUtils::create_key(HKEY_CURRENT_USER, key.c_str()));
    // A REG_SZ of zero bytes: the value exists but holds no characters, not even a NUL.
    ASSERT_TRUE(set_raw(key, L"zero", REG_SZ, L"", 0));
    const char unterminated[] = {'a', 0, 'b', 0};  // UTF-16 "ab" without a NUL
    ASSERT_TRUE(set_raw(key, L"bytes", REG_BINARY, unterminated, sizeof unterminated));
    // Little-endian bytes 41 00 42 00 are read as two UTF-16 units, 'A' then 'B', with no
    // terminator.
    DWORD number = 0x00420041;  // any type is taken as UTF-16 text
    ASSERT_TRUE(set_raw(key, L"number", REG_DWORD, &number, sizeof number));

    // Each case where no text is found reads as an empty string: missing key, missing value,
    // absent default value and zero-length data.
    EXPECT_EQ(RegistryUtils::read_string(HKEY_CURRENT_USER, sub(L"missing").c_str(), L"v"), L"");
    EXPECT_EQ(RegistryUtils::read_string(HKEY_CURRENT_USER, key.c_str(), L"missing"), L"");
    EXPECT_EQ(RegistryUtils::read_string(HKEY_CURRENT_USER, key.c_str(), L""), L"");  // no default value
    EXPECT_EQ(RegistryUtils::read_string(HKEY_CURRENT_USER, key.c_str(), L"zero"), L"");
    // value_exists tells a zero-length value apart from a missing one, which read_string alone
    // cannot.
    EXPECT_TRUE(RegistryUtils::value_exists(HKEY_CURRENT_USER, key.c_str(), L"zero"));
    // Data with no NUL is still read as text and ends where the bytes end.
    EXPECT_EQ(RegistryUtils::read_string(HKEY_CURRENT_USER, key.c_str(), L"bytes"), L"ab");
    EXPECT_EQ(RegistryUtils::read_string(HKEY_CURRENT_USER, key.c_str(), L"number"), L"AB");
    EXPECT_FALSE(RegistryUtils::value_exists(HKEY_CURRENT_USER, sub(L"missing").c_str(), L""));
    EXPECT_FALSE(RegistryUtils::value_exists(HKEY_CURRENT_USER, key.c_str(), L""));
}

// delete_key removes only a key with no subkeys; delete_value and delete_key return false when
// there is nothing left to delete; delete_tree removes a key with all its subkeys and values and
// returns false once it is gone.
TEST_F(RegistryTest, Deleting) {
    std::wstring parent = sub(L"d");
    std::wstring child = sub(L"d\\child");
    ASSERT_TRUE(RegistryUtils::create_key(HKEY_CURRENT_USER, child.c_str()));
    ASSERT_TRUE(RegistryUtils::write_string(HKEY_CURRENT_USER, child.c_str(), L"v", L"t", REG_SZ));

    EXPECT_FALSE(RegistryUtils::delete_key(HKEY_CURRENT_USER, parent.c_str()));  // has a subkey
    EXPECT_TRUE(RegistryUtils::key_exists(HKEY_CURRENT_USER, child.c_str()));

    EXPECT_TRUE(RegistryUtils::delete_value(HKEY_CURRENT_USER, child.c_str(), L"v"));
    EXPECT_FALSE(RegistryUtils::value_exists(HKEY_CURRENT_USER, child.c_str(), L"v"));
    EXPECT_FALSE(RegistryUtils::delete_value(HKEY_CURRENT_USER, child.c_str(), L"v"));
    EXPECT_FALSE(RegistryUtils::delete_value(HKEY_CURRENT_USER, sub(L"missing").c_str(), L"v"));

    EXPECT_TRUE(RegistryUtils::delete_key(HKEY_CURRENT_USER, child.c_str()));
    EXPECT_FALSE(RegistryUtils::key_exists(HKEY_CURRENT_USER, child.c_str()));
    EXPECT_FALSE(RegistryUtils::delete_key(HKEY_CURRENT_USER, child.c_str()));

    ASSERT_TRUE(RegistryUtils::create_key(HKEY_CURRENT_USER, sub(L"d\\x\\y").c_str()));
    // A default value on the middle key shows that delete_tree takes values along with the
    // subkeys.
    ASSERT_TRUE(RegistryUtils::write_string(HKEY_CURRENT_USER, sub(L"d\\x").c_str(), L"", L"t", REG_SZ));
    EXPECT_TRUE(RegistryUtils::delete_tree(HKEY_CURRENT_USER, parent.c_str()));
    EXPECT_FALSE(RegistryUtils::key_exists(HKEY_CURRENT_USER, parent.c_str()));
    EXPECT_FALSE(RegistryUtils::delete_tree(HKEY_CURRENT_USER, parent.c_str()));
}

// The child is emptied and deleted first, which leaves the parent with nothing in it, so
// delete_empty_key can then remove the parent.
TEST_F(RegistryTest, DeletingAKeyOnlyWhenItHoldsNothing) {
    std::wstring parent = sub(L"e");
    std::wstring child = sub(L"e\\child");
    ASSERT_TRUE(RegistryUtils::create_key(HKEY_CURRENT_USER, child.c_str()));
    ASSERT_TRUE(RegistryUtils::write_string(HKEY_CURRENT_USER, child.c_str(), L"", L"", REG_SZ));

    EXPECT_FALSE(RegistryUtils::delete_empty_key(HKEY_CURRENT_USER, parent.c_str()));  // has a subkey
    EXPECT_FALSE(RegistryUtils::delete_empty_key(HKEY_CURRENT_USER, child.c_str()));   // an empty default value counts
    EXPECT_TRUE(RegistryUtils::key_exists(HKEY_CURRENT_USER, child.c_str()));
    EXPECT_TRUE(RegistryUtils::value_exists(HKEY_CURRENT_USER, child.c_str(), L""));

    ASSERT_TRUE(RegistryUtils::delete_value(HKEY_CURRENT_USER, child.c_str(), L""));
    EXPECT_TRUE(RegistryUtils::delete_empty_key(HKEY_CURRENT_USER, child.c_str()));
    EXPECT_FALSE(RegistryUtils::key_exists(HKEY_CURRENT_USER, child.c_str()));
    EXPECT_TRUE(RegistryUtils::delete_empty_key(HKEY_CURRENT_USER, parent.c_str()));
    EXPECT_FALSE(RegistryUtils::key_exists(HKEY_CURRENT_USER, parent.c_str()));
    EXPECT_FALSE(RegistryUtils::delete_empty_key(HKEY_CURRENT_USER, parent.c_str()));  // missing
}

// Each CLSID key exists in one view only, so key_exists shows which view RegistryUtils uses
// through HKEY_CLASSES_ROOT.
TEST_F(RegistryTest, ClassKeysAreReadInThe64BitView) {
    ScopedKey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, kClass64, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr,
                              key.receive(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, kClass32, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr,
                              key.receive(), nullptr),
              ERROR_SUCCESS);
    key.reset();
    EXPECT_TRUE(RegistryUtils::key_exists(HKEY_CLASSES_ROOT, kClass64));
    EXPECT_FALSE(RegistryUtils::key_exists(HKEY_CLASSES_ROOT, kClass32));
    // Opening kClass32 in the 32-bit view proves it was created, so the false from key_exists
    // comes from the view, not from a failed create.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, kClass32, 0, KEY_READ | KEY_WOW64_32KEY, key.receive()), ERROR_SUCCESS);
    key.reset();

    // Written through the class root in the caller's own view, read back.
    std::wstring server = std::wstring(kClass64) + L"\\InprocServer32";
    EXPECT_TRUE(RegistryUtils::create_key(HKEY_CLASSES_ROOT, server.c_str()));
    EXPECT_TRUE(RegistryUtils::write_string(HKEY_CLASSES_ROOT, server.c_str(), L"ThreadingModel", L"Apartment", REG_SZ));
    EXPECT_EQ(RegistryUtils::read_string(HKEY_CLASSES_ROOT, server.c_str(), L"ThreadingModel"), L"Apartment");
    EXPECT_TRUE(RegistryUtils::value_exists(HKEY_CLASSES_ROOT, server.c_str(), L"ThreadingModel"));
    // The key still holds the InprocServer32 subkey, so the plain delete_key refuses it.
    EXPECT_FALSE(RegistryUtils::delete_key(HKEY_CLASSES_ROOT, kClass64));  // has a subkey
    EXPECT_TRUE(RegistryUtils::delete_value(HKEY_CLASSES_ROOT, server.c_str(), L"ThreadingModel"));
    EXPECT_FALSE(RegistryUtils::value_exists(HKEY_CLASSES_ROOT, server.c_str(), L"ThreadingModel"));
    EXPECT_TRUE(RegistryUtils::delete_key(HKEY_CLASSES_ROOT, server.c_str()));
    // Recreated so that delete_tree on kClass64 has a subkey to take with it.
    EXPECT_TRUE(RegistryUtils::create_key(HKEY_CLASSES_ROOT, server.c_str()));
    EXPECT_TRUE(RegistryUtils::delete_tree(HKEY_CLASSES_ROOT, kClass64));
    EXPECT_FALSE(RegistryUtils::key_exists(HKEY_CLASSES_ROOT, kClass64));
}

// Arguments in order, as read back below: the AppliesTo filter, the verb name, the label (the verb
// key's default value), the command line and the icon.
TEST_F(RegistryTest, ShellVerbForAllFiles) {
    RegistryUtils::add_shell_verb(L"System.FileName:\"*.py\"", kVerb, L"Run here", L"cmd /k \"%1\"", L"C:\\i.ico,0");
    std::wstring verb = std::wstring(L"Software\\Classes\\*\\shell\\") + kVerb;
    std::wstring command = verb + L"\\command";
    EXPECT_EQ(RegistryUtils::read_string(HKEY_CURRENT_USER, verb.c_str(), L""), L"Run here");
    EXPECT_EQ(RegistryUtils::read_string(HKEY_CURRENT_USER, verb.c_str(), L"icon"), L"C:\\i.ico,0");
    EXPECT_EQ(RegistryUtils::read_string(HKEY_CURRENT_USER, verb.c_str(), L"AppliesTo"), L"System.FileName:\"*.py\"");
    EXPECT_EQ(RegistryUtils::read_string(HKEY_CURRENT_USER, command.c_str(), L""), L"cmd /k \"%1\"");
    // The command is stored as REG_SZ, not REG_EXPAND_SZ.
    EXPECT_EQ(raw_value(HKEY_CURRENT_USER, command, L"").type, (DWORD)REG_SZ);
    RegistryUtils::remove_shell_verb(kVerb);
    EXPECT_FALSE(RegistryUtils::key_exists(HKEY_CURRENT_USER, verb.c_str()));
    // remove_shell_verb deletes only the verb's own key; the shared * class key stays.
    EXPECT_TRUE(RegistryUtils::key_exists(HKEY_CURRENT_USER, L"Software\\Classes\\*"));
}

// The type key is named after the extension without its dot plus "_opener": ".vtlregtest" gives
// "vtlregtest_opener", which is also the default value of the extension key.
TEST_F(RegistryTest, ExtensionOpener) {
    RegistryUtils::register_extension_opener(kExtension, L"C:\\o.ico", L"\"C:\\o.exe\" \"%1\"");
    std::wstring ext = std::wstring(L"Software\\Classes\\") + kExtension;
    std::wstring type = L"Software\\Classes\\vtlregtest_opener";
    EXPECT_EQ(RegistryUtils::read_string(HKEY_CURRENT_USER, ext.c_str(), L""), L"vtlregtest_opener");
    EXPECT_EQ(RegistryUtils::read_string(HKEY_CURRENT_USER, (type + L"\\DefaultIcon").c_str(), L""), L"C:\\o.ico");
    EXPECT_EQ(RegistryUtils::read_string(HKEY_CURRENT_USER, (type + L"\\shell\\open\\command").c_str(), L""),
              L"\"C:\\o.exe\" \"%1\"");

    // Whatever else the keys hold goes with them.
    ASSERT_TRUE(RegistryUtils::create_key(HKEY_CURRENT_USER, (ext + L"\\OpenWithProgids").c_str()));
    ASSERT_TRUE(RegistryUtils::create_key(HKEY_CURRENT_USER, (type + L"\\shell\\edit").c_str()));
    RegistryUtils::unregister_extension_opener(kExtension);
    EXPECT_FALSE(RegistryUtils::key_exists(HKEY_CURRENT_USER, ext.c_str()));
    EXPECT_FALSE(RegistryUtils::key_exists(HKEY_CURRENT_USER, type.c_str()));
}

// An empty or null extension must leave Software\Classes unchanged; the sentinel makes sure that
// key exists, and the presence of its default value is compared before and after.
TEST_F(RegistryTest, EmptyExtensionDoesNothing) {
    ASSERT_TRUE(RegistryUtils::create_key(HKEY_CURRENT_USER, kSentinel));
    RawValue before = raw_value(HKEY_CURRENT_USER, L"Software\\Classes", L"");
    RegistryUtils::register_extension_opener(L"", L"C:\\o.ico", L"o.exe");
    RegistryUtils::register_extension_opener(nullptr, L"C:\\o.ico", L"o.exe");
    RawValue after = raw_value(HKEY_CURRENT_USER, L"Software\\Classes", L"");
    EXPECT_EQ(after.exists, before.exists);
    EXPECT_FALSE(RegistryUtils::key_exists(HKEY_CURRENT_USER, L"Software\\Classes\\_opener"));
    RegistryUtils::unregister_extension_opener(L"");
    RegistryUtils::unregister_extension_opener(nullptr);
    // The sentinel still being there shows that unregistering an empty or null name did not delete
    // the Software\Classes tree.
    EXPECT_TRUE(RegistryUtils::key_exists(HKEY_CURRENT_USER, kSentinel));
}
