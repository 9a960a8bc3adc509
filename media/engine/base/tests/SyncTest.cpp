#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "media/engine/base/MediaMutex.h"
#include "testing/WaitUntil.h"

namespace {

TEST(MediaMutex, IsRecursiveAndExcludesOtherThreads) {
    MediaMutex mutex;
    std::atomic<bool> otherGotIt{false};
    std::thread other;
    {
        MutexStackLock outer(mutex);
        MutexStackLock inner(mutex);  // same thread: does not block
        other = std::thread([&] {
            MutexStackLock lock(mutex);
            otherGotIt = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(otherGotIt.load());
    }
    other.join();
    EXPECT_TRUE(otherGotIt.load());
}

TEST(MediaMutexLock, TracesNestedIds) {
    MediaMutexLock lock;
    EXPECT_EQ(lock.Lock(3), -256 + 3);  // -1 * 256 + 3
    EXPECT_EQ(lock.Lock(5), (-256 + 3) * 256 + 5);
    EXPECT_EQ(lock.GetLockCnt(), 2);
    lock.Unlock();
    lock.Unlock();
    EXPECT_EQ(lock.GetLockCnt(), 0);
    EXPECT_EQ(lock.Lock(7), -256 + 7);
    lock.Unlock();
}

TEST(MediaEvent, SignalWakesAWaiterAndTimedWaitReturns) {
    MediaEvent event;
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        event.Wait();
        woke = true;
    });
    // A signal sent before the waiter sleeps is lost, so keep signalling.
    EXPECT_TRUE(orvane::testing::waitUntil([&] {
        event.Signal();
        return woke.load();
    }));
    waiter.join();
    EXPECT_TRUE(event.Wait(10));
}

TEST(RWLock, SharedHoldersCoexistExclusiveWaits) {
    RWLock lock;
    lock.rcquireLockShared();
    lock.rcquireLockShared();
    std::atomic<bool> writer{false};
    std::thread t([&] {
        lock.acquireLockExclusive();
        writer = true;
        lock.releaseLockExclusive();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(writer.load());
    lock.releaseLockShared();
    lock.releaseLockShared();
    t.join();
    EXPECT_TRUE(writer.load());
}

TEST(Atomics, ReturnThePreviousValue) {
    int v = 5;
    EXPECT_EQ(AtomicInc(&v), 5);
    EXPECT_EQ(AtomicDec(&v), 6);
    EXPECT_EQ(AtomicAdd(&v, 10), 5);
    EXPECT_EQ(AtomicSub(&v, 3), 15);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(AtomicCmpxChg(&v, 1, 99), 12);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(AtomicCmpxChg(&v, 12, 99), 12);
    EXPECT_EQ(v, 99);

    int shared = 0;
    std::thread a([&] {
        for (int i = 0; i < 10000; ++i) AtomicInc(&shared);
    });
    std::thread b([&] {
        for (int i = 0; i < 10000; ++i) AtomicInc(&shared);
    });
    a.join();
    b.join();
    EXPECT_EQ(shared, 20000);
}

}  // namespace
