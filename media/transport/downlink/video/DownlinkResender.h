#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "media/transport/common/protocol/Marshallable.h"
#include "media/transport/downlink/video/NodeStash.h"
#include "media/transport/downlink/video/VideoDownlinkMsgs.h"

class VideoProxyConfig;
struct ResendItem;
namespace protocol::media {
struct PLiveVideoStreamDataDownAck;
}

// What the resender needs of the stream it serves (the per-stream receiver
// in the product): the stream's identity and link, its sequence checker's
// and fast-access handler's answers, the resend limit, the trace and the
// statistics of what was asked.
class IDownlinkResendOwner {
public:
    virtual ~IDownlinkResendOwner() = default;
    virtual const VideoProxyConfig& videoConfig() = 0;
    virtual uint32_t tick() = 0;
    virtual bool isUdpRecvTimeout() = 0;
    virtual bool canSendDownlinkResend(uint32_t seq) = 0;
    virtual void onResendLimit(uint32_t seq, uint32_t now) = 0;
    // Counts one request: the resend limit, the trace, the request stamp.
    virtual void updateResendStatics(uint32_t seq, uint32_t times, uint32_t now) = 0;
    virtual uint32_t getSaveAliveTime() = 0;
    // The larger of the last decoded frame's highest packet and the erase floor.
    virtual uint32_t getResendFloor() = 0;
    virtual bool isSeqLargeEnough(uint32_t seq, uint32_t threshold) = 0;
    virtual bool isSeqOutofStatus(uint32_t seq) = 0;
    virtual bool isFastAccPullPack(uint32_t seq) = 0;
    virtual uint32_t streamIndex() = 0;
    virtual uint64_t streamId() = 0;
    virtual std::string streamKey() = 0;
    // The same into a string the caller keeps (no new buffer when it fits).
    virtual void getStreamKey(std::string& out) { out = streamKey(); }
    virtual uint32_t ownUid() = 0;
    virtual uint32_t appId() = 0;
    // Bytes sent, 0 when no proxy link is ready.
    virtual uint32_t sendMsg2Avp(uint32_t uri, const mediaSox::Marshallable& msg) = 0;
    virtual void onSendVideoStreamDownAck(uint32_t bytes, uint32_t now) = 0;
    // Counts one merged fast-access request in the stream's statistics.
    virtual void addFastAccessMergeResent() {}
    // What the answers of isSeqLargeEnough and isFastAccPullPack depend on
    // besides the number and the floor, for telling that they stay as they
    // were; false when the owner cannot tell (every queued request is then
    // judged again on every pass).
    struct StaleRule {
        uint32_t words[6] = {};
        bool operator==(const StaleRule&) const = default;
    };
    virtual bool staleRule(StaleRule&) { return false; }
};

struct ResendInfo {
    uint32_t seq = 0;
    uint32_t times = 0;
    uint32_t stamp = 0;
};

struct OutofStatusInfo {
    uint32_t seq = 0;
    // A set holds one entry per packet, so the count, last in the order,
    // never decides an entry's place there: it is counted up in place.
    mutable uint32_t nakTimes = 0;
    uint32_t carryCount = 0;
    bool operator<(const OutofStatusInfo& o) const {
        if (carryCount != o.carryCount) return carryCount < o.carryCount;
        if (seq != o.seq) return seq < o.seq;
        return nakTimes < o.nakTimes;
    }
};

struct IncidentResendStat {
    uint32_t times = 0;
    uint32_t remaining = 0;
};

// Turns the lost packets of one stream into resend requests: at most 11
// messages per check, each naming the packet due, up to four recent
// requests again and out-of-status packets; packets the proxy does not hold
// yet wait as pending; with acknowledgement-carried requests on, the data
// acknowledgements take the queue along instead.
class DownlinkResender {
public:
    static constexpr size_t kMaxQueue = 2200;
    static constexpr size_t kMaxPending = 2200;
    static constexpr size_t kMaxOutOfStatus = 64;
    static constexpr size_t kMaxLastSent = 16;
    static constexpr uint32_t kMaxMessagesPerCheck = 11;
    static constexpr uint32_t kCheckIntervalMs = 10;

    explicit DownlinkResender(IDownlinkResendOwner* owner) : m_owner(owner) {}

    bool pushToResendQueue(uint32_t seq, uint32_t times);
    // The same with the one-request limit (a packet already queued is not
    // queued again) as the caller read it for a pass.
    bool pushToResendQueue(uint32_t seq, uint32_t times, bool limitDouble);
    void checkResendQueueSize();
    void decreaseSeqTimes(uint32_t seq);
    void onCheckResend(uint32_t now);
    // The same with the floor as the caller read it for the pass.
    void onCheckResend(uint32_t now, uint32_t floor);
    bool isTimeToCheckResend(uint32_t now);
    void sendDownlinkResend(uint32_t now);
    void sendResendRequestExtend(uint32_t now);
    void pushPendingSeq(ResendItem* item);
    void addOutofStatusNakTimes(uint32_t seq);
    void getOutofStatusPendingSeqs(std::map<uint32_t, uint32_t>& out, uint32_t max);
    uint32_t onServerRecvSeq(uint32_t seq, uint32_t now);
    uint32_t getPendingInterval(uint32_t seq, uint32_t now);
    uint32_t getPendingSeqNakTimes(uint32_t seq);
    void eraseOutStatusItem(uint32_t seq);
    bool getIncidentNakResendInfo(protocol::media::PLiveVideoStreamDataDownAck& ack, uint32_t now);
    // Empties an acknowledgement's carried requests, keeping their nodes
    // for the next ones.
    void recycleCarried(std::map<uint32_t, uint32_t>& seqs) {
        std::lock_guard<std::recursive_mutex> g(m_queueLock);
        m_seqStash.clear(seqs);
    }
    void addLastSendSeq(uint32_t seq, uint32_t times);
    void clearOutdateResendInfo(uint32_t unused = 0);
    // The same below a floor the caller read (getResendFloor()).
    void clearOutdateResendInfoBelow(uint32_t floor);
    void onRecvVideo(uint32_t seq);
    void getResendSeqs(std::set<uint32_t>& out, uint32_t now);
    // The same with a given limit (0: the merged-request default of 6).
    void getResendSeqs(std::set<uint32_t>& out, uint32_t now, uint32_t limit);
    // Whether the number holds a request count (what the one-request limit
    // looks at), and how many of its requests are in the queue.
    bool isQueued(uint32_t seq);
    size_t queuedRequests(uint32_t seq);
    void reset();
    // reset(), and the requests carried in acknowledgements and the request
    // messages' numbers dropped too: as made, the room of its tables kept.
    void restart();
    // Every spare-entry stash made full (NodeStash::fill).
    void fillSpares();

    size_t queueSize();
    size_t pendingSize();
    size_t outOfStatusSize();
    uint32_t lastCheckStamp();

private:
    // What every request of one check reads of the stream, read at its
    // first request: nothing a request does changes them, and each was a
    // lookup (the settings' one under their lock) for every request.
    struct CheckFigures {
        bool read = false;
        bool ackIncid = false;
        uint32_t index = 0;
        bool named = false;  // the full request names the stream already
    };
    void sendResendRequestExtend(uint32_t now, CheckFigures& figures);
    // A request's numbers and counts, gathered before they go into its map
    // in rising numbers: at most four repeats, five out-of-status packets
    // and the packet due.
    struct Picked {
        static constexpr size_t kMax = 16;
        std::pair<uint32_t, uint32_t> at[kMax];
        size_t n = 0;
        // The first `upTo` entries have seq.
        bool has(uint32_t seq, size_t upTo) const;
    };
    // The most recent repeats (each number once, its last count), up to
    // max, leaving out seq, into picked (empty).
    void pickNakResendSeqs(uint32_t seq, Picked& picked, uint32_t max);
    // getOutofStatusPendingSeqs's taking, each entry taken handed to add.
    template <class Add>
    void takeOutofStatusPendingSeqs(uint32_t max, Add add);
    bool isStale(uint32_t seq, uint32_t threshold);
    // limitDouble: the one-request limit as read by the caller, < 0: read
    // here when the packet is queued already.
    bool queueEntry(uint32_t seq, uint32_t times, int limitDouble);
    // Takes the front entry off the queue (queue lock held); false, with the
    // refusal traced, when the resend limit refuses it.
    bool popFrontAllowed(ResendInfo& front, uint32_t now);
    // Removes an out-of-status entry and its place in the index (pending
    // lock held); the next entry.
    std::set<OutofStatusInfo>::iterator eraseOutOfStatus(std::set<OutofStatusInfo>::iterator it);
    // The same with the entry's place in the index, already found.
    void eraseOutOfStatus(std::map<uint32_t, std::set<OutofStatusInfo>::iterator>::iterator at);

    IDownlinkResendOwner* m_owner;

    std::recursive_mutex m_queueLock;
    std::deque<ResendInfo> m_resendQueue;
    // What the last pass judged the queue's requests by, and how many were
    // queued since (at most: a request taken out may have been one of
    // them). Under the same floor and rule a request found current stays
    // so, and a pass judges only those queued since.
    bool m_judged = false;
    uint32_t m_judgedFloor = 0;
    IDownlinkResendOwner::StaleRule m_judgedRule;
    size_t m_queuedSinceJudged = 0;
    // How many queued entries there are of the numbers of each slot: every
    // packet received is taken off the queue, which most were never on.
    // Every change of the queue goes through the two below or keeps them.
    static constexpr size_t kQueueSlots = 8192;
    static size_t queueSlot(uint32_t seq) { return seq & (kQueueSlots - 1); }
    uint16_t m_queuedCount[kQueueSlots] = {};
    void popQueueFront();
    std::deque<ResendInfo>::iterator eraseQueued(std::deque<ResendInfo>::iterator it);
    // Every removal from the counts of queued numbers goes through this,
    // which keeps m_seqTimesNext valid; the next entry.
    std::map<uint32_t, uint32_t>::iterator eraseSeqTimes(std::map<uint32_t, uint32_t>::iterator it);
    // Request building, under the queue lock.
    protocol::media::PLiveReSendStreamDataExtend m_nak;
    protocol::media::PLiveSimpReSendStreamData m_simpNak;
    std::map<uint32_t, uint32_t> m_oos;
    NodeStash<std::map<uint32_t, uint32_t>> m_seqStash{256};
    std::map<uint32_t, uint32_t> m_seqTimes;
    // The entry after the number last queued: a pass queues its packets in
    // rising numbers, each found there without a search.
    std::map<uint32_t, uint32_t>::iterator m_seqTimesNext = m_seqTimes.end();
    std::map<uint32_t, IncidentResendStat> m_incidentResends;
    uint32_t m_lastCheckStamp = 0;

    std::recursive_mutex m_pendingLock;
    std::map<uint32_t, uint32_t> m_pendingSeqs;
    // A lost packet waits here until the proxy holds it, and the next
    // losses take the nodes of those that went on.
    NodeStash<std::map<uint32_t, uint32_t>> m_pendingStash{kMaxPending + 1};
    // The entry after the packet last parked: a pass parks its packets in
    // rising numbers, each found there without a search. Every removal
    // goes through erasePending, which keeps it valid.
    std::map<uint32_t, uint32_t>::iterator m_pendingNext = m_pendingSeqs.end();
    std::map<uint32_t, uint32_t>::iterator erasePending(std::map<uint32_t, uint32_t>::iterator it);
    std::set<OutofStatusInfo> m_outOfStatusSeqs;
    // Where each out-of-status packet's entry is: the set is in carry order,
    // and every pass over the pending packets looks them up by number.
    using OutOfStatusIndex = std::map<uint32_t, std::set<OutofStatusInfo>::iterator>;
    OutOfStatusIndex m_outOfStatusAt;
    NodeStash<OutOfStatusIndex> m_atStash{kMaxOutOfStatus + 1};
    // The index entry after the packet last counted: a pass counts its
    // packets in rising numbers, each found there without a search. Every
    // removal goes through eraseOutOfStatus, which keeps it valid.
    OutOfStatusIndex::iterator m_atNext = m_outOfStatusAt.end();
    // Past 64 packets out of status each newcomer pushes one out: their
    // nodes are kept for the next.
    NodeStash<std::set<OutofStatusInfo>> m_outStash{kMaxOutOfStatus + 1};
    // The entry after the packet last added: a pass adds its packets in
    // rising numbers, each just after the one before among those carried
    // as often, put there without a search. Kept valid by eraseOutOfStatus;
    // end() once a request has carried entries.
    std::set<OutofStatusInfo>::iterator m_outNext = m_outOfStatusSeqs.end();

    std::recursive_mutex m_lastSentLock;
    std::deque<ResendInfo> m_lastSentSeqs;
};
