#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "media/engine/callback/LiveEngineEventCallBacker.h"
#include "testing/WaitUntil.h"

namespace {

using orvane::testing::waitUntil;

std::atomic<int> g_liveCopies{0};

// A notification the callback thread may keep: counts its live copies.
struct SeqEvent : DupMediaEvent<SeqEvent, 2001> {
    explicit SeqEvent(int s) : seq(s) {}
    SeqEvent(const SeqEvent& o) : DupMediaEvent(o), seq(o.seq) { g_liveCopies += 1; }
    ~SeqEvent() override {
        if (isDup != 0) g_liveCopies -= 1;
    }
    int seq;
};

struct QuestionEvent : PlainMediaEvent<3001> {
    uint32_t answer = 0;
};

// The engine's side: records deliveries with the cycle they came in, and can
// hold the callback thread inside a delivery.
class Engine : public ILiveEngineCallBackEventHandler, public ILiveEngineRuntimeInfoNotifier {
public:
    int32_t onTransEvent(IMediaEvent* event) override {
        auto* e = static_cast<SeqEvent*>(event);
        EXPECT_EQ(e->isDup, 1);
        {
            std::lock_guard<std::mutex> lock(mutex);
            delivered.push_back({e->seq, cycles.load()});
        }
        if (e->seq == kBlocker) {
            std::unique_lock<std::mutex> lock(mutex);
            blocked = true;
            cv.wait(lock, [&] { return released; });
        }
        return 0;
    }
    int32_t onTransInvokeSdk(IMediaEvent* event) override {
        static_cast<QuestionEvent*>(event)->answer = 77;
        invokedOn = std::this_thread::get_id();
        return 5;
    }
    void notifyStreamRuntimeInfo(uint32_t) override { cycles += 1; }

    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        cv.notify_all();
    }
    bool isBlocked() {
        std::lock_guard<std::mutex> lock(mutex);
        return blocked;
    }
    std::vector<std::pair<int, int>> deliveries() {
        std::lock_guard<std::mutex> lock(mutex);
        return delivered;
    }

    static constexpr int kBlocker = -1;
    std::atomic<int> cycles{0};
    std::thread::id invokedOn;

private:
    std::mutex mutex;
    std::condition_variable cv;
    bool blocked = false;
    bool released = false;
    std::vector<std::pair<int, int>> delivered;
};

class CallBackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_liveCopies = 0;
        backer = LiveEngineEventCallBacker::instance();
        backer->setZQCallBackEventHandler(&engine);
        backer->setRuntimeInfoNotifier(&engine);
    }
    void TearDown() override {
        engine.release();
        backer->setZQCallBackEventHandler(nullptr);
        backer->setRuntimeInfoNotifier(nullptr);
        LiveEngineEventCallBacker::releaseLiveEngineEventCallBacker();
        EXPECT_EQ(g_liveCopies.load(), 0);  // every copy was released
    }
    void send(int seq) {
        SeqEvent e(seq);
        ASSERT_EQ(backer->notify(&e), 0);
    }

    Engine engine;
    LiveEngineEventCallBacker* backer = nullptr;
};

TEST_F(CallBackerTest, BurstWhileIdleIsDeliveredInOneCycleInOrder) {
    backer->startThread();
    send(Engine::kBlocker);
    ASSERT_TRUE(waitUntil([&] { return engine.isBlocked(); }));
    for (int i = 0; i < 10; ++i) send(i);  // the 120 s interval is not what wakes the thread
    engine.release();
    ASSERT_TRUE(waitUntil([&] { return engine.deliveries().size() == 11; }));
    auto d = engine.deliveries();
    int cycle = d[1].second;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(d[i + 1].first, i);
        EXPECT_EQ(d[i + 1].second, cycle) << "event " << i << " came in another cycle";
    }
    EXPECT_TRUE(waitUntil([&] { return g_liveCopies.load() == 0; }));
    backer->stopThread();
}

TEST_F(CallBackerTest, WithoutHandlerNothingIsQueuedAndQuestionsFail) {
    backer->setZQCallBackEventHandler(nullptr);
    SeqEvent e(1);
    EXPECT_EQ(backer->notify(&e), 0);
    EXPECT_EQ(backer->queuedCount(), 0u);
    EXPECT_EQ(g_liveCopies.load(), 0);
    QuestionEvent q;
    EXPECT_EQ(backer->invoke(&q), -1);
    EXPECT_EQ(q.answer, 0u);
}

TEST_F(CallBackerTest, EventsThatCannotBeKeptAreRefused) {
    QuestionEvent plain;
    EXPECT_EQ(backer->notify(&plain), -1);
    EXPECT_EQ(backer->queuedCount(), 0u);
}

TEST_F(CallBackerTest, QuestionsRunOnTheCallersThread) {
    backer->startThread();
    QuestionEvent q;
    EXPECT_EQ(backer->invoke(&q), 5);
    EXPECT_EQ(q.answer, 77u);
    EXPECT_EQ(engine.invokedOn, std::this_thread::get_id());
    backer->stopThread();
}

TEST_F(CallBackerTest, ActiveDrivesTheStatisticsAndDeActiveStopsThem) {
    backer->startThread();
    backer->active();
    ASSERT_TRUE(waitUntil([&] { return engine.cycles.load() >= 3; }));
    backer->deActive();
    // The wait already running may end once more; after that the idle
    // interval holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    int settled = engine.cycles.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(engine.cycles.load(), settled);
    backer->stopThread();
}

// Events queued behind a delivery that the stop waits for stay queued
// while the thread is stopped and go out, in their order and before later
// ones, in the first cycle after the next start.
TEST_F(CallBackerTest, EventsQueuedAtAStopGoOutAfterTheNextStart) {
    backer->startThread();
    send(Engine::kBlocker);
    ASSERT_TRUE(waitUntil([&] { return engine.isBlocked(); }));
    for (int i = 0; i < 3; ++i) send(i);
    std::thread stopper([&] { backer->stopThread(); });
    ASSERT_TRUE(waitUntil([&] { return backer->isQuit(); }));
    engine.release();
    stopper.join();
    EXPECT_EQ(backer->queuedCount(), 3u);
    EXPECT_EQ(g_liveCopies.load(), 3);
    EXPECT_EQ(engine.deliveries().size(), 1u);

    backer->startThread();
    send(42);          // behind the three: no wake-up of its own
    backer->active();  // as joining media does
    ASSERT_TRUE(waitUntil([&] { return engine.deliveries().size() == 5; }));
    auto d = engine.deliveries();
    EXPECT_EQ(d[0].first, Engine::kBlocker);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d[i + 1].first, i);
    EXPECT_EQ(d[4].first, 42);
    EXPECT_TRUE(waitUntil([&] { return g_liveCopies.load() == 0; }));
    backer->stopThread();
}

TEST_F(CallBackerTest, ReleasingTheInstanceFreesQueuedCopies) {
    send(1);
    send(2);
    EXPECT_EQ(backer->queuedCount(), 2u);
    EXPECT_EQ(g_liveCopies.load(), 2);
    // TearDown releases the instance and checks the copies are gone.
}

}  // namespace
