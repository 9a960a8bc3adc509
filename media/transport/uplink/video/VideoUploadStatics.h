#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "media/transport/common/tools/AverageCalculator.h"
#include "media/transport/common/tools/CycleCounter.h"

class VideoSendHost;
struct VideoUpPacket;

// What the capture side knows of a captured frame: the camera it came from.
struct VideoCaptureInfo {
    uint32_t stamp = 0;
    uint8_t cameraId = 0;
};

// The statistics of the published video: which sent packets were never
// acknowledged and why (judged by how far later sequences moved past them,
// and by how long ago they were sent), the waits of frames and packets,
// what was encoded, sent, resent and protected, the encoder rate set over
// the last 20 seconds and the averaged publish bit rate and frame rate.
class VideoUploadStatics {
public:
    static constexpr size_t kMaxUnAck = 2200;
    static constexpr size_t kMaxAckedGuard = 2000;
    static constexpr uint32_t kHistogram = 30;

    struct UnAckContext {
        uint8_t lossUpdated = 0;
        uint8_t rttUpdated = 0;
        uint32_t lossRate = 0;
        uint32_t rtt = 0;
        uint32_t resendTimes = 0;
        uint32_t sendStamp = 0;
        uint32_t frameId = 0;
        uint32_t seq = 0;
        uint32_t seqGap = 0;
    };

    explicit VideoUploadStatics(VideoSendHost* owner) : m_owner(owner) {}
    virtual ~VideoUploadStatics() = default;

    // Send path.
    void updateSendStatistic(const VideoUpPacket& packet, uint32_t now);
    void addVideoSendDelay(uint32_t delay);
    void addUnackInfo(uint32_t frameId, uint32_t seq, uint32_t now);
    void addUplinkResendStatics(const VideoUpPacket& packet, uint32_t rto);
    void addSeqResendTimes(uint64_t key);
    void addSendPaddingPacket() { ++m_padding; }
    void addProducedRSFEC(uint32_t n) { m_fecProduced += n; }
    void addSendRSFEC() { ++m_fecSent; }
    void addNotSendRSFECForHasRecv() { ++m_fecNotSentRecv; }
    void addNotSendRSFECForFlowCtrl() { ++m_fecNotSentFlow; }
    void addPublishRmFailure() { ++m_rmFailures; }
    void addPublishTmFailure() { ++m_tmFailures; }

    // Encoder output.
    void addEncodeFlow(uint32_t bytes);
    void addSendFrameInfo(uint32_t encodeDelay);
    void setEncodeStamp(uint32_t captureStamp, uint32_t now, uint32_t dts);

    // Acknowledgements.
    void onRecvAck(uint32_t seq, uint32_t now);
    void checkDuplicatedAck(uint32_t seq);
    void addUplinkFlow(uint32_t bytes) { m_ackedBytesThisSecond += bytes; }
    void removeFromUnAckSet(uint32_t seq, uint32_t frameId);
    void calcAckDelay(const VideoUpPacket& packet, uint32_t now);
    void addTotalPublishDelay(uint32_t delay);
    void addAckRtt(uint32_t rtt);

    // Link reports.
    void updateUplinkLossRate(uint32_t sent, uint32_t recv);
    void updateUplinkRtt(uint32_t rtt);

    // Control.
    void resetVideoSeq();
    void reset();
    uint32_t onTimeout(uint32_t now);
    void calcUnAckResentByMaxDelay(uint32_t now);
    void updateCurEncodeBitRate(uint32_t bps);
    void addCoderateChangeTime();
    void onNotifyConversationChanged() { m_conversationChanged = true; }
    // Counts a captured frame and a camera switch. Nothing of the capture
    // side reaches the uplink yet, so both counts stay 0 in the reports.
    void onRecvCaptureInfo(const VideoCaptureInfo& info);
    uint32_t getCaptureCount();
    uint32_t getCameraSwitchTimes();
    void resetSpeakerStatics();

    // Queries.
    uint32_t getPublishBitRate();
    uint32_t getPublishFrameRate();
    uint32_t getUpLinkLossRate() const { return m_lossRate; }
    uint32_t getUpLinkRtt() const { return m_rtt; }
    uint32_t getMaxAckRtt();
    uint32_t getAckRttVar() { return m_ackRtt.getVariance(); }
    uint32_t getEncodedStamp();
    bool isRecvAckRecently(uint32_t interval, uint32_t now);
    uint32_t getUnAckCount();
    uint32_t getNewStatUnackCount();
    uint32_t getSendSeqRangeCount();
    uint32_t getCodeRateChangeTimes();
    uint32_t getSettingEncodeCodeRateAvg();
    void getStr20sSettingCodeRate(std::string& out);
    bool isConversationChangedIn20s() const { return m_conversationChanged; }
    size_t unAckSize(bool newStat);
    uint32_t histogramAt(bool newStat, uint32_t i);

    // The judging walks (the tick and the task run call them).
    void judgeBySeqGap(uint32_t now);
    void showVideoUploadStatics(uint32_t now);

private:
    using UnAckMap = std::map<uint64_t, UnAckContext>;
    static uint64_t keyOf(uint32_t frameId, uint32_t seq) { return (uint64_t{frameId} << 32) | seq; }
    void insertCapped(UnAckMap& m, uint64_t key, const UnAckContext& ctx);
    void analyzeUnAckReason(const UnAckContext& ctx, uint32_t now, bool newStat);
    static bool udpClosedRecently(uint32_t now);
    uint32_t histogramTotal(bool newStat, const char* label);
    void resetSpeakerStaticsLocked();

    struct Delay {
        uint64_t sum = 0;
        uint32_t count = 0, max = 0, min = 0xFFFFFFFFu;
        void add(uint32_t v) {
            if (v > 600000) return;
            sum += v;
            ++count;
            if (v > max) max = v;
            if (v < min) min = v;
        }
        uint32_t average() const { return count != 0 ? static_cast<uint32_t>(sum / count) : 0; }
    };

    VideoSendHost* m_owner;
    std::recursive_mutex m_mutex;
    std::recursive_mutex m_rateMutex;
    AverageCalculator m_ackRtt{60};
    AverageCalculator m_setBitRate{60};
    AverageCalculator m_publishBitRate{5};
    AverageCalculator m_publishFrameRate{5};
    CycleCounter m_codeRateHistory{20};
    UnAckMap m_bySeqGap, m_byDelay;
    uint32_t m_seqGapHistogram[kHistogram] = {};
    uint32_t m_delayHistogram[kHistogram] = {};
    std::set<uint32_t> m_acked;
    std::atomic<uint32_t> m_lossRate{0}, m_rtt{0};
    std::atomic<uint32_t> m_latestAck{0};
    uint32_t m_maxSentSeq = 0, m_minSentSeq = 0, m_maxUnAckSeq = 0, m_prevMaxUnAckSeq = 0;
    uint32_t m_encodedBytes = 0, m_framesThisSecond = 0;
    uint32_t m_ackedBytesThisSecond = 0;
    uint32_t m_ackedSlots[3] = {};
    uint32_t m_rollCount = 0, m_lastRoll = 0;
    Delay m_encodeDelay, m_sendDelay, m_publishDelay;
    std::atomic<uint32_t> m_frames{0}, m_normal{0}, m_resent{0}, m_fecProduced{0}, m_fecSent{0}, m_fecNotSentRecv{0},
        m_fecNotSentFlow{0}, m_padding{0}, m_rmFailures{0}, m_tmFailures{0};
    uint32_t m_lastReport = 0;
    uint32_t m_codeRateChanges = 0;
    std::atomic<bool> m_conversationChanged{false};
    uint32_t m_lastCapture = 0, m_lastEncode = 0, m_lastDts = 0;
    VideoCaptureInfo m_captureInfo;
    uint32_t m_captureCount = 0, m_cameraSwitches = 0;
};
