#include "platform/dispatch/DispatchQueue.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <thread>
#include <vector>

#include "platform/dispatch/DispatchInternal.h"
#include "platform/dispatch/MainLoop.h"

namespace platform {

namespace {

// Queues the calling thread holds, innermost last: the queue whose block it
// runs, plus the queues it entered through nested sync() calls. Kept trivially
// destructible on purpose: exit handlers of the main thread may still call
// sync() after the thread's non-trivial thread_local objects are gone.
struct HeldStack {
    static constexpr size_t kMaxDepth = 256;
    DispatchQueue* items[kMaxDepth];
    size_t depth;
    bool empty() const { return depth == 0; }
    DispatchQueue* back() const { return items[depth - 1]; }
    DispatchQueue* const* begin() const { return items; }
    DispatchQueue* const* end() const { return items + depth; }
};
thread_local HeldStack tlsHeld{};

struct HeldScope {
    explicit HeldScope(DispatchQueue* q) {
        if (tlsHeld.depth == HeldStack::kMaxDepth) {
            std::fprintf(stderr, "dispatch: sync() nested deeper than %zu queues\n", HeldStack::kMaxDepth);
            std::abort();
        }
        tlsHeld.items[tlsHeld.depth++] = q;
    }
    ~HeldScope() { --tlsHeld.depth; }
    HeldScope(const HeldScope&) = delete;
    HeldScope& operator=(const HeldScope&) = delete;
};

bool threadHolds(const DispatchQueue* q) { return std::find(tlsHeld.begin(), tlsHeld.end(), q) != tlsHeld.end(); }

constexpr auto kSerialIdleExit = std::chrono::seconds(2);
constexpr auto kPoolIdleExit = std::chrono::seconds(5);

// Waits for one sync() block that runs on another thread.
struct Completion {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    void finish() {
        std::lock_guard<std::mutex> lk(m);
        done = true;
        cv.notify_all();
    }
    void await() {
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [&] { return done; });
    }
};

struct Item {
    DispatchBlock block;
    std::shared_ptr<DispatchQueue> queue;  // keeps the queue alive while pending
};

// ---- global pool ---------------------------------------------------------

// An elastic pool: a few threads are kept; when every thread is busy and work
// is waiting, another thread is started (blocks that wait on each other must
// not starve the pool), and extra threads end when idle.
class Pool {
public:
    static Pool& instance() {
        static Pool* pool = new Pool();  // never destroyed: threads outlive statics
        return *pool;
    }

    void submit(Item item) {
        std::unique_lock<std::mutex> lk(m_);
        items_.push_back(std::move(item));
        // Idle threads count as idle until they wake, so compare with the
        // queued work rather than asking whether any thread is idle.
        if (items_.size() > static_cast<std::size_t>(idle_) && threads_ < kMaxThreads) {
            ++threads_;
            std::thread([this] { run(); }).detach();
        }
        if (idle_ > 0) cv_.notify_one();
    }

private:
    static constexpr int kKeepThreads = 4;
    static constexpr int kMaxThreads = 128;

    void run() {
        detail::setThreadName("orvane.pool");
        std::unique_lock<std::mutex> lk(m_);
        for (;;) {
            if (items_.empty()) {
                ++idle_;
                bool got = cv_.wait_for(lk, kPoolIdleExit, [&] { return !items_.empty(); });
                --idle_;
                if (!got && threads_ > kKeepThreads) {
                    --threads_;
                    return;
                }
                if (!got) continue;
            }
            Item item = std::move(items_.front());
            items_.pop_front();
            lk.unlock();
            {
                HeldScope held(item.queue.get());
                item.block();
            }
            item = Item{};
            lk.lock();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Item> items_;
    int threads_ = 0;
    int idle_ = 0;
};

// ---- main queue state ----------------------------------------------------

struct MainState {
    std::mutex m;
    std::condition_variable cv;
    std::deque<Item> items;
    std::function<void()> wakeup;
    bool stopRequested = false;

    static MainState& instance() {
        static MainState* s = new MainState();
        return *s;
    }
};

// ---- deadline thread -----------------------------------------------------

class DeadlineThread {
public:
    static DeadlineThread& instance() {
        static DeadlineThread* t = new DeadlineThread();
        return *t;
    }

    void schedule(detail::SteadyTime when, std::function<void()> fn) {
        std::lock_guard<std::mutex> lk(m_);
        bool earliest = entries_.empty() || when < entries_.begin()->first;
        entries_.emplace(when, std::move(fn));
        if (!started_) {
            started_ = true;
            std::thread([this] { run(); }).detach();
        } else if (earliest) {
            cv_.notify_one();
        }
    }

private:
    void run() {
        detail::setThreadName("orvane.timers");
        std::unique_lock<std::mutex> lk(m_);
        for (;;) {
            if (entries_.empty()) {
                cv_.wait(lk);
                continue;
            }
            auto first = entries_.begin()->first;
            if (std::chrono::steady_clock::now() < first) {
                cv_.wait_until(lk, first);
                continue;
            }
            auto fn = std::move(entries_.begin()->second);
            entries_.erase(entries_.begin());
            lk.unlock();
            fn();
            fn = nullptr;
            lk.lock();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::multimap<detail::SteadyTime, std::function<void()>> entries_;
    bool started_ = false;
};

}  // namespace

namespace detail {

void scheduleAt(SteadyTime when, std::function<void()> fn) { DeadlineThread::instance().schedule(when, std::move(fn)); }

void setThreadName(const std::string& name) {
    std::string cut = name.substr(0, 15);
    pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace detail

// ---- serial queue core ---------------------------------------------------

struct DispatchQueue::Core {
    std::mutex m;
    std::condition_variable cv;
    std::deque<Item> items;
    bool threadRunning = false;
    std::string label;

    void submit(Item item, const std::shared_ptr<Core>& self) {
        std::lock_guard<std::mutex> lk(m);
        items.push_back(std::move(item));
        if (!threadRunning) {
            threadRunning = true;
            std::thread([self] { self->run(); }).detach();
        } else {
            cv.notify_one();
        }
    }

    void run() {
        detail::setThreadName(label);
        std::unique_lock<std::mutex> lk(m);
        for (;;) {
            if (items.empty()) {
                if (!cv.wait_for(lk, kSerialIdleExit, [&] { return !items.empty(); })) {
                    threadRunning = false;
                    return;
                }
            }
            Item item = std::move(items.front());
            items.pop_front();
            lk.unlock();
            {
                HeldScope held(item.queue.get());
                item.block();
            }
            // Dropping the item may drop the last reference to the queue;
            // that only releases the public object, this thread keeps Core.
            item = Item{};
            lk.lock();
        }
    }
};

// ---- concurrent queue core -----------------------------------------------

struct DispatchQueue::ConcurrentCore : std::enable_shared_from_this<DispatchQueue::ConcurrentCore> {
    struct Entry {
        Item item;
        bool barrier;
    };
    std::mutex m;
    std::deque<Entry> entries;
    int running = 0;
    bool barrierRunning = false;

    void submit(Item item, bool barrier) {
        std::lock_guard<std::mutex> lk(m);
        entries.push_back(Entry{std::move(item), barrier});
        pumpLocked();
    }

    // Starts every entry that may start now, in order.
    void pumpLocked() {
        while (!entries.empty() && !barrierRunning) {
            bool barrier = entries.front().barrier;
            if (barrier && running > 0) return;
            Item item = std::move(entries.front().item);
            entries.pop_front();
            if (barrier)
                barrierRunning = true;
            else
                ++running;
            auto self = shared_from_this();
            auto queue = item.queue;
            Pool::instance().submit(Item{[self, barrier, block = std::move(item.block)] {
                                             block();
                                             self->finished(barrier);
                                         },
                                         std::move(queue)});
        }
    }

    void finished(bool barrier) {
        std::lock_guard<std::mutex> lk(m);
        if (barrier)
            barrierRunning = false;
        else
            --running;
        pumpLocked();
    }
};

DispatchQueue::DispatchQueue(std::string label, Kind kind, Priority priority)
    : label_(std::move(label)), kind_(kind), priority_(priority) {
    if (kind_ == Kind::Serial) {
        core_ = std::make_shared<Core>();
        core_->label = label_;
    } else if (kind_ == Kind::Concurrent) {
        concurrent_ = std::make_shared<ConcurrentCore>();
    }
}

DispatchQueue::~DispatchQueue() = default;

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(std::string label) {
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(std::move(label), Kind::Serial, Priority::Default));
}

std::shared_ptr<DispatchQueue> DispatchQueue::createConcurrent(std::string label) {
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(std::move(label), Kind::Concurrent, Priority::Default));
}

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
    static std::shared_ptr<DispatchQueue>* q =
        new std::shared_ptr<DispatchQueue>(new DispatchQueue(std::string(kMainQueueLabel), Kind::Main, Priority::High));
    return *q;
}

std::shared_ptr<DispatchQueue> DispatchQueue::global(Priority priority) {
    static std::shared_ptr<DispatchQueue>* qs = [] {
        auto* a = new std::shared_ptr<DispatchQueue>[4];
        const char* names[4] = {"orvane.root.background-priority", "orvane.root.low-priority",
                                "orvane.root.default-priority", "orvane.root.high-priority"};
        for (int i = 0; i < 4; ++i)
            a[i] = std::shared_ptr<DispatchQueue>(new DispatchQueue(names[i], Kind::Global, static_cast<Priority>(i)));
        return a;
    }();
    return qs[static_cast<int>(priority)];
}

bool DispatchQueue::isGlobalQueueLabel(std::string_view label) {
    return label.starts_with("orvane.root.") && label.ends_with("-priority");
}

bool DispatchQueue::isMainThread() { return gettid() == getpid(); }

std::shared_ptr<DispatchQueue> DispatchQueue::current() {
    if (!tlsHeld.empty()) return tlsHeld.back()->shared_from_this();
    if (isMainThread()) return main();
    return nullptr;
}

std::string DispatchQueue::currentLabel() {
    if (!tlsHeld.empty()) return tlsHeld.back()->label();
    if (isMainThread()) return std::string(kMainQueueLabel);
    return {};
}

bool DispatchQueue::isCurrent() const {
    if (threadHolds(this)) return true;
    return kind_ == Kind::Main && isMainThread();
}

void DispatchQueue::async(DispatchBlock block) { submit(std::move(block), false); }
void DispatchQueue::barrierAsync(DispatchBlock block) { submit(std::move(block), true); }
void DispatchQueue::sync(DispatchBlock block) { syncImpl(block, false); }
void DispatchQueue::barrierSync(DispatchBlock block) { syncImpl(block, true); }

void DispatchQueue::submit(DispatchBlock block, bool barrier) {
    Item item{std::move(block), shared_from_this()};
    switch (kind_) {
        case Kind::Serial:
            core_->submit(std::move(item), core_);
            break;
        case Kind::Concurrent:
            concurrent_->submit(std::move(item), barrier);
            break;
        case Kind::Global:
            Pool::instance().submit(std::move(item));
            break;
        case Kind::Main: {
            auto& s = MainState::instance();
            std::function<void()> wakeup;
            {
                std::lock_guard<std::mutex> lk(s.m);
                bool wasEmpty = s.items.empty();
                s.items.push_back(std::move(item));
                if (wasEmpty) wakeup = s.wakeup;
                s.cv.notify_all();
            }
            if (wakeup) wakeup();
            break;
        }
    }
}

void DispatchQueue::syncImpl(DispatchBlock& block, bool barrier) {
    if (isCurrent() || kind_ == Kind::Global) {
        // Already ours (running inline avoids waiting on ourselves), or a
        // global queue, where the caller's thread is as good as any.
        HeldScope held(this);
        block();
        return;
    }
    if (kind_ == Kind::Main) {
        auto done = std::make_shared<Completion>();
        submit(
            [&block, done] {
                struct Finish {
                    Completion* c;
                    ~Finish() { c->finish(); }
                } finish{done.get()};
                block();
            },
            false);
        done->await();
        return;
    }
    // Wait until the queue reaches our turn, run the block on this thread
    // while the queue's slot waits, then release the slot. Running here (not
    // on a worker) lets nested sync() calls find every queue this thread
    // holds.
    auto turn = std::make_shared<Completion>();
    auto release = std::make_shared<Completion>();
    submit(
        [turn, release] {
            turn->finish();
            release->await();
        },
        barrier);
    turn->await();
    struct Release {
        Completion* c;
        ~Release() { c->finish(); }
    } releaseOnExit{release.get()};
    HeldScope held(this);
    block();
}

void DispatchQueue::after(std::chrono::milliseconds delay, DispatchBlock block) {
    auto self = shared_from_this();
    detail::scheduleAt(std::chrono::steady_clock::now() + delay,
                       [self, block = std::move(block)]() mutable { self->async(std::move(block)); });
}

void DispatchQueue::setSpecificAny(const void* key, std::any value) {
    std::lock_guard<std::mutex> lk(specificsMutex_);
    if (value.has_value())
        specifics_[key] = std::move(value);
    else
        specifics_.erase(key);
}

std::any DispatchQueue::specificAny(const void* key) const {
    std::lock_guard<std::mutex> lk(specificsMutex_);
    auto it = specifics_.find(key);
    return it == specifics_.end() ? std::any() : it->second;
}

// ---- main loop -----------------------------------------------------------

std::size_t drainMainQueue() {
    auto& s = MainState::instance();
    std::size_t n;
    {
        std::lock_guard<std::mutex> lk(s.m);
        n = s.items.size();
    }
    std::size_t ran = 0;
    for (; ran < n; ++ran) {
        Item item;
        {
            std::lock_guard<std::mutex> lk(s.m);
            if (s.items.empty()) break;  // a nested drain took them
            item = std::move(s.items.front());
            s.items.pop_front();
        }
        HeldScope held(item.queue.get());
        item.block();
    }
    return ran;
}

void setMainQueueWakeup(std::function<void()> wakeup) {
    auto& s = MainState::instance();
    std::lock_guard<std::mutex> lk(s.m);
    s.wakeup = std::move(wakeup);
}

void runMainLoop() {
    auto& s = MainState::instance();
    for (;;) {
        drainMainQueue();
        std::unique_lock<std::mutex> lk(s.m);
        s.cv.wait(lk, [&] { return s.stopRequested || !s.items.empty(); });
        if (s.stopRequested) {
            s.stopRequested = false;
            return;
        }
    }
}

void stopMainLoop() {
    auto& s = MainState::instance();
    std::lock_guard<std::mutex> lk(s.m);
    s.stopRequested = true;
    s.cv.notify_all();
}

bool drainMainQueueUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    // The predicate may also become true through other threads without any
    // main-queue traffic, so the wait is cut into short slices.
    constexpr auto kSlice = std::chrono::milliseconds(5);
    auto& s = MainState::instance();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (predicate()) return true;
        drainMainQueue();
        if (predicate()) return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::unique_lock<std::mutex> lk(s.m);
        s.cv.wait_until(lk, std::min(deadline, now + kSlice), [&] { return !s.items.empty(); });
    }
}

}  // namespace platform
