// The console label: cmd's operator characters escaped, checked as a table
// and once through the real command interpreter.
#include <gtest/gtest.h>

#include "CommandUtils.h"
#include "ConsoleLabel.h"
#include "TestSupport.h"

using namespace testsupport;

TEST(ConsoleLabel, Escape) {
    struct Case {
        const wchar_t* text;
        const wchar_t* escaped;
    } cases[] = {
        {L"", L""},
        {L"env", L"env"},
        {L"a & calc", L"a ^& calc"},
        {L"&|<>^", L"^&^|^<^>^^"},
        {L"^^", L"^^^^"},
        {L"(x) \"q\" %PATH% !v!", L"(x) \"q\" %PATH% !v!"},
        {L"caf\u00e9 \u4e2d", L"caf\u00e9 \u4e2d"},
    };
    for (const Case& c : cases) EXPECT_EQ(ConsoleLabel::escape(c.text), c.escaped) << c.text;
}

TEST(ConsoleLabel, Build) {
    struct Case {
        const wchar_t *env, *version, *bits, *label;
    } cases[] = {
        {L"", L"3.6.1", L"64", L"3.6.1 64"},
        {L"env", L"3.6.1", L"64", L"env^|3.6.1 64"},
        {L"x & calc", L"3.6.1", L"32", L"x ^& calc^|3.6.1 32"},
        {L"", L"3.6<1>|^", L"64", L"3.6^<1^>^|^^ 64"},
        {L"", L"", L"", L" "},
        {L"e", L"", L"", L"e^| "},
    };
    for (const Case& c : cases) EXPECT_EQ(ConsoleLabel::build(c.env, c.version, c.bits), c.label) << c.env;
}

// A name that would chain a second command reaches the prompt as text when
// the system's command interpreter runs the launched command.
TEST(ConsoleLabel, ThroughTheRealCommandInterpreter) {
    TempDir dir;
    std::wstring first = dir / L"first\\recorder.exe";
    std::wstring second = dir / L"second\\recorder.exe";
    ASSERT_TRUE(copy_from_bin(L"recorder.exe", first));
    ASSERT_TRUE(copy_from_bin(L"recorder.exe", second));
    std::wstring python = dir / L"py\\python.exe";
    ASSERT_TRUE(make_dirs(dir / L"py"));

    wchar_t saved[512] = {};
    bool had_prompt = GetEnvironmentVariableW(L"PROMPT", saved, 512) != 0;
    SetEnvironmentVariableW(L"PROMPT", L"$P$G");
    std::wstring name = L"x & \"" + second + L"\" & echo >\"" + (dir / L"third.txt") + L"\"";
    std::wstring label = ConsoleLabel::build(name, L"3.6.1", L"64");
    bool started = CommandUtils::open_command_line(python, L"cmd /c __PROMPT__ && \"" + first + L"\"", L"", label);
    SetEnvironmentVariableW(L"PROMPT", had_prompt ? saved : nullptr);
    ASSERT_TRUE(started);

    ASSERT_TRUE(wait_for_file(dir / L"first\\record.txt", 20000));
    std::vector<Record> records = read_records(dir / L"first\\record.txt");
    ASSERT_EQ(records.size(), 1u);
    // The launcher's split took the quotes away; every operator stayed text.
    EXPECT_EQ(widen_utf8(records[0]["PROMPT"]),
              L"(x & " + second + L" & echo >" + (dir / L"third.txt") + L"|3.6.1 64) $P$G ");
    EXPECT_FALSE(file_exists(dir / L"second\\record.txt"));
    EXPECT_FALSE(file_exists(dir / L"third.txt"));
}
