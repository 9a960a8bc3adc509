#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "media/transport/downlink/video/VideoDownlinkMsgs.h"

class VideoProxyConfig;

// What the pull asks of its stream's receiver.
class IFastAccessOwner {
public:
    virtual ~IFastAccessOwner() = default;
    virtual const VideoProxyConfig& videoConfig() = 0;
    virtual uint32_t appId() = 0;
    virtual uint32_t ownUid() = 0;
    virtual uint64_t streamId() = 0;
    virtual std::string streamKey() = 0;
    virtual uint32_t getDownlinkRTO() = 0;
    virtual uint32_t getSmoothRtt() = 0;
    virtual bool isAvpTcpLinkReady() = 0;
    virtual void markFastAccessStamp(uint32_t seq, uint32_t now) = 0;
    // The pulled packet is also a resend request of the fast-access kind.
    virtual bool addResendReq(uint32_t seq, uint32_t rto, bool fast, uint32_t now) = 0;
    virtual uint32_t sendMsg2Avp(uint32_t uri, const mediaSox::Marshallable& msg) = 0;
};

// A newly subscribed stream's fast start: with a range in the subscribe
// answer the recent packets [begin, end] are pulled from the proxy a few at
// a time, at an interval that slows while many pulls are unanswered and
// speeds up when few are; without one the proxy pushes them. Each pulled
// packet is also a resend request, so lost pulls are asked again.
//
// onTick runs on the media task, onRecvPacket and setFastAccInfo on the
// transport thread, finish on a decode thread: the pull state is kept under
// one recursive mutex, which is never held while calling out (the resend
// bookkeeping called out to asks this handler back under its own locks).
class FastAccessHandler {
public:
    enum State : uint32_t { kIdle = 0, kPush = 1, kPull = 2, kFinished = 3 };
    static constexpr uint32_t kPerTick = 20;
    static constexpr uint32_t kMinInterval = 5, kMaxInterval = 5000;

    explicit FastAccessHandler(IFastAccessOwner* owner) : m_owner(owner) {}

    // The subscribe answer's range; true when a pull starts.
    bool setFastAccInfo(uint64_t streamId, uint32_t beginSeq, uint32_t endSeq);
    void setFastAccInterval(uint32_t interval);
    void onTick(uint32_t now);
    bool onRecvPacket(uint32_t seq);
    void finish();
    void reset();
    // reset(), and the pull range, its mode and availability as made.
    void restart();

    bool isFastAccFinish();
    bool isFastAccProgress();
    bool isFastAccPullMode();
    uint32_t getFastAccessEndSeq();
    bool isFastAccPullPack(uint32_t seq);
    bool isInFastAccessSeqRange(uint32_t seq);
    // The pulled range as it stands, read under one lock for a run of
    // numbers: contains() answers as isInFastAccessSeqRange.
    struct SeqRange {
        uint32_t begin, end;
        bool contains(uint32_t seq) const { return end - seq < 0x7FFFFFFFu && seq - begin < 0x7FFFFFFFu; }
    };
    SeqRange fastAccessSeqRange();
    bool isFastAccessAvailable();
    void setFastAccessAvailable(bool flag);

    uint32_t state();
    uint32_t sendInterval();
    size_t outstanding();
    uint32_t receivedCount();

private:
    bool inRange(uint32_t seq) const;
    void controlSendInterval(uint32_t now, uint32_t rto);

    IFastAccessOwner* m_owner;
    std::recursive_mutex m_lock;
    std::set<uint32_t> m_outstanding;
    protocol::media::PLivePullStreamData m_pull;  // one tick's request
    uint32_t m_begin = 0, m_end = 0, m_current = 0;
    uint64_t m_streamId = 0;
    uint32_t m_state = kIdle;
    uint32_t m_mode = 0;
    uint32_t m_lastSendStamp = 0;
    uint32_t m_sendInterval = 0xFFFFFFFFu;
    uint32_t m_fastAccInterval = 0;
    uint32_t m_lastIntervalCheck = 0;
    uint32_t m_received = 0;
    bool m_available = true;
};
