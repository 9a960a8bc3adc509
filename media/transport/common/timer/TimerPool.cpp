#include "media/transport/common/timer/TimerPool.h"

#include "media/transport/common/utils/TimeUtils.h"

TimerPool* TimerPool::s_instance = nullptr;

void TimerPool::create() {
    if (s_instance == nullptr) s_instance = new TimerPool;
}

TimerPool* TimerPool::instance() { return s_instance; }

void TimerPool::release() {
    delete s_instance;
    s_instance = nullptr;
}

void TimerPool::addTimeout(unsigned int period, ITimerHandler* handler) {
    TimeUtils* t = TimeUtils::instance();
    addTimeout(period, handler, t != nullptr ? t->getTickCount() : TimeUtils::readTick());
}

void TimerPool::addTimeout(unsigned int period, ITimerHandler* handler, uint32_t now) {
    // A zero period would stay due for ever within one pass.
    if (period == 0) period = 1;
    m_timers.insert(TimerNode(now + period, period, handler));
}

void TimerPool::deleteTimeout(ITimerHandler* handler) {
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->m_handler == handler)
            it = m_timers.erase(it);
        else
            ++it;
    }
}

void TimerPool::onTimeout(unsigned int now) {
    while (!m_timers.empty()) {
        auto first = m_timers.begin();
        uint32_t lateness = now - first->m_due;
        if (lateness > 0x7FFFFFFEu) return;  // due after now
        TimerNode next(lateness <= kMaxCatchUp ? first->m_due + first->m_period : now, first->m_period,
                       first->m_handler);
        m_timers.erase(first);
        m_timers.insert(next);
        next.m_handler->onTimeout();
    }
}

bool TimerPool::dueOf(const ITimerHandler* handler, uint32_t& due) const {
    for (const auto& n : m_timers) {
        if (n.m_handler == handler) {
            due = n.m_due;
            return true;
        }
    }
    return false;
}
