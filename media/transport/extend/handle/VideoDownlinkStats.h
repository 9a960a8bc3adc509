#pragma once

#include <atomic>
#include <cstdint>

// What the video downlink tells the statistics and reads back from them.
// Every call does nothing (or answers "nothing known") until the
// statistics module gives its own.
class IVideoDownlinkStats {
public:
    // The statistics' own, given to every video play module made after it
    // is set (null: none). It must outlive those modules.
    static IVideoDownlinkStats* processStats() { return s_process.load(std::memory_order_acquire); }
    static void setProcessStats(IVideoDownlinkStats* s) { s_process.store(s, std::memory_order_release); }

    virtual ~IVideoDownlinkStats() = default;
    // The latest downlink loss rate, in 1/10000.
    virtual uint32_t getLatestDownlinkLossRate() { return 0; }
    // The stream list arrived (first-frame timing).
    virtual void setRecvStreamId() {}
    virtual void onRecvStreamIds(uint32_t /*now*/) {}
    virtual void onAppSubscribe(uint32_t /*now*/) {}
    virtual void setFastAccessMode(uint32_t /*mode*/) {}
    // A stream's decode thread did not finish when its stream went.
    virtual void setDecodeThreadJoinFail(bool /*failed*/) {}
    virtual void startFirstMediaStatics(uint32_t /*now*/, bool /*join*/, uint32_t /*reason*/) {}
    virtual void onLeaveMedia(uint32_t /*now*/) {}
    // This viewer's link reports for the video link quality: sent, lost, and a third figure.
    virtual void updateUplinkLossInfo(uint32_t /*sent*/, uint32_t /*lost*/, uint32_t /*c*/) {}
    virtual void updateDownlinkLossInfo(uint32_t /*sent*/, uint32_t /*lost*/, uint32_t /*c*/) {}
    virtual void setMediaFastHighPlayMode(bool /*on*/) {}
    // Whether this viewer's own network is fine now (true when unknown).
    virtual bool isMyNetworkStatusOk(uint32_t /*now*/) { return true; }
    // A peer video ping's round trips: the receiver's own and the sum of
    // the path's hops, keyed by (sender uid << 32 | ping sequence).
    // Per stream: whether it has downlink statistics, and its loss reasons.
    virtual bool hasDLStatics(uint64_t /*streamId*/) { return false; }
    virtual uint32_t getLossReason(uint64_t /*streamId*/) { return 0; }
    virtual void setLossReason(uint64_t /*streamId*/, uint32_t /*reason*/) {}
    virtual void setLossReasonForServer(uint64_t /*streamId*/, uint32_t /*reason*/) {}
    // This viewer's link figures: uplink and downlink sent and received, round trip.
    virtual void getViewerLinkInfo(uint32_t& ulSent, uint32_t& ulRecv, uint32_t& dlSent, uint32_t& dlRecv,
                                   uint32_t& rtt) {
        ulSent = ulRecv = dlSent = dlRecv = rtt = 0;
    }
    virtual void onP2pRtt(uint64_t /*streamId*/, uint64_t /*key*/, uint32_t /*rtt*/, uint32_t /*rttSum*/) {}
    // A played stream comes and goes: its record in the per-stream registry.
    // A new packet's transport delay from the publisher (ms).
    virtual void onRecvPacketDelay(uint64_t /*streamId*/, uint32_t /*seq*/, uint32_t /*delay*/) {}
    virtual void addStream(uint64_t /*streamId*/) {}
    virtual void removeStream(uint64_t /*streamId*/) {}
    // A new packet of the stream (not a duplicate): its sequence and payload
    // bytes, the stream's flow. Only recordRecvVideoPacket counts a sequence
    // as received.
    virtual void onRecvVideoPacket(uint64_t /*streamId*/, uint32_t /*seq*/, uint32_t /*bytes*/) {}
    // The stream's resend side: a first time-out sample of a received packet
    // (ms, the receive jitter), one resend request sent, one merged
    // request and one merged fast-access request sent, the packets whose
    // time-out the decoder's need shortened, the proxy's reason for
    // refusing a resend.
    virtual void addRecvJitter(uint64_t /*streamId*/, uint32_t /*ms*/) {}
    virtual void addVideoDownResent(uint64_t /*streamId*/) {}
    virtual void addMergeResent(uint64_t /*streamId*/) {}
    virtual void addFastAccessMergeResend(uint64_t /*streamId*/) {}
    virtual void addDecodeRequireResend(uint64_t /*streamId*/, uint32_t /*count*/) {}
    virtual void setResendFailReason(uint64_t /*streamId*/, uint32_t /*reason*/) {}
    // A resend request's wait since the packet was first missed (ms, from 11
    // on), and whether it is the packet's first request: the viewer's
    // downlink time-out figures.
    virtual void addDownlinkRTO(uint32_t /*rto*/, bool /*first*/) {}
    // A packet that had been missed arrived: how long it was waited for
    // (ms), and whether it came as a resend; the viewer's longest waits.
    virtual void recvVideo(uint32_t /*interval*/, bool /*resent*/) {}
    // The proxy answered the stream's subscription with the sequence range
    // of its fast-access data.
    virtual void onSubscribeStreamRes(uint64_t /*streamId*/, uint32_t /*now*/, uint32_t /*beginSeq*/,
                                      uint32_t /*endSeq*/) {}
    // The stream's play handler: its handling reset, its frame rate, the
    // subscribe, watch-start and stream-id arrival stamps, an FLV frame's
    // arrival with its sequence word, an automatic low-latency switch.
    virtual void resetStreamStatics(uint64_t /*streamId*/) {}
    virtual void setFrameRate(uint64_t /*streamId*/, uint32_t /*rate*/) {}
    virtual void setSubscribeStamp(uint64_t /*streamId*/, uint32_t /*now*/) {}
    virtual void setWatchStamp(uint64_t /*streamId*/, uint32_t /*now*/) {}
    virtual void setRecvStreamIdTime(uint64_t /*streamId*/, uint32_t /*now*/) {}
    virtual void setRecvPacketStatus(uint64_t /*streamId*/, bool /*received*/) {}
    virtual void recordRecvVideoPacket(uint64_t /*streamId*/, uint32_t /*seq*/) {}
    virtual void onNotifyAutoLowlateChanged(uint64_t /*streamId*/) {}
    // What the play handlers weigh before raising a buffer for video loss:
    // the stream's lost frames of this period, the whole downlink's lost
    // frames, and the first bad sense-quality level seen (0: none).
    virtual uint32_t getLossCount(uint64_t /*streamId*/) { return 0; }
    virtual uint32_t getTotalLossCount() { return 0; }
    virtual uint32_t getSenceQuality() { return 0; }
    // What the multi-publisher sync weighs of a stream: the averages of its
    // transport, play and total delay since their last reset (ms, 0 when
    // none); a change of the stream's buffer target it made; that reset.
    virtual uint32_t getMultiVideoTransDelay(uint64_t /*streamId*/) { return 0; }
    virtual uint32_t getMultiVideoPlayDelay(uint64_t /*streamId*/) { return 0; }
    virtual uint32_t getMultiVideoTotalDelay(uint64_t /*streamId*/) { return 0; }
    virtual void addVideoJitterChangeTimes(uint64_t /*streamId*/) {}
    virtual void resetMultiSyncDelay(uint64_t /*streamId*/) {}

private:
    static inline std::atomic<IVideoDownlinkStats*> s_process{nullptr};
};
