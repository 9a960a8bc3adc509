#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "effects/foundation/WorkerPool.h"
#include "testing/WaitUntil.h"

using namespace SaffraFilter;
using orvane::testing::waitUntil;

namespace {
// Keeps completions like an effects context does, to be run on the test's
// thread.
class PendingCalls : public WorkerPool::ICallBackCaller {
public:
    void performFunctionInCallerThread(std::function<void()> f) override {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back(std::move(f));
        callerThreads_.push_back(std::this_thread::get_id());
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(mutex_);
        return pending_.size();
    }
    void runAll() {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            now.swap(pending_);
        }
        for (auto& f : now) f();
    }

private:
    std::mutex mutex_;
    std::vector<std::function<void()>> pending_;
    std::vector<std::thread::id> callerThreads_;
};

struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened{open.get_future().share()};
};
}  // namespace

TEST(WorkerPool, JobsRunInOrderAndCallbacksReachTheCallerInOrder) {
    PendingCalls caller;
    std::vector<int> ran, done;
    std::mutex ranMutex;
    const auto testThread = std::this_thread::get_id();
    std::vector<std::thread::id> taskThreads;
    {
        WorkerPool pool(&caller);
        for (int i = 0; i < 3; ++i) {
            pool.enqueue(
                WorkerPool::TaskType0,
                [&done, testThread](void* p) {
                    EXPECT_EQ(std::this_thread::get_id(), testThread);
                    done.push_back(static_cast<int>(reinterpret_cast<intptr_t>(p)));
                },
                reinterpret_cast<void*>(intptr_t(i)),
                [&, i] {
                    std::lock_guard<std::mutex> lock(ranMutex);
                    ran.push_back(i);
                    taskThreads.push_back(std::this_thread::get_id());
                },
                nullptr);
        }
        ASSERT_TRUE(waitUntil([&] { return caller.size() == 3; }));
    }
    caller.runAll();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(done, (std::vector<int>{0, 1, 2}));
    EXPECT_NE(taskThreads[0], testThread);
}

TEST(WorkerPool, StopTasksCancelsQueuedJobsOldestFirstOnTheCallingThread) {
    PendingCalls caller;
    WorkerPool pool(&caller);
    Gate started, release;
    std::atomic<int> runningDone{0};
    pool.enqueue(
        WorkerPool::TaskType0, [&](void*) { runningDone = 1; }, nullptr,
        [&] {
            started.open.set_value();
            release.opened.wait();
        },
        [] { FAIL() << "the running job is not cancelled"; });
    started.opened.wait();
    std::vector<int> cancelled;
    std::vector<std::thread::id> cancelThreads;
    for (int i = 0; i < 3; ++i)
        pool.enqueue(
            WorkerPool::TaskType0, [](void*) { FAIL() << "callback of a cancelled job"; }, nullptr,
            [] { FAIL() << "task of a cancelled job"; },
            [&, i] {
                cancelled.push_back(i);
                cancelThreads.push_back(std::this_thread::get_id());
            });
    pool.stopTasks(WorkerPool::TaskType0);
    EXPECT_EQ(cancelled, (std::vector<int>{0, 1, 2}));
    for (auto id : cancelThreads) EXPECT_EQ(id, std::this_thread::get_id());
    release.open.set_value();
    ASSERT_TRUE(waitUntil([&] { return caller.size() == 1; }));
    caller.runAll();
    EXPECT_EQ(runningDone.load(), 1);

    // The worker still takes new jobs afterwards; the short form completes
    // with a callback that does nothing.
    std::atomic<bool> ranAgain{false};
    pool.enqueue(
        WorkerPool::TaskType0, [&] { ranAgain = true; }, nullptr);
    ASSERT_TRUE(waitUntil([&] { return caller.size() == 1; }));
    EXPECT_TRUE(ranAgain);
    caller.runAll();
}

TEST(WorkerPool, NullCallerRunsTasksWithoutCallbacks) {
    std::atomic<int> tasks{0};
    std::atomic<int> callbacks{0};
    {
        WorkerPool pool(nullptr);
        for (int i = 0; i < 4; ++i)
            pool.enqueue(
                WorkerPool::TaskType1, [&](void*) { ++callbacks; }, nullptr, [&] { ++tasks; }, nullptr);
        ASSERT_TRUE(waitUntil([&] { return tasks == 4; }));
    }
    EXPECT_EQ(callbacks.load(), 0);
}

TEST(WorkerPool, DestructionWaitsForTheRunningTaskAndCancelsTheRest) {
    PendingCalls caller;
    Gate started, release;
    std::atomic<bool> finished{false};
    std::atomic<int> cancels{0};
    auto pool = std::make_unique<WorkerPool>(&caller);
    pool->enqueue(
        WorkerPool::TaskType0, [](void*) {}, nullptr,
        [&] {
            started.open.set_value();
            // Held until the destructor has cancelled the queued job.
            release.opened.wait();
            finished = true;
        },
        nullptr);
    pool->enqueue(
        WorkerPool::TaskType0, [] { FAIL(); },
        [&] {
            ++cancels;
            release.open.set_value();
        });
    started.opened.wait();
    pool.reset();
    EXPECT_TRUE(finished);
    EXPECT_EQ(cancels.load(), 1);
    // The running job's completion was still handed over.
    EXPECT_EQ(caller.size(), 1u);
}

TEST(WorkerPool, SleepAndMutexWrappers) {
    const auto t0 = std::chrono::steady_clock::now();
    WorkerPool::sleep(0);
    WorkerPool::sleep(-5);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));

    CriticalSection cs;
    cs.lock();
    std::atomic<bool> got{true};
    std::thread other([&] { got = cs.trylock(); });
    other.join();
    EXPECT_FALSE(got);
    cs.unlock();
    EXPECT_TRUE(cs.trylock());
    cs.unlock();

    void* handle = MutexCreate();
    MutexLock(handle);
    MutexUnlock(handle);
    MutexDestroy(handle);
    MutexDestroy(nullptr);
}
