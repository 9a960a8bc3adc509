#include "media/transport/uplink/video/BitrateController.h"

#include <algorithm>
#include <map>

#include "media/transport/uplink/common/UplinkSupport.h"

namespace mediaWebrtc {

namespace {
const uint32_t kNoLimit = 1000000000;
const uint32_t kLowestMinimum = 10000;
}  // namespace

BitrateController* BitrateController::CreateBitrateController(bool enforceMin, bool enforceMax) {
    return new BitrateControllerImpl(enforceMin, enforceMax);
}

void BitrateControllerImpl::RtcpBandwidthObserverImpl::OnReceivedEstimatedBitrate(unsigned int bitrate) {
    m_owner->OnReceivedEstimatedBitrate(bitrate);
}

void BitrateControllerImpl::RtcpBandwidthObserverImpl::OnReceivedRtcpReceiverReport(unsigned char fractionLoss,
                                                                                    unsigned short rtt, long long now) {
    m_owner->OnReceivedRtcpReceiverReport(fractionLoss, rtt, static_cast<uint32_t>(now));
}

BitrateControllerImpl::BitrateControllerImpl(bool enforceMin, bool enforceMax)
    : lastProcessTime(uplink::tickCount()),
      estimation(std::make_unique<SendSideBandwidthEstimation>(enforceMin, enforceMax)),
      enforceMinBitrate(enforceMin),
      enforceMaxBitrate(enforceMax),
      // Differs from the flag so that the first check always reports.
      lastEnforceMinBitrate(!enforceMin) {}

BitrateControllerImpl::~BitrateControllerImpl() {
    std::lock_guard<std::recursive_mutex> g(lock);
    observers.clear();
    estimation.reset();
}

int32_t BitrateControllerImpl::TimeUntilNextProcess() {
    std::lock_guard<std::recursive_mutex> g(lock);
    int32_t left = static_cast<int32_t>(lastProcessTime + 25 - uplink::tickCount());
    return std::max(left, 0);
}

int32_t BitrateControllerImpl::Process() {
    std::lock_guard<std::recursive_mutex> g(lock);
    if (TimeUntilNextProcess() > 0) return 0;
    uint32_t now = uplink::tickCount();
    estimation->UpdateEstimate(now);
    MaybeTriggerOnNetworkChanged();
    lastProcessTime = now;
    return 0;
}

RtcpBandwidthObserver* BitrateControllerImpl::CreateRtcpBandwidthObserver() {
    return new RtcpBandwidthObserverImpl(this);
}

bool BitrateControllerImpl::AvailableBandwidth(uint32_t& bandwidth) const {
    std::lock_guard<std::recursive_mutex> g(lock);
    uint32_t bitrate = 0, rtt = 0;
    uint8_t loss = 0;
    estimation->CurrentEstimate(bitrate, loss, rtt);
    if (bitrate == 0) return false;
    bandwidth = bitrate - std::min(reservedBitrate, bitrate);
    return true;
}

void BitrateControllerImpl::SetBitrateObserver(BitrateObserver* observer, uint32_t start, uint32_t min, uint32_t max) {
    std::lock_guard<std::recursive_mutex> g(lock);
    auto it = std::find_if(observers.begin(), observers.end(), [&](auto& e) { return e.first == observer; });
    if (it != observers.end()) {
        *it->second = ObserverBitrateConfig{start, min, max};
        uint32_t sumStart = 0, bitrate = 0, rtt = 0;
        uint8_t loss = 0;
        for (auto& e : observers) sumStart += e.second->start;
        estimation->CurrentEstimate(bitrate, loss, rtt);
        estimation->SetSendBitrate(std::max(sumStart, bitrate));
    } else {
        observers.emplace_back(observer,
                               std::make_unique<ObserverBitrateConfig>(ObserverBitrateConfig{start, min, max}));
        observersModified = true;
        if (observers.size() == 1) estimation->SetSendBitrate(start);
    }
    updateMinMaxBitrate();
}

void BitrateControllerImpl::updateMinMaxBitrate() {
    uint32_t sumMin = 0, sumMax = 0;
    for (auto& e : observers) {
        sumMin += e.second->min;
        sumMax += e.second->max;
    }
    uint32_t lower = enforceMinBitrate || sumMin < kLowestMinimum ? sumMin : kLowestMinimum;
    estimation->SetMinMaxBitrate(lower, sumMax == 0 ? kNoLimit : sumMax);
}

void BitrateControllerImpl::RemoveBitrateObserver(BitrateObserver* observer) {
    std::lock_guard<std::recursive_mutex> g(lock);
    auto it = std::find_if(observers.begin(), observers.end(), [&](auto& e) { return e.first == observer; });
    if (it == observers.end()) return;
    observers.erase(it);
    observersModified = true;
}

void BitrateControllerImpl::EnforceMinBitrate(bool on) {
    std::lock_guard<std::recursive_mutex> g(lock);
    enforceMinBitrate = on;
    estimation->setEnforceMinBitrate(on);
    updateMinMaxBitrate();
}

void BitrateControllerImpl::EnforceMaxBitrate(bool on) {
    std::lock_guard<std::recursive_mutex> g(lock);
    enforceMaxBitrate = on;
    estimation->setEnforceMaxBitrate(on);
}

void BitrateControllerImpl::SetReservedBitrate(uint32_t reserved) {
    std::lock_guard<std::recursive_mutex> g(lock);
    reservedBitrate = reserved;
    MaybeTriggerOnNetworkChanged();
}

void BitrateControllerImpl::OnReceivedEstimatedBitrate(uint32_t bitrate) {
    std::lock_guard<std::recursive_mutex> g(lock);
    estimation->UpdateReceiverEstimate(bitrate);
    MaybeTriggerOnNetworkChanged();
}

void BitrateControllerImpl::OnReceivedRtcpReceiverReport(uint8_t fractionLoss, uint32_t rtt, uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(lock);
    estimation->UpdateReceiverBlock(fractionLoss, rtt, now);
    MaybeTriggerOnNetworkChanged();
}

void BitrateControllerImpl::OnNetworkChanged(uint32_t bitrate, uint8_t fractionLoss, uint32_t rtt) {
    std::lock_guard<std::recursive_mutex> g(lock);
    shareOut(bitrate, fractionLoss, rtt);
}

void BitrateControllerImpl::MaybeTriggerOnNetworkChanged() {
    uint32_t bitrate = 0, rtt = 0;
    uint8_t loss = 0;
    estimation->CurrentEstimate(bitrate, loss, rtt);
    bitrate -= std::min(reservedBitrate, bitrate);
    if (!observersModified && bitrate == lastBitrate && loss == lastFractionLoss && rtt == lastRtt &&
        enforceMinBitrate == lastEnforceMinBitrate && reservedBitrate == lastReservedBitrate)
        return;
    lastBitrate = bitrate;
    lastFractionLoss = loss;
    lastRtt = rtt;
    lastEnforceMinBitrate = enforceMinBitrate;
    lastReservedBitrate = reservedBitrate;
    observersModified = false;
    shareOut(bitrate, loss, rtt);
}

void BitrateControllerImpl::shareOut(uint32_t bitrate, uint8_t loss, uint32_t rtt) {
    if (observers.empty()) return;
    uint32_t sumMin = 0;
    for (auto& e : observers) sumMin += e.second->min;
    if (sumMin < bitrate)
        NormalRateAllocation(bitrate, loss, rtt, sumMin);
    else
        LowRateAllocation(bitrate, loss, rtt, sumMin);
}

void BitrateControllerImpl::NormalRateAllocation(uint32_t bitrate, uint8_t loss, uint32_t rtt, uint32_t sumMin) {
    uint32_t per = (bitrate - sumMin) / static_cast<uint32_t>(observers.size());
    // By maximum, equal maximums in order of registration.
    std::multimap<uint32_t, ObserverConfiguration> byMax;
    for (auto& e : observers) byMax.emplace(e.second->max, ObserverConfiguration{e.first, e.second->min});
    uint32_t left = static_cast<uint32_t>(byMax.size());
    for (auto& [max, cfg] : byMax) {
        uint32_t allowance = cfg.min + per;
        uint32_t share = allowance;
        if (enforceMaxBitrate && max < allowance) {
            share = max;
            if (left != 1) per += (allowance - max) / (left - 1);
        }
        cfg.observer->OnNetworkChanged(share, loss, rtt);
        --left;
    }
}

// Observers may register or leave from inside their callback; the shares
// are handed out from a copy of the list.
std::vector<std::pair<BitrateObserver*, uint32_t>> BitrateControllerImpl::snapshot() const {
    std::vector<std::pair<BitrateObserver*, uint32_t>> out;
    for (auto& e : observers) out.emplace_back(e.first, e.second->min);
    return out;
}

void BitrateControllerImpl::LowRateAllocation(uint32_t bitrate, uint8_t loss, uint32_t rtt, uint32_t sumMin) {
    if (enforceMinBitrate) {
        for (auto& [observer, min] : snapshot()) observer->OnNetworkChanged(min, loss, rtt);
        estimation->SetSendBitrate(sumMin);
        return;
    }
    uint32_t remaining = bitrate;
    for (auto& [observer, min] : snapshot()) {
        uint32_t share = std::min(min, remaining);
        observer->OnNetworkChanged(share, loss, rtt);
        remaining -= share;
    }
    estimation->SetSendBitrate(bitrate);
}

}  // namespace mediaWebrtc
