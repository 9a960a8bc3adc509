#include "media/transport/uplink/video/HluUnackedPacketMap.h"

#include "media/transport/common/log/Logger.h"

namespace HluBwe {
namespace {
// a comes after b, 32-bit wrap-aware.
bool serialAfter(uint32_t a, uint32_t b) {
    uint32_t d = a - b;
    return d >= 1 && d <= 0x7FFFFFFEu;
}
}  // namespace

std::atomic<uint32_t> HluUnackedPacketMap::s_numberingErrors{0};

void HluUnackedPacketMap::addSendPacket(uint64_t& packetNumber, uint32_t seq, uint32_t sendStamp, SendPacketType type,
                                        uint32_t size, uint32_t fecIndex, bool isFirstSend) {
    const uint64_t previous = m_lastAssignedNumber;
    packetNumber = m_lastAssignedNumber + 1;
    m_lastAssignedNumber = packetNumber;
    if (previous != m_largestSent) {
        // The numbering is out of step with the records: the number is
        // handed out, the packet is not recorded.
        uint32_t n = s_numberingErrors.fetch_add(1);
        if (n % 1000 == 0)
            Logger::m_instance.logger(4, "%s addSendPacket sendPacketNumber is error, %llu, %llu. count:%u",
                                      "[HluTrans]", static_cast<unsigned long long>(m_largestSent),
                                      static_cast<unsigned long long>(packetNumber), n);
        return;
    }

    if (m_transmissions.size() >= kTrimThreshold && (m_transmissions.front().acked || m_transmissions.front().lost))
        popFront();

    HluSendPacketNumberIndexTx& tx = m_seqIndex[seq];
    tx.stamps[sendStamp].push_back({type, packetNumber, fecIndex, false});
    if (isFirstSend) tx.seqSettled = false;

    HluTransmissionInfo info;
    info.packetNumber = packetNumber;
    info.seq = seq;
    info.sendStamp = sendStamp;
    info.type = type;
    info.size = size;
    info.fecIndex = fecIndex;
    info.inFlight = true;
    m_transmissions.push_back(info);
    m_bytesInFlight += size;
    m_largestSent = packetNumber;
}

HluTransmissionInfo* HluUnackedPacketMap::getHluTransmissionInfo(uint64_t packetNumber) {
    if (!inRange(packetNumber)) return nullptr;
    uint64_t off = packetNumber - m_leastUnacked;
    if (off >= m_transmissions.size()) return nullptr;
    return &m_transmissions[off];
}

const HluSendPacketNumberIndexTx* HluUnackedPacketMap::seqEntry(uint32_t seq) const {
    auto it = m_seqIndex.find(seq);
    return it != m_seqIndex.end() ? &it->second : nullptr;
}

void HluUnackedPacketMap::removeFromInFlight(HluTransmissionInfo& info) {
    if (!info.inFlight) return;
    info.inFlight = false;
    m_bytesInFlight = m_bytesInFlight >= info.size ? m_bytesInFlight - info.size : 0;
}

void HluUnackedPacketMap::popFront() {
    removeFromInFlight(m_transmissions.front());
    m_transmissions.pop_front();
    ++m_leastUnacked;
}

void HluUnackedPacketMap::updateAckedPacketInfo(HluPacketList& acked, bool& matched, uint64_t& packetNumber,
                                                uint32_t seq, uint32_t sendStamp, SendPacketType type,
                                                bool hasStatusFlags, uint8_t statusFlags, uint64_t statusMask,
                                                uint8_t statusStep, uint32_t indexToMatch, uint32_t fecBase,
                                                uint32_t& ackedCount) {
    packetNumber = 0;
    matched = false;
    auto seqIt = m_seqIndex.find(seq);
    if (seqIt != m_seqIndex.end()) {
        auto stampIt = seqIt->second.stamps.find(sendStamp);
        if (stampIt != seqIt->second.stamps.end()) {
            for (const HluSendPacketNumberIndexRecord& r : stampIt->second) {
                if (r.fecIndex != indexToMatch) continue;
                if (type == kVideoAny ? r.type > kVideoResend : r.type != type) continue;
                packetNumber = r.packetNumber;
                seqIt->second.seqSettled = true;
                if (HluTransmissionInfo* info = getHluTransmissionInfo(packetNumber)) {
                    matched = true;
                    if (!info->acked) {
                        info->acked = true;
                        acked.emplace_back(packetNumber, static_cast<uint16_t>(info->size));
                        if (info->type == kVideoNormal) ++ackedCount;
                    }
                    removeFromInFlight(*info);
                }
                break;
            }
        }
    }

    if (type != kVideoAny) {
        for (uint32_t i = 0; i < 32; ++i)
            if ((statusMask >> i) & 1u) fecAckBySeq(acked, seq, fecBase + i);
        return;
    }
    uint32_t d = 2u * statusStep;
    if (hasStatusFlags) {
        for (uint32_t j = 0; j < 8; ++j)
            if ((statusFlags >> j) & 1u) ackBySeq(acked, seq - d * (j + 1), ackedCount);
        for (uint32_t i = 0; i < 64; ++i)
            if ((statusMask >> i) & 1u) ackBySeq(acked, seq - d * (9 + i), ackedCount);
    } else {
        for (uint32_t i = 0; i < 64; ++i)
            if ((statusMask >> i) & 1u) ackBySeq(acked, seq - d * (1 + i), ackedCount);
    }
}

void HluUnackedPacketMap::ackBySeq(HluPacketList& acked, uint32_t q, uint32_t& ackedCount) {
    auto it = m_seqIndex.find(q);
    if (it == m_seqIndex.end() || it->second.seqSettled) return;
    for (auto& [stamp, records] : it->second.stamps) {
        (void)stamp;
        for (HluSendPacketNumberIndexRecord& r : records) {
            if (r.fecIndex != 0) continue;
            // Data the receiver recovered says nothing about this transmission.
            if (r.recovered) return;
            HluTransmissionInfo* info = getHluTransmissionInfo(r.packetNumber);
            if (info == nullptr || info->acked || info->lost) continue;
            info->acked = true;
            it->second.seqSettled = true;
            acked.emplace_back(r.packetNumber, static_cast<uint16_t>(info->size));
            if (info->type == kVideoNormal) ++ackedCount;
            removeFromInFlight(*info);
            return;
        }
    }
}

void HluUnackedPacketMap::fecAckBySeq(HluPacketList& acked, uint32_t q, uint32_t index) {
    auto it = m_seqIndex.find(q);
    if (it == m_seqIndex.end()) return;
    for (auto& [stamp, records] : it->second.stamps) {
        (void)stamp;
        for (HluSendPacketNumberIndexRecord& r : records) {
            if (r.fecIndex != index) continue;
            HluTransmissionInfo* info = getHluTransmissionInfo(r.packetNumber);
            if (info == nullptr || info->acked || info->lost) continue;
            info->acked = true;
            acked.emplace_back(r.packetNumber, static_cast<uint16_t>(info->size));
            removeFromInFlight(*info);
            return;
        }
    }
}

void HluUnackedPacketMap::markPacketInfoLossed(uint64_t packetNumber) {
    HluTransmissionInfo* info = getHluTransmissionInfo(packetNumber);
    if (info == nullptr) return;
    if (info->type == kVideoNormal || info->type == kVideoResend) m_seqIndex[info->seq].seqSettled = true;
    info->lost = true;
    removeFromInFlight(*info);
}

void HluUnackedPacketMap::onRecvStreamDataAckByRecover(uint32_t seq, uint32_t sendStamp) {
    auto it = m_seqIndex.find(seq);
    if (it == m_seqIndex.end()) return;
    auto st = it->second.stamps.find(sendStamp);
    if (st == it->second.stamps.end()) return;
    for (HluSendPacketNumberIndexRecord& r : st->second) r.recovered = true;
}

void HluUnackedPacketMap::clearDequePacket() {
    while (!m_transmissions.empty() && (m_transmissions.front().acked || m_transmissions.front().lost)) popFront();
}

void HluUnackedPacketMap::clearHluSendPacketNumberIndexMap(uint32_t seq) {
    while (!m_seqIndex.empty() && serialAfter(seq, m_seqIndex.begin()->first)) m_seqIndex.erase(m_seqIndex.begin());
}

void HluUnackedPacketMap::checkTimeoutHluUnackedPacketDeq(uint32_t now, uint32_t timeoutMs) {
    while (!m_transmissions.empty() && serialAfter(now, m_transmissions.front().sendStamp + timeoutMs)) popFront();
}

void HluUnackedPacketMap::reset() {
    m_leastUnacked = 1;
    m_largestSent = 0;
    m_seqIndex.clear();
    m_transmissions.clear();
    m_bytesInFlight = 0;
    m_lastAssignedNumber = 0;
}

}  // namespace HluBwe
