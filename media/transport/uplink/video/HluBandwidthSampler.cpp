#include "media/transport/uplink/video/HluBandwidthSampler.h"

#include <algorithm>

namespace HluBwe {
namespace {
// A bytes-per-second figure that large comes from a broken interval; it
// counts as no rate rather than overflowing into bits.
HluBandwidth bitsPerSecond(uint64_t bytesPerSecond) {
    if ((bytesPerSecond & (uint64_t{1} << 60)) != 0) return 0;
    return static_cast<HluBandwidth>(bytesPerSecond * 8);
}
}  // namespace

void HluBandwidthSampler::onPacketSent(HluTime sentTime, uint64_t packetNumber, uint64_t bytes, uint64_t bytesInFlight,
                                       HasRetransmittableData hasRetransmittableData) {
    m_lastSentPacket = packetNumber;
    if (hasRetransmittableData != HAS_RETRANSMITTABLE_DATA) return;
    m_totalBytesSent += bytes;
    if (bytesInFlight == 0) {
        // Nothing outstanding: the interval of this packet starts now.
        m_lastAckedPacketAckTime = sentTime;
        m_totalBytesSentAtLastAckedPacket = m_totalBytesSent;
        m_lastAckedPacketSentTime = sentTime;
    }
    ConnectionStateOnSentPacket s;
    s.sentTime = sentTime;
    s.size = bytes;
    s.totalBytesSent = m_totalBytesSent;
    s.totalBytesSentAtLastAckedPacket = m_totalBytesSentAtLastAckedPacket;
    s.lastAckedPacketSentTime = m_lastAckedPacketSentTime;
    s.lastAckedPacketAckTime = m_lastAckedPacketAckTime;
    s.totalBytesAckedAtLastAckedPacket = m_totalBytesAcked;
    s.isAppLimited = m_isAppLimited;
    m_connectionStates.emplace(packetNumber, s);
}

HluBandwidthSample HluBandwidthSampler::onPacketAcknowledged(HluTime ackTime, uint64_t packetNumber,
                                                             int64_t& sendRate) {
    ConnectionStateOnSentPacket* found = m_connectionStates.getEntry(packetNumber);
    if (found == nullptr) return {};
    const ConnectionStateOnSentPacket s = *found;
    m_connectionStates.remove(packetNumber);

    m_totalBytesAcked += s.size;
    m_totalBytesSentAtLastAckedPacket = s.totalBytesSent;
    m_lastAckedPacketSentTime = s.sentTime;
    m_lastAckedPacketAckTime = ackTime;
    if (m_isAppLimited && m_endOfAppLimitedPhase < packetNumber) m_isAppLimited = false;

    if (s.lastAckedPacketSentTime == 0) return {};
    HluBandwidth sendRateBits = kHluInfinite;
    if (s.sentTime > s.lastAckedPacketSentTime) {
        uint64_t perSecond = (s.totalBytesSent - s.totalBytesSentAtLastAckedPacket) * 1000000 /
                             static_cast<uint64_t>(s.sentTime - s.lastAckedPacketSentTime);
        sendRate = static_cast<int64_t>(perSecond);
        sendRateBits = bitsPerSecond(perSecond);
    }
    if (s.lastAckedPacketAckTime >= ackTime) return {};
    uint64_t ackPerSecond = (m_totalBytesAcked - s.totalBytesAckedAtLastAckedPacket) * 1000000 /
                            static_cast<uint64_t>(ackTime - s.lastAckedPacketAckTime);
    HluBandwidthSample sample;
    sample.bandwidth = std::min(sendRateBits, bitsPerSecond(ackPerSecond));
    sample.rtt = ackTime - s.sentTime;
    sample.isAppLimited = s.isAppLimited;
    return sample;
}

void HluBandwidthSampler::onPacketLost(uint64_t packetNumber) { m_connectionStates.remove(packetNumber); }

void HluBandwidthSampler::onAppLimited() {
    m_isAppLimited = true;
    m_endOfAppLimitedPhase = m_lastSentPacket;
}

void HluBandwidthSampler::removeObsoletePackets(uint64_t leastUnacked) {
    while (!m_connectionStates.empty() && m_connectionStates.firstPacket() < leastUnacked)
        m_connectionStates.remove(m_connectionStates.firstPacket());
}

void HluBandwidthSampler::reset() {
    m_totalBytesSent = m_totalBytesAcked = m_totalBytesSentAtLastAckedPacket = 0;
    m_lastAckedPacketSentTime = m_lastAckedPacketAckTime = 0;
    m_lastSentPacket = 0;
    m_isAppLimited = false;
    m_endOfAppLimitedPhase = 0;
    m_connectionStates.clear();
}

}  // namespace HluBwe
