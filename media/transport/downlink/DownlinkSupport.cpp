#include "media/transport/downlink/DownlinkSupport.h"

#include <atomic>

namespace downlink {
namespace {
std::atomic<LossReadBack> g_downlinkLoss{nullptr};
std::atomic<LossReadBack> g_uplinkLoss{nullptr};
}  // namespace

void setLossReadBacks(LossReadBack downlinkMaxContLoss, LossReadBack uplinkMaxContLoss) {
    g_downlinkLoss.store(downlinkMaxContLoss);
    g_uplinkLoss.store(uplinkMaxContLoss);
}

uint32_t maxContDownlinkLoss1Min(uint32_t now) {
    LossReadBack f = g_downlinkLoss.load();
    return f != nullptr ? f(now) : 0;
}

uint32_t maxContUplinkLoss1Min(uint32_t now) {
    LossReadBack f = g_uplinkLoss.load();
    return f != nullptr ? f(now) : 0;
}

}  // namespace downlink
