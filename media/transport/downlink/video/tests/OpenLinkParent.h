#pragma once

#include "media/transport/downlink/video/VideoPacketHandler.h"

// The receive module's parent in tests: the links are up and every resend
// is allowed; nothing is decoded or played yet. Tests override the rest.
class OpenLinkParent : public IVideoRecvModuleParent {
public:
    uint32_t getStreamIndex(uint64_t) override { return 0; }
    uint32_t getLastDecodedFrameId(uint64_t) override { return 0; }
    uint32_t getLastDecodedFrameMaxPacketSeq(uint64_t) override { return 0; }
    void onRecvVideoPacket(uint64_t, uint32_t, uint32_t, bool) override {}
    bool isAvpLinkReady(bool) override { return true; }
    bool isUdpRecvTimeout() override { return false; }
    bool isUplinkBandwidthShort() override { return false; }
    bool canSendDownlinkResend(uint32_t) override { return true; }
    void addResendCount() override {}
    void onSendVideoStreamDownAck(uint32_t, uint32_t) override {}
    uint32_t getMaxAliveTime() override { return 4000; }
};
