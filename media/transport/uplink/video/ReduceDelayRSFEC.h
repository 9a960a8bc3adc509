#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "media/transport/common/tools/AverageCalculator.h"

class VideoSender;

// FEC type 4: opens when a packet's send-to-ack delay passes the threshold,
// closes when delays and expected resend intervals are back under it, and
// sizes groups so one group is sent within the threshold with parity that
// matches the uplink loss.
class ReduceDelayRSFEC {
public:
    static constexpr size_t kMaxStamps = 1000;

    explicit ReduceDelayRSFEC(VideoSender* sender) : m_sender(sender) {}

    void recvSendToAckDelay(uint32_t delay);
    void addEstimateResendInterval(uint32_t ms);
    void calcRSFECGroup();
    void addVideoPacket(uint32_t seq, uint32_t now);
    bool checkEncodeRSFEC(uint32_t& fecCount);
    void clearPacketIdToEncodedStamp();
    float getFECToNormalFlowRatio() const;
    void resetReduceDelayRSFEC();
    void tryCloseReduceDelayRSFEC();
    void addSendToAckDelay(uint32_t delay);
    void tryOpenReduceDelayRSFEC(uint32_t delay);
    uint32_t getSendToAckDelayThreshold() const;
    void updateOpenRSFECStatus(bool open);
    uint32_t getDecodedInterval();

    bool isOpen() const { return m_open.load() != 0; }
    uint32_t groupSize() const { return m_groupSize; }
    uint32_t fecNum() const { return m_fecNum; }
    size_t stampCount();
    // Sizing from a given loss fraction and raw send number (the one-second
    // step reads both from the statistics and the sender).
    void calcRSFECGroupWith(double loss, uint32_t rawSendNum);

private:
    void setOpen(uint8_t v);

    std::recursive_mutex m_mutex;
    VideoSender* m_sender;
    std::atomic<uint8_t> m_open{0};
    std::atomic<uint32_t> m_groupSize{0};
    std::atomic<uint32_t> m_fecNum{0};
    AverageCalculator m_ackDelays{1200};
    AverageCalculator m_resendIntervals{1200};
    std::map<uint32_t, uint32_t> m_packetIdToEncodedStamp;
};
