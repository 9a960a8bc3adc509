#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <memory_resource>

#include "media/transport/uplink/video/VideoResendList.h"
#include "media/transport/uplink/video/VideoUpPacket.h"

class VideoSender;
class VideoUploadSmoother;

using VideoPacketList = std::pmr::list<VideoUpPacket*>;

// When the video sender sends what waits for it. Holds the upload list
// (prepared packets waiting for their normal send; owns them), the resend
// list (stored packets waiting for a resend; the resend map owns them), the
// smoother that paces resends and FEC packets, and the pacing state. Runs
// under the sender's recursive lock and has no lock of its own.
class VideoSendPolicy {
public:
    static constexpr size_t kMaxUploadList = 2200;

    explicit VideoSendPolicy(VideoSender* sender);
    virtual ~VideoSendPolicy();
    VideoSendPolicy(const VideoSendPolicy&) = delete;
    VideoSendPolicy& operator=(const VideoSendPolicy&) = delete;

    virtual void doSendVideoPacket(uint32_t now) = 0;
    virtual void setLastSendPacketStamp(double stamp) { m_lastSendStamp = stamp; }
    virtual void updateVideoSendInterval();
    virtual void reset();
    virtual void onCodeRateChanged(bool raiseOnly);
    virtual void onTimeout(uint32_t tick, uint32_t now);
    virtual void removePacketFromResendList(uint32_t seq);
    virtual void updateIFrameSeq(uint32_t frameIndex) { (void)frameIndex; }
    virtual void getUploadAndResendList(VideoPacketList& upload, VideoPacketList& resend);
    virtual bool canIncreaseBitrate() { return true; }
    virtual uint32_t getVideoSendPolicyType() = 0;

    // Queues a prepared frame's packets. Packets the policy could not queue
    // (no publish stream information) go back to the pool.
    void addPacketToUploadList(VideoPacketList& packets, uint32_t now);
    void addPacktToSendPolicy(VideoPacketList& upload, VideoPacketList& resend);
    bool addPacketToResendList(uint32_t seq, uint8_t times, uint32_t now);
    bool sendActiveResend(uint32_t now);
    bool sendPendingVideoPacket(uint32_t now);
    VideoUpPacket* fetchPendingVideoPacket();
    void deletePacketsByFlowCtrl(uint32_t first, uint32_t last);
    void deleteNormalPackets(uint32_t first, uint32_t last);
    void deleteResendpackets(uint32_t first, uint32_t last);
    void checkSendInterval(uint32_t now);
    uint32_t getRemainSize();
    void showSendPolicyInfo(uint32_t tick);
    VideoUploadSmoother* getVideoUploadSmoother() { return m_smoother.get(); }

    size_t uploadListSize() const { return m_uploadList.size(); }
    size_t resendListSize() const { return m_resendList.size(); }
    uint32_t dropCounter() const { return m_dropCounter; }

protected:
    VideoSender* m_sender;
    std::unique_ptr<VideoUploadSmoother> m_smoother;
    std::pmr::unsynchronized_pool_resource m_nodes;
    VideoPacketList m_uploadList{&m_nodes};
    VideoResendList m_resendList{&m_nodes};
    double m_pacingCarry = 0;
    double m_lastSendStamp = 0;
    uint32_t m_policyType = 3;
    uint32_t m_dropCounter = 0;
};
