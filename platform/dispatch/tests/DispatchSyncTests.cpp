#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "TestSupport.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using test::finishesWithin;
using test::kBound;

TEST(DispatchSync, WaitsForEarlierBlocksAndRunsBeforeLaterOnes) {
    auto q = DispatchQueue::createSerial("test.sync.order");
    std::vector<int> order;  // touched only while holding q
    DispatchSemaphore gate(0);
    q->async([&] { gate.wait(kBound); });
    for (int i = 0; i < 10; ++i) q->async([&, i] { order.push_back(i); });
    std::thread([&] { gate.signal(); }).detach();
    bool heldInside = false;
    q->sync([&] {
        order.push_back(100);
        heldInside = q->isCurrent() && DispatchQueue::currentLabel() == "test.sync.order";
    });
    std::vector<int> expected{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 100};
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(heldInside);
    EXPECT_EQ(q->syncResult([&] { return order.size(); }), 11u);
}

TEST(DispatchSync, SyncOntoTheCurrentQueueRunsInline) {
    auto q = DispatchQueue::createSerial("test.sync.self");
    std::vector<int> order;
    EXPECT_TRUE(finishesWithin(
        [&] {
            q->sync([&] {
                order.push_back(1);
                q->sync([&] { order.push_back(2); });
                order.push_back(3);
            });
        },
        kBound));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(DispatchSync, SyncBackOntoAQueueHeldFurtherUpTheChainRunsInline) {
    auto a = DispatchQueue::createSerial("test.sync.chain.a");
    auto b = DispatchQueue::createSerial("test.sync.chain.b");
    std::string innermost;
    bool aHeldInB = false;
    EXPECT_TRUE(finishesWithin(
        [&] {
            DispatchSemaphore done(0);
            a->async([&] {
                b->sync([&] {
                    aHeldInB = a->isCurrent();
                    a->sync([&] { innermost = DispatchQueue::currentLabel(); });
                });
                done.signal();
            });
            done.wait();
        },
        kBound));
    EXPECT_TRUE(aHeldInB);
    EXPECT_EQ(innermost, "test.sync.chain.a");
}

TEST(DispatchSync, SyncKeepsTheQueueExclusive) {
    // Blocks submitted with async and sync from several threads never overlap.
    auto q = DispatchQueue::createSerial("test.sync.exclusive");
    std::atomic<int> active{0};
    std::atomic<bool> overlapped{false};
    auto body = [&] {
        if (active.fetch_add(1) != 0) overlapped = true;
        std::this_thread::yield();
        active.fetch_sub(1);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if ((i + t) % 2)
                    q->sync(body);
                else
                    q->async(body);
            }
        });
    }
    for (auto& t : threads) t.join();
    q->sync([] {});
    EXPECT_FALSE(overlapped);
}

TEST(DispatchSync, SyncOntoTheMainQueueFromAWorkerRunsWhenTheMainThreadDrains) {
    std::atomic<bool> workerDone{false};
    bool ranOnMain = false;
    std::thread worker([&] {
        DispatchQueue::main()->sync([&] { ranOnMain = DispatchQueue::isMainThread(); });
        workerDone = true;
    });
    EXPECT_TRUE(drainMainQueueUntil([&] { return workerDone.load(); }, kBound));
    worker.join();
    EXPECT_TRUE(ranOnMain);
    // From the main thread itself it runs inline.
    int inlineRuns = 0;
    DispatchQueue::main()->sync([&] { ++inlineRuns; });
    EXPECT_EQ(inlineRuns, 1);
}

TEST(DispatchSync, SyncOnAGlobalQueueRunsAndReturnsTheResult) {
    auto label =
        DispatchQueue::global(DispatchQueue::Priority::High)->syncResult([] { return DispatchQueue::currentLabel(); });
    EXPECT_EQ(label, DispatchQueue::global(DispatchQueue::Priority::High)->label());
}

}  // namespace
}  // namespace platform

namespace exit_handler {
std::atomic<int> ran{0};
void syncFromExitHandler() {
    auto q = platform::DispatchQueue::createSerial("test.sync.at-exit");
    q->sync([] { ran = 1; });
    platform::DispatchQueue::main()->sync([] { ran = ran + 1; });
    // Exit status tells the parent that both blocks ran.
    std::_Exit(ran == 2 ? 7 : 1);
}
}  // namespace exit_handler

// Exit handlers run after the exiting thread's thread-local objects are gone;
// logging flushes from such handlers must still be able to sync().
TEST(DispatchSyncDeathTest, SyncWorksFromAnExitHandler) {
    EXPECT_EXIT(
        {
            // Use the thread's bookkeeping first, so that it holds memory.
            platform::DispatchQueue::createSerial("test.sync.before-exit")->sync([] {});
            std::atexit(exit_handler::syncFromExitHandler);
            std::exit(0);
        },
        ::testing::ExitedWithCode(7), "");
}
