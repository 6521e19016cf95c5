/*
 * Looks up or builds the shared menu bitmaps in two maps, one keyed by resource id and one by file
 * path, both guarded by one mutex; the destructor deletes every stored bitmap, so handles handed
 * out stay valid until the global object is destroyed.
 */
#include "MenuBitmapCache.h"
#include "ScopedHandle.h"

MenuBitmapCache g_menuBitmaps;

namespace {

template <class Key>
HBITMAP FindOrMake(std::map<Key, HBITMAP>& map, const Key& key, const std::function<HBITMAP()>& make) {
    // Resource and File hold the lock while make runs, so two threads never build the same key at
    // once.
    auto found = map.find(key);
    if (found != map.end()) return found->second;
    ScopedBitmap bitmap(make());
    if (bitmap) map[key] = bitmap.get();
    return bitmap.release();
}

}  // namespace

MenuBitmapCache::~MenuBitmapCache() {
    for (auto& entry : m_mapResourceBitmaps) DeleteObject(entry.second);
    for (auto& entry : m_mapFileBitmaps) DeleteObject(entry.second);
}

HBITMAP MenuBitmapCache::Resource(UINT id, const std::function<HBITMAP()>& make) {
    std::lock_guard<std::mutex> hold(m_lock);
    return FindOrMake(m_mapResourceBitmaps, id, make);
}

HBITMAP MenuBitmapCache::File(const std::wstring& path, const std::function<HBITMAP()>& make) {
    std::lock_guard<std::mutex> hold(m_lock);
    return FindOrMake(m_mapFileBitmaps, path, make);
}
