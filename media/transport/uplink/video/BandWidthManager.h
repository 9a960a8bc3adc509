#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "media/transport/common/tools/AverageCalculator.h"
#include "media/transport/uplink/video/BitrateController.h"

class VideoSendHost;
class BitRateEstimator;
class BandWidthEstimator;
class FullPathBandWidthEstimator;
class VideoSender;
namespace HluBwe {
class HluSendAlgorithmInterface;
class RttStats;
}  // namespace HluBwe

// Where the video uplink learns how much it may send. Told of every sent
// video, FEC and padding packet, every acknowledgement and a one-second
// tick; by the configured estimate mode it turns acknowledgements into a
// bandwidth figure (mode 0: none, loss and delay decide; mode 1: the
// proxy's figure less 40 kbps; modes 2 and 3: the send-side controller's or
// the BBR sender's estimate, shared out between audio and video and handed
// to the send-flow monitor) and its one-second check lets an estimator set
// the encoder bit rate.
class BandWidthManager : public mediaWebrtc::BitrateObserver {
public:
    explicit BandWidthManager(VideoSendHost* owner);
    ~BandWidthManager() override;
    BandWidthManager(const BandWidthManager&) = delete;
    BandWidthManager& operator=(const BandWidthManager&) = delete;

    void init();
    void reset();
    void resetLowlateBWInfo();
    BitRateEstimator* getBitRateEstimator() { return m_bitRateEstimator.get(); }
    BandWidthEstimator* getBandWidthEstimator() { return m_bandWidthEstimator.get(); }
    FullPathBandWidthEstimator* getFullPathBandWidthEstimator() { return m_fullPathEstimator.get(); }

    void setBitRateLevel(uint32_t min, uint32_t max, uint32_t cur);
    void setSwitchStamp(uint32_t stamp);
    void onTcpPing(uint32_t rtt);
    void onPublishStatusChange();
    void onUnAck();
    void onTimeout(uint32_t count, uint32_t now);
    void checkCurrentCodeRate(uint32_t now);

    void onSendVideoPacket(uint32_t now, uint32_t seq, uint32_t size, bool isResend);
    void onSendPaddingPacket(uint32_t now, uint32_t seq, uint32_t size, bool isResend);
    void onSendRSFECPacket(uint32_t size, uint32_t stamp, uint32_t seq, uint8_t fecIndex);

    void onRecvStreamDataAck(uint32_t bwKbps, uint32_t serverValue, uint32_t rtt, uint32_t now, uint32_t seq,
                             uint32_t sendStamp, uint8_t statusFlags, uint64_t statusMask, uint8_t statusStep);
    void onSendVideoStreamDownAck(uint32_t bytes, uint32_t now);
    // A parity acknowledgement and an acknowledgement of recovered data:
    // both feed the BBR estimate only.
    void onRecvRSFecDataAck(uint32_t rtt, uint32_t now, uint32_t seq, uint32_t stamp, uint32_t statusMask,
                            uint8_t fecIndex, uint8_t fecBase);
    void onRecvStreamDataAckByRecover(uint32_t seq, uint32_t stamp);
    // The send-side controller's report (mode 2): shares the target between
    // audio and video and hands it to the estimator and the flow monitor.
    void OnNetworkChanged(unsigned int targetBitrate, unsigned char fractionLoss, unsigned int rtt) override;
    mediaWebrtc::BitrateControllerImpl* bitrateController() { return m_bitrateController.get(); }
    void calcLowLateBWInfo(uint32_t target, uint32_t now, uint32_t& newBitrate, float& vRatio);
    // One bandwidth estimate of the BBR sender (mode 3), bytes per second:
    // smoothing, stable-phase gain, queueing penalty, the flow-control
    // bandwidth and the video target. False when the 500-ms average is 0,
    // which leaves everything after it as it was.
    bool onBbrBandwidthEstimate(uint32_t bwBytesPerSec, uint32_t rtt, uint32_t now);

    uint32_t smoothedVideoBw() const { return m_smoothedVideoBw; }
    uint32_t lastBbrTarget() const { return m_lastBbrTarget; }
    float bbrGain() const { return m_bbrGain; }
    int64_t lossDetectDelayUs() const { return m_lossDetectDelayUs; }
    // Send stamp (µs) of the packet the latest BBR acknowledgement names;
    // the sender's loss sweep reads it once per acknowledgement and clears
    // it. Both run under the manager's BBR lock.
    int64_t ackedSendTimeUs() const { return m_ackedSendTimeUs; }
    void clearAckedSendTime() { m_ackedSendTimeUs = 0; }
    HluBwe::HluSendAlgorithmInterface* senderAlgorithm() { return m_senderAlgorithm.get(); }
    const HluBwe::RttStats* rttStats() const { return m_rttStats.get(); }
    // The loss-detection delay from a smoothed RTT and its mean deviation.
    static int64_t lossDetectDelayFor(int64_t srttUs, int64_t devUs);

private:
    static uint32_t estimateMode();
    VideoSender* videoSender() const;
    // Registers one sent packet with the sent-packet map and the BBR sender.
    void registerBbrPacket(uint32_t now, uint32_t seq, uint32_t size, uint32_t type, uint32_t fecIndex,
                           bool isFirstSend);
    // Mode 2: the acknowledgement's loss and round trip, and the proxy's
    // bandwidth, reported to the send-side controller.
    void onRecvAckOnWebrtcMode(uint32_t bwKbps, uint32_t serverLoss, uint32_t rtt, uint32_t now);
    void onRecvAckOnBbrMode(uint32_t rtt, uint32_t now, uint32_t seq, uint32_t sendStamp, uint8_t statusFlags,
                            uint64_t statusMask, uint8_t statusStep, uint32_t indexToMatch, uint32_t type,
                            uint32_t base);

    VideoSendHost* m_owner;
    std::unique_ptr<BitRateEstimator> m_bitRateEstimator;
    std::unique_ptr<BandWidthEstimator> m_bandWidthEstimator;
    std::unique_ptr<mediaWebrtc::BitrateControllerImpl> m_bitrateController;
    std::unique_ptr<mediaWebrtc::RtcpBandwidthObserver> m_rtcpObserver;
    std::unique_ptr<FullPathBandWidthEstimator> m_fullPathEstimator;
    std::unique_ptr<HluBwe::RttStats> m_rttStats;
    std::unique_ptr<HluBwe::HluSendAlgorithmInterface> m_senderAlgorithm;
    uint32_t m_lastDecreaseStamp = 0;
    uint32_t m_lowLateLastTarget = 0, m_lowLateRate = 0, m_lowLateIncreaseStamp = 0, m_lowLateDecreaseStamp = 0,
             m_lowLatePrevRate = 0, m_lowLateMaxRate = 0, m_lowLateDecreaseCount = 0;
    uint32_t m_smoothedVideoBw = 0;
    uint32_t m_minBitRate = 0;
    uint32_t m_baseRtt = 0;
    uint32_t m_baseLoss = 0;
    uint32_t m_lastStableStamp = 0;
    uint32_t m_lastUnstableStamp = 0;
    uint32_t m_stableRounds = 0;
    uint32_t m_holdTime = 1000;
    uint32_t m_lastHoldChangeStamp = 0;
    float m_bbrGain = 1.0f;
    uint32_t m_lastBbrTarget = 0;
    int64_t m_ackedSendTimeUs = 0;
    int64_t m_lossDetectDelayUs = 1000;
    // One lock for everything the send path and the acknowledgement path
    // share in the BBR mode: the BBR sender, the RTT statistics and figures
    // and the histories. Where the video sender's lock is needed too, it is
    // taken first.
    std::mutex m_bbrLock;
    std::recursive_mutex m_downAckLock;
    AverageCalculator m_bbrBwHistory{1000};
    AverageCalculator m_downAckHistory{5000};
    AverageCalculator m_rttHistory{10000};
    AverageCalculator m_videoBwHistory{100};
};
