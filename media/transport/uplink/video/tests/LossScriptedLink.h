#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/transport/uplink/video/BitrateController.h"

namespace bitrate_test {

using namespace mediaWebrtc;

struct Recorder : public BitrateObserver {
    std::vector<uint32_t> targets;
    uint8_t loss = 0;
    uint32_t rtt = 0;
    void OnNetworkChanged(unsigned int t, unsigned char l, unsigned int r) override {
        targets.push_back(t);
        loss = l;
        rtt = r;
    }
};

// A link of a given capacity under the send-side controller. Every 100 ms
// the sender sends at the share it was last given; what exceeds the
// capacity is lost, and the report carries that loss and an 80-ms RTT
// (and, when withProxyFigure, the capacity as the proxy's bandwidth).
struct LossScriptedLink {
    BitrateControllerImpl ctl{true, true};
    Recorder obs;
    std::unique_ptr<RtcpBandwidthObserver> in{ctl.CreateRtcpBandwidthObserver()};
    uint32_t now = 10000;
    bool withProxyFigure = false;
    uint64_t sentBits = 0, deliveredBits = 0, capacityBits = 0;

    explicit LossScriptedLink(uint32_t start) { ctl.SetBitrateObserver(&obs, start, 100000, 3000000); }
    uint32_t current() const { return obs.targets.empty() ? 0 : obs.targets.back(); }
    void step(uint32_t capacity) {
        uint32_t sending = std::max(current(), 100000u);
        uint32_t loss = sending > capacity ? static_cast<uint32_t>(uint64_t{sending - capacity} * 255 / sending) : 0;
        sentBits += sending / 10;
        deliveredBits += std::min(sending, capacity) / 10;
        capacityBits += capacity / 10;
        in->OnReceivedRtcpReceiverReport(static_cast<uint8_t>(loss), 80, now);
        if (withProxyFigure) in->OnReceivedEstimatedBitrate(capacity);
        now += 100;
    }
    // Runs until the target is within [lo, hi] and returns the ms it took,
    // or ms + 1 when it never got there.
    uint32_t runUntilWithin(uint32_t capacity, uint32_t lo, uint32_t hi, uint32_t ms) {
        for (uint32_t t = 0; t <= ms; t += 100) {
            step(capacity);
            if (current() >= lo && current() <= hi) return t;
        }
        return ms + 1;
    }
};

}  // namespace bitrate_test
