#pragma once
// config.cfg: the interpreters, the console command template and the log
// threshold, read and written with TinyXML-2 in one fixed layout.
#include <string>
#include <vector>

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}

class ConfigEntry {
public:
    std::string path;
    std::string version;
    std::string bits;
    std::string desc;

    ConfigEntry();
    explicit ConfigEntry(const tinyxml2::XMLElement* element);

    static std::string key_path();
    static std::string key_version();
    static std::string key_bits();
    static std::string key_desc();

    void write(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* element) const;
};

class ConfigData {
public:
    std::string version;
    std::string description;
    std::string command_line;
    // A file without a log_level value leaves the logger's initial threshold.
    int log_level = 4;
    std::vector<ConfigEntry> python;

    ConfigData();
    explicit ConfigData(const tinyxml2::XMLElement* root);

    static std::string key_version();
    static std::string key_description();
    static std::string key_command_line();
    static std::string key_log_level();
    static std::string key_python();

    void write(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* root) const;
};

// What a load met at a path.
enum class ConfigFileState {
    loaded,            // the file gave a configuration
    missing,           // there is no file
    unopenable,        // something is there but cannot be opened or read (held, no right to read, I/O error)
    no_configuration,  // the file was read and yields no configuration
};

class Configure {
public:
    ConfigData config;

    Configure();
    ~Configure();

    // True when the file yields a root element; config is replaced then and
    // left as it was otherwise. The file is opened by its wide path, so a
    // folder named outside the ANSI code page is reached; a narrow path is
    // taken to be in the ANSI code page.
    bool load(std::string path);
    bool load(std::wstring path);
    // The same load, telling why nothing was loaded.
    ConfigFileState read(const std::wstring& path);
    // Writes the whole file (see WholeFileWriter); false when it could not
    // be written.
    bool save(std::string path);
    bool save(std::wstring path);
};

std::string text_or_empty(const char* text);
int to_int(const std::string& text);
