#include "media/transport/uplink/AudioSenderRsFec.h"

#include <algorithm>

#include "media/transport/common/erasure/CalculateRedundancy.h"
#include "media/transport/common/erasure/Cauchy256.h"
#include "media/transport/uplink/AudioUploadPreparer.h"
#include "media/transport/uplink/AudioUploadResender.h"
#include "media/transport/uplink/AudioUploader.h"
#include "media/transport/uplink/common/UplinkSupport.h"

namespace {
const char* const kTag = "[audioRsFec]";

AudioULLossAnalyzer* lossAnalyzer() {
    AudioStatics* s = handle_support::audioStatics();
    return s != nullptr ? s->getAudioULLossAnalyzer() : nullptr;
}
}  // namespace

RsSenderFecQueue::RsSenderFecQueue(AudioUploader* owner) : m_owner(owner) {}

void RsSenderFecQueue::clearBlock() {
    m_block.clear();
    m_hasKey = false;
}

void RsSenderFecQueue::setParam(uint8_t enable, uint8_t m, uint32_t timeout, uint32_t lossOrN, bool lossModel,
                                uint32_t rttThreshold) {
    Logger::m_instance.logger(2, "%s SetParam enable:%u m:%u timeout:%u lossOrN:%u lossModel:%s rttThreshold %u", kTag,
                              enable, m, timeout, lossOrN, lossModel ? "ok" : "nok", rttThreshold);
    if (lossOrN > 80) {
        Logger::m_instance.logger(2, "%s rsfec RsSenderFecQueue SetParam bad loss %u", kTag, lossOrN);
        return;
    }
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    clearBlock();
    m_enable = enable;
    m_m = m;
    m_timeout = timeout;
    m_lossModel = lossModel;
    m_rttThreshold = rttThreshold;
    if (lossModel)
        m_loss = static_cast<uint8_t>(lossOrN);
    else
        m_n = lossOrN;
}

void RsSenderFecQueue::setParamWords(uint32_t mAndLoss, uint32_t mAndN, uint32_t rttThreshold) {
    if (mAndLoss == 0 && mAndN == 0) return;
    uint32_t p = mAndLoss != 0 ? mAndLoss : mAndN;
    setParam(p > 0xFFFFFFu ? 1 : 0, static_cast<uint8_t>(p >> 16), ((p >> 8) & 0xFF) * 10, p & 0xFF, mAndLoss != 0,
             rttThreshold);
}

bool RsSenderFecQueue::isNeedSendInactive() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return isEnable() && !m_block.empty() && m_hasKey;
}

size_t RsSenderFecQueue::blockSize() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_block.size();
}

void RsSenderFecQueue::addPacket(uint32_t seq, const char* data, uint16_t length, bool key, uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (!isEnable()) return;
    if (seq != m_lastSeq + 2) clearBlock();
    if (now - m_blockStart >= 6001 && !m_block.empty()) {
        clearBlock();
        Logger::m_instance.logger(2, "%s rsfec RsSenderFecQueue addPacket timeout %u %u %u, loss:%u m_n:%u", kTag, now,
                                  m_blockStart, now - m_blockStart, static_cast<uint32_t>(m_loss.load()), m_n);
    }
    if (m_block.empty()) m_blockStart = now;
    m_hasKey = m_hasKey || key;
    m_lastSeq = seq;
    m_block.emplace(seq, std::string(data, length));
}

uint32_t RsSenderFecQueue::getTimeoutThreshold() {
    uint32_t srtt = 0;
    if (m_owner != nullptr && m_owner->getAudioUploadResender() != nullptr)
        srtt = m_owner->getAudioUploadResender()->getSmoothRtt();
    return std::min(std::max(srtt, m_timeout), 200u);
}

uint32_t RsSenderFecQueue::getBlockSizeThreshold() {
    uint32_t duration = 0;
    if (m_owner != nullptr && m_owner->getAudioUploadPreparer() != nullptr) {
        AudioUploadPreparer* p = m_owner->getAudioUploadPreparer();
        duration = p->getFrameDuration() * p->getFramesPerPacket();
    }
    uint32_t q = duration != 0 ? getTimeoutThreshold() / duration : m_m.load();
    return std::min(std::max(q, static_cast<uint32_t>(m_m.load())), 5u);
}

uint32_t RsSenderFecQueue::getSeqDistance() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (m_block.size() < 2) return static_cast<uint32_t>(m_block.size());
    return ((m_block.rbegin()->first - m_block.begin()->first) >> 1) + 1;
}

uint32_t RsSenderFecQueue::getBlockBytes(bool noPrefix) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    size_t longest = 0;
    for (const auto& [seq, bytes] : m_block) longest = std::max(longest, bytes.size());
    uint32_t len = static_cast<uint32_t>(longest) + (noPrefix ? 0 : 4);
    len = (len + 7) & ~7u;
    return len & 0xFFFF;
}

uint32_t RsSenderFecQueue::getRedundantSizeThreshold(uint32_t now) {
    uint32_t maxRtt = 10, lossRun = 0;
    if (AudioULLossAnalyzer* l = lossAnalyzer()) {
        maxRtt = l->getMaxRtt1Min(now);
        lossRun = l->getMaxContLoss1Min(now);
    }
    uint32_t threshold = m_rttThreshold != 0 ? m_rttThreshold : 50;
    if (maxRtt < threshold) return lossRun < 2 ? 0 : std::min({lossRun, m_n, 4u});
    return lossRun < 2 ? 1 : std::min(m_n, 4u);
}

uint32_t RsSenderFecQueue::calcN(uint32_t k, uint32_t now) {
    uint32_t n;
    if (m_lossModel) {
        const uint8_t loss = m_loss.load();
        if (loss != m_redundancyLoss) {
            m_redundancyFor.fill(-1);
            m_redundancyLoss = loss;
        }
        int r = k < m_redundancyFor.size() ? m_redundancyFor[k] : -1;
        if (r < 0) {
            r = std::max(fecRedundancy::CalculateRedundancy(loss / 100.0, static_cast<int>(k), 1e-7), 0);
            if (k < m_redundancyFor.size()) m_redundancyFor[k] = r;
        }
        n = std::min(static_cast<uint32_t>(r), k);
    } else {
        uint32_t s = getBlockSizeThreshold();
        uint32_t r = getRedundantSizeThreshold(now);
        float ratio = s != 0 ? static_cast<float>(r) / static_cast<float>(s) : 0.0f;
        n = static_cast<uint32_t>(static_cast<float>(k) * ratio + 0.5f);
    }
    if (m_resendSeen && k < 10 && n < k) n = k;
    m_resendSeen = false;
    return n;
}

void RsSenderFecQueue::encode(RsFecOutput& out, uint32_t now, bool noPrefix) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (!isEnable() || m_block.empty()) return;
    uint32_t timeThreshold = getTimeoutThreshold();
    uint32_t sizeThreshold = getBlockSizeThreshold();
    if (!(now - m_blockStart >= timeThreshold || getSeqDistance() >= sizeThreshold)) return;

    uint32_t k = static_cast<uint32_t>(m_block.size());
    uint32_t blockLen = getBlockBytes(noPrefix);
    uint32_t n = calcN(k, now);
    if (n == 0 || k + n >= 256) {
        if (m_errorCount++ % 200 == 0)
            Logger::m_instance.logger(2, "%s rsfec RsSenderFecQueue encode bad m:%u,n:%u,blockbytes:%u,lossModel:%s",
                                      kTag, k, n, blockLen, m_lossModel ? "ok" : "nok");
        return;
    }

    std::vector<std::string> sources;
    sources.reserve(k);
    for (const auto& [seq, bytes] : m_block) {
        std::string b;
        b.reserve(blockLen);
        if (!noPrefix) {
            uint32_t len = static_cast<uint32_t>(bytes.size());
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(len >> (8 * i)));
        }
        b += bytes;
        b.resize(blockLen, '\0');
        sources.push_back(std::move(b));
    }
    std::vector<const uint8_t*> ptrs;
    for (const std::string& s : sources) ptrs.push_back(reinterpret_cast<const uint8_t*>(s.data()));
    std::string work(static_cast<size_t>(n) * blockLen, '\0');
    int rc = cauchy_256_encode(static_cast<int>(k), static_cast<int>(n), ptrs.data(), work.data(),
                               static_cast<int>(blockLen));
    if (rc != 0) {
        clearBlock();
        if (m_errorCount++ % 200 == 0)
            Logger::m_instance.logger(2, "%s cauchy_256_encode failed,m:%u,n:%u,blockBytes:%u", kTag, k, n, blockLen);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) out.packets.push_back(work.substr(static_cast<size_t>(i) * blockLen, blockLen));
    out.firstSeq = m_block.begin()->first;
    out.oriBlkCnt = static_cast<uint8_t>(k);
    out.rddBlkCnt = static_cast<uint8_t>(n);
    out.seqStep = 2;
    out.groupId = m_groupId++;
    clearBlock();
}

void RsSenderFecQueue::onAck(uint32_t ackSeq, uint32_t frameDuration) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (auto it = m_block.begin(); it != m_block.end() && it->first <= ackSeq;) {
        it = m_block.erase(it);
        m_blockStart += frameDuration;
    }
}

void RsSenderFecQueue::onResend(uint32_t seq) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (m_block.count(seq) != 0) m_resendSeen = true;
}

void RsSenderFecQueue::resetRsFecPackets() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    clearBlock();
}

void RsSenderFecQueue::resetRsFecSender(bool keepParams) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (!keepParams) {
        m_enable = 0;
        m_m = 0;
        m_loss = 0;
        m_timeout = m_n = 0;
        m_lossModel = false;
        m_rttThreshold = 50;
    }
    m_groupId = 0;
    m_lastSeq = 0;
    m_blockStart = 0;
    m_errorCount = 0;
    m_resendSeen = false;
    clearBlock();
}
