#pragma once

#include <cstdint>

#include "media/transport/extend/handle/VideoDownlinkStats.h"

// What the video downlink tells the video statistics and reads back from
// them: the link-loss cycles into the link quality, the latest downlink loss
// rate and link figures, the own-network check. One object for the
// process, living as long as the program, so a play module may keep it
// whatever the order of teardown: each call finds the statistics module's
// video root (or the first-video singleton) at the moment of use and does
// nothing without one.
class VideoDownlinkStatsImp : public IVideoDownlinkStats {
public:
    static VideoDownlinkStatsImp* shared();

    uint32_t getLatestDownlinkLossRate() override;
    // The first-video measurement.
    void onRecvStreamIds(uint32_t now) override;
    void onAppSubscribe(uint32_t now) override;
    void setFastAccessMode(uint32_t mode) override;
    void startFirstMediaStatics(uint32_t now, bool join, uint32_t reason) override;
    // Leaving: the first-video measurement ends, and the video quality and
    // P2P statistics send their last reports.
    void onLeaveMedia(uint32_t now) override;
    // The per-stream records.
    bool hasDLStatics(uint64_t streamId) override;
    uint32_t getLossReason(uint64_t streamId) override;
    void setLossReason(uint64_t streamId, uint32_t reason) override;
    void setLossReasonForServer(uint64_t streamId, uint32_t reason) override;
    void onP2pRtt(uint64_t streamId, uint64_t key, uint32_t rtt, uint32_t rttSum) override;
    void addStream(uint64_t streamId) override;
    void removeStream(uint64_t streamId) override;
    void onRecvVideoPacket(uint64_t streamId, uint32_t seq, uint32_t bytes) override;
    // A new packet's transport delay: the stream's transport delay samples
    // and the P2P delays of its sub-stream (the sequence picks it).
    void onRecvPacketDelay(uint64_t streamId, uint32_t seq, uint32_t delay) override;
    void addRecvJitter(uint64_t streamId, uint32_t ms) override;
    void addVideoDownResent(uint64_t streamId) override;
    void addMergeResent(uint64_t streamId) override;
    void addFastAccessMergeResend(uint64_t streamId) override;
    void addDecodeRequireResend(uint64_t streamId, uint32_t count) override;
    void setResendFailReason(uint64_t streamId, uint32_t reason) override;
    void addDownlinkRTO(uint32_t rto, bool first) override;
    void recvVideo(uint32_t interval, bool resent) override;
    // The subscription's answer: its stamp with the fast-access range, and
    // the stream's last statistics stamp.
    void onSubscribeStreamRes(uint64_t streamId, uint32_t now, uint32_t beginSeq, uint32_t endSeq) override;
    void resetStreamStatics(uint64_t streamId) override;
    void setFrameRate(uint64_t streamId, uint32_t rate) override;
    void setSubscribeStamp(uint64_t streamId, uint32_t now) override;
    void setWatchStamp(uint64_t streamId, uint32_t now) override;
    void setRecvStreamIdTime(uint64_t streamId, uint32_t now) override;
    void setRecvPacketStatus(uint64_t streamId, bool received) override;
    // An FLV frame's sequence word counts as the stream's packet sequence.
    void recordRecvVideoPacket(uint64_t streamId, uint32_t seq) override;
    void onNotifyAutoLowlateChanged(uint64_t streamId) override;
    // The stream's record and the process-wide video statistics.
    uint32_t getLossCount(uint64_t streamId) override;
    uint32_t getTotalLossCount() override;
    uint32_t getSenceQuality() override;
    // The stream's multi-sync delay windows.
    uint32_t getMultiVideoTransDelay(uint64_t streamId) override;
    uint32_t getMultiVideoPlayDelay(uint64_t streamId) override;
    uint32_t getMultiVideoTotalDelay(uint64_t streamId) override;
    void addVideoJitterChangeTimes(uint64_t streamId) override;
    void resetMultiSyncDelay(uint64_t streamId) override;
    void updateUplinkLossInfo(uint32_t sent, uint32_t lost, uint32_t now) override;
    void updateDownlinkLossInfo(uint32_t sent, uint32_t lost, uint32_t now) override;
    bool isMyNetworkStatusOk(uint32_t now) override;
    void getViewerLinkInfo(uint32_t& ulSent, uint32_t& ulRecv, uint32_t& dlSent, uint32_t& dlRecv,
                           uint32_t& rtt) override;
};
