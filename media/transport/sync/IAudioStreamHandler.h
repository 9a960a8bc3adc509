#pragma once

#include <cstdint>

#include "media/transport/common/tools/RefCounter.h"
#include "media/transport/jitter/JitterTypes.h"

// The audio downlink's per-publisher handler as the video side and the
// syncers see it. It is counted: whoever is handed one holds a reference
// and gives it back with `release`.
class IAudioStreamHandler : public IRefCounter {
public:
    virtual uint64_t getStreamId() const { return 0; }
    // The speaker whose audio this is (0: not known).
    virtual uint32_t getSpeakerUid() const { return 0; }
    virtual void getJitterBufferInfo(JitterBufferInfo& out, uint32_t now) = 0;
    // Whether the speaker plays fast in high quality beside this video.
    virtual bool getAudioEnableFPHQMode(uint64_t /*videoStreamId*/) const { return false; }
    virtual bool isAVSync() const = 0;
    virtual int32_t getOverFlowBuffer(uint32_t now) = 0;
    // Cut-down: surplus buffered time, ms.
    virtual uint32_t getRundantBufferTime() = 0;
    // Capture stamp of the first normal frame; 0xFFFFFFFF when none.
    virtual uint32_t getFristNormalCaptureStamp() = 0;
    virtual int32_t getExternalJitter() const = 0;
    // Play time ready in the pull handle and in the jitter buffer, ms.
    virtual uint32_t getReadyPlayTime() const = 0;
    virtual uint32_t getPlayBufferTime() const { return 0; }
    // `playBufferMs` counts as played already; `target` receives the
    // low-latency target where one rules.
    virtual uint32_t getReadyPlayInJitterBuffer(uint32_t now, uint32_t playBufferMs, uint32_t& target) const = 0;
    virtual uint32_t getRecvFastAccessInterv() const { return 0; }
    // Time from an audio frame's due time to its playing, ms; 0 when unknown.
    virtual uint32_t getRenderDelta(uint32_t now) const = 0;
    virtual uint32_t getLateOutBufferInterval() const = 0;
    virtual uint32_t getBeforeHandDecodeInterval() const = 0;
    // The video stream synchronised with this audio (0: none).
    virtual uint64_t getSyncVideoStreamId() const = 0;

    virtual void setAVSync(bool on) = 0;
    virtual void setCutBufferStatus(bool on) = 0;
    virtual void setPartnerJitterBuffer(const JitterBufferInfo& info) = 0;
    // Low-latency sync: the target imposed on the audio buffer; 0 withdraws it.
    virtual void updateAudioSyncTargetJitter(uint32_t now, uint32_t target) = 0;
    virtual void resetAudioRenderDelta(uint32_t stamp) = 0;
    // Decode-delta changes requested by the video side and the syncers.
    virtual void cutdownJitterBuffer(uint32_t decodeDelta, uint32_t now) = 0;
    virtual void cutdownJitterBufferTime(uint32_t ms, uint32_t now) = 0;
    virtual void changeDecodeDelta(uint32_t target, bool firstSync) = 0;
    // The switches between playing with and without a video.
    virtual void switchToHasVideoMode(uint32_t /*appId*/, uint64_t /*videoStreamId*/, uint32_t /*minBuffer*/,
                                      bool /*fastPlayHQ*/) {}
    virtual void switchToNoVideoMode() {}
    // The resend reserve of the video this audio plays in sync with: the
    // audio keeps as much in hand, or the video's resent packets would
    // come too late for the shared play time.
    virtual void updateResendJitter(uint32_t /*jitter*/) {}
    virtual void forceIncreaseDecodeDelta(uint32_t add) = 0;
    // The video's subscription stopped: the audio forgets its sync state.
    virtual void resetAvSyncStatus() {}
    virtual void setAudioAccelerate(uint32_t now, bool on, bool force, int32_t ms) = 0;
};
