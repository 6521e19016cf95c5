// config.cfg: loading edge cases, the exact bytes written, and saves that
// fail without harming the file already there.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "Configure.h"
#include "TestSupport.h"
#include "WholeFileWriter.h"

using namespace testsupport;

namespace {

// One line per configuration: the fields in order, then the entries.
std::string render(const ConfigData& c) {
    std::string s = c.version + "|" + c.description + "|" + c.command_line + "|" + std::to_string(c.log_level);
    for (const ConfigEntry& e : c.python) s += "|[" + e.path + "," + e.version + "," + e.bits + "," + e.desc + "]";
    return s;
}

std::string narrow(const std::wstring& path) {
    std::string out(path.size() * 2 + 1, '\0');
    int n = WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, &out[0], (int)out.size(), nullptr, nullptr);
    out.resize(n > 0 ? n - 1 : 0);
    return out;
}

// The golden files lie beside this source; under Wine the Unix path of the
// source is shown through a DOS name.
std::wstring golden(const std::wstring& name) {
    std::string file = __FILE__;
    std::string dir = file.substr(0, file.find_last_of("/\\")) + "/golden";
    typedef WCHAR*(CDECL * ToDos)(const char*);
    auto to_dos = (ToDos)(void*)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name");
    std::wstring base = widen_utf8(dir);
    if (to_dos && dir[0] == '/') {
        if (WCHAR* dos = to_dos(dir.c_str())) {
            base = dos;
            HeapFree(GetProcessHeap(), 0, dos);
        }
    }
    return base + L"\\" + name;
}

ConfigData full_config() {
    ConfigData c;
    c.version = "1.0";
    c.description = "A & B <x> \"q\" 'a' \xe9\xfc\x80";
    c.command_line = "cmd /k __PROMPT__";
    c.log_level = -3;
    ConfigEntry a;
    a.path = "C:\\Py36\\python.exe";
    a.version = "3.6.1";
    a.bits = "64";
    a.desc = "env";
    ConfigEntry b;
    b.path = "C:\\Caf\xe9\\python.exe";
    c.python = {a, b};
    return c;
}

std::wstring temp_name(const std::wstring& cfg) { return cfg + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp"; }

// Which file a handle or a path names: a rewrite in place keeps the file, a
// replace puts another one there.
ULONGLONG file_index(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(file, &info)) return 0;
    return (ULONGLONG(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

ULONGLONG file_index(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    ULONGLONG index = file_index(file);
    CloseHandle(file);
    return index;
}

std::string read_from_start(HANDLE file) {
    char buffer[4096];
    DWORD got = 0;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) return std::string();
    return std::string(buffer, got);
}

// Failures of the writer's last step that the platform here does not bring
// about (Wine's ReplaceFileW never ends with ERROR_UNABLE_TO_MOVE_REPLACEMENT),
// arranged through the calls the writer is handed.
struct MoveFaults {
    DWORD replace_error;       // the replace fails with this error (0: the real one runs),
    bool replace_removes_old;  // after it has removed the old file;
    DWORD move_error;          // every move fails with this error (0: the real one runs),
    enum { nothing, folder, held_file } move_leaves;  // under the target's name
};
MoveFaults g_faults;
// The file that a failed move leaves, held by "another program" that shares nothing.
HANDLE g_held = INVALID_HANDLE_VALUE;

BOOL WINAPI faulty_replace(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude,
                           LPVOID reserved) {
    if (g_faults.replace_error == 0) return ReplaceFileW(replaced, replacement, backup, flags, exclude, reserved);
    if (g_faults.replace_removes_old) DeleteFileW(replaced);
    SetLastError(g_faults.replace_error);
    return FALSE;
}

BOOL WINAPI faulty_move(LPCWSTR from, LPCWSTR to, DWORD flags) {
    if (g_faults.move_error == 0) return MoveFileExW(from, to, flags);
    if (g_faults.move_leaves == MoveFaults::folder) CreateDirectoryW(to, nullptr);
    if (g_faults.move_leaves == MoveFaults::held_file && g_held == INVALID_HANDLE_VALUE)
        g_held = CreateFileW(to, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    SetLastError(g_faults.move_error);
    return FALSE;
}

}  // namespace

TEST(ConfigKeys, ElementNames) {
    EXPECT_EQ(ConfigEntry::key_path(), "path");
    EXPECT_EQ(ConfigEntry::key_version(), "version");
    EXPECT_EQ(ConfigEntry::key_bits(), "bits");
    EXPECT_EQ(ConfigEntry::key_desc(), "desc");
    EXPECT_EQ(ConfigData::key_version(), "version");
    EXPECT_EQ(ConfigData::key_description(), "description");
    EXPECT_EQ(ConfigData::key_command_line(), "command_line");
    EXPECT_EQ(ConfigData::key_log_level(), "log_level");
    EXPECT_EQ(ConfigData::key_python(), "python");
    EXPECT_EQ(text_or_empty(nullptr), "");
    EXPECT_EQ(text_or_empty("x y"), "x y");
    EXPECT_EQ(to_int(" -12ab"), -12);
    EXPECT_EQ(to_int("x"), 0);
    EXPECT_EQ(render(ConfigData()), "|||4");
}

TEST(ConfigLoad, Cases) {
    const std::string kept = "keep|k|cmd|2|[p,v,b,d]";
    struct Case {
        const char* what;
        const char* content;  // null: no file
        bool loads;
        std::string expected;  // when it loads
    } cases[] = {
        {"missing file", nullptr, false, ""},
        {"empty file", "", false, ""},
        {"declaration only", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", false, ""},
        {"comment only", "<?xml version=\"1.0\"?><!-- nothing -->", false, ""},
        {"text only", "configure", false, ""},
        {"root not closed", "<configure><version>1</version>", false, ""},
        {"mismatched closing tag", "<configure><version>1</versio></configure>", false, ""},
        {"cut short", "<configure><version>1</version><python><pa", false, ""},
        {"other root name", "<settings><version>2</version><log_level>5</log_level></settings>", true, "2|||5"},
        {"junk after the root", "<configure><version>1</version></configure><broken a=><x>&bogus;</y>", true, "1|||4"},
        {"second root", "<configure><version>1</version></configure><configure><version>2</version></configure>",
         true, "1|||4"},
        {"byte-order mark", "\xEF\xBB\xBF<configure><version>1</version></configure>", true, "1|||4"},
        {"unknown elements and attributes",
         "<configure a=\"1\"><version b=\"2\">1</version><extra>x<version>9</version></extra>"
         "<python z=\"1\"><path q=\"r\">p</path><colour>red</colour></python></configure>",
         true, "1|||4|[p,,,]"},
        {"repeated elements",
         "<configure><command_line>a</command_line><command_line>b</command_line><log_level>1</log_level>"
         "<log_level>6</log_level><python><path>p</path><path>q</path></python><python><path>q</path></python>"
         "</configure>",
         true, "||b|6|[q,,,]|[q,,,]"},
        {"any order",
         "<configure><python><desc>d</desc><bits>32</bits><version>3.8</version><path>p</path></python>"
         "<log_level>1</log_level><command_line>c</command_line><description>x</description><version>v</version>"
         "</configure>",
         true, "v|x|c|1|[p,3.8,32,d]"},
        {"python without children", "<configure><python/><python> </python></configure>", true, "|||4|[,,,]|[,,,]"},
        {"blanks around values and white space only",
         "<configure><version>  1.0 </version><description> \t\r\n </description><command_line>\n</command_line>"
         "<python><path> a b </path><desc> </desc></python></configure>",
         true, "  1.0 |||4|[ a b ,,,]"},
        {"entity and numeric character references",
         "<configure><description>&amp;&lt;&gt;&quot;&apos;&#233;&#xE9;&#x4E2D;</description></configure>", true,
         "|&<>\"'\xC3\xA9\xC3\xA9\xE4\xB8\xAD||4"},
        {"bytes above 0x7F as they are", "<configure><description>\xE9\xFC\x80</description></configure>", true,
         "|\xE9\xFC\x80||4"},
        {"CDATA counts as text", "<configure><version><![CDATA[a<b & c]]></version></configure>", true,
         "a<b & c|||4"},
        {"nested elements are not read",
         "<configure><version>a<b>x</b>c</version><description><b>x</b></description></configure>", true, "a|||4"},
        {"carriage return line feed in a value", "<configure><description>a\r\nb</description></configure>", true,
         "|a\nb||4"},
        {"log_level digits then text", "<configure><log_level>7abc</log_level></configure>", true, "|||7"},
        {"log_level not a number", "<configure><log_level>abc</log_level></configure>", true, "|||0"},
        {"log_level hexadecimal", "<configure><log_level>0x10</log_level></configure>", true, "|||0"},
        {"log_level negative", "<configure><log_level>-2</log_level></configure>", true, "|||-2"},
        {"log_level blanks and sign", "<configure><log_level>  +5 </log_level></configure>", true, "|||5"},
        {"log_level empty", "<configure><log_level></log_level></configure>", true, "|||4"},
        {"log_level self-closed", "<configure><log_level/></configure>", true, "|||4"},
        {"log_level white space only", "<configure><log_level>  </log_level></configure>", true, "|||4"},
        {"log_level missing", "<configure><version>1</version></configure>", true, "1|||4"},
    };
    TempDir dir;
    std::wstring cfg = dir / L"config.cfg";
    for (const Case& c : cases) {
        DeleteFileW(cfg.c_str());
        if (c.content) {
            ASSERT_TRUE(write_bytes(cfg, c.content)) << c.what;
        }
        Configure configure;
        configure.config.version = "keep";
        configure.config.description = "k";
        configure.config.command_line = "cmd";
        configure.config.log_level = 2;
        ConfigEntry e;
        e.path = "p", e.version = "v", e.bits = "b", e.desc = "d";
        configure.config.python.push_back(e);
        EXPECT_EQ(configure.load(narrow(cfg)), c.loads) << c.what;
        EXPECT_EQ(render(configure.config), c.loads ? c.expected : kept) << c.what;
    }
}

TEST(ConfigLoad, WidePathReachesFoldersNamedOutsideTheAnsiCodePage) {
    TempDir dir;
    ConfigData data = full_config();
    for (const wchar_t* name : {L"caf\u00e9", L"\u4e2d", L"\u041f\u0440\u043e\u0432\u0435\u0440\u043a\u0430",
                                L"\u0395\u03bb\u03bb\u03ac\u03b4\u03b1"}) {
        std::wstring folder = dir / name;
        SCOPED_TRACE(narrow_utf8(folder));
        ASSERT_TRUE(make_dirs(folder));
        std::wstring cfg = folder + L"\\config.cfg";
        Configure out;
        out.config = data;
        ASSERT_TRUE(out.save(cfg));
        // The bytes are those of any other folder: strings stay in the ANSI code page.
        EXPECT_EQ(read_bytes(cfg), read_bytes(golden(L"full.cfg")));
        EXPECT_EQ(names_in(folder), std::vector<std::wstring>{L"config.cfg"});
        Configure in;
        EXPECT_EQ(in.read(cfg), ConfigFileState::loaded);
        EXPECT_EQ(render(in.config), render(data));
        Configure again;
        EXPECT_TRUE(again.load(cfg));
        EXPECT_EQ(render(again.config), render(data));
    }
    // A narrow path is in the ANSI code page, as before.
    Configure narrow_form;
    EXPECT_TRUE(narrow_form.load(narrow(dir / L"caf\u00e9\\config.cfg")));
    EXPECT_EQ(render(narrow_form.config), render(data));
}

TEST(ConfigLoad, StateTellsAMissingFileFromOneThatCannotBeOpenedOrRead) {
    TempDir dir;
    std::wstring cfg = dir / L"config.cfg";
    EXPECT_EQ(Configure().read(cfg), ConfigFileState::missing);
    EXPECT_EQ(Configure().read(dir / L"no folder\\config.cfg"), ConfigFileState::missing);
    for (const char* broken : {"", "<configure><python>", "configure"}) {
        ASSERT_TRUE(write_bytes(cfg, broken));
        EXPECT_EQ(Configure().read(cfg), ConfigFileState::no_configuration) << broken;
    }
    ASSERT_TRUE(write_bytes(cfg, "<configure><version>1</version></configure>"));
    Configure configure;
    EXPECT_EQ(configure.read(cfg), ConfigFileState::loaded);
    // Held by a program that shares nothing: the file is there, but not to be read.
    HANDLE holder = CreateFileW(cfg.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    configure.config.version = "kept";
    EXPECT_EQ(configure.read(cfg), ConfigFileState::unopenable);
    EXPECT_FALSE(configure.load(cfg));
    EXPECT_EQ(configure.config.version, "kept");
    CloseHandle(holder);
    ASSERT_TRUE(DeleteFileW(cfg.c_str()));
    ASSERT_TRUE(make_dirs(cfg));
    EXPECT_EQ(Configure().read(cfg), ConfigFileState::unopenable);
}

// A read that fails once the file is open is no sign of a broken file.
TEST(ConfigLoad, AReadErrorAfterOpeningIsNotABrokenFile) {
    TempDir dir;
    std::wstring cfg = dir / L"config.cfg";
    if (!make_read_error_file(cfg)) {
        GTEST_SKIP() << "needs Wine's Unix side";
    }
    FILE* opened = _wfopen(cfg.c_str(), L"rb");
    ASSERT_NE(opened, nullptr);
    fclose(opened);
    Configure configure;
    configure.config.version = "kept";
    EXPECT_EQ(configure.read(cfg), ConfigFileState::unopenable);
    EXPECT_FALSE(configure.load(cfg));
    EXPECT_EQ(configure.config.version, "kept");
}

TEST(ConfigSave, MatchesTheGoldenFilesByteForByte) {
    TempDir dir;
    std::wstring cfg = dir / L"config.cfg";
    struct Case {
        const wchar_t* golden;
        ConfigData data;
    } cases[] = {{L"full.cfg", full_config()}, {L"empty.cfg", ConfigData()}};
    for (const Case& c : cases) {
        std::string expected = read_bytes(golden(c.golden));
        ASSERT_FALSE(expected.empty()) << "golden file missing";
        Configure configure;
        configure.config = c.data;
        ASSERT_TRUE(configure.save(narrow(cfg)));
        EXPECT_EQ(read_bytes(cfg), expected);
        // Saving leaves the configuration alone and nothing but the file behind.
        EXPECT_EQ(render(configure.config), render(c.data));
        EXPECT_EQ(names_in(dir.path()), std::vector<std::wstring>{L"config.cfg"});
    }
}

TEST(ConfigSave, RoundTrip) {
    TempDir dir;
    std::string cfg = narrow(dir / L"config.cfg");
    Configure out;
    out.config = full_config();
    ConfigEntry odd;
    odd.path = "x\ry";   // a carriage return comes back as a line feed
    odd.version = "  ";  // white space only comes back empty
    odd.bits = "</bits>&amp;";
    odd.desc = " d ";
    out.config.python.push_back(odd);
    ASSERT_TRUE(out.save(cfg));
    Configure in;
    ASSERT_TRUE(in.load(cfg));
    ConfigData expected = full_config();
    odd.path = "x\ny";
    odd.version = "";
    expected.python.push_back(odd);
    EXPECT_EQ(render(in.config), render(expected));
    // A second save over an existing file replaces it whole.
    out.config = ConfigData();
    ASSERT_TRUE(out.save(cfg));
    ASSERT_TRUE(in.load(cfg));
    EXPECT_EQ(render(in.config), "|||4");
}

TEST(ConfigSave, FailureLeavesTheOldFileWhole) {
    TempDir dir;
    std::wstring cfg = dir / L"config.cfg";
    const std::string old = "<configure><version>old</version></configure>";
    Configure configure;
    configure.config = full_config();

    // A folder that does not exist: false, nothing created.
    EXPECT_FALSE(configure.save(narrow(dir / L"missing\\config.cfg")));
    EXPECT_TRUE(names_in(dir.path()).empty());

    // config.cfg is a folder: the replace fails, the temporary file goes.
    ASSERT_TRUE(make_dirs(cfg));
    EXPECT_FALSE(configure.save(narrow(cfg)));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::wstring>{L"config.cfg"});
    ASSERT_TRUE(RemoveDirectoryW(cfg.c_str()));

    // A program that holds the file and shares nothing: neither the replace
    // nor a rewrite in place is possible. False, old file whole.
    ASSERT_TRUE(write_bytes(cfg, old));
    HANDLE holder = CreateFileW(cfg.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(configure.save(cfg));
    CloseHandle(holder);
    EXPECT_EQ(read_bytes(cfg), old);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::wstring>{L"config.cfg"});
}

// Where the temporary file cannot take the file's place, or cannot be made,
// the file is written in place, as a plain rewrite would.
TEST(ConfigSave, ARefusedReplaceWritesTheFileInPlace) {
    TempDir dir;
    std::wstring cfg = dir / L"config.cfg";
    const std::string old = "<configure><version>old</version></configure>";
    const std::string expected = read_bytes(golden(L"full.cfg"));
    Configure configure;
    configure.config = full_config();

    // A reader through the C run-time (an editor, a backup tool, a virus
    // scanner): read and write shared, delete not.
    ASSERT_TRUE(write_bytes(cfg, old));
    FILE* reader = _wfopen(cfg.c_str(), L"rb");
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(configure.save(cfg));
    EXPECT_EQ(read_bytes(cfg), expected);
    fclose(reader);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::wstring>{L"config.cfg"});

    // No temporary file can be made under its name.
    ASSERT_TRUE(write_bytes(cfg, old));
    ASSERT_TRUE(make_dirs(temp_name(cfg)));
    EXPECT_TRUE(configure.save(cfg));
    EXPECT_EQ(read_bytes(cfg), expected);
    ASSERT_TRUE(RemoveDirectoryW(temp_name(cfg).c_str()));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::wstring>{L"config.cfg"});
}

TEST(ConfigSave, WriteErrorAfterOpeningLeavesTheOldFileWhole) {
    TempDir dir;
    std::wstring cfg = dir / L"config.cfg";
    const std::string old = "<configure><version>old</version></configure>";
    ASSERT_TRUE(write_bytes(cfg, old));
    // The temporary file opens on a full device, where every write fails.
    std::wstring temp = temp_name(cfg);
    if (!unix_command(L"Z:\\bin\\ln -s /dev/full", temp, true)) {
        GTEST_SKIP() << "needs Wine's Unix side";
    }
    Configure configure;
    configure.config = full_config();
    EXPECT_FALSE(configure.save(narrow(cfg)));
    EXPECT_EQ(read_bytes(cfg), old);
    // Wine cannot delete a link to a device (a real full disk leaves a plain
    // file, which goes); the other failures above check that it goes.
    EXPECT_TRUE(unix_command(L"Z:\\bin\\rm -f", temp, false));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::wstring>{L"config.cfg"});
}

TEST(ConfigSave, WaitsForAReaderOfTheMoment) {
    TempDir dir;
    std::wstring cfg = dir / L"config.cfg";
    ASSERT_TRUE(write_bytes(cfg, "<configure><version>old</version></configure>"));
    HANDLE reader = CreateFileW(cfg.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // The reader finishes once the new file is written, while save waits to replace.
    std::wstring temp = temp_name(cfg);
    std::thread done([&] {
        for (int i = 0; i < 5000 && !file_exists(temp); ++i) Sleep(1);
        Sleep(50);  // long enough for save's first attempt to meet the reader
        CloseHandle(reader);
    });
    ULONGLONG old_file = file_index(reader);
    ASSERT_NE(old_file, 0u);
    Configure configure;
    configure.config = full_config();
    bool saved = configure.save(narrow(cfg));
    done.join();
    EXPECT_TRUE(saved);
    EXPECT_EQ(read_bytes(cfg), read_bytes(golden(L"full.cfg")));
    // The save waited and replaced the file; it did not fall back to
    // writing it in place.
    EXPECT_NE(file_index(cfg), old_file);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::wstring>{L"config.cfg"});
}

// Where nothing is in the way, the new file takes the old one's place: a
// reader that shares deletion goes on reading the old file.
TEST(ConfigSave, ReplacesTheFileWhereItCan) {
    TempDir dir;
    std::wstring cfg = dir / L"config.cfg";
    const std::string old = "<configure><version>old</version></configure>";
    ASSERT_TRUE(write_bytes(cfg, old));
    HANDLE reader = CreateFileW(cfg.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ULONGLONG old_file = file_index(reader);
    Configure configure;
    configure.config = full_config();
    EXPECT_TRUE(configure.save(cfg));
    EXPECT_EQ(read_bytes(cfg), read_bytes(golden(L"full.cfg")));
    EXPECT_EQ(read_from_start(reader), old);
    EXPECT_NE(file_index(cfg), old_file);
    CloseHandle(reader);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::wstring>{L"config.cfg"});
}

// However the last step fails, the text is not lost: it ends up under the
// name, or the temporary file keeps it.
TEST(ConfigSave, AFailedLastStepNeverLeavesTheTextNowhere) {
    const std::string text = "<configure>\n</configure>\n";
    const std::string written = "<configure>\r\n</configure>\r\n";
    const std::string old = "old";
    struct Case {
        const char* what;
        bool old_file;
        MoveFaults faults;
        bool saved;
        const char* afterwards;  // what the path holds: "new", "empty" or "folder"
        bool temp_kept;
    } cases[] = {
        {"the replace removed the old file, then the move was refused", true,
         {ERROR_UNABLE_TO_MOVE_REPLACEMENT, true, ERROR_ACCESS_DENIED, MoveFaults::nothing}, true, "new", false},
        {"the replace removed the old file, then the move failed", true,
         {ERROR_UNABLE_TO_MOVE_REPLACEMENT, true, ERROR_INVALID_PARAMETER, MoveFaults::nothing}, true, "new", false},
        {"the replace removed the old file, then nothing could take the name", true,
         {ERROR_UNABLE_TO_MOVE_REPLACEMENT, true, ERROR_ACCESS_DENIED, MoveFaults::folder}, false, "folder", true},
        {"the replace removed the old file, then another program took the name and holds it", true,
         {ERROR_UNABLE_TO_MOVE_REPLACEMENT, true, ERROR_ACCESS_DENIED, MoveFaults::held_file}, false, "empty", true},
        {"the replace failed otherwise, the old file whole", true,
         {ERROR_INVALID_PARAMETER, false, 0, MoveFaults::nothing}, true, "new", false},
        {"no old file, and the move failed", false,
         {0, false, ERROR_INVALID_PARAMETER, MoveFaults::nothing}, true, "new", false},
    };
    const WholeFileWriter::Moves faulty = {&faulty_replace, &faulty_move};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::wstring cfg = dir / L"config.cfg";
        if (c.old_file) {
            ASSERT_TRUE(write_bytes(cfg, old));
        }
        g_faults = c.faults;
        EXPECT_EQ(WholeFileWriter::write(cfg, text.data(), text.size(), faulty), c.saved);
        g_faults = MoveFaults{};
        if (g_held != INVALID_HANDLE_VALUE) CloseHandle(g_held);
        g_held = INVALID_HANDLE_VALUE;
        std::string afterwards = c.afterwards;
        if (afterwards == "folder") {
            DWORD attributes = GetFileAttributesW(cfg.c_str());
            EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
        } else {
            EXPECT_EQ(read_bytes(cfg), afterwards == "new" ? written : "");
        }
        std::vector<std::wstring> names = {L"config.cfg"};
        if (c.temp_kept) {
            names.push_back(temp_name(cfg).substr(dir.path().size() + 1));
            EXPECT_EQ(read_bytes(temp_name(cfg)), written);
        }
        std::vector<std::wstring> found = names_in(dir.path());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, names);
    }
}
