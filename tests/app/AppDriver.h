#pragma once
// Driving a program's windows from a test, the way a user would reach them:
// top-level windows found by process, class and title; another process's list
// view read and changed through memory in that process; message boxes and the
// open-file dialogs answered; Vantorel started from a folder of its own.
#include <windows.h>
#include <string>
#include <vector>

namespace appdriver {

// A block of memory in another process, released with the object.
class RemoteBuffer {
public:
    RemoteBuffer(HANDLE process, size_t size);
    ~RemoteBuffer();
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;
    void* address(size_t offset = 0) const { return static_cast<char*>(address_) + offset; }
    bool write(const void* data, size_t size, size_t offset = 0) const;
    bool read(void* data, size_t size, size_t offset = 0) const;

private:
    HANDLE process_;
    void* address_;
};

// A config.cfg in dir with the default settings, the given command line and
// one entry per interpreter path (stored version "0.0", bits "8": the program
// probes again and shows what it finds).
bool write_config(const std::wstring& dir, const std::vector<std::wstring>& paths,
                  const std::wstring& command_line = L"cmd /k __PROMPT__");

// Top-level windows of a process (any thread), optionally of a class and title.
std::vector<HWND> top_windows(DWORD pid, const wchar_t* class_name = nullptr, const wchar_t* title = nullptr);
// Polls for a visible top-level window that is not `except`; null on time-out.
HWND wait_for_window(DWORD pid, const wchar_t* class_name, const wchar_t* title, DWORD timeout_ms = 10000,
                     HWND except = nullptr);
bool wait_until_gone(HWND window, DWORD timeout_ms = 10000);
std::wstring window_text(HWND window);
// The first descendant with this control id.
HWND find_descendant(HWND parent, int id);
// Posts BN_CLICKED of a dialog's control, as a click does; returns at once.
void post_click(HWND dialog, int id);
// Sends it and waits for the handler to end.
bool send_click(HWND dialog, int id, DWORD timeout_ms = 60000);

// A message box of the process: the dialog of class #32770 with a static 0xFFFF.
HWND wait_for_message_box(DWORD pid, DWORD timeout_ms = 10000);
std::wstring message_box_text(HWND box);
// The icon control of a dialog as drawn on the screen, compared with the system
// icon `icon` (IDI_ERROR, ...) drawn here: another process's icon handle
// cannot be read, its pixels can. Polls until they match or the time is up.
bool shows_system_icon(HWND dialog, const wchar_t* icon, DWORD timeout_ms = 5000);
// Whether a visible icon control of the dialog holds an icon at all.
bool has_icon(HWND dialog);

// An open-file dialog (Vista-style or classic) of the process: writes the
// path into its file-name box and presses Open.
HWND wait_for_file_dialog(DWORD pid, HWND except, DWORD timeout_ms = 10000);
bool choose_file(HWND file_dialog, const std::wstring& path);

// A list view in another process.
class RemoteList {
public:
    RemoteList(HANDLE process, HWND list) : process_(process), list_(list) {}
    int item_count() const;
    int column_count() const;
    std::wstring column_title(int column) const;
    int column_width(int column) const;
    std::wstring item_text(int item, int sub_item) const;
    // All cells, row by row.
    std::vector<std::vector<std::wstring>> rows() const;
    bool select(int item) const;
    int selected() const;

private:
    HANDLE process_;
    HWND list_;
};

// Vantorel.exe copied from the test's folder into dir and started there.
class Vantorel {
public:
    explicit Vantorel(const std::wstring& dir);
    ~Vantorel();
    Vantorel(const Vantorel&) = delete;
    Vantorel& operator=(const Vantorel&) = delete;

    // Starts it and waits for the main window.
    bool start(DWORD timeout_ms = 60000);
    // The same with another current folder than the program's own.
    bool start_in(const std::wstring& current_dir, DWORD timeout_ms = 60000);
    bool wait_exit(DWORD timeout_ms, DWORD* exit_code = nullptr);
    bool running() const;

    DWORD pid() const { return pid_; }
    HANDLE process() const { return process_; }
    HWND window() const { return window_; }
    HWND item(int id) const { return GetDlgItem(window_, id); }
    std::wstring item_text(int id) const { return window_text(item(id)); }
    RemoteList list(int id) const { return RemoteList(process_, item(id)); }
    const std::wstring& exe() const { return exe_; }

private:
    std::wstring dir_;
    std::wstring exe_;
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
    HWND window_ = nullptr;
};

// Returns once the command that the program's dialog thread runs has ended:
// that thread takes a sent message only between commands or in a modal loop.
void settle(const Vantorel& app);

// Add, Browse, the path typed into the real open-file dialog, and OK once the
// probe has enabled it; returns after the add dialog has gone and the
// command has ended. False when a step did not come about.
bool add_through_dialog(const Vantorel& app, const std::wstring& path);

}  // namespace appdriver
