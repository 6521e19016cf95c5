// 70,000 right-clicks in one process, as Explorer would serve them over hours:
// create, Initialize, QueryContextMenu, destroy the menu, release. A process
// runs out of GDI objects after about 65,480, and Wine's handle counters are
// stubs, so a leak of even one bitmap per right-click shows at the end as a
// menu without its bitmaps.
#include <windows.h>
#include <cstdio>
#include "ShellHost.h"
#include "TestSupport.h"

using namespace shellhost;
using namespace testsupport;

namespace {

bool is_menu_bitmap(HBITMAP bitmap) {
    DIBSECTION dib = {};
    return bitmap && GetObjectW(bitmap, sizeof dib, &dib) == sizeof dib && dib.dsBm.bmBitsPixel == 32 &&
           dib.dsBm.bmWidth == GetSystemMetrics(SM_CXSMICON);
}

}  // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? atoi(argv[1]) : 70000;
    Apartment apartment;
    TempDir dir;
    std::wstring dll = dir / dll_name();
    if (!copy_from_bin(dll_name(), dll) || !copy_from_bin(L"recorder.exe", dir / L"Vantorel.exe")) return 2;
    std::wstring python = make_fake_python(dir / L"py");
    // One entry with an icon (the DLL's own), one without.
    write_bytes(dir / L"config.cfg",
                config_xml({{narrow_utf8(dll), "3.6.1", "64", "icon"}, {narrow_utf8(python), "3.7.0", "32", ""}},
                           "cmd /k __PROMPT__", 4));
    LoadedExtension extension(dll);
    Pidl folder(dir.path());
    DWORD start = GetTickCount();
    bool ok = true;
    for (int i = 1; i <= cycles && ok; ++i) {
        IShellExtInit* init = nullptr;
        IContextMenu* menu = nullptr;
        ok = SUCCEEDED(extension.create(IID_IShellExtInit, (void**)&init)) &&
             SUCCEEDED(init->QueryInterface(IID_IContextMenu, (void**)&menu)) &&
             init->Initialize(folder.get(), nullptr, nullptr) == S_OK;
        HMENU popup = CreatePopupMenu();
        ok = ok && popup && menu->QueryContextMenu(popup, 0, 1, 0x7FFF, CMF_NORMAL) == 5;
        if (i == cycles || i % 10000 == 0) {
            std::vector<MenuItem> top = read_menu(popup);
            std::vector<MenuItem> sub = top.empty() ? std::vector<MenuItem>() : read_menu(top[0].submenu);
            bool bitmaps = sub.size() == 3 && is_menu_bitmap(top[0].bitmap) && is_menu_bitmap(sub[0].bitmap) &&
                           sub[2].bitmap == top[0].bitmap;
            printf("%6d right-clicks, %5.1f s: %s\n", i, (GetTickCount() - start) / 1000.0,
                   bitmaps ? "the parent and the entries have their bitmaps" : "BITMAPS MISSING");
            fflush(stdout);
            ok = ok && bitmaps;
        }
        if (popup) DestroyMenu(popup);
        if (menu) menu->Release();
        if (init) init->Release();
    }
    bool unloadable = extension.can_unload_now() == S_FALSE;  // the factory is still held
    printf("%s after %.1f s\n", ok && unloadable ? "PASS" : "FAIL", (GetTickCount() - start) / 1000.0);
    return ok && unloadable ? 0 : 1;
}
