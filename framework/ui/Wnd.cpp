/*
 * Binds window handles to CWnd objects through a process-wide map and sends each message of a
 * bound window through StandardWindowProc. That procedure finds the object, records the current
 * message, and lets WindowProc search the class's message maps before falling back to the window's
 * previous procedure. SubclassWindow and CreateEx are the ways in, and UnsubclassWindow, run at
 * WM_NCDESTROY or by the destructor, is the way out.
 */
#include "Wnd.h"
#include "WinApp.h"

#include <map>

namespace {

// Windows live on the one GUI thread, so a plain map finds their objects.
std::map<HWND, CWnd*>& permanent_map() {
    static std::map<HWND, CWnd*> map;
    return map;
}

}  // namespace

CWnd::~CWnd() {
    // Destroying a created window sends WM_NCDESTROY through StandardWindowProc, which
    // unsubclasses and detaches; the final check detaches only when destruction did not reach that
    // path.
    if (!m_hWnd) return;
    if (m_created) {
        ::DestroyWindow(m_hWnd);
    } else {
        UnsubclassWindow();
    }
    if (m_hWnd) Detach();
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    auto& map = permanent_map();
    auto it = map.find(hWnd);
    return it == map.end() ? nullptr : it->second;
}

void CWnd::Attach(HWND hWnd) {
    m_hWnd = hWnd;
    permanent_map()[hWnd] = this;
}

void CWnd::Detach() {
    if (!m_hWnd) return;
    permanent_map().erase(m_hWnd);
    m_hWnd = nullptr;
    m_oldProc = nullptr;
    m_created = false;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
    // Rejects a null handle, an object already bound, and a window already bound to another
    // object. Attach runs before the procedure is swapped, so any message reaching
    // StandardWindowProc finds the object.
    if (!hWnd || m_hWnd || FromHandlePermanent(hWnd)) return FALSE;
    Attach(hWnd);
    PreSubclassWindow();
    m_oldProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::StandardWindowProc)));
    if (!m_oldProc) {
        Detach();
        return FALSE;
    }
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    return SubclassWindow(::GetDlgItem(parent->m_hWnd, static_cast<int>(id)));
}

HWND CWnd::UnsubclassWindow() {
    HWND hWnd = m_hWnd;
    if (!hWnd) return nullptr;
    if (m_oldProc) ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_oldProc));
    Detach();
    return hWnd;
}

BOOL CWnd::CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style, const RECT& rect,
                    HWND parent, HMENU idOrMenu) {
    if (m_hWnd) return FALSE;
    HWND hWnd = ::CreateWindowExW(exStyle, className, title, style, rect.left, rect.top, rect.right - rect.left,
                                  rect.bottom - rect.top, parent, idOrMenu, AfxGetInstanceHandle(), nullptr);
    if (!hWnd) return FALSE;
    if (!SubclassWindow(hWnd)) {
        ::DestroyWindow(hWnd);
        return FALSE;
    }
    // Only now is the window marked as owned, so the destructor destroys it instead of handing
    // back its procedure.
    m_created = true;
    return TRUE;
}

std::wstring CWnd::GetDlgItemText(int id) const {
    HWND item = GetDlgItem(id);
    int n = ::GetWindowTextLengthW(item);
    // One extra character holds the terminator; the string is then cut to the count actually
    // copied, which can be smaller.
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    n = ::GetWindowTextW(item, &text[0], n + 1);
    text.resize(static_cast<size_t>(n));
    return text;
}

int CWnd::MessageBox(const wchar_t* text, const wchar_t* caption, UINT type) const {
    if (!caption) caption = AfxGetAppName();
    return ::MessageBoxW(m_hWnd, text, caption, type);
}

const ui::MessageMap* CWnd::GetThisMessageMap() {
    static const ui::MessageMap map = {nullptr, nullptr, 0};
    return &map;
}

const ui::MessageEntry* CWnd::FindEntry(ui::EntryKind kind, UINT code, UINT id) const {
    // The most derived map is searched first, then each base map, so a derived entry hides a base
    // entry for the same message.
    for (const ui::MessageMap* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
        for (std::size_t i = 0; i < map->count; ++i) {
            const ui::MessageEntry& e = map->entries[i];
            if (e.kind != kind || e.code != code) continue;
            // Messages and reflected notifications match on code alone; commands and notifications
            // also need the control identifier.
            if ((kind == ui::EntryKind::Command || kind == ui::EntryKind::Notify) && e.id != id) continue;
            return &e;
        }
    }
    return nullptr;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const ui::MessageEntry* entry = nullptr;
    if (message == WM_NOTIFY) {
        const NMHDR* hdr = reinterpret_cast<const NMHDR*>(lParam);
        CWnd* child = FromHandlePermanent(hdr->hwndFrom);
        // A notification is first offered to the sending control's own object through its reflect
        // entries; only when that declines does the parent search its map.
        if (child && child != this && child->OnChildNotify(message, wParam, lParam, result)) return TRUE;
        entry = FindEntry(ui::EntryKind::Notify, hdr->code, static_cast<UINT>(hdr->idFrom));
    } else if (message == WM_COMMAND) {
        // The high word is the notification code and the low word the control identifier, so a
        // click from control 1001 looks up code 0, id 1001.
        entry = FindEntry(ui::EntryKind::Command, HIWORD(wParam), LOWORD(wParam));
    } else {
        entry = FindEntry(ui::EntryKind::Message, message, 0);
    }
    if (!entry) return FALSE;
    *result = entry->thunk(*this, wParam, lParam);
    return TRUE;
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message != WM_NOTIFY) return FALSE;
    const ui::MessageEntry* entry =
        FindEntry(ui::EntryKind::NotifyReflect, reinterpret_cast<const NMHDR*>(lParam)->code, 0);
    if (!entry) return FALSE;
    *result = entry->thunk(*this, wParam, lParam);
    return TRUE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (OnWndMsg(message, wParam, lParam, &result)) return result;
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A subclassed or created window goes back to its previous procedure; without one, the system
    // default handles the message.
    if (m_oldProc) return ::CallWindowProcW(m_oldProc, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() { return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam); }

LRESULT CALLBACK CWnd::StandardWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* self = FromHandlePermanent(hWnd);
    if (!self) return ::DefWindowProcW(hWnd, message, wParam, lParam);
    // Saving and restoring the current message lets a handler send another message to the same
    // window and still get the right Default() afterwards.
    MSG saved = self->m_current;
    self->m_current.hwnd = hWnd;
    self->m_current.message = message;
    self->m_current.wParam = wParam;
    self->m_current.lParam = lParam;
    LRESULT result = 0;
    try {
        result = self->WindowProc(message, wParam, lParam);
    } catch (...) {
        // A handler that fails leaves the message to the window's own procedure.
        result = self->DefWindowProc(message, wParam, lParam);
    }
    self->m_current = saved;
    // WM_NCDESTROY is the last message, so after handling it the object gives the window back and
    // leaves the map.
    if (message == WM_NCDESTROY) self->UnsubclassWindow();
    return result;
}
