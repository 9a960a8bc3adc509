#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "media/transport/common/tools/AverageCalculator.h"
#include "media/transport/common/tools/CycleCounter.h"
#include "media/transport/common/tools/RefCounter.h"
#include "media/transport/extend/handle/AudioGlobalStatics.h"
#include "media/transport/statistics/AudioQosAnalyzer.h"
#include "media/transport/statistics/AudioDiagnose.h"
#include "media/transport/statistics/AudioStatMsgs.h"

// One remote speaker's downlink audio statistics, shared by reference
// count: the speaker's own figures from its user data and the server's
// speaking notices, the end-to-end round trip of the P2P ping, the frames
// played per second and the no-audio check, mute and background events and
// the error list of the running window.
class AudioDLStaticsImp : public IRefCounter, public AudioDLStatics {
public:
    explicit AudioDLStaticsImp(uint32_t uid);

    void addRef() override { IRefCounter::addRef(); }
    void release() override { IRefCounter::release(); }

    void onTimeout(uint32_t tick, uint32_t now);
    // The last cycles at leave: the minute step and the window close forced.
    void statAndSendAudioPlayStatics(uint32_t now);
    void onMuteAudio(bool mute, bool fromApp);
    void onAppBackground(bool background);
    // Arms a diagnosis for the next window close.
    void onAudioDiagnose(int32_t kind) { m_diagnose.onAudioDiagnose(kind); }
    AudioDiagnose& diagnose() { return m_diagnose; }
    void onNotifyAutoLowlateChanged() { m_lowLateChanged = m_lowLateChanged5min = m_lowLateChanged15w = true; }
    bool lowLateChanged() const { return m_lowLateChanged.load(); }
    void addTotalAudioRttValue(uint32_t rtt);
    void addAudioError(uint32_t code) override;
    void addAudioPlayCount(uint32_t frames) override { m_playCount.fetch_add(frames, std::memory_order_relaxed); }

    // Feeders of the player side, from the media-task and render threads;
    // each second's fold takes them.
    void addPlayerFetchTime(uint32_t ms) override { add(m_sec.sysPlayTime, ms); }
    void addAudioNetLossCount(uint32_t n) override { add(m_sec.netLoss, n); }
    void addActiveDiscardCount() override { add(m_sec.activeDiscard, 1); }
    void addInActiveDiscardCount() override { add(m_sec.inactiveDiscard, 1); }
    void addMisMatchDiscardCnt() { add(m_sec.mismatchDiscard, 1); }
    void addAudioDiscardCount(uint32_t n) override { add(m_sec.contDiscard, n); }
    void addPlayEmptyCount() override { add(m_sec.playEmpty, 1); }
    void addTotalVolumes(uint32_t v) { add(m_sec.volumeSum, v); }
    void addVolumeCount() { add(m_sec.volumeCount, 1); }
    void addRawFramesRecvCount(bool active) override;
    void addAudioLatePlayCnt(bool active) override { add(active ? m_sec.lateActive : m_sec.lateInactive, 1); }
    void addPendingFrameCount() { add(m_sec.pending, 1); }
    void addPushToDecodeFrameCount() { add(m_sec.pushToDecode, 1); }
    void addAudioDecodedCount() { add(m_sec.decoded, 1); }
    void addAudioAddtionDecodedCount() { add(m_sec.additionDecoded, 1); }
    void addAudioDecodeMissAsMute(uint32_t n) override { add(m_sec.missAsMute, n); }
    void addAudioDecodeMissAsCode() { add(m_sec.missAsCode, 1); }
    void addPushToPlayFrameCount() { add(m_sec.pushToPlay, 1); }
    void addRecvInvalidFrameIdCnt() { add(m_sec.invalidFrameId, 1); }
    void addAudioEnginePullFrameCount(uint32_t n) override { m_enginePullPerSec.add(n); }
    void addAccelerateUs(uint32_t us) override;
    void addAccelerateDuration(uint32_t ms) override;
    void addContLossCnt(uint32_t run) override;
    void onAudioPlay(uint32_t captureStamp, uint32_t recvTime, uint32_t playTime) override;
    void onNewRecvJitter(uint32_t jitter) override;
    void addAudioDecodedDelay(uint32_t ms);
    void setAudioPendingCnt(uint32_t n);
    void updateMaxPlayerBuffer(uint32_t n) override;

    // Feeders of the receive side, from packet handling on the transport
    // thread, the thread that closes the window.
    void addAudioRecvPacketStatics(uint32_t payloadSize) override;
    void addAudioRecvFrameStatics(uint32_t frames) override { m_win.frames += frames; }
    void addPacketParseFrameFailureStatics() override { ++m_win.parseFail; }
    void addAudioRecvFecPacket() {
        ++m_win.fec;
        ++m_5min.fec;
    }
    void addAudioRecvLossCount() override { ++m_win.loss; }
    void addAudioRecvDuplicatedCount() override { ++m_win.dup; }
    // The NAK counts come from the resend checker's thread, while the window
    // closes on the transport thread: both take the statistics lock.
    void addAudioNakReportCount(uint32_t n) override {
        std::lock_guard<std::recursive_mutex> g(m_statLock);
        m_win.nakReported += n;
    }
    void addAudioValidNakCount() override {
        std::lock_guard<std::recursive_mutex> g(m_statLock);
        ++m_win.validNak;
    }
    void addAudioRecvRsFecPacket() override {
        ++m_rs.packets;
        ++m_5min.rsFec;
    }
    void addAudioRecvRsFecRecoveredPacket() override {
        ++m_rs.recovered;
        ++m_5min.rsFecRecovered;
    }
    void addAudioRecvRsFecFailPacket(uint32_t n) override {
        m_rs.failed += n;
        m_5min.rsFecFailed += n;
    }
    void setMaxRecvAudioSeqnum(uint32_t seq) override;
    void setFrameDuration(uint32_t ms) override { m_frameDuration = ms; }

    // Readings of the running second (before its fold).
    uint32_t getAudioPlayCount() const { return m_playCount.load(); }
    uint32_t getPlayerFetchTime() const { return m_sec.sysPlayTime.load(); }
    uint32_t getNetLossFrameCount() const { return m_sec.netLoss.load(); }
    uint32_t getActiveDiscardCount() const { return m_sec.activeDiscard.load(); }
    uint32_t getInActiveDiscardCount() const { return m_sec.inactiveDiscard.load(); }
    uint32_t getMisMatchDiscardCnt() const { return m_sec.mismatchDiscard.load(); }
    uint32_t getActiveAudioNetLateCount() const { return m_sec.lateActive.load(); }
    uint32_t getInactiveAudioNetLateCount() const { return m_sec.lateInactive.load(); }
    uint32_t getPlayEmptyCount() const { return m_sec.playEmpty.load(); }
    uint32_t getTotalVolumes() const { return m_sec.volumeSum.load(); }
    uint32_t getVolumeCount() const { return m_sec.volumeCount.load(); }
    uint32_t getActiveRecvCount() const { return m_sec.rawActive.load(); }
    uint32_t getInActiveRecvCount() const { return m_sec.rawInactive.load(); }
    uint32_t getPendingCount() const { return m_sec.pending.load(); }
    uint32_t getPushToDecodeCount() const { return m_sec.pushToDecode.load(); }
    uint32_t getDcodedCount() const { return m_sec.decoded.load(); }
    uint32_t getDecodedAddtionCount() const { return m_sec.additionDecoded.load(); }
    uint32_t getMissAsMuteCount() const { return m_sec.missAsMute.load(); }
    uint32_t getMissAsCodeCount() const { return m_sec.missAsCode.load(); }
    uint32_t getPushToPlayCount() const { return m_sec.pushToPlay.load(); }
    uint32_t getAudioContDiscardCount() const { return m_sec.contDiscard.load(); }
    uint32_t getRecvInvalidFrameIdCount() const { return m_sec.invalidFrameId.load(); }
    // The running window's maxima and the decode time's average.
    uint32_t getMinJitter();
    uint32_t getMaxJitter();
    uint32_t getDecodedMuchSpent();
    uint32_t getMaxPlayerBuffer();
    uint32_t getMaxPendingAudioNum();
    uint32_t getAvgAudioDecodeSpent();

    // Take-and-clear readings.
    uint32_t rgetPlayDelay();
    void getCaptoPlayStamps(std::map<uint32_t, uint32_t>& out);
    void rgetAudioContLossCnt(std::vector<uint32_t>& out);
    uint32_t getAccelerateUs();
    uint32_t getAccelerateDuration();

    // The one-second, window and minute cycles.
    void checkCycle();
    void checkAudio20sStatics(uint32_t now, bool force);
    void reportAudio20sStatics(uint32_t duration, uint32_t now, bool force);
    void checkAudio60sPlayStatics(uint32_t now, bool force);
    void checkAnyAudioErrorHappen(uint32_t now, uint32_t duration);
    // The speaker's part of the twenty-second play report, handed to the
    // global audio statistics.
    void askGlobalReportStatics(uint32_t duration, uint32_t now, bool force);
    // The period's loss percents against the totals kept at the last report.
    // The "audio download report." log line of a closed window.
    void showAudioPlayStatics(uint32_t duration);
    uint32_t calc5minUplinkLossRate();
    uint32_t calc5minDownlinkLossRate();
    uint32_t analyzeNoAudioReason();
    void reset() override;
    void reset1sStaticsInfo();
    void reset20sStaticsInfo();
    void resetMultiSyncDelay() override;

    // Readings of the last closed window.
    uint32_t get20sRecvPackets() const { return m_snap.packets; }
    uint32_t get20sRecvFrames() const { return m_snap.frames; }
    uint32_t get20sAudioBadRate() const { return m_badRate; }
    uint32_t getVoiceLossRate() const { return m_voiceLossRate; }
    uint32_t getPacketLossPercent() const { return m_lossPercent; }
    uint32_t getDuplicatePercent() const { return m_dupPercent; }
    uint32_t get20sAvgDecodeSpent() const { return m_snap.avgDecode; }
    uint32_t get20sMinJitter() const { return m_snap.minJitter; }
    uint32_t get20sMaxJitter() const { return m_snap.maxJitter; }
    uint32_t get20sMaxPlayerBuffer() const { return m_snap.maxPlayerBuffer; }
    uint32_t getClosedWindows() const { return m_closedWindows; }
    uint32_t getNoAudioReason() const { return m_noAudioReason; }
    const AudioQualityStatics& get20sQualityStatics() const { return m_quality20; }
    std::vector<uint32_t> lastWindowErrors();
    // The per-second loss-run summaries of the window; the report takes it.
    std::string takeContLossText();
    // Readings of the running window's player counters.
    uint32_t get20sSysPlayTime() const { return m_20s.sysPlayTime; }
    uint32_t get20sPlayCount() const { return m_20s.played; }
    uint32_t get20sReadyPlayCount() const { return m_20s.pushToPlay; }
    uint32_t get20sLateCount() const { return m_20s.lateTotal; }
    uint32_t get20sDiscardRate() const;
    uint32_t get20sNetlossRate() const;
    bool is20AudioUnfullPublish(uint32_t duration) const;
    bool is20sAudio0Volume() const { return m_20s.volumeCount >= 100 && m_20s.volumeSum == 0; }
    void getStr20sPerSecFrameRecv(std::string& text) const { m_frameRecvPerSec.cvt2StdStr(text); }
    void getStr20sPerSecAudioEnginePull(std::string& text) const { m_enginePullPerSec.cvt2StdStr(text); }
    // Averages, 0 when empty.
    uint32_t getPlayDelay();
    uint32_t getTotalDelay();
    uint32_t getAudioAvgJitter();
    uint32_t getMultiAudioPlayDelay() override;
    uint32_t getMultiAudioTotalDelay() override;
    uint32_t getMultiAudioTransRtt() override;
    uint32_t getAudioKpiResult() const { return m_kpiResult; }
    uint32_t get5MinPlayDelay() const { return m_5min.playDelay; }
    uint32_t get5MinTotalDelay() const { return m_5min.totalDelay; }
    size_t minuteResults() const { return m_minutes.size(); }
    const AudioQualityOneMinute& currentMinute() const { return m_minute; }
    void speakerNotifySpeaking(uint32_t now, uint32_t subSid, uint32_t seqnum, uint32_t clientType, uint32_t upLoss,
                               uint32_t dnLoss, uint32_t rtt);
    void onRecvUserMsgData(const std::map<uint16_t, uint32_t>& meta) override;
    // The same at a given tick.
    void onRecvUserMsgData(const std::map<uint16_t, uint32_t>& meta, uint32_t now);

    // The receive counters of the running window (transport thread).
    struct Receive {
        uint32_t packets = 0, withPayload = 0, withoutPayload = 0, fec = 0, frames = 0, loss = 0, parseFail = 0,
                 dup = 0, nakReported = 0, validNak = 0;
    };
    struct RsFec {
        uint32_t packets = 0, recovered = 0, failed = 0;
    };
    const Receive& receiveCounts() const { return m_win; }
    const RsFec& rsFecCounts() const { return m_rs; }
    uint32_t getFrameDuration() const { return m_frameDuration; }
    uint32_t getSpeakerUid() const { return m_uid; }
    void setFrameNumInPacket(uint32_t n) override { m_frameNumInPacket = n; }
    void setCodecType(uint32_t t) override { m_codecType = t; }
    uint32_t getCodecType() const { return m_codecType.load(); }
    uint32_t getFrameNumInPacket() const { return m_frameNumInPacket.load(); }
    uint32_t getSpeakerUpLossRate() const { return m_speakerUpLoss.load(); }
    uint32_t getSpeakerDnLossRate() const { return m_speakerDnLoss.load(); }
    uint32_t getSpeakerTransRtt() const { return m_speakerRtt.load(); }
    uint32_t getTotalTransRtt();
    uint32_t get20sSpeakingTimes() const { return m_speakingCount; }
    uint32_t noAudioCount() const { return m_noAudioCount; }
    bool mutedOnce() const { return m_mutedOnce.load(); }
    bool inBackground() const { return m_inBackground.load(); }
    std::vector<uint32_t> errors();
    // The five-minute log line of a report map: the map's keys give the
    // result, the link and the loss (a key it lacks reads as 0), the
    // period's own counters the rest.
    void print5MinKpiResult(const std::map<uint32_t, uint32_t>& kpi);

private:
    static void add(std::atomic<uint32_t>& c, uint32_t n) { c.fetch_add(n, std::memory_order_relaxed); }
    // Frames of the running window: played, lost and discarded either way.
    uint32_t frames20() const;
    // The fold of the second's counters into the longer cycles.
    void foldSecond(uint32_t now);
    void foldContLoss();
    void foldPlayDelay();
    void foldTotalDelay();
    void readLast20sPlayStatics();
    void resetAudio20PlayStatics();
    // Sent when five minutes are rated or at leave; the report itself is
    // built by the per-speaker reports.
    void sendAudio5MinKpiResult(uint32_t now);
    void assemble5MinLinkStatics(std::map<uint32_t, uint32_t>& kpi, uint32_t now);
    void reset5MinKPIInfo();

    // The counters of the running second, written by the feeding threads
    // and exchanged with zero by the fold, so no increment is lost.
    struct Second {
        std::atomic<uint32_t> sysPlayTime{0}, netLoss{0}, activeDiscard{0}, inactiveDiscard{0}, mismatchDiscard{0},
            contDiscard{0}, playEmpty{0}, volumeSum{0}, volumeCount{0}, rawActive{0}, rawInactive{0}, lateActive{0},
            lateInactive{0}, pending{0}, pushToDecode{0}, decoded{0}, additionDecoded{0}, missAsMute{0}, missAsCode{0},
            pushToPlay{0}, invalidFrameId{0};
    };
    // The player counters of the window, written by the tick only.
    struct Window20 {
        uint32_t sysPlayTime = 0, played = 0, netLoss = 0, activeDiscard = 0, inactiveDiscard = 0, mismatchDiscard = 0,
                 contDiscard = 0, playEmpty = 0, volumeSum = 0, volumeCount = 0, rawActive = 0, rawInactive = 0,
                 lateActive = 0, lateInactive = 0, lateTotal = 0, pending = 0, pushToDecode = 0, decoded = 0,
                 additionDecoded = 0, missAsMute = 0, missAsCode = 0, pushToPlay = 0, invalidFrameId = 0;
    };
    struct Snapshot : Receive {
        uint32_t avgDecode = 0, slowDecode = 0, minJitter = 0, maxJitter = 0, maxPlayerBuffer = 0, maxPending = 0;
        RsFec rs;
    };
    struct Minute {
        uint32_t played = 0, lost = 0, activeDiscard = 0, serverSent = 0, clientRecv = 0;
    };
    struct FiveMinutes {
        uint32_t errorMask = 0;
        uint32_t upSent = 0, upRecv = 0, dnSent = 0, dnRecv = 0;  // totals kept at the last report
        uint32_t playDelay = 0, totalDelay = 0, packets = 0, fec = 0, played = 0, lost = 0, activeDiscard = 0,
                 inactiveDiscard = 0, raw = 0, decoded = 0, start = 0, rsFec = 0, rsFecRecovered = 0, rsFecFailed = 0;
    };

    // The no-audio check of a speaker said to be talking.
    void checkNoAudio(uint32_t now, uint32_t subSid, uint32_t seqnum, uint32_t clientType, uint32_t every, bool count);

    const uint32_t m_uid;
    AudioDiagnose m_diagnose{this};
    std::atomic<bool> m_mutedOnce{false};
    std::atomic<bool> m_backgroundOnce{false};
    std::atomic<bool> m_inBackground{false};
    // Automatic low latency changed: in the window, in the five-minute
    // period, since the last fifteen-window report.
    std::atomic<bool> m_lowLateChanged{false};
    std::atomic<bool> m_lowLateChanged5min{false};
    std::atomic<bool> m_lowLateChanged15w{false};
    std::atomic<uint32_t> m_speakerUpLoss{0};
    std::atomic<uint32_t> m_speakerDnLoss{0};
    std::atomic<uint32_t> m_speakerRtt{0};
    std::atomic<uint32_t> m_clientType{0};
    std::atomic<uint32_t> m_readyStamp;
    std::atomic<uint32_t> m_lastPlayStamp;
    std::atomic<uint32_t> m_playCount{0};
    std::atomic<uint32_t> m_frameNumInPacket{1};
    std::atomic<uint32_t> m_codecType{0};
    uint32_t m_speakingCount = 0;
    uint32_t m_userDataCount = 0;
    uint32_t m_noAudioCount = 0;
    std::recursive_mutex m_statLock;
    AverageCalculator m_transRtt{10};
    std::recursive_mutex m_errorLock;
    std::vector<uint32_t> m_errors;
    std::vector<uint32_t> m_lastErrors;

    std::atomic<uint32_t> m_frameDuration{20};
    uint32_t m_noAudioReason = 65534;  // not analysed

    Second m_sec;
    Window20 m_20s;
    Receive m_win;
    RsFec m_rs;
    Snapshot m_snap;
    uint32_t m_windowStart = 0, m_prevWindowStart = 0, m_windowEnd = 0, m_closedWindows = 0;
    uint32_t m_firstSeq = 0, m_maxSeq = 0, m_payloadBytes = 0;
    uint32_t m_lossPercent = 0, m_dupPercent = 0, m_voiceLossRate = 0, m_badRate = 0;
    uint32_t m_prevServerSent = 0, m_prevClientRecv = 0;
    AudioQualityStatics m_quality20;
    std::map<uint32_t, uint32_t> m_hist20, m_histMinute;
    std::string m_contLossText;

    uint32_t m_minuteStamp = 0;
    Minute m_1min;
    FiveMinutes m_5min;
    uint32_t m_kpiResult = 0;
    std::vector<AudioQualityOneMinute> m_minutes;
    AudioQualityOneMinute m_minute;

    // Guarded by m_statLock.
    AverageCalculator m_playDelay{20}, m_totalDelay{20}, m_jitterAvg{20};
    AverageCalculator m_syncPlayDelay{20}, m_syncTotalDelay{20}, m_syncTransRtt{10};
    uint64_t m_decodeSum = 0;
    uint32_t m_decodeCount = 0, m_decodeMax = 0, m_decodeMin = 0xFFFFFFFF;
    std::vector<uint32_t> m_lossRuns;
    std::vector<uint32_t> m_playDelays;
    std::map<uint32_t, uint32_t> m_capToPlay;
    uint64_t m_capToPlaySum = 0;
    uint32_t m_capToPlayCount = 0, m_capToPlayMax = 0, m_capToPlayMin = 0xFFFFFFFF;
    uint32_t m_accelerateUsSec = 0, m_accelerateMs = 0;
    // The window's maxima, under m_statLock as well.
    uint32_t m_slowDecode = 0, m_maxPending = 0, m_minJitter = 0, m_maxJitter = 0, m_maxPlayerBuffer = 0;
    uint32_t m_accelerateUs20 = 0;
    uint32_t m_accelerateDurUs20 = 0;

    CycleCounter m_frameRecvPerSec{20}, m_enginePullPerSec{20};
};

// The registry of the speakers' statistics: a map from uid to a counted
// reference under a read/write lock. Lookups hand out references; the
// fan-outs copy the map under the read lock and call every speaker after
// releasing it, so no speaker's work ever runs inside the registry's lock.
class AudioDLStaticsMgrImp : public AudioDLStaticsMgr {
public:
    using Map = std::map<uint32_t, comptr<AudioDLStaticsImp>>;

    static AudioDLStaticsMgr* make() { return new AudioDLStaticsMgrImp(); }
    // The singleton when it is this kind, else null.
    static AudioDLStaticsMgrImp* get();

    ~AudioDLStaticsMgrImp() override;

    void createAudioUser(uint32_t uid) override;
    void removeAudioUser(uint32_t uid) override;
    void resetAudioDLStaticsMgr() override;
    comptr<AudioDLStaticsImp> getDLStaticsRef(uint32_t uid);
    // The stand-in face: a referenced record the caller releases, or null.
    AudioDLStatics* getDLStatics(uint32_t uid) override;
    comptr<AudioDLStaticsImp> getFirstDLStatics();
    void getAllAudioDLStatics(Map& out);

    void onTimeout(uint32_t tick, uint32_t now);
    // The last cycles of every speaker when the session leaves.
    void statAndSendAudioPlayStatics(uint32_t now) override;
    void onMuteAudio(bool mute, bool fromApp) override;
    void onAppBackground(bool background) override;
    void onNotifyAutoLowlateChanged() override;
    // A diagnosis of that kind for every speaker.
    void onAudioDiagnose(int32_t kind) override;

private:
    template <class F>
    void forEach(F f) {
        Map copy;
        getAllAudioDLStatics(copy);
        for (auto& [uid, s] : copy) f(*s);
    }

    std::shared_mutex m_lock;
    Map m_speakers;
};
