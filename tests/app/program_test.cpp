// Vantorel.exe itself, started from a folder of its own with stand-in
// interpreters, driven through its windows.
#include "AppDriver.h"
#include "Configure.h"
#include "RegistryUtils.h"
#include "StringUtils.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include "../../app/resource.h"

using appdriver::Vantorel;
using testsupport::TempDir;

using appdriver::write_config;

namespace {

// The program's Default column and this file's helper both use the default value of this key.
const wchar_t* const kOpenCommandKey = L"Software\\Classes\\Python.File\\shell\\open\\command";

// These are the values written when the configuration is missing or unreadable: version 0.1, a
// description, the command line, log level 4 and no interpreters.
void expect_default_config(const std::wstring& path) {
    Configure configure;
    ASSERT_TRUE(configure.load(StringUtils::to_string(path)));
    EXPECT_EQ("0.1", configure.config.version);
    EXPECT_EQ("Config file for Vantorel", configure.config.description);
    EXPECT_EQ("cmd /k __PROMPT__", configure.config.command_line);
    EXPECT_EQ(4, configure.config.log_level);
    EXPECT_TRUE(configure.config.python.empty());
}

// The open command that makes an interpreter the per-user default.
class DefaultInterpreter {
public:
    explicit DefaultInterpreter(const std::wstring& python) {
        RegistryUtils::create_key(HKEY_CURRENT_USER, kOpenCommandKey);
        // The command is written in the same form that registering a file type writes, so the
        // program takes python as the default.
        std::wstring command = L"\"" + python + L"\" \"%1\" %*";
        RegistryUtils::write_string(HKEY_CURRENT_USER, kOpenCommandKey, L"", command.c_str(), REG_SZ);
    }
    // The whole Python.File key is deleted, including anything else that was under it.
    ~DefaultInterpreter() { RegistryUtils::delete_tree(HKEY_CURRENT_USER, L"Software\\Classes\\Python.File"); }
};

bool wait_for_count(const appdriver::RemoteList& list, int count) {
    // This polls for up to 500 × 20 ms, which is 10 s.
    for (int i = 0; i < 500; ++i) {
        if (list.item_count() == count) return true;
        Sleep(20);
    }
    return false;
}

// The tips of the main dialog's tool tip window: the tool's control id and text.
std::vector<std::pair<int, std::wstring>> tool_tips(const Vantorel& app) {
    std::vector<std::pair<int, std::wstring>> tips;
    auto windows = appdriver::top_windows(app.pid(), TOOLTIPS_CLASSW);
    // Anything other than exactly one tool tip window gives an empty list, which fails the
    // comparison in the caller.
    if (windows.size() != 1) return tips;
    HWND tip = windows[0];
    const size_t chars = 256;
    // The tool tip lives in the program's process, so the TTTOOLINFOW and a 256-character text
    // area are placed in one buffer there. The info sits at offset 0 and the text follows it.
    appdriver::RemoteBuffer remote(app.process(), sizeof(TTTOOLINFOW) + chars * sizeof(wchar_t));
    int count = static_cast<int>(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        TTTOOLINFOW info = {};
        info.cbSize = sizeof info;
        // Only cbSize is set before TTM_ENUMTOOLSW fills in the rest of the info for tool i.
        remote.write(&info, sizeof info);
        if (!SendMessageW(tip, TTM_ENUMTOOLSW, i, reinterpret_cast<LPARAM>(remote.address()))) break;
        remote.read(&info, sizeof info);
        // The enumerated info is reused with lpszText pointing at the remote text area, so that
        // TTM_GETTEXTW writes the tip there.
        info.lpszText = static_cast<wchar_t*>(remote.address(sizeof info));
        remote.write(&info, sizeof info);
        SendMessageW(tip, TTM_GETTEXTW, chars, reinterpret_cast<LPARAM>(remote.address()));
        std::wstring text(chars, L'\0');
        remote.read(&text[0], chars * sizeof(wchar_t), sizeof info);
        // Only tools identified by a window handle yield a control id. Any other tool gets -1.
        int id = (info.uFlags & TTF_IDISHWND) ? GetDlgCtrlID(reinterpret_cast<HWND>(info.uId)) : -1;
        // c_str cuts the 256-character buffer at its first null.
        tips.emplace_back(id, text.c_str());
    }
    return tips;
}

HWND focus_of(HWND window) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    // GetFocus would only see this thread, so the focus is read from the GUI thread that owns the
    // window.
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
    return info.hwndFocus;
}

}  // namespace

TEST(Program, ShowsTheInterpretersAndRunsTheDialogCommands) {
    TempDir dir;
    std::wstring py36 = testsupport::make_fake_python(dir / L"py36");
    std::wstring venv = testsupport::make_fake_python(dir / L"venv");
    testsupport::write_bytes(dir / L"venv\\activate.bat", "@echo off\r\nset \"PROMPT=(venv) %PROMPT%\"\r\n");
    std::wstring py27 = testsupport::make_fake_python(dir / L"py27", "version_text=Python 2.7.18\nbits=32\n");
    // No file is made for this interpreter, so its row shows " " as the version.
    std::wstring gone = dir / L"gone\\python.exe";
    ASSERT_TRUE(write_config(dir.path(), {py36, venv, py27, gone}));
    // py36 becomes the default for this scope, which puts the check mark in its row.
    DefaultInterpreter default_python(py36);

    Vantorel app(dir.path());
    ASSERT_TRUE(app.start());
    auto list = app.list(IDC_PYTHON_LIST);

    ASSERT_EQ(3, list.column_count());
    const std::pair<const wchar_t*, int> columns[] = {{L"Default", 50}, {L"Version", 160}, {L"Path", 320}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(columns[i].first, list.column_title(i));
        EXPECT_EQ(columns[i].second, list.column_width(i));
    }

    // The Version column shows "<version> <bits>" without "bit", and a prompt comes first followed
    // by "|".
    std::vector<std::vector<std::wstring>> expected = {
        {L"\u2713", L"3.6.1 64", py36},
        {L"", L"venv|3.6.1 64", venv},
        {L"", L"2.7.18 32", py27},
        {L"", L" ", gone},
    };
    EXPECT_EQ(expected, list.rows());
    for (const auto& row : list.rows())
        for (const auto& cell : row) EXPECT_EQ(std::wstring::npos, cell.find(L"Out of Bound"));

    const std::pair<int, const wchar_t*> buttons[] = {
        {IDC_RELOAD_CONFIG, L"Reload Config"}, {IDC_ADD, L"Add"},           {IDC_DELETE, L"Delete"},
        {IDC_SET_DEFAULT, L"Set As Default"},  {IDC_COMMAND_LINE, L"Command Line"},
    };
    for (const auto& b : buttons) EXPECT_EQ(b.second, app.item_text(b.first));
    // The label of the extension button depends on whether this CLSID key exists in
    // HKEY_CLASSES_ROOT.
    bool registered = RegistryUtils::key_exists(HKEY_CLASSES_ROOT, L"CLSID\\{5B7A1C3E-92D4-4F6B-8E10-C4A9D2E7F315}");
    EXPECT_EQ(registered ? L"Unreg. Extens." : L"Reg. Extensions", app.item_text(IDC_REG_EXTENSIONS));

    // The tip texts are compared exactly as the program has them.
    std::vector<std::pair<int, std::wstring>> tips = {
        {IDC_RELOAD_CONFIG, L"Reload configure file manually"},
        {IDC_REG_EXTENSIONS, L"Register/Register shell extensions"},
        {IDC_ADD, L"Add a new python version"},
        {IDC_DELETE, L"Delete the selected python version"},
        {IDC_SET_DEFAULT, L"Set the selected pyhton as system default"},
        {IDC_COMMAND_LINE, L"Open command line with selected evnironment"},
    };
    EXPECT_EQ(tips, tool_tips(app));

    // Selecting a row names what Set As Default will do for it.
    ASSERT_TRUE(list.select(1));
    EXPECT_EQ(L"Set As Default", app.item_text(IDC_SET_DEFAULT));
    ASSERT_TRUE(list.select(0));
    EXPECT_EQ(L"Reset Default", app.item_text(IDC_SET_DEFAULT));

    // Reload Config reads the file again; no row is selected, the label stays.
    ASSERT_TRUE(write_config(dir.path(), {venv, py27, gone}));
    ASSERT_TRUE(appdriver::send_click(app.window(), IDC_RELOAD_CONFIG));
    ASSERT_EQ(3, list.item_count());
    EXPECT_EQ(venv, list.item_text(0, 2));
    EXPECT_EQ(L"", list.item_text(0, 0));
    EXPECT_EQ(-1, list.selected());
    EXPECT_EQ(L"Reset Default", app.item_text(IDC_SET_DEFAULT));

    // Enter in the list presses the default button, Reload Config.
    ASSERT_TRUE(write_config(dir.path(), {py36, py27}));
    // With lParam TRUE, wParam is the control to focus. Focus is then polled for up to 100 × 20
    // ms, so that Enter reaches the list.
    PostMessageW(app.window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(app.item(IDC_PYTHON_LIST)), TRUE);
    for (int i = 0; i < 100 && focus_of(app.window()) != app.item(IDC_PYTHON_LIST); ++i) Sleep(20);
    ASSERT_EQ(app.item(IDC_PYTHON_LIST), focus_of(app.window()));
    PostMessageW(app.item(IDC_PYTHON_LIST), WM_KEYDOWN, VK_RETURN, 1);
    // Enter triggers Reload Config, which reads the two-entry file. py36 returns at row 0 with its
    // mark.
    ASSERT_TRUE(wait_for_count(list, 2));
    EXPECT_EQ(L"\u2713", list.item_text(0, 0));
    EXPECT_EQ(py27, list.item_text(1, 2));

    // The About entry, the last of the system menu, opens the box, modal to the dialog.
    PostMessageW(app.window(), WM_SYSCOMMAND, SC_KEYMENU, ' ');
    HWND menu = appdriver::wait_for_window(app.pid(), L"#32768", nullptr);
    ASSERT_NE(nullptr, menu);
    PostMessageW(menu, WM_KEYDOWN, VK_UP, 1);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 1);
    HWND about = appdriver::wait_for_window(app.pid(), L"#32770", L"About Vantorel");
    ASSERT_NE(nullptr, about);
    EXPECT_EQ(L"0.1", appdriver::window_text(GetDlgItem(about, IDC_VERSION_TEXT)));
    // The main dialog is disabled while the About box is open and enabled again once it closes.
    EXPECT_FALSE(IsWindowEnabled(app.window()));
    appdriver::post_click(about, IDOK);
    ASSERT_TRUE(appdriver::wait_until_gone(about));
    EXPECT_TRUE(IsWindowEnabled(app.window()));

    // Esc ends the program; nothing is written at the end.
    std::string before = testsupport::read_bytes(dir / L"config.cfg");
    PostMessageW(app.item(IDC_PYTHON_LIST), WM_KEYDOWN, VK_ESCAPE, 1);
    ASSERT_TRUE(app.wait_exit(20000));
    EXPECT_EQ(before, testsupport::read_bytes(dir / L"config.cfg"));
}

TEST(Program, CreatesAMissingConfigurationWithTheDefaults) {
    TempDir dir;
    Vantorel app(dir.path());
    ASSERT_TRUE(app.start());
    auto list = app.list(IDC_PYTHON_LIST);
    EXPECT_EQ(3, list.column_count());
    EXPECT_EQ(0, list.item_count());
    expect_default_config(dir / L"config.cfg");
    // Other system commands keep their usual handling: Close ends the program.
    PostMessageW(app.window(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(app.wait_exit(20000));
}

TEST(Program, KeepsAnUnreadableConfigurationAside) {
    TempDir dir;
    // The two rounds use a malformed file and an empty file. Each is moved aside, first to
    // .unreadable and then to .unreadable-2, and a default configuration is written in its place.
    const std::string unreadable[] = {"<configure><python>", ""};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(testsupport::write_bytes(dir / L"config.cfg", unreadable[round]));
        Vantorel app(dir.path());
        ASSERT_TRUE(app.start());
        EXPECT_EQ(0, app.list(IDC_PYTHON_LIST).item_count());
        expect_default_config(dir / L"config.cfg");
        PostMessageW(app.window(), WM_CLOSE, 0, 0);
        EXPECT_TRUE(app.wait_exit(20000));
    }
    EXPECT_EQ(unreadable[0], testsupport::read_bytes(dir / L"config.cfg.unreadable"));
    EXPECT_TRUE(testsupport::file_exists(dir / L"config.cfg.unreadable-2"));
    EXPECT_EQ(unreadable[1], testsupport::read_bytes(dir / L"config.cfg.unreadable-2"));
    EXPECT_FALSE(testsupport::file_exists(dir / L"config.cfg.unreadable-3"));

    // A file that cannot be opened (held by another program) stays as it is,
    // whether or not it could be moved; the defaults then live in memory only.
    ASSERT_TRUE(write_config(dir.path(), {dir / L"py36\\python.exe"}));
    std::string held = testsupport::read_bytes(dir / L"config.cfg");
    // A share mode of 0 blocks every other open. FILE_SHARE_DELETE allows a move but no read. In
    // both cases the program must leave the file where it is.
    for (DWORD sharing : {DWORD(0), DWORD(FILE_SHARE_DELETE)}) {
        SCOPED_TRACE(sharing);
        HANDLE lock =
            CreateFileW((dir / L"config.cfg").c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, lock);
        {
            Vantorel app(dir.path());
            EXPECT_TRUE(app.start());
            EXPECT_EQ(0, app.list(IDC_PYTHON_LIST).item_count());
            PostMessageW(app.window(), WM_CLOSE, 0, 0);
            EXPECT_TRUE(app.wait_exit(20000));
        }
        CloseHandle(lock);
        EXPECT_EQ(held, testsupport::read_bytes(dir / L"config.cfg"));
        EXPECT_FALSE(testsupport::file_exists(dir / L"config.cfg.unreadable-3"));
    }

    // Nor is one whose reads fail once it is open (an I/O error) taken for
    // a broken one.
    ASSERT_TRUE(DeleteFileW((dir / L"config.cfg").c_str()));
    // The test is skipped when the helper cannot make a file whose reads fail.
    if (!testsupport::make_read_error_file(dir / L"config.cfg")) {
        GTEST_SKIP() << "needs Wine's Unix side";
    }
    Vantorel app(dir.path());
    ASSERT_TRUE(app.start());
    EXPECT_EQ(0, app.list(IDC_PYTHON_LIST).item_count());
    PostMessageW(app.window(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(app.wait_exit(20000));
    EXPECT_FALSE(testsupport::file_exists(dir / L"config.cfg.unreadable-3"));
    // A file that fails on read is reported as unopenable, not as unreadable, which is why no
    // further copy is moved aside.
    EXPECT_EQ(ConfigFileState::unopenable, Configure().read(dir / L"config.cfg"));
}

// An activate.bat that the regex library gives up on (thousands of unclosed
// prompt definitions, from a broken script or made so on purpose) costs its
// interpreter the environment name, never the program or the other rows.
TEST(Program, AnActivateBatTheSearchGivesUpOnCostsOnlyTheEnvironmentName) {
    TempDir dir;
    std::string endless = testsupport::endless_prompt_definitions();
    std::wstring py36 = testsupport::make_fake_python(dir / L"py36");
    std::wstring first = testsupport::make_fake_python(dir / L"first");
    std::wstring second = testsupport::make_fake_python(dir / L"second", "version_text=Python 2.7.18\nbits=32\n");
    // Both scripts are given the endless definitions. The first interpreter is listed before py36,
    // so the check also shows that later rows are still read.
    ASSERT_TRUE(testsupport::write_bytes(dir / L"first\\activate.bat", endless));
    ASSERT_TRUE(testsupport::write_bytes(dir / L"second\\activate.bat", endless));
    ASSERT_TRUE(write_config(dir.path(), {first, py36}));

    Vantorel app(dir.path());
    ASSERT_TRUE(app.start());
    auto list = app.list(IDC_PYTHON_LIST);
    // The first row loses only its environment prefix. Its version and bits are still shown.
    std::vector<std::vector<std::wstring>> expected = {{L"", L"3.6.1 64", first}, {L"", L"3.6.1 64", py36}};
    EXPECT_EQ(expected, list.rows());

    // The Add dialog reads the same file, and Add reloads the whole list.
    ASSERT_TRUE(appdriver::add_through_dialog(app, second));
    expected.push_back({L"", L"2.7.18 32", second});
    EXPECT_EQ(expected, list.rows());
    Configure saved;
    ASSERT_TRUE(saved.load(dir / L"config.cfg"));
    ASSERT_EQ(3u, saved.config.python.size());
    EXPECT_EQ("2.7.18", saved.config.python[2].version);
    // The entry added through the dialog is saved with its version and an empty desc, because the
    // failed search gave no environment name.
    EXPECT_EQ("", saved.config.python[2].desc);

    ASSERT_TRUE(appdriver::send_click(app.window(), IDC_RELOAD_CONFIG));
    // Reloading reads both scripts again and gives the same rows.
    EXPECT_EQ(expected, list.rows());
    PostMessageW(app.window(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(app.wait_exit(20000));
}
