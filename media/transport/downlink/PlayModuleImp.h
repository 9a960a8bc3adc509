#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "media/transport/downlink/AudioPlayModule.h"
#include "media/transport/downlink/AudioVideoConnector.h"
#include "media/transport/subscribe/IPlayModuleParent.h"
#include "media/transport/sync/MediaSyncerModule.h"
#include "media/transport/extend/handle/PlayModule.h"

class ISubscribeModule;

// The single entry of the receive side: the engine drives it with its
// ticks and hands it every downlink event; it routes each to the child
// that owns the matter (subscription, audio, video, connector). Its own
// logic is the per-second tick, the gate on downlink round-trip samples,
// the speakers' time-sync data and the audio-chatting state.
class PlayModuleImp : public PlayModule, public IPlayModuleParent {
public:
    // Makes PlayModule::make build this class.
    static void install();
    static PlayModule* make(IPlayModuleCallback* callback) { return new PlayModuleImp(callback); }

    explicit PlayModuleImp(IPlayModuleCallback* callback);
    ~PlayModuleImp() override;

    // Driven by the engine.
    void onTimeout(uint32_t count, uint32_t now) override;
    void onTaskRun(uint32_t now) override;
    void onTransRun(uint32_t now) override { m_video->onTransRun(now); }
    void onFastPlayModeChannge() override { m_video->onFastPlayModeChannge(); }
    void switchDecoderType() override { m_video->switchDecoderType(); }
    void onCheckThreadJoinChanged(bool check) override { m_video->onCheckThreadJoinChanged(check); }
    void prepareReopen() override { m_video->prepareReopen(); }
    void resetVideoFastAccessHandler() override { m_video->resetVideoFastAccessHandler(); }
    void handlePublisherMetaDataInLive(uint64_t id, uint32_t flag, const std::map<uint16_t, uint32_t>& meta) override {
        m_video->handlePublisherMetaDataInLive(id, flag, meta);
    }
    uint32_t getVideoStreamSize() const override { return m_video->getVideoStreamSize(); }
    bool hasSubscribeStreams() const override { return m_video->hasSubscribeStreams(); }
    bool hasSubscribeByApp() const override { return m_video->hasSubscribeByApp(); }
    bool hasSubscribed() const override { return m_video->hasSubscribed(); }
    bool isStreamIdSubscribed(uint64_t streamId) override { return m_video->isStreamIdSubscribed(streamId); }
    bool checkSubscribedStreamsLossResult(uint32_t& result) override {
        return m_video->checkSubscribedStreamsLossResult(result);
    }
    void onUplinkLossInfo(uint32_t sent, uint32_t recv, uint32_t now) override {
        m_video->onUplinkLossInfo(sent, recv, now);
    }
    void onDownlinkLossInfo(uint32_t sent, uint32_t recv, uint32_t now) override {
        m_video->onDownlinkLossInfo(sent, recv, now);
    }
    void onRecvSpeakerUplinkStatics(uint64_t streamId, uint32_t sent, uint32_t recv, uint32_t interval) override {
        m_video->onRecvSpeakerUplinkStatics(streamId, sent, recv, interval);
    }
    bool isStillInVideoFastAccessStatus() const override { return m_video->isStillInFastAccessStatus(); }
    void getVideoStreams(std::vector<VideoStreamStatInfo>& out) override { m_video->getVideoStreams(out); }
    uint32_t assambleStreamErrorType(uint64_t streamId, std::map<uint32_t, uint32_t>& first,
                                     std::map<uint32_t, uint32_t>& second) override {
        return m_video->assambleStreamErrorType(streamId, first, second);
    }
    uint32_t getPublisherResolution(uint32_t uid) override { return m_video->getPublisherResolution(uid); }
    uint32_t getPublisherCurBitRate(uint32_t uid) override { return m_video->getPublisherCurBitRate(uid); }
    uint32_t getPublisherClientType(uint32_t uid) override { return m_video->getPublisherClientType(uid); }
    uint32_t regetOneSecondMaxResendTimes() override { return m_video->regetOneSecondMaxResendTimes(); }
    void onTransStop() override { m_video->onTransStop(); }
    void onAudioConfigChange(const ConfigChangeMap& changes) override;
    void onVideoConfigChange(const ConfigChangeMap& changes) override;

    // Requests.
    void onAppMuteAudioByUid(uint32_t uid, bool mute) override { m_audio->onAppMuteAudioByUid(uid, mute); }
    void onAppMuteAudioByStringUid(std::string& strUid, bool mute) override {
        m_audio->onAppMuteAudioByStringUid(strUid, mute);
    }
    void onMuteAudio(bool mute, bool byApp) override { m_audio->onMuteAudio(mute, byApp); }
    void onAppMuteAllAudio(bool mute) override { m_audio->onAppMuteAllAudio(mute); }
    void onAudioDiagnose(int32_t kind) override { m_audio->onAudioDiagnose(kind); }
    void onPullOneAudioFrame(uint32_t uid, bool forcePull, uint32_t playDelayMs, bool& accelerate, double accelerateMs,
                             AVframe& frame) override {
        m_audio->onPullOneAudioFrame(uid, forcePull, playDelayMs, accelerate, accelerateMs, frame);
    }
    void setSubscribeInfo(QLiveStreamMap& anchorStreams, QLiveGroupMap& anchorGroups, QLiveStreamMap& audienceStreams,
                          QLiveGroupMap& audienceGroups) override;
    void onJoinChannel(bool join, std::string& channelId) override;
    void queryChannelStreams(std::string& channel, uint64_t appId, uint64_t uid) override;
    void updateChannelUidMap(std::map<std::string, std::map<uint32_t, std::string>>& map) override;
    void onJoinMedia() override;
    void onLeaveMedia() override;
    void onMediaDelete() override;
    void onAppBackground(bool background) override;
    void onSwitchAppLowLate(bool on) override;
    void onLiveAnchorSystemSwitch(bool toAnchor) override;
    void removeSubscribe(bool send) override;
    void switchInnerTransMode(uint32_t mode, bool reconnect, bool removeFlag) override;
    void onRecvUserMsgData(uint32_t uid, const std::map<uint16_t, uint32_t>& info,
                           const std::map<uint32_t, std::string>& strings) override;
    void updateAudioChattingState(bool chatting, bool force) override;
    void onSetDecodeDelay(uint32_t appId, uint32_t delayMs) override;
    void getNetworkQualityStatics(uint32_t& lossRate, uint32_t& rtt, uint32_t& rttVar) override;
    bool assambleProxyFetchStreamsInfo(std::map<std::string, protocol::media::PLiveStreamConfig>& out) override;
    void assambleGroupInfos(std::map<std::string, std::map<uint32_t, uint32_t>>& out) override;
    void assambleStreamInfos(std::map<std::string, std::map<uint32_t, uint32_t>>& out) override;
    void getSubscribeStreams(std::set<std::string>& streams) override;
    void getAllGroupKeys(std::set<std::string>& keys) override;
    void setAudioExtraInfoWithStamp(uint32_t stamp, uint32_t uid, const std::string& info) override {
        m_audio->setAudioExtraInfoWithStamp(stamp, uid, info);
    }

    // What the statistics and the engine ask: each answered by the half
    // that owns the matter.
    bool isSubscribed() override { return false; }
    uint32_t getAudioDownlinkRTO() override { return m_audio->getAudioDownlinkRTO(); }
    bool isEnableAudioPacketCheckSum() override { return m_audio->isEnableAudioPacketCheckSum(); }
    uint32_t getAudioAccelerateDuration(uint32_t uid) override { return m_audio->getAudioAccelerateDuration(uid); }
    uint64_t getAudioStreamId(uint32_t uid) override { return m_audio->getAudioStreamId(uid); }
    void getAudioStreamKey(uint64_t streamId, std::string& key) override;
    void getAudioGroupKey(uint64_t streamId, std::string& key) override;
    bool isIgnoreSpeakerVoice(uint32_t uid) override { return m_audio->isIgnoreSpeakerVoice(uid); }
    void setViewerRtt(uint32_t rtt) override { m_audio->setViewerRtt(rtt); }
    bool hasVideoSpeaker() override { return m_connector->hasVideoSpeaker(); }
    IAudioStreamHandler* getOneAudioStream() override { return m_audio->getOneAudioStreamHandler(); }
    bool getOneVideoStream(VideoStreamStatInfo& out) override { return m_video->getOneVideoStream(out); }
    bool getVideoStream(uint64_t streamId, VideoStreamStatInfo& out) override {
        return m_video->getVideoStream(streamId, out);
    }
    void setMergeLinkMediaParamInLive(const protocol::media::PLiveMediaConfig& config) override {
        m_audio->setMergeLinkMediaParamInLive(config);
    }
    void setEnableCheckSum(bool on) override { m_audio->setEnableCheckSum(on); }
    void notifyPullAccelerateChanged() override { m_audio->notifyPullAccelerateChanged(); }
    void checkNotifyAudioChatting(bool chatting, bool switchOn) override {
        m_audio->checkNotifyAudioChatting(chatting, switchOn);
    }
    void onCallBackPlayStart() override { m_video->onCallBackPlayStart(); }
    bool hasSyncVideo(uint32_t uid) override { return m_audio->hasSyncVideo(uid); }
    // The engine's no-argument notice: every subscription is dropped (and
    // the proxies told).
    void onDuplicatedUid() override;

    // Received media and answers.
    void onLiveAudioStreamDataDown(protocol::media::PLiveAudioStreamDataDown& m, uint32_t now) override;
    void onLiveAudioSimpStreamDataDown(protocol::media::PLiveAudioSimpStreamDataDown& m, uint32_t now) override;
    void onLiveAudioFastAccess(protocol::media::PLiveAudioFastAccess& m, uint32_t now) override;
    void onLiveAudioSimpFastAccess(protocol::media::PLiveAudioSimpFastAccess& m, uint32_t now) override;
    void onLiveAudioPacketSet(protocol::media::PLiveAudioPacketSet& m, uint32_t now) override;
    void onLiveAudioSimpPacketSet(protocol::media::PLiveAudioSimpPacketSet& m, uint32_t now) override;
    void onLiveAudioFastAccessSet(protocol::media::PLiveAudioFastAccessSet& m, uint32_t now) override;
    void onLiveAudioSimpFastAccessSet(protocol::media::PLiveAudioSimpFastAccessSet& m, uint32_t now) override;
    void onLiveAudioRSFecData(protocol::media::PLiveAudioRSFecData& m, uint32_t now) override;
    void onLiveAudioSimpRSFecData(protocol::media::PLiveAudioSimpRSFecData& m, uint32_t now) override;
    void onLiveBroadcastVoice(protocol::media::PLiveBroadcastAudio& m, uint32_t now) override;
    void onLiveSubscribeRes(protocol::media::PLiveSubscribeRes& m, uint32_t now) override;
    void onLiveNotifyStreamStatus(protocol::media::PLiveNotifyStreamStatus& m) override;
    void onLiveStopStream(protocol::media::PLiveStopStream& m) override;
    void onLiveLoginAndSubscribeRes(protocol::media::PLiveLoginAndSubscribeTogetherRes& m, bool udp,
                                    uint32_t now) override;
    void onLoginProxySuccess() override;
    void onQueryChannelStreamsRes(protocol::media::PLiveQueryChannelStreamsRes& m) override;
    void onLiveLineInfoAvpResNotify(const std::map<std::string, StreamLineInfos>& lines) override;

    // IPlayModuleParent (and the engine's round-trip samples).
    void checkInvalidDownlinkRtt(uint32_t rttMs, uint32_t nowMs) override;
    void setIsSaveCallBack(bool value) override;
    void checkChattingStateOnDownload(bool a, bool b) override;
    void onDeleteAudioReceiver(uint64_t streamId) override {
        if (m_video) m_video->onDeleteAudioReceiver(streamId);
    }
    void onDuplicatedUid(uint32_t reason) override;
    ISubscribeModule* subscribe() override { return m_subscribe.get(); }
    IAudioDownlink* audioPlay() override { return m_audio.get(); }
    IVideoDownlink* videoPlay() override { return m_video.get(); }
    AudioVideoConnector* audioVideoConnector() override { return m_connector.get(); }
    MediaSyncerModule* mediaSyncer() override { return m_syncer.get(); }
    void onVideoStreamChange(const std::set<uint64_t>& streamIds, bool added) override;
    void onRecvVideoPacket(uint64_t streamId, uint32_t now, uint32_t seq, bool resent) override;
    // A speaker's own round trip to his proxy: his video, then his audio.
    void setSpeakerRtt(uint32_t uid, uint32_t rtt) override;
    void setPacketLossStatus(bool lost, uint32_t value) override {
        m_audio->setPacketLossStatus(lost, value);
        m_video->setPacketLossStatus(lost, value);
    }
    uint32_t getBaseLineUid() override { return m_callback != nullptr ? m_callback->getBaseLineUid() : 0; }
    void onSendVideoStreamDownAck(uint32_t bytes, uint32_t now) override {
        if (m_callback != nullptr) m_callback->onSendVideoStreamDownAck(bytes, now);
    }
    bool isBandWidthEnough() override { return m_callback == nullptr || m_callback->isBandWidthEnough(); }

    void setTimeSyncInfo(uint32_t uid, const std::map<uint16_t, uint32_t>& info);
    AudioPlayModule* audioModule() { return m_audio.get(); }
    // The video half: made by the installed factory (the video downlink), a
    // stand-in without one; tests replace it to watch what reaches it.
    void setVideoPlay(std::unique_ptr<IVideoDownlink> video) { m_video = std::move(video); }
    using VideoDownlinkFactory = std::unique_ptr<IVideoDownlink> (*)(IPlayModuleParent* parent);
    static void setVideoDownlinkFactory(VideoDownlinkFactory factory) { s_videoFactory = factory; }
    void onRecvPacket3(protocol::media::PStreamData3* record, ILinkBase* link) override {
        m_video->onRecvPacket3(record, link);
    }
    void onLiveNotifyAVPDlBweStatusRes(protocol::media::PLiveNotifyAVPDlBweStatusRes& m) override {
        m_video->onLiveNotifyAVPDlBweStatusRes(m);
    }
    void onLiveVideoFastAccess(protocol::media::PLiveVideoFastAccess* m, ILinkBase* link) override {
        m_video->onLiveVideoFastAccess(m, link);
    }
    void onLiveVideoSyncSpeakerTime(protocol::media::PLiveVideoSyncSpeakerTime& m, bool) override {
        m_video->onLiveVideoSyncSpeakerTime(m);
    }
    void onLiveP2pVideoPing(protocol::media::PLiveP2PVideoPing& m) override { m_video->onLiveP2pVideoPing(m); }
    void onLiveVideoSimpStreamDataDown(protocol::media::PLiveVideoSimpStreamDataDown* m, ILinkBase* link) override {
        m_video->onLiveVideoSimpStreamDataDown(m, link);
    }
    void onLiveVideoSimpFastAccess(protocol::media::PLiveVideoSimpFastAccess* m, ILinkBase* link) override {
        m_video->onLiveVideoSimpFastAccess(m, link);
    }
    void onLiveResendStreamDataFailAck(protocol::media::PLiveResendStreamDataFailAck& m) override {
        m_video->onLiveResendStreamDataFailAck(m);
    }
    void onLiveSimpResendStreamDataFailAck(protocol::media::PLiveSimpResendStreamDataFailAck& m) override {
        m_video->onLiveSimpResendStreamDataFailAck(m);
    }
    void onLiveVideoBroadcast2(protocol::media::PLiveVideoBroadcast2& m) override { m_video->onLiveVideoBroadcast2(m); }
    void notifrIvoduRenderEvent(std::vector<VideoRenderNotify>& notes) override {
        m_video->notifrIvoduRenderEvent(notes);
    }
    void getSyncRenderInfos(std::map<uint64_t, SyncRenderInfo>& out) override { m_video->getSyncRenderInfos(out); }

private:
    static inline VideoDownlinkFactory s_videoFactory = nullptr;
    std::unique_ptr<AudioPlayModule> m_audio;
    std::unique_ptr<IVideoDownlink> m_video;
    std::unique_ptr<ISubscribeModule> m_subscribe;
    std::unique_ptr<AudioVideoConnector> m_connector;
    std::unique_ptr<MediaSyncerModule> m_syncer;
    bool m_ownsResendPool = false;  // the uplink may have made the shared pool first
};
