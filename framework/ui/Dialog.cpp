/*
 * Runs a modal dialog through its own message loop. DoModal disables the owner and creates the
 * window with CreateDialogParamW, passing this. StartDialogProc attaches the object at
 * WM_INITDIALOG, and the loop runs until EndDialog clears m_continueModal; then the owner is
 * enabled again, activation is handed back, and the window is destroyed. UpdateData drives
 * DoDataExchange, where DDX_Control binds controls.
 */
#include "Dialog.h"
#include "WinApp.h"

#include <iterator>

// The test on m_hWnd lets OnInitDialog's UpdateData(FALSE) and later calls bind each control only
// on the first pass.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    if (!control.m_hWnd) control.SubclassDlgItem(static_cast<UINT>(id), pDX->m_pDlgWnd);
}

// The template id is kept in m_nIDHelp, which DoModal uses as the resource name.
CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDHelp(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
    if (m_hWnd) ::DestroyWindow(m_hWnd);
}

// Handles only the OK and Cancel buttons; other messages go on to CWnd's map through the base
// pointer.
const ui::MessageMap* CDialog::GetThisMessageMap() {
    static const ui::MessageEntry entries[] = {
        ui::on_command<BN_CLICKED, IDOK, &CDialog::OnOK>(),
        ui::on_command<BN_CLICKED, IDCANCEL, &CDialog::OnCancel>(),
    };
    static const ui::MessageMap map = {&CWnd::GetThisMessageMap, entries, std::size(entries)};
    return &map;
}

// The owner of a dialog without a parent is the main window's last active
// popup, so that a dialog opened from another dialog is owned by that one.
HWND CDialog::GetSafeOwner() const {
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    bool given = owner != nullptr;
    if (!owner) {
        CWnd* main = AfxGetMainWnd();
        // A dialog that is itself the main window is not made its own owner.
        if (main && main != this) owner = main->m_hWnd;
    }
    while (owner && (::GetWindowLongPtrW(owner, GWL_STYLE) & WS_CHILD)) owner = ::GetParent(owner);
    // A parent given by the caller is used as is; only the main window is swapped for its last
    // active popup.
    if (owner && !given) owner = ::GetLastActivePopup(owner);
    return owner;
}

INT_PTR CDialog::DoModal() {
    // A dialog already showing cannot be run again, and returns -1.
    if (m_hWnd) return -1;
    HWND owner = GetSafeOwner();
    // Only an owner this call disabled is enabled again at the end.
    bool enableOwner = owner && ::IsWindowEnabled(owner);
    if (enableOwner) ::EnableWindow(owner, FALSE);

    // Set before creation, because StartDialogProc or an EndDialog call from OnInitDialog may
    // clear it.
    m_continueModal = true;
    m_nModalResult = -1;
    HWND hWnd = ::CreateDialogParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_nIDHelp), owner,
                                     &CDialog::StartDialogProc, reinterpret_cast<LPARAM>(this));
    // If creation failed or the dialog ended during init, the loop is skipped and the result is -1
    // or whatever EndDialog set.
    if (hWnd && m_continueModal) {
        if (!(::GetWindowLongPtrW(hWnd, GWL_STYLE) & WS_VISIBLE)) ::ShowWindow(hWnd, SW_SHOWNORMAL);
        MSG msg;
        while (m_continueModal) {
            BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
            // WM_QUIT was taken off the queue, so it is posted again for the application's own
            // loop.
            if (got == 0) {
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            if (got < 0) break;
            if (!PreTranslateMessage(&msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
    }
    if (enableOwner) ::EnableWindow(owner, TRUE);
    // The owner is enabled before the dialog is destroyed, so activation can go back to it.
    if (owner && hWnd && ::GetActiveWindow() == hWnd) ::SetActiveWindow(owner);
    if (hWnd) ::DestroyWindow(hWnd);
    return m_nModalResult;
}

// Messages before WM_INITDIALOG get default handling; after subclassing, messages reach the
// message map.
INT_PTR CALLBACK CDialog::StartDialogProc(HWND hWnd, UINT message, WPARAM, LPARAM lParam) {
    if (message != WM_INITDIALOG) return FALSE;
    CDialog* self = reinterpret_cast<CDialog*>(lParam);
    if (!self->SubclassWindow(hWnd)) {
        self->m_continueModal = false;  // a dialog we cannot dispatch is not run
        return TRUE;
    }
    // An exception must not cross the Windows callback; TRUE lets the dialog set the default
    // focus.
    try {
        return self->OnInitDialog();
    } catch (...) {
        return TRUE;
    }
}

// The window is not hidden here: DoModal destroys it once its loop has
// ended (hiding a window first costs Wine without a window manager 2 s).
void CDialog::EndDialog(int result) {
    // The posted WM_NULL wakes GetMessageW, so the loop checks m_continueModal again.
    m_nModalResult = result;
    m_continueModal = false;
    if (m_hWnd) ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
}

// Always returns TRUE, so OnOK always ends the dialog.
BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

BOOL CDialog::PreTranslateMessage(MSG* msg) { return m_hWnd && ::IsDialogMessageW(m_hWnd, msg); }

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (UpdateData(TRUE)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::OnSysCommand(UINT, LPARAM) { Default(); }

void CDialog::OnPaint() { Default(); }
