#pragma once
// CDialog: a modal dialog built from a resource template. DoModal runs its own
// loop (PreTranslateMessage, then IsDialogMessage), with the owner disabled,
// until EndDialog. The dialog window is subclassed at WM_INITDIALOG, so its
// messages go through the message map like any other CWnd's.
#include "Wnd.h"

class CDataExchange {
public:
    CDataExchange(CWnd* dlgWnd, BOOL saveAndValidate) : m_pDlgWnd(dlgWnd), m_bSaveAndValidate(saveAndValidate) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

// Binds a dialog control to a member by subclassing it (once).
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    virtual INT_PTR DoModal();
    void EndDialog(int result);
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    BOOL PreTranslateMessage(MSG* msg) override;
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    const ui::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }
    static const ui::MessageMap* GetThisMessageMap();

protected:
    virtual void DoDataExchange(CDataExchange*) {}
    void OnSysCommand(UINT id, LPARAM lParam);
    void OnPaint();

    UINT m_nIDHelp;
    CWnd* m_pParentWnd;

private:
    HWND GetSafeOwner() const;
    static INT_PTR CALLBACK StartDialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

    bool m_continueModal = false;
    INT_PTR m_nModalResult = -1;
};
