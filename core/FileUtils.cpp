#include "FileUtils.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

struct FileCloser { void operator()(FILE* f) const { std::fclose(f); } };
using ScopedFile = std::unique_ptr<FILE, FileCloser>;

// Closes the stream and tells whether everything written reached the file.
// The explicit flush matters: Wine's fclose drops the error of its own flush.
bool close_flushed(ScopedFile& file) {
    bool flushed = std::fflush(file.get()) == 0;
    return std::fclose(file.release()) == 0 && flushed;
}

}  // namespace

std::wstring FileUtils::get_parent_dir(const std::wstring& path) {
    size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

int FileUtils::delete_path(std::wstring path) {
    // A from-list is a list of NUL-terminated names: only the text before a
    // NUL may reach it, or a second name would be deleted as well.
    std::wstring item(path.c_str());
    // The shell takes names of MAX_PATH at most (Wine 8's own list parser
    // overflows on longer ones), so longer names never reach it.
    if (item.size() >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    std::vector<wchar_t> from(item.size() + 2, L'\0');
    item.copy(from.data(), item.size());

    SHFILEOPSTRUCTW op;
    std::memset(&op, 0, sizeof op);
    op.wFunc = FO_DELETE;
    op.pFrom = from.data();
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
    return SHFileOperationW(&op);
}

bool FileUtils::create_directories(std::wstring path) {
    return SHCreateDirectoryExW(nullptr, path.c_str(), nullptr) == ERROR_SUCCESS;
}

bool FileUtils::path_exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool FileUtils::is_file(const std::wstring& path) {
    DWORD attrs = GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileUtils::is_directory(const std::wstring& path) {
    DWORD attrs = GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

DWORD FileUtils::get_temp_path(std::wstring& path) {
    wchar_t buffer[MAX_PATH] = {};
    DWORD result = GetTempPathW(MAX_PATH - 1, buffer);
    path = buffer;
    return result;
}

bool FileUtils::extract_resource(std::wstring dir, const wchar_t* resource_name, std::wstring file_name,
                                 std::wstring& out_path) {
    HRSRC found = FindResourceW(nullptr, resource_name, L"EXE");
    if (!found) return false;
    DWORD size = SizeofResource(nullptr, found);
    if (size == 0) return false;
    HGLOBAL loaded = LoadResource(nullptr, found);
    if (!loaded) return false;
    const void* bytes = LockResource(loaded);
    if (!bytes) return false;

    out_path = dir + file_name;
    bool written = false;
    ScopedFile file(_wfopen(out_path.c_str(), L"wb"));
    if (file) {
        written = std::fwrite(bytes, 1, size, file.get()) == size;
        written = close_flushed(file) && written;
    }
    FreeResource(loaded);
    return written;
}

bool FileUtils::make_temp_file_name(std::wstring& path) {
    wchar_t buffer[MAX_PATH] = {};
    if (GetTempFileNameW(path.c_str(), L"7za_", 0, buffer) == 0) return false;
    path = buffer;
    DeleteFileW(path.c_str());
    return true;
}

bool FileUtils::create_file_of_size(std::string path, int size) {
    if (size < 0) return false;
    ScopedFile file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    bool ok = true;
    // An empty file needs no byte; any other ends with one zero byte.
    if (size > 0) {
        static const char zero = 0;
        ok = std::fseek(file.get(), size - 1, SEEK_SET) == 0 && std::fwrite(&zero, 1, 1, file.get()) == 1;
    }
    return close_flushed(file) && ok;
}

int FileUtils::get_file_size(std::string path) {
    ScopedFile file(std::fopen(path.c_str(), "rb"));
    if (!file) return 0;
    std::fseek(file.get(), 0, SEEK_END);
    return (int)std::ftell(file.get());
}

int FileUtils::write_file(std::string path, const void* data, unsigned int size) {
    FILE* opened = nullptr;
    if (fopen_s(&opened, path.c_str(), "wb") != 0 || !opened) return -1;
    ScopedFile file(opened);
    bool ok = std::fwrite(data, 1, size, file.get()) == size;
    ok = close_flushed(file) && ok;
    return ok ? (int)size : -1;
}

int FileUtils::write_file_at(std::string path, const void* data, int offset, int size) {
    if (offset < 0 || size < 0) return 0;
    ScopedFile file(std::fopen(path.c_str(), "rb+"));
    if (!file) return 0;
    bool ok = std::fseek(file.get(), offset, SEEK_SET) == 0 &&
              std::fwrite(data, 1, (size_t)size, file.get()) == (size_t)size;
    ok = close_flushed(file) && ok;
    return ok ? size : 0;
}

unsigned char* FileUtils::read_file(std::string path, int* size_out) {
    *size_out = 0;
    ScopedFile file(std::fopen(path.c_str(), "rb"));
    if (!file) return nullptr;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return nullptr;
    long size = std::ftell(file.get());
    if (size < 0) return nullptr;
    std::rewind(file.get());

    // One byte at least, so that an empty file gives a block, not null.
    unsigned char* block = (unsigned char*)std::malloc(size > 0 ? (size_t)size : 1);
    if (!block) return nullptr;
    std::memset(block, 0, size > 0 ? (size_t)size : 1);
    size_t got = std::fread(block, 1, (size_t)size, file.get());
    // The file must end right behind the bytes read: it did not grow meanwhile.
    if (got != (size_t)size || std::fgetc(file.get()) != EOF || std::ferror(file.get())) {
        std::free(block);
        return nullptr;
    }
    *size_out = (int)size;
    return block;
}

unsigned char* FileUtils::read_file_range(std::string path, int offset, int size, int* read_out) {
    if (offset < 0 || size < 0) return nullptr;
    unsigned long long file_size = (unsigned int)get_file_size(path);
    if ((unsigned long long)offset > file_size) return nullptr;
    if ((unsigned long long)offset + (unsigned int)size > file_size) size = (int)(file_size - offset);

    ScopedFile file(std::fopen(path.c_str(), "rb"));
    if (!file) return nullptr;
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[size]());
    if (!block) return nullptr;
    if (std::fseek(file.get(), offset, SEEK_SET) != 0) return nullptr;
    if (std::fread(block.get(), 1, (size_t)size, file.get()) != (size_t)size) return nullptr;
    if (read_out) *read_out = size;
    return block.release();
}

std::wstring FileUtils::get_module_file_name() {
    wchar_t buffer[MAX_PATH] = {};
    // The last unit stays NUL even where a cut-off name is not terminated.
    GetModuleFileNameW(nullptr, buffer, MAX_PATH - 1);
    return buffer;
}
