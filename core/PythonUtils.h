#pragma once
// Running hidden child processes, capturing the environment, and learning an
// interpreter's version, bitness and virtual-environment name.
#include <windows.h>
#include <map>
#include <string>
#include <vector>

// Variable name (upper-cased) to value, in ordinal order of the names; the
// environment block of a child is written in this order.
typedef std::map<std::wstring, std::wstring> EnvironmentMap;

class PythonUtils {
public:
    // How long a child may run before it is terminated and the call fails.
    static const DWORD process_time_limit_ms = 30000;

    // Runs command_line hidden, with standard output and error on one pipe.
    // An empty env gives the child the caller's environment; an empty workdir
    // the caller's folder. True when the child was started and has ended
    // within the time limit; then *exit_code is its exit code and, when
    // output is not null, *output a malloc'd NUL-terminated buffer of all it
    // wrote (the caller frees it). On false nothing is stored.
    static bool run_process(std::wstring command_line, const EnvironmentMap& env, const std::wstring& workdir,
                            char** output, DWORD* exit_code);
    static bool get_environment(EnvironmentMap& env);
    // The UTF-16 block a child gets from a non-empty env: "name=value" NUL
    // per entry in map order, then one more NUL; zero-padded to the sum of
    // (name + value + 4) units. Empty for an empty env (no block at all).
    static std::vector<wchar_t> build_environment_block(const EnvironmentMap& env);
    // An interpreter folder's search list: "dir;dir\Scripts;". The probe runs
    // with it as the whole PATH, a console gets it in front of PATH, and the
    // per-user default stores it as PYTHON_PATH.
    static std::wstring folder_list(const std::wstring& python_dir);
    // Version text from "--version" and "32"/"64" from the pointer size.
    static bool probe_python(const std::wstring& path, std::wstring& version, std::wstring& bits);
    // The name in "activate.bat" beside the interpreter; prompt is emptied first.
    static bool get_venv_prompt(const std::wstring& path, std::wstring& prompt);
};
