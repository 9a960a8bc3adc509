#pragma once

#include "media/transport/uplink/video/VideoSendPolicy.h"

// Policy 3: each packet goes out at the time the preparer planned for it
// (at most 150 per step); resends and FEC packets are paced by the smoother
// with a carried fraction, FEC packets first.
class VideoFixedTimeSendPolicy : public VideoSendPolicy {
public:
    static constexpr uint32_t kMaxNormalPerStep = 150;

    explicit VideoFixedTimeSendPolicy(VideoSender* sender) : VideoSendPolicy(sender) { m_policyType = 3; }
    void doSendVideoPacket(uint32_t now) override;
    uint32_t getVideoSendPolicyType() override { return m_policyType; }
    void doFixedTimeSendNormalPacket(uint32_t now);
    void doSendResendAndFecPacket(uint32_t now);
};
