#pragma once
// A dispatch group counts outstanding work items. notify() runs a block on a
// queue once the count is back to zero; wait() blocks until then or until a
// timeout. A leave() without a matching enter() is a programming error and
// aborts the process with a message.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"

namespace platform {

class DispatchGroup : public std::enable_shared_from_this<DispatchGroup> {
public:
    static std::shared_ptr<DispatchGroup> create() { return std::make_shared<DispatchGroup>(); }

    void enter();
    void leave();

    // Submits the block to the queue as a member of this group (enter before,
    // leave after the block has run). A group owned by a shared_ptr is kept
    // alive by the pending block; any other group must outlive it.
    void async(const std::shared_ptr<DispatchQueue>& queue, DispatchBlock block);

    // Submits the block to the queue when every member has left; at once when
    // the group is empty now. Each notify block runs once.
    void notify(const std::shared_ptr<DispatchQueue>& queue, DispatchBlock block);

    // Waits until the group is empty. Returns false on time-out.
    bool wait(std::chrono::milliseconds timeout);
    void wait();

    // Members currently inside the group.
    long count() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    long count_ = 0;
    std::vector<std::pair<std::shared_ptr<DispatchQueue>, DispatchBlock>> notifications_;
};

}  // namespace platform
