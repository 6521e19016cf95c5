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
// Deletes what register_file_extension writes: the key's default value and,
// when content_type is not empty, its "Content Type"; then the key itself if
// that leaves it empty. Other values and subkeys stay. The type is not needed.
bool unregister_file_extension(const std::wstring& key, const std::wstring& type, const std::wstring& content_type);

bool register_file_type(const std::wstring& python_path, const std::wstring& type);
// Deletes what register_file_type writes: the default values of DefaultIcon,
// shell\Edit with IDLE\command and shell\open\command; then each of their
// keys, up to the type's own, that this leaves empty. Other values and
// subkeys stay. Only the type is needed.
bool unregister_file_type(const std::wstring& python_path, const std::wstring& type);
