#pragma once

#include <cstdint>

class VideoSender;

// The pace of the paced sends (resends and FEC packets): a send number in
// packets per second from the encoder's bit rate and frame rate, raised or
// lowered every 3.8 s from the observed length of the send queues. One per
// send policy; runs under the sender's lock and has none of its own.
class VideoUploadSmoother {
public:
    static constexpr uint32_t kUpperBufferTime = 600;
    static constexpr uint32_t kLowerBufferTime = 10;
    static constexpr uint32_t kAdjustWindow = 3800;

    explicit VideoUploadSmoother(VideoSender* sender);
    virtual ~VideoUploadSmoother() = default;

    // max(15, frame rate) + bit rate / (932 × 8), the bit rate cut to 60 %
    // for an SVC stream whose queue sends only the base layer at this rate.
    uint32_t getRawSendNum() { return rawSendNum(m_sender); }
    static uint32_t rawSendNum(VideoSender* sender);
    // max(100, raw, or twice raw at double send speed).
    uint32_t getConfigSendNum();
    void getVideoSendPara(double& interval, double& count) const;
    double getVideoSendInterval() const { return 1000.0 / m_sendNum; }
    void updateVideoSendInterval();
    void resetExpectRemainSize();
    void onCodeRateChanged(bool raiseOnly);
    void checkSendInterval(uint32_t queueLength, uint32_t now);
    void tryIncreaseSendNum(uint32_t average);
    void tryDecreaseSendNum(uint32_t average);

    uint32_t getSendNum() const { return m_sendNum; }
    uint32_t getExpectRemainSize() const { return m_expectRemainSize; }

private:
    void clearWindow();

    VideoSender* m_sender;
    uint32_t m_sendNum = 100;
    uint64_t m_queueSum = 0;
    uint32_t m_sampleCount = 0;
    uint32_t m_expectRemainSize = 0;
    uint32_t m_windowStart = 0;
    uint32_t m_upperBufferTime = kUpperBufferTime;
    uint32_t m_lowerBufferTime = kLowerBufferTime;
};
