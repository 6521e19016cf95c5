#pragma once
// Writes a whole text file (C run-time text mode: LF becomes CR LF) so that a
// failure harms the file already there as little as the platform allows.
#include <cstddef>
#include <string>

class WholeFileWriter {
public:
    // The text goes to a temporary file beside the target, which then takes
    // the target's place. Where that is refused (a reader without delete
    // sharing, no right to create files in the folder) the target is written
    // in place instead. False only when the text did not reach the target;
    // the old file is then whole unless the in-place write failed midway.
    static bool write(const std::wstring& path, const char* data, size_t size);
};
