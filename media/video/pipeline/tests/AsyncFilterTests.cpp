#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "media/video/pipeline/AsyncMediaFilter.h"
#include "media/video/pipeline/PipelineUtils.h"
#include "testing/WaitUntil.h"

namespace {

// A downstream that holds the first sample until released.
struct GatedSink : ZQMediaFilter {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false, busy = false;
    std::vector<std::uint64_t> got;
    std::vector<std::thread::id> threads;
    bool processMediaSample(const ZQMediaSample::Ref& s, ZQMediaFilter*) override {
        std::unique_lock<std::mutex> lock(mutex);
        busy = true;
        cv.wait(lock, [&] { return open; });
        got.push_back(s->pts());
        threads.push_back(std::this_thread::get_id());
        return true;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return got.size();
    }
    bool isBusy() {
        std::lock_guard<std::mutex> lock(mutex);
        return busy;
    }
};

ZQMediaSample::Ref sample(std::uint64_t pts) {
    auto s = std::make_shared<ZQMediaSample>();
    s->setPts(pts);
    return s;
}

}  // namespace

TEST(AsyncMediaFilter, WaitingRoomAndDropPolicies) {
    struct Case {
        std::int64_t policy;
        std::int32_t room;
        std::vector<std::uint64_t> expected;  // after S0, which was busy
    };
    const Case cases[] = {{2, 1, {3}}, {1, 1, {3}}, {2, 2, {1, 3}}, {1, 2, {2, 3}}, {3, 1, {1, 2, 3}}};
    for (const auto& c : cases) {
        auto queue = platform::DispatchQueue::createSerial("test.glpreproc");
        auto filter = AsyncMediaFilter::initWithQueue(queue, c.policy, c.room);
        auto sink = std::make_shared<GatedSink>();
        filter->setDownstream(sink);
        filter->processMediaSample(sample(0), nullptr);
        ASSERT_TRUE(orvane::testing::waitUntil([&] { return sink->isBusy(); }));
        for (std::uint64_t pts : {1, 2, 3}) filter->processMediaSample(sample(pts), nullptr);
        sink->release();
        queue->sync([] {});
        std::vector<std::uint64_t> expected{0};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(sink->got, expected) << "policy " << c.policy << " room " << c.room;
        filter->waitAsyncQueueFinish();
    }
    EXPECT_EQ(AsyncMediaFilter::initWithQueue(platform::DispatchQueue::createSerial("q"), 0, 1), nullptr);
}

TEST(AsyncMediaFilter, SynchronousModeDropsTheWaitingOnceAndRunsOnTheCaller) {
    auto queue = platform::DispatchQueue::createSerial("test.sync");
    auto filter = AsyncMediaFilter::initWithQueue(queue, 2, 1);
    auto sink = std::make_shared<GatedSink>();
    sink->open = true;
    // No downstream: samples wait without being handed on.
    filter->processMediaSample(sample(1), nullptr);
    EXPECT_EQ(filter->waitingCount(), 1u);
    filter->setDownstream(sink);
    filter->setSyncMode(true);
    filter->processMediaSample(sample(2), nullptr);
    EXPECT_EQ(filter->waitingCount(), 0u);
    ASSERT_EQ(sink->got, (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(sink->threads[0], std::this_thread::get_id());
    filter->setSyncMode(false);
    filter->processMediaSample(sample(3), nullptr);
    queue->sync([] {});
    EXPECT_EQ(sink->got, (std::vector<std::uint64_t>{2, 3}));
    EXPECT_NE(sink->threads[1], std::this_thread::get_id());
}

TEST(AsyncMediaTimerFilter, DueTicksNeverGoBackAndEmptyQueuePolls) {
    auto queue = platform::DispatchQueue::createSerial("test.timer");
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, std::int64_t>> handed;  // pts, tick at hand-over
    struct Sink : ZQMediaFilter {
        std::function<void(const ZQMediaSample::Ref&)> f;
        bool processMediaSample(const ZQMediaSample::Ref& s, ZQMediaFilter*) override {
            f(s);
            return true;
        }
    };
    auto sink = std::make_shared<Sink>();
    sink->f = [&](const ZQMediaSample::Ref& s) {
        std::lock_guard<std::mutex> lock(mutex);
        handed.emplace_back(s->pts(), std::int64_t(TimerUtils::getTickCount()));
    };
    const std::int64_t base = std::int64_t(TimerUtils::getTickCount());
    // A sample's pts is its due offset from `base`; a due tick of -1 when empty.
    auto filter = AsyncMediaTimerFilter::initWithQueue(
        queue,
        [](const ZQMediaSample::Ref& s, AsyncMediaTimerFilter::Queue& q) {
            q.push_back(s);
            return true;
        },
        [base](AsyncMediaTimerFilter::Queue& q, std::int64_t* due) -> ZQMediaSample::Ref {
            if (q.empty()) return nullptr;
            auto s = q.front();
            q.pop_front();
            *due = base + std::int64_t(s->pts());
            return s;
        });
    filter->setDownstream(sink);
    filter->processMediaSample(sample(60), nullptr);
    filter->processMediaSample(sample(10), nullptr);  // names a tick before the previous one
    ASSERT_TRUE(orvane::testing::waitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return handed.size() == 2;
    }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_GE(handed[0].second, base + 60);
        EXPECT_GE(handed[1].second, handed[0].second);  // delayed to the earlier tick
    }
    // Nothing due: the filter polls and hands the next sample on when it comes.
    filter->processMediaSample(sample(0), nullptr);  // a past tick: at once
    ASSERT_TRUE(orvane::testing::waitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return handed.size() == 3;
    }));
    EXPECT_EQ(filter->sampleCount(), 0u);
    filter->waitAsyncQueueFinish();
    AsyncMediaTimerFilter refusing(queue, nullptr, nullptr);
    EXPECT_FALSE(refusing.processMediaSample(sample(1), nullptr));
}

// A hand-over goes to the stage the hop fed when the sample was queued: the
// owner relinking the hop (camera to screen route) does not divert samples
// already on their way.
TEST(AsyncMediaFilter, QueuedSamplesGoWhereTheHopFedWhenTheyArrived) {
    auto queue = platform::DispatchQueue::createSerial("test.relink");
    auto filter = AsyncMediaFilter::initWithQueue(queue, 3, 2);
    auto first = std::make_shared<GatedSink>();
    auto second = std::make_shared<GatedSink>();
    second->open = true;
    filter->setDownstream(first);
    filter->processMediaSample(sample(0), nullptr);
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return first->isBusy(); }));
    filter->processMediaSample(sample(1), nullptr);
    filter->setDownstream(second);
    filter->processMediaSample(sample(2), nullptr);
    first->release();
    queue->sync([] {});
    EXPECT_EQ(first->got, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(second->got, (std::vector<std::uint64_t>{2}));
    filter->waitAsyncQueueFinish();
}

TEST(AsyncMediaTimerFilter, AScheduledHandOverGoesToTheDownstreamItWasScheduledFor) {
    auto queue = platform::DispatchQueue::createSerial("test.timer.relink");
    auto first = std::make_shared<GatedSink>();
    auto second = std::make_shared<GatedSink>();
    first->open = second->open = true;
    const std::int64_t base = std::int64_t(TimerUtils::getTickCount());
    auto filter = AsyncMediaTimerFilter::initWithQueue(
        queue,
        [](const ZQMediaSample::Ref& s, AsyncMediaTimerFilter::Queue& q) {
            q.push_back(s);
            return true;
        },
        [base](AsyncMediaTimerFilter::Queue& q, std::int64_t* due) -> ZQMediaSample::Ref {
            if (q.empty()) return nullptr;
            auto s = q.front();
            q.pop_front();
            *due = base + 200;
            return s;
        });
    filter->setDownstream(first);
    filter->processMediaSample(sample(7), nullptr);
    filter->setDownstream(second);
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return first->count() + second->count() == 1; }));
    EXPECT_EQ(first->got, (std::vector<std::uint64_t>{7}));
    EXPECT_EQ(second->count(), 0u);
    filter->waitAsyncQueueFinish();
}
