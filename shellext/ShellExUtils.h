#pragma once
// The extension's free helpers: the Windows version test and the file tests.
#include <windows.h>
#include <string>

// (major << 8) | minor of the running Windows; -1 until first read.
extern int g_osVersion;

// Windows 6.0 or later; the version is read once per process.
bool IsVistaOrLater();
bool FileExists(const std::wstring& path);
bool IsFile(const wchar_t* path);
bool IsDirectory(std::wstring path);
