#pragma once
// The current user's default Python: the user environment (PYTHON_PATH holds
// the interpreter's folder list, PATH refers to it) and the file associations
// of Python files under HKEY_CURRENT_USER\Software\Classes. Key arguments are
// subkey paths under HKEY_CURRENT_USER. Registry failures do not stop a
// sequence: every function returns true.
#include <string>

bool set_default_python(const std::wstring& python_path);
bool reset_default_python(const std::wstring& python_path);

bool set_python_environment(const std::wstring& python_path);
// The path is not needed: the environment is cleared whatever it names.
bool remove_python_environment(const std::wstring& python_path);

bool register_file_extension(const std::wstring& key, const std::wstring& type, const std::wstring& content_type);
// Deletes the key's whole tree; only the key is needed.
bool unregister_file_extension(const std::wstring& key, const std::wstring& type, const std::wstring& content_type);

bool register_file_type(const std::wstring& python_path, const std::wstring& type);
// Deletes the type's whole tree; only the type is needed.
bool unregister_file_type(const std::wstring& python_path, const std::wstring& type);
