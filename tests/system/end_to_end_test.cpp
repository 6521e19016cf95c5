// The whole system the way a user meets it: Vantorel.exe and the extension in
// one folder, as scripts/run places them. An interpreter added through the
// program's dialogs, made the default, the extension registered through the
// program; then Explorer's part, played by this test: the handler created
// through the registration for a folder background, its "Python here" entries
// chosen; and at last, in a new start of the program, the extension
// unregistered and the default undone. The user's registry is put back.
#include "AppDriver.h"
#include "Configure.h"
#include "RegistryUtils.h"
#include "ScopedHandle.h"
#include "ShellHost.h"
#include "StringUtils.h"
#include "TestSupport.h"
#include "UserRegistry.h"

#include <gtest/gtest.h>

#include <memory>

#include "../../app/resource.h"

using appdriver::Vantorel;
using appdriver::settle;
using appdriver::add_through_dialog;
using testsupport::Record;
using testsupport::TempDir;

using testsupport::wait_until;

namespace {

using shellhost::Com;
using shellhost::kClassKey;
using shellhost::kHandlerKeys;
const wchar_t kClasses[] = L"Software\\Classes\\";
const wchar_t kEnvironment[] = L"Environment";
const UINT kFirst = 100, kLast = 0x7FFF;

using shellhost::registered;
using shellhost::registered_server;

// Explorer's right-click on a folder's background: a handler created through
// the registration, initialised with the folder alone, asked for its menu.
class BackgroundMenu {
public:
    explicit BackgroundMenu(const std::wstring& folder) : menu_(CreatePopupMenu()) {
        if (FAILED(CoCreateInstance(shellhost::CLSID_ExtensionsShellEx, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IShellExtInit, init_.out())) ||
            FAILED(init_->QueryInterface(IID_IContextMenu, handler_.out())))
            return;
        shellhost::Pidl pidl(folder);
        if (FAILED(init_->Initialize(pidl.get(), nullptr, nullptr))) return;
        result_ = handler_->QueryContextMenu(menu_.get(), 0, kFirst, kLast, CMF_NORMAL);
    }
    HRESULT result() const { return result_; }
    // The entries of the submenu, or nothing when the menu has no "Python here".
    std::vector<shellhost::MenuItem> entries() const {
        std::vector<shellhost::MenuItem> top = shellhost::read_menu(menu_.get());
        if (top.size() != 1 || top[0].text != L"Python here" || !top[0].submenu) return {};
        return shellhost::read_menu(top[0].submenu);
    }
    HRESULT choose(const shellhost::MenuItem& item) {
        CMINVOKECOMMANDINFO info = {};
        info.cbSize = sizeof info;
        info.lpVerb = MAKEINTRESOURCEA(item.id - kFirst);
        info.nShow = SW_SHOWNORMAL;
        return handler_->InvokeCommand(&info);
    }

private:
    Com<IShellExtInit> init_;
    Com<IContextMenu> handler_;
    ScopedMenu menu_;
    HRESULT result_ = E_FAIL;
};

// A visible Vantorel main window of another process than `except`.
HWND other_vantorel_window(DWORD except) {
    struct Search {
        DWORD except;
        HWND found;
    } search = {except, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            Search& s = *reinterpret_cast<Search*>(param);
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            wchar_t name[16] = {};
            GetClassNameW(window, name, 16);
            if (pid == s.except || !IsWindowVisible(window) || lstrcmpW(name, L"#32770") != 0 ||
                appdriver::window_text(window) != L"Vantorel")
                return TRUE;
            s.found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A process this test did not start but has to end: ended by force unless it
// has ended by itself.
class Stray {
public:
    explicit Stray(HWND window) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        process_.reset(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
    }
    ~Stray() {
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) TerminateProcess(process_.get(), 1);
    }
    bool wait_exit(DWORD timeout_ms) const {
        return process_ && WaitForSingleObject(process_.get(), timeout_ms) == WAIT_OBJECT_0;
    }

private:
    ScopedHandleW process_;
};

// Clicks a button of the main window and answers the message box it shows.
std::wstring click_and_answer(const Vantorel& app, int id) {
    appdriver::post_click(app.window(), id);
    HWND box = appdriver::wait_for_message_box(app.pid(), 60000);
    if (!box) return L"(no message box)";
    std::wstring text = appdriver::message_box_text(box);
    appdriver::post_click(box, IDOK);
    appdriver::wait_until_gone(box);
    settle(app);
    return text;
}

bool close_and_wait(Vantorel& app) {
    PostMessageW(app.window(), WM_CLOSE, 0, 0);
    return app.wait_exit(20000);
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(registered()) << "the extension was registered before the test"; }
    void TearDown() override {
        if (registered()) shellhost::regsvr32(registered_server(), true);
        EXPECT_FALSE(registered());
    }
    TempDir dir;
    testsupport::SavedUserRegistry saved{L"Software\\VantorelSystemTestSaved"};
};

}  // namespace

TEST_F(EndToEnd, AddDefaultRegisterRightClickUnregister) {
    const std::wstring dist = dir / L"dist";
    const std::wstring work = dir / L"work";
    const std::wstring python_dir = dir / L"Python36";
    const std::wstring console = dir / L"console\\recorder.exe";
    const std::wstring library = dist + L"\\VTLShellExtensions-x64.dll";
    ASSERT_TRUE(testsupport::copy_from_bin(L"VTLShellExtensions-x64.dll", library));
    ASSERT_TRUE(testsupport::make_dirs(work));
    ASSERT_TRUE(testsupport::make_dirs(python_dir));
    const std::wstring python = testsupport::make_fake_python(python_dir);
    ASSERT_TRUE(testsupport::copy_from_bin(L"recorder.exe", console));
    const std::wstring config = dist + L"\\config.cfg";
    const std::wstring folders = python_dir + L";" + python_dir + L"\\Scripts;";

    {
        Vantorel app(dist);
        ASSERT_FALSE(testsupport::file_exists(config));
        ASSERT_TRUE(app.start());
        EXPECT_TRUE(testsupport::file_exists(config));
        auto list = app.list(IDC_PYTHON_LIST);
        EXPECT_EQ(0, list.item_count());
        EXPECT_EQ(L"Reg. Extensions", app.item_text(IDC_REG_EXTENSIONS));

        ASSERT_TRUE(add_through_dialog(app, python));
        ASSERT_EQ(1, list.item_count());
        EXPECT_EQ((std::vector<std::wstring>{L"", L"3.6.1 64", python}), list.rows()[0]);

        ASSERT_TRUE(list.select(0));
        EXPECT_EQ(L"Set As Default", app.item_text(IDC_SET_DEFAULT));
        ASSERT_TRUE(appdriver::send_click(app.window(), IDC_SET_DEFAULT));
        EXPECT_EQ(L"\u2713", list.item_text(0, 0));
        EXPECT_EQ(folders, RegistryUtils::read_string(HKEY_CURRENT_USER, kEnvironment, L"PYTHON_PATH"));

        EXPECT_EQ(L"Register Shell Extensions success!", click_and_answer(app, IDC_REG_EXTENSIONS));
        EXPECT_EQ(L"Unreg. Extens.", app.item_text(IDC_REG_EXTENSIONS));
        EXPECT_EQ(library, registered_server());

        // As a user could: the console command made a recorder, since the
        // default "cmd /k" would open a real console.
        Configure configure;
        ASSERT_TRUE(configure.load(config));
        EXPECT_EQ("cmd /k __PROMPT__", configure.config.command_line);
        configure.config.command_line = "\"" + StringUtils::to_string(console) + "\" /k __PROMPT__";
        ASSERT_TRUE(configure.save(StringUtils::to_string(config)));

        // Explorer's part.
        HWND second = nullptr;
        {
            shellhost::Apartment apartment;
            BackgroundMenu menu(work);
            ASSERT_EQ(static_cast<HRESULT>(4), menu.result());
            EXPECT_NE(nullptr, GetModuleHandleW(library.c_str())) << "created through the registration";
            std::vector<shellhost::MenuItem> entries = menu.entries();
            ASSERT_EQ(2u, entries.size());
            EXPECT_EQ(L"Python 3.6.1 64", entries[0].text);
            EXPECT_EQ(L"Open Vantorel", entries[1].text);

            EXPECT_EQ(S_OK, menu.choose(entries[0]));
            std::wstring records_file = dir / L"console\\record.txt";
            ASSERT_TRUE(wait_until([&] { return testsupport::read_records(records_file).size() == 1; }));
            Record r = testsupport::read_records(records_file)[0];
            EXPECT_EQ(0, _wcsicmp(work.c_str(), testsupport::widen_utf8(r["cwd"]).c_str())) << r["cwd"];
            EXPECT_EQ(0u, testsupport::widen_utf8(r["PATH"]).find(folders)) << r["PATH"];
            EXPECT_NE(std::string::npos, r["cmdline"].find("/k set PROMPT=(3.6.1 64) %PROMPT%")) << r["cmdline"];

            EXPECT_EQ(S_OK, menu.choose(entries[1]));
            ASSERT_TRUE(wait_until([&] { return (second = other_vantorel_window(app.pid())) != nullptr; }));
        }
        Stray other(second);
        // The second start reads the same config.cfg beside it.
        DWORD pid = 0;
        GetWindowThreadProcessId(second, &pid);
        ScopedHandleW process(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid));
        appdriver::RemoteList other_list(process.get(), GetDlgItem(second, IDC_PYTHON_LIST));
        EXPECT_EQ(1, other_list.item_count());
        EXPECT_EQ(python, other_list.item_text(0, 2));
        PostMessageW(second, WM_CLOSE, 0, 0);
        EXPECT_TRUE(other.wait_exit(20000));
        EXPECT_TRUE(close_and_wait(app));
    }

    // A new start shows what is in force; the extension goes, then the default.
    Vantorel app(dist);
    ASSERT_TRUE(app.start());
    auto list = app.list(IDC_PYTHON_LIST);
    ASSERT_EQ(1, list.item_count());
    EXPECT_EQ(L"\u2713", list.item_text(0, 0));
    EXPECT_EQ(L"Unreg. Extens.", app.item_text(IDC_REG_EXTENSIONS));
    EXPECT_EQ(L"Unregister Shell Extensions success!", click_and_answer(app, IDC_REG_EXTENSIONS));
    EXPECT_EQ(L"Reg. Extensions", app.item_text(IDC_REG_EXTENSIONS));
    EXPECT_FALSE(registered());
    for (const wchar_t* key : kHandlerKeys)
        EXPECT_FALSE(RegistryUtils::key_exists(HKEY_CLASSES_ROOT, key)) << testsupport::narrow_utf8(key);

    ASSERT_TRUE(list.select(0));
    EXPECT_EQ(L"Reset Default", app.item_text(IDC_SET_DEFAULT));
    ASSERT_TRUE(appdriver::send_click(app.window(), IDC_SET_DEFAULT));
    EXPECT_EQ(L"", list.item_text(0, 0));
    EXPECT_FALSE(RegistryUtils::value_exists(HKEY_CURRENT_USER, kEnvironment, L"PYTHON_PATH"));
    for (const wchar_t* key : testsupport::kPythonClassKeys)
        EXPECT_FALSE(RegistryUtils::key_exists(HKEY_CURRENT_USER, (kClasses + std::wstring(key)).c_str()))
            << testsupport::narrow_utf8(key);
    EXPECT_TRUE(close_and_wait(app));
}
