#include "media/transport/uplink/video/VideoRSFECProducer.h"

#include <algorithm>

#include "media/transport/common/erasure/Cauchy256.h"
#include "media/transport/common/log/Logger.h"

namespace {
const char* const kTag = "[VULFEC]";
}

void VideoRSFECProducer::addPacket(uint32_t seq, const char* bytes, uint16_t length, RsFecDataOut& out, uint32_t now) {
    (void)out;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (m_lastSeq != 0 && seq != m_lastSeq + 2 && seq != m_lastSeq + 1002) {
        Logger::m_instance.logger(2, "%s fec bad lastSeq: %u seq:%u", kTag, m_lastSeq, seq);
        m_sourcePackets.clear();
    }
    m_lastSeq = seq;
    if (m_sourcePackets.empty()) m_groupStartStamp = now;
    m_sourcePackets.try_emplace(seq, bytes, length);
}

void VideoRSFECProducer::tryEncoder(RsFecDataOut& out, uint32_t now, int m) {
    (void)now;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    int k = static_cast<int>(m_sourcePackets.size());
    // An empty group (possible after a dropped one) has nothing to protect.
    if (k == 0 || m <= 0 || k + m >= 256) {
        m_sourcePackets.clear();
        return;
    }
    size_t len = 0;
    for (const auto& [seq, b] : m_sourcePackets) len = std::max(len, b.size());
    len = (len + 7) / 8 * 8;
    if (len == 0) len = 8;
    const uint8_t* ptrs[255];
    int i = 0;
    for (auto& [seq, b] : m_sourcePackets) {
        b.resize(len, '\0');
        ptrs[i++] = reinterpret_cast<const uint8_t*>(b.data());
    }
    m_parity.assign(static_cast<size_t>(m) * len, '\0');
    if (cauchy_256_encode(k, m, ptrs, m_parity.data(), static_cast<int>(len)) != 0) {
        Logger::m_instance.logger(2, "%s fec encode failed", kTag);
        return;
    }
    for (int r = 0; r < m; ++r) out.blocks.emplace_back(m_parity.data() + static_cast<size_t>(r) * len, len);
    out.firstSeq = m_sourcePackets.begin()->first;
    out.oriBlkCnt = static_cast<uint8_t>(k);
    out.rddBlkCnt = static_cast<uint8_t>(m);
    m_sourcePackets.clear();
}

bool VideoRSFECProducer::isEncodeTimeout(uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return now - m_groupStartStamp >= m_encodeTimeout;
}

uint32_t VideoRSFECProducer::getVideoPacketsSize() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return static_cast<uint32_t>(m_sourcePackets.size());
}

void VideoRSFECProducer::clearSourcePacket() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_sourcePackets.clear();
}

void VideoRSFECProducer::reset() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_lastSeq = 0;
    m_groupStartStamp = 0;
    m_encodeTimeout = 1000;
    m_sourcePackets.clear();
}

void VideoRSFECProducer::setTimeout(uint32_t ms) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_encodeTimeout = ms;
    Logger::m_instance.logger(2, "%s fec config timeout %u", kTag, ms);
}
