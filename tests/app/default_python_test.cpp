// The per-user default interpreter: the eight functions against the real
// registry of the current user, and Set As Default / Reset Default through
// Vantorel.exe itself. The user's own values and keys are saved before each
// test and put back after it.
#include "AppDriver.h"
#include "Configure.h"
#include "DefaultPython.h"
#include "InterpreterList.h"
#include "ScopedHandle.h"
#include "StringUtils.h"
#include "TestSupport.h"
#include "UserRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../../app/resource.h"

using testsupport::TempDir;
using testsupport::RawValue;
using testsupport::read_raw;
using testsupport::write_raw;
using testsupport::kPythonClassKeys;

using appdriver::write_config;

namespace {

// Every key path in this file is relative to HKEY_CURRENT_USER, because each helper below opens or
// creates under that root. The trailing backslash lets an extension such as ".py" or a type name
// be appended directly.
const std::wstring kClasses = L"Software\\Classes\\";
// These are the three file types that the default-setting functions write. icon_file gives
// Python.CompiledFile the pyc.ico file and gives the other two py.ico.
const wchar_t* const kTypes[] = {L"Python.CompiledFile", L"Python.File", L"Python.NoConFile"};
const wchar_t kEnvironment[] = L"Environment";

// A value as one comparable text: "absent", "sz:<text>" or "expand:<text>".
std::wstring shown(const std::wstring& key, const wchar_t* name) {
    // The result has a type prefix so that a test can tell a REG_SZ from a REG_EXPAND_SZ with the
    // same text, and a missing value from an empty one.
    RawValue v = read_raw(key, name);
    if (!v.present) return L"absent";
    // Two zero bytes are appended so that the buffer ends in a wide null even when the stored data
    // has no terminator or no bytes at all. An empty string value therefore shows as "sz:". The
    // text stops at its first null.
    v.data.resize(v.data.size() + 2, 0);
    std::wstring text(reinterpret_cast<const wchar_t*>(v.data.data()));
    if (v.type == REG_SZ) return L"sz:" + text;
    if (v.type == REG_EXPAND_SZ) return L"expand:" + text;
    // Any other type shows its number, so that an unexpected type fails every comparison with an
    // sz: or expand: text.
    return L"type " + std::to_wstring(v.type) + L":" + text;
}

// A null text builds a RawValue that is marked as not present. SetUp and the test cases use this
// to make a value absent.
void put_string(const std::wstring& key, const wchar_t* name, const wchar_t* text, DWORD type = REG_SZ) {
    RawValue v;
    v.present = text != nullptr;
    v.type = type;
    if (text) {
        const BYTE* bytes = reinterpret_cast<const BYTE*>(text);
        // The stored bytes include the terminating null. For example, L"1" becomes (1 + 1) * 2 = 4
        // bytes.
        v.data.assign(bytes, bytes + (wcslen(text) + 1) * sizeof(wchar_t));
    }
    write_raw(key, name, v);
}

// The key is opened for reading only. Any failure to open it counts as the key not existing.
bool key_exists(const std::wstring& key) {
    ScopedKey h;
    return RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, h.receive()) == ERROR_SUCCESS;
}

// A key's value names and, each followed by a backslash, its subkeys, sorted.
std::vector<std::wstring> contents(const std::wstring& key) {
    // A key that cannot be opened gives an empty list, the same as an existing key that holds
    // nothing.
    std::vector<std::wstring> names;
    ScopedKey h;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, h.receive()) != ERROR_SUCCESS) return names;
    wchar_t name[256];
    // The size is reset before each call because RegEnumValueW and RegEnumKeyExW overwrite it with
    // the length of the name. The loop ends at the first error, which includes a name that does
    // not fit in 256 characters.
    for (DWORD i = 0;; ++i) {
        DWORD size = 256;
        if (RegEnumValueW(h.get(), i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.push_back(name);
    }
    for (DWORD i = 0;; ++i) {
        DWORD size = 256;
        if (RegEnumKeyExW(h.get(), i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        // The appended backslash keeps a subkey "X" apart from a value "X". The unnamed default
        // value appears as "" and sorts first.
        names.push_back(std::wstring(name) + L"\\");
    }
    // Sorting makes the comparisons independent of the order in which the registry enumerates
    // names.
    std::sort(names.begin(), names.end());
    return names;
}

void make_key(const std::wstring& key) {
    ScopedKey h;
    // This creates any missing parent keys as well. Its result is ignored, and the handle is
    // closed when h goes out of scope.
    RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, h.receive(), nullptr);
}

void delete_class_keys() {
    // Each listed key is removed together with all its subkeys. A key that is already missing is
    // not an error here, because the result is ignored.
    for (const wchar_t* k : kPythonClassKeys) RegDeleteTreeW(HKEY_CURRENT_USER, (kClasses + k).c_str());
}

// An interpreter folder with python.exe and, when asked, the icon files and
// the IDLE script.
struct Layout {
    // Each field says whether DLLs\py.ico, DLLs\pyc.ico and Lib\idlelib\idle.pyw are written.
    bool py_ico, pyc_ico, idle;
};

// The DLLs and idlelib folders are always created and only the files are optional, so the tests
// show that registration looks for the files and not the folders. The function returns the path of
// python.exe inside dir.
std::wstring make_interpreter(const std::wstring& dir, Layout layout, const std::string& behaviour = "") {
    std::wstring python = testsupport::make_fake_python(dir, behaviour);
    testsupport::make_dirs(dir + L"\\DLLs");
    testsupport::make_dirs(dir + L"\\Lib\\idlelib");
    if (layout.py_ico) testsupport::write_bytes(dir + L"\\DLLs\\py.ico", "icon");
    if (layout.pyc_ico) testsupport::write_bytes(dir + L"\\DLLs\\pyc.ico", "icon");
    if (layout.idle) testsupport::write_bytes(dir + L"\\Lib\\idlelib\\idle.pyw", "# idle");
    return python;
}

// sub must begin with a backslash, as every constant below it does.
std::wstring type_key(const wchar_t* type, const wchar_t* sub = L"") { return kClasses + type + sub; }
const wchar_t kIcon[] = L"\\DefaultIcon";
// kIdleVerb is the verb key and kIdle is its command subkey. The tests check them separately
// because registering without idle.pyw removes the command but leaves a verb key that already
// exists.
const wchar_t kIdleVerb[] = L"\\shell\\Edit with IDLE";
const wchar_t kIdle[] = L"\\shell\\Edit with IDLE\\command";
const wchar_t kOpen[] = L"\\shell\\open\\command";

const wchar_t* icon_file(const wchar_t* type) {
    return std::wstring(type) == L"Python.CompiledFile" ? L"\\DLLs\\pyc.ico" : L"\\DLLs\\py.ico";
}

// This is the expected open command in the form that shown returns. For a folder C:\P it gives
// sz:"C:\P\python.exe" "%1" %*.
std::wstring open_command(const std::wstring& dir) { return L"sz:\"" + dir + L"\\python.exe\" \"%1\" %*"; }
std::wstring idle_command(const std::wstring& dir) {
    // The IDLE command runs pythonw.exe from the same folder and passes it the idle.pyw script
    // with -e and the file.
    return L"sz:\"" + dir + L"\\pythonw.exe\" \"" + dir + L"\\Lib\\idlelib\\idle.pyw\" -e \"%1\"";
}

void expect_extensions_written() {
    EXPECT_EQ(L"sz:Python.File", shown(kClasses + L".py", L""));
    EXPECT_EQ(L"sz:text/plain", shown(kClasses + L".py", L"Content Type"));
    EXPECT_EQ(L"sz:Python.CompiledFile", shown(kClasses + L".pyc", L""));
    // .pyc and .pyo carry no Content Type, while .py and .pyw are text/plain.
    EXPECT_EQ(L"absent", shown(kClasses + L".pyc", L"Content Type"));
    EXPECT_EQ(L"sz:Python.CompiledFile", shown(kClasses + L".pyo", L""));
    EXPECT_EQ(L"absent", shown(kClasses + L".pyo", L"Content Type"));
    EXPECT_EQ(L"sz:Python.NoConFile", shown(kClasses + L".pyw", L""));
    EXPECT_EQ(L"sz:text/plain", shown(kClasses + L".pyw", L"Content Type"));
}

// All three types name the interpreter in dir; icons and IDLE as the folder has them.
void expect_types_written(const std::wstring& dir, bool files) {
    for (const wchar_t* type : kTypes) {
        SCOPED_TRACE(testsupport::narrow_utf8(type));
        std::wstring icon = dir + icon_file(type);
        // When files is false, both the icon value and the IDLE command must be absent for every
        // type.
        EXPECT_EQ(files ? L"sz:" + icon : L"absent", shown(type_key(type, kIcon), L""));
        EXPECT_EQ(files ? idle_command(dir) : L"absent", shown(type_key(type, kIdle), L""));
        EXPECT_EQ(open_command(dir), shown(type_key(type, kOpen), L""));
    }
}

// The interpreter in dir spelled otherwise than the open command names it:
// the file name in capitals, the folder in lower case, a slash before the name.
std::vector<std::wstring> other_spellings(const std::wstring& dir) {
    std::wstring lower = dir;
    // CharLowerW lowers the copy in place. dir must not be empty, because of &lower[0]. None of
    // the three spellings is equal to the path that the open command names.
    CharLowerW(&lower[0]);
    return {dir + L"\\PYTHON.EXE", lower + L"\\python.exe", dir + L"/python.exe"};
}

void expect_nothing_left() {
    for (const wchar_t* k : kPythonClassKeys) EXPECT_FALSE(key_exists(kClasses + k)) << testsupport::narrow_utf8(k);
    // This states the state that a full reset must leave behind: no Python class key and no
    // PYTHON_PATH value.
    EXPECT_EQ(L"absent", shown(kEnvironment, L"PYTHON_PATH"));
}

class DefaultPython : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test therefore starts with no Python class keys and no PYTHON_PATH, whatever the
        // user had.
        delete_class_keys();
        put_string(kEnvironment, L"PYTHON_PATH", nullptr);
    }
    // As a member, saved is constructed before SetUp runs and destroyed after the test ends. It
    // therefore brackets every change that SetUp and the test make.
    testsupport::SavedUserRegistry saved{L"Software\\VantorelTestSaved"};
    TempDir dir;
};

}  // namespace

TEST_F(DefaultPython, SettingPutsTheReferenceInFrontOfPathOnlyWhenItIsMissing) {
    struct Case {
        const wchar_t* before;  // null: no PATH value
        DWORD type;
        const wchar_t* after;
    } cases[] = {
        {nullptr, REG_SZ, L"expand:%PYTHON_PATH%;"},
        {L"", REG_SZ, L"expand:%PYTHON_PATH%;"},
        {L"C:\\bin;D:\\tools", REG_SZ, L"expand:%PYTHON_PATH%;C:\\bin;D:\\tools"},
        {L"%SystemRoot%\\x", REG_EXPAND_SZ, L"expand:%PYTHON_PATH%;%SystemRoot%\\x"},
        // Already referred to somewhere: left as it is, type included.
        {L"%PYTHON_PATH%;C:\\bin", REG_EXPAND_SZ, L"expand:%PYTHON_PATH%;C:\\bin"},
        {L"C:\\bin;%PYTHON_PATH%;D:\\tools", REG_SZ, L"sz:C:\\bin;%PYTHON_PATH%;D:\\tools"},
        // The search is exact: other letter case or no semicolon is no reference.
        {L"%python_path%;C:\\bin", REG_SZ, L"expand:%PYTHON_PATH%;%python_path%;C:\\bin"},
        {L"C:\\bin;%PYTHON_PATH%", REG_SZ, L"expand:%PYTHON_PATH%;C:\\bin;%PYTHON_PATH%"},
    };
    // Each case writes both PATH and PYTHON_PATH again first, so no case depends on the ones
    // before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(testsupport::narrow_utf8(c.before ? c.before : L"(none)"));
        put_string(kEnvironment, L"PATH", c.before, c.type);
        // An earlier PYTHON_PATH is replaced, not extended.
        put_string(kEnvironment, L"PYTHON_PATH", L"C:\\Earlier;C:\\Earlier\\Scripts;");
        EXPECT_TRUE(set_python_environment(L"C:\\Py 36\\python.exe"));
        // Adding the reference also turns a REG_SZ PATH into REG_EXPAND_SZ, so that %PYTHON_PATH%
        // gets expanded. A PATH that already holds the reference keeps both its text and its type.
        EXPECT_EQ(c.after, shown(kEnvironment, L"PATH"));
        // PYTHON_PATH is the interpreter's folder followed by its Scripts folder, each ending in a
        // semicolon. For example, C:\Py 36\python.exe gives C:\Py 36;C:\Py 36\Scripts;.
        EXPECT_EQ(L"sz:C:\\Py 36;C:\\Py 36\\Scripts;", shown(kEnvironment, L"PYTHON_PATH"));
    }
    // A forward slash separates the folder as well.
    EXPECT_TRUE(set_python_environment(L"D:/py/python.exe"));
    // The folder keeps its forward slash, and Scripts is joined to it with a backslash.
    EXPECT_EQ(L"sz:D:/py;D:/py\\Scripts;", shown(kEnvironment, L"PYTHON_PATH"));
}

TEST_F(DefaultPython, RemovingTakesEveryReferenceOutOfPathAndDeletesPythonPath) {
    struct Case {
        const wchar_t* before;
        DWORD type;
        bool python_path;
        const wchar_t* after;
    } cases[] = {
        {L"%PYTHON_PATH%;C:\\bin", REG_EXPAND_SZ, true, L"expand:C:\\bin"},
        {L"%PYTHON_PATH%;", REG_EXPAND_SZ, true, L"expand:"},
        {L"a;%PYTHON_PATH%;b;%PYTHON_PATH%;%PYTHON_PATH%;", REG_SZ, false, L"expand:a;b;"},
        {L"C:\\bin", REG_SZ, true, L"sz:C:\\bin"},
        {L"%python_path%;C:\\bin", REG_SZ, true, L"sz:%python_path%;C:\\bin"},
        {nullptr, REG_SZ, true, L"absent"},
    };
    // Every exact occurrence of "%PYTHON_PATH%;" is removed. When anything is removed, the value
    // is written back as REG_EXPAND_SZ, even if it was REG_SZ before. When nothing matches, the
    // type stays. For example, "a;%PYTHON_PATH%;b;%PYTHON_PATH%;%PYTHON_PATH%;" as sz becomes
    // "expand:a;b;".
    for (const Case& c : cases) {
        SCOPED_TRACE(testsupport::narrow_utf8(c.before ? c.before : L"(none)"));
        put_string(kEnvironment, L"PATH", c.before, c.type);
        // PYTHON_PATH is deleted whether or not it existed, and the interpreter path that is
        // passed in is not compared with it.
        put_string(kEnvironment, L"PYTHON_PATH", c.python_path ? L"C:\\Py;C:\\Py\\Scripts;" : nullptr);
        EXPECT_TRUE(remove_python_environment(L"C:\\Other\\python.exe"));
        EXPECT_EQ(c.after, shown(kEnvironment, L"PATH"));
        EXPECT_EQ(L"absent", shown(kEnvironment, L"PYTHON_PATH"));
    }
}

namespace {

// The window procedure has no other place to put what it sees, so this global collects one
// "wParam:text" entry per WM_SETTINGCHANGE.
std::vector<std::wstring> g_setting_changes;

LRESULT CALLBACK record_setting_change(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTINGCHANGE)
        g_setting_changes.push_back(std::to_wstring(wParam) + L":" +
                                    (lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"(null)"));
    // Every message is still passed on, which window creation needs.
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

TEST_F(DefaultPython, BothEnvironmentChangesAreBroadcast) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = record_setting_change;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VtlSettingChangeListener";
    RegisterClassW(&wc);
    // The listener is a top-level popup window owned by this thread, so it can receive a
    // broadcast. The checks that follow each call expect the message to have been delivered by the
    // time the call returns.
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    ASSERT_NE(nullptr, window);
    g_setting_changes.clear();
    set_python_environment(L"C:\\Py36\\python.exe");
    // Each environment call sends one change with wParam 0 and the text "Environment".
    EXPECT_EQ(std::vector<std::wstring>{L"0:Environment"}, g_setting_changes);
    remove_python_environment(L"C:\\Py36\\python.exe");
    EXPECT_EQ((std::vector<std::wstring>{L"0:Environment", L"0:Environment"}), g_setting_changes);
    g_setting_changes.clear();
    register_file_type(dir / L"py\\python.exe", L"Python.File");
    // Registering a file type broadcasts nothing.
    EXPECT_TRUE(g_setting_changes.empty());
    DestroyWindow(window);
}

TEST_F(DefaultPython, ExtensionKeys) {
    // The .py key starts with a subkey, a foreign default value and an extra value, so the test
    // can show what registering replaces and what it leaves.
    make_key(kClasses + L".py\\ShellNew");
    put_string(kClasses + L".py", L"", L"OtherType");
    put_string(kClasses + L".py", L"Kept", L"1");
    EXPECT_TRUE(register_file_extension(kClasses + L".py", L"Python.File", L"text/plain"));
    // An empty content type writes no Content Type value.
    EXPECT_TRUE(register_file_extension(kClasses + L".pyc", L"Python.CompiledFile", L""));
    EXPECT_EQ(L"sz:Python.File", shown(kClasses + L".py", L""));
    EXPECT_EQ(L"sz:text/plain", shown(kClasses + L".py", L"Content Type"));
    EXPECT_EQ(L"sz:1", shown(kClasses + L".py", L"Kept"));
    EXPECT_EQ(L"sz:Python.CompiledFile", shown(kClasses + L".pyc", L""));
    EXPECT_EQ(L"absent", shown(kClasses + L".pyc", L"Content Type"));

    // Only what registering writes goes; the key stays for what others keep in it.
    EXPECT_TRUE(unregister_file_extension(kClasses + L".py", L"Python.File", L"text/plain"));
    // Unregistering removes the default value and Content Type, and keeps the Kept value and the
    // ShellNew subkey.
    EXPECT_EQ((std::vector<std::wstring>{L"Kept", L"ShellNew\\"}), contents(kClasses + L".py"));
    // A key left empty goes, and a Content Type that registering never writes
    // stays; a missing key is no failure.
    EXPECT_TRUE(unregister_file_extension(kClasses + L".pyc", L"Python.CompiledFile", L""));
    // The .pyc key held only what registering wrote, so the key itself is deleted.
    EXPECT_FALSE(key_exists(kClasses + L".pyc"));
    make_key(kClasses + L".pyw");
    put_string(kClasses + L".pyw", L"", L"Python.NoConFile");
    put_string(kClasses + L".pyw", L"Content Type", L"application/x-other");
    EXPECT_TRUE(unregister_file_extension(kClasses + L".pyw", L"Python.NoConFile", L""));
    // With an empty content type, an existing Content Type is left alone, and the key stays
    // because it still holds that value.
    EXPECT_EQ((std::vector<std::wstring>{L"Content Type"}), contents(kClasses + L".pyw"));
    // Unregistering from a missing key returns true and creates nothing.
    EXPECT_TRUE(unregister_file_extension(kClasses + L".pyo", L"", L""));
    EXPECT_FALSE(key_exists(kClasses + L".pyo"));
}

TEST_F(DefaultPython, FileTypeKeysFollowTheFilesInTheInterpretersFolder) {
    struct Case {
        Layout layout;
        const wchar_t* type;
        const wchar_t* icon;  // null: the earlier DefaultIcon stays
        bool idle;
    } cases[] = {
        {{true, true, true}, L"Python.File", L"\\DLLs\\py.ico", true},
        {{true, true, true}, L"Python.CompiledFile", L"\\DLLs\\pyc.ico", true},
        {{true, true, true}, L"Python.NoConFile", L"\\DLLs\\py.ico", true},
        {{true, false, false}, L"Python.CompiledFile", nullptr, false},
        {{false, true, false}, L"Python.File", nullptr, false},
        {{false, false, false}, L"Python.NoConFile", nullptr, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // Each case gets its own folder, case0 to case5, so files from one layout never reach the
        // next.
        std::wstring folder = dir / (L"case" + std::to_wstring(n++));
        std::wstring python = make_interpreter(folder, c.layout);
        // The type key is cleared and then given an earlier icon and IDLE command, so each case
        // shows exactly what registering overwrites.
        RegDeleteTreeW(HKEY_CURRENT_USER, type_key(c.type).c_str());
        make_key(type_key(c.type, kIcon));
        put_string(type_key(c.type, kIcon), L"", L"C:\\Earlier\\DLLs\\py.ico");
        make_key(type_key(c.type, kIdle));
        put_string(type_key(c.type, kIdle), L"", L"earlier idle");

        EXPECT_TRUE(register_file_type(python, c.type));
        // The icon is replaced only when the folder has the file that matches the type. In case 3,
        // py.ico exists but Python.CompiledFile needs pyc.ico, so the earlier icon stays.
        std::wstring icon = c.icon ? folder + c.icon : L"C:\\Earlier\\DLLs\\py.ico";
        EXPECT_EQ(L"sz:" + icon, shown(type_key(c.type, kIcon), L""));
        if (c.idle) {
            EXPECT_EQ(idle_command(folder), shown(type_key(c.type, kIdle), L""));
        } else {
            // Without idle.pyw, the earlier command subkey is deleted while the verb key above it
            // survives.
            EXPECT_FALSE(key_exists(type_key(c.type, kIdle)));
            EXPECT_TRUE(key_exists(type_key(c.type, kIdleVerb)));
        }
        EXPECT_EQ(open_command(folder), shown(type_key(c.type, kOpen), L""));

        EXPECT_TRUE(unregister_file_type(python, c.type));
        // Unregistering removes the whole type key, including the icon and IDLE values that were
        // planted before.
        EXPECT_FALSE(key_exists(type_key(c.type)));
    }
    // Keys are created as needed; nothing else is.
    std::wstring bare = make_interpreter(dir / L"bare", {false, false, false});
    EXPECT_TRUE(register_file_type(bare, L"Python.File"));
    EXPECT_FALSE(key_exists(type_key(L"Python.File", kIcon)));
    EXPECT_FALSE(key_exists(type_key(L"Python.File", kIdleVerb)));
    EXPECT_EQ(open_command(dir / L"bare"), shown(type_key(L"Python.File", kOpen), L""));
    // Unregistering a type whose key is missing, with an empty interpreter path, still returns
    // true.
    EXPECT_TRUE(unregister_file_type(L"", L"Python.CompiledFile"));
}

TEST_F(DefaultPython, SetThenSetAnotherThenReset) {
    std::wstring full_dir = dir / L"py36";
    std::wstring bare_dir = dir / L"py27";
    std::wstring full = make_interpreter(full_dir, {true, true, true});
    std::wstring bare = make_interpreter(bare_dir, {false, false, false});
    put_string(kEnvironment, L"PATH", L"C:\\bin", REG_SZ);

    EXPECT_TRUE(set_default_python(full));
    // The first default adds the reference in front of the REG_SZ PATH and turns PATH into an
    // expand string.
    EXPECT_EQ(L"expand:%PYTHON_PATH%;C:\\bin", shown(kEnvironment, L"PATH"));
    EXPECT_EQ(L"sz:" + full_dir + L";" + full_dir + L"\\Scripts;", shown(kEnvironment, L"PYTHON_PATH"));
    expect_extensions_written();
    expect_types_written(full_dir, true);
    EXPECT_TRUE(is_default_python(full));
    EXPECT_FALSE(is_default_python(bare));
    for (const std::wstring& spelling : other_spellings(full_dir))
        EXPECT_FALSE(is_default_python(spelling)) << testsupport::narrow_utf8(spelling);

    // The second overwrites what it has files for; PATH stays as it is.
    EXPECT_TRUE(set_default_python(bare));
    EXPECT_EQ(L"expand:%PYTHON_PATH%;C:\\bin", shown(kEnvironment, L"PATH"));
    EXPECT_EQ(L"sz:" + bare_dir + L";" + bare_dir + L"\\Scripts;", shown(kEnvironment, L"PYTHON_PATH"));
    expect_extensions_written();
    for (const wchar_t* type : kTypes) {
        // The second interpreter has no icon files, so the icons still point into the first
        // interpreter's folder. Without idle.pyw, its IDLE command is removed. The open command
        // names the second interpreter.
        EXPECT_EQ(L"sz:" + full_dir + icon_file(type), shown(type_key(type, kIcon), L""));
        EXPECT_FALSE(key_exists(type_key(type, kIdle)));
        EXPECT_EQ(open_command(bare_dir), shown(type_key(type, kOpen), L""));
    }
    EXPECT_TRUE(is_default_python(bare));
    EXPECT_FALSE(is_default_python(full));

    // Resetting removes the default whatever interpreter it names.
    EXPECT_TRUE(reset_default_python(full));
    // Only the reference is taken out of PATH, and the rest of PATH keeps the expand type.
    EXPECT_EQ(L"expand:C:\\bin", shown(kEnvironment, L"PATH"));
    expect_nothing_left();
    EXPECT_FALSE(is_default_python(bare));
}

namespace {

std::vector<std::wstring> marks(const appdriver::RemoteList& list) {
    std::vector<std::wstring> cells;
    // Column 0 is the Default column. Each cell is either empty or a check mark.
    for (int i = 0; i < list.item_count(); ++i) cells.push_back(list.item_text(i, 0));
    return cells;
}

}  // namespace

TEST_F(DefaultPython, SetAsDefaultAndResetDefaultInTheProgram) {
    std::wstring full_dir = dir / L"py36";
    std::wstring full = make_interpreter(full_dir, {true, true, true});
    // This second interpreter has its own version text, so its row differs from the one that is
    // set as default.
    std::wstring other =
        make_interpreter(dir / L"py27", {false, false, false}, "version_text=Python 2.7.18\nbits=32\n");
    // Rows 2 to 4 name the same interpreter spelled otherwise: never marked.
    std::vector<std::wstring> entries = {other, full};
    for (const std::wstring& spelling : other_spellings(full_dir)) entries.push_back(spelling);
    ASSERT_TRUE(write_config(dir.path(), entries));
    put_string(kEnvironment, L"PATH", L"C:\\tools", REG_SZ);
    // Only row 1, the interpreter named exactly as the open command names it, may carry the check
    // mark.
    const std::vector<std::wstring> unmarked(5, L""), marked = {L"", L"\u2713", L"", L"", L""};

    appdriver::Vantorel app(dir.path());
    ASSERT_TRUE(app.start());
    auto list = app.list(IDC_PYTHON_LIST);
    EXPECT_EQ(unmarked, marks(list));

    // The click is posted, not sent, so that this thread stays free to find and dismiss the
    // message box the click opens.
    appdriver::post_click(app.window(), IDC_SET_DEFAULT);
    HWND box = appdriver::wait_for_message_box(app.pid());
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(L"Select a item first!", appdriver::message_box_text(box));
    appdriver::post_click(box, IDOK);
    ASSERT_TRUE(appdriver::wait_until_gone(box));
    // Pressing the button with no row selected writes nothing to the registry.
    expect_nothing_left();

    ASSERT_TRUE(list.select(1));
    EXPECT_EQ(L"Set As Default", app.item_text(IDC_SET_DEFAULT));
    // After this click, the registry checks follow at once, without any waiting.
    ASSERT_TRUE(appdriver::send_click(app.window(), IDC_SET_DEFAULT));
    EXPECT_EQ(L"expand:%PYTHON_PATH%;C:\\tools", shown(kEnvironment, L"PATH"));
    EXPECT_EQ(L"sz:" + full_dir + L";" + full_dir + L"\\Scripts;", shown(kEnvironment, L"PYTHON_PATH"));
    expect_extensions_written();
    expect_types_written(full_dir, true);
    EXPECT_EQ(marked, marks(list));
    // Setting the default also clears the selection.
    EXPECT_EQ(-1, list.selected());
    ASSERT_TRUE(list.select(1));
    // The button label follows the selected row: it reads Reset Default on the marked row and Set
    // As Default on any other row.
    EXPECT_EQ(L"Reset Default", app.item_text(IDC_SET_DEFAULT));
    ASSERT_TRUE(list.select(0));
    EXPECT_EQ(L"Set As Default", app.item_text(IDC_SET_DEFAULT));

    // On the marked row the command undoes the default.
    ASSERT_TRUE(list.select(1));
    ASSERT_TRUE(appdriver::send_click(app.window(), IDC_SET_DEFAULT));
    EXPECT_EQ(L"expand:C:\\tools", shown(kEnvironment, L"PATH"));
    expect_nothing_left();
    EXPECT_EQ(unmarked, marks(list));
    ASSERT_TRUE(list.select(1));
    EXPECT_EQ(L"Set As Default", app.item_text(IDC_SET_DEFAULT));
}

TEST_F(DefaultPython, ResetDefaultInTheProgramKeepsWhatOtherProgramsWrote) {
    const struct {
        const wchar_t* key;
        const wchar_t* name;
        const wchar_t* text;
    } others[] = {
        {L".py\\OpenWithProgids", L"Editor.py", L""},
        {L"Python.File\\shell\\other verb\\command", L"", L"\"C:\\Editor\\editor.exe\" \"%1\""},
    };
    for (const auto& o : others) {
        make_key(kClasses + o.key);
        put_string(kClasses + o.key, o.name, o.text);
    }
    std::wstring py_dir = dir / L"py36";
    ASSERT_TRUE(write_config(dir.path(), {make_interpreter(py_dir, {true, true, true})}));

    appdriver::Vantorel app(dir.path());
    ASSERT_TRUE(app.start());
    auto list = app.list(IDC_PYTHON_LIST);
    ASSERT_TRUE(list.select(0));
    ASSERT_TRUE(appdriver::send_click(app.window(), IDC_SET_DEFAULT));
    expect_extensions_written();
    expect_types_written(py_dir, true);
    EXPECT_EQ(std::vector<std::wstring>{L"\u2713"}, marks(list));

    ASSERT_TRUE(list.select(0));
    ASSERT_TRUE(appdriver::send_click(app.window(), IDC_SET_DEFAULT));
    EXPECT_EQ(std::vector<std::wstring>{L""}, marks(list));
    EXPECT_EQ(L"absent", shown(kEnvironment, L"PYTHON_PATH"));
    for (const auto& o : others) EXPECT_EQ(L"sz:" + std::wstring(o.text), shown(kClasses + o.key, o.name));
    // Everything Set As Default wrote is gone, and every key that held nothing else.
    EXPECT_EQ(std::vector<std::wstring>{L"OpenWithProgids\\"}, contents(kClasses + L".py"));
    // Python.File keeps shell only because the other program's verb is under it. The open command,
    // the IDLE verb and DefaultIcon are all removed.
    EXPECT_EQ(std::vector<std::wstring>{L"shell\\"}, contents(type_key(L"Python.File")));
    EXPECT_EQ(std::vector<std::wstring>{L"other verb\\"}, contents(type_key(L"Python.File", L"\\shell")));
    // These keys held only what Set As Default wrote, so each one is deleted entirely.
    for (const wchar_t* k : {L".pyc", L".pyo", L".pyw", L"Python.CompiledFile", L"Python.NoConFile"})
        EXPECT_FALSE(key_exists(kClasses + k)) << testsupport::narrow_utf8(k);
}
