// Configure::load and Configure::save of 1, 100 and 1000 entries, each timed
// against TinyXML-2 alone loading and saving the same document in the same
// run. The ratio is what counts: the system's cost over the library's.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <tinyxml2.h>

#include "Configure.h"

namespace {

// The frequency is queried once, on the first call. Ticks become microseconds: at 10,000,000 ticks
// per second, a count of 25,000,000 gives 2,500,000.
double now_us() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart * 1e6 / (double)frequency.QuadPart;
}

// Microseconds per call: the best of several rounds, the two contenders
// taking turns so that both see the same machine.
void race(int calls, const std::function<void()>& ours, const std::function<void()>& library, double& ours_us,
          double& library_us) {
    // Starting at 1e300 lets the first round's figures always replace these. The minimum over
    // seven rounds keeps the quickest run of each.
    ours_us = library_us = 1e300;
    for (int round = 0; round < 7; ++round) {
        double t0 = now_us();
        for (int i = 0; i < calls; ++i) ours();
        double t1 = now_us();
        for (int i = 0; i < calls; ++i) library();
        double t2 = now_us();
        ours_us = std::min(ours_us, (t1 - t0) / calls);
        library_us = std::min(library_us, (t2 - t1) / calls);
    }
}

// For example, i = 3 gives Env3, version "3.6.3", bits "32" and desc "env3". Only every third
// entry has a desc, so some entries are saved without one.
ConfigData make_config(int entries) {
    ConfigData c;
    c.version = "1.0";
    c.description = "Interpreters & environments";
    c.command_line = "cmd /k __PROMPT__";
    for (int i = 0; i < entries; ++i) {
        ConfigEntry e;
        e.path = "C:\\Python\\Env" + std::to_string(i) + "\\Scripts\\python.exe";
        e.version = "3.6." + std::to_string(i % 10);
        e.bits = i % 2 ? "32" : "64";
        if (i % 3 == 0) e.desc = "env" + std::to_string(i);
        c.python.push_back(e);
    }
    return c;
}

}  // namespace

int main() {
    char base[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, base);
    // The process id keeps two runs at once from sharing a folder.
    std::string dir = std::string(base) + "vtl-bench-config-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    std::string ours_file = dir + "\\config.cfg";
    std::string library_file = dir + "\\library.cfg";

    std::printf("%8s %10s %10s %6s   %10s %10s %6s\n", "entries", "load us", "tinyxml2", "ratio", "save us", "tinyxml2",
                "ratio");
    bool within = true;
    for (int entries : {1, 100, 1000}) {
        // The call count scales with size: 1 entry gives 4000 calls, 100 give 40, and 1000 give
        // max(5, 4) = 5.
        int calls = std::max(5, 4000 / entries);
        Configure configure;
        configure.config = make_config(entries);
        // The file must exist before the load race reads it. A failed write ends the run before
        // any timing.
        if (!configure.save(ours_file)) {
            std::printf("cannot write %s\n", ours_file.c_str());
            return 1;
        }
        double load_ours, load_library, save_ours, save_library;
        race(
            calls, [&] { Configure c; c.load(ours_file); },
            [&] {
                // The library parses with the same settings as Configure::read, so both do the
                // same parsing work.
                tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
                doc.LoadFile(ours_file.c_str());
            },
            load_ours, load_library);

        // This document is parsed once, outside the timing. Its save times only printing and
        // writing, while configure.save also builds its document on each call.
        tinyxml2::XMLDocument same(true, tinyxml2::PRESERVE_WHITESPACE);
        same.LoadFile(ours_file.c_str());
        race(
            calls, [&] { configure.save(ours_file); }, [&] { same.SaveFile(library_file.c_str(), false); },
            save_ours, save_library);

        // A ratio above 1 means ours is slower. Once any ratio exceeds 1.5, within stays false.
        double load_ratio = load_ours / load_library, save_ratio = save_ours / save_library;
        within = within && load_ratio <= 1.5 && save_ratio <= 1.5;
        std::printf("%8d %10.1f %10.1f %6.2f   %10.1f %10.1f %6.2f\n", entries, load_ours, load_library, load_ratio,
                    save_ours, save_library, save_ratio);
    }
    // The exit code is 0 whether the target is met or missed; only a failed write returns 1.
    std::printf("target: every ratio at most 1.50: %s\n", within ? "met" : "missed");
    DeleteFileA(ours_file.c_str());
    DeleteFileA(library_file.c_str());
    RemoveDirectoryA(dir.c_str());
    return 0;
}
