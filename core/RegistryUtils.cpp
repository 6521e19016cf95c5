/*
 * Wraps the Win32 registry calls the program uses: existence checks and string reads through the
 * 64-bit view, and key and value creation, writing and deletion. Every opened key sits in a
 * ScopedKey, so it closes on return. On top of these, shell verbs for all files and per-extension
 * opener types are written under HKEY_CURRENT_USER\Software\Classes, each key created first and
 * its values set after.
 */
#include "RegistryUtils.h"

#include <memory>
#include <new>

#include "ScopedHandle.h"

namespace {

// Reads look at the 64-bit view, so that the 32-bit program sees the class
// key that the 64-bit extension registers.
const REGSAM kReadAccess = KEY_READ | KEY_WOW64_64KEY;

bool open_for_read(HKEY root, const wchar_t* subkey, ScopedKey& key) {
    // REG_OPTION_OPEN_LINK opens a symbolic-link key itself instead of following it to its target.
    return RegOpenKeyExW(root, subkey, REG_OPTION_OPEN_LINK, kReadAccess, key.receive()) == ERROR_SUCCESS;
}

// Sets the key's default (unnamed) value; the key must already exist, since write_string only
// opens it.
void set_default(const std::wstring& subkey, const wchar_t* text) {
    RegistryUtils::write_string(HKEY_CURRENT_USER, subkey.c_str(), L"", text, REG_SZ);
}

}  // namespace

bool RegistryUtils::key_exists(HKEY root, const wchar_t* subkey) {
    ScopedKey key;
    return open_for_read(root, subkey, key);
}

bool RegistryUtils::value_exists(HKEY root, const wchar_t* subkey, const wchar_t* name) {
    ScopedKey key;
    if (!open_for_read(root, subkey, key)) return false;
    DWORD type = 0, size = 0;
    // Passing no data buffer only asks for the size, so success means the value exists, whatever
    // its type.
    return RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
}

bool RegistryUtils::delete_key(HKEY root, const wchar_t* subkey) {
    return RegDeleteKeyW(root, subkey) == ERROR_SUCCESS;
}

bool RegistryUtils::delete_tree(HKEY root, const wchar_t* subkey) {
    return RegDeleteTreeW(root, subkey) == ERROR_SUCCESS;
}

bool RegistryUtils::delete_empty_key(HKEY root, const wchar_t* subkey) {
    ScopedKey key;
    if (RegOpenKeyExW(root, subkey, 0, KEY_QUERY_VALUE, key.receive()) != ERROR_SUCCESS) return false;
    DWORD subkeys = 0, values = 0;
    // Example: a key holding one value gives values 1, so it stays and the call returns false.
    if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS ||
        subkeys != 0 || values != 0)
        return false;
    key.reset();
    return RegDeleteKeyW(root, subkey) == ERROR_SUCCESS;
}

bool RegistryUtils::delete_value(HKEY root, const wchar_t* subkey, const wchar_t* name) {
    return RegDeleteKeyValueW(root, subkey, name) == ERROR_SUCCESS;
}

bool RegistryUtils::create_key(HKEY root, const wchar_t* subkey) {
    ScopedKey key;
    // Opens the key when it already exists, creating missing parent keys on the way; the handle
    // closes at once, as only the key's presence matters.
    return RegCreateKeyExW(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, key.receive(),
                           nullptr) == ERROR_SUCCESS;
}

bool RegistryUtils::write_string(HKEY root, const wchar_t* subkey, const wchar_t* name, const wchar_t* text,
                                 DWORD type) {
    ScopedKey key;
    if (RegOpenKeyExW(root, subkey, 0, KEY_WRITE, key.receive()) != ERROR_SUCCESS) return false;
    // Size in bytes including the terminator: "abc" gives (3 + 1) * 2 = 8.
    DWORD bytes = (DWORD)((lstrlenW(text) + 1) * sizeof(wchar_t));
    return RegSetValueExW(key.get(), name, 0, type, reinterpret_cast<const BYTE*>(text), bytes) == ERROR_SUCCESS;
}

std::wstring RegistryUtils::read_string(HKEY root, const wchar_t* subkey, const wchar_t* name) {
    ScopedKey key;
    if (!open_for_read(root, subkey, key)) return std::wstring();
    DWORD size = 0;
    // Learns only the data size in bytes; should the value grow before the second query, that
    // query fails and the result is empty.
    if (RegQueryValueExW(key.get(), name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return std::wstring();
    // Zero-filled and larger than the data: the text ends whether or not the
    // stored data carry their own NUL.
    std::unique_ptr<wchar_t[]> buffer(new (std::nothrow) wchar_t[size + 1]());
    if (!buffer) return std::wstring();
    if (RegQueryValueExW(key.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.get()), &size) !=
        ERROR_SUCCESS)
        return std::wstring();
    return std::wstring(buffer.get());
}

void RegistryUtils::add_shell_verb(const wchar_t* applies_to, const wchar_t* verb, const wchar_t* label,
                                   const wchar_t* command, const wchar_t* icon) {
    // Example: verb "run" gives Software\Classes\*\shell\run and ...\run\command, where "*" covers
    // every file type.
    std::wstring verb_key = std::wstring(L"Software\\Classes\\*\\shell\\") + verb;
    std::wstring command_key = verb_key + L"\\command";
    // Nothing is written when the verb key cannot be created; a later failure leaves the verb
    // partly written.
    if (!create_key(HKEY_CURRENT_USER, verb_key.c_str())) return;
    set_default(verb_key, label);
    write_string(HKEY_CURRENT_USER, verb_key.c_str(), L"icon", icon, REG_SZ);
    write_string(HKEY_CURRENT_USER, verb_key.c_str(), L"AppliesTo", applies_to, REG_SZ);
    if (create_key(HKEY_CURRENT_USER, command_key.c_str())) set_default(command_key, command);
}

void RegistryUtils::remove_shell_verb(const wchar_t* verb) {
    delete_tree(HKEY_CURRENT_USER, (std::wstring(L"Software\\Classes\\*\\shell\\") + verb).c_str());
}

namespace {

struct OpenerKeys {
    std::wstring type_name, extension_key, type_key, icon_key, command_key;
};

// An empty extension names no key of its own; the callers then do nothing,
// rather than write to (or delete) Software\Classes itself.
bool opener_keys(const wchar_t* extension, OpenerKeys& keys) {
    if (!extension || !*extension) return false;
    // Skips the leading dot: ".py" gives type "py_opener" with keys Software\Classes\.py and
    // Software\Classes\py_opener plus its subkeys.
    keys.type_name = std::wstring(extension + 1) + L"_opener";
    keys.extension_key = std::wstring(L"Software\\Classes\\") + extension;
    keys.type_key = L"Software\\Classes\\" + keys.type_name;
    keys.icon_key = keys.type_key + L"\\DefaultIcon";
    keys.command_key = keys.type_key + L"\\shell\\open\\command";
    return true;
}

}  // namespace

void RegistryUtils::register_extension_opener(const wchar_t* extension, const wchar_t* icon, const wchar_t* command) {
    OpenerKeys keys;
    if (!opener_keys(extension, keys)) return;
    // Keys come before set_default, which only opens keys; creating the icon and command keys also
    // creates the type key.
    create_key(HKEY_CURRENT_USER, keys.extension_key.c_str());
    create_key(HKEY_CURRENT_USER, keys.icon_key.c_str());
    create_key(HKEY_CURRENT_USER, keys.command_key.c_str());
    // The extension's default value names the type, which links the extension to the icon and
    // command below.
    set_default(keys.extension_key, keys.type_name.c_str());
    set_default(keys.icon_key, icon);
    set_default(keys.command_key, command);
}

void RegistryUtils::unregister_extension_opener(const wchar_t* extension) {
    OpenerKeys keys;
    if (!opener_keys(extension, keys)) return;
    // The whole extension key goes, including any other values or subkeys stored under it.
    delete_tree(HKEY_CURRENT_USER, keys.extension_key.c_str());
    delete_tree(HKEY_CURRENT_USER, keys.icon_key.c_str());
    delete_tree(HKEY_CURRENT_USER, keys.command_key.c_str());
    delete_tree(HKEY_CURRENT_USER, keys.type_key.c_str());
}
