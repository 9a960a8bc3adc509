#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "media/transport/common/utils/AVframe.h"
#include "media/transport/jitter/JitterBufferLogger.h"
#include "media/transport/jitter/JitterCalculator.h"
#include "media/transport/jitter/JitterMonitor.h"
#include "media/transport/jitter/JitterQueue.h"
#include "media/transport/jitter/JitterTypes.h"
#include "media/transport/jitter/SerialOrder.h"

struct TargetDecodeDeltaItem {
    uint32_t targetDecodeDelta = 0;
    uint32_t time = 0;
};

// Frame jitter buffer of one remote stream: holds assembled frames and lets
// each leave at capture stamp + decode delta (+ external jitter, minus the
// before-hand time). The decode delta is established once enough play time is
// buffered, then moved by measured jitter, resend time, the partner stream and
// the render side. A decode delta of 0 means "not yet"; setters store 1 for 0.
// Base of the video buffer and of the audio downlink's buffers.
class JitterBuffer {
public:
    JitterBuffer(IJitterBufferDelegate* delegate, uint32_t uid, uint32_t appId, uint32_t mediaType, uint32_t minBuffer,
                 uint32_t resendJitter, uint32_t queueCapacity);
    virtual ~JitterBuffer();
    JitterBuffer(const JitterBuffer&) = delete;
    JitterBuffer& operator=(const JitterBuffer&) = delete;

    // For a buffer kept instead of dropped (a speaker's, kept for the next
    // speaker): retireBuffer() says and does what dropping it does (the
    // frame traces' last lines, its frames let go), and restartBuffer()
    // brings it back to how it was made, for `delegate` and `uid` and with
    // these settings, the room of its sets, queue and windows kept. Only
    // for the audio kind (appId and media type 0).
    void retireBuffer();
    void restartBuffer(IJitterBufferDelegate* delegate, uint32_t uid, uint32_t minBuffer, uint32_t resendJitter,
                       uint32_t queueCapacity);
    // Retired and not made again: dropped later, it says nothing more.
    bool retired() const { return m_retired; }

    // Virtual operations with their base behaviour.
    virtual void reset();
    virtual void setHasVideo(bool) {}
    virtual void decreaseDecodeDelta(uint32_t d);
    virtual void onNotifyAutoLowlateEvent(bool toLowlate, uint32_t minBuffer);
    virtual void cutdownJitterBufferTime(uint32_t, uint32_t) {}
    virtual void cutdownJitterBuffer(uint32_t, uint32_t) {}
    virtual void setOpenAudioVad(bool on) { m_openAudioVad = on; }
    virtual void updateSyncTargetJitter(uint32_t value, uint32_t target);
    virtual bool getCriticalPlayFrame(FrameBufferInfo&, uint32_t) { return false; }
    virtual bool isIncreasingDecodeDelta() const { return false; }
    virtual bool isFrameDecodeTime(const FrameBufferInfo& f, uint32_t delta, uint32_t ext, uint32_t now,
                                   uint32_t& wait);
    virtual bool isTimeToPlay(bool, uint32_t, uint32_t) const { return false; }
    virtual bool canWaitParnerReady(uint32_t now, uint32_t gate) const;
    virtual bool enablePartnerFastPlayHighQuality() const;
    virtual bool isInFastAccess() const { return m_inFastAccess; }
    virtual uint32_t getRundantBufferTime();
    virtual uint32_t getExpectSampSize(uint32_t) { return 0; }
    virtual uint32_t getFirstNormalIFrameId() const { return 0; }
    virtual uint32_t getTargetMediaJitter(bool) { return m_targetJitter; }
    virtual uint32_t getBufferPlayTime(uint32_t now);
    virtual uint32_t getReadyPlayTime() const { return 0; }
    virtual uint32_t getDefaultBeforeHandDecodeTime() const { return 0; }
    virtual uint32_t getFirstFastStamp() { return 0; }
    virtual uint32_t getLastFastStamp() { return 0; }
    virtual uint32_t limitSmoothJitter(uint32_t value) const;
    virtual uint32_t getDecodeDeltaBufferSize(uint32_t, uint32_t& out) {
        out = 0;
        return m_maxJitterMinGate;
    }
    virtual uint32_t getCutdownVideoJitterFrameId(uint32_t) { return 0; }
    virtual uint32_t tryCutdownVideoJitterBuffer(uint32_t) { return 0; }
    virtual uint32_t getExpectWaitDecodeTime(uint32_t) { return 0; }
    virtual uint32_t getMaxNetTargetJitter(uint32_t now) {
        return m_jitterMonitor.getSmoothMaxHistoryTargetJitter(now);
    }
    virtual void changeFastAccessDecodeDeltaInLive(uint32_t delta);

    // Receive and play paths.
    void addRecvJitter(uint32_t cap, uint32_t recv, uint32_t frameId, uint32_t packetId, bool isFast, bool jitterAsIs);
    void addFrameToJitterBuffer(const AVframe& frame);
    bool getPlayFrame(FrameBufferInfo& out, uint32_t now);
    void checkGetFrameResult(bool got, uint32_t now);
    void eraseFrameFromJitterBuffer(const AVframe& frame);
    // A frame that goes past the buffer (a late one sent straight to the
    // pending list) is counted in and out of the trace under the buffer's
    // lock: the play path writes the same trace on the decode thread.
    void traceFramePassedBy(const AVframe& frame);

    // Figures.
    uint32_t getDecodeDelta() const { return m_decodeDelta + m_externalJitter - m_beforeHandDecodeTime; }
    uint32_t getDecodedDelta() const { return getDecodeDelta(); }
    uint32_t rawDecodeDelta() const { return m_decodeDelta; }
    // For other threads: the decode delta, 0 until the buffer has one; read
    // under the buffer's lock, since the receive path changes it under it.
    uint32_t establishedDecodeDelta() const;
    uint32_t getMinBufferSize() const { return m_maxJitterMinGate; }
    uint32_t getSaveAliveTime() const { return minGate(); }
    uint32_t getResendJitter() const { return m_resendJitter; }
    uint32_t getBeforeHandDecodeInterval() const { return m_beforeHandDecodeTime; }
    uint32_t getExternalJitter() const { return m_externalJitter; }
    uint32_t getJitterStatus() const { return m_jitterStatus; }
    uint32_t getFrameCount();
    uint32_t getFastFrameCount();
    bool isJitterBufferReady() const { return m_decodeDelta != 0 || m_fastDecodeDelta != 0; }
    uint32_t getFristNormalCaptureStamp();
    uint32_t getFirstCaptureStamp();
    int32_t getRedundantBuffer(uint32_t rank, bool unused = false);
    int32_t getBufPlayTimeAndMaxJitterDelta(uint32_t rank, bool unused = false);
    int32_t getDecodeDeltaDiffNetJitter() { return getBufPlayTimeAndMaxJitterDelta(1); }
    int32_t getOverFlowBuffer(uint32_t now);
    static int32_t getDeltaDiff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }
    int32_t getBufferDiffJitterGate(uint32_t now);
    uint32_t getRecvLateInterval(uint32_t t);
    JitterQueue& jitterQueue() { return *m_jitterQueue; }
    JitterMonitor& jitterMonitor() { return m_jitterMonitor; }
    JitterBufferLogger* getJitterBufferLogger() { return m_logger.get(); }
    const char* tag() const { return m_tag; }
    uint32_t uid() const { return m_uid; }
    uint32_t appId() const { return m_appId; }

    // Decode-delta changes.
    void forceIncreaseDecodeDelta(uint32_t d);
    void forceDecreaseDecodeDelta(uint32_t d);
    void changeDecodeDelta(uint32_t target, bool force);
    bool canIncreaseDecodeDelta();
    void rejudgeDecodeDelta();
    void resetDecodeDelta(uint32_t v);
    void updateMinBufferSize(uint32_t ms);
    void updateResendJitter(uint32_t r);
    void setBeforeHandDecodeTime(uint32_t t);
    void addExternalJitterDelta(int32_t d);
    void resetExternalJitter();
    static void verifyDecodeDelta(uint32_t& delta) {
        if (delta == 0) delta = 1;
    }
    static void verifyDecodeDelta(std::atomic<uint32_t>& delta) {
        if (delta.load() == 0) delta = 1;
    }

    // Bookkeeping.
    void updateLastPendingFrame(uint32_t time, const FrameBufferInfo& f);
    FrameBufferInfo getLastPendingFrame() const;
    void updateLastDecodeId(uint32_t id);
    void updateMaxPlayFrameInfo(uint32_t id, uint8_t flag);
    uint32_t getLastDecodeId() const { return m_lastDecodeId; }
    void setJitterStatus(uint32_t status);
    void addNormalFrame(FrameBufferInfo& f);
    bool checkFrameCaptureStamp(uint32_t now);
    bool isNowLargeFrameDecodeTime(const FrameBufferInfo& f, uint32_t delta, uint32_t ext, uint32_t limit,
                                   uint32_t now);
    void setSpeakerRtt(uint32_t ms) { m_jitterMonitor.setSpeakerRtt(ms); }
    void setViewerRtt(uint32_t ms) { m_jitterMonitor.setViewerRtt(ms); }
    void setPacketLossStatus(bool flag, uint32_t value) { m_jitterMonitor.setPacketLossStatus(flag, value); }
    void setCutBufferStatus(bool on) { m_cutBufferStatus = on; }
    void setAVSync(bool on) { m_avSync = on; }
    bool isAVSync() const { return m_avSync; }

    // Steps of the receive path offered on their own.
    void calcAndAddJitter(uint32_t cap, uint32_t recv, uint32_t frameId, uint32_t packetId, bool jitterAsIs);
    void checkBufferStatusOnRecv(uint32_t now);
    void checkAndCalcDecodeDelta(uint32_t now);
    void calcDecodeDeltaOnNormalMode(uint32_t now);
    bool isBufPlayTimeGreaterThanMaxJitter(uint32_t now);
    void calculateDecodeDelta(uint32_t now);

    // Fast access and partner.
    void setFastAccessStampInfo(uint32_t first, uint32_t last);
    void setRecvFirstFastStamp(uint32_t recv);
    uint32_t getRecvFastAccessInterv() const;
    bool isFastAccessDecodeDeltaReady() const { return m_fastDecodeDelta != 0; }
    uint32_t getFastAccessDecodeDelta() const;
    uint32_t rawFastDecodeDelta() const { return m_fastDecodeDelta; }
    void checkCalcFastDecodeDelta();
    void onFastAccessEnd(uint32_t now);
    void getJitterBufferInfo(JitterBufferInfo& out, uint32_t now);
    void setPartnerJitterBuffer(const JitterBufferInfo& info);
    void resetPartnerJitterBuffer();
    JitterBufferInfo getPartnerJitterBuffer();
    int32_t getDecodeDeltaDiffWithPartner();
    void setEnableFastPlayHighQualityMode(bool on);
    bool isFastPlayHightQualityMode() const { return m_fastPlayHighQuality; }
    void setWaitParnerJitter(bool on);
    void setNeedUpdateParterInfoStatus(bool on);
    bool isNeedUpdateParterInfo() const { return m_needUpdatePartnerInfo; }
    uint32_t getMinNormalStamp() const { return m_minNormalStamp; }
    void updateMinAndMaxFastStamp(const FrameBufferInfo& f);
    void updateMinNormalStamp(const FrameBufferInfo& f);
    bool isTimeToCalcFastDecodeDelta(uint32_t now, uint32_t first, uint32_t last);
    uint32_t calcWaitTime(uint32_t first, uint32_t delta, uint32_t now) const;
    uint32_t calcFirstWaitTime(uint32_t first, uint32_t now) const {
        return calcWaitTime(first, m_fastDecodeDelta, now);
    }
    uint32_t getFastActualInterval(uint32_t coStamp) const;
    uint32_t calcExpectCapStamp(uint32_t interval, uint32_t coStamp);
    uint32_t calcCoCapStamp(uint32_t first, uint32_t last, uint32_t now);
    void innerCalcFastDecodeDelta(uint32_t now, uint32_t first, uint32_t last, uint32_t coStamp);

    // Decode-delta targets and their history.
    void tryChangeDecodeDelta(uint32_t now);
    void calcLowlateDecodedDelta(uint32_t now, uint32_t expect);
    void checkCalcLowlateDecodedDelta(uint32_t now);
    uint32_t getLowlateDecodedDelta() const { return m_targetJitter + m_lowestRcJitter; }

    uint32_t getActualDecodeDeltaVarriable() const { return m_decodeDeltaVariable; }
    uint32_t getSmoothJitter(int32_t& lowest, uint32_t now, uint32_t expect);
    void smoothTargetJitter(uint32_t samples, uint32_t target);
    void detectDecodeDeltaVarriable(int32_t x);
    uint32_t smoothLowestRCJitter(int32_t lowest);
    // How often a new low-latency target is computed once the first exists.
    static constexpr uint32_t kLowlateCalcInterval = 4000;
    void resetAsLowlateDecodeDelta();
    bool isLowlateStarted() const { return m_lowlateStarted; }
    void addTargetDecodeDeltaHistory(uint32_t value, uint32_t now);
    bool updateTargetDecodeDeltas(uint32_t now, uint32_t& out);
    void calcTargetDecodeDeltaHistory(uint32_t now);
    void smoothChangeMaxTargetDecodeDelta(const FrameBufferSet& set);
    uint32_t getHistoryTargetDecodeDelta() const { return m_historyTargetDecodeDelta; }
    int32_t getPendingTargetDecrease() const { return m_pendingTargetDecrease; }

protected:
    void clearTargetState();
    virtual void innerIncreaseDecodeDelta(uint32_t d);  // base increaseDeocdeDelta
    // Subclass hooks.
    virtual bool innerGetPlayFrame(FrameBufferInfo&, uint32_t) { return false; }
    virtual void addFrameBufferInfo(bool, FrameBufferInfo&) {}
    virtual void checkLowlatePlayState(uint32_t) {}
    virtual void changeNormalDecodeDelta(uint32_t) {}
    virtual void onNewRecvJitter(uint32_t, uint32_t, uint32_t, uint32_t) {}
    virtual void checkCutdownBuffer(uint32_t, bool) {}
    virtual void calcFastDecodeDeltaOnNormalMode() {}
    virtual void calcFastDecodeDeltaOnHightQualityMode();
    virtual void moveFastFrameToNormal(uint32_t frameId);
    virtual void setAccelerateWhenDecDecodeDelta(uint32_t) {}
    virtual void checkFrameCaptureTime(const FrameBufferInfo&) {}
    void calcDecodeDeltaOnHightQualityMode(uint32_t now);
    void logCopyPartner(uint32_t first, uint32_t last, uint32_t now);
    void calcFastOnNormalModeLogged();

public:
    virtual void increaseDeocdeDelta(uint32_t d) { innerIncreaseDecodeDelta(d); }

protected:
    void baseDecreaseDecodeDelta(uint32_t d);
    bool isLowLatency() const;
    // The smallest buffer the gates ask for: min buffer and resend jitter,
    // the larger of them.
    uint32_t minGate() const;
    void fileNormal(FrameBufferInfo& f);
    void fileFast(FrameBufferInfo& f);
    uint32_t needFigure(uint32_t rank);

    mutable std::recursive_mutex m_mutex;
    std::pmr::unsynchronized_pool_resource m_pool;  // frame-set nodes; used under m_mutex
    FrameBufferSet m_normalFrames;
    FrameBufferSet m_fastFrames;
    serial::Unwrapper m_unwrap;
    JitterBufferInfo m_partnerInfo;
    IJitterBufferDelegate* m_delegate;
    std::unique_ptr<JitterQueue> m_jitterQueue;
    std::unique_ptr<JitterBufferLogger> m_logger;
    FrameBufferInfo m_lastPendingFrame;
    FrameBufferInfo m_audioPlayFrame;
    uint32_t m_lastPendingTime = 0;
    uint32_t m_jitterStatus = 0;
    // The figures the setters change under the lock. The resend helper, the
    // stream holder, the syncers, the trace and the render thread's pulls
    // read them without it (some while holding locks the buffer's lock comes
    // before), so each is atomic; a reader that needs them together takes
    // the lock, as establishedDecodeDelta() does.
    std::atomic<uint32_t> m_decodeDelta{0};
    std::atomic<uint32_t> m_fastDecodeDelta{0};
    std::atomic<uint32_t> m_beforeHandDecodeTime{0};
    std::atomic<uint32_t> m_externalJitter{0};
    std::atomic<uint32_t> m_maxJitterMinGate{0};
    std::atomic<uint32_t> m_resendJitter{0};
    uint32_t m_appId;
    uint32_t m_uid;
    uint32_t m_lastDecodeDeltaCheckTime = 0;
    uint32_t m_lastDecodeId = 0;
    bool m_hasLastDecodeId = false;
    uint32_t m_maxPlayFrameId = 0;
    uint8_t m_maxPlayFrameFlag = 0;
    bool m_hasMaxPlayFrame = false;
    // Ended by the play side, read by the receive side and the audio pulls.
    std::atomic<bool> m_inFastAccess{true};
    // Mode flags the transport thread switches while the render thread pulls.
    std::atomic<bool> m_avSync{false};
    // Set by the syncer on the transport thread, read by the task thread.
    std::atomic<bool> m_cutBufferStatus{false};
    JitterMonitor m_jitterMonitor;
    std::unique_ptr<JitterCalculator> m_jitterCalculator;
    uint32_t m_mediaType;
    const char* m_tag;

    // Fast access and partner.
    uint32_t m_fastAccessFirstStamp = 0;
    uint32_t m_fastAccessLastStamp = 0;
    uint32_t m_recvFirstFastStamp = 0;
    uint32_t m_firstNormalRecvStamp = 0;
    uint32_t m_partnerWaitGate = 100;
    uint32_t m_minFastStamp = 0;
    uint32_t m_maxFastStamp = 0;
    uint32_t m_maxFastFrameId = 0;
    uint32_t m_minNormalStamp = 0;
    uint32_t m_minNormalFrameId = 0;
    std::atomic<bool> m_fastPlayHighQuality{false};
    bool m_waitPartnerJitter = false;
    bool m_needUpdatePartnerInfo = false;

    // Decode-delta targets. The audio target is read by the render thread's
    // pulls without the buffer's lock (they hold the receive handle's frame
    // lock, which the buffer's lock comes before), so what it reads is atomic.
    std::atomic<bool> m_openAudioVad{false};
    std::atomic<uint32_t> m_targetJitter{0};
    std::atomic<uint32_t> m_lowestRcJitter{0};
    bool m_lowlateStarted = false;
    uint32_t m_lastLowlateCalcTime = 0;
    uint32_t m_lastLowlateCheckTime = 0;
    int32_t m_smoothDecodeDelta = 0;
    uint32_t m_decodeDeltaVariable = 0;
    int32_t m_pendingLowlateDelta = 0;
    // The latest targets, oldest first, at most kTargetHistory of them. A
    // vector takes its block only when the first target comes (a deque took
    // two for every speaker's buffer as it was made, most never used).
    static constexpr size_t kTargetHistory = 15;
    std::vector<TargetDecodeDeltaItem> m_targetDecodeDeltas;
    bool m_targetHistoryChanged = false;
    std::atomic<uint32_t> m_historyTargetDecodeDelta{0};
    int32_t m_pendingTargetDecrease = 0;

    bool m_retired = false;
};
