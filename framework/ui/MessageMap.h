#pragma once
// A message map is a table from a window message, a command (control id and
// notification code) or a notification to a handler. Each entry holds a plain
// function that unpacks WPARAM/LPARAM for the handler's signature and calls
// the member, so a table reads like the list of handlers it dispatches to:
//
//   static const ui::MessageEntry entries[] = {
//       ui::on_message<WM_PAINT, &CMyDlg::OnPaint>(),
//       ui::on_command<BN_CLICKED, IDC_ADD, &CMyDlg::OnBnClickedAdd>(),
//       ui::on_notify<LVN_ITEMCHANGED, IDC_LIST, &CMyDlg::OnLvnItemchangedList>(),
//   };
//   static const ui::MessageMap map = {&CDialog::GetThisMessageMap, entries, std::size(entries)};
#include <windows.h>
#include <commctrl.h>
#include <cstddef>

class CWnd;

namespace ui {

enum class EntryKind { Message, Command, Notify, NotifyReflect };

typedef LRESULT (*Thunk)(CWnd& self, WPARAM wParam, LPARAM lParam);

struct MessageEntry {
    EntryKind kind;
    UINT code;  // the message for Message, else the notification code
    UINT id;    // control id for Command and Notify
    Thunk thunk;
};

struct MessageMap {
    const MessageMap* (*base)();  // null at the root of the chain
    const MessageEntry* entries;
    std::size_t count;
};

// The handler signatures the program's windows use, unpacked from the message.
template <class T>
LRESULT invoke(T& t, void (T::*f)(), WPARAM, LPARAM) {
    (t.*f)();
    return 0;
}
template <class T>
LRESULT invoke(T& t, HCURSOR (T::*f)(), WPARAM, LPARAM) {
    return reinterpret_cast<LRESULT>((t.*f)());
}
// WM_SYSCOMMAND: command id and its LPARAM.
template <class T>
LRESULT invoke(T& t, void (T::*f)(UINT, LPARAM), WPARAM w, LPARAM l) {
    (t.*f)(static_cast<UINT>(w), l);
    return 0;
}
// WM_KEYDOWN, WM_CHAR: character or key, repeat count, flags.
template <class T>
LRESULT invoke(T& t, void (T::*f)(UINT, UINT, UINT), WPARAM w, LPARAM l) {
    (t.*f)(static_cast<UINT>(w), LOWORD(l), HIWORD(l));
    return 0;
}
// Mouse buttons: key flags and the client point.
template <class T>
LRESULT invoke(T& t, void (T::*f)(UINT, POINT), WPARAM w, LPARAM l) {
    (t.*f)(static_cast<UINT>(w), POINT{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))});
    return 0;
}
// WM_NOTIFY: the header and the result the handler may set.
template <class T>
LRESULT invoke(T& t, void (T::*f)(NMHDR*, LRESULT*), WPARAM, LPARAM l) {
    LRESULT result = 0;
    (t.*f)(reinterpret_cast<NMHDR*>(l), &result);
    return result;
}

template <class M>
struct MemberClass;
template <class T, class R, class... A>
struct MemberClass<R (T::*)(A...)> {
    typedef T type;
};

template <auto F>
LRESULT thunk(CWnd& self, WPARAM w, LPARAM l) {
    typedef typename MemberClass<decltype(F)>::type T;
    return invoke(static_cast<T&>(self), F, w, l);
}

template <UINT Message, auto F>
constexpr MessageEntry on_message() {
    return MessageEntry{EntryKind::Message, Message, 0, &thunk<F>};
}
template <UINT Code, UINT Id, auto F>
constexpr MessageEntry on_command() {
    return MessageEntry{EntryKind::Command, Code, Id, &thunk<F>};
}
template <UINT Code, UINT Id, auto F>
constexpr MessageEntry on_notify() {
    return MessageEntry{EntryKind::Notify, Code, Id, &thunk<F>};
}
// A notification that the control sent to its parent, handled by the control
// itself; the parent then does not see it.
template <UINT Code, auto F>
constexpr MessageEntry on_notify_reflect() {
    return MessageEntry{EntryKind::NotifyReflect, Code, 0, &thunk<F>};
}

}  // namespace ui
