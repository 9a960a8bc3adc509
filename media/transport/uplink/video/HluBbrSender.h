#pragma once

#include <cstdint>
#include <string>

#include "media/transport/uplink/video/HluBandwidthSampler.h"
#include "media/transport/uplink/video/HluSendAlgorithmInterface.h"
#include "media/transport/uplink/video/WindowedFilter.h"

namespace HluBwe {

// The gain cycle of PROBE_BW.
extern const float kPacingGain[8];
constexpr HluTimeDelta kMinRttExpiry = 10000000;
constexpr HluTimeDelta kProbeRttTime = 200000;

// BBR congestion control over the sent-packet map: estimates the bottleneck
// bandwidth (windowed maximum of delivery-rate samples over ten round trips)
// and the minimum RTT, and runs STARTUP, DRAIN, PROBE_BW and PROBE_RTT with
// their pacing gains. Nothing in this uplink paces by its pacing rate or
// window; the bandwidth manager reads the estimate. No lock of its own: the
// manager serialises every call.
class HluBbrSender : public HluSendAlgorithmInterface {
public:
    enum Mode : uint32_t { STARTUP = 0, DRAIN = 1, PROBE_BW = 2, PROBE_RTT = 3 };
    enum RecoveryState : uint32_t { NOT_IN_RECOVERY = 0, CONSERVATION = 1, GROWTH = 2 };

    HluBbrSender(const RttStats* rttStats, const HluUnackedPacketMap* unackedPackets, uint64_t initialCwndPackets,
                 uint64_t maxCwndPackets);

    void reset() override;
    void onCongestionEvent(bool rttUpdated, uint64_t priorInFlight, HluTime eventTime, const HluPacketList& acked,
                           const HluPacketList& lost, int64_t& sendRate) override;
    bool onPacketSent(HluTime sentTime, uint64_t bytesInFlight, uint64_t packetNumber, uint64_t bytes,
                      HasRetransmittableData hasRetransmittableData) override;
    HluTimeDelta timeUntilSend(HluTime now, uint64_t bytesInFlight) override;
    HluBandwidth pacingRate(uint64_t bytesInFlight) const override;
    HluBandwidth bandwidthEstimate() const override { return m_maxBandwidth.getBest(); }
    uint64_t getCongestionWindow() const override;
    bool inSlowStart() const override { return m_mode == STARTUP; }
    bool inRecovery() const override { return m_recoveryState != NOT_IN_RECOVERY; }
    uint64_t getSlowStartThreshold() const override { return 0; }
    std::string getDebugState() const override;
    void onApplicationLimited(uint64_t bytesInFlight) override;
    HluTimeDelta getMinRtt() const override;
    int64_t getCalculateBandWidth() const override { return m_calculatedBandWidth; }

    Mode mode() const { return static_cast<Mode>(m_mode); }
    float pacingGain() const { return m_pacingGain; }
    float congestionWindowGain() const { return m_congestionWindowGain; }
    uint32_t cycleCurrentOffset() const { return m_cycleCurrentOffset; }
    bool isAtFullBandwidth() const { return m_isAtFullBandwidth; }
    uint64_t roundTripCount() const { return m_roundTripCount; }
    uint64_t roundsWithoutBandwidthGain() const { return m_roundsWithoutBandwidthGain; }
    uint64_t recoveryWindow() const { return m_recoveryWindow; }
    RecoveryState recoveryState() const { return static_cast<RecoveryState>(m_recoveryState); }
    const HluBandwidthSampler& sampler() const { return m_sampler; }
    // The window that holds bandwidth × minimum RTT scaled by gain.
    uint64_t getTargetCongestionWindow(float gain) const;

private:
    bool updateRoundTripCounter(uint64_t lastAcked);
    bool updateBandwidthAndMinRtt(HluTime eventTime, const HluPacketList& acked, int64_t& sendRate);
    void updateRecoveryState(uint64_t lastAcked, bool hasLosses, bool isRoundStart);
    uint64_t updateAckAggregationBytes(HluTime eventTime, uint64_t ackedBytes);
    void updateGainCyclePhase(HluTime eventTime, uint64_t priorInFlight, bool hasLosses);
    void checkIfFullBandwidthReached();
    void maybeExitStartupOrDrain(HluTime eventTime);
    void maybeEnterOrExitProbeRtt(HluTime eventTime, bool isRoundStart, bool minRttExpired);
    void enterStartupMode();
    void enterProbeBandwidthMode(HluTime now);
    void calculatePacingRate();
    void calculateCongestionWindow(uint64_t bytesAcked, uint64_t excess);
    void calculateRecoveryWindow(uint64_t bytesAcked, uint64_t bytesLost);
    uint64_t probeRttCongestionWindow() const;
    bool isPipeSufficientlyFull(uint64_t bytesInFlight) const;
    uint64_t bytesInFlight() const;

    const RttStats* m_rttStats;
    const HluUnackedPacketMap* m_unackedPackets;
    uint32_t m_mode = STARTUP;
    HluBandwidthSampler m_sampler;
    uint64_t m_roundTripCount = 0;
    uint64_t m_lastSentPacket = 0;
    uint64_t m_currentRoundTripEnd = 0;
    WindowedFilter<HluBandwidth> m_maxBandwidth{10, 0};
    WindowedFilter<uint64_t> m_maxAckHeight{10, 0};
    HluTime m_aggregationEpochStartTime = 0;
    uint64_t m_aggregationEpochBytes = 0;
    HluTimeDelta m_minRtt = 0;
    HluTime m_minRttTimestamp = 0;
    uint64_t m_congestionWindow;
    uint64_t m_initialCongestionWindow;
    uint64_t m_maxCongestionWindow;
    uint64_t m_minCongestionWindow = kHluMaxSegmentSize;
    float m_highGain = 2.773f;
    float m_highCwndGain = 2.773f;
    float m_drainGain = 1.0f / 2.773f;
    HluBandwidth m_pacingRate = 0;
    float m_pacingGain = 2.773f;
    float m_congestionWindowGain = 2.773f;
    float m_congestionWindowGainConstant = 2.0f;
    uint64_t m_numStartupRtts = 2;
    bool m_exitStartupOnLoss = true;
    uint32_t m_cycleCurrentOffset = 0;
    HluTime m_lastCycleStart = 0;
    bool m_isAtFullBandwidth = false;
    uint64_t m_roundsWithoutBandwidthGain = 0;
    HluBandwidth m_bandwidthAtLastRound = 0;
    bool m_exitingQuiescence = false;
    HluTime m_exitProbeRttAt = 0;
    bool m_probeRttRoundPassed = false;
    bool m_lastSampleIsAppLimited = false;
    bool m_hasNonAppLimitedSample = false;
    bool m_flexibleAppLimited = false;
    uint32_t m_recoveryState = NOT_IN_RECOVERY;
    uint64_t m_endRecoveryAt = 0;
    uint64_t m_recoveryWindow;
    bool m_isAppLimitedRecovery = false;
    bool m_slowerStartup = true;
    bool m_rateBasedStartup = true;
    uint8_t m_startupRateReductionMultiplier = 1;
    uint64_t m_startupBytesLost = 0;
    bool m_enableAckAggregationDuringStartup = true;
    bool m_expireAckAggregationInStartup = false;
    bool m_drainToTarget = true;
    bool m_probeRttBasedOnBdp = true;
    bool m_probeRttSkippedIfSimilarRtt = false;
    bool m_probeRttDisabledIfAppLimited = false;
    bool m_appLimitedSinceLastProbeRtt = false;
    HluTimeDelta m_minRttSinceLastProbeRtt = kHluInfinite;
    HluTimeDelta m_roundMinRtt = 0;
    HluTimeDelta m_lastRoundMinRtt = 0;
    bool m_rttIncreased = false;
    int64_t m_calculatedBandWidth = 0;
};

}  // namespace HluBwe
