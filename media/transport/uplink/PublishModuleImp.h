#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "media/transport/common/tools/AverageCalculator.h"
#include "media/transport/extend/handle/PublishModule.h"
#include "media/transport/records/BurstChangeChecker.h"
#include "media/transport/uplink/common/IPublishModuleParent.h"
#include "media/transport/uplink/common/UplinkSupport.h"

class AudioPublishModule;
class VideoPublishModule;
class VideoInteractor;
class SendFlowMonitor;
namespace protocol::media {
struct PLiveUserBroadCastData;
}

class PublishStatSource;

// The root of the uplink: passes each call of the engine and the protocol
// handlers to the publisher that handles it, and does what concerns the
// publishing member as a whole: the user message every 3 s, broadcasts and
// application messages (at most two per second), the network-quality grade
// every 5 s, the plausibility check of uplink round trips (a burst of more
// than 10 implausible samples within 5 s is taken as a real change), proxy
// answer pruning and the send-flow monitor shared by the publishers.
// Installed into the engine with install().
class PublishModuleImp : public PublishModule, public IPublishModuleParent {
public:
    explicit PublishModuleImp(IPublishModuleCallback* callback);
    ~PublishModuleImp() override;

    // Makes the engine create this uplink.
    static void install();

    // Engine and handlers.
    void init() override;
    void onTimeout(uint32_t count, uint32_t now) override;
    void onTaskRun(uint32_t now) override;
    void onAudioConfigChange(const ConfigChangeMap& changes) override;
    void onLiveStartAudioPublish(QLiveStartAudioPublish* request) override;
    void stopPublishAudioInLive() override;
    void onAudioUploadData(QAudioUploadData* record) override;
    void enableVad(bool enable) override;
    void startPublishVideoInLive(QLiveStartVideoPublish* request) override;
    void stopPublishVideoInLive() override;
    void onLiveStartPublish(QLiveStartPublish* request) override;
    void onLiveStopPublish(QLiveStopPublish* request) override;
    // Live interaction: inputs and the gateway's answers go to the interactor.
    void updatePublishStreamUrl(std::set<std::string>& urls) override;
    void updateTranscodingParams(std::map<std::string, TranscodingParams>& params) override;
    void updateOtherStreams(QLiveStreamMap& streams) override;
    uint32_t getBaseLineUid() override;
    void onLiveAnchorStartPublishRes(protocol::media::PLiveAnchorStartLiveRes& res) override;
    void onLiveAnchorStopPublishRes(protocol::media::PLiveAnchorStopLiveRes& res) override;
    void checkAudioFlowMode() override;
    void sendUserAppMsgData(std::string& data, const std::set<std::string>& extraGroups) override;
    void sendAudioExtraInfo(std::string& data) override;
    void onJoinMedia() override;
    void onLeaveMedia() override;
    // Ends the live interaction the interactor holds (its owner channel's
    // stop with the reset), leaving the publishers as they are.
    void stopPublishModule();
    void onAppReqBrocastMetadata() override;
    void onAppBackground(bool background) override;
    // The microphone's upload stretches, counted by the audio statistics.
    void onStartAudioUpload(uint32_t now) override;
    void onStopAudioUpload(uint32_t now) override;
    void switchInnerTransMode() override;
    void onLiveAnchorSystemSwitch(bool toAnchor) override;
    void updatePublishingStreamId(uint32_t uid) override;
    void sendStopPublish() override;
    void sendStartPublish() override;
    void addSendFlow(uint32_t bytes, uint32_t tick, bool audio) override;
    void setAvpLinkConnected(bool connected) override { m_avpLinkConnected = connected; }
    bool sendAudioFilePlayerInfo(int currentMs) override;
    uint32_t getLastUploadAudioStamp() override;
    bool isPublishingVideo() override;
    // The video publish module's own entries, passed through.
    void sendPacketInfo(QVideoUploadData* record) override;
    void onUpdateEncoderInfo(QUpdateEncoderInfo* request) override;
    void updateVideoChattingState(bool chatting) override;
    void onTcpPing(uint32_t rtt) override;
    void onSendVideoStreamDownAck(uint32_t bytes, uint32_t now) override;
    bool isBandWidthEnough() override;
    uint32_t getInitialBitRate(uint32_t flag, uint32_t maxBitRate) override;
    void onSpeakerStreamCfgsRes(protocol::media::PSpeakerStreamConfigRes& res) override;
    void onLiveStreamDataAck(protocol::media::PLiveVideoStreamDataAck& ack) override;
    void onLiveVideoSimpStreamDataUpAck(protocol::media::PLiveVideoSimpStreamDataUpAck& ack) override;
    void onLiveVideoSimpRSFecDataAck(protocol::media::PLiveVideoSimpRSFECDataAck& ack, uint32_t tick) override;
    void onLiveNotifyFullPathBandWidth(protocol::media::PLiveNotifyFullPathBandWidth& msg) override;
    void onVideoConfigChange(const ConfigChangeMap& changes) override;
    void onNotifyRtmpStream(uint32_t appId, uint32_t rtmpStream, std::map<std::string, std::string>& params) override;
    void onAppConfigUpdate(uint32_t key, uint32_t value) override;
    void setPublishConfig(uint32_t appId, const std::string& streamName,
                          std::map<uint32_t, uint32_t>& configs) override;
    bool assambleProxyFetchStreamsInfo(std::map<std::string, protocol::media::PLiveStreamConfig>& out) override;
    void onCanForwardSpeak(protocol::media::PCanForwdSpeak& msg) override;
    void onCanSpeak(bool canSpeak) override;
    void onLiveVoiceAck(protocol::media::PLiveAudioSAck& ack) override;
    void onLiveVoiceSimpAck(protocol::media::PLiveAudioSimpSAck& ack) override;
    void onLiveStartPublishRes(protocol::media::PLiveStartPublishRes& res) override;
    void onLiveNotifyPublishStatusRes(protocol::media::PLiveNotifyPublishStatusRes& res) override;
    void onLoginProxySuccess() override;
    void checkInvalidUplinkRtt(uint32_t rtt, uint32_t now) override;
    void checkAvpProxyLists(protocol::media::PLiveGetAccessProxyRes& res,
                            const std::set<std::string>& subscribedStreams) override;
    void setMergeLinkMediaParamInLive(protocol::media::PLiveMediaConfig& config) override;
    // The video statistics' readings of the published video stream.
    void updateUplinkLossRate(uint32_t sent, uint32_t recv) override;
    uint32_t getUpLinkLossRate() override;
    uint32_t getUpLinkRtt() override;
    uint32_t getUplinkTransportJitter() override;
    uint64_t getVideoStreamId() override;
    std::string getVideoStreamKey() override;
    void preparVideoSpeakerQualityData(std::map<uint32_t, uint32_t>& common,
                                       protocol::media::PLiveQualityStatistics& record, bool final,
                                       uint32_t now) override;
    void getVideoPublishGroupInfo(std::string& streamName, std::map<std::string, LiveGroupInfo>& groups) override;
    uint32_t getVideoPublishingBitRate() override;
    uint32_t getCameraSwitchTimes() override;
    void getStr20sSettingCodeRate(std::string& out) override;

    // IPublishModuleParent.
    void notifyForwardConfig() override;
    void getSyncRenderInfos(std::map<uint64_t, SyncRenderInfo>& out) override;
    void sendUserBroadCastData(const std::map<uint16_t, uint32_t>& ints,
                               const std::map<uint32_t, std::string>& strings) override;
    void sendUserBroadCastDataUdp(const std::map<uint16_t, uint32_t>& ints,
                                  const std::map<uint32_t, std::string>& strings) override;
    uint64_t getAudioPublishStreamId() override;
    std::string getAudioPublishStreamName() override;
    void onDuplicatedUid(uint32_t result) override;
    VideoInteractor* getVideoInteractor() override { return m_videoInteractor.get(); }
    SendFlowMonitor* getSendFlowMonitor() override { return m_sendFlowMonitor.get(); }

    // The rest of the root's own operations.
    void startPublishAudioInLive();
    void cycleSendUserMsgData(uint32_t now);
    void notifyNetworkQualityStatics(uint32_t now);
    void resetPublishModule();
    static uint32_t gradeOf(uint32_t loss, uint32_t srtt, uint32_t deltaRtt);
    std::string getAudioStreamKey();
    uint64_t getAudioStreamId();
    bool isPublishingAudio();

    AudioPublishModule* audioPublishModule() const { return m_audioPublishModule.get(); }
    VideoPublishModule* videoPublishModule() const { return m_videoPublishModule.get(); }
    AverageCalculator& rttHistory() { return m_rttHistory; }
    BurstChangeChecker& burstChangeChecker() { return m_burstChangeChecker; }

protected:
    // The current tick of the requests that read the clock themselves.
    virtual uint32_t currentTick() { return uplink::tickCount(); }

private:
    void doSendUserBroadCastData(protocol::media::PLiveUserBroadCastData& msg, uint32_t uri,
                                 const std::map<uint16_t, uint32_t>& ints,
                                 const std::map<uint32_t, std::string>& strings);
    void collectGroupKeys(std::set<std::string>& keys, bool withStreamKeys);

    BurstChangeChecker m_burstChangeChecker;
    AverageCalculator m_rttHistory{60};
    uint32_t m_lastUserMsgTime = 0;
    uint32_t m_appMsgWindowStart = 0;
    uint32_t m_appMsgCount = 0;
    uint32_t m_lastMetadataReqTime = 0;
    uint32_t m_lastNetworkQualityTime = 0;
    uint32_t m_lastAudioExtraInfoTime = 0;
    bool m_avpLinkConnected = false;
    std::unique_ptr<AudioPublishModule> m_audioPublishModule;
    std::unique_ptr<VideoPublishModule> m_videoPublishModule;
    std::unique_ptr<VideoInteractor> m_videoInteractor;
    std::unique_ptr<SendFlowMonitor> m_sendFlowMonitor;
    std::unique_ptr<PublishStatSource> m_statSource;
};
