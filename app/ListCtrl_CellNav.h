#pragma once
// A report list whose focused row also has a focused column: Left and Right
// move it in display order, a click puts it on the clicked column, a dotted
// rectangle marks the cell, and typed characters search that column.
#include "ListCtrl.h"

#include <ctime>
#include <string>

class CListCtrl_CellNav : public CListCtrl {
public:
    CListCtrl_CellNav();
    ~CListCtrl_CellNav() override;

    const ui::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }
    static const ui::MessageMap* GetThisMessageMap();

    void MoveFocusColumn(bool bRight);
    void SetFocusColumn(int nCol);
    BOOL ScrollColumnIntoView(int nCol, bool bPartialOK);
    BOOL GetCellBounds(int nRow, int nCol, RECT& rect);

    int GetFocusColumn() const { return m_nFocusColumn; }
    // The type-ahead clock in whole seconds; std::time unless replaced.
    void SetClock(std::time_t (*clock)()) { m_clock = clock; }

protected:
    void PreSubclassWindow() override;

    virtual void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    virtual void OnLButtonDown(UINT nFlags, POINT point);
    virtual void OnRButtonDown(UINT nFlags, POINT point);
    virtual void OnNMCustomdraw(NMHDR* pNMHDR, LRESULT* pResult);
    virtual void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);

    int m_nFocusColumn;
    std::wstring m_strTypeAhead;
    std::time_t m_timeLastKey;
    int m_nTypeAheadColumn;
    int m_nTypeAheadRow;

private:
    int HitSubItem(POINT point, int* item);
    std::time_t (*m_clock)();
};

// Gives a window a visual-style sub-application name when visual styles are
// in force; S_FALSE when it does nothing, else SetWindowTheme's result.
HRESULT ApplyWindowTheme(HWND hWnd, LPCWSTR pszClassList, LPCWSTR pszSubAppName, LPCWSTR pszSubIdList);
