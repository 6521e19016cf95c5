/*
 * Adds a focused column to a report list view, all driven by one index, m_nFocusColumn, where -1
 * means the whole row. Key and mouse handlers change it, and SetFocusColumn repaints the focused
 * row. The custom-draw handler then draws that cell unhighlighted inside a selected row and frames
 * it with a dotted rectangle. Typed characters search the focused column when it is past column 0.
 * Header messages map display positions to column indexes, so reordered columns are followed.
 */
#include "ListCtrl_CellNav.h"
#include "ScopedHandle.h"

#include <uxtheme.h>
#include <cwchar>
#include <iterator>

namespace {

std::time_t system_clock_seconds() { return std::time(nullptr); }

int header_count(HWND header) { return static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)); }

int order_to_index(HWND header, int position) {
    return static_cast<int>(::SendMessageW(header, HDM_ORDERTOINDEX, static_cast<WPARAM>(position), 0));
}

BOOL header_item_rect(HWND header, int column, RECT* rect) {
    return static_cast<BOOL>(
        ::SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(rect)));
}

}  // namespace

CListCtrl_CellNav::CListCtrl_CellNav()
    : m_nFocusColumn(-1), m_timeLastKey(0), m_nTypeAheadColumn(-1), m_nTypeAheadRow(-1),
      m_clock(&system_clock_seconds) {}

CListCtrl_CellNav::~CListCtrl_CellNav() = default;

const ui::MessageMap* CListCtrl_CellNav::GetThisMessageMap() {
    static const ui::MessageEntry entries[] = {
        ui::on_notify_reflect<NM_CUSTOMDRAW, &CListCtrl_CellNav::OnNMCustomdraw>(),
        ui::on_message<WM_KEYDOWN, &CListCtrl_CellNav::OnKeyDown>(),
        ui::on_message<WM_LBUTTONDOWN, &CListCtrl_CellNav::OnLButtonDown>(),
        ui::on_message<WM_RBUTTONDOWN, &CListCtrl_CellNav::OnRButtonDown>(),
        ui::on_message<WM_CHAR, &CListCtrl_CellNav::OnChar>(),
    };
    static const ui::MessageMap map = {&CListCtrl::GetThisMessageMap, entries, std::size(entries)};
    return &map;
}

void CListCtrl_CellNav::OnKeyDown(UINT nChar, UINT, UINT) {
    if (nChar == VK_LEFT || nChar == VK_RIGHT) {
        // Left and Right never reach the list view: they move the focused column instead.
        MoveFocusColumn(nChar == VK_RIGHT);
        return;
    }
    // Ctrl+A selects every row (item -1 addresses them all) in a multiple-selection list; the key
    // still goes on to Default afterwards.
    if (nChar == 'A' && ::GetKeyState(VK_CONTROL) < 0 && !(GetStyle() & LVS_SINGLESEL))
        SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
    Default();
}

void CListCtrl_CellNav::MoveFocusColumn(bool bRight) {
    if (GetItemCount() <= 0) {
        m_nFocusColumn = -1;
        return;
    }
    HWND header = GetHeaderCtrl();
    int count = header_count(header);
    if (m_nFocusColumn == -1) {
        // From the whole row, Right enters the leftmost displayed column, while Left stays on the
        // row.
        if (bRight) m_nFocusColumn = order_to_index(header, 0);
    } else {
        int position = -1;
        for (int i = 0; i < count; ++i) {
            if (order_to_index(header, i) == m_nFocusColumn) {
                position = i;
                break;
            }
        }
        // The step is taken in display order: with columns shown as 2, 0, 1 and column 0 focused,
        // position 1 is found and Right moves to position 2, which is column 1.
        position += bRight ? 1 : -1;
        if (position >= 0 && position < count) {
            m_nFocusColumn = order_to_index(header, position);
        } else if (!bRight) {
            // Left from the leftmost column returns to the whole row; Right from the rightmost
            // stays put.
            m_nFocusColumn = -1;
        }
    }
    if (m_nFocusColumn >= 0) ScrollColumnIntoView(m_nFocusColumn, false);
    SetFocusColumn(m_nFocusColumn);
}

void CListCtrl_CellNav::SetFocusColumn(int nCol) {
    m_nFocusColumn = nCol;
    int row = GetNextItem(-1, LVNI_FOCUSED);
    // Only the focused row's bounds are invalidated and painted at once through UpdateWindow; with
    // no focused row the column is only stored.
    if (row < 0) return;
    RECT bounds;
    if (GetItemRect(row, &bounds, LVIR_BOUNDS)) {
        InvalidateRect(&bounds, TRUE);
        UpdateWindow();
    }
}

BOOL CListCtrl_CellNav::ScrollColumnIntoView(int nCol, bool bPartialOK) {
    HWND header = GetHeaderCtrl();
    if (nCol < 0 || nCol >= header_count(header)) return FALSE;
    RECT h;
    if (!header_item_rect(header, nCol, &h)) return FALSE;
    // Header item rectangles are taken as unscrolled, so subtracting the horizontal scroll
    // position gives client x.
    int off = GetScrollPos(SB_HORZ);
    RECT c;
    GetClientRect(&c);
    if (bPartialOK && h.left - off < c.right && h.right - off > 0) return TRUE;
    int dx = 0;
    // A column wider than the client area, or cut off on the left, gets its left edge aligned with
    // the client's; one cut off on the right scrolls just far enough. With client width 400, no
    // scroll and a column from 350 to 670, dx is 270.
    if (h.right - h.left > c.right - c.left || h.left - off < 0) {
        dx = h.left - off;
    } else if (h.right - off > c.right) {
        dx = h.right - off - c.right;
    }
    if (dx != 0 && !Scroll(SIZE{dx, 0})) return FALSE;
    return TRUE;
}

BOOL CListCtrl_CellNav::GetCellBounds(int nRow, int nCol, RECT& rect) {
    RECT row;
    RECT h;
    if (!GetItemRect(nRow, &row, LVIR_BOUNDS)) return FALSE;
    if (!header_item_rect(GetHeaderCtrl(), nCol, &h)) return FALSE;
    int off = GetScrollPos(SB_HORZ);
    rect = RECT{h.left - off, row.top, h.right - off, row.bottom};
    return TRUE;
}

int CListCtrl_CellNav::HitSubItem(POINT point, int* item) {
    LVHITTESTINFO hit = {};
    hit.pt = point;
    SubItemHitTest(&hit);
    *item = hit.iItem;
    return hit.iSubItem;
}

void CListCtrl_CellNav::OnLButtonDown(UINT, POINT point) {
    int item = -1;
    int column = HitSubItem(point, &item);
    // Set before Default, so any drawing done while the list view handles the click already uses
    // the new column; SetFocusColumn then repaints the row that has focus after the click.
    m_nFocusColumn = column;
    Default();
    SetFocusColumn(column);
}

void CListCtrl_CellNav::OnRButtonDown(UINT, POINT point) {
    int item = -1;
    int column = HitSubItem(point, &item);
    if (item == -1) {
        Default();
        return;
    }
    m_nFocusColumn = column;
    Default();
    SetFocusColumn(column);
}

void CListCtrl_CellNav::OnNMCustomdraw(NMHDR* pNMHDR, LRESULT* pResult) {
    NMLVCUSTOMDRAW* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
    int row = static_cast<int>(draw->nmcd.dwItemSpec);
    int focused = GetNextItem(-1, LVNI_FOCUSED);
    bool grid = (GetExtendedStyle() & LVS_EX_GRIDLINES) != 0;
    switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        *pResult |= CDRF_NOTIFYITEMDRAW;
        break;
    case CDDS_ITEMPREPAINT:
        // Applies only to the focused row, and only when a focused column or grid lines call for a
        // rectangle of its own.
        if ((draw->nmcd.uItemState & CDIS_FOCUS) && row == focused && (m_nFocusColumn >= 0 || grid)) {
            // Our own rectangle replaces the list view's.
            draw->nmcd.uItemState &= ~CDIS_FOCUS;
            *pResult |= CDRF_NOTIFYPOSTPAINT;
        }
        // Subitem notifications are asked for only on selected rows with a focused column, the one
        // case the next branch changes.
        if ((draw->nmcd.uItemState & CDIS_SELECTED) && m_nFocusColumn != -1) *pResult |= CDRF_NOTIFYSUBITEMDRAW;
        break;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        if ((draw->nmcd.uItemState & CDIS_SELECTED) && draw->iSubItem == m_nFocusColumn && row == focused)
            draw->nmcd.uItemState &= ~CDIS_SELECTED;
        break;
    case CDDS_ITEMPOSTPAINT: {
        if (row != focused) break;
        RECT rect;
        if (m_nFocusColumn >= 0) {
            if (!GetCellBounds(row, m_nFocusColumn, rect)) break;
            if (grid) {
                int w = ::GetSystemMetrics(SM_CXBORDER);
                if (order_to_index(GetHeaderCtrl(), m_nFocusColumn) != 0) rect.left += w;
                rect.bottom -= w;
            }
            ::DrawFocusRect(draw->nmcd.hdc, &rect);
        } else if (grid) {
            if (!GetItemRect(row, &rect, LVIR_BOUNDS)) break;
            rect.bottom -= ::GetSystemMetrics(SM_CXBORDER);
            ::DrawFocusRect(draw->nmcd.hdc, &rect);
        }
        break;
    }
    default:
        break;
    }
}

void CListCtrl_CellNav::OnChar(UINT nChar, UINT, UINT) {
    // Column 0 or the whole row leaves typing to the list view's own search over the first column.
    if (m_nFocusColumn <= 0) {
        Default();
        return;
    }
    std::time_t now = m_clock();
    // The buffer starts over after a pause of two seconds or more, on a new column, or when the
    // focused row is no longer the last match, so moving by hand begins a new search.
    if (now >= m_timeLastKey + 2 && !m_strTypeAhead.empty()) m_strTypeAhead.clear();
    if (m_nTypeAheadColumn != m_nFocusColumn) m_strTypeAhead.clear();
    int focused = GetNextItem(-1, LVNI_FOCUSED);
    if (m_nTypeAheadRow != focused) m_strTypeAhead.clear();
    m_nTypeAheadColumn = m_nFocusColumn;
    m_timeLastKey = now;
    wchar_t typed = static_cast<wchar_t>(nChar);
    // Pressing the same single letter again does not grow the buffer, so repeated presses step
    // through the rows that begin with it. With rows apple, avocado and banana, and apple focused
    // after "a", a second "a" lands on avocado.
    if (!(m_strTypeAhead.size() == 1 && m_strTypeAhead[0] == typed)) m_strTypeAhead += typed;

    // From the row after the focused one round to the one before it; with no
    // focused row (-1) the first pass takes every row from row 0.
    int start = focused;
    int n = GetItemCount();
    auto matches = [&](int j) {
        std::wstring cell = GetItemText(j, m_nFocusColumn);
        if (cell.size() < m_strTypeAhead.size()) return false;
        cell.resize(m_strTypeAhead.size());
        return _wcsicmp(cell.c_str(), m_strTypeAhead.c_str()) == 0;
    };
    int found = -1;
    for (int j = start + 1; j < n && found < 0; ++j)
        if (matches(j)) found = j;
    for (int j = 0; j < start && found < 0; ++j)
        if (matches(j)) found = j;
    if (found < 0) return;
    SetItemState(-1, 0, LVIS_SELECTED);
    SetItemState(found, LVIS_SELECTED, LVIS_SELECTED);
    SetItemState(found, LVIS_FOCUSED, LVIS_FOCUSED);
    EnsureVisible(found, FALSE);
    m_nTypeAheadRow = found;
}

void CListCtrl_CellNav::PreSubclassWindow() {
    CListCtrl::PreSubclassWindow();
    for (DWORD flag : {LVS_EX_DOUBLEBUFFER, LVS_EX_FULLROWSELECT, LVS_EX_HEADERDRAGDROP, LVS_EX_GRIDLINES})
        SetExtendedStyle(GetExtendedStyle() | flag);
    ApplyWindowTheme(m_hWnd, L"ListView", L"Explorer", nullptr);
}

HRESULT ApplyWindowTheme(HWND hWnd, LPCWSTR pszClassList, LPCWSTR pszSubAppName, LPCWSTR pszSubIdList) {
    typedef HTHEME(WINAPI * OpenThemeDataFn)(HWND, LPCWSTR);
    typedef HRESULT(WINAPI * CloseThemeDataFn)(HTHEME);
    typedef HRESULT(WINAPI * SetWindowThemeFn)(HWND, LPCWSTR, LPCWSTR);
    // Bound at run time: the library may be missing or lack the calls.
    ScopedLibrary library(::LoadLibraryW(L"UxTheme.dll"));
    if (!library) return S_FALSE;
    auto proc = [&](const char* name) { return reinterpret_cast<void*>(::GetProcAddress(library.get(), name)); };
    auto open = reinterpret_cast<OpenThemeDataFn>(proc("OpenThemeData"));
    auto close = reinterpret_cast<CloseThemeDataFn>(proc("CloseThemeData"));
    auto set = reinterpret_cast<SetWindowThemeFn>(proc("SetWindowTheme"));
    if (!open || !close || !set) return S_FALSE;
    // The theme is opened only to learn whether visual styles apply to this class, and is closed
    // again straight away.
    HTHEME theme = open(hWnd, pszClassList);
    if (!theme) return S_FALSE;
    close(theme);
    return set(hWnd, pszSubAppName, pszSubIdList);
}
