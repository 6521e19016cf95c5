#include "FileUtils.h"

std::wstring FileUtils::get_parent_dir(const std::wstring& path) {
    size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}
