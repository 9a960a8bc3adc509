#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "media/transport/extend/handle/AudioGlobalStatics.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/statistics/AudioFlowStatics.h"
#include "media/transport/statistics/AudioStatMsgs.h"
#include "media/transport/statistics/StatvoHttpStat.h"

// Sum, count, maximum and minimum of one delay of the upload path; delays
// above ten minutes are taken for broken stamps and left out.
class DelayAggregate {
public:
    void add(uint32_t delay);
    uint32_t average() const;
    uint32_t maximum() const;
    void reset();
    // Average and maximum, and the aggregate starts again in the same step.
    void take(uint32_t& average, uint32_t& maximum);

private:
    mutable std::mutex m_lock;
    uint64_t m_sum = 0;
    uint32_t m_count = 0;
    uint32_t m_max = 0;
    uint32_t m_min = 0xFFFFFFFFu;
};

// The last forced connection that moved to other addresses: the IPv4
// address of the order's first proxy, the tick it was handled at, its
// reason (none yet: all bits set) and a count slot that reads give the
// number of orders.
struct ForceConnectInfo {
    uint32_t address = 0;
    uint32_t tick = 0;
    uint32_t reason = 0xFFFFFFFFu;
    uint32_t count = 0;
};

// The counts of one twenty-second upload window, taken from the feeders'
// atomics in one exchange each, so a count that arrives meanwhile goes to
// the next window.
struct AudioUploadWindow {
    uint32_t voiceFrames = 0, silentFrames = 0, voicePacketFrames = 0, silentPacketFrames = 0;
    uint32_t normalSent = 0, normalSentWithAttr = 0, normalSentNoAttr = 0;
    uint32_t acks = 0, fecSent = 0, resends = 0, resendKinds[5] = {};
    uint32_t missResend[2] = {}, missFec = 0, failRemoved = 0, failTimedOut = 0, rsFecSent = 0;
    uint32_t longestPubInterval = 0;
    uint32_t publishDelay = 0, maxPublishDelay = 0, encodeDelay = 0, encodeMax = 0, sendDelay = 0, sendMax = 0;
};

// One speaker the server reported talking, as the speaking checks keep it.
struct SpeakerStat {
    uint32_t uid = 0;
    uint32_t seqnum = 0;
    uint32_t subSid = 0;
    uint32_t clientType = 0;
    uint32_t firstStamp = 0;
    uint32_t noSoundChecks = 0;
};

// The speakers the server reported talking and the frames played of each;
// shared with the audio render pull.
class SpeakerStatList {
public:
    void updatePlayCnt(uint32_t uid, uint32_t frames);
    void updateSpeakerStat(uint32_t uid, const SpeakerStat& stat);
    uint32_t playCnt(uint32_t uid);
    bool speakerStat(uint32_t uid, SpeakerStat& out);
    void clear();

private:
    std::recursive_mutex m_lock;
    std::map<uint32_t, SpeakerStat> m_stats;
    std::map<uint32_t, uint32_t> m_playCnt;
    friend class AudioGlobalStaticsImp;
};

// The global audio statistics: the audio link to the proxy (no data for
// 5 s, disconnect time per 20 s), the exchange of packet counts with the
// media server (the client's 30079 and the server's answer, the server's
// static information answered with 30074, the FEC downlink request
// answered with 30076), the link-quality and channel audio state events to
// the media engine (1014, 1015), the speakers the server reports talking,
// the received and uploaded audio flows and the audio error list.
// Fed on the "transport" thread except the flows and play counts, which
// guard themselves.
class AudioGlobalStaticsImp : public AudioGlobalStatics {
public:
    static AudioGlobalStatics* make() { return new AudioGlobalStaticsImp(); }
    // The millisecond clock of the server events (the transport's tick);
    // tests may drive it. Null restores the tick.
    using Clock = uint32_t (*)();
    static void setClock(Clock clock);
    // The singleton when it is this kind, else null.
    static AudioGlobalStaticsImp* get();

    AudioGlobalStaticsImp();
    const protocol::media::PAudio15MinPlayStatics& fifteenMinuteRecord() const { return m_15min; }

    AudioFlowStatics* getAudioFlowStatics() override { return &m_flow; }
    AudioFlowStaticsImp& flow() { return m_flow; }
    AudioUpFlowStatics& upFlow() { return m_upFlow; }
    AudioUpFlowStatics* getAudioUpFlowStatics() { return &m_upFlow; }
    void addAudioEncodeFlow(uint32_t bytes) override { m_upFlow.onEncode(bytes); }
    // The upload path's feeds of the twenty-second upload window, from the
    // media task (uploader, resender); the transport thread reads and
    // clears them when the window closes.
    void onRequePublishAudio(uint32_t now, bool sound) override;
    void onSendAudioPacket(bool voice, uint32_t frames) override;
    void addAudioNormalSentCount(uint32_t attribute) override;
    void addAudioAckRecvCount() override { m_acks.fetch_add(1, std::memory_order_relaxed); }
    void addAudioFecSentCount(uint32_t bytes) override;
    void addAudioUpResendCount(uint32_t kind, uint32_t bytes) override;
    void addAudioUploadFailureRmCount() override { m_failRemoved.fetch_add(1, std::memory_order_relaxed); }
    void addAudioUploadFailureToCount() override { m_failTimedOut.fetch_add(1, std::memory_order_relaxed); }
    void addMissResendCount(bool first) override {
        m_missResend[first ? 0 : 1].fetch_add(1, std::memory_order_relaxed);
    }
    void addMissFecCount() override { m_missFec.fetch_add(1, std::memory_order_relaxed); }
    void addUploadEncodeDelay(uint32_t delay) override { m_encodeDelay.add(delay); }
    void addTotalPublishDelay(uint32_t delay) override { m_publishDelay.add(delay); }
    void addUploadSendDelay(uint32_t delay) override { m_sendDelay.add(delay); }
    void addAudioRsFecSentCount() override;
    void addPubAudioVolume(uint32_t volume) override { m_pubVolume.fetch_add(volume, std::memory_order_relaxed); }
    void onNotifyConversationChanged() override { m_conversationChanged = true; }
    // Sets the flag once; returns what it was.
    bool setDecodeThreadJoinFail(bool failed);
    // The microphone's upload stretches: the open time and the frames
    // encoded while open count into the window.
    void onStartAudioUpload(uint32_t now) override;
    void onStopAudioUpload(uint32_t now) override;
    uint32_t getOpenMicInterval(uint32_t now);
    uint32_t getEncodeFramePlayInterval();
    uint32_t get20sAudioCaptures() const { return m_voiceFrames.load() + m_silentFrames.load(); }
    uint32_t getUploadSentSinceLogin() const { return m_sentSinceLogin.load(); }
    uint32_t getResendSinceLogin() const { return m_resendSinceLogin.load(); }
    // The proxy's forced connections: every order counts; the record is
    // the last one that moved to other addresses.
    void addForceConnectTimes() override { m_forceConnectTimes.fetch_add(1, std::memory_order_relaxed); }
    void setLiveForceConnectInfo(const uint32_t info[4]) override;
    void getLiveForceConnectInfo(uint32_t info[4]);

    // The twenty-second upload window and its report (analytics
    // "mobileaudioupload"); a forced close (leave) needs 5 s since the last.
    void checkAudioUpload20sStatics(uint32_t now, bool force) override;
    void closeUploadWindow(uint32_t now, bool force);
    // After the leave's last window of a reset period: the uplink starts
    // again from nothing.
    void endUploadPeriod();
    void updatePerSecondStaticsItem(uint32_t& bitmap);
    void sendAudioUpload20sStatics(uint32_t duration, uint32_t now);
    void resetAudioUploadStatics();
    // The send delay is the report's to take; a window dropped without a
    // report leaves it to the next one.
    AudioUploadWindow takeUploadWindow(bool withSendDelay = true);
    // The media engine's upload state, kept once it was set unless forced.
    void checkAudioDeviceStatus(bool force) override;
    // The link keys the upload and play reports share.
    void assemble20sLinkStatics(std::map<uint32_t, uint32_t>& statics, uint32_t now);
    static uint32_t getProxyAreaTypeStatus();
    // The proxy link's state: bit 0 TCP and bit 1 UDP ready, bits 2 and 3
    // TCP and UDP without data for 5 s, bit 4 merged-link mode.
    static uint32_t linkStateBits(LinkModule& link, uint32_t now);
    void assembleForceConnectInfo(std::map<uint32_t, uint32_t>& statics);
    // A key the line reads and the report lacks goes into the report as 0.
    void print20sUploadStatics(protocol::media::PAudioUploadStatics& msg);
    static void prepareAudioUploadStatvoData(std::string& text);
    // The proxy detector's per-user audio quality values, from the last
    // upload report; the caller's keys win.
    void prepareUserAvpAudioQos(const std::map<uint32_t, uint32_t>& statics);
    void getUserAvpAudioQos(std::map<uint32_t, uint32_t>& qos) override;
    void printAudioUploadFlow(uint32_t seconds);
    uint32_t uploadReportCount() const { return m_uploadIndex.load(); }
    // When the open upload window started (0: not yet).
    uint32_t uploadWindowMark() const { return m_uploadMark.load(); }
    // The link's audio bytes sent: the upload history's sent flow, and the
    // up flow the video upload report takes.
    void addAudioUpFlows(uint32_t bytes) override {
        m_upFlow.onSend(bytes);
        m_audioUpFlows.fetch_add(bytes, std::memory_order_relaxed);
    }
    uint32_t rgetAudioUpFlows() override { return m_audioUpFlows.exchange(0); }
    // A new login of the master channel starts the loss rates afresh.
    void onMasterChannelConnected() override;

    // Counts of the link's life, from the link module and the proxy link;
    // written on other threads, read by the reports.
    void addGetAudioProxySuccCnt() override { m_proxyFetches.fetch_add(1, std::memory_order_relaxed); }
    void setAudioProxyCnt(uint32_t n) override { m_proxyCount = n; }
    uint32_t audioProxyCount() const { return m_proxyCount.load(); }
    void addConnectMasterTcpCnt() override { m_masterConnects.fetch_add(1, std::memory_order_relaxed); }
    void addPacketCnt() override { m_audioPackets.fetch_add(1, std::memory_order_relaxed); }
    void addAudioRecvInvalidPacket() override { m_invalidPackets.fetch_add(1, std::memory_order_relaxed); }
    // Written by the intake on the media threads, read by the status
    // handler; starts at the creation tick.
    void setLastRecvAudioStamp(uint32_t stamp) override { m_lastRecvAudio.store(stamp, std::memory_order_relaxed); }
    uint32_t getLastRecvAudioStamp() override { return m_lastRecvAudio.load(std::memory_order_relaxed); }
    std::unique_ptr<AudioDiagnosis> createAudioDiagnose() override;
    // The receive side's counts as they stand (the running minute's for
    // the frames and RS-FEC, the window's for invalid packets).
    struct RecvCounts {
        uint32_t lost = 0, discarded = 0, fecRecv = 0, fecRecovered = 0, fecFail = 0, invalid = 0, packets = 0;
        std::map<uint32_t, uint32_t> runs;  // run length - 1 -> runs
    };
    RecvCounts recvCounts();
    void addPingCnt(bool flag) { m_pings[flag ? 0 : 2].fetch_add(1, std::memory_order_relaxed); }
    void addPingRspCnt(bool flag) { m_pings[flag ? 1 : 3].fetch_add(1, std::memory_order_relaxed); }
    uint32_t getUpLinkTotalSentCnt() const { return m_srvUpSent; }
    uint32_t getUpLinkTotalRecvCnt() const { return m_srvUpRecv; }
    uint32_t getDnLinkTotalSentCnt() const { return m_serverSent.load(); }
    uint32_t getDnLinkTotalRecvCnt() const { return m_clientRecv.load(); }
    uint32_t getLastTcp20sDiscnTime() const { return m_tcpDisconTime; }
    uint32_t getLastUdp20sDiscnTime() const { return m_udpDisconTime; }
    // Why audio may not flow: bit 2 no audio proxy fetched, bit 3 no master
    // TCP connection opened, bit 4 connected but never logged in, bit 5 the
    // audio device failed or is not started (or cannot be asked).
    uint32_t assembleCommBitFlag();
    // The fifteen-minute speaker counts start again.
    void resetAudio15mStatics();

    // The one-second steps the audio root runs.
    void checkTimeout(uint32_t tick, uint32_t now);
    // The steps of the second's check that have periods of their own.
    void checkAudioPlay60sStatics(uint32_t now);
    void checkSendContLossStatics(uint32_t now);
    void checkSendAudioStat15m(uint32_t now);
    void checkSendChannelAudioStateNotify(uint32_t now);
    void onOneSecondPast();
    void onTimeOut(uint32_t tick, uint32_t now);
    void resetAudioStatics();

    void checkAudioLinkNodata(uint32_t now);
    void calcAudioLink20sState();
    void checkAudioLink20sState(uint32_t now, bool force);
    void checkAudioLink20Statics(uint32_t now);
    void checkSendFirstBigDataStatics(uint32_t seconds);
    void sendBigDataStatics();
    void onLiveServerPkgStatRes(protocol::media::PLiveAudioServerPkgStatRes& res) override;
    void onLiveVoiceUploadLossRate(protocol::media::PLiveAudioServerStaticInfo& info) override;
    void onLiveVoicePkgNum(protocol::media::PLiveAudioServerStaticInfo& info) override;
    void onLiveAudioFecDownLinkInfoRequest(protocol::media::PLiveAudioDownLinkInfoRequest& req) override;
    void checkAudioLinkStatics(uint32_t rtt, uint32_t upSent, uint32_t upRecv, uint32_t dnSent, uint32_t dnRecv);
    void sendChannelAudioStateNotify(uint32_t state);
    void onIAmSpeaking(uint32_t uid, uint32_t seqnum, uint32_t subSid, uint32_t clientType, uint32_t canSpeak,
                       uint32_t upLossRate, uint32_t dnLossRate, uint32_t rtt) override;
    void checkSpeakerStat(uint32_t uid, uint32_t seqnum, uint32_t subSid, uint32_t clientType, uint32_t now);
    void statServerRecvFlow(uint32_t signal, uint32_t bytes) override;
    // Frames of a speaker handed to the device (render pull).
    void addAudioPlayCount(uint32_t uid, uint32_t frames) override;
    // Normal and resent audio packets sent since the master channel login,
    // the voice count the server compares with what it received.
    uint32_t getUpVoiceSent() const { return m_sentSinceLogin.load() + m_resendSinceLogin.load(); }

    // Frames lost, discarded and repaired for the minute counters.
    void addAudioNetLossCount(uint32_t frames) { m_minLost.fetch_add(frames); }
    void addAudioLossCount(uint32_t frames) override { addAudioNetLossCount(frames); }
    void addAudioDiscardCount(uint32_t frames) override { m_minDiscard.fetch_add(frames); }
    void addAudioContLossCount(uint32_t run) override { addContLossCnt(run); }
    void addAudioRsFecRecvCount() override { m_fecRecv.fetch_add(1, std::memory_order_relaxed); }
    void addAudioRsFecRecoveredCount() override { m_fecRecovered.fetch_add(1, std::memory_order_relaxed); }
    void addAudioRsFecFailCount(uint32_t count) override { m_fecFail.fetch_add(count, std::memory_order_relaxed); }
    // The server's last twenty-second counts, when they come another way.
    void updateUplink20sStatisInfo(uint32_t sent, uint32_t recv, uint32_t voiceSent, uint32_t voiceRecv) {
        m_up20sSent = sent;
        m_up20sRecv = recv;
        m_upVoice20sSent = voiceSent;
        m_upVoice20sRecv = voiceRecv;
    }
    void updateDownlink20sStatisInfo(uint32_t sent, uint32_t recv) {
        m_dn20sSent = sent;
        m_dn20sRecv = recv;
    }
    void addAudioRsFecCounts(uint32_t sent, uint32_t recv, uint32_t recovered, uint32_t failed);
    // A run of frames lost in a row (the minute's run histogram).
    void addContLossCnt(uint32_t run);

    // The minute step, the 60-second message to the proxy and its log line.
    void staticsAudio60sTotalPlay() override;
    void sendAudio60sTotalPlayStatics() override;
    void printAudio60sStaticsInLive(const protocol::media::PLiveAudioUserStaticInfo& msg);
    // The five-minute loss record to the analytics service.
    void checkSend5MinBigDataStatics(uint32_t seconds);
    uint32_t calc20sDownlinkLossRate();
    uint32_t calc60sDownlinkLossRate();
    const Audio5MinBigDataInfo& fiveMinuteRecord() const { return m_5min; }
    // The fifteen-minute logs: the per-minute loss runs and frame counts,
    // and the speakers reported talking with the checks without sound.
    void sendAudio15MinPlayStatics() override;
    void sendNoAudio15MinStatics() override;
    // The link checks, with the link state step forced at leave.
    void prepareGlobalStatics(uint32_t stamp, bool leaving) override;
    void startFirstStatics(uint32_t now) override;

    // The twenty-second play report: every speaker adds its part when its
    // window closes and then asks for the report, which goes out when parts
    // are there; the window's common sums start again in any case.
    void addAudioDnPlayStaticsReport(uint32_t uid, const std::map<uint32_t, uint32_t>& stats,
                                     const std::map<uint32_t, std::string>& texts);
    void checkAudio20sPlayStatics(uint32_t now, uint32_t duration) override;
    void sendAudio20sPlayStatics(uint32_t now, uint32_t duration);
    void printAudio20sPlayStatics(std::map<uint32_t, uint32_t>& statics, uint32_t index, uint32_t ip, uint16_t tcpPort,
                                  uint16_t udpPort, const std::vector<uint32_t>& errorList);
    // The media engine's render text, and each reported speaker's decode
    // text, for the play report.
    void prepareAudioDecodeAndRenderStatvoData(std::string& text, std::map<uint32_t, std::string>& speakerTexts);
    size_t pendingPlayReports() const { return m_speakerReports.size(); }
    // The numbered parts the speakers added since the last report.
    const std::map<uint32_t, std::vector<std::map<uint32_t, uint32_t>>>& pendingSpeakerReports() const {
        return m_speakerReports;
    }

    void addAudioGlobalError(uint32_t code) override;
    // The user's mute switch: error 15 when muting, 16 when unmuting.
    void onMuteAudio(bool mute, bool fromApp) override;
    std::vector<uint32_t> errors();
    uint32_t getUplinkLossRate() override { return m_upLossRate.load(); }
    uint32_t getDnlinkLossRate() override { return m_dnLossRate.load(); }
    uint32_t getUpVoiceLossRate() const { return m_upVoiceLossRate.load(); }
    uint32_t getAudioServerSent() const { return m_serverSent.load(); }
    uint32_t getAudioClientRecv() const { return m_clientRecv.load(); }
    uint32_t getAudioTcpDisconTime() const { return m_tcpDisconTime; }
    uint32_t getAudioUdpDisconTime() const { return m_udpDisconTime; }
    uint64_t getMpId() const { return m_mpId; }
    SpeakerStatList& speakerStatList() { return m_speakers; }

private:
    uint32_t bigDataInterval(bool& enabled, bool& configured) const;

    AudioFlowStaticsImp m_flow;
    AudioUpFlowStatics m_upFlow;
    std::recursive_mutex m_errorLock;
    std::vector<uint32_t> m_errors;

    uint32_t m_tcpNoDataMark = 0;
    uint32_t m_udpNoDataMark = 0;
    uint32_t m_tcpDisconTime = 0;
    uint32_t m_udpDisconTime = 0;
    uint32_t m_tcpDisconSum = 0;
    uint32_t m_udpDisconSum = 0;
    uint32_t m_bigDataMark = 0;
    bool m_firstBigDataSent = false;

    std::atomic<uint32_t> m_audioUpFlows{0};
    std::atomic<uint32_t> m_lastRecvAudio{0};

    // The upload window.
    std::atomic<uint32_t> m_voiceFrames{0}, m_silentFrames{0}, m_voicePacketFrames{0}, m_silentPacketFrames{0};
    std::atomic<uint32_t> m_normalSent{0}, m_normalSentWithAttr{0}, m_normalSentNoAttr{0};
    std::atomic<uint32_t> m_acks{0}, m_fecSentCount{0}, m_resends{0}, m_resendKinds[5] = {};
    std::atomic<uint32_t> m_missResend[2] = {}, m_missFec{0}, m_failRemoved{0}, m_failTimedOut{0};
    std::atomic<uint32_t> m_rsFecSent20s{0};
    std::atomic<uint32_t> m_sentSinceLogin{0}, m_resendSinceLogin{0};
    std::atomic<uint32_t> m_longestPubInterval{0}, m_lastHandOver{0};
    DelayAggregate m_publishDelay, m_encodeDelay, m_sendDelay;
    std::vector<uint32_t> m_uploadErrors;  // under m_errorLock
    std::atomic<uint32_t> m_pubVolume{0};
    std::atomic<bool> m_conversationChanged{false}, m_decodeThreadJoinFail{false};
    // The microphone's stretches, under their lock (publish module and
    // transport thread).
    std::mutex m_micLock;
    bool m_uploading = false;
    uint32_t m_openMicMark = 0, m_uploadStart = 0, m_openMicTotal = 0, m_encodedPlayTime = 0;
    uint32_t m_lastUploadDuration = 0, m_startBits = 0, m_stopBits = 0;
    std::atomic<uint32_t> m_framesSinceStart{0};
    uint32_t m_secondIndex = 0;
    // Read by tests while the transport thread closes windows.
    std::atomic<uint32_t> m_uploadMark{0};
    uint32_t m_linkStateMark = 0;
    std::atomic<uint32_t> m_uploadIndex{0};
    AudioUploadWindow m_reported;  // the window the report being built covers
    bool m_uploadStatus = false;
    // Set by a reset: the uplink's part of it waits for the leave's last
    // upload window (see endUploadPeriod).
    std::atomic<bool> m_uploadPeriodEnded{false};
    std::mutex m_forceLock;
    ForceConnectInfo m_forceInfo;
    std::atomic<uint32_t> m_forceConnectTimes{0};
    std::mutex m_qosLock;
    std::map<uint32_t, uint32_t> m_userAvpAudioQos;
    std::atomic<uint32_t> m_upLossRate{0};
    std::atomic<uint32_t> m_dnLossRate{0};
    std::atomic<uint32_t> m_upVoiceLossRate{0};
    uint32_t m_srvUpSent = 0, m_srvUpRecv = 0, m_srvVoiceSent = 0, m_srvVoiceRecv = 0;
    uint32_t m_lastPkgStatTotal = 0;
    uint32_t m_lastStaticInfoTotal = 0;
    std::atomic<uint32_t> m_serverSent{0};
    std::atomic<uint32_t> m_clientRecv{0};
    uint32_t m_up20sSent = 0, m_up20sRecv = 0, m_upVoice20sSent = 0, m_upVoice20sRecv = 0;
    uint32_t m_dn20sSent = 0, m_dn20sRecv = 0;
    uint64_t m_mpId = 0;
    uint32_t m_fecSentMark = 0;
    uint32_t m_fecRecvMark = 0;

    std::atomic<uint32_t> m_minPlayed{0}, m_minLost{0}, m_minDiscard{0};
    uint32_t m_lastMinPlayed = 0, m_lastMinLost = 0, m_lastMinDiscard = 0;
    std::atomic<uint32_t> m_fecSent{0}, m_fecRecv{0}, m_fecRecovered{0}, m_fecFail{0};
    uint32_t m_lastFecSent = 0, m_lastFecRecv = 0, m_lastFecRecovered = 0, m_lastFecFail = 0;
    std::mutex m_runLock;
    std::map<uint32_t, uint32_t> m_liveRuns;
    std::map<uint32_t, uint32_t> m_minuteRuns;
    uint32_t m_snapServerSent = 0, m_snapClientRecv = 0;
    uint32_t m_snapUpSent = 0, m_snapUpRecv = 0, m_snapVoiceSent = 0, m_snapVoiceRecv = 0;
    uint32_t m_snap20sSent = 0, m_snap20sRecv = 0, m_snap60sSent = 0, m_snap60sRecv = 0;
    Audio5MinBigDataInfo m_5min;
    protocol::media::PAudio15MinPlayStatics m_15min;

    SpeakerStatList m_speakers;
    uint32_t m_speakingChecks = 0;
    std::atomic<uint32_t> m_proxyFetches{0}, m_proxyCount{0}, m_masterConnects{0}, m_masterLogins{0}, m_audioPackets{0},
        m_invalidPackets{0};
    // Pings with the flag set and their answers, then without it.
    std::atomic<uint32_t> m_pings[4] = {};
    std::map<uint32_t, std::vector<std::map<uint32_t, uint32_t>>> m_speakerReports;
    std::map<uint32_t, std::vector<std::map<uint32_t, std::string>>> m_speakerTextReports;
    uint32_t m_playReportIndex = 0;
    uint32_t m_noSoundChecks = 0;
    std::atomic<uint32_t> m_framesSinceCheck{0};
    uint32_t m_speakersNotFound = 0;
    uint32_t m_startStamp = 0;
    bool m_channelStateSent = false;
    // Marks of the minute play window and the two fifteen-minute windows.
    uint32_t m_play60sMark = 0, m_play15mMark = 0, m_noAudio15mMark = 0;
    static bool windowElapsed(uint32_t& mark, uint32_t now, uint32_t period);
};
