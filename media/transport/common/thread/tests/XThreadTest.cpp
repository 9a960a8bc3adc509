#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/thread/TaskThread.h"
#include "media/transport/common/thread/TransThread.h"
#include "media/transport/common/timer/TimerPool.h"
#include "media/transport/common/utils/tests/CaughtSignal.h"
#include "media/transport/common/utils/tests/DescriptorFlood.h"
#include "media/transport/common/utils/TimeUtils.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kBound = 10s;

// Counts passes; wait() blocks (bounded) until a condition on them holds.
class PassCounter {
public:
    void add(uint32_t tick) {
        std::lock_guard<std::mutex> g(m_mutex);
        m_ticks.push_back(tick);
        m_cv.notify_all();
    }
    bool waitFor(size_t n) {
        std::unique_lock<std::mutex> l(m_mutex);
        return m_cv.wait_for(l, kBound, [&] { return m_ticks.size() >= n; });
    }
    size_t count() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_ticks.size();
    }
    std::vector<uint32_t> ticks() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_ticks;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<uint32_t> m_ticks;
};

class TestThread : public mediaTrans::XThread {
public:
    TestThread(uint32_t interval, bool drain) : XThread("testWorker", interval, true), m_drain(drain) {}
    ~TestThread() override { stopThread(); }
    PassCounter passes;
    using XThread::durationCount;
    using XThread::passesInWindow;
    using XThread::recordPass;

protected:
    void onThreadRun(unsigned int now) override {
        if (m_drain) resetWakeUpEvent();
        passes.add(now);
    }

private:
    bool m_drain;
};

}  // namespace

TEST(XThreadTest, WakeUpRunsAPassLongBeforeTheInterval) {
    for (uint32_t interval : {0u, 3600000u}) {
        TestThread t(interval, true);
        t.startThread();
        t.wakeUp();
        ASSERT_TRUE(t.passes.waitFor(1)) << interval;
        t.wakeUp();
        ASSERT_TRUE(t.passes.waitFor(2)) << interval;
        t.stopThread();
        EXPECT_FALSE(t.isRunning());
    }
}

// With more than FD_SETSIZE descriptors open the wake-up pipe gets a number
// a fixed-size descriptor set cannot hold; it must still wake the thread and
// let a stop through long before the interval ends.
TEST(XThreadTest, WakeUpPipeNumberedAboveTheDescriptorSetLimitIsWatched) {
    DescriptorFlood flood;
    if (!flood.ok()) GTEST_SKIP() << "cannot open more than FD_SETSIZE descriptors here";
    TestThread t(30000, true);
    t.startThread();
    t.wakeUp();
    EXPECT_TRUE(t.passes.waitFor(1));
    const auto before = std::chrono::steady_clock::now();
    t.stopThread();
    EXPECT_LT(std::chrono::steady_clock::now() - before, kBound);
    EXPECT_FALSE(t.isRunning());
}

// Takes every descriptor number the process may still open, so that a pipe
// made meanwhile cannot be had.
class NoDescriptorsLeft {
public:
    NoDescriptorsLeft() {
        if (::getrlimit(RLIMIT_NOFILE, &m_saved) != 0) return;
        int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (probe < 0) return;
        rlimit lim = m_saved;
        lim.rlim_cur = static_cast<rlim_t>(probe) + 1;
        if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) {
            ::close(probe);
            return;
        }
        m_restore = true;
        m_fds.push_back(probe);
        for (int fd; (fd = ::fcntl(probe, F_DUPFD_CLOEXEC, 0)) >= 0;) m_fds.push_back(fd);
        int spare[2];
        m_ok = ::pipe(spare) != 0;
    }
    ~NoDescriptorsLeft() {
        for (int fd : m_fds) ::close(fd);
        if (m_restore) ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    bool m_restore = false;
    bool m_ok = false;
    std::vector<int> m_fds;
};

// A thread whose wake-up pipe could not be made says so at every wake-up
// and every drain, not only once when it was built.
TEST(XThreadTest, AThreadWithoutItsPipeLogsEachFailedWakeUpAndDrain) {
    LogCapture cap;
    std::unique_ptr<TestThread> t;
    {
        NoDescriptorsLeft full;
        ASSERT_TRUE(full.ok()) << "the process could not use up its descriptors";
        t = std::make_unique<TestThread>(10, true);
    }
    EXPECT_TRUE(cap.contains("[thread] testWorker thread pipe error"));
    t->wakeUp();
    EXPECT_TRUE(cap.contains("[thread] testWorker thread wakeup error Bad file descriptor"));
    t->resetWakeUpEvent();
    EXPECT_TRUE(cap.contains("[thread] testWorker thread resetWakeUpEvent failed errCode 9 info Bad file descriptor"));
}

TEST(XThreadTest, LongIntervalSleepsWhileShortIntervalRunsAndResetTakesEffect) {
    TestThread slow(3600000, true);
    TestThread fast(1, true);
    slow.startThread();
    fast.startThread();
    // Fifty short passes prove time went by; the hour-long thread stayed asleep.
    ASSERT_TRUE(fast.passes.waitFor(50));
    EXPECT_EQ(slow.passes.count(), 0u);
    // A new interval applies from the next wait.
    slow.resetInterval(1);
    slow.wakeUp();
    ASSERT_TRUE(slow.passes.waitFor(20));
    EXPECT_EQ(slow.interval(), 1u);
}

TEST(XThreadTest, UndrainedPipeMakesPassesFollowAtOnce) {
    TestThread t(3600000, false);
    t.startThread();
    t.wakeUp();
    // With an hour-long interval only a pipe left full yields many passes.
    ASSERT_TRUE(t.passes.waitFor(50));
    t.stopThread();
}

// A pipe a thread takes from the kept ones is as a new one: empty,
// non-blocking, and a byte written to it is seen; a thread that goes leaves
// its pipe to the next one made, whatever it left unread in it.
TEST(XThreadTest, AKeptWakeUpPipeGoesToTheNextThreadEmptyAsANewOne) {
    using mediaTrans::KeptWakeupPipes;
    auto* kept = new KeptWakeupPipes;
    ASSERT_EQ(KeptWakeupPipes::m_pInstance.exchange(kept), nullptr);
    auto pending = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
    };
    {
        TestThread woken(3600000, false);
        woken.wakeUp();
        woken.wakeUp();
    }
    ASSERT_EQ(kept->size(), 1u);
    int fds[2];
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(KeptWakeupPipes::take(fds));
        EXPECT_FALSE(pending(fds[0])) << "round " << round;
        for (int fd : fds) EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
        ASSERT_EQ(::write(fds[1], "a", 1), 1);
        EXPECT_TRUE(pending(fds[0]));
        ASSERT_TRUE(KeptWakeupPipes::give(fds));
    }
    {
        TestThread next(3600000, false);
        EXPECT_EQ(kept->size(), 0u);
    }
    EXPECT_EQ(kept->size(), 1u);
    delete KeptWakeupPipes::m_pInstance.exchange(nullptr);
}

TEST(XThreadTest, StartTwiceAndStopNeverStarted) {
    LogCapture cap;
    TestThread never(10, true);
    never.stopThread();
    EXPECT_FALSE(cap.contains("stop successfully"));

    TestThread t(0, true);
    t.startThread();
    t.startThread();
    EXPECT_EQ(cap.count("thread has been started"), 1u);
    t.wakeUp();
    ASSERT_TRUE(t.passes.waitFor(1));
    t.stopThread();
    EXPECT_TRUE(t.isThreadJoinSucc());
    EXPECT_EQ(cap.count("testWorker thread stop successfully"), 1u);
    // The thread can be started again after a stop.
    t.startThread();
    t.wakeUp();
    ASSERT_TRUE(t.passes.waitFor(2));
}

TEST(XThreadTest, DurationRangesAndLabels) {
    struct Case {
        uint32_t ms;
        const char* label;
    } cases[] = {{0, "5"},   {5, "5"},     {6, "10"},    {30, "30"},     {31, "40"},
                 {45, "50"}, {100, "100"}, {101, "200"}, {1000, "1000"}, {1001, "-1"}};
    for (const auto& c : cases)
        EXPECT_STREQ(mediaTrans::XThread::durationLabel(mediaTrans::XThread::durationIndex(c.ms)), c.label) << c.ms;
}

TEST(XThreadTest, MonitoringLineEvery32SecondsThenCountersRestart) {
    LogCapture cap;
    TestThread t(10, true);
    t.recordPass(1000, 3);    // opens the window
    t.recordPass(20000, 45);  // 19 s: nothing yet
    EXPECT_FALSE(cap.contains("thread in past"));
    t.recordPass(33000, 1001);
    ASSERT_EQ(cap.count("testWorker thread in past 32000 ms, wakeup 3 times"), 1u);
    EXPECT_TRUE(
        cap.contains("runUse( 5:1 10:0 15:0 20:0 25:0 30:0 40:0 50:1 60:0 70:0 80:0 100:0 200:0 500:0 "
                     "1000:0 -1:1)"));
    EXPECT_EQ(t.passesInWindow(), 0u);
    EXPECT_EQ(t.durationCount(15), 0u);
}

namespace {

struct TransHandler : public ITransThreadHandler {
    std::atomic<bool> canSleep{true};
    std::atomic<int> started{0}, stopped{0};
    PassCounter runs;
    void onTransStart() override { ++started; }
    void onTransRun(unsigned int now) override { runs.add(now); }
    void onTransStop() override { ++stopped; }
    bool isTransAbleToSleep() override { return canSleep.load(); }
};

struct TaskHandler : public ITaskThreadHandler {
    std::atomic<int> started{0}, stopped{0};
    PassCounter runs;
    void onTaskStart() override { ++started; }
    void onTaskRun(unsigned int now) override { runs.add(now); }
    void onTaskStop() override { ++stopped; }
};

struct Fired : public ITimerHandler {
    int count = 0;
    void onTimeout() override { ++count; }
};

}  // namespace

TEST(XThreadTest, TransportHandlerThatCannotSleepRunsAgainAtOnce) {
    TransHandler h;
    h.canSleep = false;
    TransThread t(&h);
    t.resetInterval(3600000);
    t.startThread();
    t.wakeUp();
    ASSERT_TRUE(h.runs.waitFor(30));
    h.canSleep = true;
    t.stopTransThread();
    EXPECT_EQ(h.started.load(), 1);
    EXPECT_EQ(h.stopped.load(), 1);
}

TEST(XThreadTest, TaskThreadRunsEveryTenMsAndStopsOnCallersThread) {
    LogCapture cap;
    TaskHandler h;
    {
        TaskThread t(&h);
        EXPECT_EQ(t.name(), "mediaTask");
        EXPECT_EQ(t.interval(), 10u);
        t.startThread();
        ASSERT_TRUE(h.runs.waitFor(3));
        t.stopTaskThread();
        EXPECT_EQ(h.stopped.load(), 1);
    }
    EXPECT_EQ(h.started.load(), 1);
    // The stop line is an ordinary one (level 2), from the stop and from the
    // destructor alike.
    size_t stops = 0;
    for (const auto& [level, line] : cap.lines()) {
        if (line.find("[thread] TaskThread::stop") == std::string::npos) continue;
        ++stops;
        EXPECT_EQ(level, 2u) << line;
    }
    EXPECT_EQ(stops, 2u);
}

TEST(XThreadTest, CheckTimerDrivesPoolAtMostEvery50Ms) {
    TimerPool::create();
    Fired f;
    TimerPool::instance()->addTimeout(10, &f, 990);  // due 1000
    TransHandler h;
    TransThread t(&h);

    struct Step {
        uint32_t now;
        uint32_t lastAfter;
    } steps[] = {{1000, 1000}, {1030, 1000}, {1049, 1000}, {1060, 1060}, {1060, 1060}, {1109, 1060}, {1110, 1110}};
    int firedBefore = 0;
    for (const auto& s : steps) {
        t.checkTimer(s.now);
        EXPECT_EQ(t.lastTimerTick(), s.lastAfter) << s.now;
        if (s.now == 1060 && firedBefore == 0) {
            EXPECT_GT(f.count, 0);
            firedBefore = f.count;
        }
        if (s.now < 1060) {
            EXPECT_EQ(f.count, 0) << s.now;
        }
    }
    TimerPool::instance()->deleteTimeout(&f);
    TimerPool::release();
}

namespace {

uint32_t g_stepTick = 5000;
uint32_t stepTick() { return g_stepTick; }

// Where each pass ran and how often the thread's stop work was done.
class SteppedThread : public mediaTrans::XThread {
public:
    SteppedThread() : XThread("stepped", 20, true) {}
    ~SteppedThread() override { stopThread(); }
    // Read once the thread stopped (a real one was joined).
    std::vector<std::pair<uint32_t, std::thread::id>> passes;
    int stops = 0;
    PassCounter counter;

protected:
    void onThreadRun(unsigned int now) override {
        resetWakeUpEvent();
        passes.emplace_back(now, std::this_thread::get_id());
        counter.add(now);
    }
    void onStop() override {
        ++stops;
        XThread::onStop();
    }
};

}  // namespace

// A test that steps the passes itself gets them on its own thread at its
// own clock, exactly when it asks, and a stop does the stop work at once,
// as the thread's exit does; a thread started after the switch is off is a
// real one again.
TEST(XThreadTest, PassesSteppedByTheCallerRunOnlyWhenAskedOnTheCallersThread) {
    TimeUtils::setTickSourceForTesting(&stepTick);
    mediaTrans::XThread::setPassesByCallerForTesting(true);
    SteppedThread t;
    t.runPassForTesting();  // not started: nothing
    t.startThread();
    EXPECT_TRUE(t.isRunning());
    t.wakeUp();
    for (uint32_t step : {0u, 30u, 970u}) {
        g_stepTick += step;
        t.runPassForTesting();
    }
    t.stopThread();
    t.runPassForTesting();  // stopped: nothing
    mediaTrans::XThread::setPassesByCallerForTesting(false);
    TimeUtils::setTickSourceForTesting(nullptr);
    const std::vector<std::pair<uint32_t, std::thread::id>> expected{
        {5000, std::this_thread::get_id()}, {5030, std::this_thread::get_id()}, {6000, std::this_thread::get_id()}};
    EXPECT_EQ(t.passes, expected);
    EXPECT_EQ(t.stops, 1);
    EXPECT_FALSE(t.isRunning());
    EXPECT_TRUE(t.isThreadJoinSucc());

    SteppedThread real;
    real.startThread();
    real.wakeUp();
    ASSERT_TRUE(real.counter.waitFor(1));
    real.stopThread();
    EXPECT_NE(real.passes.front().second, std::this_thread::get_id());
    EXPECT_EQ(real.stops, 1);
}

namespace {

// Holds the stopping thread at its "stop" log line until the worker has
// logged its way out, so the worker ends before the stop goes on.
class StopLineHold : public ILoggerCallback {
public:
    StopLineHold() : m_previous(Logger::m_instance.loggerCallback()) { Logger::m_instance.setLoggerCallback(this); }
    ~StopLineHold() override { Logger::m_instance.setLoggerCallback(m_previous); }
    void mediaLog(unsigned int, const char* line) override {
        std::string text(line);
        std::unique_lock<std::mutex> l(m_mutex);
        if (text.find("exit testWorker thread") != std::string::npos) {
            m_exited = true;
            m_cv.notify_all();
        } else if (text.find("stop testWorker thread") != std::string::npos &&
                   text.find("successfully") == std::string::npos) {
            m_cv.wait_for(l, 2s, [&] { return m_exited; });
        }
    }

private:
    ILoggerCallback* m_previous;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_exited = false;
};

class SignalledThread : public TestThread {
public:
    SignalledThread() : TestThread(0, true) {}
    std::atomic<bool> created{false};
    pthread_t self{};

protected:
    void onCreate() override {
        self = ::pthread_self();
        created.store(true);
    }
};

}  // namespace

TEST(XThreadTest, JoinStatusIsBackAfterAStopWhoseThreadEndedFirst) {
    TestThread t(1, true);
    t.startThread();
    ASSERT_TRUE(t.passes.waitFor(1));
    {
        StopLineHold hold;
        t.stopThread();
    }
    EXPECT_TRUE(t.isThreadJoinSucc());
}

TEST(XThreadTest, AWaitEndedByASignalIsLoggedAndRetried) {
    const transport_test::CaughtSignal caught(SIGUSR1);
    ASSERT_TRUE(caught.installed());
    LogCapture cap;
    SignalledThread t;
    t.startThread();
    const auto until = std::chrono::steady_clock::now() + kBound;
    while (!t.created.load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(t.created.load());
    while (!cap.contains("testWorker thread onLoop select error 4") && std::chrono::steady_clock::now() < until) {
        ::pthread_kill(t.self, SIGUSR1);
        std::this_thread::sleep_for(30ms);
    }
    EXPECT_TRUE(cap.contains("testWorker thread onLoop select error 4"));
    // Still waiting on the pipe: a wake-up runs a pass.
    t.wakeUp();
    EXPECT_TRUE(t.passes.waitFor(1));
    t.stopThread();
}
