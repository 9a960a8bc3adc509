#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include <fstream>
#include <thread>
#include <vector>

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/webrtc/system_wrappers/SystemWrappers.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"

namespace {

using namespace zqwebrtc;
using audiotest::EngineLogCapture;

TEST(SystemWrappersEvent, WaitsResetTheEvent) {
    std::unique_ptr<EventWrapper> e(EventWrapper::Create());
    EXPECT_EQ(e->Wait(0), kEventTimeout);
    e->Set();
    e->Set();
    EXPECT_EQ(e->Wait(0), kEventSignaled);
    EXPECT_EQ(e->Wait(0), kEventTimeout);
}

TEST(SystemWrappersEvent, InfiniteWaitEndsOnSetFromAnotherThread) {
    std::unique_ptr<EventWrapper> e(EventWrapper::Create());
    std::unique_ptr<EventWrapper> go(EventWrapper::Create());
    struct Ctx {
        EventWrapper* e;
        std::atomic<int> result{0};
    } ctx{e.get()};
    std::unique_ptr<ThreadWrapper> t(ThreadWrapper::CreateThread(
        [](void* p) {
            auto* c = static_cast<Ctx*>(p);
            c->result = c->e->Wait(kEventInfinite);
            return false;
        },
        &ctx, kNormalPriority, "waiter"));
    unsigned int id = 0;
    ASSERT_TRUE(t->Start(id));
    EXPECT_NE(id, 0u);
    e->Set();
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return ctx.result.load() == kEventSignaled; }));
    EXPECT_TRUE(t->Stop());
}

// Whether a thread of this process sleeps in the kernel (state 'S' in its stat
// line): a waiter that has announced itself and sleeps is inside its wait.
bool threadSleeps(pid_t tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    char line[512] = {};
    bool sleeping = false;
    if (std::fgets(line, sizeof line, f)) {
        const char* close = std::strrchr(line, ')');
        sleeping = close && close[1] == ' ' && close[2] == 'S';
    }
    std::fclose(f);
    return sleeping;
}

TEST(SystemWrappersEvent, OneSetReleasesEveryThreadWaitingAtThatMoment) {
    std::unique_ptr<EventWrapper> e(EventWrapper::Create());
    struct Waiter {
        EventWrapper* e;
        std::atomic<pid_t> tid{0};
        std::atomic<int> result{0};
    };
    Waiter waiters[2] = {{e.get()}, {e.get()}};
    std::unique_ptr<ThreadWrapper> threads[2];
    for (int i = 0; i < 2; ++i) {
        threads[i].reset(ThreadWrapper::CreateThread(
            [](void* p) {
                auto* w = static_cast<Waiter*>(p);
                w->tid = static_cast<pid_t>(ThreadWrapper::GetThreadId());
                w->result = w->e->Wait(3000);
                return false;
            },
            &waiters[i], kNormalPriority, "waiter"));
        unsigned int id = 0;
        ASSERT_TRUE(threads[i]->Start(id));
    }
    for (auto& w : waiters)
        ASSERT_TRUE(orvane::testing::waitUntil([&] { return w.tid.load() != 0 && threadSleeps(w.tid.load()); }));
    e->Set();
    for (auto& w : waiters) EXPECT_TRUE(orvane::testing::waitUntil([&] { return w.result.load() != 0; }));
    for (auto& w : waiters) EXPECT_EQ(w.result.load(), kEventSignaled);
    // The event reset itself on the way out.
    EXPECT_EQ(e->Wait(0), kEventTimeout);
    for (auto& t : threads) EXPECT_TRUE(t->Stop());
}

TEST(SystemWrappersEvent, PeriodicTimerSetsTheEventRepeatedly) {
    std::unique_ptr<EventWrapper> e(EventWrapper::Create());
    ASSERT_TRUE(e->StartTimer(true, 5));
    EXPECT_FALSE(e->StartTimer(true, 5));  // a periodic timer runs already
    for (int i = 0; i < 3; ++i) EXPECT_EQ(e->Wait(2000), kEventSignaled);
    EXPECT_TRUE(e->StopTimer());
}

// A wall clock set back an hour while a worker waits (the time service
// corrects it, or the user does) must not stretch the wait: timed waits and
// the timer end after their own time. The clock is moved for this process
// only, by libfaketime in a child run of this test.
TEST(SystemWrappersEvent, AWallClockSetBackStretchesNoWait) {
    static const char* const kLib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
    if (const char* offsetFile = std::getenv("ORVANE_EVENT_CLOCK_FILE")) {
        struct Row {
            const char* what;
            EventTypeWrapper (*run)(EventWrapper&);
            EventTypeWrapper expected;
        } rows[] = {
            {"Wait", [](EventWrapper& e) { return e.Wait(500); }, kEventTimeout},
            {"Wait_Monotonic", [](EventWrapper& e) { return e.Wait_Monotonic(500); }, kEventTimeout},
            {"one-shot timer",
             [](EventWrapper& e) {
                 e.StartTimer(false, 500);
                 const EventTypeWrapper r = e.Wait(kEventInfinite);
                 e.StopTimer();
                 return r;
             },
             kEventSignaled},
        };
        for (const Row& r : rows) {
            SCOPED_TRACE(r.what);
            std::ofstream(offsetFile) << "+0\n";
            std::unique_ptr<EventWrapper> e(EventWrapper::Create());
            std::thread mover([offsetFile] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                std::ofstream(offsetFile) << "-3600\n";
            });
            EXPECT_EQ(r.run(*e), r.expected);
            mover.join();
        }
        return;
    }
    ASSERT_EQ(access(kLib, R_OK), 0) << kLib << " (Debian's libfaketime, installed by scripts/deps)";
    orvane::testing::TempDir dir;
    const std::string offsetFile = (dir.path() / "offset").string();
    std::vector<std::string> env;
    for (char** v = environ; *v; ++v)
        if (std::strncmp(*v, "ASAN_OPTIONS=", 13) != 0) env.emplace_back(*v);
    // The address sanitizer's runtime wants to come first among the loaded
    // libraries; the preloaded clock goes before it here, which is harmless.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
    env.push_back(std::string("LD_PRELOAD=") + kLib);
    env.push_back("FAKETIME_TIMESTAMP_FILE=" + offsetFile);
    env.push_back("FAKETIME_NO_CACHE=1");
    env.push_back("DONT_FAKE_MONOTONIC=1");
    env.push_back("ORVANE_EVENT_CLOCK_FILE=" + offsetFile);
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=SystemWrappersEvent.AWallClockSetBackStretchesNoWait";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    // The rows take about two seconds; a wait stretched by the hour is still
    // waiting when this bound ends.
    int status = 0;
    const bool ended =
        orvane::testing::waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, std::chrono::seconds(60));
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    EXPECT_TRUE(ended) << "a wait still runs an hour long";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

struct Counter {
    std::atomic<int> calls{0};
    int stopAfter = 0;
};

bool countRun(void* p) {
    auto* c = static_cast<Counter*>(p);
    int n = ++c->calls;
    if (c->stopAfter && n >= c->stopAfter) return false;
    zqwebrtc::SleepMs(1);
    return true;
}

TEST(SystemWrappersThread, RunFunctionReturningFalseEndsAfterOneCall) {
    Counter c;
    c.stopAfter = 1;
    std::unique_ptr<ThreadWrapper> t(ThreadWrapper::CreateThread(countRun, &c));
    unsigned int id = 0;
    ASSERT_TRUE(t->Start(id));
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return c.calls.load() == 1; }));
    EXPECT_TRUE(t->Stop());
    EXPECT_EQ(c.calls.load(), 1);
}

TEST(SystemWrappersThread, StopThenStartAgainRunsAgain) {
    Counter c;
    std::unique_ptr<ThreadWrapper> t(
        ThreadWrapper::CreateThread(countRun, &c, kRealtimePriority, "CaptureWorkerThread"));
    unsigned int id = 0;
    ASSERT_TRUE(t->Start(id));
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return c.calls.load() > 2; }));
    EXPECT_TRUE(t->Stop());
    int after = c.calls.load();
    ASSERT_TRUE(t->Start(id));
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return c.calls.load() > after + 2; }));
    EXPECT_TRUE(t->Stop());
}

// The name the platform shows for a worker: "webrtc" when the creator gives
// none, the given one otherwise; an empty name leaves the thread with the name
// it inherits from the thread that created it.
TEST(SystemWrappersThread, PlatformNameFollowsTheNameGiven) {
    char creatorName[16] = {};
    ASSERT_EQ(pthread_getname_np(pthread_self(), creatorName, sizeof creatorName), 0);
    ASSERT_EQ(pthread_setname_np(pthread_self(), "name-creator"), 0);
    struct Case {
        const char* given;
        const char* shown;
    } cases[] = {{nullptr, "webrtc"},
                 {"", "name-creator"},
                 {"ZQ_Aud_DevMon", "ZQ_Aud_DevMon"},
                 // Linux keeps 15 characters of a name: a longer one handed over
                 // whole is refused and would leave the inherited name.
                 {"WebRtc_event_timer_thread", "WebRtc_event_ti"}};
    for (const auto& c : cases) {
        struct Seen {
            std::mutex lock;
            std::string name;
        } seen;
        std::unique_ptr<ThreadWrapper> t(ThreadWrapper::CreateThread(
            [](void* p) {
                auto* s = static_cast<Seen*>(p);
                char name[16] = {};
                pthread_getname_np(pthread_self(), name, sizeof name);
                std::lock_guard<std::mutex> g(s->lock);
                s->name = name;
                return false;
            },
            &seen, kNormalPriority, c.given));
        unsigned int id = 0;
        ASSERT_TRUE(t->Start(id));
        ASSERT_TRUE(orvane::testing::waitUntil([&] {
            std::lock_guard<std::mutex> g(seen.lock);
            return !seen.name.empty();
        }));
        t->Stop();
        std::lock_guard<std::mutex> g(seen.lock);
        EXPECT_EQ(seen.name, c.shown) << (c.given ? c.given : "(none)");
    }
    pthread_setname_np(pthread_self(), creatorName);
}

TEST(SystemWrappersThread, RealTimePriorityIsTakenOrItsRefusalLogged) {
    auto& log = EngineLogCapture::instance();
    log.clear();
    struct Seen {
        std::atomic<int> policy{-1};
    } seen;
    std::unique_ptr<ThreadWrapper> t(ThreadWrapper::CreateThread(
        [](void* p) {
            static_cast<Seen*>(p)->policy = sched_getscheduler(0);
            return false;
        },
        &seen, kRealtimePriority, "RenderWorkerThread"));
    unsigned int id = 0;
    ASSERT_TRUE(t->Start(id));
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return seen.policy.load() != -1; }));
    t->Stop();
    // Without the right to real-time scheduling the thread runs at the default
    // priority, and the refusal is in the engine log.
    if (seen.policy.load() != SCHED_FIFO) {
        EXPECT_EQ(log.count("TRACE: unable to set thread priority[4, 3, -1]"), 1);
    } else {
        EXPECT_EQ(log.count("unable to set thread priority"), 0);
    }
}

TEST(SystemWrappersThread, PriorityMapping) {
    struct Case {
        ThreadPriority p;
        int lo, hi, expect;
    } cases[] = {
        {kLowPriority, 0, 3, 1},     {kNormalPriority, 0, 3, 1},     {kRealtimePriority, 0, 3, 2},
        {kHighPriority, 10, 20, 17}, {kHighestPriority, 10, 20, 18},
    };
    for (const auto& c : cases) EXPECT_EQ(ConvertToSystemPriority(c.p, c.lo, c.hi), c.expect);
}

// The wrapper's programming-error checks are the base library's: the process
// ends with "Check failed: " and the check's own text (and, for a second
// start, the question that follows it on the next line).
TEST(SystemWrappersThreadDeathTest, ProgrammingErrorsEndTheProcessWithTheLibrarysCheckText) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ConvertToSystemPriority(kNormalPriority, 0, 2), "Check failed: max_prio - min_prio > 2");
    EXPECT_DEATH(ConvertToSystemPriority(static_cast<ThreadPriority>(9), 0, 10), "Check failed: false");
    EXPECT_DEATH(ThreadWrapper::CreateThread(countRun, nullptr, kNormalPriority, std::string(64, 'n').c_str()),
                 "Check failed: name_.length\\(\\) < kThreadMaxNameLength");
    EXPECT_DEATH(
        {
            Counter c;
            std::unique_ptr<ThreadWrapper> t(ThreadWrapper::CreateThread(countRun, &c));
            unsigned int id = 0;
            t->Start(id);
            t->Start(id);
        },
        "Check failed: !thread_id_\n# Thread already started\\?");
}

TEST(SystemWrappersTrace, OnlyWarningsErrorsAndCriticalReachTheLog) {
    auto& cap = EngineLogCapture::instance();
    cap.clear();
    Trace::Add(kTraceStateInfo, kTraceUtility, -1, "quiet");
    Trace::Add(kTraceInfo, kTraceUtility, -1, "quiet");
    Trace::Add(kTraceError, kTraceUtility, -1, "loud %d", 7);
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "TRACE: loud 7[4, 3, -1]");
    EXPECT_STREQ(TraceModuleName(18), "AUDIO DEVICE");
}

TEST(SystemWrappersTrace, LogMessageCarriesFileAndLine) {
    EXPECT_FALSE(LogMessage::Loggable(LS_INFO));
    EXPECT_FALSE(LogMessage::Loggable(static_cast<LoggingSeverity>(5)));
    EXPECT_TRUE(LogMessage::Loggable(LS_WARNING));
    auto& cap = EngineLogCapture::instance();
    cap.clear();
    { LogMessage("/x/y/dev.cc", 42, LS_WARNING).stream() << "High delay " << 301; }
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "TRACE: (dev.cc:42): High delay 301[2, 0, 0]");
}

TEST(SystemWrappersMemory, AlignedAllocation) {
    EXPECT_EQ(AlignedMalloc(0, 64), nullptr);
    EXPECT_EQ(AlignedMalloc(100, 12), nullptr);
    void* p = AlignedMalloc(100, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    std::memset(p, 1, 100);
    AlignedFree(p);
    EXPECT_EQ(GetRightAlign(uintptr_t{65}, 64), 128u);
}

// The block holds the size, the alignment and the seven bytes that at worst
// precede the first aligned place leaving room for the block's address; the
// address sits in the eight bytes before the result.
TEST(SystemWrappersMemory, AlignedBlockIsSizePlusAlignmentPlusSeven) {
    struct Row {
        size_t size, alignment;
    } rows[] = {{97, 64}, {9, 8}, {49, 16}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.size);
        void* p = AlignedMalloc(r.size, r.alignment);
        ASSERT_NE(p, nullptr);
        const uintptr_t result = reinterpret_cast<uintptr_t>(p);
        void* block = reinterpret_cast<void*>(reinterpret_cast<uintptr_t*>(p)[-1]);
        const uintptr_t start = reinterpret_cast<uintptr_t>(block);
        EXPECT_EQ(result % r.alignment, 0u);
        EXPECT_GE(result - start, 8u);
        EXPECT_LT(result - start, 8u + r.alignment);
        // glibc hands out 8 bytes short of a multiple of 16: each row's
        // request is one, so one byte more would show as 16 more.
        EXPECT_EQ(malloc_usable_size(block), r.size + r.alignment + 7);
        AlignedFree(p);
    }
}

TEST(SystemWrappersAtomic, CompareExchangeTakesNewValueFirst) {
    Atomic32 a(5);
    EXPECT_EQ(++a, 6);
    EXPECT_EQ(a += 4, 10);
    EXPECT_FALSE(a.CompareExchange(1, 9));
    EXPECT_TRUE(a.CompareExchange(1, 10));
    EXPECT_EQ(a.Value(), 1);
}

TEST(SystemWrappersFile, LimitsAndModes) {
    orvane::testing::TempDir dir;
    std::unique_ptr<FileWrapper> f(FileWrapper::Create());
    std::string longName(1024, 'a');
    EXPECT_EQ(f->OpenFile(longName.c_str(), false), -1);
    std::string path = (dir.path() / "raw.pcm").string();
    ASSERT_EQ(f->OpenFile(path.c_str(), false), 0);
    f->SetMaxFileSize(6);
    EXPECT_TRUE(f->Write("abcd", 4));
    EXPECT_FALSE(f->Write("efg", 3));  // beyond the maximum
    EXPECT_TRUE(f->Open());
    char name[8];
    EXPECT_EQ(f->FileName(name, sizeof name), 0);
    EXPECT_EQ(std::string(name), path.substr(0, 7));
    EXPECT_EQ(f->CloseFile(), 0);
    std::unique_ptr<FileWrapper> r(FileWrapper::Create());
    ASSERT_EQ(r->OpenFile(path.c_str(), true), 0);
    EXPECT_EQ(r->Rewind(), -1);  // read-only, not looping
    char buf[8];
    EXPECT_EQ(r->Read(buf, 8), 4);  // short read closes it
    EXPECT_FALSE(r->Open());
}

}  // namespace
