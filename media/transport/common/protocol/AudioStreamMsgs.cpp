#include "media/transport/common/protocol/AudioStreamMsgs.h"

#include <set>

#include "media/transport/common/protocol/MsgFieldHelpers.h"

using mediaSox::Pack;
using mediaSox::Unpack;
using protocol::media::detail::readTail;

namespace protocol::media {

namespace {
// a is before b in 32-bit wrap-around order.
bool seqBefore(uint32_t a, uint32_t b) { return a != b && static_cast<uint32_t>(b - a) < 0x80000000u; }
}  // namespace

uint32_t audioChatCheckSum(const std::string& chat, uint32_t start) {
    uint32_t sum = start;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(chat.data());
    size_t n = chat.size();
    for (size_t i = 0; i + 1 < n; i += 2) sum += static_cast<uint32_t>(b[i]) | (static_cast<uint32_t>(b[i + 1]) << 8);
    if (n % 2 == 1) sum += b[n - 1];
    uint32_t lo = sum & 0xFFFF;
    uint32_t hi = sum >> 16;
    uint32_t folded = lo + hi + ((lo + hi) >> 16);
    return ~folded;
}

bool verifyAudioChatCheckSum(const std::string& chat, uint32_t checkSum) {
    return audioChatCheckSum(chat, 0) == checkSum;
}

void AudioOptHead::marshalHead(Pack& p) const {
    p << seq << capTimeStamp << optFlags;
    uint32_t count = 0;
    if (optFlags & kOptAppid) {
        p << appid;
        count += 4;
    }
    if (optFlags & kOptUid) {
        p << uid;
        count += 4;
    }
    if (optFlags & kOptFastStamps) {
        p << firstFastStamp << lastFastStamp;
        count += 8;
    }
    if (optFlags & kOptLength) p << static_cast<uint8_t>(count + 1);
}

void AudioOptHead::unmarshalHead(const Unpack& up) {
    up >> seq >> capTimeStamp >> optFlags;
    optLength = 0;
    uint32_t count = 0;
    if (optFlags & kOptAppid) {
        up >> appid;
        count += 4;
    }
    if (optFlags & kOptUid) {
        up >> uid;
        count += 4;
    }
    if (optFlags & kOptFastStamps) {
        up >> firstFastStamp >> lastFastStamp;
        count += 8;
    }
    if (optFlags & kOptLength) {
        up >> optLength;
        if (optLength != 0 && count + 1 < optLength) {
            size_t skip = optLength - (count + 1);
            if (skip > up.size()) {
                up.setError();
                skip = up.size();
            }
            up.pop_fetch_ptr(skip);
        }
    }
}

void PLiveAudioStreamData::marshal(Pack& p) const {
    marshalHead(p);
    p << chat << streamId << flag;
    if (flag & kFlagFromUids) p << fromUids;
    if (flag & kFlagCheckSum) p << checkSum;
}
void PLiveAudioStreamData::unmarshal(const Unpack& up) {
    unmarshalHead(up);
    up >> chat >> streamId >> flag;
    if (flag & kFlagFromUids) up >> fromUids;
    if (flag & kFlagCheckSum) up >> checkSum;
}

void PLiveAudioStreamData::reset() {
    uint16_t flags = optFlags;
    uint8_t length = optLength;
    static_cast<AudioOptHead&>(*this) = AudioOptHead();
    optFlags = flags;
    optLength = length;
    chat.clear();
    streamId = 0;
    encodeStamp = 0;
    hasVoice = 1;
    flag = 0;
    fromUids.clear();
    checkSum = 0;
}

uint16_t PLiveAudioSimpStreamData::getMarshalFlag() const {
    uint16_t f = streamIndex != 0 ? 0x0001 : 0x000E;
    if (stampc != 0) f |= 0x0010;
    if (flag != 0) f |= 0x0020;
    if (!fromUids.empty()) f |= 0x0040;
    if (checkSum != 0) f |= 0x0080;
    if (serverSendSeq != 0) f |= 0x0100;
    if (chat.empty()) f &= 0xFF1F;
    if (fecInput == 1) f &= 0xFEEF;
    return f;
}
void PLiveAudioSimpStreamData::marshal(Pack& p) const {
    uint16_t f = getMarshalFlag();
    p << seq << capTimeStamp << chat << f;
    if (f & 0x0001) p << streamIndex;
    if (f & 0x0002) p << appid;
    if (f & 0x0004) p << uid;
    if (f & 0x0008) p << streamId;
    if (f & 0x0010) p << stampc;
    if (f & 0x0020) p << flag;
    if (f & 0x0040) p << fromUids;
    if (f & 0x0080) p << checkSum;
    if (f & 0x0100) p << serverSendSeq;
}
void PLiveAudioSimpStreamData::unmarshal(const Unpack& up) {
    uint16_t f = 0;
    up >> seq >> capTimeStamp >> chat >> f;
    if (f & 0x0001) up >> streamIndex;
    if (f & 0x0002) up >> appid;
    if (f & 0x0004) up >> uid;
    if (f & 0x0008) up >> streamId;
    if (f & 0x0010) up >> stampc;
    if (f & 0x0020) up >> flag;
    if (f & 0x0040) up >> fromUids;
    if (f & 0x0080) up >> checkSum;
    if (f & 0x0100) up >> serverSendSeq;
}

void PLiveAudioPacketSet::marshal(Pack& p) const { p << voices << streamId << stampc; }
void PLiveAudioPacketSet::unmarshal(const Unpack& up) {
    up >> voices >> streamId;
    readTail(up, stampc);
}

void PLiveAudioSimpPacketSet::marshal(Pack& p) const { p << voices << stampc; }
void PLiveAudioSimpPacketSet::unmarshal(const Unpack& up) { up >> voices >> stampc; }

void PLiveAudioRSFecData::marshal(Pack& p) const {
    p << reserved << uid << stampc << firstSeq << groupId << oriBlkCnt << rddBlkCnt << curBlkId << seqStep << vecSeqGap
      << fecData << actualSeqFlag << streamId << appid;
}
void PLiveAudioRSFecData::unmarshal(const Unpack& up) {
    up >> reserved >> uid >> stampc >> firstSeq >> groupId >> oriBlkCnt >> rddBlkCnt >> curBlkId >> seqStep >>
        vecSeqGap >> fecData >> actualSeqFlag >> streamId >> appid;
}

uint16_t PLiveAudioSimpRSFecData::getMarshalFlag() const {
    uint16_t f = streamIndex != 0 ? 0x01 : 0x0E;
    if (stampc != 0) f |= 0x10;
    if (seqStep != 0) f |= 0x20;
    if (!vecSeqGap.empty()) f |= 0x40;
    if (actualSeqFlag != 0) f |= 0x80;
    return f;
}
void PLiveAudioSimpRSFecData::marshal(Pack& p) const {
    uint16_t f = getMarshalFlag();
    p << firstSeq << groupId << oriBlkCnt << rddBlkCnt << curBlkId << fecData << f;
    if (f & 0x01) p << streamIndex;
    if (f & 0x02) p << appid;
    if (f & 0x04) p << uid;
    if (f & 0x08) p << streamId;
    if (f & 0x10) p << stampc;
    if (f & 0x20) p << seqStep;
    if (f & 0x40) p << vecSeqGap;
    if (f & 0x80) p << actualSeqFlag;
}
void PLiveAudioSimpRSFecData::unmarshal(const Unpack& up) {
    uint16_t f = 0;
    up >> firstSeq >> groupId >> oriBlkCnt >> rddBlkCnt >> curBlkId >> fecData >> f;
    if (f & 0x01) up >> streamIndex;
    if (f & 0x02) up >> appid;
    if (f & 0x04) up >> uid;
    if (f & 0x08) up >> streamId;
    if (f & 0x10) up >> stampc;
    if (f & 0x20) up >> seqStep;
    if (f & 0x40) up >> vecSeqGap;
    if (f & 0x80) up >> actualSeqFlag;
}

std::vector<uint32_t> fecGroupDataSeqs(uint32_t firstSeq, uint8_t oriBlkCnt, uint8_t seqStep,
                                       const std::vector<uint8_t>& vecSeqGap, uint8_t actualSeqFlag) {
    std::vector<uint32_t> seqs;
    if (actualSeqFlag == 1 && vecSeqGap.size() == oriBlkCnt) {
        uint32_t s = firstSeq;
        for (uint8_t gap : vecSeqGap) {
            s += gap;
            seqs.push_back(s);
        }
        return seqs;
    }
    if (actualSeqFlag != 0) return seqs;  // a gap list that does not fit names nothing
    std::set<uint32_t> skipped;
    for (uint8_t e : vecSeqGap) skipped.insert(firstSeq + e);
    // Each named skip can push the group one step further, so this bound
    // always suffices; it also ends the walk when a step of 0 keeps landing
    // on a named number.
    uint32_t limit = static_cast<uint32_t>(oriBlkCnt) + static_cast<uint32_t>(vecSeqGap.size());
    for (uint32_t i = 0; seqs.size() < oriBlkCnt && i <= limit; ++i) {
        uint32_t s = firstSeq + i * seqStep;
        if (skipped.count(s) == 0) seqs.push_back(s);
    }
    return seqs;
}

void PLiveAudioSAck::marshal(Pack& p) const { p << startSeq << segments << lastRecvSeq << streamId << stampc; }
void PLiveAudioSAck::unmarshal(const Unpack& up) {
    up >> startSeq >> segments >> lastRecvSeq >> streamId;
    readTail(up, stampc);
}

void PLiveAudioSimpSAck::marshal(Pack& p) const {
    p << startSeq << pkgRecvStatus << lastRecvSeq << stampc << streamIndex;
    if (streamIndex == 0) p << streamId;
}
void PLiveAudioSimpSAck::unmarshal(const Unpack& up) {
    up >> startSeq >> pkgRecvStatus >> lastRecvSeq >> stampc >> streamIndex;
    if (streamIndex == 0) up >> streamId;
}

std::vector<uint32_t> PLiveAudioSimpSAck::arrivedSeqs() const {
    std::vector<uint32_t> out;
    if (startSeq != 0 && !seqBefore(startSeq, lastRecvSeq)) return out;  // covered by startSeq
    out.push_back(lastRecvSeq);
    for (uint32_t l = 0; l < 64; ++l) {
        if ((pkgRecvStatus >> l) & 1u) {
            uint32_t s = lastRecvSeq - 2 * (l + 1);
            if (startSeq != 0 && seqBefore(s, startSeq)) continue;
            out.push_back(s);
        }
    }
    return out;
}

}  // namespace protocol::media
