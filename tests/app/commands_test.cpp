// Add, Delete and Command Line in Vantorel.exe itself, driven through its
// windows: the Add dialog with the real open-file dialog, the message boxes,
// and the console command started for real (the recorder, or Wine's cmd).
#include "AppDriver.h"
#include "Configure.h"
#include "StringUtils.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include "../../app/resource.h"

using appdriver::Vantorel;
using appdriver::settle;
using appdriver::add_through_dialog;
using testsupport::Record;
using testsupport::TempDir;

using testsupport::wait_until;

using appdriver::write_config;

namespace {

std::vector<ConfigEntry> saved_entries(const std::wstring& dir) {
    Configure configure;
    EXPECT_TRUE(configure.load(dir + L"\\config.cfg"));
    return configure.config.python;
}

std::vector<std::wstring> column(const appdriver::RemoteList& list, int sub_item) {
    std::vector<std::wstring> cells;
    for (int i = 0; i < list.item_count(); ++i) cells.push_back(list.item_text(i, sub_item));
    return cells;
}

struct Box {
    std::wstring caption;
    std::wstring text;
    bool has_icon = false;
};

Box view_of_box(HWND box) {
    return Box{appdriver::window_text(box), appdriver::message_box_text(box), appdriver::has_icon(box)};
}

// Waits for a message box of the program, reads it and answers it.
Box answer_box(const Vantorel& app, int answer) {
    HWND box = appdriver::wait_for_message_box(app.pid());
    if (!box) return Box{};
    Box view = view_of_box(box);
    appdriver::post_click(box, answer);
    appdriver::wait_until_gone(box);
    return view;
}

bool no_message_box(const Vantorel& app) { return appdriver::wait_for_message_box(app.pid(), 300) == nullptr; }

std::vector<std::string> saved_paths(const std::wstring& dir) {
    std::vector<std::string> paths;
    for (const ConfigEntry& entry : saved_entries(dir)) paths.push_back(entry.path);
    return paths;
}

std::vector<std::string> narrow_all(const std::vector<std::wstring>& paths) {
    std::vector<std::string> out;
    for (const std::wstring& p : paths) out.push_back(StringUtils::to_string(p));
    return out;
}

// No temporary or moved-aside file is left beside config.cfg but `kept`.
void expect_nothing_beside_config(const std::wstring& dir, const std::wstring& kept = L"config.cfg") {
    for (const std::wstring& name : testsupport::names_in(dir))
        EXPECT_TRUE(name == L"config.cfg" || name == kept || name.compare(0, 10, L"config.cfg") != 0)
            << testsupport::narrow_utf8(name);
}

// Delete of the first row, answered Yes.
void delete_first_row(const Vantorel& app) {
    ASSERT_TRUE(app.list(IDC_PYTHON_LIST).select(0));
    appdriver::post_click(app.window(), IDC_DELETE);
    EXPECT_EQ(L"Delete selected item?", answer_box(app, IDYES).text);
}

std::string last_python_element(const std::string& xml) {
    size_t begin = xml.rfind("<python>");
    size_t end = xml.find("</python>", begin);
    return begin == std::string::npos || end == std::string::npos ? std::string() : xml.substr(begin, end - begin);
}

size_t count_of(const std::string& text, const std::string& prefix) {
    size_t n = 0;
    for (size_t pos = text.find(prefix); pos != std::string::npos; pos = text.find(prefix, pos + 1)) ++n;
    return n;
}

// Restores a variable of this process (which Vantorel inherits) at the end.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
        wchar_t old[4096] = {};
        defined_ = GetEnvironmentVariableW(name, old, 4096) != 0;
        old_ = old;
        SetEnvironmentVariableW(name, value);
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, defined_ ? old_.c_str() : nullptr); }

private:
    const wchar_t* name_;
    bool defined_;
    std::wstring old_;
};

}  // namespace

TEST(Commands, AddAppendsTheChosenInterpreterUnlessExactlyThatPathIsConfigured) {
    TempDir dir;
    std::wstring py36 = testsupport::make_fake_python(dir / L"py36");
    std::wstring venv = testsupport::make_fake_python(dir / L"env\\Scripts");
    testsupport::write_bytes(dir / L"env\\Scripts\\activate.bat", "@echo off\r\nset \"PROMPT=(venv) %PROMPT%\"\r\n");
    std::wstring py27 = testsupport::make_fake_python(dir / L"py27", "version_text=Python 2.7.18\nbits=32\n");
    // By hand, the same interpreters spelled otherwise: the test is exact.
    std::wstring py27_slashes = StringUtils::replace_all(py27, L"\\", L"/");
    std::wstring venv_upper = StringUtils::to_upper(venv);
    ASSERT_TRUE(write_config(dir.path(), {py36, py27_slashes, venv_upper}));

    Vantorel app(dir.path());
    ASSERT_TRUE(app.start());
    auto list = app.list(IDC_PYTHON_LIST);
    ASSERT_EQ(3, list.item_count());

    // Exactly a configured path: "Existing item!", and nothing is written.
    std::string before = testsupport::read_bytes(dir / L"config.cfg");
    ASSERT_TRUE(add_through_dialog(app, py36));
    HWND box = appdriver::wait_for_message_box(app.pid());
    ASSERT_NE(nullptr, box);
    EXPECT_TRUE(appdriver::shows_system_icon(box, IDI_ERROR));
    EXPECT_FALSE(appdriver::shows_system_icon(box, IDI_WARNING, 0));
    Box existing = answer_box(app, IDOK);
    EXPECT_EQ(L"Existing item!", existing.text);
    EXPECT_EQ(L"Error", existing.caption);
    EXPECT_TRUE(existing.has_icon);
    settle(app);
    EXPECT_EQ(before, testsupport::read_bytes(dir / L"config.cfg"));
    EXPECT_EQ(3, list.item_count());

    // The venv differs from the configured one in letter case only.
    ASSERT_TRUE(add_through_dialog(app, venv));
    settle(app);
    ASSERT_EQ(4, list.item_count());
    EXPECT_TRUE(no_message_box(app));
    std::vector<ConfigEntry> entries = saved_entries(dir.path());
    ASSERT_EQ(4u, entries.size());
    EXPECT_EQ(StringUtils::to_string(venv), entries[3].path);
    EXPECT_EQ("3.6.1", entries[3].version);
    EXPECT_EQ("64", entries[3].bits);
    EXPECT_EQ("venv", entries[3].desc);
    EXPECT_EQ(venv, list.item_text(3, 2));
    EXPECT_EQ(L"venv|3.6.1 64", list.item_text(3, 1));
    EXPECT_EQ(-1, list.selected());

    // py27 differs from the configured one in its separators only; without an
    // environment the entry has no desc element.
    ASSERT_TRUE(add_through_dialog(app, py27));
    settle(app);
    ASSERT_EQ(5, list.item_count());
    std::string xml = testsupport::read_bytes(dir / L"config.cfg");
    std::string last = last_python_element(xml);
    EXPECT_NE(std::string::npos, last.find("<path>" + StringUtils::to_string(py27) + "</path>")) << last;
    EXPECT_NE(std::string::npos, last.find("<version>2.7.18</version>")) << last;
    EXPECT_NE(std::string::npos, last.find("<bits>32</bits>")) << last;
    EXPECT_EQ(std::string::npos, last.find("<desc>")) << last;
    EXPECT_EQ(5u, count_of(xml, "<python>"));
    std::vector<std::wstring> expected = {py36, py27_slashes, venv_upper, venv, py27};
    EXPECT_EQ(expected, column(list, 2));
    EXPECT_EQ(L"2.7.18 32", list.item_text(4, 1));
}

TEST(Commands, DeleteAsksFirstAndRemovesEveryEntryWithThePath) {
    TempDir dir;
    std::wstring logged = testsupport::make_fake_python(dir / L"a", "log=1\n");
    std::wstring other = testsupport::make_fake_python(dir / L"b");
    ASSERT_TRUE(write_config(dir.path(), {logged, other, logged}));
    Vantorel app(dir.path());
    ASSERT_TRUE(app.start());
    auto list = app.list(IDC_PYTHON_LIST);
    ASSERT_EQ(3, list.item_count());
    std::string before = testsupport::read_bytes(dir / L"config.cfg");
    // Every probe of the logged interpreter is a line: a reload adds lines.
    auto probes = [&] { return count_of(testsupport::read_bytes(dir / L"a\\invocations.txt"), "cmdline="); };
    size_t probes_at_start = probes();
    EXPECT_EQ(4u, probes_at_start);

    // No row selected: told so, and no question follows.
    appdriver::post_click(app.window(), IDC_DELETE);
    Box none = answer_box(app, IDOK);
    EXPECT_EQ(L"Select a item first!", none.text);
    EXPECT_EQ(L"Vantorel", none.caption);
    EXPECT_FALSE(none.has_icon);
    EXPECT_TRUE(no_message_box(app));

    // No: the file is not written and the list not reloaded.
    ASSERT_TRUE(list.select(2));
    appdriver::post_click(app.window(), IDC_DELETE);
    Box question = answer_box(app, IDNO);
    EXPECT_EQ(L"Delete selected item?", question.text);
    EXPECT_EQ(L"Vantorel", question.caption);
    settle(app);
    EXPECT_TRUE(no_message_box(app));
    EXPECT_EQ(before, testsupport::read_bytes(dir / L"config.cfg"));
    EXPECT_EQ(probes_at_start, probes());
    EXPECT_EQ(3, list.item_count());
    EXPECT_EQ(2, list.selected());

    // Yes: both entries with that path go, the rest keeps its order.
    appdriver::post_click(app.window(), IDC_DELETE);
    EXPECT_EQ(L"Delete selected item?", answer_box(app, IDYES).text);
    settle(app);
    ASSERT_EQ(1, list.item_count());
    std::vector<ConfigEntry> entries = saved_entries(dir.path());
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(StringUtils::to_string(other), entries[0].path);
    EXPECT_EQ(other, list.item_text(0, 2));
    EXPECT_EQ(-1, list.selected());
}

// Add and Delete, each confirmed by what the list shows and what config.cfg
// holds afterwards: py27 added to py36, then py36 deleted.
void add_then_delete(const Vantorel& app, const std::wstring& dir, const std::wstring& py36, const std::wstring& py27) {
    auto list = app.list(IDC_PYTHON_LIST);
    ASSERT_TRUE(add_through_dialog(app, py27));
    settle(app);
    EXPECT_EQ((std::vector<std::wstring>{py36, py27}), column(list, 2));
    std::vector<ConfigEntry> entries = saved_entries(dir);
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(StringUtils::to_string(py27), entries[1].path);
    EXPECT_EQ("2.7.18", entries[1].version);

    ASSERT_TRUE(list.select(0));
    appdriver::post_click(app.window(), IDC_DELETE);
    EXPECT_EQ(L"Delete selected item?", answer_box(app, IDYES).text);
    settle(app);
    EXPECT_EQ(std::vector<std::wstring>{py27}, column(list, 2));
    entries = saved_entries(dir);
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(StringUtils::to_string(py27), entries[0].path);
}

TEST(Commands, AddAndDeleteInAFolderNamedOutsideTheAnsiCodePage) {
    TempDir dir;
    // Cyrillic and Greek: neither is in code page 1252.
    std::wstring home = dir / L"\u041f\u0440\u043e\u0432\u0435\u0440\u043a\u0430 \u0395\u03bb\u03bb\u03ac\u03b4\u03b1";
    ASSERT_TRUE(testsupport::make_dirs(home));
    std::wstring py36 = testsupport::make_fake_python(dir / L"py36");
    std::wstring py27 = testsupport::make_fake_python(dir / L"py27", "version_text=Python 2.7.18\nbits=32\n");
    ASSERT_TRUE(write_config(dir.path(), {py36}));
    ASSERT_TRUE(CopyFileW((dir / L"config.cfg").c_str(), (home + L"\\config.cfg").c_str(), FALSE));
    std::string original = testsupport::read_bytes(home + L"\\config.cfg");

    Vantorel app(home);
    ASSERT_TRUE(app.start());
    auto list = app.list(IDC_PYTHON_LIST);
    ASSERT_EQ(1, list.item_count());
    EXPECT_EQ(py36, list.item_text(0, 2));
    EXPECT_EQ(L"3.6.1 64", list.item_text(0, 1));
    // The file was read, so it was neither moved aside nor rewritten.
    EXPECT_FALSE(testsupport::file_exists(home + L"\\config.cfg.unreadable"));
    EXPECT_EQ(original, testsupport::read_bytes(home + L"\\config.cfg"));
    add_then_delete(app, home, py36, py27);
}

TEST(Commands, AddAndDeleteSaveWhileAnotherProgramReadsTheFile) {
    TempDir dir;
    std::wstring py36 = testsupport::make_fake_python(dir / L"py36");
    std::wstring py27 = testsupport::make_fake_python(dir / L"py27", "version_text=Python 2.7.18\nbits=32\n");
    ASSERT_TRUE(write_config(dir.path(), {py36}));
    Vantorel app(dir.path());
    ASSERT_TRUE(app.start());
    ASSERT_EQ(1, app.list(IDC_PYTHON_LIST).item_count());
    // Read through the C run-time, as an editor, a backup tool or a virus
    // scanner reads: read and write shared, delete not. Held throughout.
    FILE* reader = _wfopen((dir / L"config.cfg").c_str(), L"rb");
    ASSERT_NE(nullptr, reader);
    add_then_delete(app, dir.path(), py36, py27);
    fclose(reader);
    expect_nothing_beside_config(dir.path());
}

// Add and Delete change config.cfg as it is when they run, not as it was
// when the program last read it.
TEST(Commands, AddAndDeleteChangeTheFileAsItIsNow) {
    TempDir dir;
    std::wstring cfg = dir / L"config.cfg";
    std::wstring py36 = testsupport::make_fake_python(dir / L"py36");
    std::wstring py27 = testsupport::make_fake_python(dir / L"py27", "version_text=Python 2.7.18\nbits=32\n");
    std::wstring py38 = testsupport::make_fake_python(dir / L"py38", "version_text=Python 3.8.10\n");
    std::wstring py39 = testsupport::make_fake_python(dir / L"py39", "version_text=Python 3.9.2\n");
    std::wstring by_hand = dir / L"by hand\\python.exe";
    ASSERT_TRUE(write_config(dir.path(), {py36, py27}));
    Configure own;
    ASSERT_TRUE(own.load(cfg));
    own.config.version = "2.0";
    own.config.description = "My two interpreters";
    ASSERT_TRUE(own.save(cfg));

    // Held at start by a program that shares nothing (a sync tool, a
    // scanner): the list is empty. The holder lets go before the Add.
    HANDLE holder = CreateFileW(cfg.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    Vantorel app(dir.path());
    ASSERT_TRUE(app.start());
    auto list = app.list(IDC_PYTHON_LIST);
    EXPECT_EQ(0, list.item_count());
    CloseHandle(holder);
    ASSERT_TRUE(add_through_dialog(app, py38));
    EXPECT_TRUE(no_message_box(app));
    Configure saved;
    ASSERT_TRUE(saved.load(cfg));
    EXPECT_EQ("2.0", saved.config.version);
    EXPECT_EQ("My two interpreters", saved.config.description);
    EXPECT_EQ(narrow_all({py36, py27, py38}), saved_paths(dir.path()));
    EXPECT_EQ((std::vector<std::wstring>{py36, py27, py38}), column(list, 2));

    // An entry added by hand (or by a second Vantorel) while this one is
    // open survives an Add and the Delete of another row.
    Configure edit;
    ASSERT_TRUE(edit.load(cfg));
    ConfigEntry added;
    added.path = StringUtils::to_string(by_hand);
    edit.config.python.push_back(added);
    ASSERT_TRUE(edit.save(cfg));
    ASSERT_TRUE(add_through_dialog(app, py39));
    EXPECT_TRUE(no_message_box(app));
    EXPECT_EQ(narrow_all({py36, py27, py38, by_hand, py39}), saved_paths(dir.path()));
    // Changed by hand just before a Delete, with no other command between:
    // the change survives the Delete of another row.
    ASSERT_TRUE(edit.load(cfg));
    ASSERT_EQ(StringUtils::to_string(by_hand), edit.config.python[3].path);
    edit.config.python[3].desc = "edited by hand";
    ASSERT_TRUE(edit.save(cfg));
    delete_first_row(app);
    settle(app);
    EXPECT_TRUE(no_message_box(app));
    EXPECT_EQ(narrow_all({py27, py38, by_hand, py39}), saved_paths(dir.path()));
    EXPECT_EQ("edited by hand", saved_entries(dir.path())[2].desc);
    EXPECT_EQ((std::vector<std::wstring>{py27, py38, by_hand, py39}), column(list, 2));
    // "Existing item!" is judged against the file as it is now.
    ASSERT_TRUE(edit.load(cfg));
    edit.config.python.erase(edit.config.python.begin());
    ASSERT_TRUE(edit.save(cfg));
    ASSERT_TRUE(add_through_dialog(app, py27));
    EXPECT_TRUE(no_message_box(app));
    EXPECT_EQ(narrow_all({py38, by_hand, py39, py27}), saved_paths(dir.path()));
}

// When config.cfg has gone (deleted by hand or by a clean-up tool) or turned
// broken while the program is open, Add and Delete go on with the whole
// configuration the program holds: the user's own settings are not traded
// for the defaults, a broken file's bytes are kept aside, and the folder is
// never left without a config.cfg.
TEST(Commands, AddAndDeleteKeepTheSettingsWhenTheFileHasGoneOrTurnedBroken) {
    enum Change { deleted, broken };
    enum Command { add, remove, add_listed };
    const struct {
        const char* what;
        Change change;
        Command command;
    } cases[] = {
        {"deleted, then Add", deleted, add},
        {"deleted, then Delete", deleted, remove},
        {"deleted, then Add of a listed path", deleted, add_listed},
        {"broken, then Add", broken, add},
        {"broken, then Delete", broken, remove},
        {"broken, then Add of a listed path", broken, add_listed},
    };
    const std::string broken_bytes = "<configure><version>2.0</version><python>";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::wstring cfg = dir / L"config.cfg";
        std::wstring py36 = testsupport::make_fake_python(dir / L"py36");
        std::wstring py27 = testsupport::make_fake_python(dir / L"py27", "version_text=Python 2.7.18\nbits=32\n");
        std::wstring py38 = testsupport::make_fake_python(dir / L"py38", "version_text=Python 3.8.10\n");
        // Every setting differs from the defaults.
        const std::wstring console = L"\"C:\\Tools\\console.exe\" /k __PROMPT__";
        ASSERT_TRUE(write_config(dir.path(), {py36, py27}, console));
        Configure own;
        ASSERT_TRUE(own.load(cfg));
        own.config.version = "2.0";
        own.config.description = "My two interpreters";
        own.config.log_level = 5;
        ASSERT_TRUE(own.save(cfg));

        Vantorel app(dir.path());
        ASSERT_TRUE(app.start());
        auto list = app.list(IDC_PYTHON_LIST);
        ASSERT_EQ(2, list.item_count());
        if (c.change == deleted)
            ASSERT_TRUE(DeleteFileW(cfg.c_str()));
        else
            ASSERT_TRUE(testsupport::write_bytes(cfg, broken_bytes));

        std::vector<std::wstring> expected;
        switch (c.command) {
        case add:
            ASSERT_TRUE(add_through_dialog(app, py38));
            expected = {py36, py27, py38};
            break;
        case remove:
            delete_first_row(app);
            expected = {py27};
            break;
        case add_listed: {
            ASSERT_TRUE(add_through_dialog(app, py27));
            Box existing = answer_box(app, IDOK);
            EXPECT_EQ(L"Existing item!", existing.text);
            EXPECT_EQ(L"Error", existing.caption);
            expected = {py36, py27};
            break;
        }
        }
        settle(app);
        EXPECT_TRUE(no_message_box(app));

        Configure saved;
        ASSERT_TRUE(saved.load(cfg));
        EXPECT_EQ("2.0", saved.config.version);
        EXPECT_EQ("My two interpreters", saved.config.description);
        EXPECT_EQ(StringUtils::to_string(console), saved.config.command_line);
        EXPECT_EQ(5, saved.config.log_level);
        EXPECT_EQ(narrow_all(expected), saved_paths(dir.path()));
        EXPECT_EQ(expected, column(list, 2));
        if (c.change == broken) {
            EXPECT_EQ(broken_bytes, testsupport::read_bytes(cfg + L".unreadable"));
        }
        expect_nothing_beside_config(dir.path(), c.change == broken ? L"config.cfg.unreadable" : L"config.cfg");
    }
}

// When config.cfg is there but cannot be read, Add and Delete save nothing:
// the user is told, and the file stays as it is.
TEST(Commands, NothingIsSavedOverAFileThatCannotBeRead) {
    enum Way { held, broken_and_held, read_error };
    const struct {
        const char* what;
        Way way;
    } cases[] = {
        {"held by a program that shares nothing", held},
        {"broken, and read by a program that does not share deletion", broken_and_held},
        {"reads fail once it is open", read_error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::wstring cfg = dir / L"config.cfg";
        std::wstring py36 = testsupport::make_fake_python(dir / L"py36");
        std::wstring py27 = testsupport::make_fake_python(dir / L"py27", "version_text=Python 2.7.18\nbits=32\n");
        ASSERT_TRUE(write_config(dir.path(), {py36}));
        Vantorel app(dir.path());
        ASSERT_TRUE(app.start());
        auto list = app.list(IDC_PYTHON_LIST);
        ASSERT_EQ(1, list.item_count());

        HANDLE holder = INVALID_HANDLE_VALUE;
        if (c.way == broken_and_held) {
            ASSERT_TRUE(testsupport::write_bytes(cfg, "<configure><python>"));
        }
        std::string before = testsupport::read_bytes(cfg);
        if (c.way == read_error) {
            ASSERT_TRUE(DeleteFileW(cfg.c_str()));
            if (!testsupport::make_read_error_file(cfg)) {
                GTEST_SKIP() << "needs Wine's Unix side";
            }
        } else {
            holder = CreateFileW(cfg.c_str(), GENERIC_READ, c.way == held ? 0 : FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(INVALID_HANDLE_VALUE, holder);
        }

        delete_first_row(app);
        HWND box = appdriver::wait_for_message_box(app.pid());
        ASSERT_NE(nullptr, box);
        EXPECT_TRUE(appdriver::shows_system_icon(box, IDI_ERROR));
        Box refused = answer_box(app, IDOK);
        EXPECT_EQ(L"config.cfg could not be read, so nothing was saved.", refused.text);
        EXPECT_EQ(L"Error", refused.caption);
        settle(app);
        EXPECT_EQ(0, list.item_count());  // reloaded, from a file that cannot be read

        ASSERT_TRUE(add_through_dialog(app, py27));
        Box again = answer_box(app, IDOK);
        EXPECT_EQ(L"config.cfg could not be read, so nothing was saved.", again.text);
        EXPECT_EQ(L"Error", again.caption);
        settle(app);
        EXPECT_TRUE(no_message_box(app));

        if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
        if (c.way == read_error)
            EXPECT_EQ(ConfigFileState::unopenable, Configure().read(cfg));
        else
            EXPECT_EQ(before, testsupport::read_bytes(cfg));
        expect_nothing_beside_config(dir.path());
    }
}

// config.cfg keeps its strings in the ANSI code page (1252 here).
TEST(Commands, AddRefusesAPathThatConfigCfgCannotHold) {
    TempDir dir;
    std::wstring cyrillic = testsupport::make_fake_python(dir / L"\u041f\u0440\u043e\u0432\u0435\u0440\u043a\u0430");
    std::wstring latin = testsupport::make_fake_python(dir / L"Caf\u00e9 M\u00fcller");
    ASSERT_TRUE(write_config(dir.path(), {}));
    std::string before = testsupport::read_bytes(dir / L"config.cfg");
    Vantorel app(dir.path());
    ASSERT_TRUE(app.start());
    auto list = app.list(IDC_PYTHON_LIST);

    ASSERT_TRUE(add_through_dialog(app, cyrillic));
    HWND box = appdriver::wait_for_message_box(app.pid());
    ASSERT_NE(nullptr, box);
    EXPECT_TRUE(appdriver::shows_system_icon(box, IDI_ERROR));
    Box refused = answer_box(app, IDOK);
    EXPECT_EQ(L"This path cannot be kept in config.cfg: it has characters outside the system's code page.",
              refused.text);
    EXPECT_EQ(L"Error", refused.caption);
    settle(app);
    EXPECT_EQ(before, testsupport::read_bytes(dir / L"config.cfg"));
    EXPECT_EQ(0, list.item_count());

    ASSERT_TRUE(add_through_dialog(app, latin));
    EXPECT_TRUE(no_message_box(app));
    std::vector<ConfigEntry> entries = saved_entries(dir.path());
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(latin, StringUtils::to_wstring(entries[0].path));
    EXPECT_EQ(std::vector<std::wstring>{latin}, column(list, 2));
    EXPECT_EQ(L"3.6.1 64", list.item_text(0, 1));
}

TEST(Commands, CommandLineStartsTheConfiguredCommandInTheInterpretersFolder) {
    TempDir dir;
    std::wstring recorder = dir / L"rec\\recorder.exe";
    ASSERT_TRUE(testsupport::copy_from_bin(L"recorder.exe", recorder));
    std::wstring venv = testsupport::make_fake_python(dir / L"env\\Scripts");
    testsupport::write_bytes(dir / L"env\\Scripts\\activate.bat", "set \"PROMPT=(venv) %PROMPT%\"\r\n");
    // Nothing to probe here: both runs fail to start, the console still opens.
    std::wstring broken_dir = dir / L"broken";
    ASSERT_TRUE(testsupport::make_dirs(broken_dir));
    testsupport::write_bytes(broken_dir + L"\\activate.bat", "set PROMPT=(old) $P$G\r\n");
    std::wstring broken = broken_dir + L"\\python.exe";
    ASSERT_TRUE(write_config(dir.path(), {venv, broken}, L"\"" + recorder + L"\" __PROMPT__"));

    ScopedVariable python_path(L"PYTHON_PATH", L"C:\\elsewhere");
    Vantorel app(dir.path());
    ASSERT_TRUE(app.start());
    auto list = app.list(IDC_PYTHON_LIST);

    appdriver::post_click(app.window(), IDC_COMMAND_LINE);
    EXPECT_EQ(L"Select a item first!", answer_box(app, IDOK).text);
    EXPECT_TRUE(no_message_box(app));
    settle(app);
    EXPECT_FALSE(testsupport::file_exists(dir / L"rec\\record.txt"));

    std::wstring record_file = dir / L"rec\\record.txt";
    auto records = [&] { return testsupport::read_records(record_file); };
    ASSERT_TRUE(list.select(0));
    ASSERT_TRUE(appdriver::send_click(app.window(), IDC_COMMAND_LINE));
    ASSERT_TRUE(wait_until([&] { return records().size() == 1; }));
    ASSERT_TRUE(list.select(1));
    ASSERT_TRUE(appdriver::send_click(app.window(), IDC_COMMAND_LINE));
    ASSERT_TRUE(wait_until([&] { return records().size() == 2; }));
    EXPECT_EQ(1, list.selected());

    struct Expected {
        std::wstring folder;
        std::vector<std::string> words;
    } expected[] = {
        {dir / L"env\\Scripts", {"set", "PROMPT=(venv^|3.6.1", "64)", "%PROMPT%"}},
        {broken_dir, {"set", "PROMPT=(old^|", ")", "%PROMPT%"}},
    };
    std::vector<Record> got = records();
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        Record& r = got[i];
        std::string folder = testsupport::narrow_utf8(expected[i].folder);
        std::string folders = folder + ";" + folder + "\\Scripts;";
        ASSERT_EQ(std::to_string(expected[i].words.size()), r["argc"]);
        for (size_t w = 0; w < expected[i].words.size(); ++w)
            EXPECT_EQ(expected[i].words[w], r["arg" + std::to_string(w + 1)]);
        EXPECT_EQ(folder, r["cwd"]);
        EXPECT_EQ(0u, r["PATH"].find(folders)) << r["PATH"];
        EXPECT_GT(r["PATH"].size(), folders.size());
        EXPECT_EQ(folders, r["PYTHON_PATH"]);
    }
}

// The environment name comes from activate.bat: one that would chain a second
// command reaches the real command interpreter's prompt as plain text.
TEST(Commands, AnEnvironmentNameStartsNothingElse) {
    TempDir dir;
    std::wstring first = dir / L"first\\recorder.exe";
    std::wstring second = dir / L"second\\recorder.exe";
    ASSERT_TRUE(testsupport::copy_from_bin(L"recorder.exe", first));
    ASSERT_TRUE(testsupport::copy_from_bin(L"recorder.exe", second));
    std::wstring python = testsupport::make_fake_python(dir / L"env\\Scripts");
    std::string name = "x & \"" + testsupport::narrow_utf8(second) + "\" & echo >\"" +
                       testsupport::narrow_utf8(dir / L"third.txt") + "\"";
    testsupport::write_bytes(dir / L"env\\Scripts\\activate.bat", "set \"PROMPT=(" + name + ") %PROMPT%\"\r\n");
    ASSERT_TRUE(write_config(dir.path(), {python}, L"cmd /c __PROMPT__ && \"" + first + L"\""));

    ScopedVariable prompt(L"PROMPT", L"$P$G");
    Vantorel app(dir.path());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.list(IDC_PYTHON_LIST).select(0));
    ASSERT_TRUE(appdriver::send_click(app.window(), IDC_COMMAND_LINE));

    ASSERT_TRUE(testsupport::wait_for_file(dir / L"first\\record.txt", 20000));
    std::vector<Record> records = testsupport::read_records(dir / L"first\\record.txt");
    ASSERT_EQ(1u, records.size());
    // The launcher's split took the quotes away; every operator stayed text.
    EXPECT_EQ(L"(x & " + second + L" & echo >" + (dir / L"third.txt") + L"|3.6.1 64) $P$G ",
              testsupport::widen_utf8(records[0]["PROMPT"]));
    EXPECT_FALSE(testsupport::file_exists(dir / L"second\\record.txt"));
    EXPECT_FALSE(testsupport::file_exists(dir / L"third.txt"));
}
