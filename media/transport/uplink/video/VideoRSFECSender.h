#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "media/transport/uplink/video/VideoRSFECProducer.h"

class VideoSender;
class SelfDevelopFecSwitcher;
class ReduceDelayRSFEC;
struct VideoUpPacket;
struct VideoRSFECData;
struct QVideoUploadData;

// Protection factor (1/256 of the source packets) and the most frames a
// group may span; set as a pair by the loss-protection logic.
struct FecProtectionParams {
    int32_t protectionRate = 0;
    int32_t maxFrames = 0;
};

// Reed-Solomon protection of the video uplink. Every packet the send policy
// queues is copied, in its compact wire form without send stamp, into the
// producer's group; a closed group yields parity packets that wait in a
// queue until the policy has a spare send slot, and are dropped unsent when
// every packet of their group is already acknowledged or deleted.
// Types: 1 protection factor, 2 self-developed, 3 proxy-configured, 4
// reduce-delay; 0 off.
class VideoRSFECSender {
public:
    explicit VideoRSFECSender(VideoSender* sender);
    virtual ~VideoRSFECSender();
    VideoRSFECSender(const VideoRSFECSender&) = delete;
    VideoRSFECSender& operator=(const VideoRSFECSender&) = delete;

    void setPacketInfo(const QVideoUploadData* frame, uint32_t now);
    void checkEncodeRSFEC(VideoUpPacket* packet, uint32_t now, bool queue);
    bool sendPendingRSFECPacket(uint32_t now);
    bool sendRSFECByFlowCtrl(uint32_t now, uint32_t& budget);
    void setEnableFecByFlowCtrl(bool enable);
    void deleteRSFECPacketByFlowCtrl(uint32_t from, uint32_t to);
    uint32_t getRSFECQueueSize();
    void setWebRTCProtectionParam(const FecProtectionParams& delta, const FecProtectionParams& key);
    void clearRSFecPacket();
    void reset();
    void updateUplinkRSFECParam();
    SelfDevelopFecSwitcher* getSelfDevelopFecSwitcher() { return m_switcher.get(); }
    ReduceDelayRSFEC* getReduceDelayRSFEC() { return m_reduceDelay.get(); }
    VideoRSFECProducer* getProducer() { return m_producer.get(); }

    FecProtectionParams keyParams() const { return m_keyParams; }
    FecProtectionParams deltaParams() const { return m_deltaParams; }
    // The frame-end rule of type 1 alone (tests).
    void checkEncodeRSFECByWebrtc(bool frameEnd, uint32_t now, RsFecDataOut& out);

private:
    static uint32_t fecType();
    bool active();
    void buildSourceBlock(VideoUpPacket* packet, std::string& out);
    void checkEncodeRSFECBySelfDevelop(RsFecDataOut& out, uint32_t now);
    void checkEncodeRSFECByProxyCfg(RsFecDataOut& out, uint32_t now);
    void checkEncodeRSFECByReduceDelay(RsFecDataOut& out, uint32_t now);
    void checkEncodeRSFECByTimeOut(RsFecDataOut& out, uint32_t now);
    int32_t webrtcParityCount(uint32_t n) const;
    void rsFECPacketProduced(RsFecDataOut& out, uint32_t now, bool queue);
    void sendVideoRSFECPacket(VideoRSFECData* record, uint32_t now);
    // The gate of both drain paths: false while the first record's group is
    // not all sent, or when the group was wholly received (then its records
    // are dropped). Called under the mutex.
    bool frontGroupMaySend();
    bool checkServerRecvGroupOnOldMod(uint32_t first, uint32_t last);

    VideoSender* m_sender;
    std::unique_ptr<SelfDevelopFecSwitcher> m_switcher;
    std::unique_ptr<VideoRSFECProducer> m_producer;
    std::unique_ptr<ReduceDelayRSFEC> m_reduceDelay;
    std::recursive_mutex m_mutex;
    std::deque<VideoRSFECData*> m_pendingQueue;
    FecProtectionParams m_keyParams, m_deltaParams, m_frameParams, m_groupParams;
    uint32_t m_framesInGroup = 0;
    uint32_t m_minMediaPackets = 1;
    std::atomic<bool> m_fecEnabled{true};
    std::string m_block;  // the source block being built, kept between packets
};
