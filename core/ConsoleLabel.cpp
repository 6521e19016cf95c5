/*
 * Builds the prompt label: an optional escaped name with an escaped bar, then the escaped version,
 * a space and bits as given.
 */
#include "ConsoleLabel.h"

std::wstring ConsoleLabel::build(const std::wstring& env_name, const std::wstring& version, const std::wstring& bits) {
    std::wstring label;
    // Example: name "a&b" gives "a^&b^|"; an empty name leaves no bar.
    if (!env_name.empty()) label = escape(env_name) + L"^|";
    return label + escape(version) + L" " + bits;
}

std::wstring ConsoleLabel::escape(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        if (c == L'&' || c == L'|' || c == L'<' || c == L'>' || c == L'^') out += L'^';
        out += c;
    }
    return out;
}
