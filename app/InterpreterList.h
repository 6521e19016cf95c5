#pragma once
// The model behind the main dialog's list: config.cfg beside the program, the
// configuration read from it, one record per configured interpreter (what a
// fresh probe found), and the column table.
#include "Configure.h"

#include <string>
#include <vector>

class InterpreterRecord {
public:
    std::wstring check_mark;
    std::wstring no_mark;
    std::wstring path;
    std::wstring version;
    std::wstring bits;
    std::wstring prompt;
    std::wstring display_text;
    bool is_default;

    InterpreterRecord(const std::wstring& path, const std::wstring& version, const std::wstring& bits,
                      const std::wstring& prompt, bool is_default);
    // Serves only for reading the column table.
    InterpreterRecord();

    int column_count() const;
    const std::wstring& column_text(int column, bool header) const;
    int column_width(int column) const;
};

// What reading config.cfg left in the configuration.
enum class ConfigRead {
    loaded,    // what the file holds
    defaults,  // the defaults: there is no file (a broken one was moved aside), so one may be written
    not_read,  // the defaults, in memory only: the file is there but could not be read
};

class InterpreterList {
public:
    std::vector<InterpreterRecord> records;
    Configure configure;
    std::wstring config_path;

    InterpreterList();

    void reload();
    // The file half of reload: config.cfg read into the configuration again,
    // without probing anything and without writing the file.
    ConfigRead read_config();
    // config.cfg read again before a command changes the configuration. When
    // there is no file any more (deleted, or broken and moved aside), nothing
    // newer than what the program holds exists: the whole configuration held
    // stays, the user's settings with it, and is written back at once, so
    // that the folder is not left without a config.cfg whatever the command
    // then does. False when the file is there but cannot be read.
    bool read_config_for_change();
    unsigned size() const;
    int column_count() const;
    const std::wstring& column_name(int column) const;
    int column_width(int column) const;
    const std::wstring& cell_text(unsigned row, int column) const;
};

std::wstring get_module_file_name();
bool is_default_python(const std::wstring& path);

// A config.cfg that was read but gives no configuration is moved aside to
// "config.cfg.unreadable" (or "-2", "-3", ... when that exists). True when
// the path is free afterwards; *kept_as receives the new name.
bool keep_unreadable_config(const std::wstring& path, std::wstring* kept_as);
