#pragma once
// Conversions between narrow text in a Windows code page and wide UTF-16 text,
// and the few string algorithms the system uses (placeholders, trimming,
// case-insensitive regular expressions).
#include <string>
#include <vector>

class StringUtils {
public:
    // Narrow to wide in the ANSI code page; drops one leading U+FEFF and ends
    // at the first NUL. An empty input or a failed conversion gives "".
    static std::wstring to_wstring(std::string text);
    static std::wstring to_wstring(std::string text, unsigned int code_page);
    // Wide to narrow in the ANSI code page; ends at the first NUL.
    static std::string to_string(std::wstring text);
    static std::string to_string(std::wstring text, unsigned int code_page);

    static std::wstring to_upper(const std::wstring& text);
    // Every non-overlapping occurrence, case-sensitive, left to right.
    static std::wstring replace_all(const std::wstring& input, const std::wstring& search,
                                    const std::wstring& replacement);
    // erase_regex_icase and find_regex_icase take a search that the regex
    // library gives up on (too complex for its bounds, or out of its stack)
    // for no match: the walk ends there, and what it found before stays. A
    // pattern that the library rejects throws.
    // Removes every case-insensitive match; always true.
    static bool erase_regex_icase(std::wstring& text, std::wstring pattern);
    static std::wstring trim(const std::wstring& text);
    // The whole text of every case-insensitive match, in order.
    static std::vector<std::wstring> find_regex_icase(const std::wstring& text, std::wstring pattern);
};
