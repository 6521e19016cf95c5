/*
 * Lets the user browse to a python.exe, probes it, and shows its environment name, version and
 * bits. The members keep that result for the caller once OK closes the dialog.
 */
#include "NewPythonDlg.h"

#include "FileDialog.h"
#include "PythonUtils.h"
#include "resource.h"

#include <iterator>

CNewPythonDlg::CNewPythonDlg() : CDialog(IDD_NEW_PYTHON_DIALOG) {}

const ui::MessageMap* CNewPythonDlg::GetThisMessageMap() {
    static const ui::MessageEntry entries[] = {
        ui::on_command<BN_CLICKED, IDC_BROWSE, &CNewPythonDlg::OnBnClickedBrowse>(),
        ui::on_command<BN_CLICKED, IDOK, &CNewPythonDlg::OnBnClickedOk>(),
    };
    static const ui::MessageMap map = {&CDialog::GetThisMessageMap, entries, std::size(entries)};
    return &map;
}

BOOL CNewPythonDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    ::EnableWindow(GetDlgItem(IDOK), FALSE);
    return TRUE;
}

void CNewPythonDlg::OnBnClickedBrowse() {
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, L"Python interpreter(python.exe)|python.exe;||",
                       nullptr, 0, TRUE);
    if (dialog.DoModal() != IDOK) return;
    m_strPath = dialog.GetPathName();
    // The chosen path is shown even when it then fails to probe.
    SetDlgItemText(IDC_PYTHON_PATH, m_strPath);
    if (!PythonUtils::probe_python(m_strPath, m_strVersion, m_strBits)) {
        // OK would otherwise hand the new path on with the last interpreter's
        // version, bits and environment name.
        m_strVersion.clear();
        m_strBits.clear();
        m_strPrompt.clear();
        SetDlgItemText(IDC_VERSION_TEXT, L"");
        ::EnableWindow(GetDlgItem(IDOK), FALSE);
        return;
    }
    std::wstring prompt;
    PythonUtils::get_venv_prompt(m_strPath, prompt);
    m_strPrompt = prompt;
    std::wstring label;
    if (!m_strPrompt.empty()) label = m_strPrompt + L"|";
    label += m_strVersion;
    // Unlike the list's text, the bits get a "bit" suffix: "venv", "3.12.1" and "64" show as
    // venv|3.12.1 64bit.
    if (!m_strBits.empty()) label += L" " + m_strBits + L"bit";
    SetDlgItemText(IDC_VERSION_TEXT, label);
    ::EnableWindow(GetDlgItem(IDOK), TRUE);
}

// OnOK closes with IDOK, leaving the members as the last successful probe set them.
void CNewPythonDlg::OnBnClickedOk() { OnOK(); }
