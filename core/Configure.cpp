/*
 * Reads and writes config.cfg. read opens the file by its wide path, sorts any failure into a
 * ConfigFileState, and on success builds ConfigData from the root element; ConfigData in turn
 * builds a ConfigEntry for each python child. save builds a new document with a declaration and a
 * "configure" root, lets ConfigData and each ConfigEntry append their children in a fixed order,
 * and hands the whole printed text to WholeFileWriter. Reading and writing take their element
 * names from the same key_ functions. Elements with other names are skipped when read, so the next
 * save drops them.
 */
#include "Configure.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <tinyxml2.h>

#include "StringUtils.h"
#include "WholeFileWriter.h"

// windows.h declares an XMLDocument of its own: the library's names stay qualified.
namespace xml = tinyxml2;

// An empty element has no text, and it reads as an empty string rather than failing.
std::string text_or_empty(const char* text) { return text ? std::string(text) : std::string(); }

// Text that is not a number gives 0, and leading digits count: "3x" gives 3.
int to_int(const std::string& text) { return std::atoi(text.c_str()); }

namespace {

// Each element goes after the existing children, so the order of calls is the order in the file.
void append_text(xml::XMLDocument& doc, xml::XMLElement* parent, const std::string& name, const std::string& text) {
    xml::XMLElement* element = doc.NewElement(name.c_str());
    element->SetText(text.c_str());
    parent->InsertEndChild(element);
}

}  // namespace

ConfigEntry::ConfigEntry() = default;

// Children may come in any order. A repeated name overwrites the earlier value, and names are
// matched case-sensitively.
ConfigEntry::ConfigEntry(const xml::XMLElement* element) {
    for (const xml::XMLElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const char* name = child->Name();
        if (key_path() == name)
            path = text_or_empty(child->GetText());
        else if (key_version() == name)
            version = text_or_empty(child->GetText());
        else if (key_bits() == name)
            bits = text_or_empty(child->GetText());
        else if (key_desc() == name)
            desc = text_or_empty(child->GetText());
    }
}

std::string ConfigEntry::key_path() { return "path"; }
std::string ConfigEntry::key_version() { return "version"; }
std::string ConfigEntry::key_bits() { return "bits"; }
std::string ConfigEntry::key_desc() { return "desc"; }

// path, version and bits are written even when empty; desc is written only when set, and reading
// an entry without it leaves desc empty again.
void ConfigEntry::write(xml::XMLDocument& doc, xml::XMLElement* element) const {
    append_text(doc, element, key_path(), path);
    append_text(doc, element, key_version(), version);
    append_text(doc, element, key_bits(), bits);
    if (!desc.empty()) append_text(doc, element, key_desc(), desc);
}

ConfigData::ConfigData() = default;

// The root's own name is not checked. Each python child appends one entry, in file order, while a
// repeated single value keeps the last one read.
ConfigData::ConfigData(const xml::XMLElement* root) {
    for (const xml::XMLElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const char* name = child->Name();
        if (key_version() == name) {
            version = text_or_empty(child->GetText());
        } else if (key_description() == name) {
            description = text_or_empty(child->GetText());
        } else if (key_command_line() == name) {
            command_line = text_or_empty(child->GetText());
        } else if (key_log_level() == name) {
            // An empty log_level element keeps the default 4; a text such as "abc" sets 0.
            if (const char* text = child->GetText()) log_level = to_int(text);
        } else if (key_python() == name) {
            python.push_back(ConfigEntry(child));
        }
    }
}

std::string ConfigData::key_version() { return "version"; }
std::string ConfigData::key_description() { return "description"; }
std::string ConfigData::key_command_line() { return "command_line"; }
std::string ConfigData::key_log_level() { return "log_level"; }
std::string ConfigData::key_python() { return "python"; }

void ConfigData::write(xml::XMLDocument& doc, xml::XMLElement* root) const {
    append_text(doc, root, key_version(), version);
    append_text(doc, root, key_description(), description);
    append_text(doc, root, key_command_line(), command_line);
    // SetText with an int writes it in decimal, and the constructor above reads it back with
    // to_int.
    xml::XMLElement* level = doc.NewElement(key_log_level().c_str());
    level->SetText(log_level);
    root->InsertEndChild(level);
    for (const ConfigEntry& entry : python) {
        xml::XMLElement* element = doc.NewElement(key_python().c_str());
        entry.write(doc, element);
        root->InsertEndChild(element);
    }
}

Configure::Configure() = default;
Configure::~Configure() = default;

bool Configure::load(std::string path) { return load(StringUtils::to_wstring(std::move(path))); }

// missing, unopenable and no_configuration all give false, and config stays as it was.
bool Configure::load(std::wstring path) { return read(path) == ConfigFileState::loaded; }

ConfigFileState Configure::read(const std::wstring& path) {
    FILE* fp = _wfopen(path.c_str(), L"rb");
    if (!fp) {
        // Only a file that is not there may be replaced by the defaults.
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return ConfigFileState::missing;
        }
        return ConfigFileState::unopenable;
    }
    xml::XMLDocument doc(true, xml::PRESERVE_WHITESPACE);
    xml::XMLError loaded = doc.LoadFile(fp);
    std::fclose(fp);
    // A read that fails once the file is open (an I/O error, another
    // program's lock on a range of it) says nothing of what the file holds:
    // it counts as a file that cannot be opened, never as a broken one.
    if (loaded == xml::XML_ERROR_FILE_READ_ERROR) return ConfigFileState::unopenable;
    // Other load errors fall through to this check. A document that gives no root element, such as
    // an empty file, is reported as no_configuration.
    const xml::XMLElement* root = doc.RootElement();
    if (!root) return ConfigFileState::no_configuration;
    // This is the only place config changes, so every failed read leaves the previous
    // configuration intact.
    config = ConfigData(root);
    return ConfigFileState::loaded;
}

bool Configure::save(std::string path) { return save(StringUtils::to_wstring(std::move(path))); }

bool Configure::save(std::wstring path) {
    xml::XMLDocument doc(true, xml::PRESERVE_WHITESPACE);
    doc.InsertEndChild(doc.NewDeclaration());
    xml::XMLElement* root = doc.NewElement("configure");
    config.write(doc, root);
    doc.InsertEndChild(root);

    // With no file, the printer builds the text in memory, and the false argument keeps it
    // indented. CStrSize counts the terminating null, hence the minus one.
    xml::XMLPrinter printer(nullptr, false);
    doc.Print(&printer);
    return WholeFileWriter::write(path, printer.CStr(), (size_t)printer.CStrSize() - 1);
}
