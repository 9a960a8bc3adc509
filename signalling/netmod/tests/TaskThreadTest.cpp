#include "signalling/netmod/ProtoTaskThread.h"

#include "NetTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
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
    void fire() { rec.add("timer"); ++fired; }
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
} // namespace

TEST(TaskThread, PrioritiesStartAndExitQueues) {
    nettest::TestLog tl;
    Recorder rec;
    {
        ProtoTaskThreadImp t(tl.log, nullptr);
        postFunc(&t, [&] { rec.add("start"); }, 4);
        postFunc(&t, [&] { rec.add("exit"); }, 3);
        t.post(nullptr);
        t.post(nullptr, 5);
        t.remove(nullptr);
        t.start();
        postFunc(&t, [&] { rec.add("normal2"); }, 2);
        postFunc(&t, [&] { rec.add("high"); }, 0);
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
    t.post(&o.timer, 30); // replaces the first schedule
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
        postFunc(&t, [&, i] {
            std::this_thread::sleep_for(std::chrono::milliseconds(110));
            ++done;
        }, 1);
    postFunc(&t, [&] {}, 1);
    std::atomic<bool> probe{false};
    t.start();
    ASSERT_TRUE(waitUntil([&] { return done.load() >= 1; }));
    // A high-priority task posted now runs between ticks, before all ten finish.
    postFunc(&t, [&] { probe = done.load() < 10; }, 0);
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
