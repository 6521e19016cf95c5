// Conversions in the ANSI code page (1252 under the test locale) and the
// string algorithms behind placeholders, version cleaning and prompt search.
#include <gtest/gtest.h>
#include <windows.h>

#include "StringUtils.h"
#include "TestSupport.h"

// Empty input gives empty output both ways, with the default code page and with UTF-8 given
// explicitly.
TEST(StringUtils, EmptyTextsStayEmpty) {
    EXPECT_EQ(StringUtils::to_wstring(std::string()), L"");
    EXPECT_EQ(StringUtils::to_string(std::wstring()), "");
    EXPECT_EQ(StringUtils::to_wstring(std::string(), CP_UTF8), L"");
}

// Only one BOM, and only at the very start, is dropped: a second one or one later in the text
// stays as U+FEFF.
TEST(StringUtils, WideningDropsExactlyOneLeadingByteOrderMark) {
    const std::string bom = "\xEF\xBB\xBF";
    EXPECT_EQ(StringUtils::to_wstring(bom + "abc", CP_UTF8), L"abc");
    EXPECT_EQ(StringUtils::to_wstring(bom, CP_UTF8), L"");
    EXPECT_EQ(StringUtils::to_wstring(bom + bom + "x", CP_UTF8), L"\xFEFFx");
    EXPECT_EQ(StringUtils::to_wstring("a" + bom, CP_UTF8), L"a\xFEFF");
}

TEST(StringUtils, ConversionsEndAtTheFirstNul) {
    // The given length is not used past a NUL: "ab\0cd" with length 5 converts to "ab", and a
    // leading NUL gives an empty string.
    EXPECT_EQ(StringUtils::to_wstring(std::string("ab\0cd", 5)), L"ab");
    EXPECT_EQ(StringUtils::to_string(std::wstring(L"ab\0cd", 5)), "ab");
    EXPECT_EQ(StringUtils::to_wstring(std::string("\0cd", 3)), L"");
}

TEST(StringUtils, AnsiTextSurvivesWideningAndNarrowing) {
    std::string all;
    // Starts at 1 because a NUL byte would end the conversion, as ConversionsEndAtTheFirstNul
    // shows.
    for (int c = 1; c < 256; ++c) all += (char)c;
    std::wstring wide = StringUtils::to_wstring(all);
    // One UTF-16 unit per byte, and narrowing brings back every byte, so no ANSI byte is lost in
    // the round trip.
    EXPECT_EQ(wide.size(), all.size());
    EXPECT_EQ(StringUtils::to_string(wide), all);
    // Under code page 1252, 0xE9 widens to U+00E9 and 0x80 to U+20AC.
    EXPECT_EQ(StringUtils::to_wstring("C:\\Caf\xE9\\\x80"), L"C:\\Caf\u00E9\\\u20AC");
}

TEST(StringUtils, NarrowingSubstitutesMissingCharacters) {
    // A character the code page lacks becomes one "?", here U+4E2D; é has a 1252 byte and keeps
    // it.
    EXPECT_EQ(StringUtils::to_string(L"a\u4E2Db"), "a?b");
    EXPECT_EQ(StringUtils::to_string(L"\u00E9"), "\xE9");
}

TEST(StringUtils, UpperCasesVariableNames) {
    EXPECT_EQ(StringUtils::to_upper(L"Path"), L"PATH");
    EXPECT_EQ(StringUtils::to_upper(L"python_path1"), L"PYTHON_PATH1");
    EXPECT_EQ(StringUtils::to_upper(L""), L"");
}

// replace_all returns a new string and leaves its input alone; matches are found left to right
// without overlap, and inserted text is never searched again.
TEST(StringUtils, ReplaceAllIsOnePassAndCaseSensitive) {
    struct Case { const wchar_t *input, *search, *replacement, *expected; };
    // "aaa" with "aa" gives "ba": the match at index 0 is replaced, the search resumes at index 2,
    // and the single "a" left is too short to match. "ab" with "a" to "aa" gives "aab" because the
    // inserted "aa" is not searched.
    const Case cases[] = {
        {L"__PYTHON_DIR__;__PYTHON_DIR__\\Scripts;", L"__PYTHON_DIR__", L"C:\\Py", L"C:\\Py;C:\\Py\\Scripts;"},
        {L"ab", L"a", L"aa", L"aab"},
        {L"__PROMPT__", L"__PROMPT__", L"x__PROMPT__y", L"x__PROMPT__y"},
        {L"no placeholder", L"__TYPE__", L"x", L"no placeholder"},
        {L"__python_dir__;__PYTHON_DIR__", L"__PYTHON_DIR__", L"D", L"__python_dir__;D"},
        {L"aaa", L"aa", L"b", L"ba"},
        {L"a)b)", L")", L"", L"ab"},
    };
    for (const Case& c : cases) {
        std::wstring input = c.input;
        EXPECT_EQ(StringUtils::replace_all(input, c.search, c.replacement), c.expected) << c.input;
        EXPECT_EQ(input, c.input);
    }
}

// Matching ignores case, "^" matches after both \n and \r, and the call returns true even when
// nothing matched.
TEST(StringUtils, EraseRegexRemovesEveryMatchAtLineStarts) {
    struct Case { const wchar_t *text, *pattern, *expected; };
    const Case cases[] = {
        {L"Python 3.6.1", L"^Python|^python", L" 3.6.1"},
        {L"PYTHON 3.6.1", L"^Python|^python", L" 3.6.1"},
        {L"pYtHoN 3", L"^Python|^python", L" 3"},
        {L"3.7\nPython x", L"^Python|^python", L"3.7\n x"},
        {L"3.7\rPython x", L"^Python|^python", L"3.7\r x"},
        {L"3.6 Python", L"^Python|^python", L"3.6 Python"},
        // The next search starts where a match ended, and "^" matches there.
        {L"PythonPython 3", L"^Python|^python", L" 3"},
        {L"A\r\nB\r\n", L"\r\n", L"AB"},
        {L"A\nB\r", L"\r\n", L"A\nB\r"},
    };
    for (const Case& c : cases) {
        std::wstring text = c.text;
        EXPECT_TRUE(StringUtils::erase_regex_icase(text, c.pattern));
        EXPECT_EQ(text, c.expected) << c.text;
    }
    std::wstring unchanged = L"nothing here";
    EXPECT_TRUE(StringUtils::erase_regex_icase(unchanged, L"^Python"));
    EXPECT_EQ(unchanged, L"nothing here");
}

// Each result is the whole match, not the capture group, in text order, and the searched text is
// left unchanged.
TEST(StringUtils, FindRegexGivesWholeMatchesInOrder) {
    const std::wstring pattern = L"PROMPT=\\((.*?)\\)";
    std::wstring two = L"set PROMPT=(env) $P$G\r\nset prompt=(other) x\r\n";
    std::vector<std::wstring> found = StringUtils::find_regex_icase(two, pattern);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], L"PROMPT=(env)");
    EXPECT_EQ(found[1], L"prompt=(other)");
    EXPECT_EQ(two, L"set PROMPT=(env) $P$G\r\nset prompt=(other) x\r\n");

    // "." crosses line ends; the lazy group stops at the first ")".
    found = StringUtils::find_regex_icase(L"PROMPT=(a\r\nb) c) PROMPT=()", pattern);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], L"PROMPT=(a\r\nb)");
    EXPECT_EQ(found[1], L"PROMPT=()");

    EXPECT_TRUE(StringUtils::find_regex_icase(L"set PROMPT=$P$G", pattern).empty());
}

TEST(StringUtils, TrimRemovesOuterWhiteSpaceOnly) {
    // \v and \f count as white space too; line ends inside the text stay.
    EXPECT_EQ(StringUtils::trim(L" \t\r\n\v\f "), L"");
    EXPECT_EQ(StringUtils::trim(L"  3.6.1 :: custom build\r\n"), L"3.6.1 :: custom build");
    EXPECT_EQ(StringUtils::trim(L"\n3.7\n x\n"), L"3.7\n x");
    EXPECT_EQ(StringUtils::trim(L""), L"");
}

// An activate.bat can hold "set PROMPT=(" on line after line and no ")": the
// regex library gives up on such a search, which then counts as no match.
TEST(StringUtils, ASearchTheLibraryGivesUpOnFindsNothing) {
    const std::wstring pattern = L"PROMPT=\\((.*?)\\)";
    const std::wstring endless = StringUtils::to_wstring(testsupport::endless_prompt_definitions());
    EXPECT_TRUE(StringUtils::find_regex_icase(endless, pattern).empty());
    // What earlier searches found stays found; the one given up ends the walk.
    EXPECT_EQ(StringUtils::find_regex_icase(L"set PROMPT=(venv)\r\n" + endless, pattern),
              std::vector<std::wstring>{L"PROMPT=(venv)"});
    std::wstring text = L"PROMPT=(venv)" + endless;
    // The match before the endless part is erased, and the part the library gave up on stays
    // exactly as it was.
    EXPECT_TRUE(StringUtils::erase_regex_icase(text, pattern));
    EXPECT_EQ(text, endless);
    // A pattern that the library rejects still throws.
    EXPECT_THROW(StringUtils::find_regex_icase(L"x", L"("), std::runtime_error);
    std::wstring kept = L"x";
    EXPECT_THROW(StringUtils::erase_regex_icase(kept, L"("), std::runtime_error);
}
