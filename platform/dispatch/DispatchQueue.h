#pragma once
// Serial, main and global concurrent dispatch queues.
//
// Threading model
// - A serial queue runs its blocks one at a time, in submission order, on a
//   worker thread of its own. The thread is started when work arrives and
//   ends after the queue has been idle for a while, so idle queues cost no
//   thread. Pending blocks keep their queue alive.
// - The main queue has no thread: whoever drives the program's event loop
//   drains it (see MainLoop.h). Code running on the process's main thread
//   counts as running on the main queue, as it does for the UI toolkit.
// - The global queues share one elastic pool of threads; blocks submitted to
//   them may run concurrently and in any order.
// - A concurrent queue made with createConcurrent() starts its blocks in
//   submission order on that pool and lets them run side by side, except
//   barrier blocks, which wait for the blocks before them to finish and run
//   alone. On a serial queue a barrier block is an ordinary block; on a
//   global queue it is an ordinary block too.
//
// sync() on a queue the calling thread already holds (the current queue, or
// any serial queue further up a chain of nested sync() calls, or the main
// queue from the main thread) runs the block inline instead of deadlocking.
// This is the documented behaviour, and code may rely on it for "hop onto the
// queue unless already on it".
//
// Labels: every queue has a label; currentLabel() gives the label of the queue
// the caller runs on (log lines print it). The global queues are labelled
// "orvane.root.<priority>-priority"; isGlobalQueueLabel() recognises them.

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace platform {

using DispatchBlock = std::function<void()>;

// A key for values attached to a queue. Keys are compared by identity (their
// address), so a key is usually a static or a member of a long-lived object.
template <class T>
class QueueSpecificKey {
public:
    QueueSpecificKey() = default;
    QueueSpecificKey(const QueueSpecificKey&) = delete;
    QueueSpecificKey& operator=(const QueueSpecificKey&) = delete;
};

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    enum class Kind { Serial, Main, Global, Concurrent };
    enum class Priority { Background, Low, Default, High };

    // A new serial queue with the given label.
    static std::shared_ptr<DispatchQueue> createSerial(std::string label);
    // A new concurrent queue with the given label.
    static std::shared_ptr<DispatchQueue> createConcurrent(std::string label);
    // The process's main queue (label kMainQueueLabel).
    static std::shared_ptr<DispatchQueue> main();
    // One of the shared concurrent queues.
    static std::shared_ptr<DispatchQueue> global(Priority priority = Priority::Default);

    // The queue the calling code runs on: the innermost queue whose block is
    // running on this thread; the main queue on the main thread outside any
    // block; nullptr on any other plain thread.
    static std::shared_ptr<DispatchQueue> current();
    // current()'s label, or "" when the caller runs on no queue.
    static std::string currentLabel();
    static bool isGlobalQueueLabel(std::string_view label);
    // True on the process's main thread (the thread that started the program).
    static bool isMainThread();

    static constexpr std::string_view kMainQueueLabel = "orvane.main-thread";

    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    const std::string& label() const { return label_; }
    Kind kind() const { return kind_; }
    // True when the calling code runs on this queue, or holds it through a
    // chain of sync() calls (for the main queue: runs on the main thread).
    bool isCurrent() const;

    // Submits the block and returns at once.
    void async(DispatchBlock block);
    // Runs the block on this queue and waits for it. For a serial queue the
    // block runs after everything submitted before it. The block runs inline
    // when the caller already holds this queue (see the file comment).
    void sync(DispatchBlock block);
    // Barrier forms of async() and sync() (see the file comment).
    void barrierAsync(DispatchBlock block);
    void barrierSync(DispatchBlock block);
    // Submits the block after the delay (measured on the monotonic clock).
    void after(std::chrono::milliseconds delay, DispatchBlock block);

    // sync() that hands back the block's result.
    template <class F>
    auto syncResult(F&& f) -> decltype(f()) {
        using R = decltype(f());
        if constexpr (std::is_void_v<R>) {
            sync(std::forward<F>(f));
        } else {
            std::optional<R> out;
            sync([&] { out.emplace(f()); });
            return std::move(*out);
        }
    }

    // Queue-specific values. setSpecific with std::nullopt removes the value.
    template <class T>
    void setSpecific(const QueueSpecificKey<T>& key, std::optional<T> value) {
        setSpecificAny(&key, value ? std::any(std::move(*value)) : std::any());
    }
    // The value this queue holds for the key.
    template <class T>
    std::optional<T> specific(const QueueSpecificKey<T>& key) const {
        std::any v = specificAny(&key);
        if (!v.has_value()) return std::nullopt;
        return std::any_cast<T>(v);
    }
    // The value that the queue the caller runs on holds for the key;
    // std::nullopt when the caller runs on no queue or its queue has none.
    template <class T>
    static std::optional<T> getSpecific(const QueueSpecificKey<T>& key) {
        auto q = current();
        if (!q) return std::nullopt;
        return q->specific(key);
    }

    struct Core;  // implementation details, shared with worker threads
    struct ConcurrentCore;

private:
    DispatchQueue(std::string label, Kind kind, Priority priority);
    void submit(DispatchBlock block, bool barrier);
    void syncImpl(DispatchBlock& block, bool barrier);
    void setSpecificAny(const void* key, std::any value);
    std::any specificAny(const void* key) const;

    const std::string label_;
    const Kind kind_;
    const Priority priority_;
    std::shared_ptr<Core> core_;
    std::shared_ptr<ConcurrentCore> concurrent_;
    mutable std::mutex specificsMutex_;
    std::unordered_map<const void*, std::any> specifics_;

    friend struct DispatchQueueAccess;
};

}  // namespace platform
