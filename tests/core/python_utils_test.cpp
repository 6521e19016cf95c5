// Child processes on one pipe, environment capture and interpreter probing,
// run for real under Wine against the stand-in interpreter.
#include <gtest/gtest.h>
#include <windows.h>

#include <malloc.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "PythonUtils.h"
#include "StringUtils.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

std::wstring in_quotes(const std::wstring& path) { return L"\"" + path + L"\""; }

// Runs a command that must start and end; gives what it wrote.
std::string run(const std::wstring& command, const EnvironmentMap& env = EnvironmentMap(),
                const std::wstring& workdir = std::wstring(), DWORD* exit_code = nullptr) {
    // output starts null so that nothing stored gives an empty text. The buffer is copied into a
    // string and then released with std::free.
    char* output = nullptr;
    DWORD code = 0;
    EXPECT_TRUE(PythonUtils::run_process(command, env, workdir, &output, &code)) << narrow_utf8(command);
    if (exit_code) *exit_code = code;
    std::string text = output ? output : "";
    std::free(output);
    return text;
}

// The values of one key in the stand-in's "invocations.txt", in start order.
std::vector<std::string> logged(const std::wstring& dir, const std::string& key) {
    // A line matches only when it starts with the key followed by '=', so "cwd" does not pick up
    // another key that begins with those letters. A last line without a newline is still read.
    std::vector<std::string> values;
    std::string text = read_bytes(dir + L"\\invocations.txt");
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (line.compare(0, key.size() + 1, key + "=") == 0) values.push_back(line.substr(key.size() + 1));
        pos = end + 1;
    }
    return values;
}

// Splits on '\n' only, so a '\r' before it stays in the line. A trailing newline adds no empty
// line, while empty lines in the middle are kept.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

bool process_gone(DWORD pid, DWORD wait_ms) {
    // A process that cannot be opened counts as gone. Otherwise it is gone only if it ends within
    // wait_ms.
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h) return true;
    bool gone = WaitForSingleObject(h, wait_ms) == WAIT_OBJECT_0;
    CloseHandle(h);
    return gone;
}

void terminate_pid(DWORD pid) {
    HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!h) return;
    TerminateProcess(h, 1);
    WaitForSingleObject(h, 5000);
    CloseHandle(h);
}

class ScopedVariable {
public:
    // Sets the variable in this process. The destructor deletes the variable rather than restoring
    // any earlier value.
    ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
        EXPECT_TRUE(SetEnvironmentVariableW(name, value)) << narrow_utf8(name);
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_.c_str(), nullptr); }

private:
    std::wstring name_;
};

// Bytes of a literal, NULs included.
template <size_t N>
std::string bytes(const char (&text)[N]) { return std::string(text, N - 1); }

// Wine adds its own variables and SystemDrive/SystemRoot to any block.
bool added_by_wine(const std::string& entry) {
    // The WINE prefix is matched in any case; the two System entries are matched exactly.
    return _strnicmp(entry.c_str(), "WINE", 4) == 0 || entry.compare(0, 12, "SystemDrive=") == 0 ||
           entry.compare(0, 11, "SystemRoot=") == 0;
}

bool block_holds(const std::wstring& entry) {
    LPWCH block = GetEnvironmentStringsW();
    bool found = false;
    // Walks the double-NUL-ended block one entry at a time and compares whole entries only.
    for (LPWCH at = block; at && *at; at += lstrlenW(at) + 1) found = found || entry == at;
    FreeEnvironmentStringsW(block);
    return found;
}

// The quoted -c script exits with eight times the pointer size, so an 8-byte pointer gives exit
// code 64.
const char* kBitsScript = "\"import struct;import sys;exit(8*struct.calcsize('P'))\"";

}  // namespace

TEST(EnvironmentBlock, IsWrittenInNameOrderWithItsSize) {
    EnvironmentMap env;
    env[L"PATH"] = L"x";
    env[L"A"] = L"1";
    // Entries come out sorted by name, "A" before "PATH", each ended by a NUL. Four more NULs
    // follow the last entry: 11 characters of entries plus 4 gives the size of 15.
    std::vector<wchar_t> block = PythonUtils::build_environment_block(env);
    const wchar_t expected[] = L"A=1\0PATH=x\0\0\0\0";
    ASSERT_EQ(block.size(), 15u);
    EXPECT_EQ(std::wstring(block.data(), block.size()), std::wstring(expected, 15));

    env.clear();
    env[L"AB"] = L"";
    env[L"A"] = L"=";
    // A value of "=" is written as is, giving "A==". An empty value still gives "AB=". "A" sorts
    // before "AB".
    block = PythonUtils::build_environment_block(env);
    EXPECT_EQ(std::wstring(block.data(), block.size()), std::wstring(L"A==\0AB=\0\0\0\0\0", 12));

    // An empty map gives an empty vector, not a block of bare NULs.
    EXPECT_TRUE(PythonUtils::build_environment_block(EnvironmentMap()).empty());
}

TEST(GetEnvironment, CapturesNamedEntriesUpperCased) {
    ScopedVariable mixed(L"Vtl_Mixed", L"a;b");
    ScopedVariable equals(L"VTL_EQ", L"b=c");
    ScopedVariable empty(L"VTL_EMPTY", L"");
    ScopedVariable drive(L"=Q:", L"Q:\\work");
    ASSERT_TRUE(block_holds(L"=Q:=Q:\\work"));
    EnvironmentMap env;
    env[L"STALE"] = L"gone";
    // The map is cleared first, so STALE disappears. Names are upper-cased; values keep any later
    // '=' and may be empty. Hidden entries whose name starts with '=', such as the one for drive
    // Q:, are not captured at all.
    ASSERT_TRUE(PythonUtils::get_environment(env));
    EXPECT_EQ(env.count(L"STALE"), 0u);
    EXPECT_EQ(env[L"VTL_MIXED"], L"a;b");
    EXPECT_EQ(env[L"VTL_EQ"], L"b=c");
    ASSERT_EQ(env.count(L"VTL_EMPTY"), 1u);
    EXPECT_EQ(env[L"VTL_EMPTY"], L"");
    EXPECT_EQ(env.count(L"PATH"), 1u);
    for (const auto& entry : env) {
        EXPECT_FALSE(entry.first.empty());
        EXPECT_EQ(entry.first, StringUtils::to_upper(entry.first));
        EXPECT_EQ(entry.second.find(L"Q:\\work"), std::wstring::npos) << narrow_utf8(entry.first);
    }
}

TEST(RunProcess, ChildGetsTheMapOrTheCallersEnvironment) {
    TempDir dir;
    std::wstring python = make_fake_python(dir.path());
    EnvironmentMap env;
    env[L"PATH"] = L"x";
    env[L"A"] = L"1";
    std::vector<std::string> seen;
    // With a map, the child sees only the map's entries plus what Wine adds on its own. With an
    // empty map, as in the second run, it inherits this process's environment.
    for (const std::string& line : lines(run(in_quotes(python) + L" --env", env)))
        if (!added_by_wine(line)) seen.push_back(line);
    EXPECT_EQ(seen, (std::vector<std::string>{"A=1", "PATH=x"}));

    ScopedVariable mark(L"VTL_INHERITED_MARK", L"here");
    std::vector<std::string> inherited = lines(run(in_quotes(python) + L" --env"));
    EXPECT_NE(std::find(inherited.begin(), inherited.end(), "VTL_INHERITED_MARK=here"), inherited.end());
}

TEST(RunProcess, OutputGrowsInStepsAndEndsWithNul) {
    TempDir dir;
    std::wstring python = make_fake_python(dir.path());
    struct Case { size_t bytes, capacity; };
    // Capacity grows in 4096-byte steps and always leaves room for the ending NUL. Traced: 4095
    // bytes fit in 4096, 4096 bytes need 8192, and 1 MiB gets 1 MiB + 4096. Empty output still
    // takes one step. _msize relies on a malloc-family buffer.
    const Case cases[] = {{0, 4096}, {1, 4096}, {4095, 4096}, {4096, 8192}, {8191, 8192}, {1 << 20, (1 << 20) + 4096}};
    for (const Case& c : cases) {
        write_bytes(dir / L"behaviour.txt", "output_bytes=" + std::to_string(c.bytes));
        char* output = nullptr;
        DWORD code = 77;
        ASSERT_TRUE(PythonUtils::run_process(in_quotes(python) + L" --version", EnvironmentMap(), L"", &output, &code));
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(_msize(output), c.capacity) << c.bytes;
        EXPECT_EQ(std::string(output), std::string(c.bytes, 'x')) << c.bytes;
        std::free(output);
    }
}

TEST(RunProcess, BothStreamsGoToOnePipe) {
    TempDir dir;
    std::wstring python = make_fake_python(dir.path(), "version_text=on stderr\nversion_stream=stderr\n");
    // Text written to stderr arrives in the same buffer as stdout. Line ends come through raw: CR
    // LF by default, bare LF when asked for.
    EXPECT_EQ(run(in_quotes(python) + L" --version"), "on stderr\r\n");
    write_bytes(dir / L"behaviour.txt", "version_text=on stdout\nline_end=lf\n");
    EXPECT_EQ(run(in_quotes(python) + L" --version"), "on stdout\n");
}

TEST(RunProcess, GivesTheChildsExitCode) {
    TempDir dir;
    std::wstring python = make_fake_python(dir.path());
    // The fake interpreter exits with the bits value, so the exit code must come back unchanged, 0
    // and 1000 included. The output is an empty string, not null.
    for (int bits : {64, 32, 5, 0, 1000}) {
        write_bytes(dir / L"behaviour.txt", "bits=" + std::to_string(bits));
        DWORD code = 12345;
        char* output = nullptr;
        ASSERT_TRUE(PythonUtils::run_process(in_quotes(python) + L" -c pass", EnvironmentMap(), L"", &output, &code));
        EXPECT_EQ(code, (DWORD)bits);
        ASSERT_NE(output, nullptr);
        EXPECT_STREQ(output, "");
        std::free(output);
    }
    // No output requested: the buffer is released inside.
    DWORD code = 0;
    // With a null output pointer the call still succeeds and gives the exit code.
    EXPECT_TRUE(PythonUtils::run_process(in_quotes(python) + L" -c pass", EnvironmentMap(), L"", nullptr, &code));
    EXPECT_EQ(code, 1000u);
}

TEST(RunProcess, FailedStartStoresNothing) {
    TempDir dir;
    ASSERT_TRUE(write_bytes(dir / L"not_a_program.exe", "plain text"));
    // A missing program, a text file named .exe and an empty command all fail. Both the output
    // pointer and the code must keep their old values.
    for (const std::wstring& command :
         {in_quotes(dir / L"missing.exe") + L" --version", in_quotes(dir / L"not_a_program.exe"), std::wstring()}) {
        char sentinel = 0;
        char* output = &sentinel;
        DWORD code = (DWORD)-1;
        EXPECT_FALSE(PythonUtils::run_process(command, EnvironmentMap(), L"", &output, &code)) << narrow_utf8(command);
        EXPECT_EQ(output, &sentinel);
        EXPECT_EQ(code, (DWORD)-1);
    }
}

TEST(RunProcess, WorkingFolderIsTheGivenOneOrTheCallers) {
    TempDir dir, other;
    std::wstring python = make_fake_python(dir.path(), "log=1\n");
    // The two runs log their working folders in start order: first the one given, then, with an
    // empty folder, this process's own.
    run(in_quotes(python) + L" -c pass", EnvironmentMap(), other.path());
    wchar_t own[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, own);
    run(in_quotes(python) + L" -c pass");
    std::vector<std::string> cwd = logged(dir.path(), "cwd");
    ASSERT_EQ(cwd.size(), 2u);
    EXPECT_EQ(widen_utf8(cwd[0]), other.path());
    EXPECT_EQ(widen_utf8(cwd[1]), own);
}

TEST(RunProcess, ChildInheritsOnlyThePipe) {
    TempDir dir;
    std::wstring python = make_fake_python(dir.path());
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE event = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    // The event's handle value is passed as decimal text. The child can use it only if the handle
    // was inherited.
    std::wstring command = in_quotes(python) + L" --set-event " + std::to_wstring((ULONG_PTR)event);

    // Plain inheritance hands the event over: the stand-in can set it.
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::wstring writable = command;
    // With bInheritHandles TRUE the child can set the event, which shows that the check below is
    // not vacuous.
    ASSERT_TRUE(CreateProcessW(nullptr, &writable[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi));
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(WaitForSingleObject(event, 0), (DWORD)WAIT_OBJECT_0);

    ResetEvent(event);
    std::string said = run(command);
    // Through run_process the event stays unset, so the child was not given this handle.
    EXPECT_EQ(WaitForSingleObject(event, 0), (DWORD)WAIT_TIMEOUT) << said;
    CloseHandle(event);
}

TEST(RunProcess, GrandchildHoldingThePipeDoesNotHoldTheCaller) {
    TempDir dir;
    std::wstring python = make_fake_python(dir.path(), "spawn_holder=1\n");
    DWORD start = GetTickCount();
    // The fake interpreter starts a grandchild that keeps the pipe's write end open. run_process
    // must return with the output once the child ends, well within 10 s, rather than wait for the
    // pipe to close.
    std::string output = run(in_quotes(python) + L" --version");
    DWORD spent = GetTickCount() - start;
    EXPECT_EQ(output, "Python 3.6.1\r\n");
    EXPECT_LT(spent, 10000u);

    ASSERT_TRUE(wait_for_file(dir / L"holder.txt"));
    std::vector<std::string> holders = lines(read_bytes(dir / L"holder.txt"));
    ASSERT_EQ(holders.size(), 1u);
    DWORD holder = (DWORD)std::stoul(holders[0]);
    // The holder's pid is read from holder.txt. It must still be running, and the test then ends
    // it.
    EXPECT_FALSE(process_gone(holder, 0)) << "the holder should still run";
    terminate_pid(holder);
}

TEST(ProbePython, CleansTheVersionAndReadsTheBits) {
    struct Case { const char* behaviour; const wchar_t* version; bool ok; const wchar_t* bits; };
    // The table expects CR LF pairs and the word Python, in any case, to be removed wherever they
    // occur, and the ends to be trimmed. So "\n3.7\nPython x\n" becomes "3.7\n x" with its inner
    // newline kept. Bits of 1 or 0 make the probe fail and leave bits as "old", although version
    // is still set.
    const Case cases[] = {
        {"", L"3.6.1", true, L"64"},
        {"version_text=python 3.7.0\nbits=32", L"3.7.0", true, L"32"},
        {"version_text=Python 3.6.1 :: custom build", L"3.6.1 :: custom build", true, L"64"},
        {"version_text=A\\r\\nB", L"AB", true, L"64"},
        {"version_text=PYTHON 2.7.18\nline_end=lf", L"2.7.18", true, L"64"},
        {"version_text=\\n3.7\\nPython x\nline_end=lf", L"3.7\n x", true, L"64"},
        {"version_text=Python 3.6.1\nversion_stream=stderr", L"3.6.1", true, L"64"},
        {"version_text=Python 3.8.0\nline_end=none", L"3.8.0", true, L"64"},
        {"output_bytes=0", L"", true, L"64"},
        {"bits=1", L"3.6.1", false, L"old"},
        {"bits=0\nversion_text=Python 3.9.1", L"3.9.1", false, L"old"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::wstring python = make_fake_python(dir.path(), c.behaviour);
        std::wstring version = L"old", bits = L"old";
        EXPECT_EQ(PythonUtils::probe_python(python, version, bits), c.ok) << c.behaviour;
        EXPECT_EQ(version, c.version) << c.behaviour;
        EXPECT_EQ(bits, c.bits) << c.behaviour;
    }
}

TEST(ProbePython, RunsTheInterpreterInItsFolderWithItsFolderList) {
    TempDir dir;
    std::wstring python = make_fake_python(dir.path(), "log=1\n");
    ScopedVariable mark(L"VTL_PROBE_MARK", L"kept");
    std::wstring version, bits;
    ASSERT_TRUE(PythonUtils::probe_python(python, version, bits));
    std::string folder = narrow_utf8(dir.path());
    // Both runs are logged: "--version", then "-c" with the bits script. Each runs in the
    // interpreter's folder, with PATH replaced by that folder and its Scripts subfolder rather
    // than the caller's list.
    EXPECT_EQ(logged(dir.path(), "cmdline"),
              (std::vector<std::string>{narrow_utf8(in_quotes(python)) + " --version",
                                        narrow_utf8(in_quotes(python)) + " -c " + kBitsScript}));
    EXPECT_EQ(logged(dir.path(), "cwd"), (std::vector<std::string>{folder, folder}));
    std::string list = folder + ";" + folder + "\\Scripts;";
    EXPECT_EQ(logged(dir.path(), "PATH"), (std::vector<std::string>{list, list}));
}

TEST(ProbePython, MissingInterpreterChangesNothing) {
    TempDir dir;
    std::wstring version = L"keep", bits = L"keep";
    // A missing interpreter gives false and leaves both outputs untouched.
    EXPECT_FALSE(PythonUtils::probe_python(dir / L"python.exe", version, bits));
    EXPECT_EQ(version, L"keep");
    EXPECT_EQ(bits, L"keep");
}

TEST(ProbePython, BareFileNameHasAnEmptyFolder) {
    TempDir dir;
    make_fake_python(dir.path(), "log=1\nversion_text=Python 3.4.4\n");
    wchar_t own[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, own);
    ASSERT_TRUE(SetCurrentDirectoryW(dir.path().c_str()));
    std::wstring version, bits, prompt;
    // With a bare name the folder is empty. PATH becomes ";\Scripts;", the process runs in the
    // current folder, and the prompt file becomes "\activate.bat" at the drive root.
    bool probed = PythonUtils::probe_python(L"python.exe", version, bits);
    // The prompt file is then \activate.bat at the root of the current drive.
    std::wstring root_file = dir.path().substr(0, 2) + L"\\activate.bat";
    bool wrote = write_bytes(root_file, "set PROMPT=(at the root) $P$G\r\n");
    bool found = PythonUtils::get_venv_prompt(L"python.exe", prompt);
    // The root file is removed and the working folder restored before any check, so a failing
    // assertion cannot leave either behind.
    DeleteFileW(root_file.c_str());
    SetCurrentDirectoryW(own);

    EXPECT_TRUE(probed);
    EXPECT_EQ(version, L"3.4.4");
    EXPECT_EQ(logged(dir.path(), "PATH"), (std::vector<std::string>{";\\Scripts;", ";\\Scripts;"}));
    EXPECT_EQ(logged(dir.path(), "cwd"), (std::vector<std::string>{narrow_utf8(dir.path()), narrow_utf8(dir.path())}));
    ASSERT_TRUE(wrote);
    EXPECT_TRUE(found);
    EXPECT_EQ(prompt, L"at the root");
}

TEST(VenvPrompt, ReadsTheFirstPromptDefinition) {
    struct Case { const char* name; std::string file; bool ok; const wchar_t* prompt; };
    const std::string endless = endless_prompt_definitions();
    // The prompt is the text between "(" and the first ")" of the first set PROMPT line, matched
    // in any case and possibly spanning lines. The file's bytes are read as ANSI text, and a NUL
    // ends the text. On failure the prompt is set to empty, not left as "old".
    const Case cases[] = {
        {"venv", "@echo off\r\nset \"VIRTUAL_ENV=C:\\v\"\r\nset PROMPT=(venv) %PROMPT%\r\n", true, L"venv"},
        {"empty", "set PROMPT=() $P$G\r\n", true, L""},
        {"first wins", "set PROMPT=(first) $P\r\nset PROMPT=(second) $P\r\n", true, L"first"},
        {"lower case", "set prompt=(low) $P$G\r\n", true, L"low"},
        {"across lines", "set PROMPT=(a\r\nb) x)", true, L"a\r\nb"},
        {"ansi", "set PROMPT=(caf\xE9) $P", true, L"caf\u00E9"},
        {"nul ends the text", bytes("set X=1\r\n\0set PROMPT=(hidden) $P\r\n"), false, L""},
        {"before nul", bytes("set PROMPT=(seen)\0 rest"), true, L"seen"},
        {"unclosed", "set PROMPT=(open", false, L""},
        {"no definition", "@echo off\r\nset PROMPT=$P$G\r\n", false, L""},
        {"empty file", "", false, L""},
        // So many unclosed definitions that the regex library gives up: no
        // prompt, as for a file without one, and no exception.
        {"library gives up", endless, false, L""},
        {"found before the library gives up", "set PROMPT=(venv) $P\r\n" + endless, true, L"venv"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ASSERT_TRUE(write_bytes(dir / L"activate.bat", c.file));
        std::wstring prompt = L"old";
        EXPECT_EQ(PythonUtils::get_venv_prompt(dir / L"python.exe", prompt), c.ok) << c.name;
        EXPECT_EQ(prompt, c.prompt) << c.name;
    }
}

TEST(VenvPrompt, MissingFileOrFolderGivesNothing) {
    TempDir dir;
    std::wstring prompt = L"old";
    // A missing activate.bat, or a folder by that name, gives false and clears the prompt.
    EXPECT_FALSE(PythonUtils::get_venv_prompt(dir / L"python.exe", prompt));
    EXPECT_EQ(prompt, L"");
    ASSERT_TRUE(make_dirs(dir / L"activate.bat"));
    prompt = L"old";
    EXPECT_FALSE(PythonUtils::get_venv_prompt(dir / L"python.exe", prompt));
    EXPECT_EQ(prompt, L"");
}

// Takes the whole time limit (30 s): the one slow case.
TEST(RunProcess, HungChildIsTerminatedAtTheTimeLimit) {
    TempDir dir;
    std::wstring python = make_fake_python(dir.path(), "hang=version\nlog=1\n");
    char sentinel = 0;
    char* output = &sentinel;
    DWORD code = (DWORD)-1;
    DWORD start = GetTickCount();
    // The time limit must pass in full: at least the limit minus 100 ms, for tick granularity, and
    // at most 5 s over it. Nothing is stored.
    EXPECT_FALSE(PythonUtils::run_process(in_quotes(python) + L" --version", EnvironmentMap(), L"", &output, &code));
    DWORD spent = GetTickCount() - start;
    EXPECT_GE(spent, PythonUtils::process_time_limit_ms - 100);
    EXPECT_LT(spent, PythonUtils::process_time_limit_ms + 5000);
    EXPECT_EQ(output, &sentinel);
    EXPECT_EQ(code, (DWORD)-1);
    std::vector<std::string> pids = logged(dir.path(), "pid");
    ASSERT_EQ(pids.size(), 1u);
    // The pid the hung child logged must be gone within 5 s, so the child is ended, not just
    // abandoned.
    EXPECT_TRUE(process_gone((DWORD)std::stoul(pids[0]), 5000));
}
