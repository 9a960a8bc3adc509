#pragma once

#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/transport/common/protocol/VideoStreamMsgs.h"
#include "media/transport/common/tools/SeqRange.h"
#include "media/transport/common/utils/AVframe.h"
#include "media/transport/jitter/NumberingRestartCheck.h"
#include "media/transport/downlink/SeqStatus.h"
#include "media/transport/common/protocol/PStreamData2.h"
#include "media/transport/downlink/video/VideoPacketProcessor.h"
#include "media/transport/downlink/video/VideoReceiver.h"

class VideoProxyConfig;
class StrStream;
class IAudioStreamHandler;

// What the per-stream handlers ask of the receive module and, through it,
// of the video play module, the link module and the shared downlink state.
class IVideoRecvModuleParent {
public:
    virtual ~IVideoRecvModuleParent() = default;
    virtual const VideoProxyConfig& videoConfig() = 0;
    virtual uint32_t tick() = 0;
    virtual uint32_t ownUid() = 0;
    virtual uint32_t appId() = 0;
    virtual void getStreamOrGroupKey(uint64_t streamId, std::string& out) = 0;
    virtual uint32_t getStreamIndex(uint64_t streamId) = 0;
    virtual uint32_t getLastDecodedFrameId(uint64_t streamId) = 0;
    virtual uint32_t getLastDecodedFrameMaxPacketSeq(uint64_t streamId) = 0;
    virtual uint32_t getSaveAliveTime(uint64_t streamId) = 0;
    // The stream's bit rate as its play handler measures it (0: unknown).
    virtual uint32_t getBitRate(uint64_t streamId) = 0;
    virtual uint32_t getDecodeRequireFrameId(uint64_t, uint32_t, uint32_t) { return 0; }
    virtual uint32_t getFrameLastPacketSeq(uint64_t, uint32_t) { return 0; }
    virtual uint32_t getEstimateCaptureStamp(uint64_t, uint32_t) { return 0xFFFFFFFFu; }
    virtual uint32_t getDecodeDelta(uint64_t) { return 0; }
    virtual uint32_t getVideoPacketNum() { return 0; }
    virtual uint32_t getResendTimes(uint32_t) { return 0; }
    virtual void updateResendJitter(uint64_t, uint32_t) {}
    // The audio played in sync with the stream, none when there is none.
    virtual std::shared_ptr<IAudioStreamHandler> getSyncAudioRecvHandler(uint64_t) { return {}; }
    virtual void updateSpeakerLossInfo(uint64_t, uint32_t, uint32_t) {}
    virtual void updateSpeakerRtt(uint64_t, uint32_t) {}
    virtual void setMinAliveTime(uint32_t) {}
    // A compact message's stream index to its app id, uid and stream id.
    virtual bool parseStreamIndexMappingInfo(uint32_t, uint32_t&, uint32_t&, uint64_t&) { return false; }
    virtual uint32_t getPublisherResendJitter(uint32_t) { return 0; }
    virtual uint32_t getSmoothRtt() { return 0; }
    virtual bool isLoginAndSubscribeMode() { return false; }
    virtual bool isFlvMode() { return false; }
    // Whether the stream has its play handler yet: until it has, its
    // packets wait in the pending holder.
    virtual bool hasStreamManager(uint64_t) { return true; }
    // Whether the stream takes packets: its manager subscribed (or the
    // subscription is of the kind that needs no answer).
    virtual bool isStreamSubscribed(uint64_t) { return true; }
    // The three a packet's intake asks in turn, in one look-up where the
    // parent can: hasStreamManager, then (with a manager) isStreamSubscribed,
    // then (subscribed) getBitRate; what is not asked stays false or 0.
    struct StreamIntake {
        bool managed = false;
        bool subscribed = false;
        uint32_t bitRate = 0;
    };
    virtual StreamIntake streamIntake(uint64_t streamId) {
        StreamIntake in;
        in.managed = hasStreamManager(streamId);
        if (in.managed) in.subscribed = isStreamSubscribed(streamId);
        if (in.subscribed) in.bitRate = getBitRate(streamId);
        return in;
    }
    virtual uint32_t getFrameFirstPacketSeq(uint64_t, uint32_t) { return 0; }
    virtual bool hasAssembleFrames(uint64_t, uint32_t, uint32_t) { return false; }
    virtual bool isUdpCloseRecently(uint32_t) { return false; }
    // The stream's statistics, where the loss reasons go.
    virtual bool hasDownlinkStatics(uint64_t) { return false; }
    virtual uint32_t getLossReason(uint64_t) { return 0; }
    virtual void setLossReason(uint64_t, uint32_t) {}
    virtual void setLossReasonForServer(uint64_t, uint32_t) {}
    virtual void getViewerLinkInfo(uint32_t& ulSent, uint32_t& ulRecv, uint32_t& dlSent, uint32_t& dlRecv,
                                   uint32_t& rtt) {
        ulSent = ulRecv = dlSent = dlRecv = rtt = 0;
    }
    virtual void onRecvVideoPacket(uint64_t streamId, uint32_t now, uint32_t seq, bool resent) = 0;
    // A round trip measured from a packet answering a resend request or a
    // fast-access pull, on the proxy link's TCP or UDP channel: a sample for
    // that channel and for the downlink's estimate.
    virtual void onDownlinkRttSample(uint32_t /*rtt*/, uint32_t /*now*/, bool /*tcp*/) {}
    // The same packet for the stream's statistics, with its payload bytes.
    virtual void statRecvVideoPacket(uint64_t /*streamId*/, uint32_t /*seq*/, uint32_t /*bytes*/) {}
    // A new packet that came in the stream's own order, neither as a resend
    // answer nor as fast-access data: only these make the stream's count of
    // received packets, against which its loss is reckoned.
    virtual void statRecvNormalVideoPacket(uint64_t /*streamId*/, uint32_t /*seq*/) {}
    // Where the stream's packets come from, for its play handler; told by
    // every packet that is not a resend answer.
    virtual void updateStreamSource(uint64_t /*streamId*/, uint8_t /*source*/) {}
    // A new packet's transport delay from the publisher (ms, from the time
    // synchronisation) for the stream's statistics.
    virtual void statRecvPacketDelay(uint64_t /*streamId*/, uint32_t /*seq*/, uint32_t /*delay*/) {}
    // The rest of the stream statistics' feed (nothing by default).
    virtual IVideoDownlinkStats& downlinkStats() {
        static IVideoDownlinkStats none;
        return none;
    }
    // A completed frame; the callee owns its buffer from here on.
    virtual void processVideoFrame(AVframe& frame, uint32_t packetCount, uint8_t streamSource) = 0;
    virtual uint32_t sendMsg2Avp(uint32_t uri, const mediaSox::Marshallable& msg) = 0;
    // Over the proxy's UDP link when udp is set, else TCP.
    virtual uint32_t sendMsg2AvpOn(uint32_t uri, const mediaSox::Marshallable& msg, bool) {
        return sendMsg2Avp(uri, msg);
    }
    virtual bool isAvpLinkReady(bool udp) = 0;
    virtual bool isUdpRecvTimeout() = 0;
    virtual bool isUplinkBandwidthShort() = 0;
    virtual bool canSendDownlinkResend(uint32_t seq) = 0;
    virtual void addResendCount() = 0;
    virtual void onSendVideoStreamDownAck(uint32_t bytes, uint32_t now) = 0;
    virtual uint32_t getDownlinkRTO() = 0;
    virtual uint32_t getDevRttVar() = 0;
    virtual uint32_t getMaxAliveTime() = 0;
};

// One subscribed video stream's intake: the packet status table, frame
// assembly and the receiver with its resend companions. Shared between the
// receive module's map and whoever holds it for a call.
class VideoPacketHandler : public IVideoReceiverHost {
public:
    VideoPacketHandler(IVideoRecvModuleParent* parent, uint32_t appId, uint64_t streamId);
    ~VideoPacketHandler() override;

    // `checkedNew`: the caller has just found the packet not yet received
    // (and nothing marked it since), so its status need not be read again.
    void onRecvPacket3(protocol::media::PStreamData2& packet, uint32_t now, bool checkedNew = false);
    // The user data of an SEI unit in front of a completed frame's first
    // picture (the publisher's extra info, a mixer's layouts) into the
    // frame's SEI string, read by the frame's network codec.
    static void extractSeiData(AVframe& frame);
    void onTimeout(uint32_t count, uint32_t now);
    void onTaskRun(uint32_t now) {
        if (m_started.load()) m_receiver.onTaskRun(now);
    }
    void updateNewRTO(uint32_t a, uint32_t b) { m_receiver.updateNewRTO(a, b); }
    // The publisher's round trip to the proxy and this viewer's own.
    void updateRttInfo(uint32_t speakerRtt, uint32_t ownRtt) { m_receiver.updateRttInfo(speakerRtt, ownRtt); }
    void setSeqGapLimit(uint32_t limit) { m_receiver.getPacketSeqChecker().setSeqGapLimit(limit); }
    uint32_t checkPacketStamp(uint32_t seq, uint32_t stamp, uint32_t now) {
        return m_receiver.getDownlinkSeqInfo().checkPacketStamp(seq, stamp, now);
    }
    uint32_t checkFastAccessStamp(uint32_t seq, uint32_t now) {
        return m_receiver.getDownlinkSeqInfo().checkFastAccessStamp(seq, now);
    }
    void resetPacketHandler();
    // Back to how it was made for its stream, the room its tables grew to
    // kept: for the same stream coming back (KeptVideoPacketHandlers).
    void restart();
    // Let go but kept: says what dropping it says, is made as new (its
    // tables' spare entries made up to their number, so that the stream
    // taking it back allocates none of them) and reports to nobody until
    // taken back for its stream, to `parent`.
    void retire();
    void takeBack(IVideoRecvModuleParent* parent);
    // The proxy could not resend these packets: they are marked refused
    // (the receiver asks for them no more) and counted by reason.
    void onLiveResendStreamDataFailAck(const protocol::media::PLiveResendStreamDataFailAck& ack);
    // "resendReject <total> rejectReason <six counters> " and the resend
    // trace; the counters start again.
    void dumpVideoResendTraceInfo(StrStream& out);
    uint32_t rejectedResends() const { return m_rejectedTotal; }
    uint32_t rejectedResends(uint32_t reason) const { return m_rejected[reason < 5 ? reason : 5]; }
    // Only a started handler drives its receiver from the media task.
    void startHandler() { m_started.store(true); }
    void stopHandler() { m_started.store(false); }

    // Whether a packet's frame id belongs to the stream: a single packet
    // (or frame) far from its frame ids is a stray that must not mark its
    // sequence number as received nor reach the frames; several agreeing
    // frames are the publisher's numbering starting anew.
    bool acceptFrameId(uint32_t frameId) {
        if (m_frameIds.check(frameId, 0) != NumberingRestartCheck::Verdict::Stray) return true;
        ++m_strayPackets;
        return false;
    }
    uint32_t strayPackets() const { return m_strayPackets; }

    SeqStatus& getSeqStatus() { return m_status; }
    // The packets that came neither as resends nor as fast-access data.
    SeqRange& getNormalSeqRange() { return m_normalRange; }
    VideoPacketProcessor& getPacketProcessor() { return m_processor; }
    VideoReceiver& getVideoReceiver() { return m_receiver; }
    uint32_t getSpeakerUid() const { return static_cast<uint32_t>(m_streamId >> 32); }
    uint64_t getStreamId() const { return m_streamId; }
    uint32_t getStreamIndex() { return m_parent->getStreamIndex(m_streamId); }

    // IVideoReceiverHost.
    const VideoProxyConfig& videoConfig() override { return m_parent->videoConfig(); }
    uint32_t tick() override { return m_parent->tick(); }
    uint64_t streamId() override { return m_streamId; }
    uint32_t appId() override { return m_appId; }
    uint32_t ownUid() override { return m_parent->ownUid(); }
    uint32_t streamIndex() override { return getStreamIndex(); }
    std::string streamKey() override;
    void getStreamKey(std::string& out) override { m_parent->getStreamOrGroupKey(m_streamId, out); }
    uint16_t onRecvVideoPacket(uint32_t seq, uint32_t flags, bool resent, uint32_t floor, uint32_t now) override {
        return m_status.onRecvVideoPacket(seq, flags, resent, floor, now);
    }
    bool addProperty(uint32_t seq, uint16_t bits) override { return m_status.addProperty(seq, bits); }
    uint64_t addReportedProperties(uint32_t newest, uint32_t stride, uint32_t count, uint64_t held, uint16_t heldBits,
                                   uint16_t otherBits) override {
        return m_status.addReportedProperties(newest, stride, count, held, heldBits, otherBits);
    }
    bool hasProperty(uint32_t seq, uint16_t bits) override { return m_status.hasProperty(seq, bits); }
    bool addPropertyIfAbsent(uint32_t seq, uint16_t bits) override { return m_status.addPropertyIfAbsent(seq, bits); }
    uint32_t getLastDecodedFrameMaxPacketSeq() override {
        return m_parent->getLastDecodedFrameMaxPacketSeq(m_streamId);
    }
    uint32_t getLastEraseEndSeq() override { return m_processor.getLastEraseEndSeq(); }
    uint32_t getDownlinkRTO() override { return m_parent->getDownlinkRTO(); }
    uint32_t getDevRttVar() override { return m_parent->getDevRttVar(); }
    uint32_t getMaxAliveTime() override { return m_parent->getMaxAliveTime(); }
    uint32_t getJitterSaveAliveTime() override { return m_parent->getSaveAliveTime(m_streamId); }
    uint32_t getDecodeRequireFrameId(uint32_t rto, uint32_t now) override {
        return m_parent->getDecodeRequireFrameId(m_streamId, rto, now);
    }
    uint32_t getFrameLastPacketSeq(uint32_t frameId) override {
        return m_parent->getFrameLastPacketSeq(m_streamId, frameId);
    }
    uint32_t getEstimateCaptureStamp(uint32_t frameId) override {
        return m_parent->getEstimateCaptureStamp(m_streamId, frameId);
    }
    uint32_t getDecodeDelta() override { return m_parent->getDecodeDelta(m_streamId); }
    uint32_t getVideoPacketNum() override { return m_parent->getVideoPacketNum(); }
    uint32_t getResendTimes(uint32_t n) override { return m_parent->getResendTimes(n); }
    void updateResendJitter(uint32_t jitter) override { m_parent->updateResendJitter(m_streamId, jitter); }
    std::shared_ptr<IAudioStreamHandler> getSyncAudioRecvHandler() override {
        return m_parent->getSyncAudioRecvHandler(m_streamId);
    }
    void updateSpeakerLossInfo(uint32_t sent, uint32_t recv) override {
        m_parent->updateSpeakerLossInfo(m_streamId, sent, recv);
    }
    void updateSpeakerRtt(uint32_t rtt) override { m_parent->updateSpeakerRtt(m_streamId, rtt); }
    void setMinAliveTime(uint32_t ms) override { m_parent->setMinAliveTime(ms); }
    uint32_t getPublisherResendJitter() override { return m_parent->getPublisherResendJitter(getSpeakerUid()); }
    uint32_t getSmoothRtt() override { return m_parent->getSmoothRtt(); }
    bool isLoginAndSubscribeMode() override { return m_parent->isLoginAndSubscribeMode(); }
    IVideoDownlinkStats& downlinkStats() override { return m_parent->downlinkStats(); }
    // The subscribe answer opens fast access (not for FLV streams).
    void onSubscribeStreamRes(uint32_t beginSeq, uint32_t endSeq) {
        m_parent->downlinkStats().onSubscribeStreamRes(m_streamId, m_parent->tick(), beginSeq, endSeq);
        if (!m_parent->isFlvMode()) m_receiver.onSubscribeStreamRes(m_streamId, beginSeq, endSeq, m_parent->tick());
    }
    // Taken only while fast access has neither run nor started.
    void resetFastAccessInterval(uint32_t interval) {
        FastAccessHandler& f = m_receiver.getFastAccessHandler();
        if (!f.isFastAccFinish() && !f.isFastAccProgress()) f.setFastAccInterval(interval);
    }
    void setFastAccessAvailable(bool on) { m_receiver.getFastAccessHandler().setFastAccessAvailable(on); }
    bool isFastAccPullMode() { return m_receiver.getFastAccessHandler().isFastAccPullMode(); }
    void onFastAccessFinish() { m_receiver.onFastAccessFinish(); }
    void onRecvPublisherMetaData() { m_receiver.onRecvPublisherMetaData(); }
    void updateRecvJitter(const protocol::media::PStreamData2* packet, uint32_t now) {
        m_receiver.updateRecvJitter(packet, now);
    }
    void dumpPacketSeqInfo(StrStream& out) { m_receiver.getPacketSeqChecker().toStr(out); }
    uint16_t getSeqStatus(uint32_t seq) override { return m_status.getStatus(seq); }
    uint32_t getStatusMinSeq() override { return m_status.getMinSeq(); }
    uint32_t getStatusMaxSeq() override { return m_status.getMaxSeq(); }
    uint32_t getFrameFirstPacketSeq(uint32_t frameId) override {
        return m_parent->getFrameFirstPacketSeq(m_streamId, frameId);
    }
    bool hasAssembleFrames(uint32_t from, uint32_t to) override {
        return m_parent->hasAssembleFrames(m_streamId, from, to);
    }
    uint32_t getPacketNum(uint32_t frameId) override { return m_processor.getPacketNum(frameId); }
    bool isUdpCloseRecently(uint32_t now) override { return m_parent->isUdpCloseRecently(now); }
    bool hasDownlinkStatics() override { return m_parent->hasDownlinkStatics(m_streamId); }
    uint32_t getLossReason() override { return m_parent->getLossReason(m_streamId); }
    void setLossReason(uint32_t r) override { m_parent->setLossReason(m_streamId, r); }
    void setLossReasonForServer(uint32_t r) override { m_parent->setLossReasonForServer(m_streamId, r); }
    void getViewerLinkInfo(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e) override {
        m_parent->getViewerLinkInfo(a, b, c, d, e);
    }
    // Playout lost frames firstLost up to received.
    void onFrameLoss(uint32_t firstLost, uint32_t received, uint32_t now) {
        m_receiver.onFrameLoss(firstLost, received, now);
    }
    uint32_t getLastCheckSeq() const { return m_receiver.getVideoLossAnalzyerConst().getLastCheckSeq(); }
    uint32_t getLowerBoundPacketSeq(uint32_t frameId) override { return m_processor.getLowerBoundPacketSeq(frameId); }
    bool isAvpLinkReady(bool udp) override { return m_parent->isAvpLinkReady(udp); }
    bool isUdpRecvTimeout() override { return m_parent->isUdpRecvTimeout(); }
    bool isUplinkBandwidthShort() override { return m_parent->isUplinkBandwidthShort(); }
    bool canSendDownlinkResend(uint32_t seq) override { return m_parent->canSendDownlinkResend(seq); }
    void addResendCount() override { m_parent->addResendCount(); }
    uint32_t sendMsg2Avp(uint32_t uri, const mediaSox::Marshallable& msg) override {
        return m_parent->sendMsg2Avp(uri, msg);
    }
    void onSendVideoStreamDownAck(uint32_t bytes, uint32_t now) override {
        m_parent->onSendVideoStreamDownAck(bytes, now);
    }

private:
    IVideoRecvModuleParent* m_parent;
    uint32_t m_appId;
    uint64_t m_streamId;
    SeqStatus m_status;
    // Ten seconds of frames at up to 60 a second; four agreeing frames.
    NumberingRestartCheck m_frameIds{600, 0xFFFFFFFFu, 4};
    uint32_t m_strayPackets = 0;
    SeqRange m_normalRange;
    VideoPacketProcessor m_processor;
    VideoReceiver m_receiver;
    std::atomic<bool> m_started{true};
    uint32_t m_rejectedTotal = 0;
    uint32_t m_rejected[6] = {};
};

// Handlers of streams that went, kept for the same stream coming back (a
// subscription ended and made again, a downlink made again for the same
// streams): the stream takes its handler back as it was made, with the room
// its tables had grown to, where making one built some thirty tables and
// pools of spare entries anew, and dropping one freed them. At most kMaxKept,
// one a stream. One per process, like the packet pools: while there is none,
// handlers are made and dropped.
class KeptVideoPacketHandlers {
public:
    static constexpr size_t kMaxKept = 4;
    static inline std::atomic<KeptVideoPacketHandlers*> m_pInstance{nullptr};

    KeptVideoPacketHandlers() = default;
    ~KeptVideoPacketHandlers();
    KeptVideoPacketHandlers(const KeptVideoPacketHandlers&) = delete;
    KeptVideoPacketHandlers& operator=(const KeptVideoPacketHandlers&) = delete;

    // The stream's handler: its kept one when there is, else a new one. It
    // comes back here when its last holder lets it go.
    static std::shared_ptr<VideoPacketHandler> make(IVideoRecvModuleParent* parent, uint32_t appId, uint64_t streamId);
    size_t size();

private:
    static void give(VideoPacketHandler* handler);
    std::mutex m_lock;
    std::vector<VideoPacketHandler*> m_kept;
};
