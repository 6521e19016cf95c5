// The cell-navigation list on its own: a list view in a test window of this
// process, subclassed by CListCtrl_CellNav, driven by its window messages.
#include "ListCtrl_CellNav.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

namespace {

// The control id of the list. The host's notify entries are keyed on it.
const int kListId = 1000;
// The time the list reads through SetClock, so the type-ahead steps set it exactly.
std::time_t g_now = 0;

// Exposes the focus column and the type-ahead state.
class CellNav : public CListCtrl_CellNav {
public:
    using CListCtrl_CellNav::m_nFocusColumn;
    using CListCtrl_CellNav::m_nTypeAheadRow;
    using CListCtrl_CellNav::m_strTypeAhead;
};

// The list's parent: counts the notifications that reach it.
class Host : public CWnd {
public:
    int custom_draws = 0;
    int item_changes = 0;

    const ui::MessageMap* GetMessageMap() const override {
        static const ui::MessageEntry entries[] = {
            ui::on_notify<NM_CUSTOMDRAW, kListId, &Host::OnCustomDraw>(),
            ui::on_notify<LVN_ITEMCHANGED, kListId, &Host::OnItemChanged>(),
        };
        // Entries not found here fall through to CWnd's map.
        static const ui::MessageMap map = {&CWnd::GetThisMessageMap, entries, std::size(entries)};
        return &map;
    }
    void OnCustomDraw(NMHDR*, LRESULT*) { ++custom_draws; }
    void OnItemChanged(NMHDR*, LRESULT*) { ++item_changes; }
};

class CellNavList : public ::testing::Test {
protected:
    Host host;
    CellNav list;
    HWND window = nullptr;

    void SetUp() override { create(0); }
    void TearDown() override {
        if (window) DestroyWindow(window);
    }

    // create runs again with LVS_SINGLESEL in one test. RegisterClassW fails after the first
    // registration, but the class stays registered, so the window still gets made.
    void create(DWORD extra_style) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VtlCellNavHost";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, L"VtlCellNavHost", L"cellnav", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 400,
                                 nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_TRUE(host.SubclassWindow(window));
        // The list view's id is kListId, so its notifications match the host's entries.
        HWND hwnd = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT | extra_style, 0, 0, 600,
                                    300, window, reinterpret_cast<HMENU>(kListId), wc.hInstance, nullptr);
        ASSERT_TRUE(list.SubclassWindow(hwnd));
        list.SetClock([] { return g_now; });
        const wchar_t* titles[] = {L"Name", L"Fruit", L"Path"};
        for (int i = 0; i < 3; ++i) list.InsertColumn(i, titles[i], LVCFMT_LEFT, 150);
        const wchar_t* rows[][3] = {{L"one", L"apple", L"C:\\a"},   {L"two", L"banana", L"C:\\b"},
                                    {L"three", L"avocado", L"C:\\c"}, {L"four", L"apricot", L"C:\\d"},
                                    {L"five", L"cherry", L"C:\\e"}};
        for (int i = 0; i < 5; ++i) {
            list.InsertItem(i, rows[i][0]);
            for (int j = 1; j < 3; ++j) list.SetItemText(i, j, rows[i][j]);
        }
    }

    // The lParam of 1 is a repeat count of one.
    void key(UINT vk) { list.SendMessage(WM_KEYDOWN, vk, 1); }
    void type(wchar_t c) { list.SendMessage(WM_CHAR, c, 1); }
    void focus_row(int row) {
        // Row -1 applies the state to every row, so this clears all selection before one row is
        // selected and focused.
        list.SetItemState(-1, 0, LVIS_SELECTED);
        list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    int focused() const { return list.GetNextItem(-1, LVNI_FOCUSED); }
    int selected_count() const { return static_cast<int>(list.SendMessage(LVM_GETSELECTEDCOUNT)); }
    POINT cell_centre(int row, int column) const {
        RECT r = {};
        // LVM_GETSUBITEMRECT takes the subitem in top and the rectangle kind in left.
        r.top = column;
        r.left = LVIR_BOUNDS;
        list.SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        // For column 0, LVIR_BOUNDS spans the whole row, so right is narrowed to column 0's width.
        if (column == 0) r.right = r.left + list.SendMessage(LVM_GETCOLUMNWIDTH, 0);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // Posts the button's release first: the list view may wait for it.
    void click(UINT down, UINT up, POINT at) {
        LPARAM point = MAKELPARAM(at.x, at.y);
        // The release is queued before the press is sent. If the list view waits for it during the
        // press, it finds it there.
        PostMessageW(list.m_hWnd, up, 0, point);
        list.SendMessage(down, down == WM_LBUTTONDOWN ? MK_LBUTTON : MK_RBUTTON, point);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    LRESULT custom_draw(DWORD stage, int row, UINT state, int sub_item = 0, HDC dc = nullptr, UINT* state_out = nullptr) {
        NMLVCUSTOMDRAW draw = {};
        draw.nmcd.hdr.hwndFrom = list.m_hWnd;
        draw.nmcd.hdr.idFrom = kListId;
        draw.nmcd.hdr.code = NM_CUSTOMDRAW;
        draw.nmcd.dwDrawStage = stage;
        draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
        draw.nmcd.uItemState = state;
        draw.nmcd.hdc = dc;
        draw.iSubItem = sub_item;
        // Sent to the host as the list view would send it, so the result shows whether the host
        // forwards custom draw back to the list.
        LRESULT result = host.SendMessage(WM_NOTIFY, kListId, reinterpret_cast<LPARAM>(&draw));
        if (state_out) *state_out = draw.nmcd.uItemState;
        return result;
    }
};

}  // namespace

TEST_F(CellNavList, AttachingTurnsOnTheListStyles) {
    DWORD styles = list.GetExtendedStyle();
    for (DWORD flag : {LVS_EX_DOUBLEBUFFER, LVS_EX_FULLROWSELECT, LVS_EX_HEADERDRAGDROP, LVS_EX_GRIDLINES})
        EXPECT_TRUE(styles & flag) << std::hex << flag;
}

TEST_F(CellNavList, ArrowKeysMoveTheFocusColumnInDisplayOrder) {
    struct Step {
        UINT key;
        int column;
    };
    // -1 means no focus column. Left at -1 stays at -1, Right at the last column stays there, and
    // Left from column 0 returns to -1.
    const Step in_order[] = {{VK_LEFT, -1}, {VK_RIGHT, 0}, {VK_RIGHT, 1}, {VK_RIGHT, 2},
                             {VK_RIGHT, 2}, {VK_LEFT, 1},  {VK_LEFT, 0},  {VK_LEFT, -1}};
    focus_row(1);
    for (const Step& s : in_order) {
        key(s.key);
        EXPECT_EQ(s.column, list.m_nFocusColumn) << "key " << s.key;
    }
    EXPECT_EQ(1, focused());

    // Headers dragged into the order Path, Name, Fruit.
    int order[] = {2, 0, 1};
    // Display order Path, Name, Fruit. Right from -1 goes to column 2, the first shown, and Left
    // from it goes back to -1.
    list.SendMessage(LVM_SETCOLUMNORDERARRAY, 3, reinterpret_cast<LPARAM>(order));
    const Step reordered[] = {{VK_RIGHT, 2}, {VK_RIGHT, 0}, {VK_RIGHT, 1}, {VK_RIGHT, 1},
                              {VK_LEFT, 0},  {VK_LEFT, 2},  {VK_LEFT, -1}};
    for (const Step& s : reordered) {
        key(s.key);
        EXPECT_EQ(s.column, list.m_nFocusColumn) << "key " << s.key;
    }

    // Up and Down move the row; the column stays.
    key(VK_RIGHT);
    key(VK_DOWN);
    EXPECT_EQ(2, focused());
    EXPECT_EQ(2, list.m_nFocusColumn);

    // With no rows, Left from the first displayed column still gives -1.
    list.DeleteAllItems();
    key(VK_LEFT);
    EXPECT_EQ(-1, list.m_nFocusColumn);
}

TEST_F(CellNavList, CtrlASelectsEveryRowOnlyInAMultipleSelectionList) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    BYTE with_ctrl[256];
    std::copy(std::begin(keys), std::end(keys), with_ctrl);
    // 0x80 is the key-down bit in the thread's keyboard state. The original state is restored
    // right after each key.
    with_ctrl[VK_CONTROL] = 0x80;

    focus_row(1);
    SetKeyboardState(with_ctrl);
    key('A');
    SetKeyboardState(keys);
    EXPECT_EQ(5, selected_count());

    list.SetItemState(-1, 0, LVIS_SELECTED);
    // Only WM_KEYDOWN is sent, so no character search runs, and A alone selects nothing.
    key('A');
    EXPECT_EQ(0, selected_count()) << "A without Ctrl";

    // Destroying the parent also destroys the list. create then subclasses new windows with the
    // same objects.
    DestroyWindow(window);
    create(LVS_SINGLESEL);
    focus_row(1);
    SetKeyboardState(with_ctrl);
    key('A');
    SetKeyboardState(keys);
    EXPECT_EQ(1, selected_count());
}

TEST_F(CellNavList, TypeAheadSearchesTheFocusColumnByWholeSeconds) {
    struct Step {
        std::time_t now;
        wchar_t typed;
        const wchar_t* text;
        int row;
        bool unfocus_first = false;  // no row has the focus when the letter comes
    };
    // Fruit column: apple, banana, avocado, apricot, cherry.
    const Step steps[] = {
        {100, L'a', L"a", 2},    // a new text (no search has succeeded yet); row 0 is the focused one
        {100, L'a', L"a", 3},    // the same letter again steps on
        {101, L'a', L"a", 0},    // and wraps round once
        {101, L'p', L"ap", 3},   // under two whole seconds: the text grows
        {102, L'p', L"app", 0},  // 102 is below 101 + 2
        {104, L'c', L"c", 4},    // two whole seconds since the last: a new text
        {104, L'x', L"cx", 4},   // no match: nothing changes, the letter stays
        {110, L'B', L"B", 1},    // compared without regard to case
        {110, L'a', L"a", 0, true},  // no focused row: a new text, and row 0 is tested too
    };
    focus_row(0);
    list.SetFocusColumn(1);
    for (const Step& s : steps) {
        // Set before each letter, because the list reads the time through the clock from create.
        g_now = s.now;
        if (s.unfocus_first) {
            list.SetItemState(-1, 0, LVIS_FOCUSED);
            ASSERT_EQ(-1, focused());
        }
        type(s.typed);
        EXPECT_EQ(s.text, list.m_strTypeAhead) << "at " << s.now;
        EXPECT_EQ(s.row, focused()) << "at " << s.now;
        EXPECT_EQ(1, selected_count());
        EXPECT_EQ(LVIS_SELECTED, list.SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(s.row), LVIS_SELECTED));
    }

    // Another focused row or another focus column starts a new text.
    focus_row(3);
    type(L'p');
    EXPECT_EQ(L"p", list.m_strTypeAhead);
    EXPECT_EQ(3, focused());
    // In the Path column, "C" matches "C:\e" first, searching from row 3.
    list.SetFocusColumn(2);
    type(L'C');
    EXPECT_EQ(L"C", list.m_strTypeAhead);
    EXPECT_EQ(4, focused());
}

TEST_F(CellNavList, WithoutAFocusColumnTheListViewSearchesItself) {
    struct Step {
        int column;
        wchar_t typed;
        int row;  // found by the list view in the item labels
    };
    // From row 0, 't' finds "two" at row 1. From row 1, 'f' finds "four" at row 3.
    const Step steps[] = {{-1, L't', 1}, {0, L'f', 3}};
    focus_row(0);
    for (const Step& s : steps) {
        list.SetFocusColumn(s.column);
        type(s.typed);
        EXPECT_EQ(L"", list.m_strTypeAhead);
        EXPECT_EQ(-1, list.m_nTypeAheadRow);
        EXPECT_EQ(s.row, focused());
        Sleep(600);  // the list view's own search joins keys typed in quick succession
    }
}

TEST_F(CellNavList, ClicksSetTheFocusColumn) {
    click(WM_LBUTTONDOWN, WM_LBUTTONUP, cell_centre(2, 2));
    EXPECT_EQ(2, list.m_nFocusColumn);
    EXPECT_EQ(2, focused());

    RECT client;
    list.GetClientRect(&client);
    // A point near the bottom right, below the five rows, so no cell is hit.
    click(WM_RBUTTONDOWN, WM_RBUTTONUP, POINT{client.right - 5, client.bottom - 30});
    EXPECT_EQ(2, list.m_nFocusColumn) << "a right click on empty space";

    click(WM_RBUTTONDOWN, WM_RBUTTONUP, cell_centre(1, 1));
    EXPECT_EQ(1, list.m_nFocusColumn);
    EXPECT_EQ(1, focused());

    click(WM_LBUTTONDOWN, WM_LBUTTONUP, cell_centre(3, 0));
    EXPECT_EQ(0, list.m_nFocusColumn);
    EXPECT_EQ(3, focused());
}

TEST_F(CellNavList, CustomDrawIsReflectedToTheList) {
    focus_row(1);
    list.SetFocusColumn(1);
    // LVN_ITEMCHANGED must still reach the host while NM_CUSTOMDRAW does not.
    int changes = host.item_changes;
    focus_row(2);
    EXPECT_GT(host.item_changes, changes) << "other notifications still reach the parent";
    list.SetFocusColumn(1);

    EXPECT_EQ(CDRF_NOTIFYITEMDRAW, custom_draw(CDDS_PREPAINT, 0, 0));
    UINT state = 0;
    // For the focused row the list asks for post-paint and subitem drawing, and it strips
    // CDIS_FOCUS from the state.
    EXPECT_EQ(CDRF_NOTIFYPOSTPAINT | CDRF_NOTIFYSUBITEMDRAW,
              custom_draw(CDDS_ITEMPREPAINT, 2, CDIS_FOCUS | CDIS_SELECTED, 0, nullptr, &state));
    EXPECT_EQ(UINT(CDIS_SELECTED), state);
    // A row without the focus asks only for subitem drawing.
    EXPECT_EQ(CDRF_NOTIFYSUBITEMDRAW, custom_draw(CDDS_ITEMPREPAINT, 3, CDIS_SELECTED));
    custom_draw(CDDS_ITEMPREPAINT | CDDS_SUBITEM, 2, CDIS_SELECTED, 1, nullptr, &state);
    EXPECT_EQ(0u, state) << "the focus cell is drawn unselected";
    custom_draw(CDDS_ITEMPREPAINT | CDDS_SUBITEM, 2, CDIS_SELECTED, 2, nullptr, &state);
    EXPECT_EQ(UINT(CDIS_SELECTED), state);

    // Post-paint: the dotted rectangle around the focus cell.
    RECT cell;
    ASSERT_TRUE(list.GetCellBounds(2, 1, cell));
    RECT client;
    list.GetClientRect(&client);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // A white bitmap the size of the client area. Non-white pixels along the cell's top edge count
    // the rectangle's marks, and the cell's centre and the row above must stay white.
    PatBlt(dc, 0, 0, client.right, client.bottom, WHITENESS);
    EXPECT_EQ(0, custom_draw(CDDS_ITEMPOSTPAINT, 2, 0, 0, dc));
    int marked = 0;
    for (int x = cell.left; x < cell.right; ++x) marked += GetPixel(dc, x, cell.top) != RGB(255, 255, 255);
    COLORREF inside = GetPixel(dc, (cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
    COLORREF other_row = GetPixel(dc, (cell.left + cell.right) / 2, cell.top - 5);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    EXPECT_GT(marked, 10);
    EXPECT_EQ(RGB(255, 255, 255), inside);
    EXPECT_EQ(RGB(255, 255, 255), other_row);

    // Real painting goes the same way; the parent never sees it.
    RedrawWindow(list.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    EXPECT_EQ(0, host.custom_draws);
}
