#include "platform/dispatch/DispatchGroup.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

void DispatchGroup::enter() {
    std::lock_guard<std::mutex> lk(mutex_);
    ++count_;
}

void DispatchGroup::leave() {
    std::vector<std::pair<std::shared_ptr<DispatchQueue>, DispatchBlock>> ready;
    {
        std::lock_guard<std::mutex> lk(mutex_);
        if (count_ <= 0) {
            std::fprintf(stderr, "DispatchGroup: leave() without a matching enter()\n");
            std::abort();
        }
        if (--count_ == 0) {
            ready.swap(notifications_);
            cv_.notify_all();
        }
    }
    for (auto& [queue, block] : ready) queue->async(std::move(block));
}

void DispatchGroup::async(const std::shared_ptr<DispatchQueue>& queue, DispatchBlock block) {
    enter();
    queue->async([this, keep = weak_from_this().lock(), block = std::move(block)] {
        block();
        leave();
    });
}

void DispatchGroup::notify(const std::shared_ptr<DispatchQueue>& queue, DispatchBlock block) {
    {
        std::lock_guard<std::mutex> lk(mutex_);
        if (count_ != 0) {
            notifications_.emplace_back(queue, std::move(block));
            return;
        }
    }
    queue->async(std::move(block));
}

bool DispatchGroup::wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lk(mutex_);
    return cv_.wait_for(lk, timeout, [&] { return count_ == 0; });
}

void DispatchGroup::wait() {
    std::unique_lock<std::mutex> lk(mutex_);
    cv_.wait(lk, [&] { return count_ == 0; });
}

long DispatchGroup::count() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return count_;
}

}  // namespace platform
