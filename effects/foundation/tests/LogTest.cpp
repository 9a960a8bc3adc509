#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/foundation/Log.h"

using namespace SaffraFilter;

namespace {
std::vector<std::pair<std::string, int>> g_lines;
void levelSink(const char* line, int level) { g_lines.emplace_back(line, level); }
void lineSink(const char* line) { g_lines.emplace_back(line, -1); }
}  // namespace

TEST(EngineLog, DefaultMaskPrintsInfoWarnErrorOnly) {
    testing::internal::CaptureStdout();
    _LogInfo("SaffraFilter", "i%d", 1);
    _LogWarn("x", "w");
    _LogError("SaffraFilter", "e");
    _LogDebug("SaffraFilter", "d");
    _LogTrace("SaffraFilter", "t");
    _LogVerbose("SaffraFilter", "v");
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[SaffraFilter-Info]: i1\n[x-Warn]: w\n[SaffraFilter-Error]: e\n");
}

TEST(EngineLog, LongTextIsCutAt2047Characters) {
    const std::string text(3000, 'a');
    testing::internal::CaptureStdout();
    _LogInfo("t", "%s", text.c_str());
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[t-Info]: " + std::string(2047, 'a') + "\n");
}

TEST(EngineLog, CallbacksTakeTheLinesInOrderOfPreference) {
    g_lines.clear();
    SetLogLevelCallback(levelSink);
    testing::internal::CaptureStdout();
    _LogWarn("t", "w%s", "1");
    _LogDebug("t", "masked");
    SetLogCallback(lineSink);
    _LogError("t", "e");
    SetLogCallback(nullptr);
    SetLogLevelCallback(nullptr);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[0], std::make_pair(std::string("w1"), int(kLogWarn)));
    EXPECT_EQ(g_lines[1], std::make_pair(std::string("e"), -1));
}
