#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "TestSupport.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using test::kBound;

TEST(DispatchQueue, SerialQueueRunsOneBlockAtATimeInSubmissionOrder) {
    auto q = DispatchQueue::createSerial("test.serial.order");
    constexpr int kSubmitters = 4;
    constexpr int kPerSubmitter = 500;
    std::atomic<int> active{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::vector<int>> seen(kSubmitters);  // touched only on q
    DispatchSemaphore done(0);

    std::vector<std::thread> submitters;
    for (int s = 0; s < kSubmitters; ++s) {
        submitters.emplace_back([&, s] {
            for (int i = 0; i < kPerSubmitter; ++i) {
                q->async([&, s, i] {
                    if (active.fetch_add(1) != 0) overlapped = true;
                    seen[s].push_back(i);
                    std::this_thread::yield();
                    active.fetch_sub(1);
                });
            }
        });
    }
    for (auto& t : submitters) t.join();
    q->async([&] { done.signal(); });
    // Thousands of yielding blocks: a sanitizer run on a loaded machine needs
    // far longer than the usual bound. Waiting on is required either way, as
    // the blocks use this frame's vectors.
    ASSERT_TRUE(done.wait(std::chrono::minutes(5)));

    EXPECT_FALSE(overlapped);
    for (int s = 0; s < kSubmitters; ++s) {
        ASSERT_EQ(seen[s].size(), static_cast<size_t>(kPerSubmitter));
        for (int i = 0; i < kPerSubmitter; ++i) ASSERT_EQ(seen[s][i], i) << "submitter " << s;
    }
}

TEST(DispatchQueue, CurrentLabelNamesTheQueueTheCodeRunsOn) {
    auto q = DispatchQueue::createSerial("test.label.serial");
    std::string onSerial, onGlobal, onPlainThread;
    bool serialIsCurrent = false, mainIsCurrentOnSerial = true;
    DispatchSemaphore done(0);
    q->async([&] {
        onSerial = DispatchQueue::currentLabel();
        serialIsCurrent = q->isCurrent();
        mainIsCurrentOnSerial = DispatchQueue::main()->isCurrent();
        done.signal();
    });
    ASSERT_TRUE(done.wait(kBound));
    DispatchQueue::global()->async([&] {
        onGlobal = DispatchQueue::currentLabel();
        done.signal();
    });
    ASSERT_TRUE(done.wait(kBound));
    std::thread([&] { onPlainThread = DispatchQueue::currentLabel(); }).join();

    EXPECT_EQ(onSerial, "test.label.serial");
    EXPECT_TRUE(serialIsCurrent);
    EXPECT_FALSE(mainIsCurrentOnSerial);
    EXPECT_EQ(onGlobal, DispatchQueue::global()->label());
    EXPECT_TRUE(DispatchQueue::isGlobalQueueLabel(onGlobal));
    EXPECT_FALSE(DispatchQueue::isGlobalQueueLabel("test.label.serial"));
    EXPECT_EQ(onPlainThread, "");
    // The test body runs on the main thread, which counts as the main queue.
    EXPECT_EQ(DispatchQueue::currentLabel(), DispatchQueue::kMainQueueLabel);
    EXPECT_FALSE(q->isCurrent());
}

TEST(DispatchQueue, QueueSpecificValueIsVisibleOnlyOnItsQueue) {
    static QueueSpecificKey<std::string> key;
    auto a = DispatchQueue::createSerial("test.specific.a");
    auto b = DispatchQueue::createSerial("test.specific.b");
    a->setSpecific(key, std::optional<std::string>("marker-a"));

    std::optional<std::string> onA, onB, onBInsideA, onPlain, onAAfterRemoval;
    DispatchSemaphore done(0);
    a->async([&] {
        onA = DispatchQueue::getSpecific(key);
        // A nested sync onto b sees b's values, not a's.
        b->sync([&] { onBInsideA = DispatchQueue::getSpecific(key); });
        done.signal();
    });
    ASSERT_TRUE(done.wait(kBound));
    b->async([&] {
        onB = DispatchQueue::getSpecific(key);
        done.signal();
    });
    ASSERT_TRUE(done.wait(kBound));
    std::thread([&] { onPlain = DispatchQueue::getSpecific(key); }).join();
    a->setSpecific(key, std::optional<std::string>());
    a->async([&] {
        onAAfterRemoval = DispatchQueue::getSpecific(key);
        done.signal();
    });
    ASSERT_TRUE(done.wait(kBound));

    EXPECT_EQ(onA, "marker-a");
    EXPECT_EQ(onB, std::nullopt);
    EXPECT_EQ(onBInsideA, std::nullopt);
    EXPECT_EQ(onPlain, std::nullopt);
    EXPECT_EQ(onAAfterRemoval, std::nullopt);
    EXPECT_EQ(a->specific(key), std::nullopt);
}

TEST(DispatchQueue, GlobalQueueRunsBlocksThatWaitOnEachOther) {
    // More mutually waiting blocks than the pool keeps: each can only finish
    // once all have started, so the pool must run them all at once.
    constexpr int kBlocks = 12;
    std::atomic<int> started{0};
    DispatchSemaphore allStarted(0);
    auto group = DispatchGroup::create();
    for (int i = 0; i < kBlocks; ++i) {
        group->async(DispatchQueue::global(), [&] {
            if (started.fetch_add(1) + 1 == kBlocks) {
                for (int j = 0; j < kBlocks; ++j) allStarted.signal();
            }
            allStarted.wait(kBound);
        });
    }
    EXPECT_TRUE(group->wait(kBound));
    EXPECT_EQ(started.load(), kBlocks);
}

TEST(DispatchQueue, ConcurrentQueueRunsBlocksSideBySideAndBarriersAlone) {
    auto q = DispatchQueue::createConcurrent("test.concurrent");
    constexpr int kBefore = 4, kAfter = 4;
    std::atomic<int> active{0}, startedBefore{0}, finishedBefore{0};
    std::atomic<bool> barrierRunning{false}, barrierDone{false};
    std::atomic<bool> barrierOverlapped{false}, laterRanEarly{false};
    std::string barrierLabel;
    DispatchSemaphore allBeforeStarted(0);
    auto group = DispatchGroup::create();

    for (int i = 0; i < kBefore; ++i) {
        group->async(q, [&] {
            ++active;
            // Each waits until all have started: only possible side by side.
            if (++startedBefore == kBefore)
                for (int j = 0; j < kBefore; ++j) allBeforeStarted.signal();
            allBeforeStarted.wait(kBound);
            if (barrierRunning) barrierOverlapped = true;
            ++finishedBefore;
            --active;
        });
    }
    group->enter();
    q->barrierAsync([&] {
        barrierRunning = true;
        if (active.load() != 0 || finishedBefore.load() != kBefore) barrierOverlapped = true;
        barrierLabel = DispatchQueue::currentLabel();
        std::this_thread::yield();
        barrierDone = true;
        barrierRunning = false;
        group->leave();
    });
    for (int i = 0; i < kAfter; ++i)
        group->async(q, [&] {
            if (!barrierDone) laterRanEarly = true;
        });
    ASSERT_TRUE(group->wait(kBound));
    EXPECT_EQ(finishedBefore.load(), kBefore);
    EXPECT_FALSE(barrierOverlapped);
    EXPECT_FALSE(laterRanEarly);
    EXPECT_EQ(barrierLabel, "test.concurrent");

    // barrierSync waits for everything submitted before it.
    std::atomic<int> slow{0};
    for (int i = 0; i < 8; ++i) q->async([&] { ++slow; });
    int seen = -1;
    q->barrierSync([&] { seen = slow.load(); });
    EXPECT_EQ(seen, 8);
}

TEST(DispatchQueue, AfterRunsOnTheQueueNoEarlierThanTheDelay) {
    auto q = DispatchQueue::createSerial("test.after");
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point ranAt;
    std::string label;
    DispatchSemaphore done(0);
    q->after(30ms, [&] {
        ranAt = std::chrono::steady_clock::now();
        label = DispatchQueue::currentLabel();
        done.signal();
    });
    ASSERT_TRUE(done.wait(kBound));
    EXPECT_GE(ranAt - start, 30ms);
    EXPECT_EQ(label, "test.after");
}

TEST(DispatchQueue, PendingBlocksKeepTheirQueueAlive) {
    std::weak_ptr<DispatchQueue> weak;
    DispatchSemaphore gate(0), done(0);
    std::string label;
    {
        auto q = DispatchQueue::createSerial("test.lifetime");
        weak = q;
        q->async([&] { gate.wait(kBound); });
        q->async([&] {
            label = DispatchQueue::current()->label();
            done.signal();
        });
    }
    EXPECT_FALSE(weak.expired());
    gate.signal();
    ASSERT_TRUE(done.wait(kBound));
    EXPECT_EQ(label, "test.lifetime");
}

// ---- main queue -----------------------------------------------------------

TEST(MainQueue, DrainUntilRunsPostedBlocksOnTheMainThread) {
    bool ran = false, onMainThread = false;
    std::string label;
    std::thread([&] {
        DispatchQueue::main()->async([&] {
            onMainThread = DispatchQueue::isMainThread();
            label = DispatchQueue::currentLabel();
            ran = true;
        });
    }).detach();
    ASSERT_TRUE(drainMainQueueUntil([&] { return ran; }, kBound));
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(label, DispatchQueue::kMainQueueLabel);
}

TEST(MainQueue, DrainUntilGivesUpAtItsBoundAndStillRunsBlocks) {
    int ran = 0;
    DispatchQueue::main()->async([&] { ++ran; });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(drainMainQueueUntil([] { return false; }, 50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    EXPECT_EQ(ran, 1);
}

TEST(MainQueue, WakeupHookRunsWhenWorkArrivesOnAnEmptyQueue) {
    drainMainQueue();
    std::atomic<int> wakeups{0};
    setMainQueueWakeup([&] { ++wakeups; });
    DispatchQueue::main()->async([] {});
    DispatchQueue::main()->async([] {});  // queue not empty: no second wake-up
    setMainQueueWakeup(nullptr);
    EXPECT_EQ(wakeups.load(), 1);
    EXPECT_EQ(drainMainQueue(), 2u);
}

TEST(MainQueue, RunMainLoopReturnsAfterStop) {
    std::vector<int> order;
    auto worker = DispatchQueue::createSerial("test.mainloop");
    worker->async([&] {
        DispatchQueue::main()->async([&] { order.push_back(1); });
        DispatchQueue::main()->async([&] {
            order.push_back(2);
            stopMainLoop();
        });
    });
    // A stop after the bound keeps a broken loop from hanging the test.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    DispatchQueue::global()->after(kBound, [finished] {
        if (!*finished) stopMainLoop();
    });
    runMainLoop();  // returns once the second block has run
    *finished = true;
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// ---- groups, semaphores, once ---------------------------------------------

TEST(DispatchGroup, NotifyRunsOnlyAfterTheLastLeave) {
    auto group = DispatchGroup::create();
    auto q = DispatchQueue::createSerial("test.group.notify");
    std::atomic<bool> notified{false};
    std::string notifyLabel;
    DispatchSemaphore done(0);
    for (int i = 0; i < 3; ++i) group->enter();
    group->notify(q, [&] {
        notifyLabel = DispatchQueue::currentLabel();
        notified = true;
        done.signal();
    });
    std::thread([&] { group->leave(); }).join();
    std::thread([&] { group->leave(); }).join();
    q->sync([] {});  // a notify submitted by now would have run before this
    EXPECT_FALSE(notified);
    EXPECT_EQ(group->count(), 1);
    EXPECT_FALSE(group->wait(20ms));

    group->leave();
    ASSERT_TRUE(done.wait(kBound));
    EXPECT_TRUE(group->wait(0ms));
    EXPECT_EQ(notifyLabel, "test.group.notify");
}

TEST(DispatchGroup, NotifyOnAnEmptyGroupRunsAtOnceAndEachNotifyRunsOnce) {
    auto group = DispatchGroup::create();
    auto q = DispatchQueue::createSerial("test.group.empty");
    std::atomic<int> runs{0};
    group->notify(q, [&] { ++runs; });
    q->sync([] {});
    EXPECT_EQ(runs.load(), 1);

    group->enter();
    group->notify(q, [&] { ++runs; });
    group->leave();
    group->enter();
    group->leave();  // second empty transition: the notify must not repeat
    q->sync([] {});
    EXPECT_EQ(runs.load(), 2);
}

TEST(DispatchGroup, WaitSeesWorkSubmittedThroughTheGroup) {
    auto group = DispatchGroup::create();
    std::atomic<int> sum{0};
    auto q = DispatchQueue::createSerial("test.group.async");
    for (int i = 1; i <= 100; ++i) group->async(i % 2 ? q : DispatchQueue::global(), [&, i] { sum += i; });
    ASSERT_TRUE(group->wait(kBound));
    EXPECT_EQ(sum.load(), 5050);
}

TEST(DispatchGroupDeathTest, LeaveWithoutEnterAborts) {
    EXPECT_DEATH(
        {
            DispatchGroup g;
            g.leave();
        },
        "leave\\(\\) without a matching enter");
}

TEST(DispatchSemaphore, CountsSignalsAndTimesOutWhenEmpty) {
    DispatchSemaphore sem(1);
    EXPECT_TRUE(sem.wait(0ms));
    EXPECT_FALSE(sem.wait(20ms));
    sem.signal();
    sem.signal();
    EXPECT_TRUE(sem.wait(0ms));
    EXPECT_TRUE(sem.wait(0ms));
    EXPECT_FALSE(sem.wait(0ms));
}

TEST(DispatchSemaphore, SignalFromAnotherThreadWakesAWaiter) {
    DispatchSemaphore sem(0);
    DispatchQueue::global()->after(10ms, [&] { sem.signal(); });
    EXPECT_TRUE(sem.wait(kBound));
}

TEST(DispatchOnce, RunsExactlyOnceAcrossThreads) {
    OnceToken token;
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { once(token, [&] { ++runs; }); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(runs.load(), 1);
}

}  // namespace
}  // namespace platform
