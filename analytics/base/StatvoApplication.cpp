#include "analytics/base/StatvoApplication.h"

#include <atomic>

namespace statvo {

namespace {
std::atomic<bool> g_active{true};
}

bool StatvoApplication::isActive() { return g_active.load(); }
void StatvoApplication::setActive(bool active) { g_active.store(active); }

}  // namespace statvo
