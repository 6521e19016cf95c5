/*
 * Makes one interpreter the current user's Python through registry values under HKEY_CURRENT_USER,
 * and takes it back. Setting edits the environment, then points each extension at a file type
 * name, then gives each type its icon and shell commands. Resetting undoes the same steps in the
 * same order. Value texts and key paths are templates whose __PYTHON_DIR__ and __TYPE__
 * placeholders are replaced by the interpreter's folder and the type name. Removal deletes only
 * what setting writes and prunes keys left empty.
 */
#include "DefaultPython.h"

#include <windows.h>

#include "FileUtils.h"
#include "PythonUtils.h"
#include "RegistryUtils.h"
#include "StringUtils.h"

namespace {

const wchar_t kEnvironmentKey[] = L"Environment";
// Prepended to the user's PATH so that the folders stored in PYTHON_PATH come first; the semicolon
// separates it from the old PATH.
const wchar_t kPathReference[] = L"%PYTHON_PATH%;";

const wchar_t kTypeKeyTemplate[] = L"Software\\Classes\\__TYPE__";
const wchar_t kIconKeyTemplate[] = L"Software\\Classes\\__TYPE__\\DefaultIcon";
const wchar_t kIdleKeyTemplate[] = L"Software\\Classes\\__TYPE__\\shell\\Edit with IDLE\\command";
const wchar_t kOpenKeyTemplate[] = L"Software\\Classes\\__TYPE__\\shell\\open\\command";
// The keys of a file type that registering may create, deepest first: each
// is looked at only after the keys below it.
const wchar_t* const kTypeKeysDeepestFirst[] = {
    kIdleKeyTemplate,
    L"Software\\Classes\\__TYPE__\\shell\\Edit with IDLE",
    kOpenKeyTemplate,
    L"Software\\Classes\\__TYPE__\\shell\\open",
    L"Software\\Classes\\__TYPE__\\shell",
    kIconKeyTemplate,
    kTypeKeyTemplate,
};
const wchar_t kCompiledIcon[] = L"__PYTHON_DIR__\\DLLs\\pyc.ico";
const wchar_t kSourceIcon[] = L"__PYTHON_DIR__\\DLLs\\py.ico";
const wchar_t kIdleScript[] = L"__PYTHON_DIR__\\Lib\\idlelib\\idle.pyw";
const wchar_t kIdleCommand[] = L"\"__PYTHON_DIR__\\pythonw.exe\" \"__PYTHON_DIR__\\Lib\\idlelib\\idle.pyw\" -e \"%1\"";
// %1 is the opened file and %* its remaining arguments, as the shell expands them; the quotes keep
// folders with spaces whole.
const wchar_t kOpenCommand[] = L"\"__PYTHON_DIR__\\python.exe\" \"%1\" %*";

const struct {
    const wchar_t* key;
    const wchar_t* type;
    const wchar_t* content_type;
} kExtensions[] = {
    {L"Software\\Classes\\.py", L"Python.File", L"text/plain"},
    {L"Software\\Classes\\.pyc", L"Python.CompiledFile", L""},
    {L"Software\\Classes\\.pyo", L"Python.CompiledFile", L""},
    {L"Software\\Classes\\.pyw", L"Python.NoConFile", L"text/plain"},
};
// .pyc and .pyo share Python.CompiledFile, so each type here is registered once for all of its
// extensions.
const wchar_t* const kTypes[] = {L"Python.CompiledFile", L"Python.File", L"Python.NoConFile"};

std::wstring with_dir(const wchar_t* text, const std::wstring& dir) {
    return StringUtils::replace_all(text, L"__PYTHON_DIR__", dir);
}

std::wstring with_type(const wchar_t* text, const std::wstring& type) {
    return StringUtils::replace_all(text, L"__TYPE__", type);
}

// A key's default value, the key created first when it is missing.
void write_default(const std::wstring& key, const std::wstring& text) {
    if (!RegistryUtils::key_exists(HKEY_CURRENT_USER, key.c_str()))
        RegistryUtils::create_key(HKEY_CURRENT_USER, key.c_str());
    RegistryUtils::write_string(HKEY_CURRENT_USER, key.c_str(), L"", text.c_str(), REG_SZ);
}

void write_path(const std::wstring& path) {
    // REG_EXPAND_SZ stores %PYTHON_PATH% unexpanded, so PATH follows whatever PYTHON_PATH holds
    // when the environment is built.
    RegistryUtils::write_string(HKEY_CURRENT_USER, kEnvironmentKey, L"PATH", path.c_str(), REG_EXPAND_SZ);
}

// Running programs learn of the changed user environment only from this.
void broadcast_environment_change() {
    DWORD_PTR result = 0;
    // Waits at most 5000 ms for each window's reply; neither the result nor the return value is
    // looked at.
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"), SMTO_BLOCK,
                        5000, &result);
}

}  // namespace

bool set_default_python(const std::wstring& python_path) {
    set_python_environment(python_path);
    for (const auto& e : kExtensions) register_file_extension(e.key, e.type, e.content_type);
    // Every step runs whatever the one before it did, and the result is always true.
    for (const wchar_t* type : kTypes) register_file_type(python_path, type);
    return true;
}

bool reset_default_python(const std::wstring& python_path) {
    remove_python_environment(python_path);
    for (const auto& e : kExtensions) unregister_file_extension(e.key, e.type, e.content_type);
    for (const wchar_t* type : kTypes) unregister_file_type(python_path, type);
    return true;
}

bool set_python_environment(const std::wstring& python_path) {
    // PYTHON_PATH gets the folder list built from the directory that holds the interpreter.
    std::wstring folders = PythonUtils::folder_list(FileUtils::get_parent_dir(python_path));
    std::wstring old = RegistryUtils::read_string(HKEY_CURRENT_USER, kEnvironmentKey, L"PATH");
    // The reference is added only when absent, so setting twice leaves one copy: a PATH of
    // C:\Tools becomes %PYTHON_PATH%;C:\Tools, and a second call changes nothing.
    if (old.find(kPathReference) == std::wstring::npos) write_path(kPathReference + old);
    // Written every time, so a later interpreter replaces the earlier one's folders while PATH
    // keeps its single reference.
    RegistryUtils::write_string(HKEY_CURRENT_USER, kEnvironmentKey, L"PYTHON_PATH", folders.c_str(), REG_SZ);
    broadcast_environment_change();
    return true;
}

bool remove_python_environment(const std::wstring&) {
    std::wstring old = RegistryUtils::read_string(HKEY_CURRENT_USER, kEnvironmentKey, L"PATH");
    if (old.find(kPathReference) != std::wstring::npos)
        write_path(StringUtils::replace_all(old, kPathReference, L""));
    RegistryUtils::delete_value(HKEY_CURRENT_USER, kEnvironmentKey, L"PYTHON_PATH");
    broadcast_environment_change();
    return true;
}

bool register_file_extension(const std::wstring& key, const std::wstring& type, const std::wstring& content_type) {
    write_default(key, type);
    if (!content_type.empty())
        RegistryUtils::write_string(HKEY_CURRENT_USER, key.c_str(), L"Content Type", content_type.c_str(), REG_SZ);
    return true;
}

// Other programs keep their own entries under the same keys (OpenWithProgids,
// ShellNew, verbs of their own): only what registering writes is taken away.
bool unregister_file_extension(const std::wstring& key, const std::wstring&, const std::wstring& content_type) {
    RegistryUtils::delete_value(HKEY_CURRENT_USER, key.c_str(), L"");
    if (!content_type.empty()) RegistryUtils::delete_value(HKEY_CURRENT_USER, key.c_str(), L"Content Type");
    RegistryUtils::delete_empty_key(HKEY_CURRENT_USER, key.c_str());
    return true;
}

bool register_file_type(const std::wstring& python_path, const std::wstring& type) {
    std::wstring dir = FileUtils::get_parent_dir(python_path);
    // Only Python.CompiledFile takes pyc.ico; the other two types take py.ico.
    std::wstring icon = with_dir(type == L"Python.CompiledFile" ? kCompiledIcon : kSourceIcon, dir);
    // A missing icon file leaves DefaultIcon as it is rather than pointing it at nothing.
    if (FileUtils::is_file(icon)) write_default(with_type(kIconKeyTemplate, type), icon);

    std::wstring idle_key = with_type(kIdleKeyTemplate, type);
    // The IDLE verb is written only when idle.pyw exists; otherwise any command key already there
    // is removed with everything under it.
    if (FileUtils::is_file(with_dir(kIdleScript, dir)))
        write_default(idle_key, with_dir(kIdleCommand, dir));
    else
        RegistryUtils::delete_tree(HKEY_CURRENT_USER, idle_key.c_str());

    // The open command is written without checking that python.exe exists.
    write_default(with_type(kOpenKeyTemplate, type), with_dir(kOpenCommand, dir));
    return true;
}

bool unregister_file_type(const std::wstring&, const std::wstring& type) {
    // The default values go first: a key can be pruned afterwards only if nothing of another
    // program remains in it.
    for (const wchar_t* key : {kIconKeyTemplate, kIdleKeyTemplate, kOpenKeyTemplate})
        RegistryUtils::delete_value(HKEY_CURRENT_USER, with_type(key, type).c_str(), L"");
    for (const wchar_t* key : kTypeKeysDeepestFirst)
        RegistryUtils::delete_empty_key(HKEY_CURRENT_USER, with_type(key, type).c_str());
    return true;
}
