#pragma once
// One move-only owner for every kind of Windows handle the system holds. The
// closer is a small type per kind; copying is deleted so ownership stays in
// one place and the handle is released on every path.
#include <windows.h>
#include <utility>

template <typename Handle, typename Closer, Handle Invalid = Handle()>
class ScopedHandle {
public:
    ScopedHandle() = default;
    explicit ScopedHandle(Handle h) : handle_(h) {}
    ~ScopedHandle() { reset(); }

    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    Handle get() const { return handle_; }
    Handle* receive() { reset(); return &handle_; }
    explicit operator bool() const { return handle_ != Invalid; }

    Handle release() { Handle h = handle_; handle_ = Invalid; return h; }
    void reset(Handle h = Invalid) {
        if (handle_ != Invalid) Closer()(handle_);
        handle_ = h;
    }

private:
    Handle handle_ = Invalid;
};

struct HandleCloser { void operator()(HANDLE h) const { ::CloseHandle(h); } };
struct KeyCloser { void operator()(HKEY h) const { ::RegCloseKey(h); } };
struct MenuCloser { void operator()(HMENU h) const { ::DestroyMenu(h); } };
struct GdiObjectCloser { void operator()(HGDIOBJ h) const { ::DeleteObject(h); } };
struct MemoryDcCloser { void operator()(HDC h) const { ::DeleteDC(h); } };
struct IconCloser { void operator()(HICON h) const { ::DestroyIcon(h); } };
struct LibraryCloser { void operator()(HMODULE h) const { ::FreeLibrary(h); } };
struct LocalCloser { void operator()(HLOCAL h) const { ::LocalFree(h); } };
struct EnvironmentBlockCloser { void operator()(LPWCH h) const { ::FreeEnvironmentStringsW(h); } };

// Process, thread and pipe handles use NULL for "none".
using ScopedHandleW = ScopedHandle<HANDLE, HandleCloser>;
using ScopedKey = ScopedHandle<HKEY, KeyCloser>;
using ScopedMenu = ScopedHandle<HMENU, MenuCloser>;
using ScopedBitmap = ScopedHandle<HBITMAP, GdiObjectCloser>;
using ScopedMemoryDc = ScopedHandle<HDC, MemoryDcCloser>;
using ScopedIcon = ScopedHandle<HICON, IconCloser>;
using ScopedLibrary = ScopedHandle<HMODULE, LibraryCloser>;
using ScopedEnvironmentBlock = ScopedHandle<LPWCH, EnvironmentBlockCloser>;
