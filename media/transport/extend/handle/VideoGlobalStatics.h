#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "media/transport/extend/handle/ModuleInstance.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// The process-wide video statistics as the video uplink feeds and reads
// them. Every operation has a do-nothing body answering neutral values: the
// real statistics derive from this class; until one is installed the
// uplink's calls go nowhere.
class VideoGlobalStatics : public ModuleInstance<VideoGlobalStatics> {
public:
    virtual ~VideoGlobalStatics() = default;

    // The video statistics' one-second tick, their reset at leave, and the
    // bytes of the server's messages.
    virtual void onTimeout(uint32_t tick, uint32_t now) {}
    virtual void reset() {}
    virtual void addServerSignalFlow(uint32_t bytes) {}
    virtual void addServerVideoFlow(uint32_t bytes) {}
    // How long one decode call of the own application's video took (the
    // viewer report keeps the largest).
    virtual void addDecodeDelay(uint32_t ms) {}
    virtual void addP2pSignalFlowFromServer(uint32_t bytes) {}
    // The number of packets missing before a new highest video sequence
    // (the report keeps the largest).
    virtual void setVideoSeqGap(uint32_t gap) {}
    // A video packet the receive side refused (type 0 an invalid sequence,
    // 1 a further copy, 4 a pending packet dropped), from that sender.
    virtual void handleInvalidVideoPacket(uint32_t from, uint32_t seq, uint32_t ip, uint16_t port, uint32_t type) {}
    // Every received video packet: whether the server marked it as one it
    // resent and whether it answers one of our resend requests; a copy of a
    // packet already received; the tick the last packet came.
    virtual void checkServerResendStatics(bool serverResent, bool resendAnswer) {}
    virtual void addDuplicatedVideo() {}
    virtual void setLastRecvVideoStamp(uint32_t tick) {}
    // The application went to (true) or came back from the background.
    virtual void onAppBackGround(bool toBackground) {}
    // For the upload report: video bytes sent up since the last read, the
    // sent frames of the last 20 s as text, the last forced proxy
    // connection (proxy IPv4, tick, reason, count).
    virtual uint32_t rgetVideoUpFlows() { return 0; }
    // A video or other non-audio message of that many bytes went to the proxy.
    virtual void addVideoUpFlows(uint32_t bytes) {}
    virtual void getStr20sSendFrameCnt(std::string& text) const { text.clear(); }
    virtual void addForceConnectTimes() {}
    // When the proxy list first arrived and the proxy link first logged in
    // (link module); the first of each counts.
    virtual void setRecvVideoProxyTime(uint32_t tick) {}
    virtual void setConnectVideoSuccessTime(uint32_t tick) {}
    // Losses of the proxy link's TCP and UDP channels, added each time the
    // link's counters go into a report.
    virtual void addTcpDisconnectTimes(uint32_t n) {}
    virtual void addUdpDisconnectTimes(uint32_t n) {}
    virtual void setLiveForceConnectInfo(const uint32_t info[4]) {}
    virtual void getLiveForceConnectInfo(uint32_t info[4]) {
        info[0] = info[1] = info[3] = 0;
        info[2] = 0xFFFFFFFFu;
    }

    // Publishing.
    virtual void onStartPublish(uint32_t now) {}
    virtual void onStopPublish() {}
    virtual uint32_t getStartPublishTime() { return 0; }
    virtual void setFirstFrameTime(uint32_t t) {}
    virtual void setRequestIFrameTime(uint32_t t) {}
    virtual void setFirstIFrameTime(uint32_t t) {}
    virtual uint32_t getFirstFrameIntervalTime() { return 0; }
    virtual uint32_t getRequestIFrameIntervalTime() { return 0; }
    virtual uint32_t getFirstIFrameIntervalTime() { return 0; }
    virtual void addAckCount() {}
    virtual void updateRtt(uint32_t ms) {}
    virtual void addEncodeFlow(uint32_t bits, uint32_t now) {}
    virtual uint32_t rgetAppBackGroundTims5s() { return 0; }
    virtual void assembleSpeakerQualityStatics(std::map<uint32_t, uint32_t>& first,
                                               std::map<uint32_t, uint32_t>& second, bool flag, uint32_t now) {}
    virtual void resetSenderInfo() {}
    virtual uint32_t getInBackGroundStamp() { return 0; }

    // The sender and its policies.
    virtual void addVideoFrameSeqnum(uint32_t seq, uint32_t frameId) {}
    virtual void rmVideoFrameSeqnum(uint32_t frameId) {}
    virtual void rmVideoFrameSeqnum(uint32_t seq, uint32_t frameId, uint32_t frameStamp, uint32_t now) {}
    virtual void addFrameSendDelay(uint32_t ms) {}
    virtual void addSendFrameCnt() {}
    virtual void addDropSend() {}
    virtual void addDropResend() {}
    virtual void addPaddingSend(uint32_t bytes) {}
    virtual void addInFlowCtrNormalFlow(uint32_t bytes) {}
    virtual void addInFlowCtrResendFlow(uint32_t bytes) {}
    virtual void addResendAndNormalFlow(uint32_t bytes, bool isResend) {}
    virtual void addPushToSendDelay(uint32_t ms) {}
    virtual void addRSFECSend(uint32_t bytes) {}
    virtual void onFlowQueueWaitIFrame() {}
    virtual void onFlowQueueDropFrame(bool isP) {}
    virtual void onPacketInFlowQueue() {}
    virtual void onPacketOutFlowQueue(uint32_t delay) {}

    // Bandwidth estimation.
    virtual void addBandWidth(uint32_t kbps) {}
    virtual void addIncomingBitRate(uint32_t v) {}
    virtual void addBBRAckedAndLossedCnt(uint32_t acked, uint32_t lost) {}
    virtual void getLossRate(uint32_t& loss3s, uint32_t& lossAvg, uint32_t& lossMax, uint32_t now) {
        loss3s = lossAvg = lossMax = 0;
    }
    virtual void addFlowCtrBandWidth(uint32_t bytesPerSecond) {}
    virtual void addFullPathDLEncBandWidth(uint32_t kbps) {}
    virtual uint32_t getUnAckReason(bool newStat) { return 0; }
    virtual void setUnAckReason(uint32_t code, bool newStat) {}

    // The upload statistics.
    virtual void addEncodeDelay(uint32_t ms) {}
    virtual void addAckDelay(uint32_t sendToAck, uint32_t inToAck) {}
    virtual void updateMaxSendFlow(uint32_t bits) {}
    virtual void addBeyondStandardTimes() {}
    virtual void addVideoSendFlow(uint32_t bytes) {}
    virtual void addSendDelay(uint32_t ms) {}
    // A video data packet handed to the proxy link.
    virtual void addSent() {}
    virtual void addRealSent() {}
    virtual void addCycleSent() {}
    virtual void addResent() {}
    virtual void addUplinkRTO(uint32_t ms) {}
    virtual void addCaptureJitter(uint32_t ms) {}
    virtual void addEncodeJitter(uint32_t ms) {}
    virtual void addDtsJitter(uint32_t ms) {}
    virtual void addDuplicatedAck() {}
};

#pragma GCC diagnostic pop
