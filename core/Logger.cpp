#include "Logger.h"

#include <windows.h>

#include <cstdarg>
#include <strsafe.h>

int g_log_level = LOG_INFO;
const wchar_t* const g_log_prefix = L"VTL:";
const wchar_t* const g_log_level_names[8] = {L"ALL", L"DEBUG", L"ERROR", L"FATAL", L"INFO", L"WARNING", L"",
                                             L"MESSAGE"};

namespace {

// Levels past the end of the table are named INFO; a negative one takes the
// first name, so no level ever reads outside the table.
const wchar_t* level_name(int level) {
    if (level < 0) return g_log_level_names[LOG_ALL];
    if (level >= 8) return g_log_level_names[LOG_INFO];
    return g_log_level_names[level];
}

}  // namespace

void Logger::log(int level, const wchar_t* format, ...) {
    if (level < g_log_level && level != LOG_MESSAGE) return;
    wchar_t buffer[1024] = {};
    StringCchPrintfW(buffer, 1023, L"%s[%s]", g_log_prefix, level_name(level));
    int used = lstrlenW(buffer);
    va_list args;
    va_start(args, format);
    StringCchVPrintfW(buffer + used, 1023 - used, format, args);
    va_end(args);
    OutputDebugStringW(buffer);
}

void Logger::set_log_level(int level) { g_log_level = level; }
