#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "media/transport/common/protocol/AnchorMsgs.h"
#include "media/transport/common/protocol/ApProtocolMsgs.h"
#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/StreamStatusMsgs.h"
#include "media/transport/common/protocol/VideoQualityMsgs.h"
#include "media/transport/common/protocol/VideoStreamMsgs.h"

#include <map>

#include "media/transport/bridge/TransRequests.h"
#include "media/transport/config/ConfigHelper.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

struct SyncRenderInfo;
class LiveGroupInfo;

namespace protocol::media {
struct PLiveStreamConfig;
}

// What the uplink asks of the transport engine.
class IPublishModuleCallback {
public:
    virtual ~IPublishModuleCallback() = default;
    virtual void assambleGroupInfos(std::map<std::string, std::map<uint32_t, uint32_t>>& out) = 0;
    virtual void getSyncRenderInfos(std::map<uint64_t, SyncRenderInfo>& out) = 0;
    virtual void getPlayNetworkQualityStatics(uint32_t& a, uint32_t& b, uint32_t& c) = 0;
    virtual void onDuplicatedUid(uint32_t result) = 0;
};

// The uplink side (audio and video publishing). Every operation has a
// do-nothing body: the real uplink derives from this class; until then the
// engine runs with this one. Messages are lent for the call. An upload
// record's media buffer is taken over by clearing the record's pointer;
// a buffer left in the record is freed by the caller.
class PublishModule : public IAudioConfigChangeHandler, public IVideoConfigChangeHandler {
public:
    using Factory = PublishModule* (*)(IPublishModuleCallback*);
    static PublishModule* make(IPublishModuleCallback* callback) {
        return s_factory != nullptr ? s_factory(callback) : new PublishModule(callback);
    }
    static void setFactory(Factory f) { s_factory = f; }

    explicit PublishModule(IPublishModuleCallback* callback = nullptr) : m_callback(callback) {}
    ~PublishModule() override = default;

    // Driven by the engine.
    virtual void init() {}
    virtual void onTimeout(uint32_t count, uint32_t now) {}
    virtual void onTaskRun(uint32_t now) {}
    virtual uint32_t getBaseLineUid() { return 0; }
    virtual void onSendVideoStreamDownAck(uint32_t a, uint32_t b) {}
    virtual bool isBandWidthEnough() { return true; }

    // Requests and status changes.
    virtual void onLiveStartAudioPublish(QLiveStartAudioPublish* request) {}
    virtual void stopPublishAudioInLive() {}
    virtual void onAudioUploadData(QAudioUploadData* record) {}
    virtual void sendPacketInfo(QVideoUploadData* record) {}
    virtual void onNotifyRtmpStream(uint32_t appId, uint32_t rtmpStream, std::map<std::string, std::string>& params) {}
    virtual void onUpdateEncoderInfo(QUpdateEncoderInfo* request) {}
    virtual void enableVad(bool enable) {}
    virtual void startPublishVideoInLive(QLiveStartVideoPublish* request) {}
    virtual void stopPublishVideoInLive() {}
    virtual void setPublishConfig(uint32_t appId, const std::string& streamName,
                                  std::map<uint32_t, uint32_t>& configs) {}
    virtual void onLiveStartPublish(QLiveStartPublish* request) {}
    virtual void onLiveStopPublish(QLiveStopPublish* request) {}
    virtual void checkAudioFlowMode() {}
    virtual void updatePublishStreamUrl(std::set<std::string>& urls) {}
    virtual void updateTranscodingParams(std::map<std::string, TranscodingParams>& params) {}
    virtual void updateOtherStreams(QLiveStreamMap& streams) {}
    virtual void sendUserAppMsgData(std::string& data, const std::set<std::string>& groupKeys) {}
    virtual void sendAudioExtraInfo(std::string& data) {}
    virtual void onJoinMedia() {}
    virtual void onLeaveMedia() {}
    virtual void onAppConfigUpdate(uint32_t key, uint32_t value) {}
    virtual void onAppReqBrocastMetadata() {}
    virtual void onStartAudioUpload(uint32_t now) {}
    virtual void onStopAudioUpload(uint32_t now) {}
    virtual void updateVideoChattingState(bool chatting) {}
    virtual void onAppBackground(bool background) {}
    virtual void switchInnerTransMode() {}
    virtual void onLiveAnchorSystemSwitch(bool toAnchor) {}
    virtual void updatePublishingStreamId(uint32_t uid) {}
    virtual void sendStopPublish() {}
    virtual void sendStartPublish() {}
    virtual void onTcpPing(uint32_t rtt) {}
    virtual void addSendFlow(uint32_t bytes, uint32_t tick, bool audio) {}
    virtual void setAvpLinkConnected(bool connected) {}
    virtual uint32_t getInitialBitRate(uint32_t startPublish, uint32_t requestedBitRate) { return requestedBitRate; }
    virtual bool sendAudioFilePlayerInfo(int currentMs) { return false; }
    virtual uint32_t getLastUploadAudioStamp() { return 0; }
    virtual bool isPublishingVideo() { return false; }
    // The uplink counts the proxy confirmed, and what the video uplink makes
    // of them (for the link-statistics exchange and event 1004).
    virtual void updateUplinkLossRate(uint32_t sent, uint32_t recv) {}
    virtual uint32_t getUpLinkLossRate() { return 0; }
    virtual uint32_t getUpLinkRtt() { return 0; }
    virtual uint32_t getUplinkTransportJitter() { return 0; }
    virtual uint64_t getVideoStreamId() { return 0; }
    virtual std::string getVideoStreamKey() { return std::string(); }
    // The publisher's part of the video upload report: its counters into the
    // common map and both maps of the record, the device text into the
    // record.
    virtual void preparVideoSpeakerQualityData(std::map<uint32_t, uint32_t>& common,
                                               protocol::media::PLiveQualityStatistics& record, bool final,
                                               uint32_t now) {}
    // The published video stream's name and its destination groups.
    virtual void getVideoPublishGroupInfo(std::string& streamName, std::map<std::string, LiveGroupInfo>& groups) {}
    // The configured publishing bit rate of the local video, bit/s.
    virtual uint32_t getVideoPublishingBitRate() { return 0; }
    virtual uint32_t getCameraSwitchTimes() { return 0; }
    // The encoder's set code rate of the last 20 s, as text.
    virtual void getStr20sSettingCodeRate(std::string& out) { out.clear(); }
    // The streams to ask proxies for; false when there are none.
    virtual bool assambleProxyFetchStreamsInfo(std::map<std::string, protocol::media::PLiveStreamConfig>& out) {
        (void)out;
        return false;
    }

    // Protocol messages.

    virtual void onCanForwardSpeak(protocol::media::PCanForwdSpeak&) {}
    virtual void onCanSpeak(bool canSpeak) {}
    virtual void onSpeakerStreamCfgsRes(protocol::media::PSpeakerStreamConfigRes&) {}
    virtual void onLiveVoiceAck(protocol::media::PLiveAudioSAck&) {}
    virtual void onLiveVoiceSimpAck(protocol::media::PLiveAudioSimpSAck&) {}
    virtual void onLiveStreamDataAck(protocol::media::PLiveVideoStreamDataAck&) {}
    virtual void onLiveVideoSimpStreamDataUpAck(protocol::media::PLiveVideoSimpStreamDataUpAck&) {}
    virtual void onLiveVideoSimpRSFecDataAck(protocol::media::PLiveVideoSimpRSFECDataAck&, uint32_t tick) {}
    virtual void onLiveStartPublishRes(protocol::media::PLiveStartPublishRes&) {}
    virtual void onLiveNotifyPublishStatusRes(protocol::media::PLiveNotifyPublishStatusRes&) {}
    virtual void onLiveNotifyFullPathBandWidth(protocol::media::PLiveNotifyFullPathBandWidth&) {}
    virtual void onLoginProxySuccess() {}
    virtual void checkInvalidUplinkRtt(uint32_t rtt, uint32_t tick) {}
    // The server's audio upload parameters (an audio media configuration).
    virtual void setMergeLinkMediaParamInLive(protocol::media::PLiveMediaConfig&) {}

    // May erase entries of proxyInfos that no request of this member asked for.
    virtual void checkAvpProxyLists(protocol::media::PLiveGetAccessProxyRes&, const std::set<std::string>& streams) {}
    virtual void onLiveAnchorStartPublishRes(protocol::media::PLiveAnchorStartLiveRes&) {}
    virtual void onLiveAnchorStopPublishRes(protocol::media::PLiveAnchorStopLiveRes&) {}

protected:
    IPublishModuleCallback* m_callback;

private:
    static inline Factory s_factory = nullptr;
};

#pragma GCC diagnostic pop
