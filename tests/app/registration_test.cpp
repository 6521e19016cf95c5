// Reg. Extensions / Unreg. Extens. in Vantorel.exe itself: the real extension
// registered and unregistered through Wine's regsvr32, a missing library, and
// libraries whose registration fails. Every test leaves the extension
// unregistered, as it found it.
#include "AppDriver.h"
#include "RegistryUtils.h"
#include "ShellHost.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include "../../app/resource.h"

using appdriver::Vantorel;
using appdriver::settle;
using testsupport::TempDir;

namespace {

using shellhost::kClassKey;
using shellhost::kHandlerKeys;
const wchar_t kRegister[] = L"Reg. Extensions";
const wchar_t kUnregister[] = L"Unreg. Extens.";

using shellhost::registered;
using shellhost::registered_server;

struct Box {
    std::wstring caption;
    std::wstring text;
    bool has_icon = false;
};

// Clicks the registration button, reads the message box it ends with (and the
// label while the box is up), answers it and waits for the command's end.
Box click_and_answer(const Vantorel& app, std::wstring* label_during = nullptr) {
    appdriver::post_click(app.window(), IDC_REG_EXTENSIONS);
    HWND box = appdriver::wait_for_message_box(app.pid(), 60000);
    if (!box) return Box{};
    Box view{appdriver::window_text(box), appdriver::message_box_text(box), appdriver::has_icon(box)};
    if (label_during) *label_during = app.item_text(IDC_REG_EXTENSIONS);
    appdriver::post_click(box, IDOK);
    appdriver::wait_until_gone(box);
    settle(app);
    return view;
}

std::wstring library_in(const std::wstring& dir) { return dir + L"\\VTLShellExtensions-x64.dll"; }

// Makes the current folder of this process another one for its lifetime.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::wstring& dir) {
        wchar_t old[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, old);
        old_ = old;
        SetCurrentDirectoryW(dir.c_str());
    }
    ~CurrentFolder() { SetCurrentDirectoryW(old_.c_str()); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::wstring old_;
};

class Registration : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(registered()) << "the extension was registered before the test"; }
    // Whatever a test left registered goes, through the library that wrote it.
    void TearDown() override {
        if (registered()) shellhost::regsvr32(registered_server(), true);
        EXPECT_FALSE(registered());
    }
    TempDir dir;
};

}  // namespace

TEST_F(Registration, RegisterThenUnregisterWithTheSystemsToolNotOnePlantedBesideTheProgram) {
    std::wstring program_dir = dir / L"app";
    std::wstring current_dir = dir / L"cwd";
    std::wstring library = library_in(program_dir);
    ASSERT_TRUE(testsupport::copy_from_bin(shellhost::dll_name(), library));
    // What Windows would find first for a bare "regsvr32": a recorder in the
    // program's folder and in its current folder.
    ASSERT_TRUE(testsupport::copy_from_bin(L"recorder.exe", program_dir + L"\\regsvr32.exe"));
    ASSERT_TRUE(testsupport::copy_from_bin(L"recorder.exe", current_dir + L"\\regsvr32.exe"));

    Vantorel app(program_dir);
    ASSERT_TRUE(app.start_in(current_dir));
    EXPECT_EQ(kRegister, app.item_text(IDC_REG_EXTENSIONS));

    std::wstring label_during;
    Box box = click_and_answer(app, &label_during);
    EXPECT_EQ(L"Register Shell Extensions success!", box.text);
    EXPECT_EQ(L"Vantorel", box.caption);
    EXPECT_FALSE(box.has_icon);
    // Relabelled once the box has been answered.
    EXPECT_EQ(kRegister, label_during);
    EXPECT_EQ(kUnregister, app.item_text(IDC_REG_EXTENSIONS));
    EXPECT_TRUE(registered());
    EXPECT_EQ(library, registered_server());
    for (const wchar_t* key : kHandlerKeys)
        EXPECT_TRUE(RegistryUtils::key_exists(HKEY_CLASSES_ROOT, key)) << testsupport::narrow_utf8(key);

    box = click_and_answer(app, &label_during);
    EXPECT_EQ(L"Unregister Shell Extensions success!", box.text);
    EXPECT_EQ(kUnregister, label_during);
    EXPECT_EQ(kRegister, app.item_text(IDC_REG_EXTENSIONS));
    EXPECT_FALSE(registered());
    for (const wchar_t* key : kHandlerKeys)
        EXPECT_FALSE(RegistryUtils::key_exists(HKEY_CLASSES_ROOT, key)) << testsupport::narrow_utf8(key);

    EXPECT_FALSE(testsupport::file_exists(program_dir + L"\\record.txt"));
    EXPECT_FALSE(testsupport::file_exists(current_dir + L"\\record.txt"));
    // The plant is real: a bare name started from that current folder runs it.
    {
        CurrentFolder in(current_dir);
        EXPECT_NE(-1, shellhost::regsvr32(library, false));
    }
    EXPECT_EQ(1u, testsupport::read_records(current_dir + L"\\record.txt").size());
    EXPECT_FALSE(registered());
}

TEST_F(Registration, AMissingLibraryIsNamedAndTheClickFollowsTheKeyNotTheLabel) {
    std::wstring bare = dir / L"bare";
    std::wstring bare_later = dir / L"bare-later";
    std::wstring full = dir / L"full";
    ASSERT_TRUE(testsupport::copy_from_bin(shellhost::dll_name(), library_in(full)));

    Vantorel without(bare);
    ASSERT_TRUE(without.start());
    Vantorel with(full);
    ASSERT_TRUE(with.start());
    EXPECT_EQ(kRegister, without.item_text(IDC_REG_EXTENSIONS));
    EXPECT_EQ(kRegister, with.item_text(IDC_REG_EXTENSIONS));

    Box box = click_and_answer(without);
    EXPECT_EQ(L"Cannot find " + library_in(bare), box.text);
    EXPECT_EQ(L"Vantorel", box.caption);
    EXPECT_FALSE(box.has_icon);
    EXPECT_EQ(kRegister, without.item_text(IDC_REG_EXTENSIONS));
    EXPECT_FALSE(registered());

    // Registered behind the programs' backs: a program started now says so,
    // and a missing library leaves that label too.
    ASSERT_EQ(0, shellhost::regsvr32(library_in(full), false));
    Vantorel later(bare_later);
    ASSERT_TRUE(later.start());
    EXPECT_EQ(kUnregister, later.item_text(IDC_REG_EXTENSIONS));
    EXPECT_EQ(L"Cannot find " + library_in(bare_later), click_and_answer(later).text);
    EXPECT_EQ(kUnregister, later.item_text(IDC_REG_EXTENSIONS));
    EXPECT_TRUE(registered());

    // The program that still reads "Reg. Extensions" unregisters.
    EXPECT_EQ(kRegister, with.item_text(IDC_REG_EXTENSIONS));
    EXPECT_EQ(L"Unregister Shell Extensions success!", click_and_answer(with).text);
    EXPECT_FALSE(registered());
    EXPECT_EQ(kRegister, with.item_text(IDC_REG_EXTENSIONS));
}

TEST_F(Registration, AFailingToolIsReportedWithItsExitCode) {
    struct Case {
        const char* what;
        const wchar_t* fixture;  // copied under the library's name; null: bytes that are no library
        bool registered_before;
        const wchar_t* message;
        const wchar_t* label;
    } cases[] = {
        {"registration entry point fails", L"failing_extension.dll", false,
         L"Register Shell Extensions fail! code: 5", kRegister},
        {"no library at all", nullptr, false, L"Register Shell Extensions fail! code: 3", kRegister},
        {"unregistration entry point fails", L"failing_extension.dll", true,
         L"Unregister Shell Extensions fail! code: 5", kUnregister},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring folder = dir / (L"case" + std::to_wstring(n++));
        std::wstring library = library_in(folder);
        if (c.fixture) {
            ASSERT_TRUE(testsupport::copy_from_bin(c.fixture, library));
        } else {
            ASSERT_TRUE(testsupport::make_dirs(folder));
            ASSERT_TRUE(testsupport::write_bytes(library, "not a library"));
        }
        std::wstring real = dir / L"real\\" + shellhost::dll_name();
        if (c.registered_before) {
            ASSERT_TRUE(testsupport::copy_from_bin(shellhost::dll_name(), real));
            ASSERT_EQ(0, shellhost::regsvr32(real, false));
        }

        Vantorel app(folder);
        ASSERT_TRUE(app.start());
        EXPECT_EQ(c.label, app.item_text(IDC_REG_EXTENSIONS));
        Box box = click_and_answer(app);
        EXPECT_EQ(c.message, box.text);
        EXPECT_EQ(L"Vantorel", box.caption);
        EXPECT_EQ(c.label, app.item_text(IDC_REG_EXTENSIONS));
        EXPECT_EQ(c.registered_before, registered());
        if (c.registered_before) {
            EXPECT_EQ(real, registered_server());
            EXPECT_EQ(0, shellhost::regsvr32(real, true));
        }
    }
}
