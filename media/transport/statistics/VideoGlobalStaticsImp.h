#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "media/transport/common/tools/AverageCalculator.h"
#include "media/transport/common/tools/CycleCounter.h"
#include "media/transport/extend/handle/VideoGlobalStatics.h"
#include "media/transport/statistics/StatAccumulator.h"

// The process-wide video statistics not tied to one received stream: what
// the uplink (link module, sender, send policy, up-flow queue, upload
// statistics, bandwidth manager, publish module) feeds per packet and per
// frame, the 20-second history of the uplink's flows one value a second,
// and the reset groups of the report cycles.
//
// Fed from the transport and "mediaTask" threads and ticked on the
// transport thread. Single counters are atomics (a count may land in either
// cycle around a reset, none is torn); the reset groups, the speaker report
// and the containers sit behind the one lock, while the uplink's bandwidth
// feeders and the close of each second do without it.
class VideoGlobalStaticsImp : public VideoGlobalStatics {
public:
    static constexpr uint32_t kMaxSample = 600000;
    static constexpr size_t kMaxFrames = 1200;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    // The process-wide instance: create() makes one unless one is there;
    // release() destroys the one there, if any.
    static void create();
    static void release();

    VideoGlobalStaticsImp();
    ~VideoGlobalStaticsImp() override;

    // The tick and the reset groups.
    void onTimeout(uint32_t secs, uint32_t now) override;
    void reset() override;
    void resetSenderInfo() override;
    void resetReceiverInfo();
    void resetTranStatics();
    void reset1MinStatics();
    void resetNoVideoInterval();
    void reset5MinStatics(uint32_t now);
    void checkUpdateSenseQualityLevel(uint32_t secs);
    void setStartupTime(uint32_t t);

    // Server message bytes.
    void addServerSignalFlow(uint32_t bytes) override { m_serverSignalFlow += bytes; }
    void addServerVideoFlow(uint32_t bytes) override { m_serverVideoFlow += bytes; }
    void addP2pSignalFlowFromServer(uint32_t bytes) override { m_p2pSignalFlowFromServer += bytes; }

    // Uplink flows, one value a second.
    void addEncodeFlow(uint32_t bits, uint32_t now) override;
    void addResendAndNormalFlow(uint32_t bytes, bool isResend) override;
    void addInFlowCtrNormalFlow(uint32_t bytes) override { m_flowCtrlNormalFlow.add(bytes); }
    void addInFlowCtrResendFlow(uint32_t bytes) override { m_flowCtrlResendFlow.add(bytes); }
    void addSendFrameCnt() override { m_sendFrameCount.add(1); }
    void addBBRAckedAndLossedCnt(uint32_t acked, uint32_t lost) override;
    void addBandWidth(uint32_t bw) override;
    void addFullPathDLEncBandWidth(uint32_t bw) override;
    void addFlowCtrBandWidth(uint32_t bw) override;
    void addIncomingBitRate(uint32_t rate) override;
    void addVideoUpFlows(uint32_t bytes) override { m_videoUpFlows += bytes; }
    uint32_t rgetVideoUpFlows() override { return m_videoUpFlows.exchange(0); }
    // The last forced proxy connection; read back with the count of forced
    // connections as its fourth word.
    void addForceConnectTimes() override { ++m_forceConnectTimes; }
    void setLiveForceConnectInfo(const uint32_t info[4]) override;
    void getLiveForceConnectInfo(uint32_t info[4]) override;
    void calcVideoUploadFlowInfo(uint32_t now);
    void calcVideoEncodeStampInfo();
    void printVideoUploadFlowInfo(uint32_t secs);
    // The interval windows are not logged.
    void printVideoEncodeStampInfo(uint32_t) {}
    void getLossRate(uint32_t& recent, uint32_t& average, uint32_t& max, uint32_t now) override;

    void getStr20sEncodeRate(std::string& s) const { m_encodeRate.cvt2StdStr(s); }
    void getStr20sBandWidth(std::string& s) const { m_bandwidthWindow.cvt2StdStr(s); }
    void getStr20sSendFlow(std::string& s) const { m_sendFlow.cvt2StdStr(s); }
    void getStr20sCaptureStampDiff(std::string& s) const { m_captureInterval.cvt2StdStr(s); }
    void getStr20sDtsDiff(std::string& s) const { m_dtsInterval.cvt2StdStr(s); }
    void getStr20sEncodedStampDiff(std::string& s) const { m_encodedInterval.cvt2StdStr(s); }
    void getStr20sResendFlow(std::string& s) const { m_resendFlow.cvt2StdStr(s); }
    void getStr20sFecFlow(std::string& s) const { m_fecFlow.cvt2StdStr(s); }
    void getStr20sPaddingFlow(std::string& s) const { m_paddingFlow.cvt2StdStr(s); }
    void getStr20sNormalFlow(std::string& s) const { m_normalFlow.cvt2StdStr(s); }
    void getStr20sSendFrameCnt(std::string& s) const override { m_sendFrameCount.cvt2StdStr(s); }
    void getStr20sBBRAckedCnt(std::string& s) const { m_bbrAcked.cvt2StdStr(s); }
    void getStr20sBBRLossedCnt(std::string& s) const { m_bbrLost.cvt2StdStr(s); }
    void getStr20sFullPathDLEncodeBw(std::string& s) const { m_fullPathWindow.cvt2StdStr(s); }
    void getStr20sFlowCtrBandWidth(std::string& s) const { m_flowCtrlBandwidthWindow.cvt2StdStr(s); }
    void getStr20sFlowCtrResFlow(std::string& s) const { m_flowCtrlResendFlow.cvt2StdStr(s); }
    void getStr20sFlowCtrNorFlow(std::string& s) const { m_flowCtrlNormalFlow.cvt2StdStr(s); }

    // Publisher-side counters.
    void addSent() override { ++m_sentCount; }
    void addResent() override { ++m_resentCount; }
    void addAckCount() override { ++m_ackCount; }
    void addRealSent() override { ++m_realSentCount; }
    void addCycleSent() override { ++m_cycleSentCount; }
    void resetRealSent() { m_realSentCount = 0; }
    void addDuplicatedAck() override { ++m_duplicatedAckCount; }
    void addDropSend() override { ++m_dropSendCount; }
    void addDropResend() override { ++m_dropResendCount; }
    void addRSFECSend(uint32_t bytes) override;
    void addPaddingSend(uint32_t bytes) override;
    void updateRtt(uint32_t rtt) override;
    void addAckDelay(uint32_t sendToAck, uint32_t encodeToAck) override;
    void addSendDelay(uint32_t d) override { addLimited(m_sendDelay, d); }
    void addFrameSendDelay(uint32_t d) override { addLimited(m_frameSendDelay, d); }
    void addFrameAckDelay(uint32_t d) { addLimited(m_frameAckDelay, d); }
    void addPushToSendDelay(uint32_t d) override { addLimited(m_pushToSendDelay, d); }
    void addEncodeDelay(uint32_t d) override;
    void addUplinkRTO(uint32_t rto) override { addLimited(m_uplinkRto, rto); }
    void addEncodeJitter(uint32_t interval) override;
    void addCaptureJitter(uint32_t interval) override;
    void addDtsJitter(uint32_t interval) override;
    void addVideoSendFlow(uint32_t bytes) override { m_sendBytes += bytes; }
    void updateMaxSendFlow(uint32_t bits) override;
    void addBeyondStandardTimes() override { ++m_beyondStandardTimes; }
    void setUnAckReason(uint32_t reason, bool isNew) override { (isNew ? m_newUnAckReason : m_unAckReason) = reason; }
    uint32_t getUnAckReason(bool isNew) override { return (isNew ? m_newUnAckReason : m_unAckReason).load(); }
    void onPacketInFlowQueue() override { ++m_flowQueueIn; }
    void onPacketOutFlowQueue(uint32_t delay) override;
    void onFlowQueueDropFrame(bool pFrame) override;
    void onFlowQueueWaitIFrame() override { ++m_flowQueueWaitIFrame; }
    void addVideoFrameSeqnum(uint32_t seq, uint32_t frameId) override;
    void rmVideoFrameSeqnum(uint32_t frameId) override;
    void rmVideoFrameSeqnum(uint32_t seq, uint32_t frameId, uint32_t preparedAt, uint32_t now) override;
    void onStartPublish(uint32_t now) override;
    void onStopPublish() override { m_startPublishTime = kNone; }
    uint32_t getStartPublishTime() override { return m_startPublishTime.load(); }
    void setFirstFrameTime(uint32_t t) override { m_firstFrameTime = t; }
    void setRequestIFrameTime(uint32_t t) override { m_requestIFrameTime = t; }
    void setFirstIFrameTime(uint32_t t) override { m_firstIFrameTime = t; }
    uint32_t getFirstFrameIntervalTime() override;
    uint32_t getRequestIFrameIntervalTime() override;
    uint32_t getFirstIFrameIntervalTime() override;
    uint32_t getFirstIFrameTime() const { return m_firstIFrameTime.load(); }
    uint32_t getFrameRate() const { return m_encodedFrameCount.load() / 20; }
    uint32_t getAckDelay();
    uint32_t getUplinkRTO();
    uint32_t getEncodeJitter() const { return m_encodeIntervalMax.load() - m_encodeIntervalMin.load(); }
    uint32_t getCaptureJitter() const { return m_captureIntervalMax.load() - m_captureIntervalMin.load(); }
    void onAppBackGround(bool toBackground) override;
    uint32_t rgetAppBackGroundTims5s() override;
    uint32_t getInBackGroundStamp() override { return m_inBackgroundStamp.load(); }
    // The publisher's counters into the speaker record's two maps; partial
    // for a report that closes the cycle early (leaving). Ends with the
    // transport reset; the caller runs the sender reset.
    void assembleSpeakerQualityStatics(std::map<uint32_t, uint32_t>& first, std::map<uint32_t, uint32_t>& second,
                                       bool partial, uint32_t now) override;

    // Readings for the reports and the tests.
    struct Snapshot {
        uint32_t sentCount, resentCount, ackCount, realSentCount, cycleSentCount, duplicatedAckCount;
        uint32_t dropSendCount, dropResendCount, rsFecSendCount, paddingSendCount;
        uint32_t flowQueueIn, flowQueueOut, flowQueueDropFrame, flowQueueWaitIFrame;
        bool flowQueueDroppedP;
        uint32_t sendBytes, maxSendFlow, beyondStandardTimes, encodedFrameCount, encodedBitsTotal;
        uint32_t rttMin, rttMax, rttSamples;
        uint32_t serverSignalFlow, serverVideoFlow, p2pSignalFlowFromServer;
        uint32_t badQualityCount5s, maxBadQualityCount5s, badQualityCount1Min, maxBadQualityCount1Min;
        uint32_t startupTime, lastFiveMinuteReportTime;
        StatAccumulator ackDelay, encodeToAckDelay, frameAckDelay, frameSendDelay, sendDelay, encodeDelay,
            pushToSendDelay, uplinkRto, bandwidth, fullPathBandwidth, incomingBitRate, flowQueueDelay, noVideoInterval;
        size_t frames;
    };
    Snapshot snapshot();

    // Viewer-side counters.
    void addDownlinkRTO(uint32_t rto, bool first);
    void recvVideo(uint32_t interval, bool flag);
    void addDuplicatedVideo() override { ++m_duplicatedVideoCount; }
    // Every received packet comes here: an answer to our resend request is
    // the resend server's, any other packet one the server sent on its own
    // (key 328 counts the packets pushed to us, key 329 the answers). The
    // proxy's resent bit does not decide.
    void checkServerResendStatics(bool /*serverResent*/, bool resendServer) override {
        ++(resendServer ? m_resendServerResendCount : m_activeServerResendCount);
    }
    void addActiveServerResent() { ++m_activeServerResendCount; }
    void addResendServerResent() { ++m_resendServerResendCount; }
    void addDecodeDelay(uint32_t d) override {
        if (d <= kMaxSample) keepMax(m_maxDecodeDelay, d);
    }
    void updateNoVideoInterval(uint32_t ms);
    uint32_t getMaxNoVideoInterval();
    uint32_t getAvgNoVideoInterval();
    // A bad-quality frame of the running 5-second and 1-minute slots.
    void addVideoBadQualityCount() {
        ++m_badQualityCount5s;
        ++m_badQualityCount1Min;
    }
    void tryUpdateVideoQuality(uint32_t level) { setIfZero(m_videoQuality, level); }
    void setVideoQuality(uint32_t level) { m_videoQuality = level; }
    uint32_t getSenceQuality() const { return m_videoQuality.load(); }
    void tryUpdateRenderSenseQuality(uint32_t v) { setIfZero(m_renderSenseQuality, v); }
    void tryUpdateVideoUserSenseQuality(uint32_t v) { setIfZero(m_userSenseQuality, v); }
    void addTotalPlayLoss(uint32_t n) { m_totalPlayLoss += n; }
    uint32_t getTotalLossCount() const { return m_totalPlayLoss.load(); }
    void resetTotalPlayLoss() { m_totalPlayLoss = 0; }
    void setFiveMinuteLossReason(uint32_t r) { m_fiveMinuteLossReason = r; }
    void tryUpdate5MinLossReason(uint32_t r) { setIfZero(m_fiveMinuteLossReason, r); }
    void addTotalDecodeDiscard(uint32_t n) { m_decodeDiscard5Min += n; }
    void addTcpDisconnectTimes(uint32_t n) override { m_tcpDisconnectTimes5Min += n; }
    void addUdpDisconnectTimes(uint32_t n) override { m_udpDisconnectTimes5Min += n; }
    void setVideoSeqGap(uint32_t gap) override {
        keepMax(m_maxSeqGap, gap);
        keepMax(m_maxSeqGap5Min, gap);
    }
    void setMaxOneSecondDLResendTimes(uint32_t n) { keepMax(m_maxOneSecondResend5Min, n); }
    void handleInvalidVideoPacket(uint32_t from, uint32_t seq, uint32_t ip, uint16_t port, uint32_t type) override;
    void addInvalidVideoNum() { ++m_invalidVideoNum; }
    uint32_t getInvalidVideoNum() const { return m_invalidVideoNum.load(); }
    void updateWifiRssi(uint32_t rssi);
    uint32_t getWifiRssiAver();
    uint32_t getWifiRssiMin();
    void setDecodeThreadJoinFail(bool failed) {
        if (failed) m_decodeThreadJoinFail = true;
    }
    void onNotifyAutoLowlateChanged() { m_autoLowLatencyChanged = true; }
    void addOnPlayStreamId(uint64_t streamId);
    bool hasVideoPlayed(uint64_t streamId);
    void setRecvStreamId() { m_hasRecvStreamId = true; }
    bool getHasRecvStreamId() const { return m_hasRecvStreamId.load(); }
    void setLastRecvVideoStamp(uint32_t t) override { m_lastRecvVideoStamp = t; }
    uint32_t getLastRecvVideoStamp() const { return m_lastRecvVideoStamp.load(); }
    void addVideoP2pFlow(uint32_t bytes) { m_videoP2pFlow += bytes; }
    void addAudioP2pFlow(uint32_t bytes) { m_audioP2pFlow += bytes; }
    uint32_t getServerSignalFlow() const { return m_serverSignalFlow.load(); }
    uint32_t getServerVideoFlow() const { return m_serverVideoFlow.load(); }
    uint32_t getVideoP2pFlow() const { return m_videoP2pFlow.load(); }
    uint32_t getAudioP2pFlow() const { return m_audioP2pFlow.load(); }
    uint32_t getP2pSignalFlowFromServer() const { return m_p2pSignalFlowFromServer.load(); }
    void setRecvVideoProxyTime(uint32_t t) override { setIfZero(m_recvVideoProxyTime, t); }
    void setConnectVideoSuccessTime(uint32_t t) override { setIfZero(m_connectVideoSuccessTime, t); }
    uint32_t getRecvVideoProxyDelay() const;
    uint32_t getConnectVideoSuccessDelay() const;
    void setNoSwitchProxyReason(uint32_t r) { m_noSwitchProxyReason = r; }
    uint32_t getPlatformSdkVersion() const { return 0; }
    uint32_t readPlatformSdkVersion() const { return 0; }
    // The viewer report's link keys and its own keys (with the minute and
    // five-minute parts on their boundaries; secs 300 for a final report).
    void assembleLinkStatics(std::map<uint32_t, uint32_t>& map) const;
    void assembleViewerStatics(std::map<uint32_t, uint32_t>& map, uint32_t secs, bool partial, uint32_t now);

private:
    using Lock = std::lock_guard<std::recursive_mutex>;
    void addLimited(StatAccumulator& a, uint32_t v) {
        if (v > kMaxSample) return;
        Lock l(m_lock);
        a.add(v);
    }
    static void keepMax(std::atomic<uint32_t>& a, uint32_t v);
    static void setIfZero(std::atomic<uint32_t>& a, uint32_t v) {
        uint32_t zero = 0;
        a.compare_exchange_strong(zero, v);
    }
    static void addInterval(std::atomic<uint32_t>& min, std::atomic<uint32_t>& max, std::atomic<uint32_t>& second,
                            uint32_t i);
    void fiveMinuteMembers();

    std::recursive_mutex m_lock;
    AverageCalculator m_rttSamples{1200};
    AverageCalculator m_wifiRssiSamples{20};
    AverageCalculator m_encodeBitsPerSecond{30};
    AverageCalculator m_bbrLossPercent{10};
    StatAccumulator m_ackDelay, m_encodeToAckDelay, m_uplinkRto, m_downlinkRto, m_noVideoInterval, m_bandwidth,
        m_fullPathBandwidth, m_flowCtrlBandwidth, m_incomingBitRate, m_pushToSendDelay, m_encodeDelay, m_flowQueueDelay,
        m_frameSendDelay, m_frameAckDelay, m_sendDelay;

    CycleCounter m_encodeRate{20}, m_bandwidthWindow{20}, m_sendFlow{20}, m_captureInterval{20}, m_dtsInterval{20},
        m_encodedInterval{20}, m_resendFlow{20}, m_fecFlow{20}, m_paddingFlow{20}, m_normalFlow{20},
        m_sendFrameCount{20}, m_bbrAcked{20}, m_bbrLost{20}, m_fullPathWindow{20}, m_flowCtrlBandwidthWindow{20},
        m_flowCtrlResendFlow{20}, m_flowCtrlNormalFlow{20};
    // The largest interval of the running second of each interval window.
    std::atomic<uint32_t> m_captureIntervalNow{0}, m_dtsIntervalNow{0}, m_encodedIntervalNow{0};

    std::set<uint64_t> m_playedStreamIds;
    std::map<uint32_t, std::set<uint32_t>> m_frameSeqs;

    std::atomic<uint32_t> m_encodedBitsTotal{0}, m_encodedBitsThisSecond{0}, m_encodeSecondStamp{0};
    std::atomic<uint32_t> m_encodeIntervalMax{0}, m_encodeIntervalMin{0}, m_captureIntervalMin{0},
        m_captureIntervalMax{0};
    std::atomic<uint32_t> m_maxDecodeDelay{0}, m_rttMin{kNone}, m_rttMax{0}, m_encodedFrameCount{0};
    std::atomic<uint32_t> m_p2pSignalFlowFromServer{0};
    std::atomic<uint32_t> m_startPublishTime{kNone}, m_firstFrameTime{kNone}, m_requestIFrameTime{kNone},
        m_firstIFrameTime{kNone};
    std::atomic<uint32_t> m_sendBytes{0}, m_maxSendFlow{0}, m_beyondStandardTimes{0};
    std::atomic<uint32_t> m_totalPlayLoss{0}, m_unAckReason{0}, m_newUnAckReason{0}, m_fiveMinuteLossReason{0};
    std::atomic<uint32_t> m_videoP2pFlow{0}, m_audioP2pFlow{0}, m_serverVideoFlow{0}, m_serverSignalFlow{0};
    std::atomic<uint32_t> m_cycleSentCount{0}, m_realSentCount{0}, m_sentCount{0}, m_resentCount{0}, m_ackCount{0};
    std::atomic<uint32_t> m_activeServerResendCount{0}, m_resendServerResendCount{0}, m_duplicatedAckCount{0},
        m_duplicatedVideoCount{0};
    std::atomic<uint32_t> m_startupTime{0}, m_recvVideoProxyTime{0}, m_connectVideoSuccessTime{0},
        m_forceConnectTimes{0}, m_noSwitchProxyReason{0};
    std::atomic<uint32_t> m_videoQuality{0}, m_renderSenseQuality{0}, m_viewerReportCount{0};
    std::atomic<uint32_t> m_lastSpeakerReportTime{0}, m_lastViewerReportTime{0}, m_lastFiveMinuteReportTime{0};
    std::atomic<uint32_t> m_maxSeqGap{0}, m_maxSeqGap5Min{0}, m_decodeDiscard5Min{0}, m_tcpDisconnectTimes5Min{0},
        m_udpDisconnectTimes5Min{0}, m_maxDownlinkRto{0}, m_maxOneSecondResend5Min{0}, m_maxResendPendingInterval{0},
        m_maxNoResendPendingInterval{0}, m_maxFirstDownlinkRto{0};
    std::atomic<uint32_t> m_videoUpFlows{0}, m_rsFecSendCount{0}, m_paddingSendCount{0};
    std::atomic<uint32_t> m_badQualityCount1Min{0}, m_maxBadQualityCount1Min{0}, m_badQualityCount5s{0},
        m_maxBadQualityCount5s{0};
    std::atomic<uint32_t> m_flowQueueIn{0}, m_flowQueueOut{0}, m_flowQueueDropFrame{0}, m_flowQueueWaitIFrame{0};
    std::atomic<uint32_t> m_backgroundTimes{0}, m_dropSendCount{0}, m_dropResendCount{0}, m_invalidVideoNum{0};
    std::atomic<uint32_t> m_inBackgroundStamp{0}, m_userSenseQuality{0}, m_lastRecvVideoStamp{0};
    std::atomic<uint32_t> m_latestBandwidth{0}, m_latestFullPathBandwidth{0};
    uint32_t m_forceConnectInfo[4] = {0, 0, kNone, 0};
    std::atomic<bool> m_hasRecvStreamId{false};
    std::atomic<bool> m_flowQueueDroppedP{false}, m_autoLowLatencyChanged{false}, m_decodeThreadJoinFail{false};
};
