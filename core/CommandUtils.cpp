#include "CommandUtils.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "FileUtils.h"
#include "Logger.h"
#include "ScopedHandle.h"
#include "PythonUtils.h"
#include "StringUtils.h"

namespace {

const wchar_t kPromptTemplate[] = L"set PROMPT=(__PROMPT_STRING__) %PROMPT%";

}  // namespace

bool CommandUtils::open_command_line(const std::wstring& python_path, const std::wstring& command_template,
                                     const std::wstring& workdir, const std::wstring& prompt_label) {
    bool started = false;
    std::wstring prompt = StringUtils::replace_all(kPromptTemplate, L"__PROMPT_STRING__", prompt_label);
    std::wstring python_dir = FileUtils::get_parent_dir(python_path);
    std::wstring folders = PythonUtils::folder_list(python_dir);
    std::wstring folder = workdir.empty() ? python_dir : workdir;

    DWORD path_size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::vector<wchar_t> saved(path_size + 1, L'\0');
    if (GetEnvironmentVariableW(L"PYTHON_PATH", nullptr, 0) != 0)
        SetEnvironmentVariableW(L"PYTHON_PATH", folders.c_str());
    if (path_size != 0) GetEnvironmentVariableW(L"PATH", saved.data(), path_size);
    SetEnvironmentVariableW(L"PATH", (folders + saved.data()).c_str());

    std::wstring command = StringUtils::replace_all(command_template, L"__PROMPT__", prompt);
    std::wstring program, arguments;
    if (split_command_line(command, program, arguments)) {
        INT_PTR code = (INT_PTR)ShellExecuteW(nullptr, L"open", program.c_str(), arguments.c_str(), folder.c_str(),
                                              SW_SHOWNORMAL);
        if (code > 32)
            started = true;
        else
            Logger::log(LOG_ERROR, L"ShellExecute:rCode:%d;arg0:%s;args:%s;workdir:%s", (int)code, program.c_str(),
                        arguments.c_str(), folder.c_str());
    } else {
        Logger::log(LOG_ERROR, L"CommandUtils::split_command_line fail");
    }

    SetEnvironmentVariableW(L"PATH", saved.data());
    return started;
}

bool CommandUtils::split_command_line(const std::wstring& command, std::wstring& program, std::wstring& arguments) {
    // The platform takes a command that begins with a blank to have an empty
    // program name, and names the running program for a blank command.
    // Neither is ever meant (the running program is Explorer, inside the
    // extension). A hand-edited config.cfg may also hold the command on a
    // line of its own, and a line end would reach the last word. So every
    // white-space character at both ends is dropped (StringUtils::trim:
    // blanks, tabs, line ends, vertical tabs, form feeds and the rest of the
    // locale's white space), and a command that still gives no program name
    // does not split.
    std::wstring trimmed = StringUtils::trim(command);
    if (trimmed.empty()) return false;
    int count = 0;
    ScopedHandle<HLOCAL, LocalCloser> words(CommandLineToArgvW(trimmed.c_str(), &count));
    if (!words) return false;
    LPWSTR* argv = static_cast<LPWSTR*>(words.get());
    if (count < 1 || argv[0][0] == L'\0') return false;
    program = argv[0];
    std::wstring rest;
    for (int i = 1; i < count; ++i) {
        rest += argv[i];
        rest += L' ';
    }
    arguments = rest;
    return true;
}
