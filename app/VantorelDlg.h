#pragma once
// The main dialog: the configured interpreters in a cell-navigation list, six
// command buttons with tool tips, and the About entry of the system menu.
#include "Dialog.h"
#include "InterpreterList.h"
#include "ListCtrl_CellNav.h"
#include "ToolTipCtrl.h"

// Whether the extension's COM class is registered: its class key, read in the
// 64-bit view so that the 32-bit program sees what the 64-bit DLL wrote.
bool IsExtensionRegistered();

class CVantorelDlg : public CDialog {
public:
    explicit CVantorelDlg(CWnd* pParent = nullptr);

    const ui::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }
    static const ui::MessageMap* GetThisMessageMap();

    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnInitDialog() override;

    void FillList();
    void UpdateExtensionButton();

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnBnClickedReloadConfig();
    void OnLvnItemchangedPythonList(NMHDR* pNMHDR, LRESULT* pResult);

    // The commands; their bodies are in VantorelDlgCommands.cpp.
    void OnBnClickedAdd();
    void OnBnClickedDelete();
    void OnBnClickedSetDefault();
    void OnBnClickedCommandLine();
    void OnBnClickedRegExtensions();

    // What Add and Delete change: the configuration in config.cfg as it is
    // now, so that an edit made meanwhile by hand or by another program
    // stays. When the file has gone or turned broken (it is moved aside),
    // the whole configuration the program held instead, written back first.
    // False when the file is there but cannot be read: then nothing is
    // changed, the user is told, and the list is reloaded.
    bool ReadConfigForChange();

    // The first selected row, or -1 when none is selected.
    int GetSelectedRow() const;

    HICON m_hIcon;
    InterpreterList m_interpreters;
    CListCtrl_CellNav m_listCtrl;
    CToolTipCtrl m_toolTip;
};
