#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "media/transport/downlink/video/NodeStash.h"
#include "media/transport/records/ResendItem.h"

class VideoProxyConfig;
class DownlinkResender;

// What the helper needs of the stream it serves (the per-stream receiver in
// the product): round-trip figures, the packets' status, the play-time
// estimate, the two resenders and the trace.
class IResendReqOwner {
public:
    virtual ~IResendReqOwner() = default;
    virtual const VideoProxyConfig& videoConfig() = 0;
    virtual uint32_t getDownlinkRTO() = 0;
    virtual uint32_t getDevRttVar() = 0;
    virtual uint32_t getMaxAliveTime() = 0;
    virtual uint32_t getSaveAliveTime() = 0;
    // The larger of the last decoded frame's highest packet and the erase floor.
    virtual uint32_t getResendFloor() = 0;
    virtual bool seqHasProperty(uint32_t seq, uint32_t bits) = 0;
    // Ms until the packet's frame is due; 0xFFFFFFFF without an estimate.
    virtual uint32_t getEstimatePlayDelay(uint32_t seq, uint32_t now) = 0;
    // The uplink is short of bandwidth while this client publishes video.
    virtual bool isUplinkBandwidthShort() = 0;
    virtual bool isAvpTcpLinkReady() = 0;
    virtual DownlinkResender* getDownlinkResender() = 0;
    // The fast-access resender's queue; false when not queued.
    virtual bool pushFastAccessMergeResend(uint32_t seq, uint32_t times) = 0;
    virtual void onExceedResendAliveTime(uint32_t seq) = 0;
    virtual void addTooEarlyResendLimit(uint32_t seq, uint32_t ms) = 0;
    virtual void addExceedResendAliveNum() = 0;
    virtual uint32_t getMaxPushSeq() = 0;
};

// Decides when each lost packet of one stream is asked for again: the
// losses wait in deadline order; on each check the expired ones go to the
// resenders (once or twice), unless the request would be too early or the
// proxy does not hold the packet yet. Deadlines move with new round-trip
// samples, the proxy's reports and the decoder's needs.
class ResendReqHelper {
public:
    static constexpr size_t kMaxItems = 2200;

    ResendReqHelper(IResendReqOwner* owner, uint32_t appId, uint32_t streamIdHigh);
    ~ResendReqHelper();
    ResendReqHelper(const ResendReqHelper&) = delete;
    ResendReqHelper& operator=(const ResendReqHelper&) = delete;

    void addResendReqInfo(uint32_t seq, uint32_t rto, uint32_t maxPushSeq, uint32_t lossStamp, bool fastAccess,
                          uint32_t now);
    void innerAddResendReqInfo(ResendItem* item);
    void removeResendReqInfo(uint32_t seq);
    void checkDownlinkResend(uint32_t now);
    // The same with the floor as the caller read it for the pass.
    void checkDownlinkResend(uint32_t now, uint32_t floor);
    void checkResendItem(ResendItem* item, uint32_t now);
    bool isTooEarlyToResend(uint32_t seq, uint32_t lossStamp, uint32_t now);
    void pushNormalToResendQueue(ResendItem* item, uint32_t now);
    bool canSendResendTwice(uint32_t unused, uint32_t lossStamp, uint32_t prevCount, uint32_t now);
    void pushFastAccessToResendQueue(ResendItem* item);
    void onRecvResendReq(uint32_t sampleStamp, uint32_t now);
    void updateRTO(uint32_t now);
    bool updateNextRto(uint32_t seq, uint32_t rto, uint32_t count, uint32_t now);
    bool updateFirstRto(uint32_t seq, uint32_t rto, uint32_t now);
    uint32_t updateFirstRtoByDecodeRequire(uint32_t low, uint32_t high, uint32_t required, uint32_t now);
    void updateResendTimes(uint32_t n);
    void reset();
    // reset(), and the resend-times factor as made.
    void restart();
    // Every spare-entry stash made full (NodeStash::fill).
    void fillSpares();

    size_t size();
    // The record of seq (for inspection), null when none.
    const ResendItem* find(uint32_t seq);
    uint32_t resendTimesFactor() const { return m_resendTimesFactor; }

private:
    // What the too-early rule reads of the stream, the same for every item
    // of one pass: the rule's switch, and with it on the round-trip
    // timeout and half the save-alive time (at most 600 ms).
    struct PassFigures {
        bool limitFirst = false;
        uint32_t rto = 0;
        uint32_t halfAlive = 0;
        // What queuing and the double-resend rule read, read at the first
        // item queued (see readQueueFigures): the one-request limit, the
        // rule's switches and its threshold, and the save-alive time.
        bool queueRead = false;
        bool limitDouble = false;
        bool bandwidthShort = false;
        bool enhanceDouble = false;
        uint32_t doubleThreshold = 0;
        uint32_t saveAlive = 0;
    };
    PassFigures passFigures();
    void readQueueFigures(PassFigures& figures);
    void checkResendItem(ResendItem* item, uint32_t now, PassFigures& figures);
    bool isTooEarlyToResend(uint32_t seq, uint32_t lossStamp, uint32_t now, const PassFigures& figures);
    void pushNormalToResendQueue(ResendItem* item, uint32_t now, PassFigures& figures);
    bool canSendResendTwice(uint32_t lossStamp, uint32_t prevCount, uint32_t now, const PassFigures& figures);

    using ItemSet = std::set<ResendItem*, ResendItemCmp>;
    ItemSet::iterator findSeq(uint32_t seq);
    // Every removal and emptying goes through these, which keep the counts
    // below.
    ItemSet::iterator eraseItem(ItemSet::iterator it);
    void clearItems();
    static size_t seqSlot(uint32_t seq) { return seq & (kSeqSlots - 1); }
    // Inserts, giving the record back when an equal one is already there.
    void insertOrGive(ResendItem* item);
    // The same from a hint (see NodeStash::insert); the place after it.
    ItemSet::const_iterator insertOrGive(ResendItem* item, ItemSet::const_iterator hint);

    IResendReqOwner* m_owner;
    uint32_t m_appId;
    uint32_t m_streamIdHigh;
    std::recursive_mutex m_lock;
    ItemSet m_items;
    // The items' nodes and a scratch list, kept so re-timing requests does
    // not allocate.
    NodeStash<ItemSet> m_stash{kMaxItems + 1};
    std::vector<ResendItem*> m_scratch;
    // The items a pass keeps, in the order it takes them.
    std::vector<ItemSet::iterator> m_kept;
    // How many items there are of the numbers of each slot: the set is in
    // deadline order, and a look for one number (every packet answering a
    // request asks) walks it only when the slot has any.
    static constexpr size_t kSeqSlots = 8192;
    uint16_t m_seqCount[kSeqSlots] = {};
    uint32_t m_lastResendReqStamp = 0;
    static constexpr uint32_t kMadeResendTimesFactor = 6;
    uint32_t m_resendTimesFactor = kMadeResendTimesFactor;
};
