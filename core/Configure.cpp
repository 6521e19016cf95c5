#include "Configure.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <tinyxml2.h>

#include "StringUtils.h"

// windows.h declares an XMLDocument of its own: the library's names stay qualified.
namespace xml = tinyxml2;

std::string text_or_empty(const char* text) { return text ? std::string(text) : std::string(); }

int to_int(const std::string& text) { return std::atoi(text.c_str()); }

namespace {

void append_text(xml::XMLDocument& doc, xml::XMLElement* parent, const std::string& name, const std::string& text) {
    xml::XMLElement* element = doc.NewElement(name.c_str());
    element->SetText(text.c_str());
    parent->InsertEndChild(element);
}

// Writes the whole of data through the C run-time's text mode (LF becomes
// CR LF), and tells whether every byte reached the file and it closed cleanly.
bool write_text_file(const std::string& path, const char* data, size_t size) {
    FILE* fp = std::fopen(path.c_str(), "w");
    if (!fp) return false;
    bool ok = std::fwrite(data, 1, size, fp) == size;
    ok = std::fflush(fp) == 0 && ok;
    ok = std::fclose(fp) == 0 && ok;
    return ok;
}

// A reader that has config.cfg open (the extension loads it at every
// right-click) blocks the replace for the moment of its read: try again
// briefly before giving up.
bool replace_file(const std::wstring& from, const std::wstring& to) {
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
        DWORD error = GetLastError();
        if (attempt == 20 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) return false;
        Sleep(10);
    }
}

}  // namespace

ConfigEntry::ConfigEntry() = default;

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

void ConfigEntry::write(xml::XMLDocument& doc, xml::XMLElement* element) const {
    append_text(doc, element, key_path(), path);
    append_text(doc, element, key_version(), version);
    append_text(doc, element, key_bits(), bits);
    if (!desc.empty()) append_text(doc, element, key_desc(), desc);
}

ConfigData::ConfigData() = default;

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

bool Configure::load(std::string path) {
    xml::XMLDocument doc(true, xml::PRESERVE_WHITESPACE);
    doc.LoadFile(path.c_str());
    const xml::XMLElement* root = doc.RootElement();
    if (!root) return false;
    config = ConfigData(root);
    return true;
}

bool Configure::load(std::wstring path) { return load(StringUtils::to_string(std::move(path))); }

// The file is printed to memory, written whole under a name of its own beside
// config.cfg and only then moved over it: a save that fails at any point
// leaves the old file as it was, and a reader never meets half a file.
bool Configure::save(std::string path) {
    xml::XMLDocument doc(true, xml::PRESERVE_WHITESPACE);
    doc.InsertEndChild(doc.NewDeclaration());
    xml::XMLElement* root = doc.NewElement("configure");
    config.write(doc, root);
    doc.InsertEndChild(root);

    xml::XMLPrinter printer(nullptr, false);
    doc.Print(&printer);

    std::string temp = path + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
    std::wstring wide_temp = StringUtils::to_wstring(temp);
    if (write_text_file(temp, printer.CStr(), (size_t)printer.CStrSize() - 1) &&
        replace_file(wide_temp, StringUtils::to_wstring(path)))
        return true;
    DeleteFileW(wide_temp.c_str());
    return false;
}
