#include "platform/dispatch/DispatchTimer.h"

#include "platform/dispatch/DispatchInternal.h"

namespace platform {

struct DispatchTimer::State : std::enable_shared_from_this<DispatchTimer::State> {
    std::mutex m;
    std::shared_ptr<DispatchQueue> queue;
    DispatchBlock handler;
    DispatchBlock cancelHandler;
    std::chrono::milliseconds interval{0};
    detail::SteadyTime next{};
    bool hasSchedule = false;
    bool resumed = false;
    bool armed = false;  // a deadline entry of this generation is waiting
    bool cancelled = false;
    bool oneShotDone = false;
    bool delivering = false;  // a delivery is queued and has not run yet
    bool missed = false;      // a tick fell due while suspended
    std::uint64_t generation = 0;
    std::uint64_t fired = 0;

    // With m held.
    void armLocked() {
        if (!resumed || cancelled || !hasSchedule || oneShotDone || armed) return;
        armed = true;
        std::weak_ptr<State> weak = weak_from_this();
        std::uint64_t gen = generation;
        detail::scheduleAt(next, [weak, gen] {
            if (auto s = weak.lock()) s->tick(gen);
        });
    }

    void tick(std::uint64_t gen) {
        std::lock_guard<std::mutex> lk(m);
        if (gen != generation || cancelled) return;
        armed = false;
        if (interval.count() > 0) {
            auto now = std::chrono::steady_clock::now();
            do next += interval;
            while (next <= now);
        } else {
            oneShotDone = true;
        }
        if (!resumed) {
            missed = true;  // delivered once on resume(), which also re-arms
            return;
        }
        armLocked();
        queueDeliveryLocked();
    }

    void queueDeliveryLocked() {
        if (delivering) return;  // merge with the tick already waiting
        delivering = true;
        queue->async([self = shared_from_this()] { self->deliver(); });
    }

    void deliver() {
        DispatchBlock h;
        {
            std::lock_guard<std::mutex> lk(m);
            delivering = false;
            if (cancelled) return;
            if (!resumed) {
                missed = true;
                return;
            }
            ++fired;
            h = handler;
        }
        if (h) h();
    }

    void cancel() {
        DispatchBlock ch;
        {
            std::lock_guard<std::mutex> lk(m);
            if (cancelled) return;
            cancelled = true;
            ++generation;
            handler = nullptr;
            ch = std::move(cancelHandler);
            cancelHandler = nullptr;
        }
        if (ch) queue->async(std::move(ch));
    }
};

DispatchTimer::DispatchTimer(std::shared_ptr<DispatchQueue> queue) : state_(std::make_shared<State>()) {
    state_->queue = std::move(queue);
}

std::shared_ptr<DispatchTimer> DispatchTimer::create(std::shared_ptr<DispatchQueue> queue) {
    return std::shared_ptr<DispatchTimer>(new DispatchTimer(std::move(queue)));
}

DispatchTimer::~DispatchTimer() { state_->cancel(); }

void DispatchTimer::setEventHandler(DispatchBlock handler) {
    std::lock_guard<std::mutex> lk(state_->m);
    if (!state_->cancelled) state_->handler = std::move(handler);
}

void DispatchTimer::setCancelHandler(DispatchBlock handler) {
    std::lock_guard<std::mutex> lk(state_->m);
    if (!state_->cancelled) state_->cancelHandler = std::move(handler);
}

void DispatchTimer::schedule(std::chrono::milliseconds delay, std::chrono::milliseconds interval) {
    std::lock_guard<std::mutex> lk(state_->m);
    if (state_->cancelled) return;
    ++state_->generation;  // forget the entry of the previous schedule
    state_->armed = false;
    state_->missed = false;
    state_->oneShotDone = false;
    state_->hasSchedule = true;
    state_->interval = interval;
    state_->next = std::chrono::steady_clock::now() + delay;
    state_->armLocked();
}

void DispatchTimer::resume() {
    std::lock_guard<std::mutex> lk(state_->m);
    if (state_->cancelled || state_->resumed) return;
    state_->resumed = true;
    if (state_->missed) {
        state_->missed = false;
        state_->queueDeliveryLocked();
    }
    state_->armLocked();
}

void DispatchTimer::suspend() {
    std::lock_guard<std::mutex> lk(state_->m);
    state_->resumed = false;
}

void DispatchTimer::cancel() { state_->cancel(); }

bool DispatchTimer::isCancelled() const {
    std::lock_guard<std::mutex> lk(state_->m);
    return state_->cancelled;
}

std::uint64_t DispatchTimer::fireCount() const {
    std::lock_guard<std::mutex> lk(state_->m);
    return state_->fired;
}

}  // namespace platform
