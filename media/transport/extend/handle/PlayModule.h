#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "media/transport/common/protocol/AnchorMsgs.h"
#include "media/transport/common/protocol/ApProtocolMsgs.h"
#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/LinkStatMsgs.h"
#include "media/transport/common/protocol/StreamLineMsgs.h"
#include "media/transport/common/protocol/StreamStatusMsgs.h"
#include "media/transport/common/protocol/VideoStreamMsgs.h"

#include "media/transport/bridge/TransRequests.h"
#include "media/transport/common/utils/AVframe.h"
#include "media/transport/config/ConfigHelper.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace protocol::media {
struct PLiveStreamConfig;
}

class ILinkBase;
class IAudioStreamHandler;

// One subscribed video stream as the receiver quality report reads it.
struct VideoStreamStatInfo {
    uint64_t streamId = 0;
    uint32_t speakerUid = 0;
    uint32_t publisherId = 0;
    std::string streamOrGroupKey;
    bool recvSubscribeRes = false;
    bool appSubscribe = false;
    bool hasDecoder = false;
    uint32_t decodeType = 0;
    // The stream's own key and its group's, where its subscription came
    // from, and its fast-access receive interval.
    std::string streamKey;
    std::string groupKey;
    uint32_t fromWhere = 0;
    uint32_t recvFastAccessInterv = 0;
};

// What the downlink asks of the transport engine.
class IPlayModuleCallback {
public:
    virtual ~IPlayModuleCallback() = default;
    virtual void onDuplicatedUid(uint32_t result) = 0;
    virtual void setIsSaveCallBack(bool value) = 0;
    virtual void onSendVideoStreamDownAck(uint32_t a, uint32_t b) = 0;
    virtual uint32_t getBaseLineUid() = 0;
    virtual bool isBandWidthEnough() = 0;
};

// Audio/video synchronisation facts of one played stream.
struct SyncRenderInfo {
    uint32_t renderStamp = 0;
    uint32_t captureStamp = 0;
    uint32_t delay = 0;
};

// The downlink side (audio and video play, subscriptions). Every operation
// has a do-nothing body: the real downlink derives from this class and
// fills what it implements; until then the engine runs with this one.
// Messages are lent for the call; the module copies what it keeps. The one
// exception is onRecvPacket3, which takes the record and gives it back to
// its pool when done.
class PlayModule : public IAudioConfigChangeHandler,
                   public IVideoConfigChangeHandler,
                   public IGlobalConfigChangeHandler {
public:
    using Factory = PlayModule* (*)(IPlayModuleCallback*);
    // The engine's way to make its downlink: the installed factory, or this
    // do-nothing base.
    static PlayModule* make(IPlayModuleCallback* callback) {
        return s_factory != nullptr ? s_factory(callback) : new PlayModule(callback);
    }
    static void setFactory(Factory f) { s_factory = f; }

    explicit PlayModule(IPlayModuleCallback* callback = nullptr) : m_callback(callback) {}
    ~PlayModule() override = default;

    // Driven by the engine, the protocol handlers and the requests.
    virtual void onTimeout(uint32_t count, uint32_t now) {}
    virtual void onTaskRun(uint32_t now) {}
    virtual void onTransRun(uint32_t now) {}
    virtual void onTransStop() {}
    virtual void onAppMuteAudioByUid(uint32_t uid, bool mute) {}
    virtual void onAppMuteAudioByStringUid(std::string& strUid, bool mute) {}
    virtual void onMuteAudio(bool mute, bool fromApp) {}
    virtual void onPullOneAudioFrame(uint32_t uid, bool pullFlag, uint32_t pullParam, bool& accelerate,
                                     double accelerateDoneMs, AVframe& frame) {}
    virtual void onAppMuteAllAudio(bool mute) {}
    virtual void setSubscribeInfo(QLiveStreamMap& anchorStreams, QLiveGroupMap& anchorGroups,
                                  QLiveStreamMap& audienceStreams, QLiveGroupMap& audienceGroups) {}
    virtual void onMediaDelete() {}
    virtual void onSwitchAppLowLate(bool on) {}
    virtual void onNetworkTypeChange() {}
    virtual void onJoinMedia() {}
    virtual void onLeaveMedia() {}
    virtual void onJoinChannel(bool join, std::string& channelId) {}
    virtual void onLiveAnchorSystemSwitch(bool toAnchor) {}
    virtual void onAppBackground(bool background) {}
    virtual void removeSubscribe(bool all) {}
    virtual void onRecvUserMsgData(uint32_t speaker, const std::map<uint16_t, uint32_t>& meta,
                                   const std::map<uint32_t, std::string>& texts) {}
    virtual void onLiveAudioStreamDataDown(protocol::media::PLiveAudioStreamDataDown&, uint32_t tick) {}
    virtual void onLiveAudioSimpStreamDataDown(protocol::media::PLiveAudioSimpStreamDataDown&, uint32_t tick) {}
    virtual void onLiveAudioFastAccess(protocol::media::PLiveAudioFastAccess&, uint32_t tick) {}
    virtual void onLiveAudioSimpFastAccess(protocol::media::PLiveAudioSimpFastAccess&, uint32_t tick) {}
    virtual void onLiveAudioPacketSet(protocol::media::PLiveAudioPacketSet&, uint32_t tick) {}
    virtual void onLiveAudioSimpPacketSet(protocol::media::PLiveAudioSimpPacketSet&, uint32_t tick) {}
    virtual void onLiveAudioFastAccessSet(protocol::media::PLiveAudioFastAccessSet&, uint32_t tick) {}
    virtual void onLiveAudioSimpFastAccessSet(protocol::media::PLiveAudioSimpFastAccessSet&, uint32_t tick) {}
    virtual void onLiveAudioRSFecData(protocol::media::PLiveAudioRSFecData&, uint32_t tick) {}
    virtual void onLiveAudioSimpRSFecData(protocol::media::PLiveAudioSimpRSFecData&, uint32_t tick) {}
    virtual void onLiveSubscribeRes(protocol::media::PLiveSubscribeRes&, uint32_t tick) {}
    virtual void onLiveNotifyStreamStatus(protocol::media::PLiveNotifyStreamStatus&) {}
    virtual void checkInvalidDownlinkRtt(uint32_t rtt, uint32_t tick) {}
    virtual void onLiveStopStream(protocol::media::PLiveStopStream&) {}
    virtual void onLoginProxySuccess() {}
    virtual void onLiveBroadcastVoice(protocol::media::PLiveBroadcastAudio&, uint32_t tick) {}
    virtual void onLiveStreamLineInfoNotify(protocol::media::PLiveStreamLineInfoNotify&) {}
    virtual void onLiveLoginAndSubscribeRes(protocol::media::PLiveLoginAndSubscribeTogetherRes&, bool udp,
                                            uint32_t tick) {}
    virtual void onQueryChannelStreamsRes(protocol::media::PLiveQueryChannelStreamsRes&) {}
    virtual void onRecvPacket3(protocol::media::PStreamData3* record, ILinkBase* link) {}
    virtual void onLiveVideoFastAccess(protocol::media::PLiveVideoFastAccess*, ILinkBase*) {}
    virtual void onLiveVideoSimpFastAccess(protocol::media::PLiveVideoSimpFastAccess*, ILinkBase*) {}
    virtual void onLiveVideoSimpStreamDataDown(protocol::media::PLiveVideoSimpStreamDataDown*, ILinkBase*) {}
    virtual void onLiveResendStreamDataFailAck(protocol::media::PLiveResendStreamDataFailAck&) {}
    virtual void onLiveSimpResendStreamDataFailAck(protocol::media::PLiveSimpResendStreamDataFailAck&) {}
    virtual void onLiveVideoBroadcast2(protocol::media::PLiveVideoBroadcast2&) {}
    virtual void onLiveVideoSyncSpeakerTime(protocol::media::PLiveVideoSyncSpeakerTime&, bool fromProxy) {}
    virtual void onLiveP2pVideoPing(protocol::media::PLiveP2PVideoPing&) {}
    virtual void onLiveNotifyAVPDlBweStatusRes(protocol::media::PLiveNotifyAVPDlBweStatusRes&) {}
    // Whether speakers lose runs of packets end to end, and the longest run
    // of the last minute: the jitter buffers may then size themselves by RTT.
    virtual void setPacketLossStatus(bool lost, uint32_t value) {}
    virtual void onLiveLineInfoAvpResNotify(const std::map<std::string, StreamLineInfos>& lineInfos) {}
    virtual void getSubscribeStreams(std::set<std::string>& streams) {}
    // The streams to ask proxies for; false when there are none.
    virtual bool assambleProxyFetchStreamsInfo(std::map<std::string, protocol::media::PLiveStreamConfig>& out) {
        (void)out;
        return false;
    }
    virtual void assambleStreamInfos(std::map<std::string, std::map<uint32_t, uint32_t>>& out) {}
    virtual void assambleGroupInfos(std::map<std::string, std::map<uint32_t, uint32_t>>& out) {}
    virtual void queryChannelStreams(std::string& channel, uint64_t appId, uint64_t uid) {}
    // The downlink asks no proxy for a subscription of its own.
    virtual bool isSubscribed() { return false; }
    virtual void switchInnerTransMode(uint32_t mode, bool reconnect, bool flag) {}
    virtual void updateChannelUidMap(std::map<std::string, std::map<uint32_t, std::string>>& map) {}
    virtual uint32_t getAudioDownlinkRTO() { return 0; }
    virtual bool isEnableAudioPacketCheckSum() { return false; }
    // The accelerated playout of the speaker's audio since the last read
    // (ms, read and zeroed); 0 for a speaker not played.
    virtual uint32_t getAudioAccelerateDuration(uint32_t uid) { return 0; }
    virtual void getSyncRenderInfos(std::map<uint64_t, SyncRenderInfo>& out) {}
    // The speaker's audio stream id, 0 when he has none.
    virtual uint64_t getAudioStreamId(uint32_t uid) { return 0; }
    // The subscription's stream and group key of an audio stream; `key` is
    // left as it is when the stream has none.
    virtual void getAudioStreamKey(uint64_t streamId, std::string& key) {}
    virtual void getAudioGroupKey(uint64_t streamId, std::string& key) {}
    virtual void getAllGroupKeys(std::set<std::string>& keys) {}
    virtual bool isIgnoreSpeakerVoice(uint32_t uid) { return false; }
    // A speaker's own round trip to its proxy, from the speaker's audio ping:
    // the speaker's jitter buffer may size itself by it.
    virtual void setSpeakerRtt(uint32_t uid, uint32_t rtt) {}
    // The viewer's round trip as a request sets it: the audio half only
    // (the per-second tick sets both halves).
    virtual void setViewerRtt(uint32_t rtt) {}
    virtual bool hasSubscribeStreams() const { return false; }
    // Streams are subscribed (the video statistics' downlink count requests).
    virtual bool hasSubscribed() const { return false; }
    // Loss samples of the link-statistics exchange with the proxy.
    virtual void onUplinkLossInfo(uint32_t sent, uint32_t recv, uint32_t now) {}
    // Some speaker has a subscribed video stream.
    virtual bool hasVideoSpeaker() { return false; }
    virtual bool isStreamIdSubscribed(uint64_t streamId) { return false; }
    // The most downlink resends of one second since the last read.
    virtual uint32_t regetOneSecondMaxResendTimes() { return 0; }
    // One played speaker's audio as a counted reference the caller
    // releases; null when none plays.
    virtual IAudioStreamHandler* getOneAudioStream() { return nullptr; }
    // One played video stream, or the given one, as the statistics read it;
    // false when there is none.
    virtual bool getOneVideoStream(VideoStreamStatInfo& out) { return false; }
    virtual bool getVideoStream(uint64_t streamId, VideoStreamStatInfo& out) { return false; }
    // The subscribed video streams as the receiver quality report reads
    // them, and the publishers' values the server announced.
    virtual void getVideoStreams(std::vector<VideoStreamStatInfo>& out) {}
    // Height in the low 16 bits, width in the high ones.
    virtual uint32_t getPublisherResolution(uint32_t uid) { return (320u << 16) | 240u; }
    virtual uint32_t getPublisherCurBitRate(uint32_t uid) { return 0; }
    virtual uint32_t getPublisherClientType(uint32_t uid) { return 0; }
    virtual void onFlvStreamData(const uint64_t& streamId, const char* data, uint32_t len) {}
    virtual void setMergeLinkMediaParamInLive(const protocol::media::PLiveMediaConfig& config) {}
    virtual void setEnableCheckSum(bool on) {}
    virtual void notifyPullAccelerateChanged() {}
    virtual void updateAudioChattingState(bool chatting, bool start) {}
    virtual void updateVideoDecodeLowlateState(bool on) {}
    virtual void checkNotifyAudioChatting(bool chatting, bool switchOn) {}
    virtual void onCheckThreadJoinChanged(bool check) {}
    // Lets the held-back play-start notices of the video streams go.
    virtual void onCallBackPlayStart() {}
    virtual void prepareReopen() {}
    // The downlink's loss samples of the same exchange.
    virtual void onDownlinkLossInfo(uint32_t sent, uint32_t recv, uint32_t now) {}
    virtual void onRecvSpeakerUplinkStatics(uint64_t streamId, uint32_t sent, uint32_t recv, uint32_t interval) {}
    virtual void handlePublisherMetaDataInLive(uint64_t id, uint32_t flag, const std::map<uint16_t, uint32_t>& meta) {}
    // The viewer-loss result of the application's streams; false when the
    // application subscribes none.
    virtual bool checkSubscribedStreamsLossResult(uint32_t& result) {
        result = 0;
        return false;
    }
    virtual void notifrIvoduRenderEvent(std::vector<VideoRenderNotify>& notices) {}
    virtual void onFastPlayModeChannge() {}
    virtual void switchDecoderType() {}
    virtual void onSetDecodeDelay(uint32_t appId, uint32_t delayMs) {}
    virtual bool isStillInVideoFastAccessStatus() const { return false; }
    virtual bool hasSubscribeByApp() const { return false; }
    virtual uint32_t getVideoStreamSize() const { return 0; }
    virtual void resetVideoFastAccessHandler() {}
    virtual void getNetworkQualityStatics(uint32_t& a, uint32_t& b, uint32_t& c) {}
    // The speaker's audio plays in sync with a video stream.
    virtual bool hasSyncVideo(uint32_t uid) { return false; }
    // Another member took our uid: every subscription is taken back.
    virtual void onDuplicatedUid() {}
    virtual void onSendVideoStreamDownAck(uint32_t bytes, uint32_t now) {}
    virtual bool isBandWidthEnough() { return true; }
    virtual void setAudioExtraInfoWithStamp(uint32_t stamp, uint32_t uid, const std::string& info) {}

    // The application asks why audio is missing or bad (kind 0 no audio,
    // 1 bad audio, 2 noise or echo): the next diagnosis of each speaker and
    // of a session without speakers answers it. Any thread may ask.
    virtual void onAudioDiagnose(int32_t kind) {}
    // The error type of one played stream from its report values (the items
    // it reads are entered, as 0 when absent); 0 for a stream not played.
    virtual uint32_t assambleStreamErrorType(uint64_t streamId, std::map<uint32_t, uint32_t>& first,
                                             std::map<uint32_t, uint32_t>& second) {
        return 0;
    }

protected:
    IPlayModuleCallback* m_callback;

private:
    static inline Factory s_factory = nullptr;
};

#pragma GCC diagnostic pop
