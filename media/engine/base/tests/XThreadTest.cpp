#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "media/engine/base/XThread.h"
#include "media/engine/base/tests/LogCapture.h"
#include "testing/NoFreeDescriptors.h"
#include "testing/WaitUntil.h"

namespace {

using orvane::testing::waitUntil;

class CountingThread : public XThread {
public:
    CountingThread(const char* name, uint32_t interval) : XThread(name, interval, false) {}
    ~CountingThread() override { stopThread(); }
    std::atomic<int> runs{0};

protected:
    void onThreadRun(uint32_t) override { runs += 1; }
};

TEST(XThread, TimerWithoutIntervalRunsOnlyWhenWokenAndCoalescesWakeUps) {
    CountingThread thread("coalesce", 0);
    thread.wakeUp();
    thread.wakeUp();
    thread.wakeUp();
    thread.startThread();
    ASSERT_TRUE(waitUntil([&] { return thread.runs.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(thread.runs.load(), 1);  // the three bytes were drained at once
    thread.wakeUp();
    EXPECT_TRUE(waitUntil([&] { return thread.runs.load() == 2; }));
    thread.stopThread();
    EXPECT_TRUE(thread.isQuit());
}

TEST(XThread, IntervalRunsRepeatAndTheThreadCanRestart) {
    CountingThread thread("interval", 5);
    thread.startThread();
    EXPECT_TRUE(waitUntil([&] { return thread.runs.load() >= 3; }));
    thread.stopThread();
    int after = thread.runs.load();
    thread.startThread();
    EXPECT_TRUE(waitUntil([&] { return thread.runs.load() >= after + 3; }));
    thread.stopThread();
}

TEST(XThread, LogsItsLifecycleAndADoubleStart) {
    LogCapture capture;
    {
        CountingThread thread("lifecycle", 1000);
        thread.startThread();
        thread.startThread();
        thread.stopThread();
        thread.stopThread();  // already stopped: nothing
    }
    ASSERT_TRUE(capture.waitFor("thread(lifecycle) stop successfully"));
    EXPECT_TRUE(capture.contains("thread(lifecycle) 1000 0 construct"));
    EXPECT_TRUE(capture.contains("start thread(lifecycle) unurgent interval 1000"));
    EXPECT_TRUE(capture.contains("failed to start thread, thread(lifecycle) has been started"));
    EXPECT_TRUE(capture.contains("thread(lifecycle) created 1000"));
    EXPECT_TRUE(capture.contains("exit thread(lifecycle) 1000"));
    EXPECT_TRUE(capture.contains("[ythread] stopping thread(lifecycle)"));
    int stops = 0;
    for (const auto& line : capture.lines()) {
        if (line.text.find("thread(lifecycle) stop successfully") != std::string::npos) ++stops;
    }
    EXPECT_EQ(stops, 1);
}

// A process out of descriptors makes its timer threads without a wake-up
// pipe: a wakeUp must still run such a thread and a stop must still end it,
// whatever its interval. In a fresh process (a death test's), whose alarm
// ends it should the stop hang.
TEST(XThreadDeathTest, WithoutAWakeUpPipeAThreadStillWakesAndStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (uint32_t interval : {0u, 60000u}) {
        EXPECT_EXIT(
            {
                ::alarm(10);
                LogCapture capture;
                std::optional<CountingThread> thread;
                {
                    orvane::testing::NoFreeDescriptors none;
                    thread.emplace("nopipe", interval);
                }
                thread->startThread();
                thread->wakeUp();
                const bool ran = waitUntil([&] { return thread->runs.load() == 1; });
                thread->stopThread();
                const bool logged = capture.waitFor("thread(nopipe) pipe error");
                std::fprintf(stderr, "ran %d logged %d\n", ran ? 1 : 0, logged ? 1 : 0);
                std::_Exit(ran && logged ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << "interval " << interval;
    }
}

TEST(XThread, UrgentThreadRunsOncePerInterval) {
    class Urgent : public XThread {
    public:
        Urgent() : XThread("urgent", 10, true) {}
        ~Urgent() override { stopThread(); }
        std::atomic<int> runs{0};

    protected:
        void onThreadRun(uint32_t) override { runs += 1; }
    } urgent;
    urgent.startThread();
    EXPECT_TRUE(waitUntil([&] { return urgent.runs.load() >= 3; }));
    urgent.stopThread();
}

class CountingTask : public ITask {
public:
    std::atomic<int> runs{0};
    void onTaskRun(uint32_t) override {
        runs += 1;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
};

TEST(XTaskThread, WithoutIntervalRunsTheTaskBackToBack) {
    CountingTask task;
    {
        XTaskThread thread("task", 0, &task);
        thread.startThread();
        EXPECT_TRUE(waitUntil([&] { return task.runs.load() >= 50; }));
        thread.stopThread();
    }
    int stopped = task.runs.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(task.runs.load(), stopped);
}

TEST(XTaskThread, WithoutTaskLogsAnError) {
    LogCapture capture;
    {
        XTaskThread thread("notask", 1, nullptr);
        thread.startThread();
        ASSERT_TRUE(capture.waitFor("error!!!!!!!!"));
        thread.stopThread();
    }
    for (const auto& line : capture.lines()) {
        if (line.text.find("error!!!!!!!!") != std::string::npos) {
            EXPECT_EQ(line.level, LOG_ERROR);
            EXPECT_EQ(line.text.rfind(" E/ [", 0), 0u) << line.text;
        }
    }
}

}  // namespace
