/*
 * Keeps one record per interpreter named in config.cfg, the file beside the running program, and
 * serves their cells to the main dialog's list. reload reads the file through read_config and
 * writes a default file when there is none. It then probes each configured path for version, bits
 * and environment name, and marks the interpreter that the Python file association points at. The
 * list-wide column calls ask a throwaway record for the column table.
 */
#include "InterpreterList.h"

#include "FileUtils.h"
#include "Logger.h"
#include "PythonUtils.h"
#include "RegistryUtils.h"
#include "StringUtils.h"

#include <windows.h>

InterpreterRecord::InterpreterRecord(const std::wstring& path, const std::wstring& version, const std::wstring& bits,
                                     const std::wstring& prompt, bool is_default)
    : check_mark(L"\u2713"), path(path), version(version), bits(bits), prompt(prompt), is_default(is_default) {
    // An environment name comes first, split off by a bar: prompt "env", version "3.11.4" and bits
    // "64" give "env|3.11.4 64"; without a prompt the text is "3.11.4 64".
    if (!prompt.empty()) display_text = prompt + L"|";
    display_text += version + L" " + bits;
}

InterpreterRecord::InterpreterRecord() : is_default(false) {}

int InterpreterRecord::column_count() const { return 3; }

const std::wstring& InterpreterRecord::column_text(int column, bool header) const {
    switch (column) {
    case 0: {
        static const std::wstring default_header = L"Default";
        // no_mark stays empty in both constructors, so a non-default row shows a blank cell.
        return header ? default_header : is_default ? check_mark : no_mark;
    }
    case 1: {
        static const std::wstring version_header = L"Version";
        return header ? version_header : display_text;
    }
    case 2: {
        static const std::wstring path_header = L"Path";
        return header ? path_header : path;
    }
    default: {
        static const std::wstring empty_header;
        return empty_header;
    }
    }
}

int InterpreterRecord::column_width(int column) const {
    switch (column) {
    case 0: return 50;
    case 1: return 160;
    case 2: return 320;
    default: return 40;
    }
}

InterpreterList::InterpreterList() { reload(); }

void InterpreterList::reload() {
    records.clear();
    ConfigRead read = read_config();
    // With no file on disk the defaults are written out, yet the list stays empty: only a loaded
    // file has interpreters to probe.
    if (read == ConfigRead::defaults) configure.save(config_path);
    if (read != ConfigRead::loaded) return;
    // The log level changes only when a file was loaded; otherwise the previous level stays.
    Logger::set_log_level(configure.config.log_level);
    for (const ConfigEntry& entry : configure.config.python) {
        std::wstring path = StringUtils::to_wstring(entry.path);
        std::wstring version;
        std::wstring bits;
        PythonUtils::probe_python(path, version, bits);
        std::wstring prompt;
        PythonUtils::get_venv_prompt(path, prompt);
        // Probe results are not checked, so a path that no longer probes still gives a row.
        records.emplace_back(path, version, bits, prompt, is_default_python(path));
    }
}

ConfigRead InterpreterList::read_config() {
    config_path = FileUtils::get_parent_dir(get_module_file_name()) + L"\\config.cfg";
    ConfigFileState state = configure.read(config_path);
    if (state == ConfigFileState::loaded) return ConfigRead::loaded;
    // The user's file is never written over: one that was read but gives no
    // configuration is kept under another name first; one that cannot be
    // opened or read (held by another program, no right to read it, an I/O
    // error) is left alone.
    bool path_free = state == ConfigFileState::missing;
    if (state == ConfigFileState::no_configuration) {
        std::wstring kept_as;
        path_free = keep_unreadable_config(config_path, &kept_as);
        if (!kept_as.empty())
            Logger::log(LOG_WARNING, L"config.cfg gives no configuration; kept as %s", kept_as.c_str());
    }
    ConfigData& config = configure.config;
    config.description = "Config file for Vantorel";
    config.version = "0.1";
    config.command_line = "cmd /k __PROMPT__";
    config.log_level = 4;
    // Only description, version, command line and log level are set here; they reach the disk only
    // when the caller gets ConfigRead::defaults and saves.
    return path_free ? ConfigRead::defaults : ConfigRead::not_read;
}

bool InterpreterList::read_config_for_change() {
    ConfigData held = configure.config;
    ConfigRead read = read_config();
    if (read == ConfigRead::defaults) {
        configure.config = held;
        configure.save(config_path);
    }
    // When the file loads, its contents replace what was held, so the coming change is made to
    // what the file holds now.
    return read != ConfigRead::not_read;
}

unsigned InterpreterList::size() const { return static_cast<unsigned>(records.size()); }

int InterpreterList::column_count() const { return InterpreterRecord().column_count(); }

const std::wstring& InterpreterList::column_name(int column) const {
    // The temporary record dies at the end of this line; the returned reference outlives it only
    // because the header branch returns static strings.
    return InterpreterRecord().column_text(column, true);
}

int InterpreterList::column_width(int column) const { return InterpreterRecord().column_width(column); }

const std::wstring& InterpreterList::cell_text(unsigned row, int column) const {
    if (row >= records.size()) {
        static const std::wstring out_of_bound_text = L"Out of Bound";
        return out_of_bound_text;
    }
    return records[row].column_text(column, false);
}

std::wstring get_module_file_name() { return FileUtils::get_module_file_name(); }

bool is_default_python(const std::wstring& path) {
    const wchar_t* key = L"Software\\Classes\\Python.File\\shell\\open\\command";
    if (!RegistryUtils::value_exists(HKEY_CURRENT_USER, key, L"")) return false;
    std::wstring command = RegistryUtils::read_string(HKEY_CURRENT_USER, key, L"");
    // The configured path must occur, exactly and case-sensitively, inside the open command of
    // Python.File, which register_file_type builds from the interpreter's folder.
    return command.find(path) != std::wstring::npos;
}

bool keep_unreadable_config(const std::wstring& path, std::wstring* kept_as) {
    kept_as->clear();
    if (!FileUtils::is_file(path)) return true;
    for (int n = 1; n < 10000; ++n) {
        std::wstring target = path + L".unreadable";
        // Names run config.cfg.unreadable, config.cfg.unreadable-2, -3 and so on, up to -9999.
        if (n > 1) target += L"-" + std::to_wstring(n);
        if (::MoveFileW(path.c_str(), target.c_str())) {
            *kept_as = target;
            return true;
        }
        DWORD error = ::GetLastError();
        // Only a name clash moves on to the next number; any other failure, such as the file being
        // in use, gives up at once and leaves the file in place.
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
    }
    return false;
}
