// The fixtures themselves: what the other tests build on.
#include <gtest/gtest.h>
#include "TestSupport.h"

using namespace testsupport;

TEST(Fixtures, RecorderWritesWhatItWasStartedWith) {
    TempDir dir;
    std::wstring exe = dir / L"recorder.exe";
    ASSERT_TRUE(copy_from_bin(L"recorder.exe", exe));
    // Two arguments are passed, the second quoted with a space in it. The recorder is expected to
    // log argc as 2 and receive the quoted pair as one argument without its quotes.
    std::wstring cmd = L"\"" + exe + L"\" one \"two words\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // The temporary folder is passed as the working folder, so record.txt is written there and cwd
    // must match it.
    ASSERT_TRUE(CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, dir.path().c_str(), &si, &pi));
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    auto records = read_records(dir / L"record.txt");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["argc"], "2");
    EXPECT_EQ(records[0]["arg1"], "one");
    EXPECT_EQ(records[0]["arg2"], "two words");
    EXPECT_EQ(widen_utf8(records[0]["cwd"]), dir.path());
}
