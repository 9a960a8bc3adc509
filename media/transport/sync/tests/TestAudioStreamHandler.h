#pragma once

#include <vector>

#include "media/transport/sync/IAudioStreamHandler.h"

// Stands in for a publisher's audio handler until the audio downlink exists:
// answers from settable fields and records every change asked of it.
class TestAudioStreamHandler : public IAudioStreamHandler {
public:
    JitterBufferInfo own;
    JitterBufferInfo partner;
    bool avSync = true;
    uint32_t renderDelta = 0;
    int32_t overFlow = 0;
    bool cutStatus = false;
    std::vector<uint32_t> forcedAdds;
    std::vector<uint32_t> cutdowns;
    std::vector<int32_t> accelerations;
    uint32_t readyPlay = 0;
    std::vector<uint32_t> syncTargets;
    uint32_t redundant = 0;
    uint64_t syncVideo = 0;
    std::vector<uint32_t> timeCuts;

    void getJitterBufferInfo(JitterBufferInfo& out, uint32_t) override {
        out = own;
        out.avSync = avSync ? 1 : 0;
    }
    void setPartnerJitterBuffer(const JitterBufferInfo& info) override { partner = info; }
    bool isAVSync() const override { return avSync; }
    uint32_t getRenderDelta(uint32_t) const override { return renderDelta; }
    uint32_t getLateOutBufferInterval() const override { return 0; }
    uint32_t getBeforeHandDecodeInterval() const override { return 0; }
    void forceIncreaseDecodeDelta(uint32_t add) override {
        forcedAdds.push_back(add);
        own.decodeDelta += add;
    }
    void changeDecodeDelta(uint32_t target, bool) override { own.decodeDelta = target; }
    void cutdownJitterBuffer(uint32_t decodeDelta, uint32_t) override {
        cutdowns.push_back(decodeDelta);
        own.decodeDelta = decodeDelta;
    }
    void setAVSync(bool on) override { avSync = on; }
    int32_t getOverFlowBuffer(uint32_t) override { return overFlow; }
    void setCutBufferStatus(bool on) override { cutStatus = on; }
    uint32_t getReadyPlayTime() const override { return readyPlay; }
    uint32_t getReadyPlayInJitterBuffer(uint32_t, uint32_t, uint32_t&) const override { return 0; }
    uint32_t getFristNormalCaptureStamp() override { return 0xFFFFFFFFu; }
    void resetAudioRenderDelta(uint32_t) override {}
    void setAudioAccelerate(uint32_t, bool, bool, int32_t ms) override { accelerations.push_back(ms); }
    int32_t getExternalJitter() const override { return 0; }
    void updateAudioSyncTargetJitter(uint32_t, uint32_t target) override { syncTargets.push_back(target); }
    uint32_t getRundantBufferTime() override { return redundant; }
    uint64_t getSyncVideoStreamId() const override { return syncVideo; }
    void cutdownJitterBufferTime(uint32_t ms, uint32_t) override { timeCuts.push_back(ms); }
    void resetAvSyncStatus() override { ++syncResets; }
    uint32_t syncResets = 0;
};
