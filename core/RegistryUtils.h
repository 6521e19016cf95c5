#pragma once
// Registry operations on a root and a subkey path. Reads open the 64-bit view;
// creating, writing and deleting work in the caller's own view.
#include <windows.h>
#include <string>

class RegistryUtils {
public:
    static bool key_exists(HKEY root, const wchar_t* subkey);
    static bool value_exists(HKEY root, const wchar_t* subkey, const wchar_t* name);
    static bool delete_key(HKEY root, const wchar_t* subkey);
    static bool delete_tree(HKEY root, const wchar_t* subkey);
    // Deletes the key only when it holds no value and no subkey.
    static bool delete_empty_key(HKEY root, const wchar_t* subkey);
    static bool delete_value(HKEY root, const wchar_t* subkey, const wchar_t* name);
    static bool create_key(HKEY root, const wchar_t* subkey);
    // The key must exist; type is REG_SZ or REG_EXPAND_SZ.
    static bool write_string(HKEY root, const wchar_t* subkey, const wchar_t* name, const wchar_t* text,
                             DWORD type);
    // The value's text (unexpanded), or "" on any failure.
    static std::wstring read_string(HKEY root, const wchar_t* subkey, const wchar_t* name);

    // Under HKEY_CURRENT_USER\Software\Classes.
    static void add_shell_verb(const wchar_t* applies_to, const wchar_t* verb, const wchar_t* label,
                               const wchar_t* command, const wchar_t* icon);
    static void remove_shell_verb(const wchar_t* verb);
    static void register_extension_opener(const wchar_t* extension, const wchar_t* icon, const wchar_t* command);
    static void unregister_extension_opener(const wchar_t* extension);
};
