#pragma once
// The menu bitmaps of the whole process, made once per icon resource and per
// file path and kept until the DLL is unloaded. Explorer creates a handler
// object for every right-click; converting the icons anew each time (the file
// read of ExtractIconExW above all) would cost far more than reading
// config.cfg. The menu items only borrow the bitmaps. Handlers live on
// several Explorer threads, so the maps are locked.
#include <windows.h>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class MenuBitmapCache {
public:
    MenuBitmapCache() = default;
    ~MenuBitmapCache();
    MenuBitmapCache(const MenuBitmapCache&) = delete;
    MenuBitmapCache& operator=(const MenuBitmapCache&) = delete;

    // The bitmap kept for the key, or the one make() gives now; a null
    // result is not kept, so the next request tries again.
    HBITMAP Resource(UINT id, const std::function<HBITMAP()>& make);
    HBITMAP File(const std::wstring& path, const std::function<HBITMAP()>& make);

private:
    std::mutex m_lock;
    std::map<UINT, HBITMAP> m_mapResourceBitmaps;
    std::map<std::wstring, HBITMAP> m_mapFileBitmaps;
};

extern MenuBitmapCache g_menuBitmaps;
