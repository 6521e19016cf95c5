#pragma once
// Writes a whole text file (C run-time text mode: LF becomes CR LF) so that a
// failure harms the file already there as little as the platform allows.
#include <windows.h>

#include <cstddef>
#include <string>

class WholeFileWriter {
public:
    // The platform calls that put the temporary file in place. Tests hand in
    // their own to bring about failures that cannot be arranged otherwise.
    struct Moves {
        decltype(&::ReplaceFileW) replace;
        decltype(&::MoveFileExW) move;
    };

    // The text goes to a temporary file beside the target, which then takes
    // the target's place (ReplaceFileW, or a move when there is no target
    // yet). Where that does not come about while the old file is still
    // there (a reader without delete sharing, or any other error of the
    // replace), the temporary file goes and the target is written in place.
    // Where it does not come about after the target's name has been emptied,
    // the target is written in place under its name, and the temporary file
    // goes only once that succeeded: it is then the only copy of the text.
    // False when the text did not reach the target. The old file is then
    // whole, or, where it was lost (an in-place write that failed midway, a
    // replace that removed it), the temporary file is kept beside it. One
    // branch keeps neither: where no temporary file can be made at all (a
    // folder in which files cannot be created), the target is written in
    // place at once, and an in-place write that fails midway there loses
    // the old file.
    static bool write(const std::wstring& path, const char* data, size_t size);
    static bool write(const std::wstring& path, const char* data, size_t size, const Moves& moves);
};
