#pragma once
// What the test programs share: a temporary folder that cleans up after
// itself, the fixtures built beside the tests, small file helpers, and the
// recorder's record read back.
#include <windows.h>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// Folder of the running test program; the deliverables and fixtures lie there.
std::wstring bin_dir();

// A new empty folder under the temporary folder, removed with all it holds.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::wstring& path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

bool remove_tree(const std::wstring& path);
bool make_dirs(const std::wstring& path);

// Copies a program built beside the tests (for example L"fake_python.exe")
// to target, creating target's folder.
bool copy_from_bin(const std::wstring& name, const std::wstring& target);

// A stand-in interpreter at dir\python.exe; behaviour is the text of its
// behaviour.txt ("key=value" lines, see tests/fixtures/fake_python.cpp).
std::wstring make_fake_python(const std::wstring& dir, const std::string& behaviour = std::string());

// Polls pred every 20 ms until it holds or the time is up.
template <class Pred>
bool wait_until(Pred pred, DWORD timeout_ms = 30000) {
    DWORD start = GetTickCount();
    while (!pred()) {
        if (GetTickCount() - start >= timeout_ms) return false;
        Sleep(20);
    }
    return true;
}

// The names of what a folder holds, without "." and "..".
std::vector<std::wstring> names_in(const std::wstring& dir);

bool write_bytes(const std::wstring& path, const std::string& bytes);
std::string read_bytes(const std::wstring& path);
bool file_exists(const std::wstring& path);
// Under Wine: runs a Unix command on the file at path ("ln -s /dev/full" with
// the path last, say) and waits until the file's presence in its folder is as
// wanted: Wine starts a Unix program but does not track it. False where
// there is no Unix side, or the file did not come or go.
bool unix_command(const std::wstring& command, const std::wstring& path, bool present_after);
// A file whose reads fail once it is open, as on an I/O error: a link
// to the start of a process's memory, which Linux refuses to read.
bool make_read_error_file(const std::wstring& path);

// The text of an activate.bat that the regex library gives up on: "set
// PROMPT=(" on 30,000 lines and no ")", as a broken script may leave it.
std::string endless_prompt_definitions();

// Polls until the file exists and is not empty, or the time is up.
bool wait_for_file(const std::wstring& path, DWORD timeout_ms = 10000);

std::string narrow_utf8(const std::wstring& text);
std::wstring widen_utf8(const std::string& text);

// One start of the recorder: its "key=value" lines ("cmdline", "argc",
// "arg1".., "cwd", "PATH", "PYTHON_PATH", "PROMPT"); a variable that was not
// defined has no entry.
typedef std::map<std::string, std::string> Record;
std::vector<Record> read_records(const std::wstring& record_file);

}  // namespace testsupport
