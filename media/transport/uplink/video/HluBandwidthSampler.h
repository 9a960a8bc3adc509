#pragma once

#include <cstdint>

#include "media/transport/uplink/video/HluBweTypes.h"
#include "media/transport/uplink/video/HluPacketNumberIndexedQueue.h"

namespace HluBwe {

// One delivery-rate sample; all zero means no sample.
struct HluBandwidthSample {
    HluBandwidth bandwidth = 0;
    HluTimeDelta rtt = 0;
    bool isAppLimited = false;
};

// Remembers the connection's state when each packet was sent and turns the
// packet's acknowledgement into a bandwidth, an RTT and an
// application-limited flag.
class HluBandwidthSampler {
public:
    struct ConnectionStateOnSentPacket {
        HluTime sentTime = 0;
        uint64_t size = 0;
        uint64_t totalBytesSent = 0;
        uint64_t totalBytesSentAtLastAckedPacket = 0;
        HluTime lastAckedPacketSentTime = 0;
        HluTime lastAckedPacketAckTime = 0;
        uint64_t totalBytesAckedAtLastAckedPacket = 0;
        bool isAppLimited = false;
    };

    void onPacketSent(HluTime sentTime, uint64_t packetNumber, uint64_t bytes, uint64_t bytesInFlight,
                      HasRetransmittableData hasRetransmittableData);
    // sendRate (bytes per second) is written only when the packet's send
    // interval gives one.
    HluBandwidthSample onPacketAcknowledged(HluTime ackTime, uint64_t packetNumber, int64_t& sendRate);
    void onPacketLost(uint64_t packetNumber);
    void onAppLimited();
    void removeObsoletePackets(uint64_t leastUnacked);
    void reset();

    uint64_t totalBytesAcked() const { return m_totalBytesAcked; }
    uint64_t totalBytesSent() const { return m_totalBytesSent; }
    bool isAppLimited() const { return m_isAppLimited; }
    uint64_t endOfAppLimitedPhase() const { return m_endOfAppLimitedPhase; }
    const HluPacketNumberIndexedQueue<ConnectionStateOnSentPacket>& connectionStates() const {
        return m_connectionStates;
    }

private:
    uint64_t m_totalBytesSent = 0;
    uint64_t m_totalBytesAcked = 0;
    uint64_t m_totalBytesSentAtLastAckedPacket = 0;
    HluTime m_lastAckedPacketSentTime = 0;
    HluTime m_lastAckedPacketAckTime = 0;
    uint64_t m_lastSentPacket = 0;
    bool m_isAppLimited = false;
    uint64_t m_endOfAppLimitedPhase = 0;
    HluPacketNumberIndexedQueue<ConnectionStateOnSentPacket> m_connectionStates;
};

}  // namespace HluBwe
