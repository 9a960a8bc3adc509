#include "media/transport/uplink/video/HluBbrSender.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "media/transport/uplink/video/HluUnackedPacketMap.h"
#include "media/transport/uplink/video/RttStats.h"

namespace HluBwe {

const float kPacingGain[8] = {1.25f, 0.75f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

namespace {
constexpr uint64_t kMaxCongestionWindowPackets = 2000;

HluBandwidth roundNonNegative(double v) {
    int64_t r = std::llround(v);
    return r < 0 ? 0 : r;
}
}  // namespace

std::unique_ptr<HluSendAlgorithmInterface> HluSendAlgorithmInterface::create(
    const RttStats* rttStats, const HluUnackedPacketMap* unackedPackets, unsigned long long initialCongestionWindow) {
    return std::make_unique<HluBbrSender>(rttStats, unackedPackets, initialCongestionWindow,
                                          kMaxCongestionWindowPackets);
}

HluBbrSender::HluBbrSender(const RttStats* rttStats, const HluUnackedPacketMap* unackedPackets,
                           uint64_t initialCwndPackets, uint64_t maxCwndPackets)
    : m_rttStats(rttStats),
      m_unackedPackets(unackedPackets),
      m_congestionWindow(initialCwndPackets * kHluMaxSegmentSize),
      m_initialCongestionWindow(initialCwndPackets * kHluMaxSegmentSize),
      m_maxCongestionWindow(maxCwndPackets * kHluMaxSegmentSize),
      m_recoveryWindow(maxCwndPackets * kHluMaxSegmentSize) {}

void HluBbrSender::reset() {
    m_mode = STARTUP;
    m_sampler.reset();
    m_roundTripCount = m_lastSentPacket = m_currentRoundTripEnd = 0;
    m_maxBandwidth.reset(0, 0);
    m_maxAckHeight.reset(0, 0);
    m_aggregationEpochStartTime = 0;
    m_aggregationEpochBytes = 0;
    m_minRtt = 0;
    m_minRttTimestamp = 0;
    m_congestionWindow = m_initialCongestionWindow;
    m_highGain = 2.885f;
    m_highCwndGain = 2.885f;
    m_drainGain = 1.0f / 2.885f;
    m_pacingRate = 0;
    m_pacingGain = 1.0f;
    m_congestionWindowGain = 1.0f;
    m_numStartupRtts = 3;
    m_exitStartupOnLoss = true;
    m_cycleCurrentOffset = 0;
    m_lastCycleStart = 0;
    m_isAtFullBandwidth = false;
    m_roundsWithoutBandwidthGain = 0;
    m_bandwidthAtLastRound = 0;
    m_exitingQuiescence = false;
    m_exitProbeRttAt = 0;
    m_probeRttRoundPassed = false;
    m_lastSampleIsAppLimited = false;
    m_hasNonAppLimitedSample = false;
    m_flexibleAppLimited = false;
    m_recoveryState = NOT_IN_RECOVERY;
    m_endRecoveryAt = 0;
    m_recoveryWindow = m_maxCongestionWindow;
    m_isAppLimitedRecovery = false;
    m_slowerStartup = false;
    m_rateBasedStartup = false;
    m_startupRateReductionMultiplier = 0;
    m_startupBytesLost = 0;
    m_enableAckAggregationDuringStartup = true;
    m_expireAckAggregationInStartup = false;
    m_drainToTarget = false;
    m_probeRttBasedOnBdp = false;
    m_probeRttSkippedIfSimilarRtt = false;
    m_probeRttDisabledIfAppLimited = false;
    m_appLimitedSinceLastProbeRtt = false;
    m_minRttSinceLastProbeRtt = kHluInfinite;
}

uint64_t HluBbrSender::bytesInFlight() const {
    return m_unackedPackets != nullptr ? m_unackedPackets->bytesInFlight() : 0;
}

bool HluBbrSender::onPacketSent(HluTime sentTime, uint64_t bytesInFlight, uint64_t packetNumber, uint64_t bytes,
                                HasRetransmittableData hasRetransmittableData) {
    m_lastSentPacket = packetNumber;
    if (bytesInFlight == 0 && m_sampler.isAppLimited()) m_exitingQuiescence = true;
    if (m_aggregationEpochStartTime == 0) m_aggregationEpochStartTime = sentTime;
    m_sampler.onPacketSent(sentTime, packetNumber, bytes, bytesInFlight, hasRetransmittableData);
    return hasRetransmittableData == HAS_RETRANSMITTABLE_DATA;
}

HluTimeDelta HluBbrSender::getMinRtt() const {
    if (m_minRtt != 0) return m_minRtt;
    return m_rttStats != nullptr ? m_rttStats->initialRtt() : 100000;
}

uint64_t HluBbrSender::getTargetCongestionWindow(float gain) const {
    HluBandwidth bw = bandwidthEstimate();
    uint64_t bdp = static_cast<uint64_t>(getMinRtt()) * static_cast<uint64_t>(bw / 8) / 1000000;
    uint64_t window = static_cast<uint64_t>(static_cast<float>(bdp) * gain);
    if (window == 0) window = static_cast<uint64_t>(static_cast<float>(m_initialCongestionWindow) * gain);
    return std::max(window, m_minCongestionWindow);
}

uint64_t HluBbrSender::probeRttCongestionWindow() const {
    return m_probeRttBasedOnBdp ? getTargetCongestionWindow(0.75f) : m_minCongestionWindow;
}

uint64_t HluBbrSender::getCongestionWindow() const {
    return m_mode == PROBE_RTT ? probeRttCongestionWindow() : m_congestionWindow;
}

HluTimeDelta HluBbrSender::timeUntilSend(HluTime now, uint64_t bytesInFlight) {
    (void)now;
    return bytesInFlight < getCongestionWindow() ? 0 : kHluInfinite;
}

HluBandwidth HluBbrSender::pacingRate(uint64_t bytesInFlight) const {
    (void)bytesInFlight;
    if (m_pacingRate != 0) return m_pacingRate;
    return static_cast<HluBandwidth>(m_initialCongestionWindow * 1000000 / static_cast<uint64_t>(getMinRtt()) * 8);
}

bool HluBbrSender::isPipeSufficientlyFull(uint64_t inFlight) const {
    if (m_mode == STARTUP) return inFlight >= getTargetCongestionWindow(1.5f);
    if (m_pacingGain > 1.0f) return inFlight >= getTargetCongestionWindow(m_pacingGain);
    return inFlight >= getTargetCongestionWindow(1.1f);
}

void HluBbrSender::onApplicationLimited(uint64_t inFlight) {
    if (inFlight >= getCongestionWindow()) return;
    if (m_flexibleAppLimited && isPipeSufficientlyFull(inFlight)) return;
    m_appLimitedSinceLastProbeRtt = true;
    m_sampler.onAppLimited();
}

std::string HluBbrSender::getDebugState() const {
    static const char* const kNames[] = {"STARTUP", "DRAIN", "PROBE_BW", "PROBE_RTT"};
    const char* name = m_mode < 4 ? kNames[m_mode] : "???";
    char text[1024];
    std::snprintf(text, sizeof text, "Mode: %s, max Bw: %lli, Round trip counter: %llu, min rtt: %llims, appLimited:%u",
                  name, static_cast<long long>(bandwidthEstimate() / 8),
                  static_cast<unsigned long long>(m_roundTripCount), static_cast<long long>(m_minRtt / 1000),
                  static_cast<unsigned>(m_lastSampleIsAppLimited));
    return text;
}

void HluBbrSender::onCongestionEvent(bool rttUpdated, uint64_t priorInFlight, HluTime eventTime,
                                     const HluPacketList& acked, const HluPacketList& lost, int64_t& sendRate) {
    (void)rttUpdated;
    const uint64_t before = m_sampler.totalBytesAcked();
    uint64_t bytesLost = 0;
    for (const auto& [pn, size] : lost) {
        m_sampler.onPacketLost(pn);
        if (m_startupRateReductionMultiplier != 0 && m_mode == STARTUP) m_startupBytesLost += size;
        bytesLost += size;
    }
    const bool hasLosses = !lost.empty();
    bool isRoundStart = false;
    bool minRttExpired = false;
    uint64_t excess = 0;
    if (!acked.empty()) {
        const uint64_t lastAcked = acked.back().first;
        isRoundStart = updateRoundTripCounter(lastAcked);
        minRttExpired = updateBandwidthAndMinRtt(eventTime, acked, sendRate);
        updateRecoveryState(lastAcked, hasLosses, isRoundStart);
        excess = updateAckAggregationBytes(eventTime, m_sampler.totalBytesAcked() - before);
        if (isRoundStart) {
            m_rttIncreased = m_lastRoundMinRtt > 0 && m_roundMinRtt > 0 && m_roundMinRtt - m_lastRoundMinRtt > 10000;
            m_lastRoundMinRtt = m_roundMinRtt;
            m_roundMinRtt = 0;
        }
    }
    const HluTimeDelta latest = m_rttStats != nullptr ? m_rttStats->latestRtt() : 0;
    m_roundMinRtt = m_roundMinRtt == 0 ? latest : std::min(m_roundMinRtt, latest);

    if (m_mode == PROBE_BW) updateGainCyclePhase(eventTime, priorInFlight, hasLosses);
    if (isRoundStart && !m_isAtFullBandwidth) checkIfFullBandwidthReached();
    maybeExitStartupOrDrain(eventTime);
    maybeEnterOrExitProbeRtt(eventTime, isRoundStart, minRttExpired);

    const uint64_t bytesAcked = m_sampler.totalBytesAcked() - before;
    calculatePacingRate();
    calculateCongestionWindow(bytesAcked, excess);
    calculateRecoveryWindow(bytesAcked, bytesLost);
    m_calculatedBandWidth = m_pacingRate / 8;
    if (m_unackedPackets != nullptr) m_sampler.removeObsoletePackets(m_unackedPackets->leastUnacked());
}

bool HluBbrSender::updateRoundTripCounter(uint64_t lastAcked) {
    if (m_currentRoundTripEnd >= lastAcked) return false;
    ++m_roundTripCount;
    m_currentRoundTripEnd = m_lastSentPacket;
    return true;
}

bool HluBbrSender::updateBandwidthAndMinRtt(HluTime eventTime, const HluPacketList& acked, int64_t& sendRate) {
    HluTimeDelta sampleMinRtt = kHluInfinite;
    for (const auto& [pn, size] : acked) {
        (void)size;
        HluBandwidthSample s = m_sampler.onPacketAcknowledged(eventTime, pn, sendRate);
        m_lastSampleIsAppLimited = s.isAppLimited;
        if (!s.isAppLimited) m_hasNonAppLimitedSample = true;
        if (s.rtt != 0) sampleMinRtt = std::min(sampleMinRtt, s.rtt);
        if (!s.isAppLimited || s.bandwidth > bandwidthEstimate()) m_maxBandwidth.update(s.bandwidth, m_roundTripCount);
    }
    if (sampleMinRtt == kHluInfinite) return false;
    m_minRttSinceLastProbeRtt = std::min(m_minRttSinceLastProbeRtt, sampleMinRtt);

    bool expired = false;
    bool take = false;
    if (m_minRtt == 0) {
        take = true;
    } else if (eventTime > m_minRttTimestamp + kMinRttExpiry) {
        bool extend = (m_probeRttDisabledIfAppLimited && m_appLimitedSinceLastProbeRtt) ||
                      (m_probeRttSkippedIfSimilarRtt && m_appLimitedSinceLastProbeRtt &&
                       std::llround(static_cast<double>(m_minRtt) * 1.125) >= m_minRttSinceLastProbeRtt);
        if (extend) {
            m_minRttTimestamp = eventTime;
            m_minRttSinceLastProbeRtt = kHluInfinite;
            m_appLimitedSinceLastProbeRtt = false;
            return false;
        }
        take = true;
        expired = true;
    } else if (sampleMinRtt / 1000 < m_minRtt / 1000) {
        take = true;
    }
    if (!take) return false;
    m_minRtt = sampleMinRtt;
    m_minRttTimestamp = eventTime;
    m_minRttSinceLastProbeRtt = kHluInfinite;
    m_appLimitedSinceLastProbeRtt = false;
    return expired;
}

void HluBbrSender::updateRecoveryState(uint64_t lastAcked, bool hasLosses, bool isRoundStart) {
    if (hasLosses) m_endRecoveryAt = m_lastSentPacket;
    switch (m_recoveryState) {
        case NOT_IN_RECOVERY:
            if (hasLosses) {
                m_recoveryState = CONSERVATION;
                m_recoveryWindow = 0;
                m_currentRoundTripEnd = m_lastSentPacket;
            }
            break;
        case CONSERVATION:
            if (isRoundStart) m_recoveryState = GROWTH;
            [[fallthrough]];
        case GROWTH:
            if (!hasLosses && lastAcked > m_endRecoveryAt) {
                m_recoveryState = NOT_IN_RECOVERY;
                m_isAppLimitedRecovery = false;
            }
            break;
        default:
            break;
    }
    if (m_recoveryState != NOT_IN_RECOVERY && m_isAppLimitedRecovery) m_sampler.onAppLimited();
}

uint64_t HluBbrSender::updateAckAggregationBytes(HluTime eventTime, uint64_t ackedBytes) {
    HluTimeDelta span = std::max<HluTimeDelta>(0, eventTime - m_aggregationEpochStartTime);
    uint64_t expected = static_cast<uint64_t>(span) *
                        static_cast<uint64_t>(std::max<HluBandwidth>(0, bandwidthEstimate()) / 8) / 1000000;
    if (m_aggregationEpochBytes <= expected) {
        m_aggregationEpochBytes = ackedBytes;
        m_aggregationEpochStartTime = eventTime;
        return 0;
    }
    m_aggregationEpochBytes += ackedBytes;
    uint64_t excess = m_aggregationEpochBytes - expected;
    m_maxAckHeight.update(excess, m_roundTripCount);
    return excess;
}

void HluBbrSender::updateGainCyclePhase(HluTime eventTime, uint64_t priorInFlight, bool hasLosses) {
    const uint64_t inFlight = bytesInFlight();
    bool advance = eventTime - m_lastCycleStart > getMinRtt();
    if (m_pacingGain > 1.0f && !hasLosses && priorInFlight < getTargetCongestionWindow(m_pacingGain)) advance = false;
    if (m_pacingGain < 1.0f && inFlight <= getTargetCongestionWindow(1.0f)) advance = true;
    if (!advance) return;
    m_cycleCurrentOffset = (m_cycleCurrentOffset + 1) % 8;
    m_lastCycleStart = eventTime;
    if (m_drainToTarget && m_cycleCurrentOffset >= 2 && m_pacingGain < 1.0f &&
        inFlight > getTargetCongestionWindow(1.0f))
        return;
    m_pacingGain = kPacingGain[m_cycleCurrentOffset];
}

void HluBbrSender::checkIfFullBandwidthReached() {
    if (m_lastSampleIsAppLimited) return;
    HluBandwidth target = roundNonNegative(static_cast<double>(m_bandwidthAtLastRound) * 1.25);
    if (bandwidthEstimate() >= target) {
        m_bandwidthAtLastRound = bandwidthEstimate();
        m_roundsWithoutBandwidthGain = 0;
        if (m_expireAckAggregationInStartup) m_maxAckHeight.reset(0, m_roundTripCount);
        return;
    }
    ++m_roundsWithoutBandwidthGain;
    if (m_roundsWithoutBandwidthGain >= m_numStartupRtts || (m_exitStartupOnLoss && inRecovery()))
        m_isAtFullBandwidth = true;
}

void HluBbrSender::enterStartupMode() {
    m_mode = STARTUP;
    m_pacingGain = m_highGain;
    m_congestionWindowGain = m_highCwndGain;
}

void HluBbrSender::enterProbeBandwidthMode(HluTime now) {
    m_mode = PROBE_BW;
    m_congestionWindowGain = m_congestionWindowGainConstant;
    // Start anywhere in the cycle but at the draining phase.
    uint32_t r = static_cast<uint32_t>(std::rand()) % 7;
    m_cycleCurrentOffset = r > 0 ? r + 1 : 0;
    m_lastCycleStart = now;
    m_pacingGain = kPacingGain[m_cycleCurrentOffset];
}

void HluBbrSender::maybeExitStartupOrDrain(HluTime eventTime) {
    if (m_mode == STARTUP && m_isAtFullBandwidth) {
        m_mode = DRAIN;
        m_pacingGain = m_drainGain;
        m_congestionWindowGain = m_highCwndGain;
    }
    if (m_mode == DRAIN && bytesInFlight() <= getTargetCongestionWindow(1.0f)) enterProbeBandwidthMode(eventTime);
}

void HluBbrSender::maybeEnterOrExitProbeRtt(HluTime eventTime, bool isRoundStart, bool minRttExpired) {
    if (minRttExpired && !m_exitingQuiescence && m_mode != PROBE_RTT) {
        m_mode = PROBE_RTT;
        m_pacingGain = 1.0f;
        m_exitProbeRttAt = 0;
    }
    if (m_mode == PROBE_RTT) {
        m_sampler.onAppLimited();
        if (m_exitProbeRttAt == 0) {
            m_exitProbeRttAt = eventTime + kProbeRttTime;
            m_probeRttRoundPassed = false;
        } else {
            if (isRoundStart) m_probeRttRoundPassed = true;
            if (eventTime >= m_exitProbeRttAt && m_probeRttRoundPassed) {
                m_minRttTimestamp = eventTime;
                if (m_isAtFullBandwidth)
                    enterProbeBandwidthMode(eventTime);
                else
                    enterStartupMode();
            }
        }
    }
    m_exitingQuiescence = false;
}

void HluBbrSender::calculatePacingRate() {
    const HluBandwidth bw = bandwidthEstimate();
    if (bw == 0) return;
    const HluBandwidth target = roundNonNegative(static_cast<double>(bw) * m_pacingGain);
    if (m_isAtFullBandwidth) {
        m_pacingRate = target;
        return;
    }
    const HluTimeDelta statsMin = m_rttStats != nullptr ? m_rttStats->minRtt() : 0;
    if (m_pacingRate == 0 && statsMin != 0) {
        m_pacingRate =
            static_cast<HluBandwidth>(m_initialCongestionWindow * 1000000 / static_cast<uint64_t>(statsMin) * 8);
        return;
    }
    HluBandwidth rate;
    if (m_rttIncreased) {
        rate = roundNonNegative(static_cast<double>(bw) * 0.5);
    } else if (m_endRecoveryAt != 0 && m_slowerStartup && m_hasNonAppLimitedSample) {
        rate = roundNonNegative(static_cast<double>(bw) * 1.5);
    } else if (m_endRecoveryAt != 0 && m_startupRateReductionMultiplier != 0 && m_hasNonAppLimitedSample) {
        double cut = 1.0 - static_cast<double>(m_startupRateReductionMultiplier) *
                               static_cast<double>(m_startupBytesLost) / static_cast<double>(m_congestionWindow);
        rate = std::max(roundNonNegative(static_cast<double>(target) * cut),
                        roundNonNegative(static_cast<double>(bw) * 1.25));
    } else if (m_roundTripCount < 3 || getMinRtt() <= 100) {
        rate = std::max(m_pacingRate, target);
    } else {
        rate = roundNonNegative(static_cast<double>(bw) * 1.5);
    }
    m_pacingRate = std::max<HluBandwidth>(0, rate);
}

void HluBbrSender::calculateCongestionWindow(uint64_t bytesAcked, uint64_t excess) {
    if (m_mode == PROBE_RTT) return;
    uint64_t target = getTargetCongestionWindow(m_congestionWindowGain);
    if (m_isAtFullBandwidth)
        target += m_maxAckHeight.getBest();
    else if (m_enableAckAggregationDuringStartup)
        target += excess;
    if (m_isAtFullBandwidth) {
        m_congestionWindow = std::min(target, m_congestionWindow + bytesAcked);
    } else if (!inRecovery() &&
               (m_congestionWindow < target || m_sampler.totalBytesAcked() < m_initialCongestionWindow)) {
        m_congestionWindow += bytesAcked;
    }
    m_congestionWindow = std::clamp(m_congestionWindow, m_minCongestionWindow, m_maxCongestionWindow);
}

void HluBbrSender::calculateRecoveryWindow(uint64_t bytesAcked, uint64_t bytesLost) {
    if (m_rateBasedStartup && m_mode == STARTUP) return;
    if (m_recoveryState == NOT_IN_RECOVERY) return;
    const uint64_t inFlight = bytesInFlight();
    if (m_recoveryWindow == 0) {
        m_recoveryWindow = std::max(m_minCongestionWindow, inFlight + bytesAcked);
        return;
    }
    uint64_t w = m_recoveryWindow >= bytesLost ? m_recoveryWindow - bytesLost : kHluMaxSegmentSize;
    if (m_recoveryState == GROWTH) w += bytesAcked;
    w = std::max(w, inFlight + bytesAcked);
    m_recoveryWindow = std::max(w, m_minCongestionWindow);
}

}  // namespace HluBwe
