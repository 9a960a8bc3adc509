#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

namespace mediaWebrtc {

// The loss-based uplink estimate of the send-side controller, in bits per
// second. Low loss raises it to 8 % plus 1 kbps above the lowest estimate of
// the last second; high loss cuts it in proportion to the loss, at most once
// per round trip plus a second and never below the TCP-friendly rate; a
// receiver's estimate and the configured limits cap it.
class SendSideBandwidthEstimation {
public:
    SendSideBandwidthEstimation(bool enforceMinBitrate, bool enforceMaxBitrate);
    virtual ~SendSideBandwidthEstimation() = default;

    void SetSendBitrate(uint32_t bitrate);
    void SetMinMaxBitrate(uint32_t minBitrate, uint32_t maxBitrate);
    void SetMinBitrate(uint32_t minBitrate);
    void setEnforceMinBitrate(bool on);
    void setEnforceMaxBitrate(bool on);
    void CurrentEstimate(uint32_t& bitrate, uint8_t& fractionLoss, uint32_t& rtt);
    void UpdateReceiverEstimate(uint32_t bitrate);
    void UpdateReceiverBlock(uint8_t fractionLoss, uint32_t rtt, uint32_t now);
    void UpdateEstimate(uint32_t now);

    // The throughput equation of TCP-friendly rate control for 1000-byte
    // packets; 0 when the round trip is 0.
    static uint32_t tcpFriendlyRate(uint32_t rttMs, uint8_t fractionLoss);

private:
    void CapBitrateToThresholds();

    std::recursive_mutex lock;
    std::deque<std::pair<uint32_t, uint32_t>> minBitrateHistory;
    uint32_t bitrate = 0;
    uint32_t minBitrateConfigured = 0;
    uint32_t maxBitrateConfigured = 0;
    uint32_t timeLastReceiverBlock = 0;
    uint8_t lastFractionLoss = 0;
    uint16_t lastRoundTripTime = 0;
    uint32_t bweIncoming = 0;
    uint32_t timeLastDecrease = 0;
    uint32_t lastWarningTime = 0;
    bool enforceMinBitrate;
    bool enforceMaxBitrate;
};

}  // namespace mediaWebrtc
