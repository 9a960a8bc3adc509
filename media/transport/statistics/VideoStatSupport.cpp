#include "media/transport/statistics/VideoStatSupport.h"

#include <atomic>

namespace video_stat {
namespace {
std::atomic<Clock> g_clock{nullptr};
}  // namespace

void setClock(Clock c) { g_clock.store(c); }

uint32_t tickNow() {
    if (Clock c = g_clock.load()) return c();
    TimeUtils* t = TimeUtils::instance();
    return t != nullptr ? t->getTickCount() : TimeUtils::readTick();
}

}  // namespace video_stat
