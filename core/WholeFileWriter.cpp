#include "WholeFileWriter.h"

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

bool name_is_free(const std::wstring& path) { return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES; }

// How putting the temporary file in place ended.
enum class Replaced { done, old_file_kept, name_empty, target_is_folder };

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
Replaced put_in_place(const std::wstring& from, const std::wstring& to, const WholeFileWriter::Moves& moves) {
    // Once a replace has removed the old file, only the temporary file holds
    // a configuration, whatever comes under the name meanwhile.
    bool name_emptied = false;
    for (int attempt = 0;; ++attempt) {
        DWORD attributes = GetFileAttributesW(to.c_str());
        DWORD error = ERROR_SUCCESS;
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            // The first save, or a replace below that emptied the name: the
            // new file simply takes it.
            if (moves.move(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return Replaced::done;
            error = GetLastError();
        } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            return name_emptied ? Replaced::name_empty : Replaced::target_is_folder;
        } else if ((error = refusal_to_move(to)) == ERROR_SUCCESS) {
            if (moves.replace(to.c_str(), from.c_str(), nullptr,
                              REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr))
                return Replaced::done;
            error = GetLastError();
            // A replace that fails after it has removed the old file
            // (ERROR_UNABLE_TO_MOVE_REPLACEMENT; Wine removes the old file
            // before its final move) leaves the name empty: the next round
            // moves the new file there.
            if (name_is_free(to)) {
                name_emptied = true;
                continue;
            }
        }
        if (!is_refusal(error) || attempt >= 20)
            return name_emptied || attributes == INVALID_FILE_ATTRIBUTES ? Replaced::name_empty
                                                                         : Replaced::old_file_kept;
        Sleep(10);
    }
}

}  // namespace

bool WholeFileWriter::write(const std::wstring& path, const char* data, size_t size) {
    return write(path, data, size, Moves{&::ReplaceFileW, &::MoveFileExW});
}

bool WholeFileWriter::write(const std::wstring& path, const char* data, size_t size, const Moves& moves) {
    std::wstring temp = path + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    switch (write_text_file(temp, data, size)) {
    case Written::all:
        break;
    case Written::failed:
        // A write that fails here (a full disk) would fail in place as well,
        // and there it would cost the old file.
        DeleteFileW(temp.c_str());
        return false;
    case Written::not_opened:
        // What the plain rewrite needs is only the right to write the file
        // itself. There is no other copy here: a write that fails midway
        // loses the old file.
        return write_text_file(path, data, size) == Written::all;
    }
    Replaced replaced = put_in_place(temp, path, moves);
    if (replaced == Replaced::done) return true;
    if (replaced == Replaced::target_is_folder) {
        DeleteFileW(temp.c_str());
        return false;
    }
    Written in_place = write_text_file(path, data, size);
    // The temporary file goes once the text is in place, or when the old
    // file is still there untouched. Otherwise (the name was empty, or the
    // write failed midway) it is the only whole copy of a configuration, and
    // stays.
    bool old_file_untouched = replaced == Replaced::old_file_kept && in_place == Written::not_opened;
    if (in_place == Written::all || old_file_untouched) DeleteFileW(temp.c_str());
    return in_place == Written::all;
}
