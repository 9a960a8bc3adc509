#include "media/video/pipeline/AsyncMediaFilter.h"

#include <algorithm>
#include <chrono>

#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/ZQVideolibLoger.h"

using namespace std::chrono_literals;

std::shared_ptr<AsyncMediaFilter> AsyncMediaFilter::initWithQueue(std::shared_ptr<platform::DispatchQueue> queue,
                                                                  std::int64_t policyType, std::int32_t maxTo) {
    if (policyType == 0) return nullptr;
    return std::make_shared<AsyncMediaFilter>(std::move(queue), policyType, maxTo);
}

AsyncMediaFilter::AsyncMediaFilter(std::shared_ptr<platform::DispatchQueue> queue, std::int64_t policyType,
                                   std::int32_t maxTo)
    : maxSamplesInQueue_(maxTo), contextQueue_(std::move(queue)), policyType_(policyType) {}

AsyncMediaFilter::~AsyncMediaFilter() { ZQV_INFO(""); }

std::size_t AsyncMediaFilter::waitingCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sampleQueue_.size();
}

bool AsyncMediaFilter::processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter*) {
    if (syncMode_) {
        if (!lastTimeIsSyncMode_) {
            // Waits behind a hand-over in progress; the waiting samples go.
            contextQueue_->sync([this] {
                std::lock_guard<std::mutex> lock(mutex_);
                sampleQueue_.clear();
            });
        }
        passDownstream(sample, this);
        lastTimeIsSyncMode_ = true;
        return true;
    }
    lastTimeIsSyncMode_ = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::uint32_t(sampleQueue_.size()) >= std::uint32_t(maxSamplesInQueue_) && !sampleQueue_.empty()) {
            if (policyType_ == 2)
                sampleQueue_.pop_back();
            else if (policyType_ == 1)
                sampleQueue_.pop_front();
        }
        sampleQueue_.push_back(sample);
    }
    // The hand-over goes to the stage fed now: relinking the hop (camera to
    // screen route and back) does not divert samples already on their way.
    auto target = downstream();
    if (!target) return true;
    auto self = shared_from_this();
    std::weak_ptr<ZQMediaFilter> weakTarget = target;
    contextQueue_->async([self, weakTarget] { self->handOver(weakTarget); });
    return true;
}

void AsyncMediaFilter::handOver(const std::weak_ptr<ZQMediaFilter>& target) {
    ZQMediaSample::Ref sample;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!sampleQueue_.empty()) {
            sample = sampleQueue_.front();
            sampleQueue_.pop_front();
        }
    }
    if (!semaphore_.wait(5000ms)) {
        ZQV_ERROR("dispatch semaphore wait too long");
        return;
    }
    if (sample) {
        if (auto d = target.lock()) d->processMediaSample(sample, this);
    }
    semaphore_.signal();
}

void AsyncMediaFilter::waitAsyncQueueFinish() {
    if (contextQueue_->isCurrent()) return;
    if (!semaphore_.wait(5000ms)) {
        ZQV_INFO("dispatch semaphore wait too long");
        return;
    }
    semaphore_.signal();
}

// ---- timer filter ------------------------------------------------------------

std::shared_ptr<AsyncMediaTimerFilter> AsyncMediaTimerFilter::initWithQueue(
    std::shared_ptr<platform::DispatchQueue> queue, EnquePolicy enque, DequePolicy deque) {
    return std::make_shared<AsyncMediaTimerFilter>(std::move(queue), std::move(enque), std::move(deque));
}

AsyncMediaTimerFilter::AsyncMediaTimerFilter(std::shared_ptr<platform::DispatchQueue> queue, EnquePolicy enque,
                                             DequePolicy deque)
    : enquePolicy_(std::move(enque)), dequePolicy_(std::move(deque)), contextQueue_(std::move(queue)) {}

bool AsyncMediaTimerFilter::processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter*) {
    if (!enquePolicy_ || !dequePolicy_) return false;
    std::lock_guard<std::recursive_mutex> lock(dispatchLock_);
    enquePolicy_(sample, sampleQueue_);
    count_ = sampleQueue_.size();
    if (dispatchIfPossible(false)) processing_ = true;
    return true;
}

bool AsyncMediaTimerFilter::dispatchIfPossible(bool force) {
    if (!force && processing_) return false;
    std::int64_t due = -1;
    auto sample = dequePolicy_(sampleQueue_, &due);
    count_ = sampleQueue_.size();
    if (!sample || due == -1) return false;
    const std::int64_t now = std::int64_t(TimerUtils::getTickCount());
    if (lastDispatchTickCount_ != 0) due = std::max({due, lastDispatchTickCount_, now});
    const std::int64_t delay = std::max<std::int64_t>(due - now, 0);
    lastDispatchTickCount_ = due;
    lastDispatchTime_ = now + delay;
    doDispatch(sample, delay);
    return true;
}

void AsyncMediaTimerFilter::doDispatch(const ZQMediaSample::Ref& sample, std::int64_t delayMs) {
    // Delivered to the stage fed when the hand-over was scheduled.
    auto target = downstream();
    if (!target) return;
    std::weak_ptr<ZQMediaFilter> weakTarget = target;
    auto self = shared_from_this();
    contextQueue_->after(std::chrono::milliseconds(delayMs), [self, sample, weakTarget] {
        if (auto d = weakTarget.lock()) d->processMediaSample(sample, self.get());
        std::lock_guard<std::recursive_mutex> lock(self->dispatchLock_);
        if (!self->dispatchIfPossible(true)) {
            self->processing_ = false;
            self->checkPeriodically();
        }
    });
}

void AsyncMediaTimerFilter::checkPeriodically() {
    // A filter its owner has let go of stops polling.
    std::weak_ptr<AsyncMediaTimerFilter> weak = weak_from_this();
    contextQueue_->after(std::chrono::milliseconds(checkCycle_.load()), [weak] {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard<std::recursive_mutex> lock(self->dispatchLock_);
        if (self->dispatchIfPossible(false)) {
            self->processing_ = true;
        } else if (!self->processing_) {
            self->checkPeriodically();
        }
    });
}

void AsyncMediaTimerFilter::waitAsyncQueueFinish() {
    contextQueue_->barrierSync([] {});
    ZQV_INFO("wait for _context Queue finish");
}
