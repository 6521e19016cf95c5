/*
 * Each method fills an LVCOLUMNW or LVITEMW on the stack and sends one list view message to this
 * control, returning the message's result cast to the declared type. Text pointers are cast to
 * non-const only because the structures declare them that way.
 */
#include "ListCtrl.h"

// Width and subitem enter the mask only when not -1; returns the new column's index, or -1 on
// failure.
int CListCtrl::InsertColumn(int col, const wchar_t* heading, int format, int width, int subItem) const {
    LVCOLUMNW column = {};
    column.mask = LVCF_FMT | LVCF_TEXT;
    column.fmt = format;
    column.pszText = const_cast<wchar_t*>(heading);
    if (width != -1) {
        column.mask |= LVCF_WIDTH;
        column.cx = width;
    }
    if (subItem != -1) {
        column.mask |= LVCF_SUBITEM;
        column.iSubItem = subItem;
    }
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(&column)));
}

// item is the wanted position; the return is the index actually used, or -1.
int CListCtrl::InsertItem(int item, const wchar_t* text) const {
    LVITEMW row = {};
    row.mask = LVIF_TEXT;
    row.iItem = item;
    row.pszText = const_cast<wchar_t*>(text);
    return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row)));
}

// LVM_SETITEMTEXTW takes the row in wParam and reads only iSubItem and pszText, so no mask is set.
BOOL CListCtrl::SetItemText(int item, int subItem, const wchar_t* text) const {
    LVITEMW row = {};
    row.iSubItem = subItem;
    row.pszText = const_cast<wchar_t*>(text);
    return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&row)));
}

std::wstring CListCtrl::GetItemText(int item, int subItem) const {
    // The list copies at most the buffer's size; grow until the text fits.
    std::wstring text;
    // Sizes go 256, 512, and up to 65536. A length of size-1 may mean the text was cut, so the
    // loop tries again; a 300-character text gives 255 at 256, then 300 at 512, which fits.
    for (size_t size = 256;; size *= 2) {
        text.assign(size, L'\0');
        LVITEMW row = {};
        row.iSubItem = subItem;
        row.pszText = &text[0];
        row.cchTextMax = static_cast<int>(size);
        LRESULT n = SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&row));
        // A negative reply is read as empty text.
        if (n < 0) n = 0;
        if (static_cast<size_t>(n) < size - 1 || size >= 65536) {
            text.resize(static_cast<size_t>(n));
            return text;
        }
    }
}

BOOL CListCtrl::SetItemData(int item, DWORD_PTR data) const {
    LVITEMW row = {};
    row.mask = LVIF_PARAM;
    row.iItem = item;
    row.lParam = static_cast<LPARAM>(data);
    return static_cast<BOOL>(SendMessage(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&row)));
}

// The row goes in wParam; -1 there applies the state to every item.
BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) const {
    LVITEMW row = {};
    row.state = state;
    row.stateMask = mask;
    return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&row)));
}

// LVM_GETITEMRECT reads the wanted part (LVIR_*) from rect->left before filling the rect, so rect
// must not be null.
BOOL CListCtrl::GetItemRect(int item, RECT* rect, UINT code) const {
    rect->left = static_cast<LONG>(code);
    return static_cast<BOOL>(SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(rect)));
}
