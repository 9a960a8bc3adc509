#pragma once
// Filters that move samples from the caller's thread onto a queue of their
// owner's choosing.
//
// AsyncMediaFilter hands every sample to its downstream on the context queue,
// one at a time, with a bounded waiting room: when it is full, policy 1
// drops the oldest waiting sample and policy 2 the newest (any other
// non-zero policy drops nothing). A synchronous mode bypasses the queue.
//
// AsyncMediaTimerFilter keeps samples in an order its enqueue policy decides
// and hands each on at the tick its dequeue policy names (never before the
// previous one's), polling every checkCycle ms while nothing is due.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "media/video/pipeline/ZQMediaFilter.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSemaphore.h"

class AsyncMediaFilter : public ZQMediaFilter,
                         public ZQDownstreamLink,
                         public std::enable_shared_from_this<AsyncMediaFilter> {
public:
    // Null for policy 0.
    static std::shared_ptr<AsyncMediaFilter> initWithQueue(std::shared_ptr<platform::DispatchQueue> queue,
                                                           std::int64_t policyType, std::int32_t maxTo);
    AsyncMediaFilter(std::shared_ptr<platform::DispatchQueue> queue, std::int64_t policyType, std::int32_t maxTo);
    ~AsyncMediaFilter() override;

    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) override;
    // Waits (up to 5 s) for a hand-over in progress to end.
    void waitAsyncQueueFinish();

    bool syncMode() const { return syncMode_; }
    void setSyncMode(bool v) { syncMode_ = v; }
    std::size_t waitingCount();

private:
    void handOver(const std::weak_ptr<ZQMediaFilter>& target);

    platform::DispatchSemaphore semaphore_{1};
    std::atomic<bool> syncMode_{false};
    bool lastTimeIsSyncMode_ = false;
    const std::int32_t maxSamplesInQueue_;
    std::shared_ptr<platform::DispatchQueue> contextQueue_;
    const std::int64_t policyType_;
    std::mutex mutex_;
    std::deque<ZQMediaSample::Ref> sampleQueue_;
};

class AsyncMediaTimerFilter : public ZQMediaFilter,
                              public ZQDownstreamLink,
                              public std::enable_shared_from_this<AsyncMediaTimerFilter> {
public:
    using Queue = std::deque<ZQMediaSample::Ref>;
    using EnquePolicy = std::function<bool(const ZQMediaSample::Ref&, Queue&)>;
    // Returns the next sample (or null) and writes its due tick (-1: none due).
    using DequePolicy = std::function<ZQMediaSample::Ref(Queue&, std::int64_t*)>;

    static std::shared_ptr<AsyncMediaTimerFilter> initWithQueue(std::shared_ptr<platform::DispatchQueue> queue,
                                                                EnquePolicy enque, DequePolicy deque);
    AsyncMediaTimerFilter(std::shared_ptr<platform::DispatchQueue> queue, EnquePolicy enque, DequePolicy deque);

    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) override;
    void waitAsyncQueueFinish();
    std::uint64_t sampleCount() const { return count_; }
    std::int64_t checkCycle() const { return checkCycle_; }
    void setCheckCycle(std::int64_t ms) { checkCycle_ = ms; }

private:
    bool dispatchIfPossible(bool force);
    void doDispatch(const ZQMediaSample::Ref& sample, std::int64_t delayMs);
    void checkPeriodically();

    bool processing_ = false;
    std::atomic<std::int64_t> checkCycle_{20};
    EnquePolicy enquePolicy_;
    DequePolicy dequePolicy_;
    std::shared_ptr<platform::DispatchQueue> contextQueue_;
    Queue sampleQueue_;
    std::atomic<std::uint64_t> count_{0};
    std::int64_t lastDispatchTickCount_ = 0;
    std::int64_t lastDispatchTime_ = 0;
    std::recursive_mutex dispatchLock_;
};
