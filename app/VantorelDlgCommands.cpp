// The main dialog's commands on the interpreters, the default and the extension.
#include "VantorelDlg.h"

#include "CommandUtils.h"
#include "ConsoleLabel.h"
#include "DefaultPython.h"
#include "FileUtils.h"
#include "NewPythonDlg.h"
#include "PythonUtils.h"
#include "StringUtils.h"
#include "WaitCursor.h"

#include <strsafe.h>

#include <algorithm>
#include <cstdarg>

namespace {

// The selected row when it also names a record, else -1 (and the user is told).
int SelectedRecord(const CVantorelDlg& dialog, int row, const InterpreterList& interpreters) {
    if (row >= 0 && static_cast<unsigned>(row) < interpreters.size()) return row;
    dialog.MessageBox(L"Select a item first!");
    return -1;
}

std::wstring FormatText(const wchar_t* format, ...) {
    wchar_t text[2048] = {};
    va_list args;
    va_start(args, format);
    StringCchVPrintfW(text, 2048, format, args);
    va_end(args);
    return text;
}

// The registration tool by its full path in the system folder: started by
// its bare name, Windows would look in the program's folder and the current
// folder first and run any "regsvr32.exe" placed there. Empty when the
// system folder cannot be had.
std::wstring RegistrationTool() {
    wchar_t dir[MAX_PATH] = {};
    UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::wstring();
    return L"\"" + std::wstring(dir, n) + L"\\regsvr32.exe\"";
}

// Whether config.cfg, which keeps its strings in the ANSI code page, can
// hold the text: one that changes on the way names another file.
bool FitsTheAnsiCodePage(const std::wstring& text) {
    return StringUtils::to_wstring(StringUtils::to_string(text)) == text;
}

}  // namespace

void CVantorelDlg::OnBnClickedAdd() {
    CNewPythonDlg dialog;
    if (dialog.DoModal() != IDOK) return;
    if (!FitsTheAnsiCodePage(dialog.m_strPath)) {
        MessageBox(L"This path cannot be kept in config.cfg: it has characters outside the system's code page.",
                   L"Error", MB_ICONERROR);
        return;
    }

    ConfigEntry entry;
    entry.path = StringUtils::to_string(dialog.m_strPath);
    entry.version = StringUtils::to_string(dialog.m_strVersion);
    entry.bits = StringUtils::to_string(dialog.m_strBits);
    entry.desc = StringUtils::to_string(dialog.m_strPrompt);

    if (!ReadConfigForChange()) return;
    std::vector<ConfigEntry>& python = m_interpreters.configure.config.python;
    for (const ConfigEntry& existing : python) {
        if (existing.path == entry.path) {
            MessageBox(L"Existing item!", L"Error", MB_ICONERROR);
            return;
        }
    }
    python.push_back(entry);
    m_interpreters.configure.save(m_interpreters.config_path);
    m_interpreters.reload();
    FillList();
}

bool CVantorelDlg::ReadConfigForChange() {
    if (m_interpreters.read_config_for_change()) return true;
    MessageBox(L"config.cfg could not be read, so nothing was saved.", L"Error", MB_ICONERROR);
    m_interpreters.reload();
    FillList();
    return false;
}

void CVantorelDlg::OnBnClickedDelete() {
    int row = SelectedRecord(*this, GetSelectedRow(), m_interpreters);
    if (row < 0) return;
    if (MessageBox(L"Delete selected item?", nullptr, MB_YESNO) != IDYES) return;

    CWaitCursor wait;
    std::string path = StringUtils::to_string(m_interpreters.records[row].path);
    if (!ReadConfigForChange()) return;
    std::vector<ConfigEntry>& python = m_interpreters.configure.config.python;
    python.erase(std::remove_if(python.begin(), python.end(), [&](const ConfigEntry& e) { return e.path == path; }),
                 python.end());
    m_interpreters.configure.save(m_interpreters.config_path);
    m_interpreters.reload();
    FillList();
}

void CVantorelDlg::OnBnClickedSetDefault() {
    int row = SelectedRecord(*this, GetSelectedRow(), m_interpreters);
    if (row < 0) return;

    CWaitCursor wait;
    const InterpreterRecord& record = m_interpreters.records[row];
    std::wstring path = record.path;
    if (record.is_default)
        reset_default_python(path);
    else
        set_default_python(path);
    m_interpreters.reload();
    FillList();
}

void CVantorelDlg::OnBnClickedCommandLine() {
    int row = SelectedRecord(*this, GetSelectedRow(), m_interpreters);
    if (row < 0) return;

    CWaitCursor wait;
    std::wstring path = m_interpreters.records[row].path;
    std::wstring command = StringUtils::to_wstring(m_interpreters.configure.config.command_line);
    std::wstring workdir = FileUtils::get_parent_dir(path);
    std::wstring version, bits, env_name;
    PythonUtils::probe_python(path, version, bits);
    PythonUtils::get_venv_prompt(path, env_name);
    // The environment name and the version come from files and output that
    // cmd would otherwise read as operators.
    CommandUtils::open_command_line(path, command, workdir, ConsoleLabel::build(env_name, version, bits));
}

void CVantorelDlg::OnBnClickedRegExtensions() {
    SYSTEM_INFO system = {};
    ::GetNativeSystemInfo(&system);
    WORD arch = system.wProcessorArchitecture;
    bool x64 = arch == PROCESSOR_ARCHITECTURE_AMD64 || arch == PROCESSOR_ARCHITECTURE_IA64;
    std::wstring library = FileUtils::get_parent_dir(get_module_file_name()) +
                           (x64 ? L"\\VTLShellExtensions-x64.dll" : L"\\VTLShellExtensions.dll");

    bool registered = IsExtensionRegistered();
    const wchar_t* verb = registered ? L"Unregister" : L"Register";
    if (!FileUtils::is_file(library)) {
        MessageBox(FormatText(L"Cannot find %s", library.c_str()).c_str());
        return;
    }

    std::wstring tool = RegistrationTool();
    DWORD exit_code = static_cast<DWORD>(-1);
    bool started = !tool.empty() &&
                   PythonUtils::run_process(tool + (registered ? L" /u /s " : L" /s ") + L"\"" + library + L"\"",
                                            EnvironmentMap(), std::wstring(), nullptr, &exit_code);
    if (!started) {
        MessageBox(FormatText(L"%s Shell Extensions fail!", verb).c_str());
    } else if (exit_code != 0) {
        MessageBox(FormatText(L"%s Shell Extensions fail! code: %d", verb, static_cast<int>(exit_code)).c_str());
    } else {
        MessageBox(FormatText(L"%s Shell Extensions success!", verb).c_str());
        UpdateExtensionButton();
    }
}
