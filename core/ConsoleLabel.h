#pragma once
// The label a console's prompt shows for an interpreter: "name^|version bits"
// or "version bits". It ends up inside a command line that the system's
// command interpreter runs, so the texts that come from outside (the
// environment name from activate.bat, the version from the interpreter's own
// output) have cmd's operator characters escaped and reach the prompt as text.
#include <string>

class ConsoleLabel {
public:
    static std::wstring build(const std::wstring& env_name, const std::wstring& version, const std::wstring& bits);
    // Puts "^" before each of & | < > ^.
    static std::wstring escape(const std::wstring& text);
};
