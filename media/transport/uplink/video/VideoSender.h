#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <mutex>

#include "media/transport/uplink/video/HluUnackedPacketMap.h"
#include "media/transport/uplink/video/VideoSendPolicy.h"
#include "media/transport/uplink/video/VideoUpPacket.h"

class ActiveResendHelper;
class VideoUpFlowQueue;
class ActiveUploadResend;
class DistributionLogger;
class IPublishModuleParent;
class PublishStreamInfo;
class SendFlowMonitor;
class StrStream;
class VideoDropFrameHelper;
class VideoRSFECSender;
class VideoSendHost;
class VideoUpLossRateCalctor;
class VideoUploadStatics;
class VideoPublishStatusStatics;
class PublishRateCalctor;
struct FecProtectionParams;

// The packet sender of the one published video stream. Prepared frames are
// queued into the active send policy; every task run lets the active-resend
// helper schedule resends and the policy send what is due. A normally sent
// packet goes to the proxy as an up message and stays in the resend map
// until an acknowledgement, an eviction, a flow-control deletion or the
// resend helper's give-up takes it out. One recursive mutex guards the
// whole send path on both the media task and the transport thread.
class VideoSender {
public:
    static constexpr size_t kMaxResendMap = 2200;

    explicit VideoSender(VideoSendHost* host);
    virtual ~VideoSender();
    VideoSender(const VideoSender&) = delete;
    VideoSender& operator=(const VideoSender&) = delete;

    void reset();
    void createVideoSendPolicy();
    void onVideoSendPolicyChanged();
    void onCodeRateChanged(bool raiseOnly);
    void setLastSendPacketStamp(double stamp);
    void updateVideoSendInterval();
    void updateUplinkRSFECParam();
    void onSetResendOptStatus(bool open);
    void setRtoSampleSize(uint32_t n);

    // Data path.
    void pushVideoToSendQueue(VideoPacketList& packets, uint32_t now);
    void onTaskRun(uint32_t now);
    void checkUplinkResend(uint32_t now);
    void sendStreamData(VideoUpPacket* packet, uint32_t now);
    bool sendVideoPacket(VideoUpPacket* packet, uint32_t now, bool isResend);
    void sendUplinkResend(VideoUpPacket* packet, uint32_t now);
    void sendPaddingPacket(VideoUpPacket* packet, uint32_t now, bool isResend);
    bool doActiveUplinkResend(uint32_t seq, uint8_t times, uint32_t now);
    void addPacketToResendMap(VideoUpPacket* packet, uint32_t now);
    void pushPacketToResendQueue(VideoUpPacket* packet, uint32_t now);
    VideoUpPacket* getResendPacketBySeq(uint32_t seq);
    void delResendPacketBySeq(uint32_t seq);
    VideoUpPacket* getResendPacketByIndex(uint32_t i);
    bool isUnackPacket(uint32_t seq);

    // Acknowledgements, deletion and time.
    void onLiveRecvVideoAck(uint32_t seq, uint8_t recvStats, uint64_t extentRecvStatus, uint8_t pkgStep, uint32_t now);
    void onAckRtt(uint32_t sendStamp, uint32_t rtt);
    void onTimeout(uint32_t tick, uint32_t now);
    void onDeleFrameByFlowCtrl(uint32_t frameSeq, int32_t frameType, uint32_t firstSeq, uint32_t lastSeq,
                               uint32_t curMaxISeq, bool waitNextI, uint32_t now, uint8_t keepRange);
    uint32_t getEndPacketSeqOnFlowCtrl(uint32_t frameSeq, uint32_t lastSeq, int32_t frameType, bool waitNextI,
                                       uint8_t keepRange);
    void deletePacketByFlowCtrl(uint32_t firstSeq, uint32_t lastSeq);
    void deleteResendPackets(uint32_t firstSeq, uint32_t lastSeq);
    void resetResendTimes();
    // The up-flow queue of the flow-control policy; none under any other.
    VideoUpFlowQueue* getVideoUpFlowQueue();
    void checkSelfDevelopFecSwitch();
    void checkReduceDelayRSFEC();
    void calcEstimateResendInterval();
    void setWebRTCProtectionParam(const FecProtectionParams& delta, const FecProtectionParams& key);

    // Derived values.
    uint32_t getRawSendNum();
    uint32_t getVideoResendLimit() { return getRawSendNum() * 20; }
    uint32_t getRawSendNumInFirstRto();
    uint32_t getFirstUplinkRto();
    uint32_t getUplinkRTO();
    uint32_t getSmoothRtt();
    uint32_t getSmoothRttVar();
    uint32_t getUplinkTransportJitter();
    uint32_t getUplinkResendJitter();
    uint32_t getUplinkResendInterval();
    float getResendToNormalFlowRatio();
    uint32_t getLastSendNormalPacketSeq() const { return m_lastNormalSeq; }
    uint32_t getCurFrameLastPacketSeq() const { return m_curFrameLastSeq; }
    uint32_t getLastSendVideoStamp() const { return m_lastNormalSendTime; }
    bool isSvcStream();
    // The up-flow queue's base-layer threshold; 0 while no flow-control
    // policy runs (the smoother then never cuts the rate).
    uint32_t svcOnlySendTZeroThreshold();

    VideoSendHost* host() const { return m_host; }
    VideoUploadStatics* uploadStatics();
    VideoPublishStatusStatics* statusStatics();
    uint32_t getHostBitRate();
    uint32_t getHostFrameRate();
    PublishStreamInfo* publishStreamInfo();
    SendFlowMonitor* sendFlowMonitor();
    VideoSendPolicy* getVideoSendPolicy() { return m_policy.get(); }
    ActiveResendHelper* getActiveResendHelper() { return m_resendHelper.get(); }
    VideoRSFECSender* getVideoRSFECSender() { return m_fecSender.get(); }
    VideoDropFrameHelper* getVideoDropFrameHelper() { return m_dropFrameHelper.get(); }
    VideoUpLossRateCalctor* getVideoUpLossRateCalctor() { return m_lossRateCalctor.get(); }
    ActiveUploadResend* getActiveUploadResend() { return m_uploadResend.get(); }
    PublishRateCalctor* getPublishRateCalctor() { return m_publishRate.get(); }
    std::recursive_mutex& mutex() { return m_mutex; }

    // The BBR mode's sent-packet map, driven by the bandwidth manager.
    // Every call takes the sender lock.
    void addSendPacket(uint64_t& packetNumber, uint32_t seq, uint32_t now, HluBwe::SendPacketType type, uint32_t size,
                       uint32_t fecIndex, bool isFirstSend);
    // One acknowledgement into the map, then the loss sweep: in-flight
    // packets below the largest acknowledged one that were sent more than
    // five loss-detection delays before the acknowledged packet are lost.
    void updateAckedAndLossPacketInfo(HluBwe::HluPacketList& acked, HluBwe::HluPacketList& lost, uint32_t seq,
                                      uint32_t sendStamp, HluBwe::SendPacketType type, uint8_t statusFlags,
                                      uint64_t statusMask, uint8_t statusStep, uint32_t indexToMatch, uint32_t base,
                                      uint32_t& ackedCount, uint32_t& lostCount);
    void onRecvStreamDataAckByRecover(uint32_t seq, uint32_t sendStamp);
    void resetUnackedPacketMap();
    void clearUnackedPacketMap(uint32_t now);
    const HluBwe::HluUnackedPacketMap* unackedPacketMap() const { return &m_unackedMap; }
    size_t resendMapSize();
    // Packets still waiting in the policy's lists (normal sends and resends).
    size_t queuedPacketCount();
    uint32_t evictionCount() const { return m_evictions; }

private:
    void ackOne(uint32_t seq, uint32_t now);
    void deletePacketBySeq(uint32_t seq, uint32_t now);
    uint32_t fillAndSend(VideoUpPacket* packet);
    std::unique_ptr<VideoSendPolicy> makePolicy(uint32_t type);
    uint32_t policyTypeFromConfig();
    void tracePacketSend(uint32_t seq, uint32_t now);
    void tracePacketAck(uint32_t seq, uint32_t now);
    void checkPrintLog(uint32_t now);
    void printTraceLog(StrStream& text, uint32_t now);

    std::pmr::unsynchronized_pool_resource m_nodes;
    std::pmr::map<uint32_t, VideoUpPacket*> m_resendMap{&m_nodes};
    VideoSendHost* m_host;
    std::recursive_mutex m_mutex;
    HluBwe::HluUnackedPacketMap m_unackedMap;
    std::unique_ptr<ActiveResendHelper> m_resendHelper;
    std::unique_ptr<DistributionLogger> m_distLogger;
    std::unique_ptr<VideoRSFECSender> m_fecSender;
    std::unique_ptr<VideoSendPolicy> m_policy;
    std::unique_ptr<VideoDropFrameHelper> m_dropFrameHelper;
    std::unique_ptr<VideoUpLossRateCalctor> m_lossRateCalctor;
    std::unique_ptr<ActiveUploadResend> m_uploadResend;
    std::unique_ptr<PublishRateCalctor> m_publishRate;
    uint32_t m_evictions = 0;
    uint32_t m_lastNormalSeq = 0;
    uint32_t m_curFrameLastSeq = 0;
    uint32_t m_lastNormalSendTime = 0;
};
