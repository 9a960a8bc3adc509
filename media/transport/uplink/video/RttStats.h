#pragma once

#include "media/transport/uplink/video/HluBweTypes.h"

namespace HluBwe {

// Round-trip statistics of the BBR mode, in microseconds.
class RttStats {
public:
    void updateRtt(HluTimeDelta sendDelta, HluTimeDelta ackDelay, HluTime now);

    HluTimeDelta latestRtt() const { return m_latestRtt; }
    HluTimeDelta minRtt() const { return m_minRtt; }
    HluTimeDelta smoothedRtt() const { return m_smoothedRtt; }
    HluTimeDelta previousSrtt() const { return m_previousSrtt; }
    HluTimeDelta meanDeviation() const { return m_meanDeviation; }
    HluTimeDelta initialRtt() const { return m_initialRtt; }

private:
    HluTimeDelta m_latestRtt = 0;
    HluTimeDelta m_minRtt = 0;
    HluTimeDelta m_smoothedRtt = 0;
    HluTimeDelta m_previousSrtt = 0;
    HluTimeDelta m_meanDeviation = 0;
    HluTimeDelta m_initialRtt = 100000;
};

}  // namespace HluBwe
