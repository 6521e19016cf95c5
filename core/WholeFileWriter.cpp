#include "WholeFileWriter.h"

#include <windows.h>

#include <cstdio>

namespace {

enum class Written { all, not_opened, failed };

// Every byte must reach the file and the file must close cleanly.
Written write_text_file(const std::wstring& path, const char* data, size_t size) {
    FILE* fp = _wfopen(path.c_str(), L"w");
    if (!fp) return Written::not_opened;
    bool ok = std::fwrite(data, 1, size, fp) == size;
    ok = std::fflush(fp) == 0 && ok;
    ok = std::fclose(fp) == 0 && ok;
    return ok ? Written::all : Written::failed;
}

bool is_refusal(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

enum class Replaced { done, refused, failed };

// ERROR_SUCCESS when the file could be renamed now, else why not: a reader
// that does not share deletion refuses it. Asked before ReplaceFileW, which
// under Wine leaves a backup file behind in the folder each time it is
// refused.
DWORD refusal_to_move(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(file);
    return ERROR_SUCCESS;
}

// ReplaceFileW keeps the target's attributes and access rights, which a
// rename would drop. A reader that has the file open for the moment (the
// extension loads it at every right-click) refuses it briefly: try again for
// about 200 ms before giving up.
Replaced replace_file(const std::wstring& from, const std::wstring& to) {
    for (int attempt = 0;; ++attempt) {
        DWORD attributes = GetFileAttributesW(to.c_str());
        DWORD error = ERROR_SUCCESS;
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            // The first save: the new file simply takes the name.
            if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return Replaced::done;
            error = GetLastError();
        } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            return Replaced::failed;
        } else if ((error = refusal_to_move(to)) == ERROR_SUCCESS) {
            if (ReplaceFileW(to.c_str(), from.c_str(), nullptr,
                             REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr))
                return Replaced::done;
            error = GetLastError();
            // A replace that moved the old file away before it failed has
            // left the name free: the new file takes it.
            if (GetFileAttributesW(to.c_str()) == INVALID_FILE_ATTRIBUTES &&
                MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
                return Replaced::done;
        }
        if (!is_refusal(error)) return Replaced::failed;
        if (attempt == 20) return Replaced::refused;
        Sleep(10);
    }
}

}  // namespace

bool WholeFileWriter::write(const std::wstring& path, const char* data, size_t size) {
    std::wstring temp = path + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    switch (write_text_file(temp, data, size)) {
    case Written::all:
        switch (replace_file(temp, path)) {
        case Replaced::done:
            return true;
        case Replaced::refused:
            DeleteFileW(temp.c_str());
            break;
        case Replaced::failed:
            DeleteFileW(temp.c_str());
            return false;
        }
        break;
    case Written::failed:
        // A write that fails here (a full disk) would fail in place as well,
        // and there it would cost the old file.
        DeleteFileW(temp.c_str());
        return false;
    case Written::not_opened:
        break;
    }
    // What the plain rewrite needs is only the right to write the file itself.
    return write_text_file(path, data, size) == Written::all;
}
