// The extension as Explorer uses it: registered with regsvr32, created through
// COM, initialised for a folder or a selection, asked for its menu, invoked,
// released; and unregistered. Each test works in a folder holding a copy of
// the DLL, so the DLL reads the config.cfg the test writes there.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>
#include <algorithm>
#include <memory>
#include "DebugOutput.h"
#include "ShellHost.h"
#include "TestSupport.h"

using namespace testsupport;
using namespace shellhost;

namespace {

const UINT kFirst = 100, kLast = 0x7FFF;

template <class T>
class Com {
public:
    Com() = default;
    ~Com() { reset(); }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    void** out() { reset(); return reinterpret_cast<void**>(&p_); }
    void reset() { if (p_) p_->Release(); p_ = nullptr; }

private:
    T* p_ = nullptr;
};

class PopupMenu {
public:
    PopupMenu() : menu_(CreatePopupMenu()) {}
    ~PopupMenu() { DestroyMenu(menu_); }
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;
    HMENU get() const { return menu_; }

private:
    HMENU menu_;
};

bool same_path(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

std::string narrow(const std::wstring& text) { return narrow_utf8(text); }

// A 24-bit icon without alpha, of the given sizes: the upper left quarter red
// and opaque, the rest transparent by its mask.
std::string plain_icon(const std::vector<int>& sizes) {
    std::string header, images;
    auto put16 = [](std::string& s, int v) { s += (char)(v & 0xFF); s += (char)((v >> 8) & 0xFF); };
    auto put32 = [&](std::string& s, int v) { put16(s, v & 0xFFFF); put16(s, (v >> 16) & 0xFFFF); };
    put16(header, 0);
    put16(header, 1);
    put16(header, (int)sizes.size());
    int offset = 6 + 16 * (int)sizes.size();
    for (int n : sizes) {
        std::string image;
        put32(image, 40); put32(image, n); put32(image, 2 * n);
        put16(image, 1); put16(image, 24);
        for (int i = 0; i < 6; ++i) put32(image, 0);
        // Rows are stored bottom-up: the upper half comes second.
        auto opaque = [n](int x, int y) { return x < n / 2 && y >= n / 2; };
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) image += opaque(x, y) ? std::string("\0\0\xff", 3) : std::string(3, '\0');
        int mask_row = ((n + 31) / 32) * 4;
        for (int y = 0; y < n; ++y) {
            std::string row(mask_row, '\0');
            for (int x = 0; x < n; ++x)
                if (!opaque(x, y)) row[x / 8] |= (char)(0x80 >> (x % 8));
            image += row;
        }
        header += (char)n; header += (char)n; header += '\0'; header += '\0';
        put16(header, 1); put16(header, 24);
        put32(header, (int)image.size()); put32(header, offset);
        offset += (int)image.size();
        images += image;
    }
    return header + images;
}

struct Pixels {
    int width = 0, height = 0, bits = 0;
    std::vector<DWORD> rows;  // bottom-up, as stored
    DWORD at(int x, int y) const { return rows[(size_t)(height - 1 - y) * width + x]; }  // y from the top
};

Pixels read_bitmap(HBITMAP bitmap) {
    Pixels p;
    DIBSECTION dib = {};
    if (GetObjectW(bitmap, sizeof dib, &dib) != sizeof dib) return p;
    GdiFlush();
    p.width = dib.dsBm.bmWidth;
    p.height = dib.dsBm.bmHeight;
    p.bits = dib.dsBm.bmBitsPixel;
    if (p.bits == 32 && dib.dsBm.bmBits) {
        const DWORD* px = static_cast<const DWORD*>(dib.dsBm.bmBits);
        p.rows.assign(px, px + (size_t)p.width * p.height);
    }
    return p;
}

// A 32-bit menu bitmap at the small-icon size with premultiplied alpha.
void expect_menu_bitmap(HBITMAP bitmap) {
    ASSERT_NE(bitmap, nullptr);
    Pixels p = read_bitmap(bitmap);
    EXPECT_EQ(p.bits, 32);
    EXPECT_EQ(p.width, GetSystemMetrics(SM_CXSMICON));
    EXPECT_EQ(p.height, GetSystemMetrics(SM_CYSMICON));
    int with_alpha = 0;
    for (DWORD px : p.rows) {
        DWORD a = px >> 24;
        if (a) ++with_alpha;
        EXPECT_LE((px >> 16) & 0xFF, a);
        EXPECT_LE((px >> 8) & 0xFF, a);
        EXPECT_LE(px & 0xFF, a);
    }
    EXPECT_GT(with_alpha, 0);
}

// A work area: a folder that is clicked, with a file and a subfolder; a stand-in
// interpreter that logs its runs; a console stand-in that records its start.
struct WorkArea {
    TempDir dir;
    std::wstring work = dir / L"work", file = dir / L"work\\a.txt", sub = dir / L"work\\src";
    std::wstring py_dir = dir / L"py", python, console = dir / L"console\\recorder.exe";
    WorkArea() {
        make_dirs(sub);
        write_bytes(file, "text");
        make_dirs(py_dir);
        python = make_fake_python(py_dir, "version_text=Python 3.6.1\nbits=64\nlog=1\n");
        write_bytes(py_dir + L"\\activate.bat", "@set \"PROMPT=(my|env) $P$G\"\r\n");
        copy_from_bin(L"recorder.exe", console);
    }
    std::string command_line() const { return narrow(console) + " /k __PROMPT__"; }
    std::vector<Record> console_records() const { return read_records(dir / L"console\\record.txt"); }
};

class ShellExtension : public ::testing::Test {
protected:
    static TempDir* server_;
    static std::wstring dll_;

    static void SetUpTestSuite() {
        server_ = new TempDir;
        dll_ = *server_ / dll_name();
        ASSERT_TRUE(copy_from_bin(dll_name(), dll_));
        ASSERT_EQ(regsvr32(dll_, false), 0);
    }
    static void TearDownTestSuite() {
        regsvr32(dll_, true);
        CoFreeUnusedLibraries();
        delete server_;
    }
    void SetUp() override {
        DeleteFileW(vantorel().c_str());
        DeleteFileW((*server_ / L"record.txt").c_str());
        DeleteFileW((*server_ / L"config.cfg").c_str());
    }

    static std::wstring vantorel() { return *server_ / L"Vantorel.exe"; }
    static void place_vantorel(bool present) {
        if (present) {
            ASSERT_TRUE(copy_from_bin(L"recorder.exe", vantorel()));
        } else {
            DeleteFileW(vantorel().c_str());
        }
    }
    static void write_config(const std::vector<ConfigEntryText>& entries, const std::string& command_line = "",
                             int log_level = 4) {
        ASSERT_TRUE(write_bytes(*server_ / L"config.cfg", config_xml(entries, command_line, log_level)));
    }

    // A handler created the way Explorer creates one.
    struct Handler {
        Com<IShellExtInit> init;
        Com<IContextMenu3> menu;
        Handler() {
            EXPECT_EQ(CoCreateInstance(CLSID_ExtensionsShellEx, nullptr, CLSCTX_INPROC_SERVER, IID_IShellExtInit,
                                       init.out()),
                      S_OK);
            if (init.get()) EXPECT_EQ(init->QueryInterface(IID_IContextMenu3, menu.out()), S_OK);
        }
        HRESULT initialize(const std::wstring& folder, const std::vector<std::wstring>& items = {}) {
            std::unique_ptr<Pidl> pidl(folder.empty() ? nullptr : new Pidl(folder));
            IDataObject* data = data_object(items);
            HRESULT hr = init->Initialize(pidl ? pidl->get() : nullptr, data, nullptr);
            if (data) data->Release();
            return hr;
        }
        HRESULT invoke(UINT_PTR verb) {
            CMINVOKECOMMANDINFO info = {};
            info.cbSize = sizeof info;
            info.lpVerb = reinterpret_cast<LPCSTR>(verb);
            info.nShow = SW_SHOWNORMAL;
            return menu->InvokeCommand(&info);
        }
    };
};
TempDir* ShellExtension::server_ = nullptr;

class ApartmentEnvironment : public ::testing::Environment {
public:
    void SetUp() override { apartment_.reset(new Apartment); }
    void TearDown() override { apartment_.reset(); }

private:
    std::unique_ptr<Apartment> apartment_;
};
::testing::Environment* const g_apartment = ::testing::AddGlobalTestEnvironment(new ApartmentEnvironment);
std::wstring ShellExtension::dll_;

HMODULE loaded_dll(const std::wstring& path) { return GetModuleHandleW(path.c_str()); }

TEST_F(ShellExtension, MenuListsTheInterpretersInFileOrderAndOpenVantorelBesideTheDll) {
    WorkArea area;
    std::wstring icon = area.dir / L"plain.ico";
    ASSERT_TRUE(write_bytes(icon, plain_icon({16, 32})));
    const std::vector<ConfigEntryText> three = {
        {narrow(area.python), "3.6.1", "64", "tools"}, {narrow(dll_), "2.7.18", "32", ""}, {"", "3.9.0", "64", ""}};
    struct Case {
        const char* what;
        std::vector<ConfigEntryText> entries;
        bool vantorel;
        std::vector<std::wstring> labels;
    } cases[] = {
        {"no interpreter, no program", {}, false, {}},
        {"no interpreter, the program", {}, true, {L"Open Vantorel"}},
        {"three, no program", three, false, {L"Python 3.6.1 64|tools", L"Python 2.7.18 32", L"Python 3.9.0 64"}},
        {"three and the program",
         three,
         true,
         {L"Python 3.6.1 64|tools", L"Python 2.7.18 32", L"Python 3.9.0 64", L"Open Vantorel"}},
        {"an icon without alpha", {{narrow(icon), "3.10.2", "64", ""}}, false, {L"Python 3.10.2 64"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_config(c.entries);
        place_vantorel(c.vantorel);
        Handler h;
        ASSERT_NE(h.menu.get(), nullptr);
        ASSERT_EQ(h.initialize(area.work), S_OK);
        PopupMenu menu;
        AppendMenuW(menu.get(), MF_STRING, 1, L"Explorer's own");
        HRESULT hr = h.menu->QueryContextMenu(menu.get(), 1, kFirst, kLast, CMF_NORMAL);
        size_t n = c.entries.size();
        EXPECT_EQ(hr, (HRESULT)(n + (c.vantorel ? 3 : 2)));
        std::vector<MenuItem> top = read_menu(menu.get());
        ASSERT_EQ(top.size(), 2u);
        EXPECT_EQ(top[1].text, L"Python here");
        EXPECT_EQ(top[1].id, kFirst + 1);
        EXPECT_EQ(top[1].data, (ULONG_PTR)loaded_dll(dll_));
        expect_menu_bitmap(top[1].bitmap);
        ASSERT_NE(top[1].submenu, nullptr);
        std::vector<MenuItem> sub = read_menu(top[1].submenu);
        ASSERT_EQ(sub.size(), c.labels.size());
        for (size_t i = 0; i < sub.size(); ++i) {
            EXPECT_EQ(sub[i].text, c.labels[i]);
            EXPECT_EQ(sub[i].id, kFirst + 2 + i);
            EXPECT_EQ(sub[i].data, (ULONG_PTR)loaded_dll(dll_));
        }
        if (c.vantorel) {
            EXPECT_EQ(sub.back().bitmap, top[1].bitmap);  // one cached bitmap for icon 219
        }
        if (n == 3) {
            EXPECT_EQ(sub[0].bitmap, nullptr);  // the stand-in interpreter has no icon
            expect_menu_bitmap(sub[1].bitmap);  // the DLL's own icon, with alpha
            EXPECT_EQ(sub[2].bitmap, nullptr);  // no path
        }
        if (c.entries.size() == 1) {
            // Drawn without alpha: opaque where the mask is black, clear elsewhere.
            expect_menu_bitmap(sub[0].bitmap);
            Pixels p = read_bitmap(sub[0].bitmap);
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) {
                    bool opaque = x < p.width / 2 && y < p.height / 2;
                    EXPECT_EQ(p.at(x, y) >> 24, opaque ? 0xFFu : 0u) << x << "," << y;
                    if (opaque) EXPECT_EQ(p.at(x, y), 0xFFFF0000u) << x << "," << y;
                    if (!opaque) EXPECT_EQ(p.at(x, y), 0u) << x << "," << y;
                }
        }
    }
}

}  // namespace
