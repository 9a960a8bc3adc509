#include "media/transport/uplink/video/VideoFixedTimeSendPolicy.h"

#include <cmath>

#include "media/transport/uplink/video/VideoRSFECSender.h"
#include "media/transport/uplink/video/VideoSender.h"
#include "media/transport/uplink/video/VideoUploadSmoother.h"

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
    if (std::fabs(m_lastSendStamp) >= 1e-8 && interval > static_cast<double>(now) - m_lastSendStamp) return;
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
            m_lastSendStamp = std::fabs(m_lastSendStamp) < 1e-8 ? now : m_lastSendStamp + interval;
        }
    }
    checkSendInterval(now);
}
