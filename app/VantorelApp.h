#pragma once
// The application object: runs the main dialog modally; the program ends with it.
#include "WinApp.h"

class CVantorelApp : public CWinApp {
public:
    CVantorelApp();
    BOOL InitInstance() override;
};

extern CVantorelApp theApp;
