#include "media/transport/downlink/video/DownlinkSeqInfo.h"

#include "media/transport/common/log/Logger.h"

void DownlinkSeqInfo::markSendResendReqStamp(uint32_t seq, uint32_t stamp) {
    std::lock_guard<std::recursive_mutex> g(m_reqLock);
    uint64_t k = key(seq, stamp);
    bool inserted = m_reqStash.emplace(m_resendReqStamps, k, 0u);
    ++m_resendReqStamps.find(k)->second;
    if (inserted && m_resendReqStamps.size() > kMaxEntries)
        m_reqStash.erase(m_resendReqStamps, m_resendReqStamps.begin());
}

uint32_t DownlinkSeqInfo::checkPacketStamp(uint32_t seq, uint32_t stamp, uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_reqLock);
    auto it = m_resendReqStamps.find(key(seq, stamp));
    if (it == m_resendReqStamps.end()) return kNoMatch;
    if (it->second <= 1)
        m_reqStash.erase(m_resendReqStamps, it);
    else
        --it->second;
    return now - stamp;
}

void DownlinkSeqInfo::markFastAccessStamp(uint32_t seq, uint32_t stamp) {
    std::lock_guard<std::recursive_mutex> g(m_fastLock);
    auto [it, inserted] = m_fastAccessStamps.try_emplace(seq, stamp);
    if (!inserted) {
        Logger::m_instance.logger(2, "%s !!!bug in func %s", "[VDLRS]", "markFastAccessStamp");
        return;
    }
    if (m_fastAccessStamps.size() > kMaxEntries) m_fastAccessStamps.erase(m_fastAccessStamps.begin());
}

uint32_t DownlinkSeqInfo::checkFastAccessStamp(uint32_t seq, uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_fastLock);
    auto it = m_fastAccessStamps.find(seq);
    if (it == m_fastAccessStamps.end()) return kNoMatch;
    uint32_t stamp = it->second;
    m_fastAccessStamps.erase(it);
    return now - stamp;
}

void DownlinkSeqInfo::deleteTimeoutInfo(uint32_t seq) {
    std::lock_guard<std::recursive_mutex> g(m_reqLock);
    auto it = m_resendReqStamps.begin();
    while (it != m_resendReqStamps.end() && static_cast<uint32_t>(it->first >> 32) <= seq)
        it = m_reqStash.erase(m_resendReqStamps, it);
}

void DownlinkSeqInfo::clearFastAccessInfo() {
    std::lock_guard<std::recursive_mutex> g(m_fastLock);
    m_fastAccessStamps.clear();
}

void DownlinkSeqInfo::reset() {
    {
        std::lock_guard<std::recursive_mutex> g(m_reqLock);
        m_reqStash.clear(m_resendReqStamps);
    }
    clearFastAccessInfo();
}

size_t DownlinkSeqInfo::requestKeys() {
    std::lock_guard<std::recursive_mutex> g(m_reqLock);
    return m_resendReqStamps.size();
}

size_t DownlinkSeqInfo::fastAccessEntries() {
    std::lock_guard<std::recursive_mutex> g(m_fastLock);
    return m_fastAccessStamps.size();
}

void DownlinkSeqInfo::fillSpares() {
    std::lock_guard<std::recursive_mutex> g(m_reqLock);
    m_reqStash.fill();
}
