#pragma once

#include <cstdint>
#include <string>

#include "media/transport/jitter/JitterEnv.h"
#include "media/transport/playout/IVideoDecoder.h"
#include "media/transport/sync/IAudioStreamHandler.h"

// What a stream's play handler asks of the video downlink root that owns it,
// and of the media engine, statistics and configuration it reaches through
// the root. Defaults stand for "nothing known" so the root overrides only
// what it has.
class IVideoPlayHandlerParent {
public:
    virtual ~IVideoPlayHandlerParent() = default;

    // The stream's decoder from the media engine; decoded frames come back
    // through `notice`. Handed back with releaseVideoDecoder.
    virtual IVideoDecoder* createVideoDecoder(uint64_t streamId, IVideoRenderNotice* notice) = 0;
    virtual void releaseVideoDecoder(IVideoDecoder* decoder) = 0;

    virtual uint32_t getAppId() { return 0; }
    virtual uint32_t getMinJitterBuffer() { return 400; }
    virtual uint32_t getDownlinkRTO() { return 0; }
    virtual uint32_t getVideoPacketNum() { return 0; }
    virtual uint32_t getPublisherFrameRate(uint32_t /*uid*/, uint64_t /*streamId*/) { return 25; }
    virtual uint32_t getPublisherCurBitRate(uint32_t /*uid*/) { return 0; }
    virtual bool isCheckThreadJoin() { return true; }

    virtual IAudioStreamHandler* getSyncAudioRecvHandler(uint64_t /*streamId*/) { return nullptr; }
    virtual void resetFastAccessInterval(uint64_t /*streamId*/, uint32_t /*minBuffer*/) {}
    virtual void onSubscribeStreamRes(uint64_t /*streamId*/, uint32_t /*a*/, uint32_t /*b*/) {}
    virtual void setFirstStreamsReady(bool /*ready*/) {}
    virtual uint32_t getLastCheckSeq(uint64_t /*streamId*/) { return 0; }
    virtual void resetPacketHandler(uint64_t /*streamId*/) {}
    virtual void setIsSaveCallBack(bool /*save*/) {}
    virtual void subscribeStreamByStreamKey(const std::string& /*key*/) {}

    // Runtime state and server settings.
    virtual bool isFlvMode() { return false; }
    virtual bool isCdnProxyMode() { return false; }
    virtual bool isLowLatency() { return jitterenv::isLowLatency(); }
    // The stream's lost frames in this period, else the whole downlink's.
    virtual uint32_t getLossCount(uint64_t /*streamId*/) { return 0; }
    virtual uint32_t getTotalLossCount() { return 0; }
    virtual uint32_t getSenceQuality() { return 0; }
    // Application events and statistics of the played stream.
    virtual void notifyStreamPlayStart(uint32_t /*appId*/, const std::string& /*name*/, uint64_t /*streamId*/) {}
    virtual void notifyPlayDelay(uint64_t /*streamId*/, uint32_t /*delay*/) {}
    virtual void addVideoNoDrawPeriod(uint64_t /*streamId*/, uint32_t /*gap*/) {}
    // A run of lost frames (first lost id, the id received after it) for the
    // stream's packet handler; the 2-s play status for the application.
    virtual void onFrameLoss(uint64_t /*streamId*/, uint32_t /*firstLost*/, uint32_t /*received*/, uint32_t /*now*/) {}
    virtual void notifyPlayStatus(uint64_t /*streamId*/, uint32_t /*elapsed*/, uint32_t /*frameRate*/,
                                  uint32_t /*played*/, uint32_t /*lost*/, uint32_t /*discarded*/) {}
    // A/B-test configuration value by key.
    virtual uint32_t getABTestConfig(uint32_t /*key*/, uint32_t def) { return def; }
};
