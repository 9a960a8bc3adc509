#pragma once

#include <atomic>
#include <cstdint>

#include "media/transport/common/tools/ActiveUploadResend.h"

class AudioPublishModule;

// Smoothed RTT, its variance and the two resend time-outs of the audio
// uplink (the first resend and every later one). No lock of its own: the
// resender calls it under its mutex; the getters are single-word reads.
class AudioULRTOCalculator {
public:
    explicit AudioULRTOCalculator(AudioPublishModule* owner);

    void resetUplinkRTOCalculator();
    void recvAck(uint32_t rtt, uint32_t now, bool fecEnabled);

    uint32_t getSmoothRtt() const { return m_srtt; }
    uint32_t getSmoothRttVar() const { return m_rttVar; }
    uint32_t getFirstUplinkRto() const { return m_firstRto; }
    uint32_t getUplinkRto() const { return m_nextRto; }
    // The variance term c x var, clamped to [var + 10, var + 600].
    uint32_t calculateRttVariance(double coefficient) const;

private:
    AudioPublishModule* m_owner;
    ActiveUploadResend m_activeResend{100, 300};
    // Written under the resender's mutex, read without it (the FEC queue).
    std::atomic<uint32_t> m_srtt{0};
    std::atomic<uint32_t> m_rttVar{10};
    std::atomic<uint32_t> m_firstRto{150};
    std::atomic<uint32_t> m_nextRto{150};
    uint32_t m_lastFirstRto = 0;
    uint32_t m_lastNextRto = 0;
};
