#pragma once
// In-process notifications by name.
//
// Observers register a block for a name (an empty name observes every
// notification) and, optionally, a queue. post() calls every matching
// observer in registration order: observers without a queue are called on
// the posting thread before post() returns; observers with a queue get the
// call submitted to that queue. The list is read under a lock and the calls
// are made after it is released, so observers may add or remove observers
// (themselves included) while a notification is delivered. An observer
// removed before its call has started is never called afterwards, also for
// calls already submitted to its queue.
//
// removeObserver() does not wait for a call that is running on another thread.

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/dispatch/DispatchQueue.h"

namespace platform {

struct Notification {
    std::string name;
    // The sender or any value the poster attaches (empty when none).
    std::any object;
    nlohmann::json userInfo = nlohmann::json::object();
};

// Identifies one registration; default-constructed tokens are invalid.
class ObserverToken {
public:
    ObserverToken() = default;
    bool valid() const { return id_ != 0; }
    std::uint64_t id() const { return id_; }
    friend bool operator==(const ObserverToken&, const ObserverToken&) = default;

private:
    friend class NotificationCenter;
    explicit ObserverToken(std::uint64_t id) : id_(id) {}
    std::uint64_t id_ = 0;
};

class NotificationCenter {
public:
    using Block = std::function<void(const Notification&)>;

    // The process-wide center.
    static NotificationCenter& defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    ObserverToken addObserver(std::string name, Block block, std::shared_ptr<DispatchQueue> queue = nullptr);
    // Removing an unknown or already removed token does nothing.
    void removeObserver(const ObserverToken& token);

    void post(const Notification& notification);
    void post(std::string name, nlohmann::json userInfo = nlohmann::json::object(), std::any object = {});
    // Submits the whole post to the queue (observers without a queue of their
    // own are then called on that queue). The center must outlive the post.
    void postOnQueue(const std::shared_ptr<DispatchQueue>& queue, Notification notification);

    std::size_t observerCount() const;

private:
    struct Observer {
        std::uint64_t id;
        std::string name;
        Block block;
        std::shared_ptr<DispatchQueue> queue;
        std::atomic<bool> removed{false};
    };
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Observer>> observers_;
    std::uint64_t nextId_ = 1;
};

// Removes its registration when destroyed.
class ScopedObserver {
public:
    ScopedObserver() = default;
    ScopedObserver(NotificationCenter& center, ObserverToken token) : center_(&center), token_(token) {}
    ScopedObserver(ScopedObserver&& o) noexcept : center_(o.center_), token_(o.token_) { o.center_ = nullptr; }
    ScopedObserver& operator=(ScopedObserver&& o) noexcept {
        if (this != &o) {
            reset();
            center_ = o.center_;
            token_ = o.token_;
            o.center_ = nullptr;
        }
        return *this;
    }
    ~ScopedObserver() { reset(); }
    void reset() {
        if (center_) center_->removeObserver(token_);
        center_ = nullptr;
    }
    const ObserverToken& token() const { return token_; }

private:
    NotificationCenter* center_ = nullptr;
    ObserverToken token_;
};

}  // namespace platform
