#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "media/transport/common/timer/TimerPool.h"
#include "media/transport/common/utils/TimeUtils.h"

namespace {

struct Recorder : public ITimerHandler {
    std::vector<std::string>* log = nullptr;
    std::string name;
    std::function<void()> extra;
    int fired = 0;
    void onTimeout() override {
        ++fired;
        if (log != nullptr) log->push_back(name);
        if (extra) extra();
    }
};

class TimerPoolTest : public ::testing::Test {
protected:
    void SetUp() override { TimerPool::create(); }
    void TearDown() override { TimerPool::release(); }
    TimerPool& pool() { return *TimerPool::instance(); }
};

}  // namespace

TEST_F(TimerPoolTest, DrivesFireOnSchedule) {
    struct Case {
        uint32_t addAt, period;
        std::vector<uint32_t> drives;
        std::vector<int> firesPerDrive;
        uint32_t finalDue;
    } cases[] = {
        // late firings keep the phase
        {5000, 1000, {5990, 6040, 7010, 8005}, {0, 1, 1, 1}, 9000},
        // catch-up: once per missed period within one call
        {900, 100, {1350}, {4}, 1400},
        // more than 30 s late: fire, resynchronise at now, fire again
        {0, 1000, {40000}, {2}, 41000},
        // across the 32-bit wrap
        {0xFFFFFFF0u - 1000, 1000, {0x10}, {1}, 0xFFFFFFF0u + 1000},
    };
    for (const auto& c : cases) {
        Recorder r;
        pool().addTimeout(c.period, &r, c.addAt);
        for (size_t i = 0; i < c.drives.size(); ++i) {
            int before = r.fired;
            pool().onTimeout(c.drives[i]);
            EXPECT_EQ(r.fired - before, c.firesPerDrive[i]) << "drive " << c.drives[i];
        }
        uint32_t due = 0;
        ASSERT_TRUE(pool().dueOf(&r, due));
        EXPECT_EQ(due, c.finalDue);
        pool().deleteTimeout(&r);
        EXPECT_EQ(pool().size(), 0u);
    }
}

TEST_F(TimerPoolTest, OrderByDueThenHandlerAddress) {
    std::vector<std::string> log;
    Recorder rs[3];
    // rs[0] < rs[1] < rs[2] by address (array order).
    rs[0].name = "a";
    rs[1].name = "b";
    rs[2].name = "c";
    for (auto& r : rs) r.log = &log;
    pool().addTimeout(200, &rs[0], 0);  // due 200
    pool().addTimeout(100, &rs[2], 0);  // due 100
    pool().addTimeout(100, &rs[1], 0);  // due 100
    pool().onTimeout(250);
    // 100: b, c; 200: a, b, c all due, by address.
    EXPECT_EQ(log, (std::vector<std::string>{"b", "c", "a", "b", "c"}));
}

TEST_F(TimerPoolTest, HandlerDeletingItselfIsNotCalledAgain) {
    Recorder r;
    r.extra = [&] { pool().deleteTimeout(&r); };
    pool().addTimeout(100, &r, 0);
    pool().onTimeout(1000);  // would catch up 10 times
    EXPECT_EQ(r.fired, 1);
    EXPECT_EQ(pool().size(), 0u);
}

TEST_F(TimerPoolTest, IdenticalEntryAddedOnceAndDeleteOnlyTouchesItsHandler) {
    Recorder a, b;
    pool().addTimeout(100, &a, 0);
    pool().addTimeout(100, &a, 0);
    pool().addTimeout(300, &a, 0);
    pool().addTimeout(100, &b, 0);
    EXPECT_EQ(pool().size(), 3u);
    pool().deleteTimeout(&a);
    EXPECT_EQ(pool().size(), 1u);
    pool().deleteTimeout(&a);
    pool().onTimeout(100);
    EXPECT_EQ(a.fired, 0);
    EXPECT_EQ(b.fired, 1);
}

namespace {

struct Owner {
    int ticks = 0;
    int restarts = 0;
    TimerHandler<Owner> timer{this, &Owner::onTick};
    TimerHandler<Owner> restarting{this, &Owner::onRestart};
    void onTick() { ++ticks; }
    void onRestart() {
        ++restarts;
        restarting.start(500);
    }
};

}  // namespace

TEST_F(TimerPoolTest, TimerHandlerBindsMemberFunction) {
    Owner o;
    o.timer.start(100);
    EXPECT_TRUE(o.timer.isActive());
    uint32_t due = 0;
    ASSERT_TRUE(pool().dueOf(&o.timer, due));
    o.timer.start(100);  // restart replaces its entry
    EXPECT_EQ(pool().size(), 1u);
    pool().onTimeout(due + 150);
    EXPECT_GE(o.ticks, 1);
    o.timer.stop();
    EXPECT_FALSE(o.timer.isActive());
    EXPECT_EQ(pool().size(), 0u);
}

TEST_F(TimerPoolTest, TimerHandlerRestartedInsideCallbackReplacesEntry) {
    Owner o;
    o.restarting.start(100);
    uint32_t due = 0;
    ASSERT_TRUE(pool().dueOf(&o.restarting, due));
    pool().onTimeout(due);
    EXPECT_EQ(o.restarts, 1);
    EXPECT_EQ(pool().size(), 1u);
    uint32_t next = 0;
    ASSERT_TRUE(pool().dueOf(&o.restarting, next));
    // The clock-based 500 ms entry replaced the rescheduled one (due + 100).
    EXPECT_TRUE(TimeUtils::isAtOrAfter(next, due + 400));
}

TEST_F(TimerPoolTest, DestroyedHandlerLeavesNoEntry) {
    {
        Owner o;
        o.timer.start(1000);
        EXPECT_EQ(pool().size(), 1u);
    }
    EXPECT_EQ(pool().size(), 0u);
    pool().onTimeout(0x7FFFFFFEu);  // nothing left to call into freed memory
}

// The pool takes every entry as it is given and judges none: an entry is
// added for any handler, and deleting by handler removes exactly that
// handler's entries. Nothing is driven here, so nothing is called.
TEST_F(TimerPoolTest, EveryEntryIsTakenAsGivenAndDeletedByItsHandler) {
    Recorder r;
    pool().addTimeout(100, nullptr, 1000);
    pool().addTimeout(100, &r, 1000);
    EXPECT_EQ(pool().size(), 2u);
    pool().deleteTimeout(nullptr);
    EXPECT_EQ(pool().size(), 1u);
    pool().onTimeout(1100);
    EXPECT_EQ(r.fired, 1);
    pool().deleteTimeout(&r);
    EXPECT_EQ(pool().size(), 0u);
}
