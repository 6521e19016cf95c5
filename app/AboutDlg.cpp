/*
 * Shows the About box and writes the version text into it when it opens.
 */
#include "AboutDlg.h"
#include "resource.h"

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

BOOL CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_VERSION_TEXT, L"0.1");
    return TRUE;
}
