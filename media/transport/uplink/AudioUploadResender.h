#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "media/transport/common/protocol/Marshallable.h"
#include "media/transport/common/tools/AverageCalculator.h"
#include "media/transport/common/tools/CycleCounter.h"
#include "media/transport/uplink/AudioULRTOCalculator.h"

struct ResendItem;
class AudioUploader;
class SendFlowMonitor;
namespace protocol::media {
struct PLiveAudioStreamDataUp;
struct PLiveAudioSimpStreamDataUp;
struct PLiveSeqSegment;
}  // namespace protocol::media

// One kept packet: the sequence, its URI and the owned item and message.
struct ResendWrapper {
    uint32_t seq = 0;
    uint32_t uri = 0;
    ResendItem* item = nullptr;
    mediaSox::Marshallable* packet = nullptr;
    // Gives item and message back to their pools and clears the wrapper.
    void release();
};

// Keeps every sent audio packet until the proxy acknowledges it, decides
// when an unacknowledged one goes again (double copy, first resend after a
// gap, enhanced resend, time-out) and paces the resends under a flow limit.
// Gives a packet up once it was sent twice and is older than the give-up
// time, and evicts the oldest beyond 400 outstanding packets.
class AudioUploadResender {
public:
    static constexpr size_t kMaxSent = 400;
    static constexpr size_t kMaxQueue = 400;
    static constexpr uint32_t kMaxAudioLowlateResendTimeout = 1000;

    explicit AudioUploadResender(AudioUploader* owner);
    virtual ~AudioUploadResender();
    AudioUploadResender(const AudioUploadResender&) = delete;
    AudioUploadResender& operator=(const AudioUploadResender&) = delete;

    void pushMergeLinkAudioInLive(protocol::media::PLiveAudioStreamDataUp* packet, uint32_t now);
    void pushLiveAudioHasStreamIndex(protocol::media::PLiveAudioSimpStreamDataUp* packet, uint32_t now);
    void onVoiceAck(uint32_t ackNum, const std::list<protocol::media::PLiveSeqSegment>& segments,
                    std::set<uint32_t>& acked, uint32_t now, uint32_t lastRecvSeq, bool fecEnabled);
    void onVoiceAck(uint32_t ackNum, const std::set<uint32_t>& received, std::set<uint32_t>& acked, uint32_t now,
                    uint32_t lastRecvSeq, bool fecEnabled);
    void handleDataAcknum(uint32_t a, std::set<uint32_t>& acked, uint32_t now);
    void handleDataSacknum(uint32_t first, uint32_t last, std::set<uint32_t>& acked, uint32_t now);
    void handleLastRecvSeq(uint32_t s, std::set<uint32_t>& acked, uint32_t now);
    void handleSimpAckSeq(uint32_t s, std::set<uint32_t>& acked, uint32_t now);
    void onAckRtt(uint32_t rtt, uint32_t sendStamp, bool fecEnabled);
    void onTaskRun(uint32_t now);
    void setMergeLinkMediaParamInLive(const std::map<uint32_t, uint32_t>& params);
    void updateResendLimit(uint32_t normalCount);
    bool isUpLinkResendAudioLimit(uint32_t now);
    void checkResendSetting(uint32_t now);
    bool checkResend(uint32_t now);
    void smoothResendAudio(uint32_t now, bool due);
    void reset();

    uint32_t getSmoothRtt() const { return m_rto.getSmoothRtt(); }
    uint32_t getSmoothRttVar() const { return m_rto.getSmoothRttVar(); }
    AudioULRTOCalculator& rtoCalculator() { return m_rto; }

    // Figures for reports and checks.
    size_t sentSize();
    size_t queueSize();
    uint32_t getResendIntv() const { return m_resendIntv; }
    uint32_t getMaxTimeout() const { return m_maxTimeout; }
    uint32_t getMinResendInterval() const { return m_minResendInterval; }
    uint32_t getResendLimit() const { return m_resendLimit; }
    uint32_t getUploadLimit() const { return m_uploadLimit; }
    bool isDoubleCopy() const { return m_doubleCopy != 0; }
    uint32_t getResendsPerPass() const { return m_resendsPerPass; }
    uint32_t getMaxAckedSeq() const { return m_maxAckedSeq; }
    // Counts since construction (the report counters are zeroed every 10 s).
    uint64_t totalResent() const { return m_totalResent; }
    uint64_t totalGivenUp() const { return m_totalGivenUp; }
    uint64_t totalEvicted() const { return m_totalEvicted; }
    uint64_t totalAcked() const { return m_totalAcked; }
    uint64_t totalMissed() const { return m_totalMissed; }
    uint64_t resentByReason(uint32_t reason) const { return reason < 4 ? m_byReason[reason].load() : 0; }
    // When the process last logged that resends wait for the UDP link (one
    // stamp for every resender, so the line comes at most every 5 s).
    static uint32_t lastUdpNotReadyLog();

private:
    void store(uint32_t seq, uint32_t uri, mediaSox::Marshallable* packet, bool key, uint32_t now);
    void releaseEntry(std::map<uint32_t, ResendWrapper>::iterator it, std::set<uint32_t>& acked, uint32_t now,
                      uint32_t& counter);
    void ackCommon(uint32_t ackNum, uint32_t now, bool fecEnabled);
    bool needResendOnMultiResend(uint32_t now, ResendItem& item);
    // Why a packet is due for a resend now (the reasons of `ResendItem`),
    // or kNotDue.
    static constexpr uint8_t kNotDue = 255;
    uint8_t resendReason(uint32_t now, const ResendItem& item);
    bool isEnhanceResend(uint32_t now);
    bool isMissUnkeyAudioUpload(bool key, uint32_t now);
    bool isFlowLimited(uint32_t now);
    uint32_t resendCount() const { return m_resendCounter.openCount() + m_resendCounter.windowSum(); }
    uint32_t nowAudioFlowRate(uint32_t now);
    SendFlowMonitor* flowMonitor();
    void missResendAudioPacket(uint32_t count);

    AudioUploader* m_owner;
    AverageCalculator m_ackIntervals{10};
    AudioULRTOCalculator m_rto;
    CycleCounter m_resendCounter{16};
    std::recursive_mutex m_mutex;
    std::deque<ResendWrapper> m_queue;
    std::map<uint32_t, ResendWrapper> m_sent;
    uint32_t m_mode = 0;
    uint32_t m_serverMode = 0;
    uint32_t m_minResendInterval = 100;
    uint32_t m_ackIntv = 100;
    uint32_t m_resendIntv = 100;
    uint32_t m_maxResendTimeout = 300;
    uint32_t m_maxTimeout = 300;
    std::atomic<uint8_t> m_doubleCopy{0};  // set by the link's thread, read by the resender's
    uint32_t m_lastRttSendStamp = 0;
    uint32_t m_lastRun = 0;
    uint32_t m_ackHighWater = 0;
    uint32_t m_maxAckedSeq = 0;
    uint32_t m_uploadLimit = 0xFFFFFFFFu;
    uint32_t m_resendLimit = 25;
    uint32_t m_lastSample = 0;
    uint32_t m_lastAckTime = 0;
    uint32_t m_totalResendCnt = 0, m_pushPkgCnt = 0, m_timeoutCnt = 0, m_totalAckCnt = 0, m_segAckCnt = 0,
             m_contAckCnt = 0;
    uint32_t m_smoothInterval = 10;
    uint32_t m_resendsPerPass = 1;
    uint32_t m_nextSettingsCheck = 0;
    uint32_t m_lastSmoothing = 0;
    uint64_t m_totalResent = 0, m_totalGivenUp = 0, m_totalEvicted = 0, m_totalAcked = 0, m_totalMissed = 0;
    std::atomic<uint64_t> m_byReason[4] = {0, 0, 0, 0};  // read by tests from their own thread
};
