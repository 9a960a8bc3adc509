#include "media/transport/downlink/RsFECReceiver.h"

#include <cstring>
#include <string>

#include "media/transport/common/erasure/Cauchy256.h"
#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/downlink/DownlinkSupport.h"

namespace protocol::media {

void PRSFecData::marshal(mediaSox::Pack& p) const {
    p << firstWord << appId << uid << spare0 << spare1 << firstSeq << groupId << oriBlkCnt << rddBlkCnt << curBlkId
      << seqStep;
    p << static_cast<uint32_t>(vecSeqGap.size());
    for (uint8_t g : vecSeqGap) p << g;
    p << fecData << actualSeqFlag;
}

void PRSFecData::unmarshal(const mediaSox::Unpack& up) {
    up >> firstWord >> appId >> uid >> spare0 >> spare1 >> firstSeq >> groupId >> oriBlkCnt >> rddBlkCnt >> curBlkId >>
        seqStep >> vecSeqGap >> fecData;
    actualSeqFlag = 0;
    if (up.size() >= 1) up >> actualSeqFlag;
}

}  // namespace protocol::media

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
constexpr const char* kTag = "[audioRsFec]";

// Length, URI (the type of a compact header) and the first u32 of the body
// of a whole media packet; false when the bytes hold no header.
bool readHeader(const std::string& s, uint32_t& len, uint32_t& uri, uint32_t& seq) {
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, s.data() + at, 4);
        return v;
    };
    seq = 0;
    if (s.size() >= 4 && (u32(0) & 0x80000000u) != 0) {
        uint16_t v = static_cast<uint16_t>(static_cast<uint8_t>(s[0]) | (static_cast<uint8_t>(s[1]) << 8));
        len = v >> 4;
        uri = v & 0xF;
        if (s.size() >= 6) seq = u32(2);
        return true;
    }
    if (s.size() < 10) return false;
    len = u32(0);
    uri = u32(4);
    if (s.size() >= 14) seq = u32(10);
    return true;
}
// The numbers the group's source slots say they carry, in slot order (0 for
// a slot too short to hold one): set beside the group's own numbers, they
// show whether the sender's layout or the packets went wrong.
std::string sourceSeqsText(RsReceiverFECBlock& b) {
    std::string text;
    for (uint32_t s : b.order) {
        const std::string& bytes = b.sources[s];
        uint32_t len = 0, uri = 0, seq = 0;
        if (bytes.size() <= 12 || !readHeader(bytes, len, uri, seq)) seq = 0;
        text += std::to_string(seq) + " ";
    }
    return text;
}
}  // namespace

bool RsFECReceiver::hasFECQueue(uint32_t uid) {
    Lock lock(m_mutex);
    return m_queues.count(uid) != 0;
}

void RsFECReceiver::resetRsFecReceiver() {
    Lock lock(m_mutex);
    m_queues.clear();
    m_packetCount = m_fecCount = m_recoveredCount = 0;
}

void RsFECReceiver::onFecData(std::vector<std::string*>& recovered, protocol::media::PRSFecData& fec,
                              uint32_t& lossCount, bool) {
    Lock lock(m_mutex);
    ++m_fecCount;
    if (static_cast<uint32_t>(fec.curBlkId) >= static_cast<uint32_t>(fec.oriBlkCnt) + fec.rddBlkCnt) return;
    const uint32_t now = downlink::now();
    auto qit = m_queues.find(fec.uid);
    if (qit == m_queues.end()) {
        for (auto it = m_queues.begin(); it != m_queues.end();) {
            if (downlink::isNewer(now, it->second.lastActive + kQueueIdleMs))
                it = m_queues.erase(it);
            else
                ++it;
        }
        qit = m_queues.emplace(fec.uid, RsUserFecQueue{}).first;
    }
    RsUserFecQueue& q = qit->second;
    q.lastActive = now;
    if (fec.fecData.size() % 8 != 0 || static_cast<uint32_t>(fec.oriBlkCnt) + fec.rddBlkCnt > 256) {
        Logger::m_instance.logger(2, "%s rsfec onFecData bad data,size:%u,groupSize:%u,blockCount:%u", kTag,
                                  static_cast<uint32_t>(fec.fecData.size()), fec.oriBlkCnt, fec.rddBlkCnt);
        return;
    }
    size_t before = recovered.size();
    RsReceiverFECBlock* b = findBlock(q, fec, lossCount, now);
    if (fec.fecData.size() == b->pieceSize && b->fecPieces.count(fec.curBlkId) == 0) {
        b->fecPieces[fec.curBlkId] = fec.fecData;
        ++b->fecCount;
    }
    tryDecode(*b, recovered);
    m_recoveredCount += static_cast<uint32_t>(recovered.size() - before);
}

RsReceiverFECBlock* RsFECReceiver::findBlock(RsUserFecQueue& q, const protocol::media::PRSFecData& fec,
                                             uint32_t& lossCount, uint32_t now) {
    auto it = q.blocks.find(fec.groupId);
    if (it != q.blocks.end()) {
        RsReceiverFECBlock& b = *it->second;
        if (b.oriBlkCnt == fec.oriBlkCnt && b.rddBlkCnt == fec.rddBlkCnt && b.firstSeq == fec.firstSeq &&
            b.seqStep == fec.seqStep && b.pieceSize == fec.fecData.size())
            return &b;
        if (b.decoded == 0) lossCount = 1;  // the group id came back for a new group
        setUp(q, b, fec, now);
        return &b;
    }
    if (q.blocks.size() > q.maxBlocks) {
        auto oldest = q.blocks.begin();
        for (auto b = q.blocks.begin(); b != q.blocks.end(); ++b)
            if (downlink::isNewer(oldest->second->createStamp, b->second->createStamp)) oldest = b;
        std::unique_ptr<RsReceiverFECBlock> block = std::move(oldest->second);
        q.blocks.erase(oldest);
        if (block->decoded == 0) lossCount = 1;
        setUp(q, *block, fec, now);
        RsReceiverFECBlock* raw = block.get();
        q.blocks[fec.groupId] = std::move(block);
        return raw;
    }
    Logger::m_instance.logger(10, "%s create new block seq:%u,groupid:%u,size:%u", kTag, fec.firstSeq, fec.groupId,
                              static_cast<uint32_t>(q.blocks.size()));
    auto block = std::make_unique<RsReceiverFECBlock>();
    setUp(q, *block, fec, now);
    RsReceiverFECBlock* raw = block.get();
    q.blocks[fec.groupId] = std::move(block);
    return raw;
}

void RsFECReceiver::setUp(RsUserFecQueue& q, RsReceiverFECBlock& b, const protocol::media::PRSFecData& fec,
                          uint32_t now) {
    b.fecPieces.clear();
    b.sources.clear();
    b.order.clear();
    b.decoded = 0;
    b.srcCount = b.fecCount = 0;
    b.groupId = fec.groupId;
    b.oriBlkCnt = fec.oriBlkCnt;
    b.rddBlkCnt = fec.rddBlkCnt;
    b.seqStep = fec.seqStep;
    b.firstSeq = fec.firstSeq;
    b.actualSeqFlag = fec.actualSeqFlag;
    b.pieceSize = static_cast<uint32_t>(fec.fecData.size());
    b.createStamp = now;
    std::vector<uint32_t> seqs;
    if (fec.actualSeqFlag <= 1 && !(fec.actualSeqFlag == 1 && fec.vecSeqGap.size() != fec.oriBlkCnt))
        seqs = protocol::media::fecGroupDataSeqs(fec.firstSeq, fec.oriBlkCnt, fec.seqStep, fec.vecSeqGap,
                                                 fec.actualSeqFlag);
    b.order = seqs;
    for (uint32_t s : seqs) {
        std::string& slot = b.sources[s];
        auto r = q.recent.find(s);
        if (r != q.recent.end()) {
            slot = r->second;
            ++b.srcCount;
        }
    }
}

void RsFECReceiver::onPacket(std::vector<std::string*>& recovered, uint32_t uid, uint32_t seq, const char* data,
                             uint32_t length, bool) {
    Lock lock(m_mutex);
    ++m_packetCount;
    auto qit = m_queues.find(uid);
    if (qit == m_queues.end()) return;
    RsUserFecQueue& q = qit->second;
    q.lastActive = downlink::now();
    if (q.recent.count(seq) != 0) return;
    // Full: the lowest number goes, so a late packet never pushes out one
    // that came after it.
    if (q.recent.size() >= kMaxRecent) q.recent.erase(q.recent.begin());
    std::string bytes(data, length);
    size_t before = recovered.size();
    for (auto& [id, block] : q.blocks) {
        RsReceiverFECBlock& b = *block;
        if (b.decoded != 0) continue;
        auto s = b.sources.find(seq);
        if (s == b.sources.end() || !s->second.empty()) continue;
        s->second = bytes;
        ++b.srcCount;
        tryDecode(b, recovered);
    }
    q.recent.emplace(seq, std::move(bytes));
    m_recoveredCount += static_cast<uint32_t>(recovered.size() - before);
}

void RsFECReceiver::tryDecode(RsReceiverFECBlock& b, std::vector<std::string*>& recovered) {
    if (b.srcCount + b.fecCount < b.oriBlkCnt || b.decoded != 0) return;
    b.decoded = 1;
    if (b.srcCount == b.oriBlkCnt) return;
    Block list[256];
    std::vector<std::string> padded;
    padded.reserve(b.oriBlkCnt);
    uint32_t n = 0, row = 0;
    for (uint32_t seq : b.order) {
        const std::string& bytes = b.sources[seq];
        if (!bytes.empty()) {
            padded.push_back(bytes.substr(0, b.pieceSize));
            padded.back().resize(b.pieceSize, '\0');
            list[n++] = Block{reinterpret_cast<uint8_t*>(padded.back().data()), static_cast<uint8_t>(row)};
        }
        ++row;
    }
    for (auto& [id, piece] : b.fecPieces) {
        if (id < b.oriBlkCnt || static_cast<uint32_t>(id) >= static_cast<uint32_t>(b.oriBlkCnt) + b.rddBlkCnt) return;
        if (n >= 256) return;
        list[n++] = Block{reinterpret_cast<uint8_t*>(piece.data()), id};
    }
    if (n != b.oriBlkCnt) return;
    if (cauchy_256_decode(b.oriBlkCnt, b.rddBlkCnt, list, static_cast<int>(b.pieceSize)) != 0) return;
    for (auto& [id, piece] : b.fecPieces) {
        uint32_t len = 0, uri = 0, seq = 0;
        if (!readHeader(piece, len, uri, seq) || len > b.pieceSize || len > piece.size()) continue;
        if (b.sources.count(seq) != 0) {
            recovered.push_back(&piece);
            continue;
        }
        uint32_t before = b.badCount++;
        if (before % 200 == 0)
            Logger::m_instance.logger(2,
                                      "%s rsfec bad recovered uri:%u seq: %u seqType:%u srcCount: %u %u %u %u, "
                                      "startSeq:%u seqs:%s",
                                      kTag, uri, seq, b.actualSeqFlag, b.srcCount,
                                      static_cast<uint32_t>(b.fecPieces.size()), b.oriBlkCnt, b.rddBlkCnt, b.firstSeq,
                                      sourceSeqsText(b).c_str());
    }
}
