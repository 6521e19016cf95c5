// The main dialog's commands on the interpreters, the default and the extension.
#include "VantorelDlg.h"

void CVantorelDlg::OnBnClickedAdd() {}

void CVantorelDlg::OnBnClickedDelete() {}

void CVantorelDlg::OnBnClickedSetDefault() {}

void CVantorelDlg::OnBnClickedCommandLine() {}

void CVantorelDlg::OnBnClickedRegExtensions() {}
