// The console launcher starting the recorder through the shell: the words it
// receives, its working folder and environment, and the caller's environment
// afterwards.
#include <gtest/gtest.h>

#include "CommandUtils.h"
#include "DebugOutput.h"
#include "Logger.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

// The first call passes no buffer and gets the size needed, terminator included; zero is taken as
// undefined. The second call returns the length without the terminator, so the resize trims it: a
// value "C:\x" gives n = 5, then 4.
std::wstring variable(const wchar_t* name, bool* defined = nullptr) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (defined) *defined = n != 0;
    if (n == 0) return std::wstring();
    std::wstring value(n, L'\0');
    value.resize(GetEnvironmentVariableW(name, &value[0], n));
    return value;
}

// Reads arg1 to argN as counted by "argc", so the recorder's own name (arg0) is left out.
std::vector<std::string> words(Record& r) {
    std::vector<std::string> out;
    int argc = std::stoi(r["argc"]);
    for (int i = 1; i <= argc; ++i) out.push_back(r["arg" + std::to_string(i)]);
    return out;
}

class CommandTest : public testing::Test {
protected:
    // Keeps each variable's value and whether it was defined, so TearDown can put back the one or
    // delete the other; a failed ASSERT here stops the test before it runs.
    void SetUp() override {
        saved_path_ = variable(L"PATH", &had_path_);
        saved_python_path_ = variable(L"PYTHON_PATH", &had_python_path_);
        ASSERT_TRUE(copy_from_bin(L"recorder.exe", recorder()));
        ASSERT_TRUE(make_dirs(python_dir()));
    }
    // A null value deletes the variable, so a variable that was undefined before the test is
    // undefined again; the log level goes back to LOG_INFO so a test that raised it does not
    // change later ones.
    void TearDown() override {
        SetEnvironmentVariableW(L"PATH", had_path_ ? saved_path_.c_str() : nullptr);
        SetEnvironmentVariableW(L"PYTHON_PATH", had_python_path_ ? saved_python_path_.c_str() : nullptr);
        Logger::set_log_level(LOG_INFO);
    }

    std::wstring recorder() const { return dir_ / L"rec\\recorder.exe"; }
    std::wstring record_file() const { return dir_ / L"rec\\record.txt"; }
    std::wstring python_dir() const { return dir_ / L"py36"; }
    std::wstring python() const { return python_dir() + L"\\python.exe"; }
    // The interpreter's folder and its Scripts folder, each followed by ';', which the tests
    // expect in front of the caller's PATH, e.g. "<dir>\py36;<dir>\py36\Scripts;".
    std::wstring folders() const { return python_dir() + L";" + python_dir() + L"\\Scripts;"; }

    // Starts the template's command and returns the recorder's one record.
    Record launch(const std::wstring& command_template, const std::wstring& label = L"3.6.1 64",
                  const std::wstring& python_path = std::wstring(), const std::wstring& workdir = std::wstring()) {
        // The child sees a longer PATH, but the caller's PATH must read the same once
        // open_command_line returns.
        std::wstring before = variable(L"PATH");
        bool started = CommandUtils::open_command_line(python_path.empty() ? python() : python_path,
                                                       command_template, workdir, label);
        EXPECT_TRUE(started);
        EXPECT_EQ(variable(L"PATH"), before);
        // An unstarted command or a record file that never appears yields an empty Record; the
        // file is deleted so that a second launch in the same test waits for a fresh record.
        if (!started || !wait_for_file(record_file())) return Record();
        std::vector<Record> records = read_records(record_file());
        DeleteFileW(record_file().c_str());
        EXPECT_EQ(records.size(), 1u);
        return records.empty() ? Record() : records[0];
    }
    // Quoted so that split_command_line takes the whole path as one word even if it holds blanks.
    std::wstring quoted_recorder() const { return L"\"" + recorder() + L"\""; }

    TempDir dir_;
    std::wstring saved_path_, saved_python_path_;
    bool had_path_ = false, had_python_path_ = false;
};

}  // namespace

// On success each argument word comes back followed by one blank, runs of white space collapse,
// and quotes that group words are removed: "a    b\t c  " gives "a" and "b c ".
TEST(SplitCommandLine, Words) {
    struct Case {
        const wchar_t* command;
        const wchar_t* program;
        const wchar_t* arguments;
    } cases[] = {
        {L"cmd /k set PROMPT=(3.6.1 64) %PROMPT%", L"cmd", L"/k set PROMPT=(3.6.1 64) %PROMPT% "},
        {L"cmd /k set PROMPT=(env^|3.6.1 64) %PROMPT%", L"cmd", L"/k set PROMPT=(env^|3.6.1 64) %PROMPT% "},
        {L"cmd", L"cmd", L""},
        {L"a    b\t c  ", L"a", L"b c "},
        {L"\"C:\\Program Files\\x.exe\" \"a  b\" c", L"C:\\Program Files\\x.exe", L"a  b c "},
        {L"x \"say \\\"hi\\\"\"", L"x", L"say \"hi\" "},
        {L"x \"\"", L"x", L" "},
        // Blanks before the program, as a hand-edited config.cfg may have them.
        {L"  \t \"C:\\Program Files\\x.exe\" a", L"C:\\Program Files\\x.exe", L"a "},
        {L"\tcmd /k", L"cmd", L"/k "},
        // The command on a line of its own, as a hand-edited config.cfg may hold it.
        {L"\n    cmd /k x\n  ", L"cmd", L"/k x "},
        {L"\r\n\t\"C:\\Program Files\\x.exe\" a\r\n", L"C:\\Program Files\\x.exe", L"a "},
        {L"cmd\r\n", L"cmd", L""},
    };
    for (const Case& c : cases) {
        // Starting from "keep" shows that a successful split overwrites both outputs, while the
        // loop below shows that a failed one leaves them untouched.
        std::wstring program = L"keep", arguments = L"keep";
        EXPECT_TRUE(CommandUtils::split_command_line(c.command, program, arguments)) << c.command;
        EXPECT_EQ(program, c.program) << c.command;
        EXPECT_EQ(arguments, c.arguments) << c.command;
    }
    // A blank command would name the running program itself: it does not split.
    // Nor does one whose first word is empty.
    for (const wchar_t* blank : {L"", L"   ", L" \t ", L"\"\" x", L"  \"\"", L"\r\n \n\t"}) {
        std::wstring program = L"keep", arguments = L"keep";
        EXPECT_FALSE(CommandUtils::split_command_line(blank, program, arguments));
        EXPECT_EQ(program, L"keep");
        EXPECT_EQ(arguments, L"keep");
    }
}

// __PROMPT__ becomes "set PROMPT=(label) %PROMPT%"; the blank in the default label "3.6.1 64"
// splits it into "PROMPT=(3.6.1" and "64)". An empty workdir makes the interpreter's folder the
// child's working folder.
TEST_F(CommandTest, PromptCommandFoldersAndWorkingFolder) {
    SetEnvironmentVariableW(L"PYTHON_PATH", nullptr);
    std::wstring caller_path = variable(L"PATH");
    Record r = launch(quoted_recorder() + L" /k __PROMPT__");
    EXPECT_EQ(words(r), (std::vector<std::string>{"/k", "set", "PROMPT=(3.6.1", "64)", "%PROMPT%"}));
    EXPECT_EQ(widen_utf8(r["cwd"]), python_dir());
    EXPECT_EQ(widen_utf8(r["PATH"]), folders() + caller_path);
    EXPECT_EQ(r.count("PYTHON_PATH"), 0u);  // undefined stays undefined
    bool defined = true;
    variable(L"PYTHON_PATH", &defined);
    EXPECT_FALSE(defined);
}

TEST_F(CommandTest, WhiteSpaceAroundTheCommandIsSkipped) {
    // Each string is cut at '|' into the white space placed before the command and the white space
    // placed after it.
    for (const wchar_t* before_after : {L" \t |", L"\n    |\n  ", L"\r\n\t|\r\n"}) {
        std::wstring around = before_after;
        size_t bar = around.find(L'|');
        Record r = launch(around.substr(0, bar) + quoted_recorder() + L" __PROMPT__" + around.substr(bar + 1));
        EXPECT_EQ(words(r), (std::vector<std::string>{"set", "PROMPT=(3.6.1", "64)", "%PROMPT%"}));
    }
}

// The caret in the label reaches the child unchanged. Unlike PATH, a defined PYTHON_PATH is
// replaced by the folder list and keeps that value in the caller.
TEST_F(CommandTest, DefinedPythonPathBecomesTheFolderList) {
    SetEnvironmentVariableW(L"PYTHON_PATH", L"C:\\old");
    Record r = launch(quoted_recorder() + L" __PROMPT__", L"env^|3.6.1 64");
    EXPECT_EQ(words(r), (std::vector<std::string>{"set", "PROMPT=(env^|3.6.1", "64)", "%PROMPT%"}));
    EXPECT_EQ(widen_utf8(r["PYTHON_PATH"]), folders());
    EXPECT_EQ(variable(L"PYTHON_PATH"), folders());  // not restored
}

// Without __PROMPT__ the label is not used; with two, both are expanded.
TEST_F(CommandTest, TemplatesWithoutAndWithTwoPrompts) {
    Record r = launch(quoted_recorder() + L" plain", L"unused");
    EXPECT_EQ(words(r), std::vector<std::string>{"plain"});
    r = launch(quoted_recorder() + L" __PROMPT__ & __PROMPT__", L"l");
    EXPECT_EQ(words(r), (std::vector<std::string>{"set", "PROMPT=(l)", "%PROMPT%", "&", "set", "PROMPT=(l)",
                                                  "%PROMPT%"}));
}

// The explicit workdir becomes the child's working folder, and the record lands beside the copy in
// "with blanks".
TEST_F(CommandTest, QuotedProgramWithBlanksAndWorkdir) {
    std::wstring spaced = dir_ / L"with blanks\\recorder.exe";
    ASSERT_TRUE(copy_from_bin(L"recorder.exe", spaced));
    std::wstring work = dir_ / L"work";
    ASSERT_TRUE(make_dirs(work));
    std::wstring before = variable(L"PATH");
    ASSERT_TRUE(CommandUtils::open_command_line(python(), L"\"" + spaced + L"\" \"a b\" c", work, L"x"));
    EXPECT_EQ(variable(L"PATH"), before);
    std::wstring file = dir_ / L"with blanks\\record.txt";
    ASSERT_TRUE(wait_for_file(file));
    std::vector<Record> records = read_records(file);
    ASSERT_EQ(records.size(), 1u);
    // The quotes that grouped "a b" are gone: the program gets two words.
    EXPECT_EQ(words(records[0]), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(widen_utf8(records[0]["cwd"]), work);
}

TEST_F(CommandTest, InterpreterPathWithoutFolder) {
    // Read before launching: with no folder in the interpreter path, the child starts where the
    // caller is.
    wchar_t cwd[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, cwd);
    std::wstring caller_path = variable(L"PATH");
    Record r = launch(quoted_recorder(), L"x", L"python.exe");
    // The interpreter's folder is empty here, so the list becomes ";\Scripts;".
    EXPECT_EQ(widen_utf8(r["PATH"]), L";\\Scripts;" + caller_path);
    EXPECT_EQ(widen_utf8(r["cwd"]), cwd);  // an empty working folder: the caller's own
}

// With PATH undefined the child gets the folder list alone. variable() returns "" both for an
// undefined and for an empty PATH, so the last check does not tell these apart.
TEST_F(CommandTest, UndefinedPathIsRestoredAsEmpty) {
    SetEnvironmentVariableW(L"PATH", nullptr);
    Record r = launch(quoted_recorder());
    EXPECT_EQ(widen_utf8(r["PATH"]), folders());
    EXPECT_EQ(variable(L"PATH"), L"");
}

TEST_F(CommandTest, FailuresAreLoggedAndRestoreThePath) {
    DebugOutputCapture capture;
    SetEnvironmentVariableW(L"PYTHON_PATH", L"C:\\old");
    std::wstring before = variable(L"PATH");

    // Under the default threshold nothing is written.
    EXPECT_FALSE(CommandUtils::open_command_line(python(), L"vtl_no_such_program.exe x", L"", L"l"));
    // No failure text reaches the debug output at the level TearDown restores.
    EXPECT_TRUE(capture.texts().empty());

    Logger::set_log_level(LOG_ERROR);
    // The logged arguments show __PROMPT__ expanded and the trailing blank added by the split, and
    // the workdir falls back to the interpreter's folder; ShellExecute's code 2 is file not found.
    EXPECT_FALSE(CommandUtils::open_command_line(python(), L"vtl_no_such_program.exe __PROMPT__ x", L"", L"l"));
    // A blank command and one whose first word is empty both fail in the split and log the same
    // line.
    EXPECT_FALSE(CommandUtils::open_command_line(python(), L"  ", L"", L"l"));
    EXPECT_FALSE(CommandUtils::open_command_line(python(), L"  \"\" __PROMPT__", L"", L"l"));
    std::vector<std::wstring> texts = capture.texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], L"VTL:[ERROR]ShellExecute:rCode:2;arg0:vtl_no_such_program.exe;args:set PROMPT=(l) %PROMPT% x ;"
                        L"workdir:" + python_dir());
    EXPECT_EQ(texts[1], L"VTL:[ERROR]CommandUtils::split_command_line fail");
    EXPECT_EQ(texts[2], L"VTL:[ERROR]CommandUtils::split_command_line fail");
    // A failed launch also leaves PATH as it was, while PYTHON_PATH keeps the folder list it was
    // given.
    EXPECT_EQ(variable(L"PATH"), before);
    EXPECT_EQ(variable(L"PYTHON_PATH"), folders());
    // No recorder ran, so no record file was written.
    EXPECT_FALSE(file_exists(record_file()));
}
