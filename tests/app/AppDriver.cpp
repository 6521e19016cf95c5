/*
 * Implements the test driver's window helpers. Most waits go through poll, which reruns a lookup
 * every 20 ms until it yields a window or the time runs out. Windows of the program under test are
 * found by enumerating top-level windows per process, and dialogs of the same class are told apart
 * by their child control ids. Another process's list view is read by placing the LVITEM or
 * LVCOLUMN and its text buffer in a RemoteBuffer inside that process, because the control writes
 * through the pointers it is given. Vantorel copies the executable, starts it, and kills it on
 * destruction if it is still running.
 */
#include "AppDriver.h"

#include "Configure.h"
#include "../../app/resource.h"
#include "StringUtils.h"
#include "TestSupport.h"

#include <commctrl.h>

namespace appdriver {

// Builds the whole config in memory and saves it as dir\config.cfg, returning save's result; an
// empty paths list gives a config with no interpreters.
bool write_config(const std::wstring& dir, const std::vector<std::wstring>& paths, const std::wstring& command_line) {
    Configure configure;
    configure.config.version = "0.1";
    configure.config.description = "Config file for Vantorel";
    configure.config.command_line = StringUtils::to_string(command_line);
    configure.config.log_level = 4;
    for (const auto& p : paths) {
        ConfigEntry entry;
        entry.path = StringUtils::to_string(p);
        entry.version = "0.0";
        entry.bits = "8";
        configure.config.python.push_back(entry);
    }
    return configure.save(StringUtils::to_string(dir + L"\\config.cfg"));
}

namespace {

// These control ids let has_file_name_box tell an open-file dialog from a message box, since both
// have class #32770.
const int kFileNameEditVista = 0x480;
const int kFileNameEditClassic = 0x47C;
const int kMessageBoxText = 0xFFFF;

// The name buffer holds up to 63 characters, which is enough for the class names compared here;
// the comparison ignores case.
bool is_class(HWND window, const wchar_t* class_name) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return lstrcmpiW(name, class_name) == 0;
}

// Calls pred at least once, so a zero timeout still makes one check. The unsigned subtraction
// stays right across a GetTickCount wrap: a start of 0xFFFFFFF0 and a current count of 0x10 give
// 0x20, which is 32 ms.
template <class Pred>
HWND poll(DWORD timeout_ms, Pred pred) {
    DWORD start = GetTickCount();
    for (;;) {
        if (HWND found = pred()) return found;
        if (GetTickCount() - start >= timeout_ms) return nullptr;
        Sleep(20);
    }
}

// A message box has neither id, which is how wait_for_message_box skips file dialogs.
bool has_file_name_box(HWND dialog) {
    return find_descendant(dialog, kFileNameEditVista) || find_descendant(dialog, kFileNameEditClassic);
}

}  // namespace

// address_ is null when VirtualAllocEx fails; write and read then return false, and the destructor
// frees nothing.
RemoteBuffer::RemoteBuffer(HANDLE process, size_t size)
    : process_(process), address_(VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {}

RemoteBuffer::~RemoteBuffer() {
    if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
}

bool RemoteBuffer::write(const void* data, size_t size, size_t offset) const {
    SIZE_T done = 0;
    // A partial copy counts as failure: every requested byte must have been written.
    return address_ && WriteProcessMemory(process_, address(offset), data, size, &done) && done == size;
}

bool RemoteBuffer::read(void* data, size_t size, size_t offset) const {
    SIZE_T done = 0;
    return address_ && ReadProcessMemory(process_, address(offset), data, size, &done) && done == size;
}

std::vector<HWND> top_windows(DWORD pid, const wchar_t* class_name, const wchar_t* title) {
    // The callback captures nothing, so its state travels through the LPARAM as a pointer to this
    // local struct.
    struct Search {
        DWORD pid;
        const wchar_t* class_name;
        const wchar_t* title;
        std::vector<HWND> found;
    } search = {pid, class_name, title, {}};
    // Visits every top-level window and keeps those owned by pid; a null class or title skips that
    // test. The callback always returns TRUE, so the walk never stops early and all matches are
    // collected.
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            Search& s = *reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != s.pid) return TRUE;
            if (s.class_name && !is_class(window, s.class_name)) return TRUE;
            if (s.title && window_text(window) != s.title) return TRUE;
            s.found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND wait_for_window(DWORD pid, const wchar_t* class_name, const wchar_t* title, DWORD timeout_ms, HWND except) {
    return poll(timeout_ms, [&]() -> HWND {
        for (HWND w : top_windows(pid, class_name, title))
            if (w != except && IsWindowVisible(w)) return w;
        return nullptr;
    });
}

bool wait_until_gone(HWND window, DWORD timeout_ms) {
    // poll stops only on a non-null window, so HWND(1) serves as the signal that IsWindow has
    // failed for the handle.
    return poll(timeout_ms, [&]() -> HWND { return IsWindow(window) ? nullptr : HWND(1); }) != nullptr;
}

std::wstring window_text(HWND window) {
    wchar_t text[1024] = {};
    DWORD_PTR got = 0;
    // A hung window yields an empty string after at most 5 s instead of blocking the test. got
    // counts the characters copied, so the result carries no trailing nulls.
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &got))
        return std::wstring();
    return std::wstring(text, got);
}

// EnumChildWindows reaches all descendants, not only direct children; returning FALSE stops at the
// first match.
HWND find_descendant(HWND parent, int id) {
    struct Search {
        int id;
        HWND found;
    } search = {id, nullptr};
    EnumChildWindows(
        parent,
        [](HWND window, LPARAM param) -> BOOL {
            Search& s = *reinterpret_cast<Search*>(param);
            if (GetDlgCtrlID(window) != s.id) return TRUE;
            s.found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void post_click(HWND dialog, int id) {
    // lParam carries the control's handle, as a real click's notification does. Posting does not
    // wait for the handler, so a handler that opens a modal dialog does not block the test.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

bool send_click(HWND dialog, int id, DWORD timeout_ms) {
    DWORD_PTR result = 0;
    // Returns false when the dialog's handler has not returned within timeout_ms.
    return SendMessageTimeoutW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)), SMTO_NORMAL, timeout_ms, &result) != 0;
}

HWND wait_for_message_box(DWORD pid, DWORD timeout_ms) {
    return poll(timeout_ms, [&]() -> HWND {
        for (HWND w : top_windows(pid, L"#32770"))
            if (IsWindowVisible(w) && GetDlgItem(w, kMessageBoxText) && !has_file_name_box(w)) return w;
        return nullptr;
    });
}

std::wstring message_box_text(HWND box) { return window_text(GetDlgItem(box, kMessageBoxText)); }

namespace {

// Only a visible Static of SS_ICON style counts, and only if STM_GETICON reports an icon, so an
// empty icon control is passed over.
HWND icon_control(HWND dialog) {
    HWND found = nullptr;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM param) -> BOOL {
            if (!is_class(child, L"Static") || (GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON ||
                !IsWindowVisible(child) || !SendMessageW(child, STM_GETICON, 0, 0))
                return TRUE;
            *reinterpret_cast<HWND*>(param) = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// A 32-bit top-down bitmap selected into a memory DC, released with the object.
class Canvas {
public:
    Canvas(int width, int height) : dc_(CreateCompatibleDC(nullptr)) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        // A negative height makes the DIB top-down, so row 0 is the top of the image.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
        // size_ stays 0 when the DIB could not be made. colours() then returns an empty vector,
        // which shows_system_icon treats as no match.
        size_ = bitmap_ ? static_cast<size_t>(width) * height : 0;
    }
    ~Canvas() {
        SelectObject(dc_, old_);
        if (bitmap_) DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    HDC dc() const { return dc_; }
    // The colours without the alpha byte, which screen copies leave unset.
    std::vector<UINT32> colours() const {
        // Pending GDI drawing is flushed so the bits are current before they are copied.
        GdiFlush();
        std::vector<UINT32> out(bits_, bits_ + size_);
        // For example, 0xFF336699 becomes 0x00336699, so a pixel drawn here and one copied from
        // the screen compare equal.
        for (UINT32& p : out) p &= 0xFFFFFF;
        return out;
    }

private:
    HDC dc_;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    UINT32* bits_ = nullptr;
    size_t size_ = 0;
};

}  // namespace

bool shows_system_icon(HWND dialog, const wchar_t* icon, DWORD timeout_ms) {
    return poll(timeout_ms, [&]() -> HWND {
        HWND control = icon_control(dialog);
        RECT rect = {};
        // Until the control exists and has a non-empty client area there is nothing to compare,
        // and poll tries again.
        if (!control || !GetClientRect(control, &rect) || rect.right <= 0 || rect.bottom <= 0) return nullptr;
        Canvas expected(rect.right, rect.bottom), shown(rect.right, rect.bottom);
        // The expected image is the system icon drawn over the 3D face colour and stretched to the
        // control's client size.
        FillRect(expected.dc(), &rect, GetSysColorBrush(COLOR_3DFACE));
        DrawIconEx(expected.dc(), 0, 0, LoadIconW(nullptr, icon), rect.right, rect.bottom, 0, nullptr, DI_NORMAL);
        // Wine draws each process's windows on its own surfaces; the screen
        // has what was painted.
        POINT origin = {0, 0};
        ClientToScreen(control, &origin);
        HDC screen = GetDC(nullptr);
        // The control's area is copied from the screen, so a window lying over the dialog prevents
        // a match until it moves away.
        BitBlt(shown.dc(), 0, 0, rect.right, rect.bottom, screen, origin.x, origin.y, SRCCOPY);
        ReleaseDC(nullptr, screen);
        std::vector<UINT32> want = expected.colours();
        // An empty expected image never matches; otherwise every pixel's colour must be equal.
        return !want.empty() && want == shown.colours() ? control : nullptr;
    }) != nullptr;
}

bool has_icon(HWND dialog) { return icon_control(dialog) != nullptr; }

HWND wait_for_file_dialog(DWORD pid, HWND except, DWORD timeout_ms) {
    return poll(timeout_ms, [&]() -> HWND {
        for (HWND w : top_windows(pid, L"#32770"))
            if (w != except && IsWindowVisible(w) && has_file_name_box(w)) return w;
        return nullptr;
    });
}

bool choose_file(HWND file_dialog, const std::wstring& path) {
    // The Vista-style box is tried first and the classic one only if it is absent.
    HWND edit = find_descendant(file_dialog, kFileNameEditVista);
    if (!edit) {
        HWND box = find_descendant(file_dialog, kFileNameEditClassic);
        edit = box;
        // The classic box is ComboBoxEx32 -> ComboBox -> Edit, all with one id.
        for (HWND inner = box; inner; inner = find_descendant(inner, kFileNameEditClassic)) edit = inner;
    }
    if (!edit) return false;
    DWORD_PTR result = 0;
    // The text is sent, not posted, so it is in place before Open is pressed.
    if (!SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()), SMTO_NORMAL, 5000, &result))
        return false;
    // Posting BM_CLICK lets the dialog close on its own thread; callers wait for it to go.
    return PostMessageW(GetDlgItem(file_dialog, IDOK), BM_CLICK, 0, 0) != 0;
}

int RemoteList::item_count() const { return static_cast<int>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0)); }

int RemoteList::column_count() const {
    // The column count is read from the list's header control, whose handle LVM_GETHEADER returns.
    HWND header = reinterpret_cast<HWND>(SendMessageW(list_, LVM_GETHEADER, 0, 0));
    return static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
}

std::wstring RemoteList::column_title(int column) const {
    const size_t chars = 512;
    // One remote block holds the LVCOLUMNW followed by a 512-character text area. pszText points
    // into that area, in the other process's address space, so the list writes the title there.
    RemoteBuffer remote(process_, sizeof(LVCOLUMNW) + chars * sizeof(wchar_t));
    LVCOLUMNW col = {};
    col.mask = LVCF_TEXT;
    col.pszText = static_cast<wchar_t*>(remote.address(sizeof(LVCOLUMNW)));
    col.cchTextMax = chars;
    std::wstring text(chars, L'\0');
    if (!remote.write(&col, sizeof col)) return std::wstring();
    if (!SendMessageW(list_, LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(remote.address())))
        return std::wstring();
    // The whole text area is read back; c_str() below cuts it at the first null, so "Path"
    // followed by 508 nulls becomes "Path".
    remote.read(&text[0], chars * sizeof(wchar_t), sizeof(LVCOLUMNW));
    return text.c_str();
}

int RemoteList::column_width(int column) const {
    return static_cast<int>(SendMessageW(list_, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
}

std::wstring RemoteList::item_text(int item, int sub_item) const {
    const size_t chars = 1024;
    RemoteBuffer remote(process_, sizeof(LVITEMW) + chars * sizeof(wchar_t));
    LVITEMW row = {};
    row.iSubItem = sub_item;
    row.pszText = static_cast<wchar_t*>(remote.address(sizeof(LVITEMW)));
    row.cchTextMax = chars;
    if (!remote.write(&row, sizeof row)) return std::wstring();
    LRESULT n = SendMessageW(list_, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(remote.address()));
    // n is the number of characters copied, without the null; 0 or less gives an empty string, so
    // an empty cell and a failed read look alike.
    if (n <= 0) return std::wstring();
    std::wstring text(static_cast<size_t>(n), L'\0');
    remote.read(&text[0], static_cast<size_t>(n) * sizeof(wchar_t), sizeof(LVITEMW));
    return text;
}

std::vector<std::vector<std::wstring>> RemoteList::rows() const {
    std::vector<std::vector<std::wstring>> all;
    int columns = column_count();
    // item_count is asked again on each pass, so rows added or removed during the read change how
    // many rows come back.
    for (int i = 0; i < item_count(); ++i) {
        std::vector<std::wstring> cells;
        for (int j = 0; j < columns; ++j) cells.push_back(item_text(i, j));
        all.push_back(cells);
    }
    return all;
}

bool RemoteList::select(int item) const {
    // Only the state fields matter: the list applies the bits named in stateMask to the item given
    // in wParam.
    RemoteBuffer remote(process_, sizeof(LVITEMW));
    LVITEMW row = {};
    row.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    row.state = LVIS_SELECTED | LVIS_FOCUSED;
    if (!remote.write(&row, sizeof row)) return false;
    return SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(remote.address())) != 0;
}

int RemoteList::selected() const {
    // Starting at -1 searches from the first item; the result is -1 when nothing is selected.
    return static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

Vantorel::Vantorel(const std::wstring& dir) : dir_(dir), exe_(dir + L"\\Vantorel.exe") {
    // The copy happens on construction; only start launches the process.
    testsupport::copy_from_bin(L"Vantorel.exe", exe_);
}

Vantorel::~Vantorel() {
    if (process_) {
        // A process that is still running is killed with exit code 1 and given up to 10 s to end
        // before the handle is closed.
        if (running()) {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, 10000);
        }
        CloseHandle(process_);
    }
}

bool Vantorel::start(DWORD timeout_ms) {
    // The quoted path keeps a folder with spaces from being split into arguments. CreateProcessW
    // may write into the command buffer, which is why a mutable string is passed.
    std::wstring command = L"\"" + exe_ + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(exe_.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, dir_.c_str(), &si, &pi))
        return false;
    // Only the process handle is kept.
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
    // start succeeds only once a visible dialog titled Vantorel appears. The process handle is
    // kept even when this wait times out, so the destructor still ends the process.
    window_ = wait_for_window(pid_, L"#32770", L"Vantorel", timeout_ms);
    return window_ != nullptr;
}

bool Vantorel::start_in(const std::wstring& current_dir, DWORD timeout_ms) {
    // dir_ is swapped only for the start and then restored, so exe_ and later starts keep the
    // program's own folder.
    std::wstring own = dir_;
    dir_ = current_dir;
    bool started = start(timeout_ms);
    dir_ = own;
    return started;
}

bool Vantorel::wait_exit(DWORD timeout_ms, DWORD* exit_code) {
    // Returns false when the process was never started or has not ended within timeout_ms;
    // exit_code is filled only after a finished wait.
    if (!process_ || WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0) return false;
    if (exit_code) GetExitCodeProcess(process_, exit_code);
    return true;
}

// WAIT_TIMEOUT from a zero-length wait means the process has not ended.
bool Vantorel::running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

void settle(const Vantorel& app) {
    DWORD_PTR result = 0;
    // WM_NULL does nothing, but the send returns only once the window's thread has taken it,
    // within at most 60 s.
    SendMessageTimeoutW(app.window(), WM_NULL, 0, 0, SMTO_NORMAL, 60000, &result);
}

bool add_through_dialog(const Vantorel& app, const std::wstring& path) {
    // Each step waits for the window that the previous one opens. The file dialog search excludes
    // add, since both dialogs have class #32770.
    post_click(app.window(), IDC_ADD);
    HWND add = wait_for_window(app.pid(), L"#32770", L"New Python Environment");
    if (!add) return false;
    post_click(add, IDC_BROWSE);
    HWND file = wait_for_file_dialog(app.pid(), add);
    if (!file || !choose_file(file, path) || !wait_until_gone(file)) return false;
    // The add dialog's OK is awaited before the path shown in that dialog must read back exactly
    // as typed.
    if (!testsupport::wait_until([&] { return IsWindowEnabled(GetDlgItem(add, IDOK)) != FALSE; })) return false;
    if (window_text(GetDlgItem(add, IDC_PYTHON_PATH)) != path) return false;
    post_click(add, IDOK);
    if (!wait_until_gone(add)) return false;
    settle(app);
    return true;
}

}  // namespace appdriver
