#pragma once
// Single texts to the debugger output: "VTL:[NAME]message", under a threshold.
enum LogLevel {
    LOG_ALL = 0,
    LOG_DEBUG = 1,
    LOG_ERROR = 2,
    LOG_FATAL = 3,
    LOG_INFO = 4,
    LOG_WARNING = 5,
    LOG_MESSAGE = 7,
};

extern int g_log_level;
extern const wchar_t* const g_log_prefix;
extern const wchar_t* const g_log_level_names[8];

class Logger {
public:
    // Format as the Windows wide printf: %s wide, %S narrow.
    static void log(int level, const wchar_t* format, ...);
    static void set_log_level(int level);
};
