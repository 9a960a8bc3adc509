#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/StreamStatusMsgs.h"
#include "media/transport/downlink/AudioNakMsgs.h"
#include "media/transport/records/ResendItem.h"

class AudioReceiver;

// The table of one speaker's missing packets (one resend item each, in
// due-time order) and the receive bookkeeping the resend policies share.
// Audio items: aliveStamp = first request time, rtoBase = last request,
// rto = wait, resendCount = requests made, rtoAdjusted = caller flag,
// isFastAccess = fast-access packet, secondFlag = expectation item.
class IAudioResendPolicy {
public:
    static constexpr size_t kMaxItems = 2200;

    IAudioResendPolicy(AudioReceiver* receiver, uint32_t uid);
    virtual ~IAudioResendPolicy();
    IAudioResendPolicy(const IAudioResendPolicy&) = delete;
    IAudioResendPolicy& operator=(const IAudioResendPolicy&) = delete;

    virtual void checkDownlinkResend(uint32_t now) = 0;
    virtual void reset();
    virtual void updatePlaySeq(uint32_t seq) { m_playSeq = seq; }
    virtual void recvMaxAudioResendSeq(uint32_t, uint32_t, bool) {}
    virtual void recvFecData(uint32_t, bool, uint32_t) {}
    virtual uint32_t recvAudio(uint32_t seq, bool flag, uint32_t now, bool fast);
    virtual void addResendReqInfo(uint32_t seq, uint32_t curSeq, bool flag, uint32_t now, bool fast);
    virtual void addExpectSeqInfo(uint32_t seq, bool flag, uint32_t now, bool fast);
    virtual void innerAddResendReqInfo(ResendItem* item);
    virtual void removeResendReqInfo(uint32_t seq);
    virtual void recvNormalAudio(uint32_t seq, bool flag, uint32_t now);
    virtual void recvFastAccessAudio(uint32_t seq, bool flag, uint32_t now);

    uint32_t getLastDecodedPacketSeq() const { return m_playSeq; }
    void calcDownlinkResendStat(uint32_t count);

    uint32_t maxNormalSeq() const { return m_maxNormalSeq; }
    uint32_t maxFastSeq() const { return m_maxFastSeq; }
    size_t itemCount();
    // The sequence numbers of the items, in due order.
    std::vector<uint32_t> itemSeqs();
    uint32_t gapCount() const { return m_gapCount; }
    uint32_t validCount() const { return m_validCount; }
    uint32_t lateCount() const { return m_lateCount; }

protected:
    using ItemSet = std::set<ResendItem*, ResendItemCmp>;
    void dropAll();

    AudioReceiver* m_receiver;
    std::recursive_mutex m_itemMutex;
    ItemSet m_items;
    uint32_t m_uid;
    std::atomic<uint32_t> m_maxNormalSeq{0};
    std::atomic<uint32_t> m_maxFastSeq{0};
    std::atomic<uint32_t> m_playSeq{0};
    std::atomic<uint32_t> m_firstNormalSeq{0};
    uint32_t m_validCount = 0;
    uint32_t m_lateCount = 0;
    uint32_t m_recvSeq = 0;
    std::atomic<uint32_t> m_gapCount{0};
    std::atomic<uint32_t> m_nakSeqCount{0};
    std::atomic<uint32_t> m_recvPkgCount{0};
};

// The receiver's 10-ms hook: play position, resend-limit monitor and the
// periodic re-request.
class AudioResendChecker {
public:
    explicit AudioResendChecker(AudioReceiver* receiver) : m_receiver(receiver) {}
    virtual ~AudioResendChecker() = default;
    void onTaskRun(uint32_t now);

private:
    AudioReceiver* m_receiver;
};

// The resend policy of every audio receiver: a gap of two or more packets
// is asked for at once; every missing packet also gets an item that the
// media task asks for again every retransmission time-out until the packet
// arrives, is played past or expires. The requests leave as NAKs: the
// compact form on streams with a stream index, else the full form.
class AudioDLMultiResend : public IAudioResendPolicy {
public:
    AudioDLMultiResend(AudioReceiver* receiver, uint32_t uid, uint32_t minJitter);
    ~AudioDLMultiResend() override;

    void checkDownlinkResend(uint32_t now) override;
    void reset() override;
    void recvMaxAudioResendSeq(uint32_t maxSeq, uint32_t now, bool fast) override;
    void recvFecData(uint32_t lastSeq, bool flag, uint32_t now) override;
    uint32_t recvAudio(uint32_t seq, bool flag, uint32_t now, bool fast) override;

    void setMergeLinkMultiResendParamInLive(const protocol::media::PLiveMediaConfig& cfg);
    void sendNakMsgInLive(uint32_t ignored, uint32_t count, uint32_t firstWord, uint32_t maxSeq,
                          std::vector<protocol::media::PLiveSeqSegment>& segments);
    void sendFastAccessNakMsgInLive(uint32_t gapPackets, uint32_t count, uint32_t firstWord, uint32_t maxSeq,
                                    std::vector<protocol::media::PLiveSeqSegment>& segments);
    // The sequence numbers one NAK asked for, in the speaker's statistics.
    void countNakReport(uint32_t count);

    uint32_t resendTimeout() const { return m_resendTimeout; }
    uint32_t nakInterval() const { return m_nakInterval; }
    uint32_t maxAliveTime() const { return m_maxAliveTime; }

private:
    struct SegmentRun {
        std::vector<protocol::media::PLiveSeqSegment> segments;
        uint32_t last = 0;
        uint32_t count = 0;
        void add(uint32_t seq);
    };
    // The runs a check lists, one slot for each place that lists one. They
    // are kept by the thread that checks, emptied for each use: a run made
    // anew took a block for every 10-ms check of a lossy stream.
    enum class RunSlot { kDueNormal, kDueFast, kMaxResend, kGap, kCount };
    static SegmentRun& freshRun(RunSlot slot);
    void fillNak(protocol::media::PLiveAudioNak& nak, uint32_t firstWord, uint32_t maxSeq,
                 const std::vector<protocol::media::PLiveSeqSegment>& segments);
    void checkPacketLossInLive2(uint32_t n, bool fast, uint32_t a, bool fromFec);
    void checkFastSeqGap(bool flag, uint32_t now);
    bool expire(ResendItem* item, uint32_t now) const;
    // Counts one more request of a due item and sets its next wait; false
    // when the item is not to be asked for (NAKs off).
    bool requestAgain(ResendItem* item, uint32_t now, bool off);
    // Puts the items taken out for a new wait back in their own nodes:
    // every pass over the due items freed a node for each and made it again.
    void reinsert();

    uint32_t m_minJitter;
    // Written and read by the transport thread and the media task alike.
    std::atomic<uint32_t> m_nakSeqnum{0};
    std::atomic<uint32_t> m_resendTimeout{0};
    std::atomic<uint32_t> m_resendInterval{0};
    std::atomic<uint32_t> m_nakInterval{0};
    std::atomic<uint32_t> m_maxAliveTime{2000};
    std::atomic<uint32_t> m_minNormalSeq{0};
    std::atomic<uint32_t> m_lastFastAdvanceTick{0};
    uint32_t m_lastNakCheckFast = 0;
    uint32_t m_lastNakCheckNormal = 0;
    // The due items between their removal and reinsertion (item lock held).
    std::vector<ItemSet::node_type> m_requeued;
};
