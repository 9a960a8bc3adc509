#include "media/transport/uplink/video/RttStats.h"

#include <cmath>
#include <cstdlib>

namespace HluBwe {

void RttStats::updateRtt(HluTimeDelta sendDelta, HluTimeDelta ackDelay, HluTime now) {
    (void)now;
    if (sendDelta == kHluInfinite || sendDelta <= 0) return;
    if (m_minRtt == 0 || m_minRtt > sendDelta) m_minRtt = sendDelta;
    m_previousSrtt = m_smoothedRtt;
    HluTimeDelta sample = ackDelay < sendDelta ? sendDelta - ackDelay : sendDelta;
    m_latestRtt = sample;
    if (m_smoothedRtt == 0) {
        m_smoothedRtt = sample;
        m_meanDeviation = sample / 2;
        return;
    }
    float dev =
        0.75f * static_cast<float>(m_meanDeviation) + 0.25f * static_cast<float>(std::llabs(m_smoothedRtt - sample));
    m_meanDeviation = static_cast<HluTimeDelta>(dev);
    m_smoothedRtt =
        std::llround(0.875 * static_cast<double>(m_smoothedRtt)) + std::llround(0.125 * static_cast<double>(sample));
}

}  // namespace HluBwe
