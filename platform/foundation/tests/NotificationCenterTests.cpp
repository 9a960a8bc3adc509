#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
constexpr auto kBound = 5000ms;

TEST(NotificationCenter, PostCallsMatchingObserversInOrderOnThePostingThread) {
    NotificationCenter center;
    std::vector<std::string> calls;
    std::thread::id callerThread;
    center.addObserver("login", [&](const Notification& n) {
        calls.push_back("first:" + n.userInfo.value("uid", std::string()));
        callerThread = std::this_thread::get_id();
    });
    center.addObserver("logout", [&](const Notification&) { calls.push_back("logout"); });
    center.addObserver("", [&](const Notification& n) { calls.push_back("any:" + n.name); });
    center.addObserver("login", [&](const Notification& n) {
        calls.push_back("second:" + std::to_string(std::any_cast<int>(n.object)));
    });

    center.post("login", {{"uid", "42"}}, 7);
    EXPECT_EQ(calls, (std::vector<std::string>{"first:42", "any:login", "second:7"}));
    EXPECT_EQ(callerThread, std::this_thread::get_id());
}

TEST(NotificationCenter, ObserverRemovedDuringPostIsNotCalled) {
    NotificationCenter center;
    std::vector<int> calls;
    ObserverToken third;
    center.addObserver("n", [&](const Notification&) {
        calls.push_back(1);
        center.removeObserver(third);
    });
    // The second removes itself: called this time, never again.
    ObserverToken second;
    second = center.addObserver("n", [&](const Notification&) {
        calls.push_back(2);
        center.removeObserver(second);
    });
    third = center.addObserver("n", [&](const Notification&) { calls.push_back(3); });

    center.post("n");
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    center.post("n");
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(center.observerCount(), 1u);
    center.removeObserver(third);  // already gone: no effect
    center.removeObserver(ObserverToken());
}

TEST(NotificationCenter, QueuedDeliveryRunsOnTheObserversQueueUnlessRemovedFirst) {
    NotificationCenter center;
    auto q = DispatchQueue::createSerial("test.nc.observer");
    std::vector<std::string> seen;  // touched only on q
    auto kept = center.addObserver(
        "n",
        [&](const Notification& n) {
            seen.push_back(DispatchQueue::currentLabel() + ":" + n.userInfo["v"].get<std::string>());
        },
        q);
    auto removed = center.addObserver(
        "n", [&](const Notification&) { seen.push_back("removed"); }, q);

    DispatchSemaphore gate(0);
    q->async([&] { gate.wait(kBound); });  // hold the queue so deliveries wait
    center.post("n", {{"v", "a"}});
    center.removeObserver(removed);  // its delivery is queued but has not started
    gate.signal();
    q->sync([] {});
    EXPECT_EQ(seen, (std::vector<std::string>{"test.nc.observer:a"}));
    center.removeObserver(kept);
}

TEST(NotificationCenter, PostOnQueueCallsPlainObserversOnThatQueue) {
    NotificationCenter center;
    auto q = DispatchQueue::createSerial("test.nc.post");
    std::string label;
    DispatchSemaphore done(0);
    center.addObserver("n", [&](const Notification&) {
        label = DispatchQueue::currentLabel();
        done.signal();
    });
    center.postOnQueue(q, Notification{"n", {}, {}});
    ASSERT_TRUE(done.wait(kBound));
    EXPECT_EQ(label, "test.nc.post");
}

TEST(NotificationCenter, MainQueueObserversRunWhenTheMainQueueDrains) {
    NotificationCenter center;
    bool onMain = false;
    center.addObserver(
        "n", [&](const Notification&) { onMain = DispatchQueue::isMainThread(); }, DispatchQueue::main());
    std::thread([&] { center.post("n"); }).join();
    EXPECT_TRUE(drainMainQueueUntil([&] { return onMain; }, kBound));
}

TEST(NotificationCenter, ConcurrentPostingAndRegistrationLosesNothing) {
    NotificationCenter center;
    std::atomic<int> count{0};
    center.addObserver("n", [&](const Notification&) { ++count; });
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop) {
            auto t = center.addObserver("n", [](const Notification&) {});
            center.removeObserver(t);
        }
    });
    std::vector<std::thread> posters;
    for (int i = 0; i < 4; ++i)
        posters.emplace_back([&] {
            for (int j = 0; j < 1000; ++j) center.post("n");
        });
    for (auto& t : posters) t.join();
    stop = true;
    churn.join();
    EXPECT_EQ(count.load(), 4000);
    EXPECT_EQ(center.observerCount(), 1u);
}

TEST(NotificationCenter, ScopedObserverRemovesItsRegistration) {
    NotificationCenter center;
    int calls = 0;
    {
        ScopedObserver scoped(center, center.addObserver("n", [&](const Notification&) { ++calls; }));
        center.post("n");
        ScopedObserver moved = std::move(scoped);
        center.post("n");
    }
    center.post("n");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(center.observerCount(), 0u);
}

}  // namespace
}  // namespace platform
