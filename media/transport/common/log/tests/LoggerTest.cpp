#include <gtest/gtest.h>

#include <string>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/log/tests/LogCapture.h"

TEST(LoggerTest, LinePrefixedWithThreadIdAndLevelPassedThrough) {
    LogCapture cap;
    Logger::m_instance.logger(10, "%s start %u", "[thread]", 42u);
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, 10u);
    const std::string& l = lines[0].second;
    ASSERT_EQ(l[0], '[');
    size_t close = l.find("] ");
    ASSERT_NE(close, std::string::npos);
    EXPECT_GT(std::stol(l.substr(1, close - 1)), 0);
    EXPECT_EQ(l.substr(close + 2), "[thread] start 42");
}

TEST(LoggerTest, LongMessageCutTo2047Characters) {
    LogCapture cap;
    std::string msg(3000, 'x');
    Logger::m_instance.logger(2, "%s", msg.c_str());
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second.size(), 2047u);
    EXPECT_EQ(lines[0].second.back(), 'x');
}

TEST(LoggerTest, NullCallbackDropsLines) {
    LogCapture cap;
    Logger::m_instance.setLoggerCallback(nullptr);
    Logger::m_instance.logger(2, "dropped");
    Logger::m_instance.setLoggerCallback(&cap);
    EXPECT_TRUE(cap.lines().empty());
}

TEST(LoggerTest, DefaultCallbackWritesBridgeNotReadyLine) {
    LoggerCallbackDefault def;
    testing::internal::CaptureStdout();
    def.mediaLog(3, "hello");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[BridgeModule Not Ready] 3: hello\n");
}
