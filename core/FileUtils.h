#pragma once
// Paths and files. Wide paths go to the Windows calls; narrow paths (ANSI code
// page) go to the C run-time's byte streams.
#include <windows.h>
#include <string>

class FileUtils {
public:
    // Text before the last "\" or "/"; empty when there is neither.
    static std::wstring get_parent_dir(const std::wstring& path);
    // SHFileOperationW delete, silent and without confirmation; 0 on success.
    static int delete_path(std::wstring path);
    static bool create_directories(std::wstring path);
    static bool path_exists(const std::wstring& path);
    static bool is_file(const std::wstring& path);
    static bool is_directory(const std::wstring& path);
    static DWORD get_temp_path(std::wstring& path);
    // Writes the "EXE" resource resource_name of the running program to
    // dir + file_name (joined as given); out_path receives that path.
    static bool extract_resource(std::wstring dir, const wchar_t* resource_name, std::wstring file_name,
                                 std::wstring& out_path);
    // In: a folder; out: a fresh unique file name in it (no file is left behind).
    static bool make_temp_file_name(std::wstring& path);

    static bool create_file_of_size(std::string path, int size);
    static int get_file_size(std::string path);
    // size on success, -1 on failure.
    static int write_file(std::string path, const void* data, unsigned int size);
    // size when all bytes were written, else 0.
    static int write_file_at(std::string path, const void* data, int offset, int size);
    // A malloc block exactly as long as the file (no terminator), or null with
    // *size_out 0. The caller frees it with free().
    static unsigned char* read_file(std::string path, int* size_out);
    // A new[] block of the bytes read; the caller releases it with delete[].
    static unsigned char* read_file_range(std::string path, int offset, int size, int* read_out);

    // Full path of the running program's executable; empty on failure.
    static std::wstring get_module_file_name();
};
