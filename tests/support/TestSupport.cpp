/*
 * Helpers for the test programs that work on files, folders, processes and text through the Win32
 * API. TempDir makes a uniquely named folder and tears it down with remove_tree, retrying while a
 * child process may still hold it. make_dirs and copy_from_bin place programs from the test
 * program's own folder into test folders. unix_command and make_read_error_file work only under
 * Wine and wait by polling the folder listing. read_records turns the recorder's "key=value"
 * output back into one map per "end" line.
 */
#include "TestSupport.h"

#include <shellapi.h>

namespace testsupport {

// Cuts the running program's full path at its last separator, so "C:\t\bin\x.exe" gives
// "C:\t\bin".
std::wstring bin_dir() {
    wchar_t buf[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    std::wstring path(buf, n);
    return path.substr(0, path.find_last_of(L"\\/"));
}

TempDir::TempDir() {
    wchar_t base[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, base);
    static unsigned counter = 0;
    for (;;) {
        // Process id, tick count and a per-process counter make the name. When CreateDirectoryW
        // fails, for instance because the name already exists, the loop tries the next counter
        // value.
        path_ = std::wstring(base) + L"vtl-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(++counter);
        if (CreateDirectoryW(path_.c_str(), nullptr)) break;
    }
}

// Wine keeps a child's working folder in use for some 50-70 ms after the
// child has ended: retry for a while before giving up.
TempDir::~TempDir() {
    // With 50 retries of 20 ms this waits about one second at most, then leaves the folder in
    // place.
    for (int tries = 0; !remove_tree(path_) && tries < 50; ++tries) Sleep(20);
}

// Empties the folder depth first and then removes it. The result reflects only the final
// RemoveDirectoryW, which fails if anything inside could not be deleted.
bool remove_tree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring child = path + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                remove_tree(child);
            } else {
                // Clears read-only and similar attributes, which would make DeleteFileW fail.
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    return RemoveDirectoryW(path.c_str()) != 0;
}

bool make_dirs(const std::wstring& path) {
    if (path.empty()) return false;
    DWORD attrs = GetFileAttributesW(path.c_str());
    // An existing path counts as success only when it is a folder. An existing file gives false.
    if (attrs != INVALID_FILE_ATTRIBUTES) return (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
    size_t cut = path.find_last_of(L"\\/");
    // Creates parents first. cut > 2 stops at a drive root, so "C:\a\b" recurses to "C:\a" and no
    // further. The parent's result is ignored, and the final CreateDirectoryW decides.
    if (cut != std::wstring::npos && cut > 2) make_dirs(path.substr(0, cut));
    return CreateDirectoryW(path.c_str(), nullptr) != 0;
}

bool copy_from_bin(const std::wstring& name, const std::wstring& target) {
    size_t cut = target.find_last_of(L"\\/");
    if (cut != std::wstring::npos) make_dirs(target.substr(0, cut));
    // FALSE lets the copy overwrite an existing target.
    return CopyFileW((bin_dir() + L"\\" + name).c_str(), target.c_str(), FALSE) != 0;
}

std::wstring make_fake_python(const std::wstring& dir, const std::string& behaviour) {
    std::wstring exe = dir + L"\\python.exe";
    copy_from_bin(L"fake_python.exe", exe);
    // With empty behaviour no behaviour.txt is written, so an old one in dir is left as it is.
    if (!behaviour.empty()) write_bytes(dir + L"\\behaviour.txt", behaviour);
    return exe;
}

std::vector<std::wstring> names_in(const std::wstring& dir) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return names;
}

bool write_bytes(const std::wstring& path, const std::string& bytes) {
    // CREATE_ALWAYS truncates an existing file. Share mode 0 keeps others out while writing.
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    BOOL ok = WriteFile(f, bytes.data(), (DWORD)bytes.size(), &put, nullptr);
    CloseHandle(f);
    // True only when every byte went out.
    return ok && put == bytes.size();
}

std::string read_bytes(const std::wstring& path) {
    std::string out;
    // Sharing read, write and delete lets this read files another process still has open. A
    // missing file gives an empty string.
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return out;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    CloseHandle(f);
    return out;
}

namespace {

// Exact, case-sensitive comparison against the folder listing.
bool has_name(const std::wstring& dir, const std::wstring& name) {
    for (const std::wstring& n : names_in(dir))
        if (n == name) return true;
    return false;
}

}  // namespace

bool unix_command(const std::wstring& command, const std::wstring& path, bool present_after) {
    typedef char*(CDECL * ToUnix)(const WCHAR*);
    // This export exists only under Wine. Elsewhere the lookup yields null and the call reports
    // false.
    auto to_unix = (ToUnix)(void*)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    if (!to_unix) return false;
    char* unix_path = to_unix(path.c_str());
    if (!unix_path) return false;
    std::wstring cmd = command + L" \"" + widen_utf8(unix_path) + L"\"";
    // The Unix name comes from the process heap and is freed there.
    HeapFree(GetProcessHeap(), 0, unix_path);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    CloseHandle(pi.hThread);
    // The process is not waited on. Success is judged instead by the file's presence below.
    CloseHandle(pi.hProcess);
    std::wstring dir = path.substr(0, path.find_last_of(L'\\'));
    std::wstring name = path.substr(dir.size() + 1);
    // Polls for up to 500 × 10 ms, about five seconds.
    for (int i = 0; i < 500; ++i) {
        if (has_name(dir, name) == present_after) return true;
        Sleep(10);
    }
    return false;
}

bool make_read_error_file(const std::wstring& path) {
    // The quoted Unix path goes last, so it becomes the name of the link, and the call waits until
    // that name appears.
    return unix_command(L"Z:\\bin\\ln -s /proc/self/mem", path, true);
}

std::string endless_prompt_definitions() {
    std::string text;
    // 30,000 lines of 14 bytes each, 420,000 bytes in all, with no closing parenthesis.
    for (int i = 0; i < 30000; ++i) text += "set PROMPT=(\r\n";
    return text;
}

bool file_exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A file that exists but is still empty counts as not there yet. The unsigned subtraction keeps
// the timeout right across a tick-count wrap.
bool wait_for_file(const std::wstring& path, DWORD timeout_ms) {
    DWORD start = GetTickCount();
    for (;;) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) &&
            (data.nFileSizeLow != 0 || data.nFileSizeHigh != 0))
            return true;
        if (GetTickCount() - start >= timeout_ms) return false;
        Sleep(20);
    }
}

std::string narrow_utf8(const std::wstring& text) {
    // Returns early because a zero-length input makes the API fail. The first call measures the
    // output, and the second fills it.
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring widen_utf8(const std::string& text) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], n);
    return out;
}

// Lines are split at '\n'. Each "end" line closes a record, so text after the last "end" is
// dropped. For example, "cwd=C:\w\nend\n" gives one record {cwd: C:\w}.
std::vector<Record> read_records(const std::wstring& record_file) {
    std::vector<Record> records;
    std::string text = read_bytes(record_file);
    Record current;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line == "end") {
            records.push_back(current);
            current.clear();
            continue;
        }
        size_t eq = line.find('=');
        // Splits at the first '=', so a value may itself hold '='. Lines without '=' are skipped,
        // and a repeated key keeps its last value.
        if (eq != std::string::npos) current[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return records;
}

}  // namespace testsupport
