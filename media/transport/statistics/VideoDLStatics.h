#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "media/transport/common/tools/AverageCalculator.h"
#include "media/transport/common/tools/CycleCounter.h"
#include "media/transport/common/tools/RefCounter.h"
#include "media/transport/statistics/StatAccumulator.h"

// A played stream's statistics record as the receive, playout and decode
// code and the viewer report see it, each through a counted lookup in the
// registry: the feeding operations, the one-second step, the report maps
// and the readings, in the record's own order.
class IVideoDLStatics : public IRefCounter {
public:
    virtual void reset() = 0;
    virtual void resetPlayStatics() = 0;
    virtual void onTimeout(uint32_t secs, uint32_t now) = 0;
    virtual void addLossCount(uint32_t n) = 0;
    virtual void addLossCountExceptBFrame(uint32_t n) = 0;
    virtual void addPlayCount() = 0;
    virtual void addVideoJitterChangeTimes() = 0;
    virtual void addP2pRtt(uint64_t key, uint32_t rtt) = 0;
    virtual void addVideoPlayDelta(uint32_t ms) = 0;
    virtual void setWatchVideoDelta(uint32_t d) = 0;
    virtual void setWatchStamp(uint32_t t) = 0;
    virtual void setSubscribeStamp(uint32_t t) = 0;
    virtual void addTooLateSeqCount() = 0;
    virtual void addPlayDelay(uint32_t ms) = 0;
    virtual void addTotalDelay(uint32_t ms) = 0;
    virtual void addVideoDownResent() = 0;
    virtual void addRecvJitter(uint32_t ms) = 0;
    virtual void setRecvPacketStatus(bool on) = 0;
    virtual void setRecvFrameStatus(bool on) = 0;
    virtual void setRecvIFrameStatus(bool on) = 0;
    virtual void addTransportDelay(uint32_t ms) = 0;
    virtual void addFrameDecodeSpent(uint32_t ms) = 0;
    virtual void addFrameRenderSpent(uint32_t ms) = 0;
    virtual void addStreamFlow(uint32_t bytes) = 0;
    virtual void setLastStaticStamp(uint32_t t) = 0;
    virtual void addCapToPlayStamps(uint32_t captureStamp, uint32_t renderStamp) = 0;
    virtual void getAndResetCapToPlayStamps(std::map<uint32_t, uint32_t>& out) = 0;
    virtual void setLossReason(uint32_t r) = 0;
    virtual void setLossReasonForServer(uint32_t r) = 0;
    virtual void addMergeResent() = 0;
    virtual void addFastAccessMergeResend() = 0;
    virtual void addDecodeRequireResend(uint32_t n) = 0;
    virtual void assembleViewerQualityStatics(std::map<uint32_t, uint32_t>& first, std::map<uint32_t, uint32_t>& second,
                                              bool final) = 0;
    virtual void setResendFailReason(uint32_t r) = 0;
    virtual void setRecvStreamIdTime(uint32_t t) = 0;
    virtual void setSubscribeRes(uint32_t resStamp, uint32_t seqA, uint32_t seqB) = 0;
    virtual void setFirstFastAccessIFrameRecvTime(uint32_t t) = 0;
    virtual void setFirstFastAccessIFramePlayTime(uint32_t t) = 0;
    virtual void setFastAccessSeqCount(uint32_t n) = 0;
    virtual void addVideoDecodeDiscardCount() = 0;
    virtual void addVideoRawDiscardCount() = 0;
    virtual void addDecodeUse(uint32_t ms) = 0;
    virtual void setFrameRate(uint32_t r) = 0;
    virtual void setDiscardPFrame() = 0;
    virtual void addVideoLatePlayCnt() = 0;
    virtual void setVideoPendingCnt(uint32_t n) = 0;
    virtual void addVideoBadQualityCnt() = 0;
    virtual void addVideoNoDrawPeriod(uint32_t ms) = 0;
    virtual void onRecvVideoPacket(uint32_t seq) = 0;
    virtual void addRecvFrameCount(bool isB) = 0;
    virtual void addPendingFrameCount() = 0;
    virtual void addPushToDecodeFrameCount() = 0;
    virtual void addDecodeFailedFrameCount() = 0;
    virtual void addDecodedFrameCount() = 0;
    virtual void addAbortDecodeFrameCount() = 0;
    virtual void addPushToRenderFrameCount() = 0;
    virtual void addRenderFrameCount() = 0;
    virtual void addFlvPauseTimes() = 0;
    virtual void updateFlvPauseInterval(uint32_t ms) = 0;
    virtual void updatePtsAndDtsDelta(uint32_t d) = 0;
    virtual void updatePendingToRenderDelay(uint32_t ms) = 0;
    virtual void updateCaptureToRenderDelay(uint32_t ms) = 0;
    virtual void assembleFlvPauseStatics(std::map<uint32_t, uint32_t>& m, uint32_t secs) = 0;
    virtual void updatePublisherBrodcastInfo(uint32_t drop, uint32_t rate, uint32_t background) = 0;
    virtual void updateSenseQualityStat5s(uint32_t value, uint32_t interval) = 0;
    virtual void onNotifyAutoLowlateChanged() = 0;
    virtual void resetMultiSyncDelay() = 0;
    virtual void onNewRecvJitter(uint32_t ms) = 0;
    virtual void updateFramePts(uint32_t pts) = 0;
    virtual void updateFrameRenderts(uint32_t renderStamp) = 0;
    virtual void updateFrameDtsAndToDecodets(uint32_t dts, uint32_t toDecodeStamp) = 0;
    virtual bool isRecvPacketInCycle() const = 0;
    virtual bool isRecvFrameInCycle() const = 0;
    virtual bool isRecvIFrameInCycle() const = 0;
    virtual bool isPushToDecodeEnough() const = 0;
    virtual bool isDecodedEnough() const = 0;
    virtual bool isDiscardPFrame() const = 0;
    virtual uint32_t getTotalDelay() = 0;
    virtual uint32_t getMaxTotalDelay() = 0;
    virtual uint32_t getPlayDelay() = 0;
    virtual uint32_t getMaxPlayDelay() = 0;
    virtual uint32_t getDecodeUse() = 0;
    virtual uint32_t getAvgDelayAddJitter() = 0;
    virtual uint32_t getTransportDelay() = 0;
    virtual uint32_t getMaxTransportDelay() = 0;
    virtual uint32_t getFrameDecodedSpent() = 0;
    virtual uint32_t getFrameRenderSpent() = 0;
    virtual uint32_t getLossCount() const = 0;
    virtual uint32_t getAverageSyncDelta(uint32_t ref) = 0;
    virtual uint32_t getAverageP2pRtt() = 0;
    virtual uint32_t getWatchStamp() const = 0;
    virtual uint32_t getSubscribeStamp() const = 0;
    virtual uint32_t getLastStaticStamp() const = 0;
    virtual uint32_t getLossReason() const = 0;
    virtual uint32_t getSubscribeResDelay() = 0;
    virtual uint32_t getFastAccessIFrameDelay() = 0;
    virtual uint32_t getFastAccessPlayDelay() = 0;
    virtual uint32_t getFastAccessSeqCount() const = 0;
    virtual uint32_t getVideoDecodeDiscardCount() const = 0;
    virtual uint32_t getVideoRawDiscardCount() const = 0;
    virtual uint32_t getBFrameRate() const = 0;
    virtual uint32_t getFrameRate() const = 0;
    virtual uint32_t getVideoLatePlayCnt() const = 0;
    virtual uint32_t getVideoPendingCnt() const = 0;
    virtual uint32_t getVideoBadQualityCnt() const = 0;
    virtual uint32_t getVideoNoDrawTime() const = 0;
    virtual uint32_t getStreamFlow() const = 0;
    virtual uint32_t regetDecodeFailedCount() = 0;
    virtual uint32_t getFlv20SecPauseDuration() = 0;
    virtual uint32_t getFlv5MinPauseDuration() = 0;
    virtual uint32_t getLossNotify5s(bool myNetStatus, bool publisherStatus) = 0;
    virtual uint32_t getLossNotifyOnNoRender5s(bool myNetStatus, bool publisherStatus) = 0;
    virtual uint32_t getPublisherBrocadStamp() const = 0;
    virtual uint32_t getPublisherDropCnt() const = 0;
    virtual uint32_t getPublisherPublishRate() const = 0;
    virtual uint32_t getPublisherBackgroundTimes() const = 0;
    virtual uint32_t get20sPlayCount() const = 0;
    virtual uint32_t getMultiVideoTransDelay() = 0;
    virtual uint32_t getMultiVideoPlayDelay() = 0;
    virtual uint32_t getMultiVideoTotalDelay() = 0;
    virtual uint32_t getVideoMinJitter() const = 0;
    virtual uint32_t getVideoMaxJitter() const = 0;
    virtual uint32_t regetVideoMinJitterTotal() = 0;
    virtual uint32_t getDtsDiffMax() const = 0;
    virtual uint32_t getPtsDiffMax() const = 0;
    virtual uint32_t getRenderDiffMax() const = 0;
    virtual void getStr20sPtsDiffMax(std::string& s) = 0;
    virtual void getStr20sRendertsDiffMax(std::string& s) = 0;
    virtual void getStr20sPerSecRecvFrame(std::string& s) = 0;
    virtual void getStr20sPerSecToDecodeFrame(std::string& s) = 0;
    virtual void getStr20sPerSecRenderFrame(std::string& s) = 0;
    virtual void getStr20sPerSecPlayLoss(std::string& s) = 0;
    virtual void getStr20sDtsDiffMax(std::string& s) = 0;
    virtual void getStr20sToDecodetsDiffMax(std::string& s) = 0;
    virtual void addVideoBadQualityCount() = 0;
    virtual void updateNoVideoInterval(uint32_t ms) = 0;
    virtual void rget1MinBadQuality(std::map<uint32_t, uint32_t>& m) = 0;
    // Further readings of the viewer report and the tests: the stream, its
    // publisher, the cycle's first and last packet sequence and the packets
    // after the first, the frames received and rendered.
    virtual uint64_t getStreamId() const = 0;
    virtual uint32_t getPublisherUid() const = 0;
    virtual uint32_t getLossReasonForServer() const = 0;
    virtual uint32_t firstSeq() const = 0;
    virtual uint32_t lastSeq() const = 0;
    virtual uint32_t packetsAfterFirst() const = 0;
    virtual uint32_t recvFrames() const = 0;
    virtual uint32_t renderFrames() const = 0;
};

// One played remote video stream's statistics: what happens to its packets
// and frames from the network to the screen, delay samples, first-time
// stamps and per-second counts. Fed by the receive, playout and decode
// threads through counted references, read by the viewer report. Counters
// are atomics; accumulators, maps and windows sit behind the record's lock.
class VideoDLStatics : public IVideoDLStatics {
public:
    static constexpr uint32_t kMaxSample = 600000;

    explicit VideoDLStatics(uint64_t streamId);
    ~VideoDLStatics() override;
    VideoDLStatics(const VideoDLStatics&) = delete;
    VideoDLStatics& operator=(const VideoDLStatics&) = delete;

    void reset() override;
    void resetPlayStatics() override;
    // The one-second step: the 5-second bad-quality maximum, the delay
    // samples of the second into their 20-value windows, the per-second
    // counts closed.
    void onTimeout(uint32_t secs, uint32_t now) override;
    void updateBadQuality(uint32_t secs);
    void calculateTransRtt(uint32_t now);
    void calculatePlayDelay(uint32_t now);
    void calculateTotalDelay(uint32_t now);
    void checkCycle();
    uint32_t getTransportDelay() override { return windowAverage(m_transportWindow); }
    uint32_t getMaxTransportDelay() override { return windowMax(m_transportWindow); }
    uint32_t getPlayDelay() override { return windowAverage(m_playWindow); }
    uint32_t getMaxPlayDelay() override { return windowMax(m_playWindow); }
    uint32_t getTotalDelay() override { return windowAverage(m_totalWindow); }
    uint32_t getMaxTotalDelay() override { return windowMax(m_totalWindow); }
    uint32_t getMultiVideoTransDelay() override { return windowAverage(m_multiTransportWindow); }
    uint32_t getMultiVideoPlayDelay() override { return windowAverage(m_multiPlayWindow); }
    uint32_t getMultiVideoTotalDelay() override { return windowAverage(m_multiTotalWindow); }
    void resetMultiSyncDelay() override;
    void getStr20sPerSecRecvFrame(std::string& s) override { text(m_recvPerSecond, s); }
    void getStr20sPerSecToDecodeFrame(std::string& s) override { text(m_toDecodePerSecond, s); }
    void getStr20sPerSecRenderFrame(std::string& s) override { text(m_renderPerSecond, s); }
    void getStr20sPerSecPlayLoss(std::string& s) override { text(m_playLossPerSecond, s); }
    void getStr20sPtsDiffMax(std::string& s) override { text(m_ptsStepCounter, s); }
    void getStr20sRendertsDiffMax(std::string& s) override { text(m_renderStepCounter, s); }
    void getStr20sDtsDiffMax(std::string& s) override { text(m_dtsStepCounter, s); }
    void getStr20sToDecodetsDiffMax(std::string& s) override { text(m_toDecodeStepCounter, s); }
    // The stream's values of the viewer report; final for the report at leave.
    void assembleViewerQualityStatics(std::map<uint32_t, uint32_t>& first, std::map<uint32_t, uint32_t>& second,
                                      bool final) override;
    void rget1MinBadQuality(std::map<uint32_t, uint32_t>& m) override;
    void assembleFlvPauseStatics(std::map<uint32_t, uint32_t>& m, uint32_t secs) override;
    uint32_t getLossNotify5s(bool myNetStatus, bool publisherStatus) override;
    uint32_t getLossNotifyOnNoRender5s(bool myNetStatus, bool publisherStatus) override;
    void printVideoPlayStamp(uint32_t) {}

    // Delays and spends (ms).
    void addPlayDelay(uint32_t ms) override { addLimited(m_playDelay, ms); }
    void addTransportDelay(uint32_t ms) override { addLimited(m_transportDelay, ms); }
    void addTotalDelay(uint32_t ms) override { addLimited(m_totalDelay, ms); }
    void addRecvJitter(uint32_t ms) override { addLimited(m_recvJitter, ms); }
    void addFrameDecodeSpent(uint32_t ms) override { addLocked(m_decodeSpent, ms); }
    void addFrameRenderSpent(uint32_t ms) override { addLocked(m_renderSpent, ms); }
    void addDecodeUse(uint32_t ms) override { addLocked(m_decodeUse, ms); }
    void addVideoPlayDelta(uint32_t ms) override { addLocked(m_playDelta, ms); }
    void updatePendingToRenderDelay(uint32_t ms) override { addLocked(m_pendingToRender, ms); }
    void updateCaptureToRenderDelay(uint32_t ms) override { addLocked(m_captureToRender, ms); }
    void updateNoVideoInterval(uint32_t ms) override { addLocked(m_noVideoInterval, ms); }
    void updateFlvPauseInterval(uint32_t ms) override;
    void addFlvPauseTimes() override {
        ++m_pauseCount20s;
        ++m_pauseCount5Min;
    }

    // Counts.
    void addLossCount(uint32_t n) override;
    void addPlayCount() override { ++m_playCount; }
    void addLossCountExceptBFrame(uint32_t n) override { m_lossExceptB += n; }
    void addDecodeRequireResend(uint32_t n) override { m_decodeRequireResend += n; }
    void addStreamFlow(uint32_t bytes) override { m_streamFlow += bytes; }
    void addVideoNoDrawPeriod(uint32_t ms) override { m_noDrawTime += ms; }
    void addVideoJitterChangeTimes() override { ++m_jitterChangeTimes; }
    void addTooLateSeqCount() override { ++m_tooLateSeq; }
    void addVideoDownResent() override { ++m_downResent; }
    void addMergeResent() override { ++m_mergeResent; }
    void addFastAccessMergeResend() override { ++m_fastAccessMergeResent; }
    void addVideoDecodeDiscardCount() override { ++m_decodeDiscard; }
    void addVideoRawDiscardCount() override { ++m_rawDiscard; }
    void addVideoLatePlayCnt() override { ++m_latePlay; }
    void addVideoBadQualityCnt() override { ++m_badQuality; }
    void addPendingFrameCount() override { ++m_pendingFrames; }
    void addDecodeFailedFrameCount() override { ++m_decodeFailed; }
    void addDecodedFrameCount() override { ++m_decodedFrames; }
    void addAbortDecodeFrameCount() override { ++m_abortedDecodes; }
    void addPushToRenderFrameCount() override { ++m_pushToRenderFrames; }
    void addRecvFrameCount(bool isB) override;
    void addPushToDecodeFrameCount() override;
    void addRenderFrameCount() override;
    void addVideoBadQualityCount() override {
        ++m_badQuality5s;
        ++m_badQuality1Min;
    }
    void addP2pRtt(uint64_t key, uint32_t rtt) override;
    void addCapToPlayStamps(uint32_t captureStamp, uint32_t renderStamp) override;
    void getAndResetCapToPlayStamps(std::map<uint32_t, uint32_t>& out) override;
    void onRecvVideoPacket(uint32_t seq) override;
    void onNewRecvJitter(uint32_t ms) override;
    void updateFramePts(uint32_t pts) override;
    void updateFrameRenderts(uint32_t renderStamp) override;
    void updateFrameDtsAndToDecodets(uint32_t dts, uint32_t toDecodeStamp) override;
    void updatePtsAndDtsDelta(uint32_t d) override { keepMax(m_ptsDtsDeltaMax, d); }
    void setVideoPendingCnt(uint32_t n) override { keepMax(m_pendingMax, n); }

    // Stamps and states.
    void setWatchStamp(uint32_t t) override { m_watchStamp = t; }
    void setSubscribeStamp(uint32_t t) override { m_subscribeStamp = t; }
    void setWatchVideoDelta(uint32_t d) override { m_watchVideoDelta = d; }
    void setLastStaticStamp(uint32_t t) override { m_lastStaticStamp = t; }
    void setLossReason(uint32_t r) override { m_lossReason = r; }
    void setLossReasonForServer(uint32_t r) override { m_lossReasonForServer = r; }
    void setFastAccessSeqCount(uint32_t n) override { m_fastAccessSeqCount = n; }
    void setFrameRate(uint32_t r) override { m_frameRate = r; }
    void setResendFailReason(uint32_t r) override { setIfZero(m_resendFailReason, r); }
    void setRecvStreamIdTime(uint32_t t) override { setIfZero(m_recvStreamIdStamp, t); }
    void setFirstFastAccessIFramePlayTime(uint32_t t) override { setIfZero(m_fastAccessIFramePlay, t); }
    void setSubscribeRes(uint32_t resStamp, uint32_t seqA, uint32_t seqB) override;
    void setFirstFastAccessIFrameRecvTime(uint32_t t) override;
    void setRecvPacketStatus(bool on) override { m_recvPacketInCycle = on; }
    void setRecvFrameStatus(bool on) override { m_recvFrameInCycle = on; }
    void setRecvIFrameStatus(bool on) override { m_recvIFrameInCycle = on; }
    void setDiscardPFrame() override { m_discardPFrame = true; }
    void onNotifyAutoLowlateChanged() override { m_autoLowLatencyChanged = true; }
    void updateSenseQualityStat5s(uint32_t value, uint32_t interval) override;
    // Stamped with the tick of its arrival.
    void updatePublisherBrodcastInfo(uint32_t drop, uint32_t rate, uint32_t background) override;

    // Readings.
    uint64_t getStreamId() const override { return m_streamId; }
    uint32_t getPublisherUid() const override { return m_publisherUid; }
    uint32_t getLossCount() const override { return m_lossCount.load(); }
    uint32_t get20sPlayCount() const override { return m_playCount.load(); }
    uint32_t getWatchStamp() const override { return m_watchStamp.load(); }
    uint32_t getSubscribeStamp() const override { return m_subscribeStamp.load(); }
    uint32_t getLastStaticStamp() const override { return m_lastStaticStamp.load(); }
    uint32_t getLossReason() const override { return m_lossReason.load(); }
    uint32_t getLossReasonForServer() const override { return m_lossReasonForServer.load(); }
    uint32_t getFastAccessSeqCount() const override { return m_fastAccessSeqCount.load(); }
    uint32_t getVideoDecodeDiscardCount() const override { return m_decodeDiscard.load(); }
    uint32_t getVideoRawDiscardCount() const override { return m_rawDiscard.load(); }
    uint32_t getFrameRate() const override { return m_frameRate.load(); }
    uint32_t getVideoLatePlayCnt() const override { return m_latePlay.load(); }
    uint32_t getVideoPendingCnt() const override { return m_pendingMax.load(); }
    uint32_t getVideoBadQualityCnt() const override { return m_badQuality.load(); }
    uint32_t getVideoNoDrawTime() const override { return m_noDrawTime.load(); }
    uint32_t getStreamFlow() const override { return m_streamFlow.load(); }
    uint32_t getVideoMinJitter() const override { return m_minJitter.load(); }
    uint32_t getVideoMaxJitter() const override { return m_maxJitter.load(); }
    uint32_t getDtsDiffMax() const override { return m_dtsStepMax.load(); }
    uint32_t getPtsDiffMax() const override { return m_ptsStepMax.load(); }
    uint32_t getRenderDiffMax() const override { return m_renderStepMax.load(); }
    uint32_t getPublisherBrocadStamp() const override { return m_publisherStamp.load(); }
    uint32_t getPublisherDropCnt() const override { return m_publisherDrop.load(); }
    uint32_t getPublisherPublishRate() const override { return m_publisherRate.load(); }
    uint32_t getPublisherBackgroundTimes() const override { return m_publisherBackground.load(); }
    bool isRecvPacketInCycle() const override { return m_recvPacketInCycle.load(); }
    bool isRecvFrameInCycle() const override { return m_recvFrameInCycle.load(); }
    bool isRecvIFrameInCycle() const override { return m_recvIFrameInCycle.load(); }
    bool isDiscardPFrame() const override { return m_discardPFrame.load(); }
    bool isPushToDecodeEnough() const override { return m_pushToDecodeFrames.load() > 2; }
    bool isDecodedEnough() const override { return m_decodedFrames.load() > 2; }
    uint32_t getDecodeUse() override;
    uint32_t getFrameDecodedSpent() override;
    uint32_t getFrameRenderSpent() override;
    uint32_t getAvgDelayAddJitter() override;
    uint32_t getAverageSyncDelta(uint32_t ref) override;
    uint32_t getAverageP2pRtt() override;
    uint32_t getBFrameRate() const override;
    uint32_t getSubscribeResDelay() override;
    uint32_t getFastAccessIFrameDelay() override;
    uint32_t getFastAccessPlayDelay() override;
    uint32_t regetDecodeFailedCount() override { return m_decodeFailed.exchange(0); }
    uint32_t regetVideoMinJitterTotal() override { return m_minJitterSinceRead.exchange(0); }
    uint32_t getFlv20SecPauseDuration() override;
    uint32_t getFlv5MinPauseDuration() override;
    // The first and last sequence of the cycle and the packets after the first.
    uint32_t firstSeq() const override { return m_firstSeq.load(); }
    uint32_t lastSeq() const override { return m_lastSeq.load(); }
    uint32_t packetsAfterFirst() const override { return m_packetsAfterFirst.load(); }
    uint32_t recvFrames() const override { return m_recvFrames.load(); }
    uint32_t renderFrames() const override { return m_renderFrames.load(); }

private:
    using Lock = std::lock_guard<std::recursive_mutex>;
    void addLimited(StatAccumulator& a, uint32_t v) {
        if (v <= kMaxSample) addLocked(a, v);
    }
    void addLocked(StatAccumulator& a, uint32_t v) {
        Lock l(m_lock);
        a.add(v);
    }
    static void keepMax(std::atomic<uint32_t>& a, uint32_t v) {
        uint32_t cur = a.load();
        while (v > cur && !a.compare_exchange_weak(cur, v)) {}
    }
    static void setIfZero(std::atomic<uint32_t>& a, uint32_t v) {
        uint32_t zero = 0;
        a.compare_exchange_strong(zero, v);
    }
    // The step from the last value, kept when it is the largest.
    static void step(std::atomic<uint32_t>& last, uint32_t v, std::atomic<uint32_t>* largest,
                     std::atomic<uint32_t>& secondLargest);
    uint32_t averageOf(StatAccumulator& a) {
        Lock l(m_lock);
        return a.average();
    }
    void clearDelays();
    uint32_t windowAverage(AverageCalculator& w) {
        Lock l(m_lock);
        return w.getAverage(0);
    }
    uint32_t windowMax(AverageCalculator& w) {
        Lock l(m_lock);
        return w.getMax(0);
    }
    void text(const CycleCounter& c, std::string& s) {
        Lock l(m_lock);
        c.cvt2StdStr(s);
    }
    // The accumulator's average, then a fresh accumulator; false without
    // samples.
    bool takeAverage(StatAccumulator& a, uint32_t& avg) {
        Lock l(m_lock);
        if (a.count == 0) return false;
        avg = a.average();
        a.reset();
        return true;
    }

    const uint64_t m_streamId;
    const uint32_t m_publisherUid;
    std::recursive_mutex m_lock;
    std::map<uint64_t, uint32_t> m_p2pRtt;
    std::map<uint32_t, uint32_t> m_capToPlay;
    StatAccumulator m_playDelay, m_totalDelay, m_transportDelay, m_decodeSpent, m_renderSpent, m_recvJitter,
        m_playDelta, m_decodeUse, m_pause20s, m_pause5Min, m_pendingToRender, m_captureToRender, m_noVideoInterval;
    AverageCalculator m_transportWindow{20}, m_playWindow{20}, m_totalWindow{20}, m_multiPlayWindow{20},
        m_multiTotalWindow{20}, m_multiTransportWindow{20};
    CycleCounter m_renderStepCounter{20}, m_ptsStepCounter{20}, m_dtsStepCounter{20}, m_toDecodeStepCounter{20};
    CycleCounter m_recvPerSecond{20}, m_toDecodePerSecond{20}, m_renderPerSecond{20}, m_playLossPerSecond{20};
    std::atomic<uint32_t> m_renderStepNow{0}, m_ptsStepNow{0}, m_dtsStepNow{0}, m_toDecodeStepNow{0};

    std::atomic<uint32_t> m_jitterChangeTimes{0}, m_watchStamp{0}, m_subscribeStamp{0}, m_watchVideoDelta{0},
        m_tooLateSeq{0}, m_downResent{0}, m_lastStaticStamp{0}, m_lossExceptB{0}, m_lossReason{0}, m_playCount{0},
        m_lossCount{0}, m_mergeResent{0}, m_fastAccessMergeResent{0}, m_resendFailReason{0}, m_decodeRequireResend{0},
        m_recvStreamIdStamp{0}, m_subscribeResStamp{0}, m_fastAccessIFrameRecv{0}, m_fastAccessIFramePlay{0},
        m_fastAccessSeqCount{0}, m_decodeDiscard{0}, m_rawDiscard{0}, m_frameRate{10}, m_latePlay{0}, m_pendingMax{0},
        m_badQuality{0}, m_noDrawTime{0}, m_lossReasonForServer{0}, m_firstSeq{0}, m_lastSeq{0}, m_packetsAfterFirst{0},
        m_recvFrames{0}, m_recvBFrames{0}, m_pendingFrames{0}, m_pushToDecodeFrames{0}, m_decodeFailed{0},
        m_decodedFrames{0}, m_abortedDecodes{0}, m_pushToRenderFrames{0}, m_renderFrames{0}, m_streamFlow{0},
        m_ptsDtsDeltaMax{0}, m_pauseCount20s{0}, m_pauseCount5Min{0}, m_publisherStamp{0}, m_publisherDrop{0},
        m_publisherRate{100}, m_publisherBackground{0}, m_senseValue5s{0}, m_senseInterval5s{0}, m_renderFrames5s{0},
        m_minJitter{0}, m_maxJitter{0}, m_minJitterSinceRead{0}, m_lastRenderStamp{0}, m_renderStepMax{0}, m_lastDts{0},
        m_dtsStepMax{0}, m_lastPts{0}, m_ptsStepMax{0}, m_lastToDecode{0}, m_badQuality1Min{0}, m_badQuality5s{0},
        m_maxBadQuality5s{0};
    std::atomic<bool> m_recvPacketInCycle{false}, m_recvFrameInCycle{false}, m_recvIFrameInCycle{false},
        m_discardPFrame{false}, m_autoLowLatencyChanged{false};
};
