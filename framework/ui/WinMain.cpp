// The program's entry point: the application object, constructed by the
// run-time initialisers, runs the whole program in InitInstance.
#include "WinApp.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    CWinApp* app = AfxGetApp();
    if (!app) return 1;
    app->m_hInstance = instance;
    try {
        app->InitInstance();
    } catch (...) {
        return 1;
    }
    return 0;
}
