// Log texts as the debugger output really receives them.
#include <gtest/gtest.h>

#include <climits>

#include "DebugOutput.h"
#include "Logger.h"

using testsupport::DebugOutputCapture;

namespace {

// g_log_level is global, so TearDown puts the threshold back to LOG_INFO after every test. The
// capture collects each text sent to the debugger output.
class LoggerTest : public testing::Test {
protected:
    void TearDown() override { Logger::set_log_level(LOG_INFO); }
    DebugOutputCapture capture;
};

}  // namespace

TEST_F(LoggerTest, InitialStateAndTable) {
    // The default threshold is 4, and index 6 of the name table is empty. set_log_level stores any
    // int as given, extremes included, without clamping.
    EXPECT_EQ(g_log_level, 4);
    EXPECT_STREQ(g_log_prefix, L"VTL:");
    const wchar_t* names[8] = {L"ALL", L"DEBUG", L"ERROR", L"FATAL", L"INFO", L"WARNING", L"", L"MESSAGE"};
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(g_log_level_names[i], names[i]) << i;
    for (int level : {-3, 0, 7, 100, INT_MIN}) {
        Logger::set_log_level(level);
        EXPECT_EQ(g_log_level, level);
    }
}

TEST_F(LoggerTest, ThresholdAndLevelNames) {
    struct Case {
        int threshold, level;
        const wchar_t* expected;  // null: nothing is written
    } cases[] = {
        {4, 2, nullptr},
        {4, 3, nullptr},
        {4, 1, nullptr},
        {4, 4, L"VTL:[INFO]m"},
        {4, 5, L"VTL:[WARNING]m"},
        {4, 6, L"VTL:[]m"},
        {7, 6, nullptr},
        {4, 7, L"VTL:[MESSAGE]m"},
        {1000, 7, L"VTL:[MESSAGE]m"},
        {INT_MAX, 7, L"VTL:[MESSAGE]m"},
        {9, 9, L"VTL:[INFO]m"},
        {10, 9, nullptr},
        {4, 8, L"VTL:[INFO]m"},
        {4, INT_MAX, L"VTL:[INFO]m"},
        {0, 0, L"VTL:[ALL]m"},
        {0, 1, L"VTL:[DEBUG]m"},
        {0, 2, L"VTL:[ERROR]m"},
        {0, 3, L"VTL:[FATAL]m"},
        {0, -1, nullptr},
        // Below the table: the first name, never a read outside it.
        {-5, -1, L"VTL:[ALL]m"},
        {INT_MIN, INT_MIN, L"VTL:[ALL]m"},
    };
    for (const Case& c : cases) {
        capture.clear();
        Logger::set_log_level(c.threshold);
        Logger::log(c.level, L"m");
        std::vector<std::wstring> texts = capture.texts();
        if (c.expected) {
            ASSERT_EQ(texts.size(), 1u) << c.threshold << " " << c.level;
            EXPECT_EQ(texts[0], c.expected) << c.threshold << " " << c.level;
        } else {
            EXPECT_TRUE(texts.empty()) << c.threshold << " " << c.level;
        }
    }
}

// In these wide formats %S takes a narrow string and %s a wide one. The logger adds "VTL:" and the
// bracketed level name and no line end, so a message's own CR LF is kept. The threshold LOG_ERROR
// still lets the INFO texts through.
TEST_F(LoggerTest, WholeTextsWithFormats) {
    Logger::set_log_level(LOG_ERROR);
    Logger::log(LOG_ERROR, L"CommandUtils::split_command_line fail");
    Logger::log(LOG_INFO, L"%S|%s|%d|%S", "narrow", L"wide", -42, "");
    Logger::log(LOG_INFO, L"line\r\n");
    std::vector<std::wstring> texts = capture.texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], L"VTL:[ERROR]CommandUtils::split_command_line fail");
    EXPECT_EQ(texts[1], L"VTL:[INFO]narrow|wide|-42|");
    EXPECT_EQ(texts[2], L"VTL:[INFO]line\r\n");
}

// The whole text is cut to 1022 characters. "VTL:[INFO]" takes 10 of them, leaving 1012 of the
// message, while "VTL:[MESSAGE]" takes 13, leaving 1009. A message of exactly 1012 characters
// comes out whole and equals the cut one.
TEST_F(LoggerTest, LongMessageIsCutAt1022Characters) {
    std::wstring message;
    for (int i = 0; i < 2000; ++i) message += (wchar_t)(L'a' + i % 26);
    Logger::log(LOG_INFO, L"%s", message.c_str());
    Logger::log(LOG_INFO, L"%s", message.substr(0, 1012).c_str());  // exactly fits
    Logger::log(LOG_MESSAGE, L"%s", message.c_str());
    std::vector<std::wstring> texts = capture.texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].size(), 1022u);
    EXPECT_EQ(texts[0], L"VTL:[INFO]" + message.substr(0, 1012));
    EXPECT_EQ(texts[1], texts[0]);
    EXPECT_EQ(texts[2], L"VTL:[MESSAGE]" + message.substr(0, 1009));
}
