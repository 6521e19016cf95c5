// Paths and files on the real file system of the Wine prefix.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "FileUtils.h"
#include "StringUtils.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

std::string narrow(const std::wstring& path) { return StringUtils::to_string(path); }

// A pipe server that takes one client and never reads: a client's writes
// block until the server goes, then fail.
class DeafPipe {
public:
    // The pipe name carries the process id, so test processes running side by side get separate
    // pipes. The server is inbound only, byte mode, blocking, allows one instance and asks for
    // zero-sized buffers. If creation fails, server_ holds INVALID_HANDLE_VALUE, which ok()
    // reports.
    DeafPipe() : name_(L"\\\\.\\pipe\\vtl-file-utils-" + std::to_wstring(GetCurrentProcessId())) {
        server_ = CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr);
    }
    // The thread is joined before server_ is checked, because the thread closes the handle and
    // then marks it invalid; checking first could close the same handle twice.
    ~DeafPipe() {
        if (closer_.joinable()) closer_.join();
        if (server_ != INVALID_HANDLE_VALUE) CloseHandle(server_);
    }
    // Closes the server a moment after a client has connected.
    void hang_up_after_connect() {
        // ConnectNamedPipe blocks until a client opens the pipe. The 200 ms pause gives the
        // client's large write time to block on a server that never reads. Closing the server then
        // makes that write fail rather than hang.
        closer_ = std::thread([this] {
            ConnectNamedPipe(server_, nullptr);
            Sleep(200);
            CloseHandle(server_);
            server_ = INVALID_HANDLE_VALUE;
        });
    }
    bool ok() const { return server_ != INVALID_HANDLE_VALUE; }
    const std::wstring& name() const { return name_; }

private:
    std::wstring name_;
    // Written by the closing thread and read by the destructor only after the join, so the two
    // never touch it at once.
    HANDLE server_;
    std::thread closer_;
};

}  // namespace

TEST(FileUtils, ParentDirIsTheTextBeforeTheLastSeparator) {
    struct Case { const wchar_t *path, *parent; };
    // The parent is the text before the last separator, and either '\\' or '/' counts. A name
    // without a separator gives an empty parent. A trailing separator drops only itself. A file at
    // a drive root gives "C:" without a backslash.
    const Case cases[] = {
        {L"C:\\Python27\\python.exe", L"C:\\Python27"},
        {L"C:/Python27/python.exe", L"C:/Python27"},
        {L"C:\\a/b\\c", L"C:\\a/b"},
        {L"C:\\a\\b/c", L"C:\\a\\b"},
        {L"python.exe", L""},
        {L"C:\\Python27\\", L"C:\\Python27"},
        {L"C:\\python.exe", L"C:"},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(FileUtils::get_parent_dir(c.path), c.parent) << c.path;
}

TEST(FileUtils, ExistenceTestsTellFilesFromFolders) {
    TempDir dir;
    std::wstring file = dir / L"f.txt";
    ASSERT_TRUE(write_bytes(file, "x"));
    std::wstring missing = dir / L"missing";
    // A missing path is false for all three tests; is_file and is_directory each accept only their
    // own kind.
    EXPECT_TRUE(FileUtils::path_exists(file));
    EXPECT_TRUE(FileUtils::path_exists(dir.path()));
    EXPECT_FALSE(FileUtils::path_exists(missing));
    EXPECT_TRUE(FileUtils::is_file(file));
    EXPECT_FALSE(FileUtils::is_file(dir.path()));
    EXPECT_FALSE(FileUtils::is_file(missing));
    EXPECT_TRUE(FileUtils::is_directory(dir.path()));
    EXPECT_FALSE(FileUtils::is_directory(file));
    EXPECT_FALSE(FileUtils::is_directory(missing));
}

TEST(FileUtils, ReadFileGivesExactlyTheFileOrNull) {
    TempDir dir;
    // The size starts at 99 so the check shows that a failed read resets it to 0, both for a
    // missing file and for a folder.
    int size = 99;
    EXPECT_EQ(FileUtils::read_file(narrow(dir / L"missing"), &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(FileUtils::read_file(narrow(dir.path()), &size), nullptr);
    EXPECT_EQ(size, 0);

    ASSERT_TRUE(write_bytes(dir / L"empty", ""));
    size = 99;
    // An empty file still gives a buffer that is not null with size 0, which tells it apart from a
    // failed read. The buffer is released with std::free, as the test pairs it with read_file.
    unsigned char* empty = FileUtils::read_file(narrow(dir / L"empty"), &size);
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(size, 0);
    std::free(empty);

    // The length is given explicitly so the embedded NUL is kept. The literal is split after \xFF
    // because a hex escape is greedy and would otherwise swallow the following digits 7, 8 and 9.
    const std::string ten("0123\0\x01\xFF" "789", 10);
    ASSERT_TRUE(write_bytes(dir / L"ten", ten));
    unsigned char* bytes = FileUtils::read_file(narrow(dir / L"ten"), &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(std::string((const char*)bytes, size), ten);
    std::free(bytes);
}

TEST(FileUtils, ReadFileRangeIsCutAtTheEnd) {
    TempDir dir;
    std::string path = narrow(dir / L"ten");
    ASSERT_TRUE(write_bytes(dir / L"ten", "0123456789"));
    struct Case { int offset, size; const char* expected; };
    // Traced case: offset 7 and size 100 on ten bytes leaves three bytes, "789". An offset equal
    // to the file size, or a size of 0, gives an empty buffer that is still not null.
    const Case cases[] = {{2, 3, "234"}, {0, 10, "0123456789"}, {7, 100, "789"}, {10, 5, ""}, {0, 0, ""}};
    for (const Case& c : cases) {
        int got = -1;
        unsigned char* bytes = FileUtils::read_file_range(path, c.offset, c.size, &got);
        ASSERT_NE(bytes, nullptr) << c.offset << "," << c.size;
        EXPECT_EQ(std::string((const char*)bytes, got), c.expected);
        // Range buffers are released with delete[], unlike the std::free used for read_file.
        delete[] bytes;
    }
    // A null size pointer is accepted and the two bytes are still read.
    unsigned char* none = FileUtils::read_file_range(path, 1, 2, nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(std::string((const char*)none, 2), "12");
    delete[] none;

    int got = -1;
    // An offset past the end (11 on a ten-byte file), a negative offset and a missing file each
    // give null and leave got at -1.
    EXPECT_EQ(FileUtils::read_file_range(path, 11, 1, &got), nullptr);
    EXPECT_EQ(FileUtils::read_file_range(path, -1, 1, &got), nullptr);
    EXPECT_EQ(FileUtils::read_file_range(narrow(dir / L"missing"), 0, 1, &got), nullptr);
    EXPECT_EQ(got, -1);
}

TEST(FileUtils, WriteFileReplacesTheFile) {
    TempDir dir;
    std::string path = narrow(dir / L"out.bin");
    ASSERT_TRUE(write_bytes(dir / L"out.bin", "a much longer old content"));
    // The old, longer content is replaced and does not survive past the new length. The return
    // value counts every byte written, the embedded NUL included.
    EXPECT_EQ(FileUtils::write_file(path, "new\0x", 5), 5);
    EXPECT_EQ(read_bytes(dir / L"out.bin"), std::string("new\0x", 5));
    EXPECT_EQ(FileUtils::write_file(path, "", 0), 0);
    EXPECT_EQ(read_bytes(dir / L"out.bin"), "");
    // A folder path and a file inside missing folders both give -1; no folder is created along the
    // way.
    EXPECT_EQ(FileUtils::write_file(narrow(dir.path()), "x", 1), -1);
    EXPECT_EQ(FileUtils::write_file(narrow(dir / L"no\\such\\folder.bin"), "x", 1), -1);
}

TEST(FileUtils, WriteFileReportsBytesThatWereNotWritten) {
    DeafPipe pipe;
    ASSERT_TRUE(pipe.ok());
    pipe.hang_up_after_connect();
    // Writing 1 MiB to a pipe that never reads blocks until the server hangs up. The test expects
    // write_file to give -1 rather than a partial count.
    std::string big(1 << 20, 'x');
    EXPECT_EQ(FileUtils::write_file(narrow(pipe.name()), big.data(), (unsigned)big.size()), -1);
}

TEST(FileUtils, WriteFileAtPatchesAnExistingFileOnly) {
    TempDir dir;
    std::string path = narrow(dir / L"f.bin");
    ASSERT_TRUE(write_bytes(dir / L"f.bin", "0123456789"));
    // The bytes are overwritten in place and the length is kept. Writing two bytes at offset 9 of
    // a ten-byte file extends it to eleven bytes: "012ab5678XY".
    EXPECT_EQ(FileUtils::write_file_at(path, "ab", 3, 2), 2);
    EXPECT_EQ(read_bytes(dir / L"f.bin"), "012ab56789");
    EXPECT_EQ(FileUtils::write_file_at(path, "XY", 9, 2), 2);
    EXPECT_EQ(read_bytes(dir / L"f.bin"), "012ab5678XY");
    // A negative offset or size returns 0 and leaves the content as it was.
    EXPECT_EQ(FileUtils::write_file_at(path, "ab", -1, 2), 0);
    EXPECT_EQ(FileUtils::write_file_at(path, "ab", 0, -2), 0);
    EXPECT_EQ(read_bytes(dir / L"f.bin"), "012ab5678XY");

    // A missing file is not created by a patch.
    EXPECT_EQ(FileUtils::write_file_at(narrow(dir / L"missing"), "ab", 0, 2), 0);
    EXPECT_FALSE(file_exists(dir / L"missing"));
}

TEST(FileUtils, CreateFileOfSizeMakesZeroFilledFiles) {
    TempDir dir;
    struct Case { int size; bool ok; };
    // Each file first holds 500 'o' bytes. The result must be exactly size zero bytes, so the old
    // content is cut away as well as zeroed; size 0 leaves an empty file.
    const Case cases[] = {{100, true}, {1, true}, {0, true}};
    for (const Case& c : cases) {
        std::wstring file = dir / (L"s" + std::to_wstring(c.size));
        ASSERT_TRUE(write_bytes(file, std::string(500, 'o')));
        EXPECT_EQ(FileUtils::create_file_of_size(narrow(file), c.size), c.ok) << c.size;
        EXPECT_EQ(read_bytes(file), std::string(c.size, '\0')) << c.size;
        EXPECT_EQ(FileUtils::get_file_size(narrow(file)), c.size);
    }
    // A negative size fails without touching the file.
    std::wstring kept = dir / L"kept";
    ASSERT_TRUE(write_bytes(kept, "keep"));
    // A negative size returns false before anything is opened, so an existing file keeps its text
    // and a missing one is never created.
    EXPECT_FALSE(FileUtils::create_file_of_size(narrow(kept), -1));
    EXPECT_EQ(read_bytes(kept), "keep");
    EXPECT_FALSE(FileUtils::create_file_of_size(narrow(dir / L"never"), -5));
    EXPECT_FALSE(file_exists(dir / L"never"));

    // A folder cannot be turned into a file of a given size.
    EXPECT_FALSE(FileUtils::create_file_of_size(narrow(dir.path()), 10));
    // A pipe opens but cannot seek: the byte is never placed.
    DeafPipe pipe;
    ASSERT_TRUE(pipe.ok());
    EXPECT_FALSE(FileUtils::create_file_of_size(narrow(pipe.name()), 10));
}

TEST(FileUtils, FileSizeOfMissingAndEmptyFilesIsZero) {
    TempDir dir;
    ASSERT_TRUE(write_bytes(dir / L"empty", ""));
    ASSERT_TRUE(write_bytes(dir / L"seven", "1234567"));
    // A missing file also reports 0, so the size alone cannot tell a missing file from an empty
    // one.
    EXPECT_EQ(FileUtils::get_file_size(narrow(dir / L"missing")), 0);
    EXPECT_EQ(FileUtils::get_file_size(narrow(dir / L"empty")), 0);
    EXPECT_EQ(FileUtils::get_file_size(narrow(dir / L"seven")), 7);
}

TEST(FileUtils, CreateDirectoriesMakesAWholeChain) {
    TempDir dir;
    std::wstring deep = dir / L"a\\b\\c";
    EXPECT_TRUE(FileUtils::create_directories(deep));
    EXPECT_TRUE(FileUtils::is_directory(dir / L"a"));
    EXPECT_TRUE(FileUtils::is_directory(dir / L"a\\b"));
    EXPECT_TRUE(FileUtils::is_directory(deep));
    // A second call on a chain that already exists returns false.
    EXPECT_FALSE(FileUtils::create_directories(deep));
}

TEST(FileUtils, DeletePathRemovesFilesAndTrees) {
    TempDir dir;
    ASSERT_TRUE(write_bytes(dir / L"one.txt", "1"));
    // delete_path returns 0 on success, for a single file as well as for a whole tree with its
    // contents; a missing path gives a nonzero code.
    EXPECT_EQ(FileUtils::delete_path(dir / L"one.txt"), 0);
    EXPECT_FALSE(file_exists(dir / L"one.txt"));

    ASSERT_TRUE(make_dirs(dir / L"tree\\sub"));
    ASSERT_TRUE(write_bytes(dir / L"tree\\sub\\f.txt", "f"));
    EXPECT_EQ(FileUtils::delete_path(dir / L"tree"), 0);
    EXPECT_FALSE(file_exists(dir / L"tree"));

    EXPECT_NE(FileUtils::delete_path(dir / L"missing"), 0);
}

TEST(FileUtils, DeletePathTakesOneNameOfAnyLength) {
    TempDir dir;
    // Longer than the 256 characters a fixed 258-unit list would hold.
    std::wstring sub = dir / std::wstring(100, L'd');
    ASSERT_TRUE(make_dirs(sub));
    std::wstring long_file = sub + L"\\";
    // The file name is padded so the whole path is exactly 258 characters. For example, a
    // 140-character prefix up to the backslash gets 118 'f' characters.
    long_file += std::wstring(258 - long_file.size(), L'f');
    ASSERT_EQ(long_file.size(), 258u);
    ASSERT_TRUE(write_bytes(long_file, "x"));
    EXPECT_EQ(FileUtils::delete_path(long_file), 0);
    EXPECT_FALSE(file_exists(long_file));

    // Beyond MAX_PATH the shell is not asked at all (Wine 8's own shell
    // overflows on such names); the file stays.
    std::vector<std::wstring> levels{L"\\\\?\\" + sub};
    for (int i = 0; i < 5; ++i) {
        levels.push_back(levels.back() + L"\\" + std::wstring(100, L'e'));
        ASSERT_TRUE(CreateDirectoryW(levels.back().c_str(), nullptr));
    }
    std::wstring far_file = levels.back() + L"\\f";
    ASSERT_TRUE(write_bytes(far_file, "x"));
    EXPECT_EQ(FileUtils::delete_path(far_file.substr(4)), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_TRUE(file_exists(far_file));
    DeleteFileW(far_file.c_str());
    // Cleanup uses the prefixed paths, deepest level first. Index 0 is the 100-character folder
    // that TempDir removes.
    for (size_t i = levels.size() - 1; i > 0; --i) RemoveDirectoryW(levels[i].c_str());

    // Only the text before a NUL is a name: the second file is not deleted.
    ASSERT_TRUE(write_bytes(dir / L"first", "1"));
    ASSERT_TRUE(write_bytes(dir / L"second", "2"));
    EXPECT_EQ(FileUtils::delete_path(dir / L"first" + std::wstring(1, L'\0') + dir / L"second"), 0);
    EXPECT_FALSE(file_exists(dir / L"first"));
    EXPECT_TRUE(file_exists(dir / L"second"));
}

TEST(FileUtils, TempPathEndsWithASeparator) {
    std::wstring path = L"old";
    // The string starts as "old" to show it is replaced. The return value equals the new length.
    DWORD n = FileUtils::get_temp_path(path);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(n, path.size());
    EXPECT_EQ(path.back(), L'\\');
    EXPECT_TRUE(FileUtils::is_directory(path));
}

TEST(FileUtils, TempFileNameIsNewAndLeavesNoFile) {
    TempDir dir;
    std::wstring path = dir.path();
    // The string goes in as a folder and comes back as a new name inside that folder, beginning
    // with "7za". No file is left behind.
    ASSERT_TRUE(FileUtils::make_temp_file_name(path));
    EXPECT_EQ(FileUtils::get_parent_dir(path), dir.path());
    std::wstring name = path.substr(dir.path().size() + 1);
    EXPECT_EQ(name.substr(0, 3), L"7za");
    EXPECT_FALSE(file_exists(path));

    std::wstring missing = dir / L"missing";
    std::wstring unchanged = missing;
    // A missing folder gives false and leaves the string exactly as it was.
    EXPECT_FALSE(FileUtils::make_temp_file_name(unchanged));
    EXPECT_EQ(unchanged, missing);
}

TEST(FileUtils, ExtractResourceWritesTheBytesOfAnExeResource) {
    TempDir dir;
    std::wstring out = L"untouched";
    // The folder and file name are joined as given, and out receives the joined path.
    ASSERT_TRUE(FileUtils::extract_resource(dir.path() + L"\\", MAKEINTRESOURCEW(101), L"one.bin", out));
    EXPECT_EQ(out, dir / L"one.bin");
    EXPECT_EQ(read_bytes(out), std::string("resource one\0AB", 15));

    // Without a separator, "-named.bin" is appended to the folder's own name, so the file lands
    // beside the temporary folder. It is therefore deleted by hand, since TempDir would not remove
    // it.
    ASSERT_TRUE(FileUtils::extract_resource(dir.path(), L"PAYLOAD", L"-named.bin", out));
    EXPECT_EQ(out, dir.path() + L"-named.bin");
    EXPECT_EQ(read_bytes(out), "named");
    DeleteFileW(out.c_str());

    out = L"untouched";
    EXPECT_FALSE(FileUtils::extract_resource(dir.path() + L"\\", L"NO_SUCH", L"x.bin", out));
    // An unknown resource name and id 102 both fail; out keeps its old text and no file is
    // created.
    EXPECT_FALSE(FileUtils::extract_resource(dir.path() + L"\\", MAKEINTRESOURCEW(102), L"x.bin", out));
    EXPECT_EQ(out, L"untouched");
    EXPECT_FALSE(file_exists(dir / L"x.bin"));

    // A file that cannot be written is a failure, not a success.
    EXPECT_FALSE(FileUtils::extract_resource(dir.path() + L"\\no\\such\\", MAKEINTRESOURCEW(101), L"x.bin", out));
    // On a failed write, out has already been set to the target path even though false is
    // returned.
    EXPECT_EQ(out, dir / L"no\\such\\x.bin");
}

TEST(FileUtils, ModuleFileNameIsThisProgram) {
    std::wstring name = FileUtils::get_module_file_name();
    // The full path of the running test executable in the build's bin folder.
    EXPECT_EQ(name, bin_dir() + L"\\core_file_utils.exe");
}
