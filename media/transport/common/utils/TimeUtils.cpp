#include "media/transport/common/utils/TimeUtils.h"

#include <ctime>

std::atomic<TimeUtils*> TimeUtils::s_instance{nullptr};
std::atomic<TimeUtils::TickSource> TimeUtils::s_tickSource{nullptr};

void TimeUtils::create() {
    if (s_instance.load() != nullptr) return;
    TimeUtils* t = new TimeUtils;
    TimeUtils* expected = nullptr;
    if (!s_instance.compare_exchange_strong(expected, t)) delete t;
}

TimeUtils* TimeUtils::instance() { return s_instance.load(); }

void TimeUtils::release() { delete s_instance.exchange(nullptr); }

uint32_t TimeUtils::readTick() {
    if (TickSource source = s_tickSource.load(std::memory_order_relaxed)) return source();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint32_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint32_t>(ts.tv_nsec / 1000000));
}

uint32_t TimeUtils::getTickCount() {
    uint32_t t = readTick();
    m_tick.store(t, std::memory_order_relaxed);
    return t;
}

uint32_t TimeUtils::getUnixTime() const { return static_cast<uint32_t>(std::time(nullptr)); }
