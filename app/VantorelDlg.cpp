/*
 * Runs the main window: a list of the configured interpreters taken from an InterpreterList, with
 * buttons whose labels follow the selection and the registry. OnInitDialog builds the columns from
 * the model's column table and fills the rows. Reload Config reloads the model and refills the
 * list. Each newly selected row relabels the default button from its record.
 */
#include "VantorelDlg.h"

#include "AboutDlg.h"
#include "RegistryUtils.h"
#include "WaitCursor.h"
#include "WinApp.h"
#include "resource.h"

#include <iterator>

bool IsExtensionRegistered() {
    // A class ID key looked up under HKEY_CLASSES_ROOT; whether it exists alone decides the button
    // label.
    return RegistryUtils::key_exists(HKEY_CLASSES_ROOT, L"CLSID\\{5B7A1C3E-92D4-4F6B-8E10-C4A9D2E7F315}");
}

CVantorelDlg::CVantorelDlg(CWnd* pParent) : CDialog(IDD_VANTOREL_DIALOG, pParent) {
    // Without an application object, the icon is loaded straight from the resource module.
    m_hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDI_APP_ICON)
                          : ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_APP_ICON));
}

const ui::MessageMap* CVantorelDlg::GetThisMessageMap() {
    static const ui::MessageEntry entries[] = {
        ui::on_message<WM_SYSCOMMAND, &CVantorelDlg::OnSysCommand>(),
        ui::on_message<WM_PAINT, &CVantorelDlg::OnPaint>(),
        ui::on_message<WM_QUERYDRAGICON, &CVantorelDlg::OnQueryDragIcon>(),
        ui::on_command<BN_CLICKED, IDC_ADD, &CVantorelDlg::OnBnClickedAdd>(),
        ui::on_command<BN_CLICKED, IDC_DELETE, &CVantorelDlg::OnBnClickedDelete>(),
        ui::on_command<BN_CLICKED, IDC_SET_DEFAULT, &CVantorelDlg::OnBnClickedSetDefault>(),
        ui::on_command<BN_CLICKED, IDC_COMMAND_LINE, &CVantorelDlg::OnBnClickedCommandLine>(),
        ui::on_command<BN_CLICKED, IDC_RELOAD_CONFIG, &CVantorelDlg::OnBnClickedReloadConfig>(),
        ui::on_notify<LVN_ITEMCHANGED, IDC_PYTHON_LIST, &CVantorelDlg::OnLvnItemchangedPythonList>(),
        ui::on_command<BN_CLICKED, IDC_REG_EXTENSIONS, &CVantorelDlg::OnBnClickedRegExtensions>(),
    };
    static const ui::MessageMap map = {&CDialog::GetThisMessageMap, entries, std::size(entries)};
    return &map;
}

void CVantorelDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    // Binds the list resource to m_listCtrl, so the cell-navigation behaviour applies to it.
    DDX_Control(pDX, IDC_PYTHON_LIST, m_listCtrl);
}

BOOL CVantorelDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    if (HMENU menu = GetSystemMenu(FALSE)) {
        wchar_t about[256] = {};
        // The About entry is added, after a separator, only when its menu text loads.
        if (::LoadStringW(AfxGetResourceHandle(), IDS_ABOUTBOX, about, 256) > 0) {
            ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            ::AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, about);
        }
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    for (int i = 0; i < m_interpreters.column_count(); ++i)
        m_listCtrl.InsertColumn(i, m_interpreters.column_name(i).c_str(), LVCFMT_LEFT, m_interpreters.column_width(i));
    FillList();
    UpdateExtensionButton();

    // Without a tooltip control the dialog still opens, only with no tips.
    if (!m_toolTip.Create(this)) return TRUE;
    static const struct {
        int id;
        const wchar_t* tip;
    } tips[] = {
        {IDC_RELOAD_CONFIG, L"Reload configure file manually"},
        {IDC_REG_EXTENSIONS, L"Register/Register shell extensions"},
        {IDC_ADD, L"Add a new python version"},
        {IDC_DELETE, L"Delete the selected python version"},
        {IDC_SET_DEFAULT, L"Set the selected pyhton as system default"},
        {IDC_COMMAND_LINE, L"Open command line with selected evnironment"},
    };
    for (const auto& t : tips) m_toolTip.AddTool(GetDlgItem(t.id), t.tip);
    m_toolTip.Activate(TRUE);
    return TRUE;
}

BOOL CVantorelDlg::PreTranslateMessage(MSG* pMsg) {
    // Tooltips see mouse messages only when they are relayed here before dispatch.
    m_toolTip.RelayEvent(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}

void CVantorelDlg::FillList() {
    m_listCtrl.DeleteAllItems();
    for (unsigned i = 0; i < m_interpreters.size(); ++i) {
        int row = m_listCtrl.InsertItem(static_cast<int>(i), m_interpreters.cell_text(i, 0).c_str());
        // The item data holds the model row index i.
        m_listCtrl.SetItemData(row, i);
        for (int j = 0; j < m_interpreters.column_count(); ++j)
            m_listCtrl.SetItemText(row, j, m_interpreters.cell_text(i, j).c_str());
    }
}

int CVantorelDlg::GetSelectedRow() const {
    int row = m_listCtrl.GetNextItem(-1, LVNI_SELECTED);
    return row >= 0 && row < m_listCtrl.GetItemCount() ? row : -1;
}

void CVantorelDlg::OnLvnItemchangedPythonList(NMHDR* pNMHDR, LRESULT*) {
    const NMLISTVIEW* change = reinterpret_cast<const NMLISTVIEW*>(pNMHDR);
    // Only changes that make a row selected relabel the button; deselection and other changes are
    // ignored.
    if (!(change->uChanged & LVIF_STATE) || !(change->uNewState & LVIS_SELECTED)) return;
    int row = GetSelectedRow();
    if (row < 0 || static_cast<unsigned>(row) >= m_interpreters.size()) return;
    SetDlgItemText(IDC_SET_DEFAULT, m_interpreters.records[row].is_default ? L"Reset Default" : L"Set As Default");
}

void CVantorelDlg::UpdateExtensionButton() {
    SetDlgItemText(IDC_REG_EXTENSIONS, IsExtensionRegistered() ? L"Unreg. Extens." : L"Reg. Extensions");
}

void CVantorelDlg::OnBnClickedReloadConfig() {
    // The wait cursor covers probing every configured interpreter.
    CWaitCursor wait;
    m_interpreters.reload();
    FillList();
}

void CVantorelDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    // The low four bits of a system command ID are used by the system, so they are masked off
    // before comparing.
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal();
        return;
    }
    CDialog::OnSysCommand(nID, lParam);
}

void CVantorelDlg::OnPaint() {
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    int cx = ::GetSystemMetrics(SM_CXICON);
    int cy = ::GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(&rect);
    // The icon is centred in the client area: width 36 and icon width 32 give x = (36 - 32 + 1) /
    // 2 = 2.
    int x = (rect.right - rect.left - cx + 1) / 2;
    int y = (rect.bottom - rect.top - cy + 1) / 2;
    ::DrawIcon(dc.GetSafeHdc(), x, y, m_hIcon);
}

// The icon serves as the drag cursor of the minimized window.
HCURSOR CVantorelDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }
