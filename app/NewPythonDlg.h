#pragma once
// The dialog in which the user picks the python.exe of an interpreter to add.
// OK is enabled only while the last choice probed successfully; the members
// then describe that interpreter.
#include "Dialog.h"

#include <string>

class CNewPythonDlg : public CDialog {
public:
    CNewPythonDlg();

    const ui::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }
    static const ui::MessageMap* GetThisMessageMap();

    BOOL OnInitDialog() override;

    std::wstring m_strPath;
    std::wstring m_strVersion;
    std::wstring m_strBits;
    std::wstring m_strPrompt;

protected:
    void OnBnClickedBrowse();
    void OnBnClickedOk();
};
