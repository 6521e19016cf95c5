#pragma once
// The About box: the icon, "Vantorel Version" and the version text.
#include "Dialog.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    BOOL OnInitDialog() override;
};
