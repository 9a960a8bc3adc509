#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "media/transport/downlink/DownlinkResendLimit.h"
#include "media/transport/downlink/SeqStatus.h"
#include "media/transport/downlink/video/DownlinkResender.h"
#include "media/transport/downlink/video/DownlinkSeqInfo.h"
#include "media/transport/extend/handle/VideoDownlinkStats.h"
#include "media/transport/downlink/video/FastAccessHandler.h"
#include "media/transport/downlink/video/FastAccessResender.h"
#include "media/transport/downlink/video/VideoLossAnalyzer.h"
#include "media/transport/common/protocol/PStreamData2.h"
#include "media/transport/downlink/video/PacketSeqChecker.h"
#include "media/transport/downlink/video/PlayTimeEstimator.h"
#include "media/transport/downlink/video/RecvSeqWindow.h"
#include "media/transport/downlink/video/ResendReqHelper.h"
#include "media/transport/downlink/video/VideoResendTrace.h"
#include "media/transport/downlink/video/WindowAverage.h"

class VideoProxyConfig;
class IAudioStreamHandler;

// What the receiver needs of the rest of the downlink: the stream's
// identity and link (packet handler, receive module, link module), its
// packet status table, the round-trip figures, the resend limit, the
// decoded and erased floors and the play-time estimate.
class IVideoReceiverHost : public IVideoLossStatistics {
public:
    virtual const VideoProxyConfig& videoConfig() = 0;
    virtual uint32_t tick() = 0;
    virtual uint64_t streamId() = 0;
    virtual uint32_t appId() = 0;
    virtual uint32_t ownUid() = 0;
    virtual uint32_t streamIndex() = 0;
    virtual std::string streamKey() = 0;
    virtual void getStreamKey(std::string& out) { out = streamKey(); }
    // Packet status bits (received 0x001, proxy holds 0x020, proxy status
    // known 0x040, resend requested 0x100); the packet's bits afterwards.
    virtual uint16_t onRecvVideoPacket(uint32_t seq, uint32_t flags, bool resent, uint32_t decodedFloor,
                                       uint32_t now) = 0;
    virtual bool addProperty(uint32_t seq, uint16_t bits) = 0;
    // SeqStatus::addReportedProperties on the stream's status.
    virtual uint64_t addReportedProperties(uint32_t newest, uint32_t stride, uint32_t count, uint64_t held,
                                           uint16_t heldBits, uint16_t otherBits) = 0;
    virtual bool hasProperty(uint32_t seq, uint16_t bits) = 0;
    // hasProperty and, where it is false, addProperty: true where added.
    virtual bool addPropertyIfAbsent(uint32_t seq, uint16_t bits) {
        if (hasProperty(seq, bits)) return false;
        addProperty(seq, bits);
        return true;
    }
    virtual uint32_t getLastDecodedFrameMaxPacketSeq() = 0;
    virtual uint32_t getLastEraseEndSeq() = 0;
    virtual uint32_t getDownlinkRTO() = 0;
    virtual uint32_t getDevRttVar() = 0;
    virtual uint32_t getMaxAliveTime() = 0;
    virtual uint32_t getJitterSaveAliveTime() = 0;
    // Playout's view: the frame the decoder needs next (0: none), a frame's
    // last packet (0: unknown), its estimated capture stamp (all ones:
    // unknown), the decode delay (0: unknown); the assembler's packet near
    // a frame id.
    virtual uint32_t getDecodeRequireFrameId(uint32_t, uint32_t) { return 0; }
    virtual uint32_t getFrameLastPacketSeq(uint32_t) { return 0; }
    virtual uint32_t getEstimateCaptureStamp(uint32_t) { return 0xFFFFFFFFu; }
    virtual uint32_t getDecodeDelta() { return 0; }
    virtual uint32_t getLowerBoundPacketSeq(uint32_t) { return 0; }
    // The resend jitter's inputs and where it goes: the expected packets a
    // second, the statistics' resend estimate for n packets; the jitter for
    // the stream's buffers, and the resend alive time's floor.
    virtual uint32_t getVideoPacketNum() { return 0; }
    virtual uint32_t getResendTimes(uint32_t) { return 0; }
    virtual void updateResendJitter(uint32_t) {}
    // The audio played in sync with this video, none when there is none.
    virtual std::shared_ptr<IAudioStreamHandler> getSyncAudioRecvHandler() { return {}; }
    // The publisher's uplink packet counts and round trip, for the viewer
    // loss verdict of the stream's playout.
    virtual void updateSpeakerLossInfo(uint32_t, uint32_t) {}
    virtual void updateSpeakerRtt(uint32_t) {}
    virtual void setMinAliveTime(uint32_t) {}
    virtual uint32_t getPublisherResendJitter() { return 0; }
    virtual uint32_t getSmoothRtt() { return 0; }
    virtual bool isLoginAndSubscribeMode() { return false; }
    // For the loss analysis: the status table's bits and range, playout's
    // first packet of a frame and whether frames were assembled, the
    // assembler's packet count of a frame.
    virtual uint16_t getSeqStatus(uint32_t) { return 0; }
    virtual uint32_t getStatusMinSeq() { return 0; }
    virtual uint32_t getStatusMaxSeq() { return 0; }
    virtual uint32_t getFrameFirstPacketSeq(uint32_t) { return 0; }
    virtual bool hasAssembleFrames(uint32_t, uint32_t) { return false; }
    virtual uint32_t getPacketNum(uint32_t) { return 0; }
    // Whether the proxy's UDP link closed a short while ago (a lost frame
    // is then put down to the closing).
    virtual bool isUdpCloseRecently(uint32_t) { return false; }
    virtual bool isAvpLinkReady(bool udp) = 0;
    virtual bool isUdpRecvTimeout() = 0;
    virtual bool isUplinkBandwidthShort() = 0;
    virtual bool canSendDownlinkResend(uint32_t seq) = 0;
    virtual void addResendCount() = 0;
    virtual uint32_t sendMsg2Avp(uint32_t uri, const mediaSox::Marshallable& msg) = 0;
    virtual void onSendVideoStreamDownAck(uint32_t bytes, uint32_t now) = 0;
    // The stream's statistics (nothing by default).
    virtual IVideoDownlinkStats& downlinkStats() {
        static IVideoDownlinkStats none;
        return none;
    }
};

// The receive-side bookkeeping of one subscribed video stream: which
// packets arrived (for the acknowledgements' status bits), gaps turned into
// resend requests with a first time-out, the proxy's receive-status bits
// telling which missing packets it now holds, and the resend companions
// driven from the periodic step.
class VideoReceiver : public IDownlinkResendOwner,
                      public IResendReqOwner,
                      public IVideoLossOwner,
                      public IFastAccessOwner {
public:
    explicit VideoReceiver(IVideoReceiverHost* host);
    ~VideoReceiver() override;

    // Every received packet, duplicates included.
    void recvVideo(protocol::media::PStreamData2* packet, bool duplicate, uint32_t now);
    void onTaskRun(uint32_t now);
    void checkResendReq(uint32_t now);
    void onTimeout(uint32_t count, uint32_t now, uint32_t lastCheckSeq);
    // The records the one-second tick drops, without the loss analysis's
    // own tick: everything up to the packet the analysis examined last
    // (nothing while it has examined none).
    void deleteTimeoutInfo();
    // One first time-out sample (ms): from 1 to 4999 it counts in the
    // average the resend jitter starts from and in the stream's receive
    // jitter; any other says nothing of the path.
    void addRecvJitter(uint32_t jitter);
    // The time the stream's buffers keep in reserve for resent packets, at
    // most once a second: the average first time-out plus the expected
    // resends' round trips, at least one round trip, at most 30 s.
    void updateResendJitter(uint32_t now);
    // A duplicate that was not a resend still tells the packets' delay.
    uint32_t updateRecvJitter(const protocol::media::PStreamData2* packet, uint32_t now) {
        return m_firstRto.calculateFirstRto(packet, now);
    }
    // New publisher metadata: the resend jitter may follow the publisher's.
    void onRecvPublisherMetaData();
    // A new speaker round trip counts in the next resend jitter.
    void updateRttInfo(uint32_t speakerRtt, uint32_t ownRtt);
    uint32_t speakerRtt() const { return m_loss.getSpeakerRtt(); }
    // Link reports: the publisher's uplink, this viewer's two directions.
    void onRecvSpeakerUplinkStatics(uint32_t sent, uint32_t recv, uint32_t rtt);
    void onRecvViewerDownlinkStatics(uint32_t sent, uint32_t recv);
    void onRecvViewerUplinkStatics(uint32_t sent, uint32_t recv);
    // Playout lost the frames from firstLost up to (not including) received.
    void onFrameLoss(uint32_t firstLost, uint32_t received, uint32_t now);
    // The packets between the last one of frame b - 1 and the first of
    // frame e; both kNoSeq when they cannot be told.
    void getPacketSeqInfo(uint32_t& p, uint32_t& q, uint32_t b, uint32_t e);
    VideoLossAnalyzer& getVideoLossAnalzyer() { return m_loss; }
    const VideoLossAnalyzer& getVideoLossAnalzyerConst() const { return m_loss; }

    // IVideoLossOwner.
    uint32_t lossAppId() override { return m_host->appId(); }
    uint32_t lossSpeakerUid() override { return static_cast<uint32_t>(m_host->streamId() >> 32); }
    uint16_t lossSeqStatus(uint32_t seq) override { return m_host->getSeqStatus(seq); }
    uint32_t lossStatusMinSeq() override { return m_host->getStatusMinSeq(); }
    uint32_t lossStatusMaxSeq() override { return m_host->getStatusMaxSeq(); }
    VideoResendTrace& lossResendTrace() override { return m_trace; }
    bool hasDownlinkStatics() override { return m_host->hasDownlinkStatics(); }
    uint32_t getLossReason() override { return m_host->getLossReason(); }
    void setLossReason(uint32_t r) override { m_host->setLossReason(r); }
    void setLossReasonForServer(uint32_t r) override { m_host->setLossReasonForServer(r); }
    void getViewerLinkInfo(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e) override {
        m_host->getViewerLinkInfo(a, b, c, d, e);
    }
    uint32_t lastResendJitter() const { return m_lastResendJitter; }
    static constexpr uint32_t kMaxResendJitter = 30000;
    void updateNewRTO(uint32_t sampleStamp, uint32_t now) { m_helper.onRecvResendReq(sampleStamp, now); }
    void checkIncidentResendReq(uint32_t now) {
        m_decodeRequire.checkDecodeRequirePacket(now);
        m_helper.checkDownlinkResend(now);
    }
    void getDataDownRecvStatus(uint32_t seq, uint8_t step, uint64_t& bits) const {
        bits = m_recvSeqs.statusBits(seq, step);
    }
    // `decoded`: the last decoded frame's highest packet, as read for the
    // packet.
    void checkUnResendPackets(const protocol::media::PStreamData2* packet, uint32_t decoded, uint32_t firstRto,
                              uint32_t now);
    uint32_t resendFloor(uint32_t decoded);
    // Asks for every packet after highest and before this one that lies
    // after the floor, each with its first time-out.
    void checkUnresendPacketStatus(const protocol::media::PStreamData2* packet, uint32_t highest, uint32_t floor,
                                   uint32_t firstRto, uint32_t now);
    bool tryAddResendSeq(uint32_t seq, uint32_t rto, uint32_t now);
    // Like tryAddResendSeq without the fast-access range test; fast routes
    // the request through the fast-access resender.
    bool addResendReq(uint32_t seq, uint32_t rto, bool fast, uint32_t now) override;
    // The packets lost between the end of the fast-access burst (first) and
    // the first normally received packet (last): requested as fast-access
    // packets when the gap is below 81 sequence units. The end is the pull
    // range's, or for a pushed burst the newest burst packet received, so
    // a hole at the burst's tail (which no later burst acknowledgement can
    // show) is asked for once the live stream shows where it went on.
    void checkPreviousUnResendSeq(uint32_t first, uint32_t last, uint32_t now);
    // The first time-out of a packet `to - from` sequence units behind the
    // newest: 3 ms less per unit when so configured, floored at 0.
    uint32_t limitFirstDownlinkRto(uint32_t rto, uint32_t from, uint32_t to);
    // The first wait cut by 3 ms for every number between the two.
    static uint32_t cutFirstRto(uint32_t rto, uint32_t from, uint32_t to);
    // The packet has waited more than 2 s since its loss (or is untraced).
    bool isUrgentPacket(uint32_t seq, uint32_t now) { return m_trace.getResendPendingInterval(seq, now) > 2000; }
    void checkPacketRecvStatusInLive(const protocol::media::PStreamData2* packet, uint32_t now);
    // The proxy newly holds a packet outside the pull range (the caller
    // judges the range).
    void onServerRecvSeq(uint32_t seq, uint32_t now);
    void cleanRecvSeq(uint32_t seq) { m_recvSeqs.clean(seq); }
    // Steps of taking a packet in, each on its own: its resend requests
    // are done with; the pending interval since its loss counted (not for
    // noWait: a copy or fast-access data) and the loss analysis told how
    // far playout got; the first live packet
    // checked against the end of the fast-access data; its sequence counted
    // in the fast-access or the normal sequence statistics unless skip.
    void removeDownlinkResendInfo(uint32_t seq);
    void notifyLastPlaySeq(uint32_t seq, uint32_t decoded, bool noWait, bool resent, uint32_t now);
    uint32_t calculatePendingInterval(uint32_t seq, uint32_t decodedFloor, uint32_t now);
    void checkFirstRecvSeq(uint32_t seq, uint32_t now);
    void addSeqStatics(uint32_t seq, bool skip, bool fastAccess, uint32_t now);
    // A resend request without the status test or the trace.
    void innerAddResendReq(uint32_t seq, uint32_t rto, uint32_t lossTick, bool fastAccess, uint32_t now) {
        m_helper.addResendReqInfo(seq, rto, m_checker.getMaxPushSeq(), lossTick, fastAccess, now);
    }
    // The first frame after firstLost and before received whose last packet
    // is known (received when none).
    uint32_t getFirstRecvFrameId(uint32_t firstLost, uint32_t received);
    const SeqStatics& fastAccessSeqStatics() const { return m_fastAccessSeqStatics; }
    const SeqStatics& normalSeqStatics() const { return m_normalSeqStatics; }
    void reset();
    // reset(), and what it leaves (settings, the refused count, the
    // resend jitter): as made, the room of its tables kept.
    void restart();
    // What dropping the receiver says (its packet statistics' last line),
    // for one kept instead; dropped later, it says nothing more, unless
    // taken back into use (resume).
    void retire();
    void resume() { m_retired = false; }
    // Every table's spare entries made up to their number, for a receiver
    // kept for long: it then allocates no entry while within them.
    void fillSpares();

    PacketSeqChecker& getPacketSeqChecker() { return m_checker; }
    ResendReqHelper& getResendReqHelper() { return m_helper; }
    DownlinkResender* getDownlinkResender() override { return &m_resender; }
    DownlinkSeqInfo& getDownlinkSeqInfo() { return m_seqInfo; }
    FastAccessResender& getFastAccessDlResender() { return m_fastResender; }
    VideoResendTrace& getVideoResendTrace() { return m_trace; }
    PlayTimeEstimator& getPlayTimeEstimator() { return m_estimator; }
    DecodeRequireResender& getDecodeRequireResender() { return m_decodeRequire; }

    // IDownlinkResendOwner and IResendReqOwner.
    const VideoProxyConfig& videoConfig() override { return m_host->videoConfig(); }
    uint32_t tick() override { return m_host->tick(); }
    bool isUdpRecvTimeout() override { return m_host->isUdpRecvTimeout(); }
    bool canSendDownlinkResend(uint32_t seq) override { return m_host->canSendDownlinkResend(seq); }
    void onResendLimit(uint32_t seq, uint32_t now) override {
        ++m_resendRefused;
        m_trace.onResendLimit(seq, now);
    }
    void updateResendStatics(uint32_t seq, uint32_t times, uint32_t now) override;
    uint32_t getSaveAliveTime() override;
    uint32_t getResendFloor() override;
    bool isSeqLargeEnough(uint32_t seq, uint32_t threshold) override {
        return m_checker.isSeqLargeEnough(seq, threshold);
    }
    bool isSeqOutofStatus(uint32_t seq) override { return m_checker.isSeqOutofStatus(seq); }
    // Fast-access data below the live stream's first packet that may still
    // be asked for: the pull range, and the hole between the burst's end
    // and the first live packet while fast access runs.
    bool isFastAccPullPack(uint32_t seq) override { return m_fast.isFastAccPullPack(seq) || isInJoinHole(seq); }
    bool staleRule(StaleRule& rule) override {
        const FastAccessHandler::SeqRange pulled = m_fast.fastAccessSeqRange();
        rule.words[0] = m_checker.getMinSeq();
        rule.words[1] = m_fast.state() == FastAccessHandler::kPull;
        rule.words[2] = pulled.begin;
        rule.words[3] = pulled.end;
        const auto [first, end] = joinHole();
        rule.words[4] = first;
        rule.words[5] = end;
        return true;
    }
    bool isInJoinHole(uint32_t seq) const {
        const auto [first, end] = joinHole();
        return end != first && seq - first < end - first;
    }
    // IFastAccessOwner.
    uint32_t getSmoothRtt() override { return m_host->getSmoothRtt(); }
    void markFastAccessStamp(uint32_t seq, uint32_t now) override { m_seqInfo.markFastAccessStamp(seq, now); }
    // The subscribe answer's fast-access range: a pull starts unless the
    // first frame was decoded already; the packets between the range and
    // the first one received are asked for as fast-access packets.
    void onSubscribeStreamRes(uint64_t streamId, uint32_t beginSeq, uint32_t endSeq, uint32_t now);
    // Fast access is over: its stamps, resender and handler are done.
    void onFastAccessFinish();
    FastAccessHandler& getFastAccessHandler() { return m_fast; }
    uint32_t streamIndex() override { return m_host->streamIndex(); }
    uint64_t streamId() override { return m_host->streamId(); }
    std::string streamKey() override { return m_host->streamKey(); }
    void getStreamKey(std::string& out) override { m_host->getStreamKey(out); }
    uint32_t ownUid() override { return m_host->ownUid(); }
    uint32_t appId() override { return m_host->appId(); }
    uint32_t sendMsg2Avp(uint32_t uri, const mediaSox::Marshallable& msg) override {
        return m_host->sendMsg2Avp(uri, msg);
    }
    void onSendVideoStreamDownAck(uint32_t bytes, uint32_t now) override {
        m_host->onSendVideoStreamDownAck(bytes, now);
    }
    uint32_t getDownlinkRTO() override { return m_host->getDownlinkRTO(); }
    uint32_t getDevRttVar() override { return m_host->getDevRttVar(); }
    uint32_t getMaxAliveTime() override { return m_host->getMaxAliveTime(); }
    bool seqHasProperty(uint32_t seq, uint32_t bits) override {
        return m_host->hasProperty(seq, static_cast<uint16_t>(bits));
    }
    uint32_t getEstimatePlayDelay(uint32_t seq, uint32_t now) override {
        return m_estimator.getEstimatePlayDelay(seq, now);
    }
    bool isUplinkBandwidthShort() override { return m_host->isUplinkBandwidthShort(); }
    bool isAvpTcpLinkReady() override { return m_host->isAvpLinkReady(false); }
    void addFastAccessMergeResent() override { m_host->downlinkStats().addFastAccessMergeResend(m_host->streamId()); }
    // One merged resend request of the live stream sent.
    void addMergeResent() { m_host->downlinkStats().addMergeResent(m_host->streamId()); }
    bool pushFastAccessMergeResend(uint32_t seq, uint32_t times) override {
        return m_fastResender.pushToResendQueue(seq, times);
    }
    void onExceedResendAliveTime(uint32_t seq) override;
    void addTooEarlyResendLimit(uint32_t seq, uint32_t ms) override { m_trace.addTooEarlyResendLimit(seq, ms); }
    void addExceedResendAliveNum() override { m_trace.addExceedResendAliveNum(); }
    uint32_t getMaxPushSeq() override { return m_checker.getMaxPushSeq(); }

    uint32_t resendRefused() const { return m_resendRefused; }

    // The end of the fast-access data as this receiver knows it: the pull
    // range's end, else the newest pushed burst packet; 0 when neither.
    uint32_t burstEndSeq();

private:
    // The last packet of the frame the decoder needs next; 0 when none.
    uint32_t decodeRequireSeq(uint32_t now);
    void noteBurstPacket(uint32_t seq);
    // The sequence records up to lastCheckSeq go (none for 0).
    void dropUpTo(uint32_t lastCheckSeq);

    IVideoReceiverHost* m_host;
    RecvSeqWindow m_recvSeqs;
    PacketSeqChecker m_checker;
    ResendReqHelper m_helper;
    DownlinkSeqInfo m_seqInfo;
    DownlinkResender m_resender;
    FastAccessResender m_fastResender;
    VideoResendTrace m_trace;
    PlayTimeEstimator m_estimator;
    DecodeRequireResender m_decodeRequire;
    FirstDLRTOCalculator m_firstRto;
    WindowAverage<100> m_recvJitterAverage;
    uint32_t m_lastResendJitterStamp = 0;  // 0: never computed
    uint32_t m_lastResendJitter = 0;
    VideoLossAnalyzer m_loss{this};
    FastAccessHandler m_fast{this};
    uint32_t m_resendRefused = 0;
    // The newest packet of a pushed burst while fast access runs.
    bool m_burstSeen = false;
    uint32_t m_burstLastSeq = 0;
    // [first, end): the packets between the burst's end and the first live
    // packet that were asked for; empty when first == end. Set on the
    // transport thread and read by the media task's resend passes, so both
    // ends travel in one word: a reader never sees one end of an old hole
    // with the other of a new one.
    std::atomic<uint64_t> m_joinHole{0};
    void setJoinHole(uint32_t first, uint32_t end) {
        m_joinHole.store(uint64_t{first} << 32 | end, std::memory_order_relaxed);
    }
    std::pair<uint32_t, uint32_t> joinHole() const {
        const uint64_t v = m_joinHole.load(std::memory_order_relaxed);
        return {static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v)};
    }
    // Which sequence numbers came, logged per period: the fast-access data
    // every second until it ends, the live stream every 12 s.
    SeqStatics m_fastAccessSeqStatics;
    SeqStatics m_normalSeqStatics;
    bool m_retired = false;
};
