#pragma once
// Opens a console for one interpreter: the configured command, started by the
// shell with the interpreter's folders first on PATH and a prompt naming it.
#include <string>

class CommandUtils {
public:
    // workdir empty: the interpreter's folder. True when the shell started it.
    static bool open_command_line(const std::wstring& python_path, const std::wstring& command_template,
                                  const std::wstring& workdir, const std::wstring& prompt_label);
    // program: the first word; arguments: every further word and a blank.
    static bool split_command_line(const std::wstring& command, std::wstring& program, std::wstring& arguments);
};
