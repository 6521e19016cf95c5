/*
 * Each method sends one list view message to the attached window through the inherited SendMessage
 * and keeps no state of its own. The inline ones pass their arguments straight through.
 */
#pragma once
// CListCtrl: the list view's messages as member calls.
#include "Wnd.h"

#include <string>

class CListCtrl : public CWnd {
public:
    int InsertColumn(int col, const wchar_t* heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1) const;
    int InsertItem(int item, const wchar_t* text) const;
    BOOL SetItemText(int item, int subItem, const wchar_t* text) const;
    std::wstring GetItemText(int item, int subItem) const;
    BOOL SetItemData(int item, DWORD_PTR data) const;
    BOOL SetItemState(int item, UINT state, UINT mask) const;
    BOOL DeleteAllItems() const { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
    int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
    // flags goes in the low word of LPARAM; item -1 starts the search before the first item.
    int GetNextItem(int item, int flags) const {
        return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(item), MAKELPARAM(flags, 0)));
    }
    BOOL GetItemRect(int item, RECT* rect, UINT code) const;
    int SubItemHitTest(LVHITTESTINFO* info) const {
        return static_cast<int>(SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(info)));
    }
    BOOL EnsureVisible(int item, BOOL partialOK) const {
        return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), partialOK));
    }
    // Scroll amounts are in pixels: horizontal in wParam, vertical in lParam.
    BOOL Scroll(SIZE size) const { return static_cast<BOOL>(SendMessage(LVM_SCROLL, size.cx, size.cy)); }
    DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
    // A zero mask in wParam replaces every extended style bit with style; the previous styles are
    // returned.
    DWORD SetExtendedStyle(DWORD style) const {
        return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, style));
    }
    HWND GetHeaderCtrl() const { return reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER)); }
};
