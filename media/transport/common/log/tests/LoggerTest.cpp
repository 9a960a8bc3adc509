#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// A swap of the callback returns only once a line another thread is handing
// to the old callback has been handed over: the one that was swapped out
// may be destroyed as soon as the swap returns. The old callback holds its
// line until the swap has returned, or for half a second if it does not.
TEST(LoggerTest, ASwapWaitsForTheLineInFlightToTheCallbackItReplaces) {
    struct Holding : ILoggerCallback {
        std::mutex mu;
        std::condition_variable cv;
        bool entered = false, swapReturned = false, sawSwapReturned = false;
        void mediaLog(unsigned int, const char*) override {
            std::unique_lock<std::mutex> lock(mu);
            entered = true;
            cv.notify_all();
            cv.wait_for(lock, std::chrono::milliseconds(500), [&] { return swapReturned; });
            sawSwapReturned = swapReturned;
        }
    } holding;
    LogCapture previous;
    Logger::m_instance.setLoggerCallback(&holding);
    std::thread logging([] { Logger::m_instance.logger(2, "held"); });
    {
        std::unique_lock<std::mutex> lock(holding.mu);
        holding.cv.wait(lock, [&] { return holding.entered; });
    }
    Logger::m_instance.setLoggerCallback(&previous);
    {
        std::lock_guard<std::mutex> lock(holding.mu);
        holding.swapReturned = true;
        holding.cv.notify_all();
    }
    logging.join();
    EXPECT_FALSE(holding.sawSwapReturned) << "the swap returned while the old callback was still being called";
    Logger::m_instance.logger(2, "after");
    EXPECT_TRUE(previous.contains("after"));
}

// Threads log without pause while callbacks are swapped in and destroyed
// one after another, each once it has received a line: no line reaches a
// destroyed callback (a sanitizer build reports any use after free), and a
// swap is never held up for good by the stream of lines.
TEST(LoggerTest, CallbacksSwappedAndDestroyedWhileThreadsLog) {
    struct Counting : ILoggerCallback {
        std::atomic<uint32_t> lines{0};
        const std::vector<char> heap = std::vector<char>(64, 'x');  // what a freed callback's call would read
        void mediaLog(unsigned int, const char* line) override {
            if (heap[0] == 'x' && line[0] == '[') lines.fetch_add(1);
        }
    };
    ILoggerCallback* const original = Logger::m_instance.loggerCallback();
    Counting resting;
    Logger::m_instance.setLoggerCallback(&resting);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            while (!stop.load()) Logger::m_instance.logger(2, "line from a logging thread");
        });
    uint32_t swaps = 0;
    for (; swaps < 200; ++swaps) {
        auto* cb = new Counting;
        Logger::m_instance.setLoggerCallback(cb);
        while (cb->lines.load() == 0) std::this_thread::yield();
        Logger::m_instance.setLoggerCallback(&resting);
        delete cb;
    }
    stop = true;
    for (auto& t : threads) t.join();
    Logger::m_instance.setLoggerCallback(original);
    EXPECT_EQ(swaps, 200u);
}
