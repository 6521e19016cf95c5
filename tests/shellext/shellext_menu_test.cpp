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

// kFirst and kLast bound the identifiers the handler may hand out. The tests expect it to leave
// offset 0 unused, put the parent at kFirst + 1 and the entries from kFirst + 2 on, and return one
// past the highest offset it used.
const UINT kFirst = 100, kLast = 0x7FFF;

// Owns one popup menu for a test step. DestroyMenu also destroys the submenus attached to it, so
// the handler's submenu goes with it.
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

// Compares whole paths without regard to case, since the handler's logs and the recorder's records
// may differ in case from the paths the test built. Slashes and short names are not normalised.
bool same_path(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

// config.cfg, the records and gtest messages are byte strings, so wide paths go through UTF-8 to
// reach them.
std::string narrow(const std::wstring& text) { return narrow_utf8(text); }

// An icon without alpha, of the given sizes: the upper left quarter opaque, the
// rest transparent by its mask. In 24 bits the quarter is red; in 1 bit
// (black and white, AND and XOR masks only) it is white.
std::string plain_icon(const std::vector<int>& sizes, int bit_count = 24) {
    // header collects the 6-byte icon directory and one 16-byte entry per size. images collects
    // the bitmaps in the same order and is appended after all entries.
    std::string header, images;
    // Little-endian writers, as the .ico format stores every field.
    auto put16 = [](std::string& s, int v) { s += (char)(v & 0xFF); s += (char)((v >> 8) & 0xFF); };
    auto put32 = [&](std::string& s, int v) { put16(s, v & 0xFFFF); put16(s, (v >> 16) & 0xFFFF); };
    // Directory header: reserved 0, type 1 for an icon, then the number of images.
    put16(header, 0);
    put16(header, 1);
    put16(header, (int)sizes.size());
    // The first image starts after the directory. For sizes {16, 32} that is 6 + 2 × 16 = 38.
    int offset = 6 + 16 * (int)sizes.size();
    for (int n : sizes) {
        std::string image;
        // A 40-byte BITMAPINFOHEADER whose height is twice the width, because the colour (XOR)
        // rows and the AND mask rows are stacked in one image.
        put32(image, 40); put32(image, n); put32(image, 2 * n);
        // One plane at bit_count bits per pixel. The six fields after it (compression, size,
        // resolutions, colours) stay zero.
        put16(image, 1); put16(image, bit_count);
        for (int i = 0; i < 6; ++i) put32(image, 0);
        // Rows are stored bottom-up: the upper half comes second.
        auto opaque = [n](int x, int y) { return x < n / 2 && y >= n / 2; };
        // Mask rows are padded to whole 32-bit words: n = 16 or 32 gives 4 bytes, n = 48 would
        // give 8.
        int mask_row = ((n + 31) / 32) * 4;
        // Appends n mask rows. A pixel's bit, most significant first, is set when its opacity
        // equals the flag.
        auto bit_rows = [&](bool set_where_opaque) {
            for (int y = 0; y < n; ++y) {
                std::string row(mask_row, '\0');
                for (int x = 0; x < n; ++x)
                    if (opaque(x, y) == set_where_opaque) row[x / 8] |= (char)(0x80 >> (x % 8));
                image += row;
            }
        };
        // In 1 bit the colour plane is itself a bitmask over a two-entry palette. The bits set in
        // the opaque quarter pick the palette's second entry.
        if (bit_count == 1) {
            image += std::string("\0\0\0\0\xff\xff\xff\0", 8);  // black, white
            bit_rows(true);
        } else {
            // Three bytes per pixel. For n = 16 or 32 a row is 48 or 96 bytes, already a multiple
            // of four, so no row padding is written.
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    image += opaque(x, y) ? std::string("\0\0\xff", 3) : std::string(3, '\0');
        }
        // The AND mask comes last in both depths. Its bits are set where the pixel is transparent,
        // so the opaque quarter stays 0 there.
        bit_rows(false);
        // Directory entry: width, height, palette size (2 for the 1-bit palette, 0 otherwise) and
        // a reserved byte.
        header += (char)n; header += (char)n; header += (char)(bit_count == 1 ? 2 : 0); header += '\0';
        put16(header, 1); put16(header, bit_count);
        // Byte count of this image and where it starts in the file.
        put32(header, (int)image.size()); put32(header, offset);
        // The next image follows directly. A 16-pixel 24-bit image is 40 + 768 + 64 = 872 bytes,
        // so after {16, 32} the second image starts at 38 + 872 = 910.
        offset += (int)image.size();
        images += image;
    }
    return header + images;
}

// Pixels copied out of a 32-bit DIB section. rows stays empty when the bitmap is not one, so at()
// must not be used then.
struct Pixels {
    int width = 0, height = 0, bits = 0;
    std::vector<DWORD> rows;  // bottom-up, as stored
    // Flips y because rows are stored bottom-up: y = 0 reads the last stored row, index (height −
    // 1) × width + x.
    DWORD at(int x, int y) const { return rows[(size_t)(height - 1 - y) * width + x]; }  // y from the top
};

Pixels read_bitmap(HBITMAP bitmap) {
    Pixels p;
    DIBSECTION dib = {};
    // GetObjectW fills the full DIBSECTION only for a DIB section. For any other bitmap, or a
    // deleted handle, p is returned with zero size.
    if (GetObjectW(bitmap, sizeof dib, &dib) != sizeof dib) return p;
    // Lets pending GDI drawing reach the bits before they are copied.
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
    // An ASSERT inside this helper leaves only the helper, and the calling test goes on.
    ASSERT_NE(bitmap, nullptr);
    Pixels p = read_bitmap(bitmap);
    EXPECT_EQ(p.bits, 32);
    EXPECT_EQ(p.width, GetSystemMetrics(SM_CXSMICON));
    EXPECT_EQ(p.height, GetSystemMetrics(SM_CYSMICON));
    // Premultiplied alpha means no colour channel exceeds alpha, so a fully transparent pixel has
    // to be all zero.
    int with_alpha = 0;
    for (DWORD px : p.rows) {
        DWORD a = px >> 24;
        if (a) ++with_alpha;
        EXPECT_LE((px >> 16) & 0xFF, a);
        EXPECT_LE((px >> 8) & 0xFF, a);
        EXPECT_LE(px & 0xFF, a);
    }
    // At least one visible pixel, so a fully transparent bitmap fails.
    EXPECT_GT(with_alpha, 0);
}

// A work area: a folder that is clicked, with a file and a subfolder; a stand-in
// interpreter that logs its runs; a console stand-in that records its start.
struct WorkArea {
    TempDir dir;
    // work is the folder that is clicked; file and sub are the items that can be selected in it.
    std::wstring work = dir / L"work", file = dir / L"work\\a.txt", sub = dir / L"work\\src";
    std::wstring py_dir = dir / L"py", python, console = dir / L"console\\recorder.exe";
    WorkArea() {
        make_dirs(sub);
        write_bytes(file, "text");
        make_dirs(py_dir);
        python = make_fake_python(py_dir, "version_text=Python 3.6.1\nbits=64\nlog=1\n");
        // The environment name holds a "|", which the handler has to escape before it reaches cmd.
        write_bytes(py_dir + L"\\activate.bat", "@set \"PROMPT=(my|env) $P$G\"\r\n");
        // recorder.exe stands in for the console and writes record.txt beside itself.
        copy_from_bin(L"recorder.exe", console);
    }
    // The console command in config.cfg. The handler replaces __PROMPT__ with a "set PROMPT=..."
    // command, as the console test reads it back.
    std::string command_line() const { return narrow(console) + " /k __PROMPT__"; }
    std::vector<Record> console_records() const { return read_records(dir / L"console\\record.txt"); }
};

// The suite registers one DLL copy in server_ for all its tests. config.cfg and Vantorel.exe are
// placed in that same folder, because the DLL reads them from beside itself.
class ShellExtension : public ::testing::Test {
protected:
    static TempDir* server_;
    static std::wstring dll_;

    static void SetUpTestSuite() {
        server_ = new TempDir;
        dll_ = *server_ / dll_name();
        ASSERT_TRUE(copy_from_bin(dll_name(), dll_));
        // Exit code 0 means DllRegisterServer succeeded. The tests that follow rely on
        // CoCreateInstance finding this copy.
        ASSERT_EQ(regsvr32(dll_, false), 0);
    }
    static void TearDownTestSuite() {
        // CoFreeUnusedLibraries lets COM unload the DLL once DllCanUnloadNow agrees, so the folder
        // holding it can then be deleted.
        regsvr32(dll_, true);
        CoFreeUnusedLibraries();
        delete server_;
    }
    // Each test starts with no program, no record of a run and no config.cfg beside the DLL.
    void SetUp() override {
        DeleteFileW(vantorel().c_str());
        DeleteFileW((*server_ / L"record.txt").c_str());
        DeleteFileW((*server_ / L"config.cfg").c_str());
    }

    static std::wstring vantorel() { return *server_ / L"Vantorel.exe"; }
    // The recorder stands in for the program. Its record.txt lands in server_, where SetUp deletes
    // it before each test.
    static void place_vantorel(bool present) {
        if (present) {
            ASSERT_TRUE(copy_from_bin(L"recorder.exe", vantorel()));
        } else {
            DeleteFileW(vantorel().c_str());
        }
    }
    // The default threshold 4 leaves out the DEBUG lines. Tests that look for them pass 1.
    static void write_config(const std::vector<ConfigEntryText>& entries, const std::string& command_line = "",
                             int log_level = 4) {
        ASSERT_TRUE(write_bytes(*server_ / L"config.cfg", config_xml(entries, command_line, log_level)));
    }

    // A handler created the way Explorer creates one.
    struct Handler {
        Com<IShellExtInit> init;
        Com<IContextMenu3> menu;
        // EXPECT rather than ASSERT, because a constructor cannot return early. Callers check
        // menu.get() before using it.
        Handler() {
            EXPECT_EQ(CoCreateInstance(CLSID_ExtensionsShellEx, nullptr, CLSCTX_INPROC_SERVER, IID_IShellExtInit,
                                       init.out()),
                      S_OK);
            if (init.get()) {
                EXPECT_EQ(init->QueryInterface(IID_IContextMenu3, menu.out()), S_OK);
            }
        }
        // own_drop_list: the items in a CF_HDROP list of the host's own rather
        // than the shell's data object.
        HRESULT initialize(const std::wstring& folder, const std::vector<std::wstring>& items = {},
                           bool own_drop_list = false) {
            // An empty folder gives a null pidlFolder, the case in which the shell names no
            // folder.
            std::unique_ptr<Pidl> pidl(folder.empty() ? nullptr : new Pidl(folder));
            if (pidl) {
                EXPECT_NE(pidl->get(), nullptr) << "the shell parsed no folder";
            }
            IDataObject* data = own_drop_list ? drop_list_object(items) : data_object(items);
            // A data object is wanted exactly when there are items. With none, Initialize receives
            // a null IDataObject.
            EXPECT_EQ(data != nullptr, !items.empty()) << "no data object for the items";
            // No ProgID key is passed, so the handler has only the folder and the data object to
            // go on.
            HRESULT hr = init->Initialize(pidl ? pidl->get() : nullptr, data, nullptr);
            // The test drops its reference at once. Anything the handler keeps from the data
            // object must be copied during Initialize or held through its own AddRef.
            if (data) data->Release();
            return hr;
        }
        HRESULT invoke(UINT_PTR verb) {
            CMINVOKECOMMANDINFO info = {};
            info.cbSize = sizeof info;
            // The offset travels in the low word with the high word 0, which the handler takes as
            // an offset rather than a verb string.
            info.lpVerb = reinterpret_cast<LPCSTR>(verb);
            info.nShow = SW_SHOWNORMAL;
            return menu->InvokeCommand(&info);
        }
    };
};
TempDir* ShellExtension::server_ = nullptr;

// One apartment, with UxTheme loaded, for the whole program. It exists before any SetUpTestSuite,
// so regsvr32 and CoCreateInstance run inside it, and it ends after the last suite.
class ApartmentEnvironment : public ::testing::Environment {
public:
    void SetUp() override { apartment_.reset(new Apartment); }
    void TearDown() override { apartment_.reset(); }

private:
    std::unique_ptr<Apartment> apartment_;
};
::testing::Environment* const g_apartment = ::testing::AddGlobalTestEnvironment(new ApartmentEnvironment);
std::wstring ShellExtension::dll_;

// GetModuleHandleW with the full path finds the module only while that very copy is loaded in this
// process. Item data is compared with it.
HMODULE loaded_dll(const std::wstring& path) { return GetModuleHandleW(path.c_str()); }

TEST_F(ShellExtension, MenuListsTheInterpretersInFileOrderAndOpenVantorelBesideTheDll) {
    WorkArea area;
    std::wstring icon = area.dir / L"plain.ico", mono = area.dir / L"mono.ico";
    ASSERT_TRUE(write_bytes(icon, plain_icon({16, 32})));
    ASSERT_TRUE(write_bytes(mono, plain_icon({16}, 1)));
    const std::vector<ConfigEntryText> three = {
        {narrow(area.python), "3.6.1", "64", "tools"}, {narrow(dll_), "2.7.18", "32", ""}, {"", "3.9.0", "64", ""}};
    struct Case {
        const char* what;
        std::vector<ConfigEntryText> entries;
        bool vantorel;
        std::vector<std::wstring> labels;
        DWORD quarter = 0;  // an icon without alpha: its opaque quarter's pixel
    } cases[] = {
        {"no interpreter, no program", {}, false, {}},
        {"no interpreter, the program", {}, true, {L"Open Vantorel"}},
        {"three, no program", three, false, {L"Python 3.6.1 64|tools", L"Python 2.7.18 32", L"Python 3.9.0 64"}},
        {"three and the program",
         three,
         true,
         {L"Python 3.6.1 64|tools", L"Python 2.7.18 32", L"Python 3.9.0 64", L"Open Vantorel"}},
        {"an icon without alpha", {{narrow(icon), "3.10.2", "64", ""}}, false, {L"Python 3.10.2 64"}, 0xFFFF0000},
        // One mask bitmap of twice the height, the AND mask above the XOR mask.
        {"a black and white icon", {{narrow(mono), "3.11.0", "64", ""}}, false, {L"Python 3.11.0 64"}, 0xFFFFFFFF},
    };
    // Each case writes its own config.cfg and creates a fresh handler, which reads that file
    // during Initialize.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_config(c.entries);
        place_vantorel(c.vantorel);
        Handler h;
        ASSERT_NE(h.menu.get(), nullptr);
        ASSERT_EQ(h.initialize(area.work), S_OK);
        PopupMenu menu;
        // One existing item at position 0. indexMenu 1 then puts the parent second, so the top
        // level holds exactly two items.
        AppendMenuW(menu.get(), MF_STRING, 1, L"Explorer's own");
        HRESULT hr = h.menu->QueryContextMenu(menu.get(), 1, kFirst, kLast, CMF_NORMAL);
        size_t n = c.entries.size();
        // n entries plus the unused offset 0 and the parent, plus one for Open Vantorel. Three
        // entries and the program give 3 + 3 = 6.
        EXPECT_EQ(hr, (HRESULT)(n + (c.vantorel ? 3 : 2)));
        std::vector<MenuItem> top = read_menu(menu.get());
        ASSERT_EQ(top.size(), 2u);
        EXPECT_EQ(top[1].text, L"Python here");
        EXPECT_EQ(top[1].id, kFirst + 1);
        // Item data carries the module handle of the DLL that built the menu.
        EXPECT_EQ(top[1].data, (ULONG_PTR)loaded_dll(dll_));
        expect_menu_bitmap(top[1].bitmap);
        // The product icon brings its own alpha, anti-aliased at the edges:
        // a mask would leave only 0 and 255.
        Pixels product = read_bitmap(top[1].bitmap);
        // Only a bitmap with real alpha has values strictly between 0 and 255. One built from a
        // mask has 0 and 255 alone.
        auto partly_clear = [](DWORD px) { return (px >> 24) != 0 && (px >> 24) != 0xFF; };
        EXPECT_GT(std::count_if(product.rows.begin(), product.rows.end(), partly_clear), 0);
        ASSERT_NE(top[1].submenu, nullptr);
        std::vector<MenuItem> sub = read_menu(top[1].submenu);
        ASSERT_EQ(sub.size(), c.labels.size());
        for (size_t i = 0; i < sub.size(); ++i) {
            EXPECT_EQ(sub[i].text, c.labels[i]);
            // Entries keep the order of config.cfg and take consecutive identifiers. Open
            // Vantorel, when present, is last.
            EXPECT_EQ(sub[i].id, kFirst + 2 + i);
            EXPECT_EQ(sub[i].data, (ULONG_PTR)loaded_dll(dll_));
        }
        if (c.vantorel) {
            EXPECT_EQ(sub.back().bitmap, top[1].bitmap);  // one cached bitmap for icon 219
        }
        // Only the cases with the three entries.
        if (n == 3) {
            EXPECT_EQ(sub[0].bitmap, nullptr);  // the stand-in interpreter has no icon
            expect_menu_bitmap(sub[1].bitmap);  // the DLL's own icon, with alpha
            EXPECT_EQ(sub[2].bitmap, nullptr);  // no path
        }
        if (c.quarter) {
            // Drawn without alpha: opaque where the mask is black, clear elsewhere.
            expect_menu_bitmap(sub[0].bitmap);
            Pixels p = read_bitmap(sub[0].bitmap);
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) {
                    // The icon's opaque quarter ends up in the upper left of the menu bitmap,
                    // which at() indexes from the top.
                    bool opaque = x < p.width / 2 && y < p.height / 2;
                    EXPECT_EQ(p.at(x, y) >> 24, opaque ? 0xFFu : 0u) << x << "," << y;
                    if (opaque) {
                        EXPECT_EQ(p.at(x, y), c.quarter) << x << "," << y;
                    }
                    if (!opaque) {
                        EXPECT_EQ(p.at(x, y), 0u) << x << "," << y;
                    }
                }
        }
    }
}


// Texts the handler logged, without the "VTL:[NAME]" prefixes' variety: each
// as written.
bool logged(const DebugOutputCapture& capture, const std::wstring& text) {
    // Exact match against each captured text, including any trailing newline.
    for (const std::wstring& t : capture.texts())
        if (t == text) return true;
    return false;
}

// True when any captured text starts with start.
bool logged_with(const DebugOutputCapture& capture, const std::wstring& start) {
    for (const std::wstring& t : capture.texts())
        if (t.compare(0, start.size(), start) == 0) return true;
    return false;
}

// What follows start in the last text that begins with it; "" also when none does.
std::wstring last_logged_with(const DebugOutputCapture& capture, const std::wstring& start) {
    std::wstring found;
    // Keeps overwriting found, so the last matching text wins. A handler that logs the path more
    // than once is judged by its final value.
    for (const std::wstring& t : capture.texts())
        if (t.compare(0, start.size(), start) == 0) found = t.substr(start.size());
    return found;
}

TEST_F(ShellExtension, BitmapsAreMadeOncePerHandlerAndGoWithIt) {
    WorkArea area;
    // Both entries name the DLL itself, so they use the same icon file.
    write_config({{narrow(dll_), "3.6.1", "64", ""}, {narrow(dll_), "3.6.1", "32", ""}});
    HBITMAP parent = nullptr, entry = nullptr;
    {
        Handler h;
        ASSERT_EQ(h.initialize(area.work), S_OK);
        for (int round = 0; round < 2; ++round) {
            PopupMenu menu;
            // 4 = unused offset 0, parent, two entries. No Open Vantorel, because SetUp deleted
            // the program.
            ASSERT_EQ(h.menu->QueryContextMenu(menu.get(), 0, kFirst, kLast, CMF_NORMAL), (HRESULT)4);
            std::vector<MenuItem> top = read_menu(menu.get());
            std::vector<MenuItem> sub = read_menu(top[0].submenu);
            ASSERT_EQ(sub.size(), 2u);
            expect_menu_bitmap(top[0].bitmap);
            expect_menu_bitmap(sub[0].bitmap);
            // One icon, one bitmap: the same file for both entries, and the
            // same again for the next menu of this handler.
            EXPECT_EQ(sub[1].bitmap, sub[0].bitmap);
            if (round == 0) {
                parent = top[0].bitmap;
                entry = sub[0].bitmap;
            } else {
                EXPECT_EQ(top[0].bitmap, parent);
                EXPECT_EQ(sub[0].bitmap, entry);
            }
        }
    }
    // The handler owned them: released, it has deleted both.
    BITMAP info;
    // GetObjectW returns 0 for a handle that is no longer a GDI object.
    EXPECT_EQ(GetObjectW(parent, sizeof info, &info), 0);
    EXPECT_EQ(GetObjectW(entry, sizeof info, &info), 0);
}

TEST_F(ShellExtension, InitializeTakesTheFolderOrTheOneSelectedItem) {
    WorkArea area;
    // Threshold 1, so the DEBUG lines checked below are written.
    write_config({}, "", 1);
    // A file whose full path is 325 characters: DragQueryFileW would cut it
    // to a name of 259 that lies nowhere. Wine's shell cannot parse it, so
    // the host hands it over in a drop list of its own.
    const size_t folder_length = 325 - 6;
    std::wstring deep = area.work;
    while (deep.size() + 43 <= folder_length) deep += L"\\" + std::wstring(40, L'd');
    // The last folder name takes the exact remainder, so deep ends up exactly folder_length long.
    deep += L"\\" + std::wstring(folder_length - deep.size() - 1, L'e');
    std::wstring long_file = deep + L"\\b.txt";
    ASSERT_TRUE(make_dirs(deep));
    ASSERT_TRUE(write_bytes(long_file, "text"));
    ASSERT_EQ(long_file.size(), 325u);
    // "My Computer": a folder of the shell with no file-system path.
    const std::wstring computer = L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
    // path is the value the handler's last m_szFilePath line must show. result is Initialize's
    // return.
    struct Case {
        const char* what;
        std::wstring folder;
        std::vector<std::wstring> items;
        HRESULT result;
        std::wstring path;
        std::wstring line = L"";  // a line that tells why, when there is one
        bool own_drop_list = false;
    } cases[] = {
        {"folder background", area.work, {}, S_OK, area.work},
        {"one file", area.work, {area.file}, S_OK, area.work},
        {"one folder", area.work, {area.sub}, S_OK, area.sub},
        {"two items", area.work, {area.file, area.sub}, E_INVALIDARG, area.work, L"VTL:[DEBUG]uNumFiles=2"},
        {"nothing", L"", {}, S_OK, L""},
        {"one file in a list of the host's own", area.work, {area.file}, S_OK, area.work, L"", true},
        {"a path longer than MAX_PATH", area.work, {long_file}, E_INVALIDARG, area.work,
         L"VTL:[DEBUG]File name too long: 325", true},
        {"background of a folder without a path", computer, {}, E_INVALIDARG, L"",
         L"VTL:[DEBUG]pidlFolder has no file system path"},
        {"one file, the folder without a path", computer, {area.file}, S_OK, area.work},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handler h;
        DebugOutputCapture capture;
        EXPECT_EQ(h.initialize(c.folder, c.items, c.own_drop_list), c.result);
        // The handler logs m_szFilePath in every case, even when Initialize fails.
        EXPECT_TRUE(logged_with(capture, L"VTL:[DEBUG]m_szFilePath="));
        EXPECT_TRUE(same_path(last_logged_with(capture, L"VTL:[DEBUG]m_szFilePath="), c.path));
        if (!c.line.empty()) {
            EXPECT_TRUE(logged(capture, c.line));
        }
    }
}

// QueryRespectsDefaultOnlyAndASecondCall
TEST_F(ShellExtension, QueryRespectsDefaultOnlyAndASecondCall) {
    WorkArea area;
    // Threshold 1, so "Menu already added" is logged.
    write_config({{narrow(area.python), "3.6.1", "64", ""}}, area.command_line(), 1);
    place_vantorel(true);
    Handler h;
    ASSERT_EQ(h.initialize(area.work), S_OK);
    PopupMenu menu;
    // A default-only query adds nothing and returns 0 identifiers used.
    EXPECT_EQ(h.menu->QueryContextMenu(menu.get(), 0, kFirst, kLast, CMF_DEFAULTONLY), S_OK);
    EXPECT_EQ(GetMenuItemCount(menu.get()), 0);
    // 4 = unused offset 0, parent, the interpreter, Open Vantorel.
    ASSERT_EQ(h.menu->QueryContextMenu(menu.get(), 0, kFirst, kLast, CMF_NORMAL), (HRESULT)4);
    DebugOutputCapture capture;
    // The same handler on the same menu adds nothing again and returns 0.
    EXPECT_EQ(h.menu->QueryContextMenu(menu.get(), 0, kFirst, kLast, CMF_NORMAL), S_OK);
    Handler other;
    ASSERT_EQ(other.initialize(area.work), S_OK);
    // A second, fresh handler also finds the item already there. The check therefore does not rest
    // on one handler's own state.
    EXPECT_EQ(other.menu->QueryContextMenu(menu.get(), 0, kFirst + 50, kLast, CMF_NORMAL), S_OK);
    EXPECT_EQ(GetMenuItemCount(menu.get()), 1);
    // Still the interpreter and Open Vantorel under the single parent.
    EXPECT_EQ(GetMenuItemCount(read_menu(menu.get())[0].submenu), 2);
    int repeats = 0;
    for (const std::wstring& t : capture.texts()) repeats += t == L"VTL:[DEBUG]Menu already added";
    EXPECT_EQ(repeats, 2);
    // The commands of the first call stay: a default-only query changes nothing.
    PopupMenu second;
    EXPECT_EQ(h.menu->QueryContextMenu(second.get(), 0, kFirst, kLast, CMF_DEFAULTONLY), S_OK);
    // Offset 3 is Open Vantorel from the first query. The record proves the command table from
    // that call survived the default-only query.
    EXPECT_EQ(h.invoke(3), S_OK);
    EXPECT_TRUE(wait_for_file(*server_ / L"record.txt"));
}

TEST_F(ShellExtension, IdentifiersStayWithinTheShellsRange) {
    WorkArea area;
    write_config({{narrow(area.python), "3.6.1", "64", ""}, {narrow(area.python), "3.7.0", "32", ""}},
                 area.command_line());
    place_vantorel(true);
    struct Case {
        UINT last;
        HRESULT result;
        size_t entries;
    } cases[] = {
        {kFirst, 0, 0},          // not even the parent fits
        {kFirst + 1, 2, 0},      // the parent with an empty submenu
        {kFirst + 3, 4, 2},      // both interpreters, no "Open Vantorel"
        {kFirst + 4, 5, 3},      // everything
        {kFirst + 1000, 5, 3},
    };
    for (const Case& c : cases) {
        // Traces the number of identifiers beyond kFirst that each case allows.
        SCOPED_TRACE(c.last - kFirst);
        Handler h;
        ASSERT_EQ(h.initialize(area.work), S_OK);
        PopupMenu menu;
        EXPECT_EQ(h.menu->QueryContextMenu(menu.get(), 0, kFirst, c.last, CMF_NORMAL), c.result);
        std::vector<MenuItem> top = read_menu(menu.get());
        // A result of 0 means not even the parent was added.
        ASSERT_EQ(top.size(), c.result ? 1u : 0u);
        if (top.empty()) continue;
        std::vector<MenuItem> sub = read_menu(top[0].submenu);
        ASSERT_EQ(sub.size(), c.entries);
        for (const MenuItem& item : sub) {
            EXPECT_LE(item.id, c.last);
        }
        // An offset that was left out runs nothing.
        if (c.entries < 3) {
            EXPECT_EQ(h.invoke(4), E_INVALIDARG);
        }
    }
    // No case ran the program, since offset 4 is invoked only where it was left out.
    EXPECT_FALSE(file_exists(*server_ / L"record.txt"));
}

TEST_F(ShellExtension, InterpreterEntryOpensTheConsoleInTheClickedFolder) {
    WorkArea area;
    // The config says 3.5.0 32, while the prompt check below expects 3.6.1 64. The prompt comes
    // from what the interpreter reports when the entry is invoked.
    write_config({{narrow(area.python), "3.5.0", "32", "stored"}}, area.command_line());
    struct Case {
        const char* what;
        std::vector<std::wstring> items;
    } cases[] = {{"folder background", {}}, {"one file", {area.file}}};
    size_t runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handler h;
        ASSERT_EQ(h.initialize(area.work, c.items), S_OK);
        PopupMenu menu;
        // 3 = unused offset 0, parent and the one interpreter. The program is absent.
        ASSERT_EQ(h.menu->QueryContextMenu(menu.get(), 0, kFirst, kLast, CMF_NORMAL), (HRESULT)3);
        // Building the menu starts nothing: labels come from config.cfg.
        EXPECT_FALSE(file_exists(area.py_dir + L"\\invocations.txt"));
        // Offset 2 is the only interpreter entry.
        EXPECT_EQ(h.invoke(2), S_OK);
        ++runs;
        std::vector<Record> records;
        // Polls for up to 250 × 20 ms = 5 s. Records pile up in one file across cases, so it waits
        // until there is one per run so far.
        for (int i = 0; i < 250 && (records = area.console_records()).size() < runs; ++i) Sleep(20);
        ASSERT_EQ(records.size(), runs);
        Record r = records.back();
        // The console starts in the clicked folder even when a file in it is selected.
        EXPECT_TRUE(same_path(widen_utf8(r["cwd"]), area.work)) << r["cwd"];
        std::string folders = narrow(area.py_dir) + ";" + narrow(area.py_dir) + "\\Scripts;";
        // PATH must begin with the interpreter's folder and its Scripts folder, in that order.
        EXPECT_EQ(r["PATH"].compare(0, folders.size(), folders), 0) << r["PATH"];
        // The prompt shows what the interpreter reports now, with the name's
        // "|" escaped for cmd.
        EXPECT_NE(r["cmdline"].find("/k set PROMPT=(my^|env^|3.6.1 64) %PROMPT%"), std::string::npos)
            << r["cmdline"];
        DeleteFileW((area.py_dir + L"\\invocations.txt").c_str());
    }
}

// An activate.bat that the regex library gives up on (thousands of unclosed
// prompt definitions) costs the console its environment name; nothing is
// thrown into Explorer.
TEST_F(ShellExtension, AnActivateBatTheSearchGivesUpOnStillOpensTheConsole) {
    WorkArea area;
    // Overwrites the WorkArea's activate.bat with one the search fails on.
    ASSERT_TRUE(write_bytes(area.py_dir + L"\\activate.bat", endless_prompt_definitions()));
    write_config({{narrow(area.python), "3.6.1", "64", ""}}, area.command_line());
    Handler h;
    ASSERT_EQ(h.initialize(area.work), S_OK);
    PopupMenu menu;
    ASSERT_EQ(h.menu->QueryContextMenu(menu.get(), 0, kFirst, kLast, CMF_NORMAL), (HRESULT)3);
    EXPECT_EQ(h.invoke(2), S_OK);
    std::vector<Record> records;
    for (int i = 0; i < 250 && (records = area.console_records()).empty(); ++i) Sleep(20);
    ASSERT_EQ(records.size(), 1u);
    // Without the environment name only version and bits are left in the prompt.
    EXPECT_NE(records[0]["cmdline"].find("/k set PROMPT=(3.6.1 64) %PROMPT%"), std::string::npos)
        << records[0]["cmdline"];
}

TEST_F(ShellExtension, OpenVantorelStartsTheProgramInTheClickedFolder) {
    WorkArea area;
    write_config({{narrow(area.python), "3.6.1", "64", ""}}, area.command_line());
    place_vantorel(true);
    Handler h;
    // The selected subfolder, not the clicked folder, becomes the program's working folder.
    ASSERT_EQ(h.initialize(area.work, {area.sub}), S_OK);
    PopupMenu menu;
    ASSERT_EQ(h.menu->QueryContextMenu(menu.get(), 0, kFirst, kLast, CMF_NORMAL), (HRESULT)4);
    // Offset 3 is Open Vantorel: parent 1, interpreter 2.
    EXPECT_EQ(h.invoke(3), S_OK);
    ASSERT_TRUE(wait_for_file(*server_ / L"record.txt"));
    std::vector<Record> records = read_records(*server_ / L"record.txt");
    ASSERT_EQ(records.size(), 1u);
    // The program is started with no arguments.
    EXPECT_EQ(records[0]["argc"], "0");
    EXPECT_TRUE(same_path(widen_utf8(records[0]["cwd"]), area.sub)) << records[0]["cwd"];
    EXPECT_TRUE(area.console_records().empty());
}

TEST_F(ShellExtension, VerbStringsAndUnknownOffsetsRunNothing) {
    WorkArea area;
    write_config({{narrow(area.python), "3.6.1", "64", ""}}, area.command_line(), 1);
    place_vantorel(true);
    Handler h;
    ASSERT_EQ(h.initialize(area.work), S_OK);
    PopupMenu menu;
    ASSERT_EQ(h.menu->QueryContextMenu(menu.get(), 0, kFirst, kLast, CMF_NORMAL), (HRESULT)4);
    DebugOutputCapture capture;
    // A null CMINVOKECOMMANDINFO is refused before anything is read from it.
    EXPECT_EQ(h.menu->InvokeCommand(nullptr), E_INVALIDARG);
    // A pointer to a verb string has a nonzero high word and is refused.
    EXPECT_EQ(h.invoke((UINT_PTR) "open"), E_INVALIDARG);
    EXPECT_TRUE(logged(capture, L"VTL:[DEBUG]if (pCmdInfo == NULL || 0 != HIWORD(pCmdInfo->lpVerb))\n"));
    // 0 is the unused offset, 1 the parent, which has no command, 4 lies past the last command,
    // and 99 far beyond.
    for (UINT_PTR offset : {0, 1, 4, 99}) {
        EXPECT_EQ(h.invoke(offset), E_INVALIDARG) << offset;
    }
    EXPECT_TRUE(logged(capture, L"VTL:[DEBUG]can not find command!\n"));
#ifdef _WIN64
    // A verb string above 4 GiB whose bits 16 to 31 are 0 is still a string.
    char* high = static_cast<char*>(
        VirtualAlloc((void*)0x200000000ULL, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    // If the address cannot be reserved in this process, the test stops here.
    ASSERT_NE(high, nullptr);
    lstrcpyA(high + 3, "open");
    EXPECT_EQ(h.invoke((UINT_PTR)(high + 3)), E_INVALIDARG);
    VirtualFree(high, 0, MEM_RELEASE);
#endif
    char buffer[64] = "untouched";
    // Each string type for each valid offset is refused. cchMax 32 stays within the 64-byte
    // buffer.
    for (UINT type : {GCS_VERBA, GCS_VERBW, GCS_HELPTEXTA, GCS_HELPTEXTW, GCS_VALIDATEA, GCS_VALIDATEW})
        for (UINT_PTR offset : {1, 2, 3})
            EXPECT_EQ(h.menu->GetCommandString(offset, type, nullptr, buffer, 32), E_INVALIDARG);
    // No call wrote into the buffer.
    EXPECT_STREQ(buffer, "untouched");
    // Gives a wrongly started process time to write its record before the checks that nothing ran.
    Sleep(200);
    EXPECT_FALSE(file_exists(*server_ / L"record.txt"));
    EXPECT_TRUE(area.console_records().empty());
}

TEST_F(ShellExtension, MenuMessagesMeasureAndDrawTheOwnerDrawnIcon) {
    WorkArea area;
    write_config({{narrow(area.python), "3.6.1", "64", ""}});
    place_vantorel(true);
    Handler h;
    ASSERT_EQ(h.initialize(area.work), S_OK);
    PopupMenu menu;
    ASSERT_EQ(h.menu->QueryContextMenu(menu.get(), 0, kFirst, kLast, CMF_NORMAL), (HRESULT)4);

    MEASUREITEMSTRUCT measure = {};
    measure.CtlType = ODT_MENU;
    // kFirst + 2 is the interpreter entry, which has no icon, yet it is still measured at 16 by
    // 16.
    measure.itemID = kFirst + 2;
    LRESULT result = 0;
    EXPECT_EQ(h.menu->HandleMenuMsg2(WM_MEASUREITEM, 0, (LPARAM)&measure, &result), S_OK);
    EXPECT_EQ(measure.itemWidth, 16u);
    EXPECT_EQ(measure.itemHeight, 16u);
    EXPECT_EQ(result, TRUE);
    MEASUREITEMSTRUCT through_first = {};
    // Through IContextMenu2, which has no result pointer, measuring works the same.
    EXPECT_EQ(h.menu->HandleMenuMsg(WM_MEASUREITEM, 0, (LPARAM)&through_first), S_OK);
    EXPECT_EQ(through_first.itemHeight, 16u);

    // Draws onto a 32-bit surface 20 by 24: the icon is centred vertically.
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info = {};
    // A negative height makes the DIB top-down, so row y starts at bits + y × 20 pixels.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 20, -24, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP surface = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, surface);
    // Counts non-zero pixels in rows y0 up to but not including y1.
    auto painted = [&](int y0, int y1) {
        GdiFlush();
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < 20; ++x) n += static_cast<DWORD*>(bits)[y * 20 + x] != 0;
        return n;
    };
    struct Case {
        const char* what;
        UINT ctl_type, id;
        bool drawn;
    } cases[] = {{"parent: no icon entered", ODT_MENU, kFirst + 1, false},
                 {"not a menu", ODT_LISTBOX, kFirst + 3, false},
                 {"Open Vantorel by offset", ODT_MENU, 3, true},
                 {"Open Vantorel", ODT_MENU, kFirst + 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memset(bits, 0, 20 * 24 * 4);
        DRAWITEMSTRUCT draw = {};
        draw.CtlType = c.ctl_type;
        draw.itemID = c.id;
        draw.hDC = dc;
        draw.rcItem = {0, 0, 20, 24};
        result = 0;
        EXPECT_EQ(h.menu->HandleMenuMsg2(WM_DRAWITEM, 0, (LPARAM)&draw, &result), S_OK);
        EXPECT_EQ(result, c.drawn ? TRUE : 0);
        EXPECT_EQ(painted(0, 24) > 0, c.drawn);
        // A 16-pixel icon centred in 24 rows fills rows 4 to 19, leaving 0–3 and 20–23 untouched.
        EXPECT_EQ(painted(0, 4) + painted(20, 24), 0);
    }
    result = 7;
    // Messages the handler does not draw for, and a WM_DRAWITEM with a null lParam, return S_OK
    // and leave *result as it was.
    EXPECT_EQ(h.menu->HandleMenuMsg2(WM_INITMENUPOPUP, 0, 0, &result), S_OK);
    EXPECT_EQ(h.menu->HandleMenuMsg2(WM_DRAWITEM, 0, 0, &result), S_OK);
    EXPECT_EQ(result, 7);
    SelectObject(dc, old);
    DeleteObject(surface);
    DeleteDC(dc);
}

TEST_F(ShellExtension, ServerCountsLiveObjectsAndServesOnlyItsClass) {
    // An empty config, so creating the object needs nothing else beside the DLL.
    write_config({});
    Com<IUnknown> object;
    ASSERT_EQ(CoCreateInstance(CLSID_ExtensionsShellEx, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.out()),
              S_OK);
    HMODULE module = loaded_dll(dll_);
    ASSERT_NE(module, nullptr);
    typedef HRESULT(WINAPI * CanUnloadFn)();
    typedef HRESULT(WINAPI * GetClassObjectFn)(REFCLSID, REFIID, void**);
    // The cast through void(*)() turns FARPROC into a typed pointer without a cast between
    // incompatible function types.
    auto can_unload = reinterpret_cast<CanUnloadFn>(reinterpret_cast<void (*)()>(GetProcAddress(module, "DllCanUnloadNow")));
    auto get_class = reinterpret_cast<GetClassObjectFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "DllGetClassObject")));
    // One object alive, so the DLL must stay loaded.
    EXPECT_EQ(can_unload(), S_FALSE);

    // The interface table: IUnknown is the IShellExtInit pointer; the three
    // menu interfaces share one.
    Com<IShellExtInit> init;
    Com<IContextMenu> menu;
    Com<IContextMenu2> menu2;
    Com<IContextMenu3> menu3;
    Com<IPersist> none;
    EXPECT_EQ(object->QueryInterface(IID_IShellExtInit, init.out()), S_OK);
    EXPECT_EQ(object->QueryInterface(IID_IContextMenu, menu.out()), S_OK);
    EXPECT_EQ(object->QueryInterface(IID_IContextMenu2, menu2.out()), S_OK);
    EXPECT_EQ(object->QueryInterface(IID_IContextMenu3, menu3.out()), S_OK);
    EXPECT_EQ(object->QueryInterface(IID_IPersist, none.out()), E_NOINTERFACE);
    EXPECT_EQ((void*)object.get(), (void*)init.get());
    EXPECT_EQ((void*)menu.get(), (void*)menu3.get());
    EXPECT_EQ((void*)menu2.get(), (void*)menu3.get());
    EXPECT_NE((void*)menu.get(), (void*)init.get());
    // The comma operator releases every reference, the last one held by object.
    init.reset(), menu.reset(), menu2.reset(), menu3.reset(), object.reset();
    // Once no object is alive, the DLL may be unloaded.
    EXPECT_EQ(can_unload(), S_OK);

    // {5B7A1C3E-92D4-4F6B-8E10-C4A9D2E7F316}: not ours.
    const CLSID other = {0x5b7a1c3e, 0x92d4, 0x4f6b, {0x8e, 0x10, 0xc4, 0xa9, 0xd2, 0xe7, 0xf3, 0x16}};
    Com<IClassFactory> factory;
    EXPECT_EQ(get_class(other, IID_IClassFactory, factory.out()), CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(get_class(CLSID_ExtensionsShellEx, IID_IClassFactory, factory.out()), S_OK);
    // A class factory the caller still holds keeps the DLL loaded.
    EXPECT_EQ(can_unload(), S_FALSE);
    // A lock keeps the DLL loaded even after the factory itself is released.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.reset();
    EXPECT_EQ(can_unload(), S_FALSE);
    ASSERT_EQ(get_class(CLSID_ExtensionsShellEx, IID_IClassFactory, factory.out()), S_OK);
    // A fresh factory undoes the lock taken through the earlier one.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);

    // An outer object may aggregate the handler, asking for IUnknown only.
    struct Outer : IUnknown {
        STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
        STDMETHOD_(ULONG, AddRef)() override { return 2; }
        STDMETHOD_(ULONG, Release)() override { return 1; }
    } outer;
    Com<IUnknown> inner;
    // Aggregation only ever hands out the inner IUnknown, so any other interface is refused.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IContextMenu, inner.out()), CLASS_E_NOAGGREGATION);
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, inner.out()), S_OK);
    Com<IUnknown> contained;
    // The inner IUnknown answers for the handler's own interfaces.
    EXPECT_EQ(inner->QueryInterface(IID_IContextMenu3, contained.out()), S_OK);
    contained.reset();
    inner.reset();
    factory.reset();
    // The aggregated object and the factory both counted, and now neither is alive.
    EXPECT_EQ(can_unload(), S_OK);
}

std::wstring read_value(HKEY root, const std::wstring& path, const wchar_t* name) {
    // The buffer holds one character more than size allows to fill, so the zero-initialised last
    // character always ends the string.
    wchar_t buf[MAX_PATH] = {};
    DWORD size = sizeof buf - sizeof(wchar_t);
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return L"<no key>";
    LSTATUS s = RegQueryValueExW(key, name, nullptr, nullptr, (BYTE*)buf, &size);
    RegCloseKey(key);
    // The two sentinels cannot be confused with a real value. A value that does not fit also reads
    // as "<no value>".
    return s == ERROR_SUCCESS ? buf : L"<no value>";
}

bool key_exists(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

TEST_F(ShellExtension, RegistrationWritesEveryKeyAndUnregistrationRemovesThem) {
    const std::wstring clsid_key = std::wstring(L"CLSID\\") + kClsidText;
    const std::wstring approved = L"Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
    const std::wstring handlers[] = {L"*\\shellex\\ContextMenuHandlers", L"Directory\\shellex\\ContextMenuHandlers",
                                     L"Directory\\Background\\shellex\\ContextMenuHandlers"};
    const std::wstring txt_handler = L"txtfile\\ShellEx\\ContextMenuHandlers\\VTLExtensionsShell";
    // Registered by the suite; a second registration gives the same state.
    ASSERT_EQ(regsvr32(dll_, false), 0);
    // The approved list names the class by its CLSID text.
    EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, approved, kClsidText), L"VTLShellExtensions");
    for (const std::wstring& h : handlers)
        EXPECT_EQ(read_value(HKEY_CLASSES_ROOT, h + L"\\VTLShellExtensions", nullptr), kClsidText);
    EXPECT_EQ(read_value(HKEY_CLASSES_ROOT, clsid_key, nullptr), L"VTLExtensionsShell Class");
    EXPECT_TRUE(same_path(read_value(HKEY_CLASSES_ROOT, clsid_key + L"\\InprocServer32", nullptr), dll_));
    EXPECT_EQ(read_value(HKEY_CLASSES_ROOT, clsid_key + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
    EXPECT_EQ(read_value(HKEY_CLASSES_ROOT, txt_handler, nullptr), kClsidText);

    // Unregistration removes the handler's own values and subkeys but keeps every parent key.
    ASSERT_EQ(regsvr32(dll_, true), 0);
    EXPECT_EQ(read_value(HKEY_LOCAL_MACHINE, approved, kClsidText), L"<no value>");
    EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, approved));
    for (const std::wstring& h : handlers) {
        EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, h + L"\\VTLShellExtensions"));
        EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, h));
    }
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, clsid_key));
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, txt_handler));
    for (const wchar_t* stays : {L"CLSID", L"txtfile", L"txtfile\\ShellEx", L"txtfile\\ShellEx\\ContextMenuHandlers"})
        EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, stays)) << narrow(stays);

    // Where the approved list cannot be opened (a user without the rights
    // to write it), registration fails at once and writes nothing.
    ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, approved.c_str()), ERROR_SUCCESS);
    // Exit code 5 here and 3 below for a DLL that is not there: regsvr32 tells the two failures
    // apart.
    EXPECT_EQ(regsvr32(dll_, false), 5);
    HKEY restored = nullptr;
    // The approved key is recreated empty, so later registrations can write to it again.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, approved.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &restored,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(restored);
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, clsid_key));
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, handlers[0] + L"\\VTLShellExtensions"));

    EXPECT_EQ(regsvr32(*server_ / L"missing.dll", false), 3);
    // Re-registers so the remaining tests and the suite's teardown find the copy registered.
    ASSERT_EQ(regsvr32(dll_, false), 0);
}

std::wstring version_text(const std::vector<BYTE>& block, const wchar_t* name) {
    wchar_t* text = nullptr;
    UINT size = 0;
    std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(block.data(), path.c_str(), (void**)&text, &size) || !text) return L"<none>";
    return text;
}

TEST_F(ShellExtension, ResourcesAndExportsOfTheDll) {
    DWORD handle = 0;
    // A size of 0 means the file has no version resource, and the assert below stops there.
    std::vector<BYTE> block(GetFileVersionInfoSizeW(dll_.c_str(), &handle));
    ASSERT_FALSE(block.empty());
    ASSERT_TRUE(GetFileVersionInfoW(dll_.c_str(), 0, (DWORD)block.size(), block.data()));
    for (const wchar_t* name : {L"FileDescription", L"InternalName", L"ProductName"})
        EXPECT_EQ(version_text(block, name), L"VTL Extensions");
    EXPECT_EQ(version_text(block, L"FileVersion"), L"2.48.01");
    EXPECT_EQ(version_text(block, L"ProductVersion"), L"2.48");
    EXPECT_EQ(version_text(block, L"OriginalFilename"), L"VTLExtensionsShell.dll");
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", (void**)&fixed, &size));
    // Each DWORD packs two 16-bit parts: 0x0002 and 0x0030 give 2.48, and 0x0001 with 0 gives
    // .1.0, matching "2.48.01".
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00020030u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00020030u);
    EXPECT_EQ(fixed->dwFileType, (DWORD)VFT_DLL);
    EXPECT_EQ(fixed->dwFileOS, (DWORD)VOS_NT_WINDOWS32);
    EXPECT_EQ(fixed->dwFileFlags, 0u);

    HMODULE module = LoadLibraryW(dll_.c_str());
    ASSERT_NE(module, nullptr);
    wchar_t text[64] = {};
    EXPECT_GT(LoadStringW(module, 100, text, 64), 0);
    EXPECT_STREQ(text, L"ExtensionsShellEx");
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(101), L"REGISTRY"), nullptr);
    // Icon group 219 is the one behind the parent item and Open Vantorel.
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(219), RT_GROUP_ICON), nullptr);
    // Resource 2 is the manifest id a DLL uses for its own activation context.
    HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(2), RT_MANIFEST);
    ASSERT_NE(manifest, nullptr);
    std::string xml(static_cast<const char*>(LockResource(LoadResource(module, manifest))),
                    SizeofResource(module, manifest));
    EXPECT_NE(xml.find("level=\"asInvoker\" uiAccess=\"false\""), std::string::npos);
    const char* names[] = {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"};
    // Ordinals 1 to 4 must name the four exports in the order of names.
    for (int ordinal = 1; ordinal <= 4; ++ordinal) {
        FARPROC by_ordinal = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
        EXPECT_NE(by_ordinal, nullptr) << ordinal;
        EXPECT_EQ(by_ordinal, GetProcAddress(module, names[ordinal - 1])) << names[ordinal - 1];
    }
    // The export table names the DLL as built for this architecture.
    auto base = reinterpret_cast<const BYTE*>(module);
    // Walks the mapped image: the DOS header's e_lfanew leads to the NT headers, and from there
    // the export directory's address is taken.
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(
        base + nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress);
    // The name recorded in the export table when the DLL was linked.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(base + exports->Name)), narrow(dll_name()));
    EXPECT_EQ(exports->Base, 1u);
    EXPECT_EQ(exports->NumberOfFunctions, 4u);
    FreeLibrary(module);
}

// Log texts of a freshly loaded DLL (its own threshold, 4 at the start).
TEST(ExtensionLog, TextsFollowTheConfiguredThreshold) {
    // Lines logged at INFO when config.cfg loads. Their values come from what config_xml writes.
    std::vector<std::wstring> info_texts = {L"VTL:[INFO]cfg.load.success:1", L"VTL:[INFO]cfg.description:menu test",
                                            L"VTL:[INFO]cfg.version:1.0", L"VTL:[INFO]DLL.version:0.1"};
    struct Case {
        const char* what;
        int log_level;  // -1: no config.cfg
        bool info_first, debug_first, info_second, debug_second;
    } cases[] = {
        {"log_level 1", 1, true, true, true, true},
        {"log_level 7", 7, true, false, false, false},
        {"log_level 4", 4, true, false, true, false},
        {"no config.cfg", -1, true, false, true, false},
    };
    // Each case loads a copy from its own folder, so each module starts at threshold 4 with an
    // empty cache.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::wstring dll = dir / dll_name();
        ASSERT_TRUE(copy_from_bin(dll_name(), dll));
        // With log_level −1 no config.cfg is written.
        if (c.log_level >= 0) write_bytes(dir / L"config.cfg", config_xml({}, "cmd /k __PROMPT__", c.log_level));
        LoadedExtension extension(dll);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            Com<IShellExtInit> init;
            ASSERT_EQ(extension.create(IID_IShellExtInit, init.out()), S_OK);
            DebugOutputCapture capture;
            Pidl folder(dir.path());
            // Each Initialize reads config.cfg again: the INFO lines of the second round come from
            // that reread.
            EXPECT_EQ(init->Initialize(folder.get(), nullptr, nullptr), S_OK);
            bool info = round == 0 ? c.info_first : c.info_second;
            bool debug = round == 0 ? c.debug_first : c.debug_second;
            // The MESSAGE line shows even at threshold 7.
            EXPECT_TRUE(logged(capture, L"VTL:[MESSAGE]==========VTL DLL Initialize=========="));
            EXPECT_EQ(same_path(last_logged_with(capture, L"VTL:[INFO]cfg:"), dir / L"config.cfg"), info);
            // Without a config file the command line is logged empty.
            EXPECT_EQ(logged(capture, L"VTL:[INFO]cfg.command_line:" +
                                          std::wstring(c.log_level >= 0 ? L"cmd /k __PROMPT__" : L"")),
                      info);
            if (c.log_level >= 0) {
                for (const std::wstring& t : info_texts) {
                    EXPECT_EQ(logged(capture, t), info) << narrow(t);
                }
                EXPECT_EQ(logged(capture, L"VTL:[INFO]cfg.log_level:" + std::to_wstring(c.log_level)), info);
            } else {
                EXPECT_EQ(logged(capture, L"VTL:[INFO]cfg.load.success:0"), info);
            }
            // The DEBUG path line follows the threshold that the configuration just set.
            EXPECT_EQ(same_path(last_logged_with(capture, L"VTL:[DEBUG]m_szFilePath="), dir.path()), debug);
        }
    }
}

// Before Vista the items carry HBMMENU_CALLBACK and only "Open Vantorel" is
// drawn. The prefix reports Windows XP to shellext_menu_winxp.exe, a copy of
// this program, which then runs this test's checks.
TEST(OlderWindows, MenuUsesCallbackBitmapsAndDrawsTheProgramsIcon) {
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExW(&version);
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    // Only the copy under its own name runs the checks below. The copy refuses to run them unless
    // the reported major version is below 6.
    bool is_copy = std::wstring(exe).find(L"shellext_menu_winxp.exe") != std::wstring::npos;
    ASSERT_FALSE(is_copy && version.dwMajorVersion >= 6) << "the prefix did not report Windows XP";
    if (!is_copy) {
        // Under Wine, this AppDefaults key makes the prefix report Windows XP to that executable
        // alone.
        const std::wstring key = L"Software\\Wine\\AppDefaults\\shellext_menu_winxp.exe";
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        // 12 bytes are "winxp" and its terminator in UTF-16.
        RegSetValueExW(k, L"Version", 0, REG_SZ, (const BYTE*)L"winxp", 12);
        RegCloseKey(k);
        // The copy runs only this suite.
        std::wstring cmd = L"\"" + bin_dir() + L"\\shellext_menu_winxp.exe\" --gtest_filter=OlderWindows.*";
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        BOOL started = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
        // Starts at 1 so a process that never started counts as failed. One still running after
        // 120 s reports a nonzero code as well.
        DWORD code = 1;
        if (started) {
            WaitForSingleObject(pi.hProcess, 120000);
            GetExitCodeProcess(pi.hProcess, &code);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
        // The key is removed before the asserts below, so it is gone even when the start failed.
        RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
        ASSERT_TRUE(started);
        EXPECT_EQ(code, 0u) << "the run under Windows XP failed; its output is above";
        return;
    }
    WorkArea area;
    TempDir dir;
    std::wstring dll = dir / dll_name();
    ASSERT_TRUE(copy_from_bin(dll_name(), dll));
    ASSERT_TRUE(copy_from_bin(L"recorder.exe", dir / L"Vantorel.exe"));
    // One entry naming the DLL itself, with Vantorel.exe beside this copy.
    write_bytes(dir / L"config.cfg", config_xml({{narrow(dll), "3.6.1", "64", ""}}, "", 4));
    // A copy loaded on its own reads config.cfg and looks for the program in its own folder.
    LoadedExtension extension(dll);
    Com<IShellExtInit> init;
    Com<IContextMenu3> menu3;
    ASSERT_EQ(extension.create(IID_IShellExtInit, init.out()), S_OK);
    ASSERT_EQ(init->QueryInterface(IID_IContextMenu3, menu3.out()), S_OK);
    Pidl folder(area.work);
    ASSERT_EQ(init->Initialize(folder.get(), nullptr, nullptr), S_OK);
    PopupMenu menu;
    // 4 = unused offset 0, parent, the entry, Open Vantorel.
    ASSERT_EQ(menu3->QueryContextMenu(menu.get(), 0, kFirst, kLast, CMF_NORMAL), (HRESULT)4);
    std::vector<MenuItem> top = read_menu(menu.get());
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].bitmap, HBMMENU_CALLBACK);
    std::vector<MenuItem> sub = read_menu(top[0].submenu);
    ASSERT_EQ(sub.size(), 2u);
    for (const MenuItem& item : sub) {
        EXPECT_EQ(item.bitmap, HBMMENU_CALLBACK);
    }
    EXPECT_EQ(sub[1].text, L"Open Vantorel");

    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 16, -16, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP surface = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, surface);
    // Parent, entry and program. Only Open Vantorel at kFirst + 3 is drawn.
    for (UINT id : {kFirst + 1, kFirst + 2, kFirst + 3}) {
        memset(bits, 0, 16 * 16 * 4);
        DRAWITEMSTRUCT draw = {};
        draw.CtlType = ODT_MENU;
        draw.itemID = id;
        draw.hDC = dc;
        draw.rcItem = {0, 0, 16, 16};
        LRESULT result = 0;
        EXPECT_EQ(menu3->HandleMenuMsg2(WM_DRAWITEM, 0, (LPARAM)&draw, &result), S_OK);
        GdiFlush();
        int painted = 0;
        for (int i = 0; i < 256; ++i) painted += static_cast<DWORD*>(bits)[i] != 0;
        // result turns TRUE only for the item that was drawn.
        EXPECT_EQ(result == TRUE, id == kFirst + 3) << id;
        EXPECT_EQ(painted > 0, id == kFirst + 3) << id;
    }
    SelectObject(dc, old);
    DeleteObject(surface);
    DeleteDC(dc);
}

// The extension in a folder whose name is outside the ANSI code page (a user
// profile named in another script) reads the config.cfg that lies there.
TEST(ExtensionFolder, NamedOutsideTheAnsiCodePageListsTheInterpreters) {
    TempDir dir;
    std::wstring home = dir / L"\u041f\u0440\u043e\u0432\u0435\u0440\u043a\u0430 \u0395\u03bb\u03bb\u03ac\u03b4\u03b1";
    std::wstring dll = home + L"\\" + dll_name();
    ASSERT_TRUE(copy_from_bin(dll_name(), dll));
    // The interpreter path is only text in config.cfg; building the menu does not need the file.
    ASSERT_TRUE(write_bytes(home + L"\\config.cfg",
                            config_xml({{"C:\\Py36\\python.exe", "3.6.1", "64", ""}}, "cmd /k __PROMPT__", 4)));
    LoadedExtension extension(dll);
    Com<IShellExtInit> init;
    Com<IContextMenu3> menu3;
    ASSERT_EQ(extension.create(IID_IShellExtInit, init.out()), S_OK);
    ASSERT_EQ(init->QueryInterface(IID_IContextMenu3, menu3.out()), S_OK);
    Pidl folder(dir.path());
    ASSERT_EQ(init->Initialize(folder.get(), nullptr, nullptr), S_OK);
    PopupMenu menu;
    // 3 = unused offset 0, parent, the one entry. No program lies beside this copy.
    ASSERT_EQ(menu3->QueryContextMenu(menu.get(), 0, kFirst, kLast, CMF_NORMAL), (HRESULT)3);
    std::vector<MenuItem> top = read_menu(menu.get());
    ASSERT_EQ(top.size(), 1u);
    std::vector<MenuItem> sub = read_menu(top[0].submenu);
    ASSERT_EQ(sub.size(), 1u);
    EXPECT_EQ(sub[0].text, L"Python 3.6.1 64");
}

}  // namespace
