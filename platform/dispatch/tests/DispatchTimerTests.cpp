#include <gtest/gtest.h>

#include <atomic>

#include "platform/dispatch/Dispatch.h"
#include "TestSupport.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using test::kBound;

// Waits until a one-shot "sentinel" timer on the same queue, due well after
// the timer under test, has fired: anything the timer under test was going
// to do by then has been done.
void waitForSentinel(const std::shared_ptr<DispatchQueue>& q, std::chrono::milliseconds delay) {
    DispatchSemaphore done(0);
    auto sentinel = DispatchTimer::create(q);
    sentinel->setEventHandler([&] { done.signal(); });
    sentinel->schedule(delay);
    sentinel->resume();
    ASSERT_TRUE(done.wait(kBound));
}

class DispatchTimerTest : public ::testing::Test {
protected:
    std::shared_ptr<DispatchQueue> q = DispatchQueue::createSerial("test.timer");
    std::atomic<int> fires{0};
    DispatchSemaphore fired{0};
    std::shared_ptr<DispatchTimer> makeTimer() {
        auto t = DispatchTimer::create(q);
        t->setEventHandler([this] {
            ++fires;
            fired.signal();
        });
        return t;
    }
};

TEST_F(DispatchTimerTest, OneShotFiresExactlyOnceOnItsQueue) {
    auto t = makeTimer();
    std::string label;
    t->setEventHandler([&] {
        label = DispatchQueue::currentLabel();
        ++fires;
        fired.signal();
    });
    t->schedule(10ms);
    t->resume();
    ASSERT_TRUE(fired.wait(kBound));
    waitForSentinel(q, 80ms);
    EXPECT_EQ(fires.load(), 1);
    EXPECT_EQ(t->fireCount(), 1u);
    EXPECT_EQ(label, "test.timer");
}

TEST_F(DispatchTimerTest, RepeatingTimerCancelledInItsHandlerNeverFiresAgain) {
    auto t = DispatchTimer::create(q);
    std::atomic<int> cancelHandlerRuns{0};
    t->setCancelHandler([&] { ++cancelHandlerRuns; });
    t->setEventHandler([&] {
        if (++fires == 3) {
            t->cancel();
            fired.signal();
        }
    });
    t->schedule(5ms, 5ms);
    t->resume();
    ASSERT_TRUE(fired.wait(kBound));
    waitForSentinel(q, 60ms);
    EXPECT_EQ(fires.load(), 3);
    EXPECT_TRUE(t->isCancelled());
    EXPECT_EQ(cancelHandlerRuns.load(), 1);
    t->resume();  // a cancelled timer cannot be revived
    t->schedule(1ms, 1ms);
    waitForSentinel(q, 30ms);
    EXPECT_EQ(fires.load(), 3);
}

TEST_F(DispatchTimerTest, CancelFromAnotherThreadBeforeTheDeadlinePreventsTheFire) {
    auto t = makeTimer();
    t->schedule(20ms);
    t->resume();
    t->cancel();
    waitForSentinel(q, 60ms);
    EXPECT_EQ(fires.load(), 0);
}

TEST_F(DispatchTimerTest, CancelWhileTheQueueIsBusyDropsTheQueuedTick) {
    // The tick falls due while the queue is blocked, so its delivery is
    // already queued when cancel() runs; it must still not call the handler.
    auto t = makeTimer();
    DispatchSemaphore blocked(0), release(0);
    q->async([&] {
        blocked.signal();
        release.wait(kBound);
    });
    ASSERT_TRUE(blocked.wait(kBound));
    t->schedule(1ms);
    t->resume();
    // Wait until the tick has been handed to the queue (a sentinel on another
    // queue, due later, has fired).
    waitForSentinel(DispatchQueue::createSerial("test.timer.other"), 40ms);
    t->cancel();
    release.signal();
    q->sync([] {});
    EXPECT_EQ(fires.load(), 0);
}

TEST_F(DispatchTimerTest, SuspendedTimerDoesNotFireUntilResumed) {
    auto t = makeTimer();
    t->schedule(5ms);  // created suspended: no resume yet
    waitForSentinel(q, 40ms);
    EXPECT_EQ(fires.load(), 0);
    t->resume();  // the missed tick is delivered once
    ASSERT_TRUE(fired.wait(kBound));
    waitForSentinel(q, 40ms);
    EXPECT_EQ(fires.load(), 1);
}

TEST_F(DispatchTimerTest, RescheduleReplacesThePendingDeadline) {
    auto t = makeTimer();
    t->schedule(30ms);
    t->resume();
    t->schedule(60000ms);  // the 30 ms deadline is forgotten
    waitForSentinel(q, 80ms);
    EXPECT_EQ(fires.load(), 0);
    t->schedule(1ms);
    ASSERT_TRUE(fired.wait(kBound));
}

TEST_F(DispatchTimerTest, DroppingTheLastReferenceCancels) {
    {
        auto t = makeTimer();
        t->schedule(10ms);
        t->resume();
    }
    waitForSentinel(q, 50ms);
    EXPECT_EQ(fires.load(), 0);
}

}  // namespace
}  // namespace platform
