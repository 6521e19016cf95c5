// The Add dialog, the About box and message boxes of the dialog layer, run
// modally in this process from the program's own templates while a second
// thread works them as a user would: buttons, the real open-file dialog, Esc.
#include "AboutDlg.h"
#include "AppDriver.h"
#include "FileDialog.h"
#include "NewPythonDlg.h"
#include "TestSupport.h"
#include "WinApp.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using testsupport::TempDir;

using testsupport::wait_until;

namespace {

// Runs the dialog modally here while `drive` works it from another thread.
// Whatever the driver leaves open is cancelled, so DoModal always returns.
INT_PTR run_modal(CDialog& dialog, const wchar_t* title, std::function<void(HWND)> drive) {
    // The driver looks for the dialog by the standard dialog class and its title, in this process
    // only.
    std::thread driver([&] {
        DWORD pid = GetCurrentProcessId();
        HWND window = appdriver::wait_for_window(pid, L"#32770", title);
        if (window) drive(window);
        // After drive has run, any file dialog still open is cancelled first, and then the dialog
        // itself. The pass repeats every 100 ms until the window is gone. A wait of 0 only checks
        // for a file dialog and does not block.
        while (IsWindow(window)) {
            if (HWND file = appdriver::wait_for_file_dialog(pid, window, 0)) PostMessageW(file, WM_COMMAND, IDCANCEL, 0);
            PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
            Sleep(100);
        }
    });
    // DoModal runs the modal message loop on this thread, which is what handles the messages the
    // driver posts and sends.
    INT_PTR result = dialog.DoModal();
    driver.join();
    return result;
}

// This is a snapshot of the Add dialog: whether OK is enabled, the version label and the path box.
struct AddDialogView {
    bool ok_enabled = false;
    std::wstring label;
    std::wstring edit;
};

AddDialogView view_of(HWND dialog) {
    return AddDialogView{IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE,
                         appdriver::window_text(GetDlgItem(dialog, IDC_VERSION_TEXT)),
                         appdriver::window_text(GetDlgItem(dialog, IDC_PYTHON_PATH))};
}

// Browse, then the path typed into the real open-file dialog (empty: its
// Cancel); returns once the choice has been handled.
bool browse(HWND dialog, const std::wstring& path) {
    DWORD pid = GetCurrentProcessId();
    // The label is captured before Browse so that a change made by the probe can be detected.
    std::wstring label_before = appdriver::window_text(GetDlgItem(dialog, IDC_VERSION_TEXT));
    // Browse opens a modal file dialog, so the click is posted rather than sent.
    appdriver::post_click(dialog, IDC_BROWSE);
    HWND file = appdriver::wait_for_file_dialog(pid, dialog);
    if (!file) return false;
    if (path.empty()) {
        PostMessageW(file, WM_COMMAND, IDCANCEL, 0);
        return appdriver::wait_until_gone(file);
    }
    if (!appdriver::choose_file(file, path) || !appdriver::wait_until_gone(file)) return false;
    // The probe runs after the file dialog has gone: wait for the edit box and
    // then for the label to show what the probe gave.
    if (!wait_until([&] { return appdriver::window_text(GetDlgItem(dialog, IDC_PYTHON_PATH)) == path; })) return false;
    // The result of this wait is ignored. A probe whose label matches the one before, such as a
    // failure that follows an already empty label, just lets the 10 s wait run out.
    wait_until([&] { return appdriver::window_text(GetDlgItem(dialog, IDC_VERSION_TEXT)) != label_before; }, 10000);
    return true;
}

class AddDialog : public ::testing::Test {
protected:
    // Members are initialised in declaration order. dir is declared first so that the interpreters
    // below, and make_venv, can create files inside it.
    TempDir dir;
    std::wstring plain = testsupport::make_fake_python(dir / L"py36");
    std::wstring venv = make_venv();
    // A probe of this interpreter fails, as AFailedProbeAfterASuccessLeavesNothingStale expects.
    std::wstring broken = testsupport::make_fake_python(dir / L"py39", "version_text=Python 3.9.0\nbits=5\n");
    CNewPythonDlg dlg;

    std::wstring make_venv() {
        std::wstring exe = testsupport::make_fake_python(dir / L"env\\Scripts");
        // The activate.bat script sits next to python.exe and sets the prompt to "(venv) ...". The
        // dialog turns that into "venv|" before the version and into m_strPrompt "venv".
        testsupport::write_bytes(dir / L"env\\Scripts\\activate.bat", "set \"PROMPT=(venv) %PROMPT%\"\r\n");
        return exe;
    }
};

}  // namespace

TEST_F(AddDialog, OkOnlyAfterASuccessfulProbeAndTheChosenFileWins) {
    AddDialogView initial, chosen;
    bool browsed = false;
    LONG path_style = 0;
    std::wstring after_typing;
    INT_PTR result = run_modal(dlg, L"New Python Environment", [&](HWND d) {
        initial = view_of(d);
        browsed = browse(d, venv);
        chosen = view_of(d);
        // The path box only shows what Browse chose: keys typed into it change nothing.
        HWND path = GetDlgItem(d, IDC_PYTHON_PATH);
        path_style = GetWindowLongW(path, GWL_STYLE);
        // A typed character does not change the read-only box.
        SendMessageW(path, WM_CHAR, L'x', 1);
        after_typing = appdriver::window_text(path);
        // SetWindowTextW bypasses the read-only style. OK still returns the file that Browse
        // chose, not this text.
        SetWindowTextW(path, (dir / L"typed\\python.exe").c_str());
        appdriver::post_click(d, IDOK);
    });
    EXPECT_FALSE(initial.ok_enabled);
    EXPECT_EQ(L"", initial.label);
    ASSERT_TRUE(browsed);
    EXPECT_TRUE(chosen.ok_enabled);
    // The label format is "<prompt>|<version> <bits>bit". Without a prompt it is just "<version>
    // <bits>bit".
    EXPECT_EQ(L"venv|3.6.1 64bit", chosen.label);
    EXPECT_EQ(venv, chosen.edit);
    EXPECT_TRUE(path_style & ES_READONLY);
    EXPECT_TRUE(path_style & WS_TABSTOP);  // still reached with Tab, to select and copy
    EXPECT_EQ(venv, after_typing);
    ASSERT_EQ(IDOK, result);
    EXPECT_EQ(venv, dlg.m_strPath);
    EXPECT_EQ(L"3.6.1", dlg.m_strVersion);
    EXPECT_EQ(L"64", dlg.m_strBits);
    EXPECT_EQ(L"venv", dlg.m_strPrompt);
}

TEST_F(AddDialog, LabelWithoutAnEnvironment) {
    AddDialogView chosen;
    INT_PTR result = run_modal(dlg, L"New Python Environment", [&](HWND d) {
        if (browse(d, plain)) chosen = view_of(d);
        appdriver::post_click(d, IDOK);
    });
    EXPECT_EQ(L"3.6.1 64bit", chosen.label);
    ASSERT_EQ(IDOK, result);
    EXPECT_EQ(plain, dlg.m_strPath);
    EXPECT_EQ(L"", dlg.m_strPrompt);
}

TEST_F(AddDialog, CancellingTheFileDialogChangesNothing) {
    AddDialogView before, after;
    bool browsed = false;
    INT_PTR result = run_modal(dlg, L"New Python Environment", [&](HWND d) {
        browse(d, plain);
        before = view_of(d);
        browsed = browse(d, L"");
        after = view_of(d);
        appdriver::post_click(d, IDCANCEL);
    });
    EXPECT_TRUE(browsed);
    EXPECT_TRUE(after.ok_enabled);
    EXPECT_EQ(before.label, after.label);
    EXPECT_EQ(before.edit, after.edit);
    // Cancel ends the dialog but leaves the values from the last successful probe in the members.
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_EQ(plain, dlg.m_strPath);
    EXPECT_EQ(L"3.6.1", dlg.m_strVersion);
    EXPECT_EQ(L"64", dlg.m_strBits);
}

TEST_F(AddDialog, AFailedProbeAfterASuccessLeavesNothingStale) {
    AddDialogView good, bad;
    bool ok_after_failure_pressed = false;
    INT_PTR result = run_modal(dlg, L"New Python Environment", [&](HWND d) {
        browse(d, venv);
        good = view_of(d);
        browse(d, broken);
        // OK is disabled after the failed probe, and the label check in browse alone does not wait
        // for that.
        wait_until([&] { return !IsWindowEnabled(GetDlgItem(d, IDOK)); }, 10000);
        bad = view_of(d);
        // A disabled OK cannot end the dialog, not even through Enter.
        PostMessageW(GetDlgItem(d, IDC_PYTHON_PATH), WM_KEYDOWN, VK_RETURN, 1);
        // The pause gives a posted Enter time to end the dialog, if it were able to.
        Sleep(300);
        ok_after_failure_pressed = !IsWindow(d);
        appdriver::post_click(d, IDCANCEL);
    });
    EXPECT_TRUE(good.ok_enabled);
    EXPECT_EQ(L"venv|3.6.1 64bit", good.label);
    EXPECT_FALSE(bad.ok_enabled);
    EXPECT_EQ(L"", bad.label);
    EXPECT_EQ(broken, bad.edit);
    EXPECT_FALSE(ok_after_failure_pressed);
    EXPECT_EQ(IDCANCEL, result);
    // A failed probe keeps the chosen path but clears the version, the bits and the prompt.
    EXPECT_EQ(broken, dlg.m_strPath);
    EXPECT_EQ(L"", dlg.m_strVersion);
    EXPECT_EQ(L"", dlg.m_strBits);
    EXPECT_EQ(L"", dlg.m_strPrompt);
}

TEST(AboutBox, ShowsTheVersionAndEndsWithOkOrEsc) {
    const std::pair<bool, INT_PTR> endings[] = {{false, IDOK}, {true, IDCANCEL}};
    for (const auto& ending : endings) {
        CAboutDlg about;
        std::wstring version, title;
        INT_PTR result = run_modal(about, L"About Vantorel", [&](HWND d) {
            version = appdriver::window_text(GetDlgItem(d, IDC_VERSION_TEXT));
            // Esc is posted to the focused OK button, and the dialog ends with IDCANCEL.
            if (ending.first)
                PostMessageW(GetDlgItem(d, IDOK), WM_KEYDOWN, VK_ESCAPE, 1);
            else
                appdriver::post_click(d, IDOK);
        });
        EXPECT_EQ(L"0.1", version);
        EXPECT_EQ(ending.second, result);
    }
}

TEST(MessageBoxes, CaptionedWithTheProgramNameWhenNoCaptionIsGiven) {
    std::wstring caption, text;
    // The driver starts before MessageBox because the box blocks this thread until it is
    // dismissed.
    std::thread driver([&] {
        HWND box = appdriver::wait_for_message_box(GetCurrentProcessId());
        if (!box) return;
        caption = appdriver::window_text(box);
        text = appdriver::message_box_text(box);
        appdriver::post_click(box, IDOK);
    });
    CWnd nobody;
    int answer = nobody.MessageBox(L"Select a item first!");
    driver.join();
    EXPECT_EQ(IDOK, answer);
    // With no caption given, the box takes the running program's name, which for this test
    // executable is app_dialogs.
    EXPECT_EQ(L"app_dialogs", caption);
    EXPECT_EQ(L"Select a item first!", text);
}

TEST(FileDialog, VistaStyleAndClassicBothGiveTheChosenPath) {
    TempDir dir;
    std::wstring python = testsupport::make_fake_python(dir / L"py36");
    for (BOOL vista : {TRUE, FALSE}) {
        SCOPED_TRACE(vista ? "Vista style" : "classic");
        // The last argument selects the Vista-style or the classic dialog. Both must return the
        // same chosen path.
        CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, L"Python interpreter(python.exe)|python.exe;||",
                           nullptr, 0, vista);
        bool chosen = false;
        std::thread driver([&] {
            HWND file = appdriver::wait_for_file_dialog(GetCurrentProcessId(), nullptr);
            chosen = file && appdriver::choose_file(file, python) && appdriver::wait_until_gone(file);
            // If choosing failed, the file dialog is still open. Cancelling it lets DoModal
            // return, and the expectations then fail.
            if (file && IsWindow(file)) PostMessageW(file, WM_COMMAND, IDCANCEL, 0);
        });
        INT_PTR result = dialog.DoModal();
        driver.join();
        EXPECT_TRUE(chosen);
        EXPECT_EQ(IDOK, result);
        EXPECT_EQ(python, dialog.GetPathName());
    }
}
