#pragma once

#include <cstdint>
#include <memory>

#include "media/transport/uplink/video/VideoSendPolicy.h"

class SendFlowMonitor;
class VideoUpFlowQueue;

// The send policy of type 4: each cycle works out how many bytes may leave
// now from the uplink bandwidth and the time since the previous cycle, and
// spends that budget in a fixed order: the up-flow queue, parity packets,
// active resends, new packets, padding. What does not fit waits in the
// up-flow queue, which drops whole frames when it grows too long. A cycle
// gets at most 50 ms of the bandwidth (or one payload when that is more);
// what it leaves unused is carried only below one payload, so a key frame
// leaves at each cycle's limit like any other. Runs under the sender's lock.
class VideoFlowCtrlSendPolicy : public VideoSendPolicy {
public:
    explicit VideoFlowCtrlSendPolicy(VideoSender* sender);
    ~VideoFlowCtrlSendPolicy() override;

    void doSendVideoPacket(uint32_t now) override;
    void reset() override;
    void onTimeout(uint32_t tick, uint32_t now) override;
    void removePacketFromResendList(uint32_t seq) override;
    void updateIFrameSeq(uint32_t frameIndex) override;
    void getUploadAndResendList(VideoPacketList& upload, VideoPacketList& resend) override;
    bool canIncreaseBitrate() override;
    uint32_t getVideoSendPolicyType() override { return 4; }

    // The bytes this cycle may send: the bandwidth over the time since the
    // previous cycle plus the carry, never more than 5 % of a second's worth.
    uint32_t getSendFlowLimit(uint32_t now, uint32_t payload);
    VideoUpFlowQueue* upFlowQueue() { return m_queue.get(); }
    const VideoUpPacket* lastSentPacket() const { return m_lastSent.get(); }
    uint32_t normalCount() const { return m_normalCount; }
    uint32_t resendCount() const { return m_resendCount; }
    uint32_t fecCount() const { return m_fecCount; }
    uint32_t paddingCount() const { return m_paddingCount; }
    uint32_t lastLimit() const { return m_lastLimit; }
    // Copies a packet into the last-sent copy that padding repeats.
    void updateLastSendVideoPacket(const VideoUpPacket& packet);
    void updateReachFlowLimitStatus(uint32_t limit, uint32_t payload) { m_limitReached = limit < payload; }
    // Radical upload while the monitor knows no upper bandwidth yet.
    bool canSendOneFrameInExpInterval();

private:
    // The per-packet lines of the flow-control debug log.
    void logDebugSend(const char* what, uint32_t seq, uint32_t size, bool resend, uint32_t limit, bool withQueue,
                      uint32_t now, bool expIntervalSend);
    struct CallLimits {
        uint32_t maxPackets = 10;
        bool expIntervalSend = false;
    };
    CallLimits callLimits();
    SendFlowMonitor* monitor();
    bool isDue(const VideoUpPacket& p, bool resend, const CallLimits& c, uint32_t now) const;
    bool fits(const VideoUpPacket& p, uint32_t limit, uint32_t now);
    void sendOne(VideoUpPacket* p, bool resend, uint32_t& limit, uint32_t now);
    // Sends the packet when it is due or fits the budget; false leaves it unsent.
    bool trySendPacket(VideoUpPacket* p, bool resend, const CallLimits& c, uint32_t& limit, uint32_t now);
    void sendFromQueue(uint32_t& limit, uint32_t now);
    void sendFec(uint32_t& limit, bool chatting, uint32_t now);
    // Either list: the upload list or the resend list.
    template <class List>
    void doSendPackets(List& list, bool resend, uint32_t& limit, bool chatting, uint32_t now);
    void doSendPaddingPacket(uint32_t& limit, uint32_t now);
    VideoUpPacket* getPaddingPacket(uint32_t index);
    void resetLogInfo();
    void logSummary(uint32_t now);

    std::unique_ptr<VideoUpFlowQueue> m_queue;
    std::unique_ptr<VideoUpPacket> m_lastSent;
    uint32_t m_carry = 0;
    bool m_limitReached = false;
    uint32_t m_lastLimit = 0;
    uint32_t m_normalCount = 0, m_normalBytes = 0, m_resendCount = 0, m_resendBytes = 0;
    uint32_t m_fecCount = 0, m_fecBytes = 0, m_paddingCount = 0, m_paddingBytes = 0;
};
