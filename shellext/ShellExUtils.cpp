/*
 * Reads the Windows version once per process and answers the existence, file and folder tests from
 * GetFileAttributesW, where any failure counts as not existing.
 */
#include "ShellExUtils.h"

int g_osVersion = -1;

bool IsVistaOrLater() {
    if (g_osVersion == -1) {
        OSVERSIONINFOEXW info = {};
        info.dwOSVersionInfoSize = sizeof info;
        GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info));
        // Major goes in the high byte and minor in the low one: version 6.1 gives 0x0601, which
        // passes the 0x0600 test below.
        g_osVersion = (int)(((info.dwMajorVersion & 0xFF) << 8) | (info.dwMinorVersion & 0xFF));
    }
    return g_osVersion >= 0x0600;
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsFile(const wchar_t* path) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsDirectory(std::wstring path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
