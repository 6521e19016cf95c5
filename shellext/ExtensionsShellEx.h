#pragma once
// The context-menu handler Explorer creates for a right-click: it reads
// config.cfg beside the DLL, adds the "Python here" submenu (one entry per
// configured interpreter and "Open Vantorel" when that program lies beside
// the DLL) and opens a console in the clicked folder for the chosen one.
#include <windows.h>
#include <shlobj.h>
#include <uxtheme.h>
#include <map>
#include <string>
#include "ComObject.h"
#include "Configure.h"
#include "resource.h"

// {5B7A1C3E-92D4-4F6B-8E10-C4A9D2E7F315}
extern const CLSID CLSID_ExtensionsShellEx;
// The DLL's module object, defined with the exports.
extern CComModule _Module;
extern std::wstring g_strConfigFileName;

class CExtensionsShellEx : public CComObjectRootEx<CComSingleThreadModel>,
                           public CComCoClass<CExtensionsShellEx, &CLSID_ExtensionsShellEx>,
                           public IShellExtInit,
                           public IContextMenu3 {
public:
    CExtensionsShellEx();
    ~CExtensionsShellEx();
    CExtensionsShellEx(const CExtensionsShellEx&) = delete;
    CExtensionsShellEx& operator=(const CExtensionsShellEx&) = delete;

    static HRESULT UpdateRegistry(BOOL bRegister);
    static const ComInterfaceEntry* _GetEntries();
    HRESULT _InternalQueryInterface(REFIID iid, void** out);

    // IShellExtInit
    STDMETHOD(Initialize)(PCIDLIST_ABSOLUTE pidlFolder, IDataObject* pDataObj, HKEY hkeyProgID) override;
    // IContextMenu
    STDMETHOD(QueryContextMenu)(HMENU hmenu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast,
                                UINT uFlags) override;
    STDMETHOD(InvokeCommand)(CMINVOKECOMMANDINFO* pCmdInfo) override;
    STDMETHOD(GetCommandString)(UINT_PTR idCmd, UINT uType, UINT* reserved, LPSTR name, UINT cchMax) override;
    // IContextMenu2
    STDMETHOD(HandleMenuMsg)(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    // IContextMenu3
    STDMETHOD(HandleMenuMsg2)(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    std::wstring GetModuleDir();
    std::wstring ReadRegistryString32(HKEY root, const wchar_t* subkey, const wchar_t* name);
    bool ReadRegistryBool32(HKEY root, const wchar_t* subkey, const wchar_t* name);

    // Menu bitmaps: 32-bit with alpha at the small-icon size, made once per
    // icon for this object and deleted with it (the menu items borrow them).
    HBITMAP ResourceIconBitmap(UINT id);
    HBITMAP FileIconBitmap(std::wstring path, UINT index);
    HBITMAP IconFileBitmap(std::wstring path);
    HBITMAP IconToAlphaBitmap(HICON icon);
    static HRESULT CreateDib32(HDC dc, const SIZE& size, void** bits, HBITMAP* bitmap);
    HRESULT FixAlphaFromMask(HPAINTBUFFER buffer, HDC dc, HICON icon, const SIZE& size);
    static bool BufferHasAlpha(const DWORD* pixels, const SIZE& size, int row_width);
    // with_xor_mask: the mask of an icon without a colour bitmap, the AND
    // and the XOR mask one above the other.
    static HRESULT MaskToAlpha(HDC dc, DWORD* pixels, HBITMAP mask, const SIZE& size, int row_width,
                               bool with_xor_mask);

    // Each inserts one item by position and returns offset.
    int InsertFileIconItem(HMENU menu, std::wstring text, std::wstring icon_path, UINT icon_index,
                           UINT idCmdFirst, int offset, UINT position);
    int InsertIconFileItem(HMENU menu, std::wstring text, std::wstring icon_file, UINT idCmdFirst, int offset,
                           UINT position);
    int InsertResourceIconItem(HMENU menu, std::wstring text, UINT icon_id, UINT idCmdFirst, int offset,
                               UINT position);
    std::wstring ResolveBesideModule(std::wstring name);

private:
    typedef HRESULT(WINAPI* GetBufferedPaintBitsFn)(HPAINTBUFFER, RGBQUAD**, int*);
    typedef HPAINTBUFFER(WINAPI* BeginBufferedPaintFn)(HDC, const RECT*, BP_BUFFERFORMAT, BP_PAINTPARAMS*, HDC*);
    typedef HRESULT(WINAPI* EndBufferedPaintFn)(HPAINTBUFFER, BOOL);

    void DeriveFilePath();
    int InsertItem(HMENU menu, const std::wstring& text, HBITMAP bitmap, bool with_bitmap, UINT idCmdFirst,
                   int offset, UINT position);

    wchar_t m_szFile[MAX_PATH];
    wchar_t m_szFilePath[MAX_PATH];
    wchar_t m_szModulePath[MAX_PATH];
    std::wstring m_strModuleDir;
    std::wstring m_strVantorelPath;
    std::map<UINT_PTR, UINT> m_mapOwnerDrawIcons;
    std::map<UINT, HBITMAP> m_mapResourceBitmaps;
    std::map<int, std::wstring> m_mapCommands;
    std::map<std::wstring, HBITMAP> m_mapFileBitmaps;
    Configure configure;
    GetBufferedPaintBitsFn m_pGetBufferedPaintBits = nullptr;
    BeginBufferedPaintFn m_pBeginBufferedPaint = nullptr;
    EndBufferedPaintFn m_pEndBufferedPaint = nullptr;
};
