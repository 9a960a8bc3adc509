#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "media/transport/bridge/TransRequests.h"
#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/VideoStreamMsgs.h"
#include "media/transport/common/tools/AverageCalculator.h"
#include "media/transport/config/ConfigHelper.h"
#include "media/transport/records/BurstChangeChecker.h"
#include "media/transport/uplink/common/PublishStreamInfo.h"
#include "media/transport/uplink/common/UplinkMsgs.h"
#include "media/transport/uplink/video/VideoIFrameWaiter.h"
#include "media/transport/uplink/video/VideoSendHost.h"
#include "media/transport/uplink/video/VideoUpPacket.h"
#include "media/transport/uplink/video/VideoUplinkMsgs.h"

class IPublishModuleParent;
class DistributionLogger;
class PublishMetaDataHandler;
class ChannelMetaDataManager;
class VideoForwardManager;
class VideoUploadPreparer;
class PublisherLossNotifier;
class VideoUploadStatics;
class VideoPublishStatusStatics;

// The root of the video uplink. The uplink root creates one and drives it:
// the one-second tick, the 10-ms task tick, every encoded frame, start and
// stop, the proxy's acknowledgements and answers. It owns the whole send
// path (sender, bandwidth estimation, loss protection, flow statistics),
// makes the upload stream id, announces the stream to the proxy and sets the
// encoder's bit rate.
class VideoPublishModule : public VideoSendHost, public IVideoPublishDelegate {
public:
    explicit VideoPublishModule(IPublishModuleParent* parent);
    ~VideoPublishModule() override;
    VideoPublishModule(const VideoPublishModule&) = delete;
    VideoPublishModule& operator=(const VideoPublishModule&) = delete;

    // Driven by the uplink root.
    virtual void init();
    virtual void onTimeout(uint32_t count, uint32_t now);
    // How many of the engine's ticks this module has finished handling: a
    // tick's rate checks are done once it counts. Tests sample the uplink
    // on it, so a phase is so many of the engine's ticks however late a
    // loaded machine fires them.
    uint32_t handledTicks() const { return m_handledTicks.load(); }
    virtual void onTaskRun(uint32_t now);
    virtual void onLeaveChannel();
    virtual void onLiveStreamDataAck(protocol::media::PLiveVideoStreamDataAck& ack);
    virtual void onLiveVideoSimpStreamDataUpAck(protocol::media::PLiveVideoSimpStreamDataUpAck& ack);
    virtual void onSpeakerStreamCfgsRes(protocol::media::PSpeakerStreamConfigRes& res);
    virtual void onLiveRecvPublishStatus(const std::string& streamKey, uint32_t status, uint8_t authStatus,
                                         bool notifyStream, uint32_t streamIndex);
    virtual void onLiveNotifyFullPathBandWidth(protocol::media::PLiveNotifyFullPathBandWidth& msg);
    virtual void sendPacketInfo(QVideoUploadData* frame);
    virtual void onUpdateEncoderInfo(QUpdateEncoderInfo* info);
    virtual void onTcpPing(uint32_t rtt);
    virtual void onLiveVideoSimpRSFecDataAck(protocol::media::PLiveVideoSimpRSFECDataAck& ack, uint32_t now);
    virtual void onSendVideoStreamDownAck(uint32_t bytes, uint32_t now);
    virtual bool isBandWidthEnough();
    virtual void onLoginProxySuccess();
    virtual void onAckRtt(uint32_t sendStamp, uint32_t rtt);
    virtual uint32_t getInitialBitRate(uint32_t flag, uint32_t maxBitRate);
    virtual void startPublishVideoInLive(QLiveStartVideoPublish* request);
    virtual void stopPublishVideoInLive();
    virtual void sendStopPublishToAvp();
    virtual void sendNotifyStream(uint32_t now);
    virtual void sendNotifyRtmpStream();
    virtual void setStreamId(uint32_t action);
    // Sends the forward configuration while publishing with forward targets and forwarding enabled.
    virtual void notifyForwardConfig();
    virtual void getNetworkQualityStatics(uint32_t& loss, uint32_t& rtt, uint32_t& rttVar);
    virtual void getVideoPublishGroupInfo(std::string& name, std::map<std::string, LiveGroupInfo>& groups);
    virtual uint32_t getCameraSwitchTimes();
    virtual void updateVideoChattingState(bool chatting);
    // The statistics' readings of the published stream: the proxy's uplink
    // counts in, the uplink loss rate, round trip and transport jitter out,
    // and the encoder's set code rates of the last 20 s as text.
    virtual void updateUplinkLossRate(uint32_t sent, uint32_t recv);
    virtual uint32_t getUpLinkLossRate();
    virtual uint32_t getUpLinkRtt();
    virtual uint32_t getUplinkTransportJitter();
    virtual void getStr20sSettingCodeRate(std::string& out);
    // Configuration changes.
    virtual void onVideoConfigChange(const ConfigChangeMap& changes);
    virtual void onAppConfigUpdate(uint32_t key, uint32_t value);
    virtual void setPublishConfig(uint32_t appId, const std::string& streamName, std::map<uint32_t, uint32_t>& configs);
    static bool isRightPhoneInfo(const std::string& name);

    // VideoSendHost.
    PublishStreamInfo* getPublishStreamInfo() override { return &m_info; }
    IPublishModuleParent* parent() override { return m_parent; }
    uint32_t getBitRate() override { return m_bitRate; }
    uint32_t getFrameRate() override { return m_frameRate; }
    bool isSvcStream() override { return m_svc; }
    FECStatistics* getFecStatistics() override { return m_fecStatistics.get(); }
    VCMLossProtectionLogic* getVCMLossProtectionLogic() override { return m_lossProtection.get(); }
    BandWidthManager* getBandWidthManager() override { return m_bandWidthManager.get(); }
    VideoIFrameWaiter* getIFrameWaiter() override { return VideoIFrameWaiter::instance(); }
    bool isPublishingVideo() override { return m_publishing; }
    uint64_t getStreamId() override { return m_info.getLiveStream().getStreamId(); }
    VideoSender* getVideoSender() override { return m_sender.get(); }
    PublisherLossNotifier* getPublisherLossNotifier() override { return m_lossNotifier.get(); }
    VideoUploadStatics* getUploadStatics() override { return m_uploadStatics.get(); }
    VideoPublishStatusStatics* getPublishStatusStatics() override { return m_statusStatics.get(); }
    void switchCodeRate(uint32_t bitRate) override;
    void sendBroadcastMsg(uint32_t now) override;
    // The periodic reports of the one-second cycle.
    void sendSpeakerTimeInfo(uint32_t count, uint32_t now);
    void sendP2pVideoPing(uint32_t count);
    void cycleSendUser2ServerData(uint32_t now);
    uint32_t resendJitter();
    // The publisher's part of the 20-second speaker quality report.
    void preparVideoSpeakerQualityData(std::map<uint32_t, uint32_t>& extra,
                                       protocol::media::PLiveQualityStatistics& stats, bool flag, uint32_t now);

    // IVideoPublishDelegate.
    void statEncoderOutput(QVideoUploadData* frame, uint32_t now) override;
    void statFrameDiscardForFlowCtrl(QVideoUploadData* frame, uint32_t now) override;
    bool isVideoChannelReady() override;

    VideoUploadPreparer* getVideoUploadPrepare() { return m_preparer.get(); }
    PublishMetaDataHandler* getMetaDataHandler() { return m_metaData.get(); }
    ChannelMetaDataManager* getChannelMetaDataManager() { return m_channelMetaData.get(); }
    VideoForwardManager* getVideoForwardManager() { return m_forwardManager.get(); }
    uint32_t getFrameWidth() const { return m_width; }
    uint32_t getFrameHeight() const { return m_height; }
    uint32_t getPublishId() const { return m_publishId; }
    bool isReady() const { return m_ready; }
    uint8_t getPublishAuthResult() override { return m_authResult; }
    bool isExpectFirstIFrame() override { return m_expectFirstIFrame; }
    void assembleMetaDatas(std::map<uint8_t, uint32_t>& out);
    static bool compareSpeakerConfig(protocol::media::PSpeakerStreamConfig& a,
                                     const protocol::media::PSpeakerStreamConfig& b);
    void sendSpeakerStreamConfig();
    void updateCodeRateControl();
    void checkCurrentCodeRate(uint32_t now);
    // The round-trip filter of the acknowledgements: jumping samples are
    // held back until more than ten of them within 5 s show a real change.
    void checkInvalidUplinkRtt(uint32_t rtt, uint32_t now);

private:
    void loadPublishParameters();
    void startPublishVideo();
    void stopPublishVideo();
    void resetPublishParameters();
    void releaseFrame(QVideoUploadData* frame);
    bool checkFirstIFrame(QVideoUploadData* frame, uint32_t now);
    void innerSendPacketInfo(QVideoUploadData* frame, uint32_t now);
    void updateFrameFrameBoundaryInfo(uint32_t frameIndex, const VideoUpPacket& first, uint32_t now);
    void handleAck(uint32_t seq, uint32_t stampc, uint8_t recvStats, uint64_t extent, uint8_t pkgStep,
                   uint32_t bandWidth, uint32_t incoming, uint8_t type);
    void checkIndexSpeakerConfig(protocol::media::PSpeakerStreamConfig& cfg);
    void sendStartPublishInLive();
    void sendSpeakerStreamConfigInLive();
    void assembleVideoMetaDatasInLive(std::map<uint16_t, uint32_t>& out);
    void announceStart(uint32_t now);
    void checkLowDelayHold(uint32_t now);
    void onCodeRateControlChange();
    void checkPublisherPtsAdjustVal(const ConfigChangeMap& changes);
    void printDistribution(StrStream& text, uint32_t now);

    IPublishModuleParent* m_parent;
    AverageCalculator m_rttWindow{60};
    std::unique_ptr<PublishMetaDataHandler> m_metaData;
    std::unique_ptr<ChannelMetaDataManager> m_channelMetaData;
    std::unique_ptr<VideoForwardManager> m_forwardManager;
    PublishStreamInfo m_info;
    std::unique_ptr<VideoUploadStatics> m_uploadStatics;
    std::unique_ptr<DistributionLogger> m_distLogger;
    BurstChangeChecker m_burst;
    std::unique_ptr<VideoSender> m_sender;
    std::unique_ptr<VideoUploadPreparer> m_preparer;
    std::unique_ptr<BandWidthManager> m_bandWidthManager;
    std::unique_ptr<VCMLossProtectionLogic> m_lossProtection;
    std::unique_ptr<FECStatistics> m_fecStatistics;
    std::unique_ptr<PublisherLossNotifier> m_lossNotifier;
    std::unique_ptr<VideoPublishStatusStatics> m_statusStatics;

    // Read on the media task thread, written on the transport thread.
    std::atomic<uint32_t> m_width{0}, m_height{0}, m_frameRate{0}, m_bitRate{0};
    uint32_t m_notifiedBitRate = 0, m_publishMode = 0, m_encodeType = 0, m_publishId = 0;
    std::atomic<bool> m_publishing{false};
    std::atomic<uint32_t> m_handledTicks{0};
    std::atomic<bool> m_expectFirstIFrame{true};
    std::atomic<bool> m_pendingLiveStatus{true};
    std::atomic<bool> m_ready{false};
    std::atomic<uint8_t> m_publishStatus{0};
    std::atomic<uint8_t> m_authResult{255};
    // Marked by the media task, cleared by the transport when the stream stops.
    std::atomic<bool> m_firstFrameRecorded{false};
    std::atomic<bool> m_svc{false};
    uint32_t m_lastNotifyStamp = 0;
    uint32_t m_lowDelayHoldStart = 0;
    uint32_t m_lastCodeRateCheck = 0;
    std::atomic<uint32_t> m_codeRateChanges{0};
    std::atomic<uint32_t> m_prepareFailures{0};
    std::recursive_mutex m_mutex;
    uint32_t m_detectedBitRate = 0;  // kbit/s, under m_mutex
    protocol::media::PSpeakerStreamConfig m_lastSpeakerConfig;
    // Which of the packet and compact parity pools this module made (and so
    // destroys).
    struct CreatedPools {
        bool packets = false, simpParity = false;
    } m_createdPools;
    uint32_t m_p2pPingSeq = 0;
    uint32_t m_lastUser2ServerStamp = 0;
};
