// What one right-click costs Explorer's thread: Initialize plus
// QueryContextMenu of a new handler object, against Configure::load of the
// same config.cfg alone, for 1, 20 and 100 configured interpreters. The
// interpreters are stand-ins with the product icon, so every entry gets its
// bitmap. Building the menu must start no process and stay within three
// times the bare load.
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <vector>
#include "Configure.h"
#include "ShellHost.h"
#include "TestSupport.h"

using namespace shellhost;
using namespace testsupport;

namespace {

double now_ms() {
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return t.QuadPart * 1000.0 / f.QuadPart;
}

// Median of 15 rounds, each the mean of a batch of runs, after one run that
// warms the caches; run() gives the milliseconds it measured.
const int kRounds = 15;
template <class F>
double median_ms(F run, int batch) {
    run();
    std::vector<double> rounds;
    for (int r = 0; r < kRounds; ++r) {
        double sum = 0;
        for (int i = 0; i < batch; ++i) sum += run();
        rounds.push_back(sum / batch);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

}  // namespace

int main() {
    Apartment apartment;
    TempDir dir;
    std::wstring dll = dir / dll_name();
    if (!copy_from_bin(dll_name(), dll) || !copy_from_bin(L"recorder.exe", dir / L"Vantorel.exe")) return 2;
    LoadedExtension extension(dll);
    Pidl folder(dir.path());
    std::wstring config_path = dir / L"config.cfg";
    bool within = true;
    printf("%-14s %14s %14s %8s\n", "interpreters", "load (ms)", "menu (ms)", "ratio");
    for (int n : {1, 20, 100}) {
        std::vector<ConfigEntryText> entries;
        for (int i = 0; i < n; ++i) {
            std::wstring py = dir / (L"py" + std::to_wstring(i));
            make_dirs(py);
            std::wstring exe = py + L"\\python.exe";
            copy_from_bin(L"icon_python.exe", exe);
            write_bytes(py + L"\\behaviour.txt", "log=1\n");
            entries.push_back({narrow_utf8(exe), "3.6." + std::to_string(i), "64", i % 2 ? "env" : ""});
        }
        write_bytes(config_path, config_xml(entries, "cmd /k __PROMPT__", 4));
        int batch = n >= 100 ? 10 : 40;
        double load = median_ms(
            [&] {
                double t0 = now_ms();
                Configure configure;
                configure.load(config_path);
                return now_ms() - t0;
            },
            batch);
        // Explorer's own popup menu is made and destroyed outside the timing.
        std::vector<double> parts[3];
        double menu = median_ms(
            [&] {
                HMENU popup = CreatePopupMenu();
                double t0 = now_ms();
                IShellExtInit* init = nullptr;
                IContextMenu* cm = nullptr;
                extension.create(IID_IShellExtInit, (void**)&init);
                init->QueryInterface(IID_IContextMenu, (void**)&cm);
                double t1 = now_ms();
                init->Initialize(folder.get(), nullptr, nullptr);
                double t2 = now_ms();
                cm->QueryContextMenu(popup, 0, 1, 0x7FFF, CMF_NORMAL);
                double t3 = now_ms();
                cm->Release();
                init->Release();
                double t4 = now_ms();
                parts[0].push_back(t2 - t1);
                parts[1].push_back(t3 - t2);
                parts[2].push_back((t1 - t0) + (t4 - t3));
                DestroyMenu(popup);
                return t4 - t0;
            },
            batch);
        for (auto& p : parts) std::sort(p.begin(), p.end());
        auto mid = [](const std::vector<double>& p) { return p[p.size() / 2]; };
        printf("%-14s Initialize %.3f, QueryContextMenu %.3f, creation and release %.3f (medians, ms)\n", "",
               mid(parts[0]), mid(parts[1]), mid(parts[2]));
        double ratio = menu / load;
        within = within && ratio <= 3.0;
        printf("%-14d %14.3f %14.3f %8.2f\n", n, load, menu, ratio);
    }
    // Two platform calls that every Initialize makes, measured alone: the
    // seven texts logged at the default threshold 4 and the folder's path.
    double texts = median_ms(
        [] {
            double t0 = now_ms();
            for (int i = 0; i < 7; ++i) OutputDebugStringW(L"VTL:[INFO]cfg.load.success:1");
            return now_ms() - t0;
        },
        40);
    double path = median_ms(
        [&] {
            wchar_t buffer[MAX_PATH];
            double t0 = now_ms();
            SHGetPathFromIDListW(folder.get(), buffer);
            return now_ms() - t0;
        },
        40);
    printf("of each Initialize: 7 debug texts %.3f ms, SHGetPathFromIDListW %.3f ms\n", texts, path);
    // No interpreter ran: the stand-ins would have logged their runs.
    bool started = false;
    for (int i = 0; i < 100; ++i) started = started || file_exists(dir / (L"py" + std::to_wstring(i)) + L"\\invocations.txt");
    printf("processes started while building menus: %s\n", started ? "some" : "none");
    printf("%s: the menu stays %s three times the bare configuration load\n", within && !started ? "PASS" : "FAIL",
           within ? "within" : "beyond");
    return within && !started ? 0 : 1;
}
