#include "StringUtils.h"

#include <windows.h>

#include <boost/algorithm/string.hpp>
#include <boost/algorithm/string/regex.hpp>
#include <boost/regex.hpp>
#include <locale>

namespace {

// Boost turns its Windows regex traits off for GCC; the default traits with
// the case-insensitive flag match the same for the fixed ASCII patterns used.
boost::wregex compile_icase(const std::wstring& pattern) { return boost::wregex(pattern, boost::regex::icase); }

// The library's finder, except that a search it gives up on (too complex for
// its bounds, or out of its own stack) finds nothing, as a search without a
// match does: the texts searched come from files such as activate.bat, and
// none of them may make the caller throw. A pattern that the library rejects
// still throws, when it is compiled.
class GivingUpFindsNothing {
public:
    explicit GivingUpFindsNothing(const boost::wregex& regex) : regex_(regex) {}

    template <class Iterator>
    boost::iterator_range<Iterator> operator()(Iterator begin, Iterator end) const {
        try {
            return boost::algorithm::regex_finder(regex_)(begin, end);
        } catch (const boost::regex_error& error) {
            if (error.code() != boost::regex_constants::error_complexity &&
                error.code() != boost::regex_constants::error_stack)
                throw;
            return boost::iterator_range<Iterator>(end, end);
        }
    }

private:
    const boost::wregex& regex_;
};

}  // namespace

std::wstring StringUtils::to_wstring(std::string text) { return to_wstring(std::move(text), CP_ACP); }

std::wstring StringUtils::to_wstring(std::string text, unsigned int code_page) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(code_page, 0, text.data(), (int)text.size(), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::vector<wchar_t> buffer(n + 1, L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), (int)text.size(), buffer.data(), n);
    const wchar_t* start = buffer.data();
    if (*start == 0xFEFF) ++start;  // one byte-order mark, never a second
    return std::wstring(start);
}

std::string StringUtils::to_string(std::wstring text) { return to_string(std::move(text), CP_ACP); }

std::string StringUtils::to_string(std::wstring text, unsigned int code_page) {
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(code_page, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::vector<char> buffer(n, '\0');
    WideCharToMultiByte(code_page, 0, text.c_str(), -1, buffer.data(), n, nullptr, nullptr);
    buffer[n - 1] = '\0';
    return std::string(buffer.data());
}

std::wstring StringUtils::to_upper(const std::wstring& text) { return boost::algorithm::to_upper_copy(text, std::locale()); }

std::wstring StringUtils::replace_all(const std::wstring& input, const std::wstring& search,
                                      const std::wstring& replacement) {
    return boost::algorithm::replace_all_copy(input, search, replacement);
}

bool StringUtils::erase_regex_icase(std::wstring& text, std::wstring pattern) {
    boost::wregex regex = compile_icase(pattern);
    boost::algorithm::find_format_all(text, GivingUpFindsNothing(regex), boost::algorithm::empty_formatter(text));
    return true;
}

std::wstring StringUtils::trim(const std::wstring& text) { return boost::algorithm::trim_copy(text, std::locale()); }

std::vector<std::wstring> StringUtils::find_regex_icase(const std::wstring& text, std::wstring pattern) {
    std::vector<std::wstring> matches;
    boost::wregex regex = compile_icase(pattern);
    boost::algorithm::iter_find(matches, text, GivingUpFindsNothing(regex));
    return matches;
}
