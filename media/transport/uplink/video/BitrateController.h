#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "media/transport/uplink/video/SendSideBandwidthEstimation.h"

namespace mediaWebrtc {

// Told of each new share of the estimate: bit rate, loss as a fraction of
// 255 and round trip in ms.
class BitrateObserver {
public:
    virtual void OnNetworkChanged(unsigned int target_bitrate, unsigned char fraction_loss, unsigned int rtt) = 0;
    virtual ~BitrateObserver() = default;
};

// Where loss/RTT reports and a receiver's estimate enter the controller.
class RtcpBandwidthObserver {
public:
    virtual void OnReceivedEstimatedBitrate(unsigned int bitrate) = 0;
    virtual void OnReceivedRtcpReceiverReport(unsigned char fraction_loss, unsigned short rtt, long long now) = 0;
    virtual ~RtcpBandwidthObserver() = default;
};

class Module {
public:
    virtual int32_t ChangeUniqueId(int32_t) { return 0; }
    virtual int32_t TimeUntilNextProcess() = 0;
    virtual int32_t Process() = 0;
    virtual ~Module() = default;
};

class BitrateController : public Module {
public:
    static BitrateController* CreateBitrateController(bool enforceMinBitrate, bool enforceMaxBitrate);
    // The caller owns the observer; it must not outlive this controller.
    virtual RtcpBandwidthObserver* CreateRtcpBandwidthObserver() = 0;
    virtual bool AvailableBandwidth(uint32_t& bandwidth) const = 0;
    virtual void SetBitrateObserver(BitrateObserver* observer, uint32_t startBitrate, uint32_t minBitrate,
                                    uint32_t maxBitrate) = 0;
    virtual void RemoveBitrateObserver(BitrateObserver* observer) = 0;
    virtual void EnforceMinBitrate(bool on) = 0;
    virtual void EnforceMaxBitrate(bool on) = 0;
    virtual void SetReservedBitrate(uint32_t reserved) = 0;
};

// Keeps the registered observers with their start, minimum and maximum bit
// rates and hands each its share of the estimate whenever a report changes
// anything. Observers are called on the reporting thread with the
// controller's lock held (it is recursive, so they may call back in).
class BitrateControllerImpl : public BitrateController {
public:
    struct ObserverBitrateConfig {
        uint32_t start;
        uint32_t min;
        uint32_t max;
    };
    struct ObserverConfiguration {
        BitrateObserver* observer;
        uint32_t min;
    };
    class RtcpBandwidthObserverImpl : public RtcpBandwidthObserver {
    public:
        explicit RtcpBandwidthObserverImpl(BitrateControllerImpl* owner) : m_owner(owner) {}
        void OnReceivedEstimatedBitrate(unsigned int bitrate) override;
        void OnReceivedRtcpReceiverReport(unsigned char fraction_loss, unsigned short rtt, long long now) override;

    private:
        BitrateControllerImpl* m_owner;
    };

    BitrateControllerImpl(bool enforceMinBitrate, bool enforceMaxBitrate);
    ~BitrateControllerImpl() override;
    BitrateControllerImpl(const BitrateControllerImpl&) = delete;
    BitrateControllerImpl& operator=(const BitrateControllerImpl&) = delete;

    int32_t TimeUntilNextProcess() override;
    int32_t Process() override;
    RtcpBandwidthObserver* CreateRtcpBandwidthObserver() override;
    bool AvailableBandwidth(uint32_t& bandwidth) const override;
    void SetBitrateObserver(BitrateObserver* observer, uint32_t startBitrate, uint32_t minBitrate,
                            uint32_t maxBitrate) override;
    void RemoveBitrateObserver(BitrateObserver* observer) override;
    void EnforceMinBitrate(bool on) override;
    void EnforceMaxBitrate(bool on) override;
    void SetReservedBitrate(uint32_t reserved) override;

    void OnReceivedEstimatedBitrate(uint32_t bitrate);
    void OnReceivedRtcpReceiverReport(uint8_t fractionLoss, uint32_t rtt, uint32_t now);
    // Shares out the given figures without comparing or storing them.
    void OnNetworkChanged(uint32_t bitrate, uint8_t fractionLoss, uint32_t rtt);

private:
    using ObserverList = std::list<std::pair<BitrateObserver*, std::unique_ptr<ObserverBitrateConfig>>>;
    void updateMinMaxBitrate();
    void MaybeTriggerOnNetworkChanged();
    void shareOut(uint32_t bitrate, uint8_t fractionLoss, uint32_t rtt);
    void NormalRateAllocation(uint32_t bitrate, uint8_t fractionLoss, uint32_t rtt, uint32_t sumMin);
    void LowRateAllocation(uint32_t bitrate, uint8_t fractionLoss, uint32_t rtt, uint32_t sumMin);
    std::vector<std::pair<BitrateObserver*, uint32_t>> snapshot() const;

    uint32_t lastProcessTime;
    mutable std::recursive_mutex lock;
    std::unique_ptr<SendSideBandwidthEstimation> estimation;
    ObserverList observers;
    bool enforceMinBitrate;
    bool enforceMaxBitrate;
    uint32_t reservedBitrate = 0;
    uint32_t lastBitrate = 0;
    uint8_t lastFractionLoss = 0;
    uint32_t lastRtt = 0;
    bool lastEnforceMinBitrate;
    bool observersModified = false;
    uint32_t lastReservedBitrate = 0;
};

}  // namespace mediaWebrtc
