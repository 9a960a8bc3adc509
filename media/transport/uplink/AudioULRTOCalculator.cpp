#include "media/transport/uplink/AudioULRTOCalculator.h"

#include "media/transport/uplink/common/UplinkSupport.h"

AudioULRTOCalculator::AudioULRTOCalculator(AudioPublishModule* owner) : m_owner(owner) {}

void AudioULRTOCalculator::resetUplinkRTOCalculator() {
    m_activeResend.resetResendInfo();
    m_srtt = 0;
    m_rttVar = 10;
    m_firstRto = m_nextRto = 150;
    m_lastFirstRto = m_lastNextRto = 150;
}

uint32_t AudioULRTOCalculator::calculateRttVariance(double coefficient) const {
    uint32_t var = m_rttVar;
    uint32_t term = static_cast<uint32_t>(coefficient * var);
    if (term < var + 10) term = var + 10;
    if (term > var + 600) term = var + 600;
    return term;
}

void AudioULRTOCalculator::recvAck(uint32_t rtt, uint32_t now, bool fecEnabled) {
    if (m_srtt == 0) {
        m_srtt = rtt;
        m_rttVar = rtt / 2;
    } else {
        uint32_t srtt = m_srtt, var = m_rttVar;
        uint32_t diff = rtt > srtt ? rtt - srtt : srtt - rtt;
        UserInfo* u = UserInfo::instance();
        if (u != nullptr && u->isEnableLowLatency()) {
            m_srtt = (rtt + 4 * srtt) / 5;
            m_rttVar = (diff + 4 * var) / 5;
        } else {
            m_srtt = (rtt + 7 * srtt) >> 3;
            m_rttVar = (diff + 7 * var) >> 3;
        }
    }

    double first = 0, next = 0;
    if (AudioProxyConfig* a = uplink::audioProxyConfig()) {
        first = a->getFirstUplinkRtoPara();
        next = a->getNextUplinkRtoPara();
    }
    uint32_t lossRun = 0;
    if (AudioStatics* s = handle_support::audioStatics())
        if (AudioULLossAnalyzer* l = s->getAudioULLossAnalyzer()) lossRun = l->getMaxContLoss1Min(now);
    if (lossRun == 0 || (lossRun == 1 && fecEnabled)) {
        first = 4.0;
        next = 2.0;
    }

    if (m_srtt == 0) {
        m_firstRto = m_nextRto = 150;
    } else {
        m_firstRto = m_srtt + calculateRttVariance(first);
        m_nextRto = m_srtt + calculateRttVariance(next);
    }
    m_activeResend.onRecvRto(m_firstRto, m_nextRto);
    m_lastFirstRto = m_firstRto;
    m_lastNextRto = m_nextRto;

    uint32_t r = m_activeResend.calcFirstRto(m_rttVar, m_srtt, first, 0xFFFFFFFFu);
    if (r != 0xFFFFFFFFu && r < m_firstRto.load()) m_firstRto = r;
    r = m_activeResend.calcNextRto(m_rttVar, m_srtt, next, 0xFFFFFFFFu);
    if (r != 0xFFFFFFFFu && r < m_nextRto.load()) m_nextRto = r;
}
