#include "media/transport/uplink/video/SendSideBandwidthEstimation.h"

#include <algorithm>
#include <cmath>

#include "media/transport/common/log/Logger.h"
#include "media/transport/uplink/common/UplinkSupport.h"

namespace mediaWebrtc {

SendSideBandwidthEstimation::SendSideBandwidthEstimation(bool enforceMin, bool enforceMax)
    : enforceMinBitrate(enforceMin), enforceMaxBitrate(enforceMax) {}

void SendSideBandwidthEstimation::SetSendBitrate(uint32_t value) {
    std::lock_guard<std::recursive_mutex> g(lock);
    bitrate = value;
    minBitrateHistory.clear();
}

void SendSideBandwidthEstimation::SetMinMaxBitrate(uint32_t minBitrate, uint32_t maxBitrate) {
    std::lock_guard<std::recursive_mutex> g(lock);
    minBitrateConfigured = minBitrate;
    maxBitrateConfigured = maxBitrate;
}

void SendSideBandwidthEstimation::SetMinBitrate(uint32_t minBitrate) {
    std::lock_guard<std::recursive_mutex> g(lock);
    minBitrateConfigured = minBitrate;
}

void SendSideBandwidthEstimation::setEnforceMinBitrate(bool on) {
    std::lock_guard<std::recursive_mutex> g(lock);
    enforceMinBitrate = on;
}

void SendSideBandwidthEstimation::setEnforceMaxBitrate(bool on) {
    std::lock_guard<std::recursive_mutex> g(lock);
    enforceMaxBitrate = on;
}

void SendSideBandwidthEstimation::CurrentEstimate(uint32_t& outBitrate, uint8_t& outLoss, uint32_t& outRtt) {
    std::lock_guard<std::recursive_mutex> g(lock);
    outBitrate = bitrate;
    outLoss = lastFractionLoss;
    outRtt = lastRoundTripTime;
}

void SendSideBandwidthEstimation::UpdateReceiverEstimate(uint32_t value) {
    std::lock_guard<std::recursive_mutex> g(lock);
    bweIncoming = value;
    CapBitrateToThresholds();
}

void SendSideBandwidthEstimation::UpdateReceiverBlock(uint8_t fractionLoss, uint32_t rtt, uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(lock);
    lastRoundTripTime = static_cast<uint16_t>(rtt);
    lastFractionLoss = fractionLoss;
    timeLastReceiverBlock = now;
    UpdateEstimate(now);
}

uint32_t SendSideBandwidthEstimation::tcpFriendlyRate(uint32_t rttMs, uint8_t fractionLoss) {
    if (rttMs == 0) return 0;
    double r = rttMs / 1000.0;
    double p = fractionLoss / 255.0;
    double denom = r * std::sqrt(2.0 * p / 3.0) + 4.0 * r * 3.0 * std::sqrt(3.0 * p / 8.0) * p * (1.0 + 32.0 * p * p);
    if (denom <= 0.0) return 0;
    double rate = 8.0 * 1000.0 / denom;
    return rate >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(rate);
}

void SendSideBandwidthEstimation::UpdateEstimate(uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(lock);
    while (!minBitrateHistory.empty() && now - minBitrateHistory.front().first >= 1000) minBitrateHistory.pop_front();
    while (!minBitrateHistory.empty() && minBitrateHistory.back().second >= bitrate) minBitrateHistory.pop_back();
    minBitrateHistory.emplace_back(now, bitrate);

    if (timeLastReceiverBlock != 0) {
        if (lastFractionLoss <= 5) {
            double raised = minBitrateHistory.front().second * 1.08 + 0.5;
            bitrate = static_cast<uint32_t>(std::min(raised, 4294966295.0)) + 1000;
        } else if (lastFractionLoss >= 27 && now - timeLastDecrease >= uint32_t{lastRoundTripTime} + 1000) {
            timeLastDecrease = now;
            bitrate = static_cast<uint32_t>((512.0 - lastFractionLoss) * bitrate / 512.0);
            bitrate = std::max(bitrate, tcpFriendlyRate(lastRoundTripTime, lastFractionLoss));
        }
    }
    CapBitrateToThresholds();
}

void SendSideBandwidthEstimation::CapBitrateToThresholds() {
    if (bweIncoming != 0 && bweIncoming < bitrate) bitrate = bweIncoming;
    if (enforceMaxBitrate && bitrate > maxBitrateConfigured) bitrate = maxBitrateConfigured;
    if (enforceMinBitrate && bitrate < minBitrateConfigured) {
        uint32_t tick = uplink::tickCount();
        if (lastWarningTime == 0 || tick - lastWarningTime >= 10000) {
            Logger::m_instance.logger(2,
                                      "Estimated available bandwidth %u kbps is below configured min bitrate %u kbps.",
                                      bitrate / 1000, minBitrateConfigured / 1000);
            lastWarningTime = tick;
        }
        bitrate = minBitrateConfigured;
    }
}

}  // namespace mediaWebrtc
