/*
 * Implements a shell context-menu extension. Initialize reads the configuration file beside the
 * module and records the selected item or folder. QueryContextMenu adds a submenu with one entry
 * per configured interpreter, plus one for the executable beside the module. InvokeCommand runs
 * the chosen entry in the recorded folder. Menu identifiers are offsets from idCmdFirst, and
 * m_mapCommands, filled by QueryContextMenu, maps each offset back to the program path
 * InvokeCommand starts. Icons become 32-bit alpha bitmaps through the buffered-paint functions,
 * cached per key and freed in the destructor; when IsVistaOrLater is false, items use
 * HBMMENU_CALLBACK instead.
 */
#include "ExtensionsShellEx.h"
#include <shellapi.h>
#include <shlwapi.h>
#include "ComGuard.h"
#include "CommandUtils.h"
#include "ConsoleLabel.h"
#include "Logger.h"
#include "PythonUtils.h"
#include "ScopedHandle.h"
#include "ShellExUtils.h"
#include "StringUtils.h"

const CLSID CLSID_ExtensionsShellEx = {0x5b7a1c3e, 0x92d4, 0x4f6b, {0x8e, 0x10, 0xc4, 0xa9, 0xd2, 0xe7, 0xf3, 0x15}};
// Name of the configuration file, looked up in the module's directory by Initialize.
std::wstring g_strConfigFileName = L"config.cfg";

namespace {

const char* const kVersionText = "0.1";
const wchar_t* const kVantorelName = L"Vantorel.exe";

// A name the module does not export gives a null pointer, which IconToAlphaBitmap checks before
// any call.
template <class Fn>
Fn LookUp(HMODULE module, const char* name) {
    // Through void(*)() so that the compiler accepts the change of signature.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The storage medium of a data object, released on every path; the drop list
// locked in it, unlocked first.
class HdropMedium {
public:
    // Unlock comes before release, since releasing frees the global memory the lock points into.
    ~HdropMedium() {
        if (locked_) GlobalUnlock(medium_.hGlobal);
        if (got_) ReleaseStgMedium(&medium_);
    }
    bool get(IDataObject* data) {
        FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        got_ = SUCCEEDED(data->GetData(&format, &medium_));
        return got_;
    }
    HDROP lock() {
        // A failed lock leaves locked_ null, so the destructor skips the unlock.
        locked_ = static_cast<HDROP>(GlobalLock(medium_.hGlobal));
        return locked_;
    }

private:
    STGMEDIUM medium_ = {};
    bool got_ = false;
    HDROP locked_ = nullptr;
};

// The bitmap kept for the key, or the one make() gives now; a null result is
// not kept, so the next request tries again.
template <class Key, class Make>
HBITMAP FindOrMake(std::map<Key, HBITMAP>& cache, const Key& key, Make make) {
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;
    HBITMAP bitmap = make();
    if (bitmap) cache[key] = bitmap;
    return bitmap;
}

// A positive height makes a bottom-up DIB, where row zero of the pixel array is the image's bottom
// row; with 32 bits and BI_RGB, the top byte of each pixel is where MaskToAlpha writes alpha.
void FillDibHeader(BITMAPINFO& info, const SIZE& size) {
    info = BITMAPINFO();
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = size.cx;
    info.bmiHeader.biHeight = size.cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
}

}  // namespace

CExtensionsShellEx::CExtensionsShellEx() {
    ZeroMemory(m_szFile, sizeof m_szFile);
    ZeroMemory(m_szFilePath, sizeof m_szFilePath);
    ZeroMemory(m_szModulePath, sizeof m_szModulePath);
    if (IsVistaOrLater()) {
        // Explorer has the library loaded; this takes no reference to it.
        HMODULE uxtheme = GetModuleHandleW(L"UXTHEME.DLL");
        if (uxtheme) {
            m_pGetBufferedPaintBits = LookUp<GetBufferedPaintBitsFn>(uxtheme, "GetBufferedPaintBits");
            m_pBeginBufferedPaint = LookUp<BeginBufferedPaintFn>(uxtheme, "BeginBufferedPaint");
            m_pEndBufferedPaint = LookUp<EndBufferedPaintFn>(uxtheme, "EndBufferedPaint");
        }
    }
}

// The menu items only borrowed the bitmaps; the menu is gone by now.
CExtensionsShellEx::~CExtensionsShellEx() {
    // Each map holds only non-null bitmaps, since FindOrMake never stores a null one.
    for (auto& entry : m_mapResourceBitmaps) DeleteObject(entry.second);
    for (auto& entry : m_mapFileBitmaps) DeleteObject(entry.second);
}

HRESULT CExtensionsShellEx::UpdateRegistry(BOOL bRegister) {
    return _Module.UpdateRegistryFromResourceD(IDR_EXTENSIONSSHELLEX, bRegister);
}

// All three context-menu interface identifiers resolve to the IContextMenu3 base, which derives
// from the other two; the null entry ends the table.
const ComInterfaceEntry* CExtensionsShellEx::_GetEntries() {
    static const ComInterfaceEntry entries[] = {
        {&IID_IShellExtInit, ComInterfaceOffset<CExtensionsShellEx, IShellExtInit>()},
        {&IID_IContextMenu, ComInterfaceOffset<CExtensionsShellEx, IContextMenu3>()},
        {&IID_IContextMenu2, ComInterfaceOffset<CExtensionsShellEx, IContextMenu3>()},
        {&IID_IContextMenu3, ComInterfaceOffset<CExtensionsShellEx, IContextMenu3>()},
        {nullptr, 0}};
    return entries;
}

HRESULT CExtensionsShellEx::_InternalQueryInterface(REFIID iid, void** out) {
    return InternalQueryInterface(this, _GetEntries(), iid, out);
}

// A directory is its own path; a file gives its containing folder, e.g. C:\work\a.txt gives
// C:\work. An empty m_szFile leaves the path empty.
void CExtensionsShellEx::DeriveFilePath() {
    lstrcpynW(m_szFilePath, m_szFile, MAX_PATH);
    if (!IsDirectory(m_szFile)) PathRemoveFileSpecW(m_szFilePath);
}

STDMETHODIMP CExtensionsShellEx::Initialize(PCIDLIST_ABSOLUTE pidlFolder, IDataObject* pDataObj, HKEY) {
    return ComGuard([&]() -> HRESULT {
        Logger::log(LOG_MESSAGE, L"==========VTL DLL Initialize==========");
        // The module directory must be known before the configuration and executable paths can be
        // built.
        GetModuleDir();
        m_strVantorelPath = m_strModuleDir + kVantorelName;
        std::wstring config_path = m_strModuleDir + g_strConfigFileName;
        bool loaded = configure.load(config_path);
        const ConfigData& config = configure.config;
        Logger::log(LOG_INFO, L"cfg:%s", config_path.c_str());
        Logger::log(LOG_INFO, L"cfg.load.success:%d", loaded ? 1 : 0);
        Logger::log(LOG_INFO, L"cfg.description:%S", config.description.c_str());
        Logger::log(LOG_INFO, L"cfg.version:%S", config.version.c_str());
        Logger::log(LOG_INFO, L"cfg.command_line:%S", config.command_line.c_str());
        Logger::log(LOG_INFO, L"cfg.log_level:%d", config.log_level);
        Logger::log(LOG_INFO, L"DLL.version:%S", kVersionText);
        // The configured level applies only when loading succeeded; otherwise LOG_INFO is used.
        Logger::set_log_level(loaded ? config.log_level : LOG_INFO);

        Logger::log(LOG_DEBUG, L"CExtensionsShellEx::Initialize(pidlFolder=%p)", pidlFolder);
        ZeroMemory(m_szFile, sizeof m_szFile);
        ZeroMemory(m_szFilePath, sizeof m_szFilePath);
        // A virtual folder (My Computer, a library) or one whose path is too
        // long has no file-system path; the buffer is left empty for it.
        bool folder_has_path = !pidlFolder || SHGetPathFromIDListW(pidlFolder, m_szFile);
        if (!folder_has_path) ZeroMemory(m_szFile, sizeof m_szFile);
        DeriveFilePath();
        Logger::log(LOG_DEBUG, L"m_szFile=%s", m_szFile);
        Logger::log(LOG_DEBUG, L"m_szFilePath=%s", m_szFilePath);
        Logger::log(LOG_DEBUG, L"CExtensionsShellEx::Initialize(pDataObj=%p)", pDataObj);
        // The background of such a folder offers no folder to open a console
        // in. With a selection, the item's own path decides.
        if (!pDataObj) {
            if (folder_has_path) return S_OK;
            Logger::log(LOG_DEBUG, L"pidlFolder has no file system path");
            return E_INVALIDARG;
        }

        HdropMedium medium;
        if (!medium.get(pDataObj)) return E_INVALIDARG;
        HDROP drop = medium.lock();
        if (!drop) return E_INVALIDARG;
        // An index of 0xFFFFFFFF asks for the number of dropped files instead of a name.
        UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        HRESULT result = S_OK;
        Logger::log(LOG_DEBUG, L"uNumFiles=%u", count);
        // Only a single selected item is accepted; zero or several give E_INVALIDARG, while
        // m_szFile still holds the folder path from the first step.
        if (count == 1) {
            // A name that does not fit would be cut to the buffer, and the cut
            // length reported as if it were the whole name.
            UINT length = DragQueryFileW(drop, 0, nullptr, 0);
            if (length >= MAX_PATH) {
                Logger::log(LOG_DEBUG, L"File name too long: %u", length);
                result = E_INVALIDARG;
            } else if (DragQueryFileW(drop, 0, m_szFile, MAX_PATH) == 0) {
                result = E_INVALIDARG;
            }
        } else {
            result = E_INVALIDARG;
        }
        // Derived again so that m_szFilePath follows the selected item, or the earlier folder path
        // when the item was rejected.
        DeriveFilePath();
        Logger::log(LOG_DEBUG, L"m_szFile=%s", m_szFile);
        Logger::log(LOG_DEBUG, L"m_szFilePath=%s", m_szFilePath);
        return result;
    });
}

std::wstring CExtensionsShellEx::GetModuleDir() {
    // A successful lookup is cached; a failure leaves the cache empty, so the next call tries
    // again.
    if (!m_strModuleDir.empty()) return m_strModuleDir;
    DWORD n = GetModuleFileNameW(_Module.GetModuleInstance(), m_szModulePath, MAX_PATH);
    // A path cut at the buffer's end would name another folder.
    if (n > 0 && n < MAX_PATH) {
        PathRemoveFileSpecW(m_szModulePath);
        // The trailing backslash lets callers append a file name directly, as Initialize does.
        lstrcatW(m_szModulePath, L"\\");
    } else {
        Logger::log(LOG_MESSAGE, L"Error: Get Module File Name Failed");
        m_szModulePath[0] = L'\0';
    }
    m_strModuleDir = m_szModulePath;
    return m_strModuleDir;
}

std::wstring CExtensionsShellEx::ReadRegistryString32(HKEY root, const wchar_t* subkey, const wchar_t* name) {
    ScopedKey key;
    // KEY_WOW64_32KEY reads the 32-bit registry view, also from a 64-bit process.
    if (RegOpenKeyExW(root, subkey, 0, KEY_READ | KEY_WOW64_32KEY, key.receive()) != ERROR_SUCCESS) return L"";
    wchar_t buffer[512];
    // size is in bytes and becomes the number of bytes stored; a value larger than the buffer
    // fails and gives an empty string, and wcsnlen keeps a value stored without a terminator
    // within the data read.
    DWORD size = sizeof buffer, type = 0;
    if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return L"";
    return std::wstring(buffer, wcsnlen(buffer, size / sizeof(wchar_t)));
}

bool CExtensionsShellEx::ReadRegistryBool32(HKEY root, const wchar_t* subkey, const wchar_t* name) {
    std::wstring text = ReadRegistryString32(root, subkey, name);
    // Only the text true counts, in any letter case; a missing value or any other text gives
    // false.
    return !text.empty() && _wcsicmp(text.c_str(), L"true") == 0;
}

// ---- Menu bitmaps ----

HBITMAP CExtensionsShellEx::ResourceIconBitmap(UINT id) {
    // Keyed by the full identifier, while only its low word is used as the resource number.
    return FindOrMake(m_mapResourceBitmaps, id, [&]() -> HBITMAP {
        ScopedIcon icon(static_cast<HICON>(LoadImageW(_Module.GetModuleInstance(), MAKEINTRESOURCEW(LOWORD(id)),
                                                      IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR)));
        return icon ? IconToAlphaBitmap(icon.get()) : nullptr;
    });
}

HBITMAP CExtensionsShellEx::FileIconBitmap(std::wstring path, UINT index) {
    return FindOrMake(m_mapFileBitmaps, path, [&]() -> HBITMAP {
        // Index -1 asks for the number of icons in the file; a file with none yields null, is not
        // cached, and is tried again next time.
        if ((int)ExtractIconExW(path.c_str(), -1, nullptr, nullptr, 0) <= 0) return nullptr;
        HICON large = nullptr, small = nullptr;
        UINT got = ExtractIconExW(path.c_str(), (int)index, &large, &small, 1);
        // Whatever was extracted is destroyed, also when only one icon came.
        ScopedIcon large_icon(large), small_icon(small);
        // Only when both sizes came back is the large icon converted; both handles are destroyed
        // on return, after the conversion has drawn the icon into its own bitmap.
        return got == 2 ? IconToAlphaBitmap(large) : nullptr;
    });
}

HBITMAP CExtensionsShellEx::IconFileBitmap(std::wstring path) {
    return FindOrMake(m_mapFileBitmaps, path, [&]() -> HBITMAP {
        // LR_LOADFROMFILE makes the path a file on disk, not a resource name.
        ScopedIcon icon(static_cast<HICON>(LoadImageW(_Module.GetModuleInstance(), path.c_str(), IMAGE_ICON, 16, 16,
                                                      LR_LOADFROMFILE | LR_CREATEDIBSECTION)));
        return icon ? IconToAlphaBitmap(icon.get()) : nullptr;
    });
}

HBITMAP CExtensionsShellEx::IconToAlphaBitmap(HICON icon) {
    // Without all three buffered-paint functions no bitmap is made, and the callers insert the
    // item with a null bitmap.
    if (!m_pBeginBufferedPaint || !m_pEndBufferedPaint || !m_pGetBufferedPaintBits) return nullptr;
    // The bitmap takes the system small-icon size, which can differ from the 16 by 16 the icons
    // were loaded at; DrawIconEx scales to it.
    SIZE size = {GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON)};
    RECT rect = {0, 0, size.cx, size.cy};
    HBITMAP bitmap = nullptr;
    ScopedMemoryDc dc(CreateCompatibleDC(nullptr));
    if (!dc) return nullptr;
    if (FAILED(CreateDib32(dc.get(), size, nullptr, &bitmap))) return nullptr;
    HGDIOBJ old = SelectObject(dc.get(), bitmap);
    if (!old) return bitmap;
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    BP_PAINTPARAMS params = {};
    params.cbSize = sizeof params;
    // BPPF_ERASE starts the buffer fully transparent, and the blend function with AC_SRC_ALPHA
    // merges it by per-pixel alpha when painting ends.
    params.dwFlags = BPPF_ERASE;
    params.pBlendFunction = &blend;
    HDC paint_dc = nullptr;
    HPAINTBUFFER buffer = m_pBeginBufferedPaint(dc.get(), &rect, BPBF_DIB, &params, &paint_dc);
    if (buffer) {
        // An icon without its own alpha leaves every alpha byte zero, which FixAlphaFromMask
        // detects and rebuilds from the icon's mask.
        if (DrawIconEx(paint_dc, 0, 0, icon, size.cx, size.cy, 0, nullptr, DI_NORMAL))
            FixAlphaFromMask(buffer, dc.get(), icon, size);
        // TRUE copies the buffer into the memory DC, and so into the selected bitmap.
        m_pEndBufferedPaint(buffer, TRUE);
    }
    // Restoring the old object deselects the bitmap before it is handed to the caller, who then
    // owns it.
    SelectObject(dc.get(), old);
    return bitmap;
}

HRESULT CExtensionsShellEx::CreateDib32(HDC dc, const SIZE& size, void** bits, HBITMAP* bitmap) {
    *bitmap = nullptr;
    BITMAPINFO info;
    FillDibHeader(info, size);
    // Without a DC, the screen DC is borrowed for this call and released at once.
    HDC use = dc ? dc : GetDC(nullptr);
    if (use) {
        *bitmap = CreateDIBSection(use, &info, DIB_RGB_COLORS, bits, nullptr, 0);
        if (!dc) ReleaseDC(nullptr, use);
    }
    return *bitmap ? S_OK : E_OUTOFMEMORY;
}

HRESULT CExtensionsShellEx::FixAlphaFromMask(HPAINTBUFFER buffer, HDC dc, HICON icon, const SIZE& size) {
    RGBQUAD* quads = nullptr;
    int row_width = 0;
    // row_width is the buffer's row length in pixels, which can exceed the image width; rows are
    // stepped by it.
    HRESULT hr = m_pGetBufferedPaintBits(buffer, &quads, &row_width);
    if (FAILED(hr)) return hr;
    DWORD* pixels = reinterpret_cast<DWORD*>(quads);
    // Any pixel with a nonzero alpha byte means the icon carried its own alpha, and the buffer is
    // left as drawn.
    if (BufferHasAlpha(pixels, size, row_width)) return S_OK;
    ICONINFO info = {};
    if (GetIconInfo(icon, &info)) {
        // GetIconInfo hands back bitmaps that the scoped wrappers delete. A null colour bitmap
        // marks a monochrome icon, whose mask holds both halves.
        ScopedBitmap color(info.hbmColor), mask(info.hbmMask);
        if (mask) hr = MaskToAlpha(dc, pixels, mask.get(), size, row_width, !color);
    }
    return hr;
}

bool CExtensionsShellEx::BufferHasAlpha(const DWORD* pixels, const SIZE& size, int row_width) {
    // Step to the start of the next buffer row: with 16 image pixels in rows of 20, four are
    // skipped.
    for (LONG y = 0; y < size.cy; ++y) {
        for (LONG x = 0; x < size.cx; ++x)
            if (*pixels++ & 0xFF000000) return true;
        pixels += row_width - size.cx;
    }
    return false;
}

HRESULT CExtensionsShellEx::MaskToAlpha(HDC dc, DWORD* pixels, HBITMAP mask, const SIZE& size, int row_width,
                                        bool with_xor_mask) {
    // The mask has the icon's own size, which differs from the bitmap's when
    // a large icon is drawn small: it is read whole, in the paint buffer's
    // row order, and sampled at the bitmap's pixels. An icon without a colour
    // bitmap keeps its AND mask above its XOR mask in one bitmap of twice its
    // height; only the AND half is sampled, which bottom-up comes second.
    BITMAP info_mask = {};
    if (!GetObjectW(mask, sizeof info_mask, &info_mask) || info_mask.bmWidth <= 0 || info_mask.bmHeight <= 0)
        return E_UNEXPECTED;
    SIZE mask_size = {info_mask.bmWidth, info_mask.bmHeight};
    // E.g. a monochrome 32 by 64 mask gives and_rows 32 and first_row 32; a colour icon's 32 by 32
    // mask gives 32 and 0.
    LONG and_rows = with_xor_mask ? mask_size.cy / 2 : mask_size.cy;
    LONG first_row = mask_size.cy - and_rows;
    if (and_rows <= 0) return E_UNEXPECTED;
    HANDLE heap = GetProcessHeap();
    // Four bytes per mask pixel, as the 32-bit header below requests.
    DWORD* mask_pixels = static_cast<DWORD*>(HeapAlloc(heap, 0, (SIZE_T)mask_size.cx * 4 * mask_size.cy));
    if (!mask_pixels) return E_OUTOFMEMORY;
    HRESULT hr = E_UNEXPECTED;
    BITMAPINFO info;
    FillDibHeader(info, mask_size);
    // Success means every row was copied; anything less leaves the result E_UNEXPECTED and the
    // pixels untouched.
    if (GetDIBits(dc, mask, 0, mask_size.cy, mask_pixels, &info, DIB_RGB_COLORS) == mask_size.cy) {
        for (LONG y = 0; y < size.cy; ++y) {
            // Nearest-neighbour sampling: for a 16-pixel bitmap and a 32-row AND half starting at
            // row 32, bitmap row 5 reads mask row 32 + 5*32/16 = 42, and column x reads mask
            // column x*32/16.
            const DWORD* mask_row = mask_pixels + (SIZE_T)(first_row + y * and_rows / size.cy) * mask_size.cx;
            for (LONG x = 0; x < size.cx; ++x, ++pixels)
                *pixels = mask_row[x * mask_size.cx / size.cx] ? 0 : (*pixels | 0xFF000000);
            pixels += row_width - size.cx;
        }
        hr = S_OK;
    }
    HeapFree(heap, 0, mask_pixels);
    return hr;
}

// ---- Menu and commands ----

int CExtensionsShellEx::InsertItem(HMENU menu, const std::wstring& text, HBITMAP bitmap, bool with_bitmap,
                                   UINT idCmdFirst, int offset, UINT position) {
    MENUITEMINFOW item = {};
    item.cbSize = sizeof item;
    // MIIM_BITMAP is requested whenever a bitmap was wanted, so an item whose bitmap could not be
    // made carries a null one.
    item.fMask = MIIM_ID | MIIM_DATA | MIIM_STRING | (with_bitmap ? MIIM_BITMAP : 0);
    item.wID = idCmdFirst + offset;
    // The module handle as item data marks the items as this extension's; QueryContextMenu looks
    // for it to avoid adding its menu twice.
    item.dwItemData = reinterpret_cast<ULONG_PTR>(_Module.GetModuleInstance());
    item.dwTypeData = const_cast<wchar_t*>(text.c_str());
    item.hbmpItem = bitmap;
    // Position is an index (TRUE); the offset passed in is returned unchanged.
    InsertMenuItemW(menu, position, TRUE, &item);
    return offset;
}

int CExtensionsShellEx::InsertFileIconItem(HMENU menu, std::wstring text, std::wstring icon_path, UINT icon_index,
                                           UINT idCmdFirst, int offset, UINT position) {
    bool with_bitmap = !icon_path.empty();
    // A non-empty path gets a cached bitmap when IsVistaOrLater holds, and HBMMENU_CALLBACK
    // otherwise.
    HBITMAP bitmap = !with_bitmap ? nullptr : IsVistaOrLater() ? FileIconBitmap(icon_path, icon_index) : HBMMENU_CALLBACK;
    return InsertItem(menu, text, bitmap, with_bitmap, idCmdFirst, offset, position);
}

int CExtensionsShellEx::InsertIconFileItem(HMENU menu, std::wstring text, std::wstring icon_file, UINT idCmdFirst,
                                           int offset, UINT position) {
    bool with_bitmap = !icon_file.empty();
    HBITMAP bitmap = !with_bitmap ? nullptr : IsVistaOrLater() ? IconFileBitmap(icon_file) : HBMMENU_CALLBACK;
    return InsertItem(menu, text, bitmap, with_bitmap, idCmdFirst, offset, position);
}

int CExtensionsShellEx::InsertResourceIconItem(HMENU menu, std::wstring text, UINT icon_id, UINT idCmdFirst,
                                               int offset, UINT position) {
    bool with_bitmap = icon_id != 0;
    HBITMAP bitmap = !with_bitmap ? nullptr : IsVistaOrLater() ? ResourceIconBitmap(icon_id) : HBMMENU_CALLBACK;
    if (with_bitmap) {
        // Stored under both the bare offset and the full identifier; WM_DRAWITEM's itemID is the
        // full identifier, idCmdFirst plus offset.
        m_mapOwnerDrawIcons[(UINT_PTR)offset] = icon_id;
        m_mapOwnerDrawIcons[(UINT_PTR)idCmdFirst + offset] = icon_id;
    }
    return InsertItem(menu, text, bitmap, with_bitmap, idCmdFirst, offset, position);
}

std::wstring CExtensionsShellEx::ResolveBesideModule(std::wstring name) {
    // An existing file is used as given; any other name is taken relative to the module directory,
    // e.g. tool.ico becomes the module folder plus tool.ico.
    if (IsFile(name.c_str())) return name;
    return GetModuleDir() + name;
}

STDMETHODIMP CExtensionsShellEx::QueryContextMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast,
                                                  UINT uFlags) {
    return ComGuard([&]() -> HRESULT {
        Logger::log(LOG_DEBUG, L"CExtensionsShellEx::QueryContextMenu(menuIndex=%u,uidLastCmd=%u,uFlags=%u)",
                    indexMenu, idCmdLast, uFlags);
        // A request for the default item only adds nothing and reports zero identifiers used.
        if (uFlags & CMF_DEFAULTONLY) return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);
        HINSTANCE instance = _Module.GetModuleInstance();
        int count = GetMenuItemCount(hmenu);
        for (int i = 0; i < count; ++i) {
            MENUITEMINFOW info = {};
            info.cbSize = sizeof info;
            info.fMask = MIIM_DATA;
            // An item carrying this module's handle means this extension's menu is already in this
            // menu.
            if (GetMenuItemInfoW(hmenu, i, TRUE, &info) && info.dwItemData == reinterpret_cast<ULONG_PTR>(instance)) {
                Logger::log(LOG_DEBUG, L"Menu already added");
                return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);
            }
        }
        // Identifiers past idCmdLast belong to other handlers: choosing ours
        // there would run theirs. Only the offsets that fit are used.
        auto fits = [&](int offset) { return (ULONGLONG)idCmdFirst + offset <= idCmdLast; };
        // Offset 1 is the submenu item itself; if even that does not fit, nothing is added.
        if (!fits(1)) return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);

        // Cleared so that offsets from an earlier menu cannot pick a command.
        m_mapCommands.clear();
        int offset = 1;
        ScopedMenu submenu(CreateMenu());
        wchar_t parent_text[] = L"Python here";
        MENUITEMINFOW parent = {};
        parent.cbSize = sizeof parent;
        parent.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_DATA | MIIM_STRING | MIIM_BITMAP;
        parent.wID = idCmdFirst + offset;
        parent.dwTypeData = parent_text;
        parent.dwItemData = reinterpret_cast<ULONG_PTR>(instance);
        parent.hbmpItem = IsVistaOrLater() ? ResourceIconBitmap(IDI_MENU_ICON) : HBMMENU_CALLBACK;
        parent.hSubMenu = submenu.get();
        // Once inserted, the submenu belongs to Explorer's menu; a submenu
        // that could not be inserted is destroyed here.
        if (!InsertMenuItemW(hmenu, indexMenu, TRUE, &parent)) return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);
        // From here the submenu is Explorer's to destroy, so the guard lets go.
        HMENU menu = submenu.release();
        // indexMenu is reused as the position within the submenu, one past the previous entry.
        ++indexMenu;
        offset = 2;

        const std::vector<ConfigEntry>& entries = configure.config.python;
        Logger::log(LOG_DEBUG, L"configure.config.python.size():%d", (int)entries.size());
        for (const ConfigEntry& entry : entries) {
            // When identifiers run out, the entries so far stay and the count reports offset
            // identifiers, e.g. 4 after entries at 2 and 3 means identifiers up to idCmdFirst+3
            // are in use.
            if (!fits(offset)) return MAKE_HRESULT(SEVERITY_SUCCESS, 0, offset);
            std::string label = "Python " + entry.version + " " + entry.bits;
            // Version and bits come from the entry, with |desc appended when it has a description.
            if (!entry.desc.empty()) label += "|" + entry.desc;
            std::wstring path = StringUtils::to_wstring(entry.path);
            InsertFileIconItem(menu, StringUtils::to_wstring(label), path, 0, idCmdFirst, offset, indexMenu);
            // The interpreter path is both the item's icon source and the program InvokeCommand
            // runs.
            m_mapCommands[offset] = path;
            ++indexMenu;
            ++offset;
        }
        // Without the executable beside the module, its entry is left out, and the count covers
        // the entries inserted so far.
        if (!IsFile(m_strVantorelPath.c_str())) {
            Logger::log(LOG_DEBUG, L"VantorelPath:%s not found!", m_strVantorelPath.c_str());
            return MAKE_HRESULT(SEVERITY_SUCCESS, 0, offset);
        }
        if (!fits(offset)) return MAKE_HRESULT(SEVERITY_SUCCESS, 0, offset);
        InsertResourceIconItem(menu, L"Open Vantorel", IDI_MENU_ICON, idCmdFirst, offset, indexMenu);
        m_mapCommands[offset] = m_strVantorelPath;
        // offset + 1 counts the identifiers from idCmdFirst up to this last entry.
        return MAKE_HRESULT(SEVERITY_SUCCESS, 0, offset + 1);
    });
}

STDMETHODIMP CExtensionsShellEx::InvokeCommand(CMINVOKECOMMANDINFO* pCmdInfo) {
    return ComGuard([&]() -> HRESULT {
        // A verb string is a pointer; an offset has no bits above the low
        // word. Testing only bits 16 to 31 would take a 64-bit pointer whose
        // bits there are 0 for an offset.
        if (pCmdInfo == nullptr || (reinterpret_cast<ULONG_PTR>(pCmdInfo->lpVerb) >> 16) != 0) {
            Logger::log(LOG_DEBUG, L"if (pCmdInfo == NULL || 0 != HIWORD(pCmdInfo->lpVerb))\n");
            return E_INVALIDARG;
        }
        // The low word is the offset, e.g. 3 for the second interpreter entry.
        int offset = LOWORD(reinterpret_cast<ULONG_PTR>(pCmdInfo->lpVerb));
        auto found = m_mapCommands.find(offset);
        if (found == m_mapCommands.end()) {
            Logger::log(LOG_DEBUG, L"can not find command!\n");
            return E_INVALIDARG;
        }
        const std::wstring command = found->second;
        Logger::log(LOG_DEBUG, L"InvokeCommand: %s\n", command.c_str());
        // Every command starts in the folder derived in Initialize.
        const std::wstring workdir = m_szFilePath;
        // The executable beside the module is opened directly with no arguments; any other command
        // is an interpreter path.
        if (command == m_strVantorelPath) {
            INT_PTR code = reinterpret_cast<INT_PTR>(
                ShellExecuteW(nullptr, L"open", m_strVantorelPath.c_str(), nullptr, workdir.c_str(), SW_SHOWNORMAL));
            // ShellExecuteW signals failure with a value of 32 or less.
            if (code <= 32) Logger::log(LOG_DEBUG, L"Cannot open VTL: %d", (int)code);
            return S_OK;
        }
        std::wstring version, bits, name;
        // The version, bits and prompt name found here make up the console's label.
        PythonUtils::probe_python(command, version, bits);
        PythonUtils::get_venv_prompt(command, name);
        CommandUtils::open_command_line(command, StringUtils::to_wstring(configure.config.command_line), workdir,
                                        ConsoleLabel::build(name, version, bits));
        return S_OK;
    });
}

STDMETHODIMP CExtensionsShellEx::GetCommandString(UINT_PTR, UINT, UINT*, LPSTR, UINT) {
    // The entries have no verbs, help texts or validation answers.
    return E_INVALIDARG;
}

STDMETHODIMP CExtensionsShellEx::HandleMenuMsg(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // The result is dropped, since IContextMenu2's form has no place to return it.
    return HandleMenuMsg2(uMsg, wParam, lParam, &result);
}

STDMETHODIMP CExtensionsShellEx::HandleMenuMsg2(UINT uMsg, WPARAM, LPARAM lParam, LRESULT* result) {
    return ComGuard([&]() -> HRESULT {
        if (uMsg == WM_MEASUREITEM) {
            MEASUREITEMSTRUCT* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            if (!measure) return S_OK;
            // The cell requested for an HBMMENU_CALLBACK bitmap is 16 by 16, the size the icons
            // are drawn at.
            measure->itemWidth = 16;
            measure->itemHeight = 16;
            if (result) *result = TRUE;
        } else if (uMsg == WM_DRAWITEM) {
            DRAWITEMSTRUCT* draw = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            if (!draw || draw->CtlType != ODT_MENU) return S_OK;
            auto found = m_mapOwnerDrawIcons.find(draw->itemID);
            // Only items found in m_mapOwnerDrawIcons, as InsertResourceIconItem fills it, are
            // drawn; others are left to the menu.
            if (found == m_mapOwnerDrawIcons.end() || LOWORD(found->second) == 0) return S_OK;
            ScopedIcon icon(static_cast<HICON>(LoadImageW(_Module.GetModuleInstance(),
                                                          MAKEINTRESOURCEW(LOWORD(found->second)), IMAGE_ICON, 16,
                                                          16, LR_DEFAULTCOLOR)));
            if (!icon) return S_OK;
            const RECT& r = draw->rcItem;
            // The icon is centred vertically, e.g. in a 22-pixel-high item it is drawn 3 pixels
            // below the top.
            DrawIconEx(draw->hDC, r.left, r.top + (r.bottom - r.top - 16) / 2, icon.get(), 16, 16, 0, nullptr,
                       DI_NORMAL);
            if (result) *result = TRUE;
        }
        return S_OK;
    });
}
