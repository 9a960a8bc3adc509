#include "signalling/netmod/ProtoTaskThread.h"

#include "NetTestUtil.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace BaseNetMod;
using nettest::waitUntil;

namespace {
struct Recorder {
    std::mutex mu;
    std::vector<std::string> order;
    void add(const std::string& s) {
        std::lock_guard<std::mutex> g(mu);
        order.push_back(s);
    }
    std::vector<std::string> get() {
        std::lock_guard<std::mutex> g(mu);
        return order;
    }
};

struct Owner {
    Owner(Recorder& r, ITaskThread* t) : rec(r), timer(false, t), repeating(true, t) {
        timer.init(this, &Owner::fire, "t");
        repeating.init(this, &Owner::tick, "r");
    }
    void fire() {
        rec.add("timer");
        ++fired;
    }
    void tick() {
        ++ticks;
        if (ticks == 2) repeating.remove();
    }
    Recorder& rec;
    std::atomic<int> fired{0};
    std::atomic<int> ticks{0};
    ProtoTimer<Owner> timer;
    ProtoTimer<Owner> repeating;
};
// A timer whose callback is a function, for tests that script the callback.
struct Hook {
    std::function<void()> f;
    void call() { f(); }
};
}  // namespace

TEST(TaskThread, PrioritiesStartAndExitQueues) {
    nettest::TestLog tl;
    Recorder rec;
    {
        ProtoTaskThreadImp t(tl.log, nullptr);
        postFunc(
            &t, [&] { rec.add("start"); }, 4);
        postFunc(
            &t, [&] { rec.add("exit"); }, 3);
        t.post(nullptr);
        t.post(nullptr, 5);
        t.remove(nullptr);
        t.start();
        postFunc(
            &t, [&] { rec.add("normal2"); }, 2);
        postFunc(
            &t, [&] { rec.add("high"); }, 0);
        ASSERT_TRUE(waitUntil([&] { return rec.get().size() == 3; }));
        t.stop();
    }
    auto o = rec.get();
    ASSERT_EQ(o.size(), 4u);
    EXPECT_EQ(o.front(), "start");
    EXPECT_EQ(o.back(), "exit");
}

TEST(TaskThread, DelayedTimersReplaceAndRemoveThemselves) {
    nettest::TestLog tl;
    Recorder rec;
    ProtoTaskThreadImp t(tl.log, nullptr);
    Owner o(rec, &t);
    t.start();
    t.post(&o.timer, 100000);
    t.post(&o.timer, 30);  // replaces the first schedule
    EXPECT_EQ(t.delayedCount(), 1u);
    ASSERT_TRUE(waitUntil([&] { return o.fired.load() == 1; }));
    t.post(&o.repeating, 1);
    ASSERT_TRUE(waitUntil([&] { return o.ticks.load() >= 2 && t.delayedCount() == 0; }));
    EXPECT_EQ(o.ticks.load(), 2);
    EXPECT_EQ(o.fired.load(), 1);
    t.stop();
    t.clear();
}

TEST(TaskThread, NormalTasksYieldAfterBudget) {
    nettest::TestLog tl;
    ProtoTaskThreadImp t(tl.log, nullptr);
    std::atomic<int> done{0};
    std::vector<int> firstTick;
    std::mutex mu;
    // Ten tasks of 110 ms each: the first tick stops after the fifth.
    for (int i = 0; i < 10; ++i)
        postFunc(
            &t,
            [&, i] {
                std::this_thread::sleep_for(std::chrono::milliseconds(110));
                ++done;
            },
            1);
    postFunc(
        &t, [&] {}, 1);
    std::atomic<bool> probe{false};
    t.start();
    ASSERT_TRUE(waitUntil([&] { return done.load() >= 1; }));
    // A high-priority task posted now runs between ticks, before all ten finish.
    postFunc(
        &t, [&] { probe = done.load() < 10; }, 0);
    ASSERT_TRUE(waitUntil([&] { return done.load() == 10; }, std::chrono::seconds(10)));
    EXPECT_TRUE(probe.load());
    t.stop();
}

TEST(TaskThread, StoppingUnstartedThreadOnlyLogs) {
    nettest::TestLog tl;
    ProtoTaskThreadImp t(tl.log, nullptr);
    t.stop();
    EXPECT_TRUE(tl.sink.has("[ProtoTaskThreadImp::stop] start stop"));
}

// A task that stops its own thread: the loop ends after that task and the
// exit tasks still run; the thread does not wait for itself to end.
TEST(TaskThread, AStopFromATaskOnTheThreadEndsTheLoop) {
    nettest::TestLog tl;
    std::atomic<bool> exitRan{false}, stopReturned{false};
    auto nothing = [] {};
    FuncTask<decltype(nothing)> late(nullptr, nothing, 3);  // outlives the thread object
    ProtoTaskThreadImp t(tl.log, nullptr);
    postFunc(
        &t, [&] { exitRan = true; }, 3);
    t.start();
    postFunc(
        &t,
        [&] {
            t.stop();
            stopReturned = true;
        },
        0);
    ASSERT_TRUE(waitUntil([&] { return exitRan.load(); }));
    EXPECT_TRUE(stopReturned.load());
    EXPECT_FALSE(t.isStarted());
    // Taken only once the ended loop has let go of the exit queue; the
    // object may then go.
    t.post(&late);
}

// While due timers run, a thread that posts or removes a timer waits for the
// scan to end: the callback gives the other thread a third of a second and
// finds its post still pending; once the run is over the post goes through
// and the posted timer runs once.
TEST(TaskThread, APosterOnAnotherThreadWaitsWhileDueTimersRun) {
    nettest::TestLog tl;
    ProtoTaskThreadImp t(tl.log, nullptr);
    Hook blockingHook, otherHook;
    ProtoTimer<Hook> blocking(false, &t), other(false, &t);
    blocking.init(&blockingHook, &Hook::call);
    other.init(&otherHook, &Hook::call);
    std::atomic<int> otherRuns{0};
    std::atomic<bool> inCallback{false}, helperStarted{false}, helperDone{false}, doneDuringRun{true};
    otherHook.f = [&] { ++otherRuns; };
    blockingHook.f = [&] {
        inCallback = true;
        waitUntil([&] { return helperStarted.load(); }, std::chrono::seconds(3));
        doneDuringRun = waitUntil([&] { return helperDone.load(); }, std::chrono::milliseconds(300));
    };
    t.start();
    t.post(&blocking, 1);
    ASSERT_TRUE(waitUntil([&] { return inCallback.load(); }));
    std::thread helper([&] {
        helperStarted = true;
        t.post(&other, 1);
        t.remove(&other);
        t.post(&other, 1);
        helperDone = true;
    });
    helper.join();
    EXPECT_FALSE(doneDuringRun.load()) << "another thread's post went through while a timer ran";
    EXPECT_TRUE(waitUntil([&] { return otherRuns.load() == 1; }));
    EXPECT_EQ(t.delayedCount(), 0u);
    t.stop();
}

// Removing a repeating timer from another thread while its callback runs:
// remove() returns only once the callback is over, so the owner may go, and
// the timer is not re-armed after that run.
TEST(TaskThread, RemoveFromAnotherThreadDuringTheCallbackEndsTheTimer) {
    nettest::TestLog tl;
    ProtoTaskThreadImp t(tl.log, nullptr);
    Hook hook;
    ProtoTimer<Hook> repeating(true, &t);
    repeating.init(&hook, &Hook::call);
    std::atomic<int> runs{0};
    std::atomic<bool> inCallback{false}, helperStarted{false}, removeReturned{false}, returnedEarly{false};
    hook.f = [&] {
        ++runs;
        inCallback = true;
        waitUntil([&] { return helperStarted.load(); }, std::chrono::seconds(3));
        returnedEarly = waitUntil([&] { return removeReturned.load(); }, std::chrono::milliseconds(300));
    };
    t.start();
    t.post(&repeating, 1);
    ASSERT_TRUE(waitUntil([&] { return inCallback.load(); }));
    std::thread helper([&] {
        helperStarted = true;
        t.remove(&repeating);
        removeReturned = true;
    });
    helper.join();
    EXPECT_FALSE(returnedEarly.load());
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(t.delayedCount(), 0u);  // not re-armed
    t.stop();
}

// Due timers run in posting order, and one that a callback removes (or
// re-posts later) in the same scan does not run in it.
TEST(TaskThread, DueTimersRunInOrderAndHonourChangesMadeByEarlierCallbacks) {
    nettest::TestLog tl;
    ProtoTaskThreadImp t(tl.log, nullptr);
    Recorder rec;
    Hook h[4];
    std::vector<std::unique_ptr<ProtoTimer<Hook>>> timers;
    for (auto& x : h) {
        timers.push_back(std::make_unique<ProtoTimer<Hook>>(false, &t));
        timers.back()->init(&x, &Hook::call);
    }
    h[0].f = [&] {
        rec.add("a");
        timers[1]->remove();
        timers[2]->post(100000);
    };
    h[1].f = [&] { rec.add("b"); };
    h[2].f = [&] { rec.add("c"); };
    h[3].f = [&] { rec.add("d"); };
    // All four are due at the first scan: post them before the thread starts.
    for (auto& x : timers) x->post(0);
    t.start();
    ASSERT_TRUE(waitUntil([&] { return rec.get().size() == 2; }));
    EXPECT_EQ(rec.get(), (std::vector<std::string>{"a", "d"}));
    EXPECT_EQ(t.delayedCount(), 1u);  // the re-posted one
    t.stop();
    t.clear();
}

namespace {
// A module manager reduced to its lock: the task thread holds it around every
// pass, so a test holding it makes the thread's next pass see all it posted.
struct LockOnlyMod : IBaseMod {
    MutexLock lock;
    void stopInstance() override {}
    ITaskThread* getTaskThread() override { return nullptr; }
    void setUid(uint64_t) override {}
    IChannel* createChannel(uint32_t, const std::string&) override { return nullptr; }
    IChannel* createLocalChannel() override { return nullptr; }
    void deleteChannel(IChannel*) override {}
    MutexLock* getLock() override { return &lock; }
    void onSystemNetworkChanged(NetworkType) override {}
};
}  // namespace

// One immediate task runs a pass, and a due tick comes between two of them:
// two immediate tasks and a normal one queued together run as first
// immediate, normal, second immediate.
TEST(TaskThread, APassRunsOneImmediateTaskThenTheDueTick) {
    nettest::TestLog tl;
    LockOnlyMod mod;
    Recorder rec;
    ProtoTaskThreadImp t(tl.log, &mod);
    t.start();
    postFunc(
        &t, [&] { rec.add("warm-up"); }, 0);
    ASSERT_TRUE(waitUntil([&] { return rec.get().size() == 1; }));
    mod.lock.lock();
    postFunc(
        &t, [&] { rec.add("H1"); }, 0);
    postFunc(
        &t, [&] { rec.add("H2"); }, 0);
    postFunc(
        &t, [&] { rec.add("N"); }, 1);
    // Longer than the tick, so the pass that takes the lock next is due one.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    mod.lock.unlock();
    ASSERT_TRUE(waitUntil([&] { return rec.get().size() == 4; }));
    EXPECT_EQ(rec.get(), (std::vector<std::string>{"warm-up", "H1", "N", "H2"}));
    t.stop();
}

// Normal and delayed work waits for the tick; a wake byte for it would only
// cut the wait short and spend a pass on nothing.
TEST(TaskThread, OnlyAnImmediatePostWakesTheThread) {
    nettest::TestLog tl;
    Recorder rec;
    ProtoTaskThreadImp t(tl.log, nullptr);
    Owner o(rec, &t);
    t.post(&o.timer, 10);
    EXPECT_FALSE(t.wakeSignalled()) << "delayed";
    // Priorities in an order that leaves the immediate one last, as its byte
    // stays in the pipe.
    for (int priority : {1, 2, 3, 4, 0}) {
        t.post(new FuncTask<void (*)()>(
            &t, [] {}, priority));
        EXPECT_EQ(t.wakeSignalled(), priority == 0) << "priority " << priority;
    }
    t.remove(&o.timer);
    // Runs the start and exit tasks, which nothing else would delete.
    t.start();
    t.stop();
}

// A stop does not cut the loop's wait short, and the pass that follows the
// wait still runs: a normal task and a due timer posted just before the stop
// are served before the loop leaves, not dropped with the queues.
TEST(TaskThread, WorkPostedJustBeforeAStopRunsInTheLastPass) {
    nettest::TestLog tl;
    Recorder rec;
    ProtoTaskThreadImp t(tl.log, nullptr);
    Owner o(rec, &t);
    t.start();
    ASSERT_TRUE(waitUntil([&] { return tl.sink.has("[ProtoTaskThreadImp::loop] start:"); }));
    postFunc(
        &t, [&] { rec.add("normal"); }, 1);
    t.post(&o.timer, 0);
    t.stop();
    auto order = rec.get();
    EXPECT_EQ(order.size(), 2u);
    EXPECT_NE(std::find(order.begin(), order.end(), "normal"), order.end());
    EXPECT_EQ(o.fired.load(), 1);
    t.remove(&o.timer);
}

// A wake byte that no longer fits in the pipe is a failed write like any
// other and says so; the bytes already there keep the thread awake.
TEST(TaskThread, AWakeByteThatDoesNotFitIsLogged) {
    nettest::TestLog tl;
    ProtoTaskThreadImp t(tl.log, nullptr);
    ASSERT_FALSE(tl.sink.has("pipe error!!"));
    const long capacity = t.wakePipeCapacity();
    ASSERT_GT(capacity, 0);
    for (long i = 0; i < capacity; ++i)
        postFunc(
            &t, [] {}, 0);
    EXPECT_FALSE(tl.sink.has("[ProtoTaskThreadImp::post]  failed, err="));
    postFunc(
        &t, [] {}, 0);
    EXPECT_EQ(tl.sink.count("[ProtoTaskThreadImp::post]  failed, err="), 1u);
}

namespace {
void noSignalHandler(int) {}
}  // namespace

// A wait cut short by a signal is a failed wait: logged, and the loop pauses
// before it waits again.
TEST(TaskThread, AnInterruptedWaitIsLoggedAsAFailedWait) {
    struct sigaction sa = {};
    struct sigaction old = {};
    sa.sa_handler = noSignalHandler;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR2, &sa, &old), 0);
    nettest::TestLog tl;
    {
        ProtoTaskThreadImp t(tl.log, nullptr);
        t.start();
        std::promise<pthread_t> worker;
        postFunc(
            &t, [&] { worker.set_value(::pthread_self()); }, 0);
        const pthread_t th = worker.get_future().get();
        // The worker spends nearly all its time in the wait; a signal that
        // lands between two waits is simply sent again.
        EXPECT_TRUE(waitUntil([&] {
            ::pthread_kill(th, SIGUSR2);
            return tl.sink.has("[ProtoTaskThreadImp::loop] select error, ret");
        }));
        t.stop();
    }
    ::sigaction(SIGUSR2, &old, nullptr);
}
