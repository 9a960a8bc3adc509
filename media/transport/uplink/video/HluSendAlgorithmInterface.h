#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media/transport/uplink/video/HluBweTypes.h"

namespace HluBwe {

class RttStats;
class HluUnackedPacketMap;

// The congestion controller the bandwidth manager drives in the BBR mode.
class HluSendAlgorithmInterface {
public:
    // A BBR sender over the given statistics and sent-packet map with an
    // initial congestion window in packets.
    static std::unique_ptr<HluSendAlgorithmInterface> create(const RttStats* rttStats,
                                                             const HluUnackedPacketMap* unackedPackets,
                                                             unsigned long long initialCongestionWindow);

    virtual ~HluSendAlgorithmInterface() = default;
    virtual void reset() = 0;
    virtual void setNumEmulatedConnections(int n) { (void)n; }
    virtual void onCongestionEvent(bool rttUpdated, uint64_t priorInFlight, HluTime eventTime,
                                   const HluPacketList& acked, const HluPacketList& lost, int64_t& sendRate) = 0;
    virtual bool onPacketSent(HluTime sentTime, uint64_t bytesInFlight, uint64_t packetNumber, uint64_t bytes,
                              HasRetransmittableData hasRetransmittableData) = 0;
    virtual void onRetransmissionTimeout(bool packetsRetransmitted) { (void)packetsRetransmitted; }
    virtual void onConnectionMigration() {}
    virtual HluTimeDelta timeUntilSend(HluTime now, uint64_t bytesInFlight) = 0;
    virtual HluBandwidth pacingRate(uint64_t bytesInFlight) const = 0;
    virtual HluBandwidth bandwidthEstimate() const = 0;
    virtual uint64_t getCongestionWindow() const = 0;
    virtual bool inSlowStart() const = 0;
    virtual bool inRecovery() const = 0;
    virtual uint64_t getSlowStartThreshold() const = 0;
    virtual std::string getDebugState() const = 0;
    virtual void onApplicationLimited(uint64_t bytesInFlight) = 0;
    virtual HluTimeDelta getMinRtt() const = 0;
    virtual int64_t getCalculateBandWidth() const = 0;
};

}  // namespace HluBwe
