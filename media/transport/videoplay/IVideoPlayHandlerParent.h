#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/transport/common/protocol/Marshallable.h"
#include "media/transport/common/utils/SEIUtility.h"
#include "media/transport/jitter/JitterEnv.h"
#include "media/transport/bridge/IVideoDecoder.h"
#include "media/transport/sync/IAudioStreamHandler.h"

// A counted reference to the publisher's audio handler that is synchronised
// with a video stream: holding it keeps that handler alive, the last holder
// gives it back to the audio downlink.
using SyncAudioRef = std::shared_ptr<IAudioStreamHandler>;

// What a stream's play handler asks of the video downlink root that owns it,
// and of the media engine, statistics and configuration it reaches through
// the root. Defaults stand for "nothing known" so the root overrides only
// what it has.
class IVideoPlayHandlerParent {
public:
    virtual ~IVideoPlayHandlerParent() = default;

    // The stream's decoder from the media engine; the render notices of its
    // pictures come back through the root to the stream's decode thread.
    // Handed back with releaseVideoDecoder.
    virtual IVideoDecoder* createVideoDecoder(uint64_t streamId) = 0;
    virtual void releaseVideoDecoder(IVideoDecoder* decoder) = 0;

    virtual uint32_t getAppId() { return 0; }
    virtual uint32_t ownUid() { return 0; }
    // A message to the audio/video proxy; answers the bytes sent (0: none).
    virtual uint32_t sendMsg2Avp(uint32_t /*uri*/, const mediaSox::Marshallable& /*msg*/) { return 0; }
    virtual uint32_t getMinJitterBuffer() { return 400; }
    virtual uint32_t getDownlinkRTO() { return 0; }
    virtual uint32_t getVideoPacketNum() { return 0; }
    // The video link's expected resends for `packets` packets (0 while the
    // link statistics know nothing yet).
    virtual uint32_t getResendTimes(uint32_t /*packets*/) { return 0; }
    virtual uint32_t getPublisherFrameRate(uint32_t /*uid*/, uint64_t /*streamId*/) { return 25; }
    // 0xFFFFFFFF: the publisher's metadata names no microphone position.
    virtual uint32_t getPublisherMicPos(uint32_t /*uid*/) { return 0xFFFFFFFFu; }
    virtual uint32_t getPublisherCurBitRate(uint32_t /*uid*/) { return 0; }
    virtual bool isCheckThreadJoin() { return true; }

    // A new reference to the audio synchronised with the stream; empty when
    // none is. Asked on the transport thread.
    virtual SyncAudioRef getSyncAudioRecvHandler(uint64_t /*streamId*/) { return {}; }
    virtual void resetFastAccessInterval(uint64_t /*streamId*/, uint32_t /*minBuffer*/) {}
    // The stream's first live key frame went to the decoder (transport thread).
    virtual void onFastAccessFinish(uint64_t /*streamId*/) {}
    // User data and mixing layouts the publisher put into a shown frame
    // (render-notice thread).
    virtual void notifyVideoExtraInfo(std::vector<VideoExtraInfo>& /*infos*/) {}
    virtual void notifyMixVideoExtraInfo(uint32_t /*uid*/, std::vector<MixVideoExtraInfo>& /*layouts*/) {}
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
    // Decoder and subscription events for the application (group id first;
    // the group id is 0 while streams have no group).
    virtual void notifyDecoderType(uint64_t /*groupId*/, uint64_t /*streamId*/, uint32_t /*decodeType*/,
                                   uint32_t /*codecType*/) {}
    virtual void notifyStreamUnSubscribe(uint64_t /*groupId*/, uint64_t /*streamId*/) {}
    // Decoding cannot keep up with the stream (decode thread): its bit rate,
    // configured frame rate, the frames a second the decoder manages and the
    // last decode report.
    virtual void notifyDecodeSlow(uint64_t /*streamId*/, uint32_t /*bitRate*/, uint32_t /*frameRate*/,
                                  uint32_t /*decodeRate*/, uint32_t /*reportA*/, uint32_t /*reportB*/) {}
    // Status texts of the stream's packet handler for the periodic log.
    virtual std::string dumpPacketSeqInfo(uint64_t /*streamId*/) { return {}; }
    virtual std::string dumpVideoResendTraceInfo(uint64_t /*streamId*/) { return {}; }
    // The stream's download statistics: its record lives as long as the
    // handler; stamps of subscribe, watch start and stream-id arrival.
    virtual void addStatisticsStream(uint64_t /*streamId*/) {}
    virtual void removeStatisticsStream(uint64_t /*streamId*/) {}
    virtual void resetStatistics(uint64_t /*streamId*/) {}
    virtual void setStatisticsFrameRate(uint64_t /*streamId*/, uint32_t /*rate*/) {}
    virtual void setSubscribeStamp(uint64_t /*streamId*/, uint32_t /*now*/) {}
    virtual void setWatchStamp(uint64_t /*streamId*/, uint32_t /*now*/) {}
    virtual void setRecvStreamIdTime(uint64_t /*streamId*/, uint32_t /*now*/) {}
    // An FLV/CDN frame arrived (its sequence word).
    virtual void setRecvPacketStatus(uint64_t /*streamId*/, bool /*received*/) {}
    virtual void recordRecvVideoPacket(uint64_t /*streamId*/, uint32_t /*seq*/) {}
    virtual void onNotifyAutoLowlateChanged(uint64_t /*streamId*/) {}
    // The viewer saw the stream's first picture of this subscription.
    virtual void onViewPlayStart(uint32_t /*renderStamp*/) {}
    // Whether the meeting asked for low-latency decoding (for the log).
    virtual uint8_t getVideoLowlateDecodeFlag() { return 0; }
    // Hands over and clears the (capture stamp, play stamp) pairs the play
    // tracer collected.
    virtual void getAndResetCapToPlayStamps(uint64_t /*streamId*/, std::map<uint32_t, uint32_t>& /*out*/) {}
    virtual void addTotalDelay(uint64_t /*streamId*/, uint32_t /*delay*/) {}
    // One-way delay from a stamp of the speaker's clock to a local stamp;
    // 0xFFFFFFFF while the clocks are not synchronised.
    virtual uint32_t calculateDelay(uint32_t /*speakerUid*/, uint32_t /*senderStamp*/, uint32_t /*localStamp*/) {
        return 0xFFFFFFFFu;
    }
    // A/B-test configuration value by key.
    virtual uint32_t getABTestConfig(uint32_t /*key*/, uint32_t def) { return def; }
};
