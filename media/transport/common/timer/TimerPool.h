#pragma once

#include <cstddef>
#include <cstdint>
#include <set>

// Called when a timer entry is due.
class ITimerHandler {
public:
    virtual ~ITimerHandler() = default;
    virtual void onTimeout() = 0;
};

// One registration: due tick, period and handler (not owned).
class TimerNode {
public:
    TimerNode(uint32_t due, uint32_t period, ITimerHandler* handler)
        : m_due(due), m_period(period), m_handler(handler) {}
    virtual ~TimerNode() = default;

    // Wrap-aware: x before y when y is due after x, or on the same tick when
    // x's handler address is lower.
    bool operator<(const TimerNode& y) const {
        uint32_t d = y.m_due - m_due;
        if (d >= 1 && d <= 0x7FFFFFFEu) return true;
        return m_due == y.m_due && m_handler < y.m_handler;
    }

    uint32_t m_due;
    uint32_t m_period;
    ITimerHandler* m_handler;
};

// Every periodic timer of the transport. No lock: used only from the
// transport thread (or while it does not run).
class TimerPool {
public:
    static constexpr uint32_t kMaxCatchUp = 30000;

    static void create();
    static TimerPool* instance();
    static void release();

    virtual ~TimerPool() = default;

    // Adds an entry due at now + period (now from the tick clock).
    void addTimeout(unsigned int period, ITimerHandler* handler);
    // The same with the current tick given.
    void addTimeout(unsigned int period, ITimerHandler* handler, uint32_t now);
    // Removes every entry of the handler.
    void deleteTimeout(ITimerHandler* handler);
    // Fires every entry that is due at now, in order.
    void onTimeout(unsigned int now);

    size_t size() const { return m_timers.size(); }
    // Due tick of the handler's first entry; false when it has none.
    bool dueOf(const ITimerHandler* handler, uint32_t& due) const;

private:
    TimerPool() = default;
    std::set<TimerNode> m_timers;
    static TimerPool* s_instance;
};

// Binds a member function of its owner to a period in the timer pool.
template <class T>
class TimerHandler : public ITimerHandler {
public:
    using Callback = void (T::*)();

    TimerHandler() = default;
    TimerHandler(T* owner, Callback fn) : m_owner(owner), m_fn(fn) {}
    ~TimerHandler() override {
        if (m_active) stop();
    }
    TimerHandler(const TimerHandler&) = delete;
    TimerHandler& operator=(const TimerHandler&) = delete;

    void init(T* owner, Callback fn) {
        m_owner = owner;
        m_fn = fn;
    }

    void start(uint32_t period) {
        m_active = true;
        if (TimerPool* pool = TimerPool::instance()) {
            pool->deleteTimeout(this);
            pool->addTimeout(period, this);
        }
    }

    void stop() {
        m_active = false;
        if (TimerPool* pool = TimerPool::instance()) pool->deleteTimeout(this);
    }

    bool isActive() const { return m_active; }

    void onTimeout() override {
        if (m_owner != nullptr && m_fn != nullptr) (m_owner->*m_fn)();
    }

private:
    bool m_active = false;
    T* m_owner = nullptr;
    Callback m_fn = nullptr;
};
