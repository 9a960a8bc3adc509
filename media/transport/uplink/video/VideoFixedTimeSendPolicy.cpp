#include "media/transport/uplink/video/VideoFixedTimeSendPolicy.h"

#include <cmath>

#include "media/transport/uplink/video/VideoRSFECSender.h"
#include "media/transport/uplink/video/VideoSender.h"
#include "media/transport/uplink/video/VideoUploadSmoother.h"

namespace {
constexpr double kTickSpan = 4294967296.0;
}  // namespace

void VideoFixedTimeSendPolicy::doSendVideoPacket(uint32_t now) {
    doFixedTimeSendNormalPacket(now);
    doSendResendAndFecPacket(now);
}

void VideoFixedTimeSendPolicy::doFixedTimeSendNormalPacket(uint32_t now) {
    uint32_t sent = 0;
    while (!m_uploadList.empty() && sent < kMaxNormalPerStep) {
        VideoUpPacket* p = m_uploadList.front();
        if (p->plannedSendStamp != 0 && video_uplink::isAfter(p->plannedSendStamp, now)) break;
        m_uploadList.pop_front();
        m_sender->sendStreamData(p, now);
        ++sent;
    }
}

void VideoFixedTimeSendPolicy::doSendResendAndFecPacket(uint32_t now) {
    double interval = 0, count = 0;
    m_smoother->getVideoSendPara(interval, count);
    // The stamps live on the 32-bit millisecond tick: the time since the last
    // paced send is taken modulo 2^32 so the pacing goes on across its wrap.
    if (std::fabs(m_lastSendStamp) >= 1e-8 &&
        interval > std::remainder(static_cast<double>(now) - m_lastSendStamp, kTickSpan))
        return;
    double budget = m_pacingCarry + count;
    uint32_t n = static_cast<uint32_t>(budget);
    m_pacingCarry = budget - n;
    if (n == 0) {
        m_pacingCarry = 0;
        m_lastSendStamp = 0;
    } else {
        uint32_t sent = 0;
        VideoRSFECSender* fec = m_sender->getVideoRSFECSender();
        while (sent < n) {
            if (fec->sendPendingRSFECPacket(now) || sendActiveResend(now))
                ++sent;
            else
                break;
        }
        if (sent == 0) {
            m_pacingCarry = 0;
            m_lastSendStamp = 0;
        } else {
            m_lastSendStamp =
                std::fabs(m_lastSendStamp) < 1e-8 ? now : std::fmod(m_lastSendStamp + interval, kTickSpan);
        }
    }
    checkSendInterval(now);
}
