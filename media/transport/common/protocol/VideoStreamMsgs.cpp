#include "media/transport/common/protocol/VideoStreamMsgs.h"

#include "media/transport/common/protocol/MsgFieldHelpers.h"

using mediaSox::Pack;
using mediaSox::Unpack;
using protocol::media::detail::readTail;

namespace protocol::media {

void applyVideoReadRules(uint16_t& flags, uint32_t uid, VideoRecvMembers& recv) {
    if (flags & kVideoFlagPadding) {
        recv.padding = 1;
        flags &= static_cast<uint16_t>(~kVideoFlagPadding);
    }
    recv.uid2 = uid;
}

void PLiveVideoStreamData::marshal(Pack& p) const {
    p << streamId << appid << uid << seqNum << frameType << frameId << flags << frameNum << stampc;
    p.push_varstr32(data);
    p << extByte << extWord << extShort << sendTimestamp;
    if (svcInfo != 0) {
        p << static_cast<uint8_t>(1) << svcInfo;
    } else {
        p << static_cast<uint8_t>(0);
    }
}
void PLiveVideoStreamData::unmarshal(const Unpack& up) {
    up >> streamId >> appid >> uid >> seqNum >> frameType >> frameId >> flags >> frameNum >> stampc;
    data = up.pop_varstr32();
    up >> extByte >> extWord >> extShort;
    readTail(up, sendTimestamp);
    if (!up.empty()) {
        uint8_t svcFlag = 0;
        up >> svcFlag;
        if (svcFlag & 0x01) up >> svcInfo;
    }
    applyVideoReadRules(flags, uid, recv);
}

void PLiveVideoFastAccess::marshal(Pack& p) const {
    p << streamId << appid << uid << seqNum << frameType << frameId << bitFlag << frameNum << stampc;
    p.push_varstr32(data);
    p << extByte << extWord << extShort << sendSeqNum;
    if (svcInfo != 0) {
        p << static_cast<uint8_t>(1) << svcInfo;
    } else {
        p << static_cast<uint8_t>(0);
    }
}
void PLiveVideoFastAccess::unmarshal(const Unpack& up) {
    up >> streamId >> appid >> uid >> seqNum >> frameType >> frameId >> bitFlag >> frameNum >> stampc;
    data = up.pop_varstr32();
    up >> extByte >> extWord >> extShort >> sendSeqNum;
    if (!up.empty()) {
        uint8_t svcFlag = 0;
        up >> svcFlag;
        if (svcFlag & 0x01) up >> svcInfo;
    }
    applyVideoReadRules(bitFlag, uid, recv);
}

uint32_t PLiveVideoSimpStreamData::getMarshalFlag() const {
    uint32_t f = streamIndex != 0 ? 0x0001 : 0x000E;
    if (seqNum != 0) f |= 0x0010;
    if (frameType != 0) f |= 0x0020;
    if (frameId != 0) f |= 0x0040;
    if (flags != 0) f |= 0x0080;
    if (frameNum != 0) f |= 0x0100;
    if (!data.empty()) f |= 0x0400;
    if (stampc != 0) f |= 0x0200;
    if (extByte != 0) f |= 0x0800;
    if (extWord != 0) f |= 0x1000;
    if (extShort != 0) f |= 0x2000;
    if (sendTimestamp != 0) f |= 0x4000;
    if (svcInfo != 0) f |= 0x8000;
    if (fecInput == 1) f &= ~0x0200u;
    return f;
}
void PLiveVideoSimpStreamData::marshal(Pack& p) const {
    uint32_t f = getMarshalFlag();
    p << f;
    if (f & 0x0001) p << streamIndex;
    if (f & 0x0002) p << streamId;
    if (f & 0x0004) p << appid;
    if (f & 0x0008) p << uid;
    if (f & 0x0010) p << seqNum;
    if (f & 0x0020) p << frameType;
    if (f & 0x0040) p << frameId;
    if (f & 0x0080) p << flags;
    if (f & 0x0100) p << frameNum;
    if (f & 0x0200) p << stampc;
    if (f & 0x0400) p << data;
    if (f & 0x0800) p << extByte;
    if (f & 0x1000) p << extWord;
    if (f & 0x2000) p << extShort;
    if (f & 0x4000) p << sendTimestamp;
    if (f & 0x8000) p << svcInfo;
}
void PLiveVideoSimpStreamData::unmarshal(const Unpack& up) {
    uint32_t f = 0;
    up >> f;
    if (f & 0x0001) up >> streamIndex;
    if (f & 0x0002) up >> streamId;
    if (f & 0x0004) up >> appid;
    if (f & 0x0008) up >> uid;
    if (f & 0x0010) up >> seqNum;
    if (f & 0x0020) up >> frameType;
    if (f & 0x0040) up >> frameId;
    if (f & 0x0080) up >> flags;
    if (f & 0x0100) up >> frameNum;
    if (f & 0x0200) up >> stampc;
    if (f & 0x0400) up >> data;
    if (f & 0x0800) up >> extByte;
    if (f & 0x1000) up >> extWord;
    if (f & 0x2000) up >> extShort;
    if (f & 0x4000) up >> sendTimestamp;
    if (f & 0x8000) up >> svcInfo;
    applyVideoReadRules(flags, uid, recv);
}

uint32_t PLiveVideoSimpFastAccess::getMarshalFlag() const {
    uint32_t f = streamIndex != 0 ? 0x0008 : 0x0007;
    if (seqNum != 0) f |= 0x0010;
    if (frameType != 0) f |= 0x0020;
    if (frameId != 0) f |= 0x0040;
    if (bitFlag != 0) f |= 0x0080;
    if (frameNum != 0) f |= 0x0100;
    if (stampc != 0) f |= 0x0200;
    if (!data.empty()) f |= 0x0400;
    if (extByte != 0) f |= 0x0800;
    if (extWord != 0) f |= 0x1000;
    if (extShort != 0) f |= 0x2000;
    if (svcInfo != 0) f |= 0x4000;
    if (sendSeqNum != 0) f |= 0x8000;
    return f;
}
void PLiveVideoSimpFastAccess::marshal(Pack& p) const {
    uint32_t f = getMarshalFlag();
    p << f;
    if (f & 0x0001) p << appid;
    if (f & 0x0002) p << uid;
    if (f & 0x0004) p << streamId;
    if (f & 0x0008) p << streamIndex;
    if (f & 0x0010) p << seqNum;
    if (f & 0x0020) p << frameType;
    if (f & 0x0040) p << frameId;
    if (f & 0x0080) p << bitFlag;
    if (f & 0x0100) p << frameNum;
    if (f & 0x0200) p << stampc;
    if (f & 0x0400) p << data;
    if (f & 0x0800) p << extByte;
    if (f & 0x1000) p << extWord;
    if (f & 0x2000) p << extShort;
    if (f & 0x4000) p << svcInfo;
    if (f & 0x8000) p << sendSeqNum;
}
void PLiveVideoSimpFastAccess::unmarshal(const Unpack& up) {
    uint32_t f = 0;
    up >> f;
    if (f & 0x0001) up >> appid;
    if (f & 0x0002) up >> uid;
    if (f & 0x0004) up >> streamId;
    if (f & 0x0008) up >> streamIndex;
    if (f & 0x0010) up >> seqNum;
    if (f & 0x0020) up >> frameType;
    if (f & 0x0040) up >> frameId;
    if (f & 0x0080) up >> bitFlag;
    if (f & 0x0100) up >> frameNum;
    if (f & 0x0200) up >> stampc;
    if (f & 0x0400) up >> data;
    if (f & 0x0800) up >> extByte;
    if (f & 0x1000) up >> extWord;
    if (f & 0x2000) up >> extShort;
    if (f & 0x4000) up >> svcInfo;
    if (f & 0x8000) up >> sendSeqNum;
    applyVideoReadRules(bitFlag, uid, recv);
}

void PStreamData3::marshal(Pack& p) const {
    p << uid << reservedId << streamId << seqNum << frameType << frameId << flags << frameNum << stampc;
    p.push_varstr32(data);
    p << extByte << extWord << auxWord1 << auxWord2 << extShort;
    p.push_varstr32(auxData);
}
void PStreamData3::unmarshal(const Unpack& up) {
    up >> uid >> reservedId >> streamId >> seqNum >> frameType >> frameId >> flags >> frameNum >> stampc;
    data = up.pop_varstr32();
    up >> extByte >> extWord;
    readTail(up, auxWord1);
    readTail(up, auxWord2);
    readTail(up, extShort);
    if (!up.empty()) auxData = up.pop_varstr32();
    applyVideoReadRules(flags, uid, recv);
}

void PLiveVideoStreamDataAck::marshal(Pack& p) const {
    p << streamId << seqNum << stampc << recvStats << extentRecvStatus << pkgStep << bandWidth << incomingBitRate
      << type;
}
void PLiveVideoStreamDataAck::unmarshal(const Unpack& up) {
    up >> streamId >> seqNum >> stampc >> recvStats >> extentRecvStatus >> pkgStep >> bandWidth >> incomingBitRate;
    readTail(up, type);
}

uint16_t PLiveVideoSimpStreamDataUpAck::getMarshalFlag() const {
    uint16_t f = streamIndex != 0 ? 0x0001 : 0x0002;
    if (seqNum != 0) f |= 0x0004;
    if (stampc != 0) f |= 0x0008;
    if (recvStats != 0) f |= 0x0010;
    if (extentRecvStatus != 0) f |= 0x0020;
    if (pkgStep != 0) f |= 0x0040;
    if (bandWidth != 0) f |= 0x0080;
    if (incomingBitRate != 0) f |= 0x0100;
    if (type != 0) f |= 0x0200;
    return f;
}
void PLiveVideoSimpStreamDataUpAck::marshal(Pack& p) const {
    uint16_t f = getMarshalFlag();
    p << f;
    if (f & 0x0001) p << streamIndex;
    if (f & 0x0002) p << streamId;
    if (f & 0x0004) p << seqNum;
    if (f & 0x0008) p << stampc;
    if (f & 0x0010) p << recvStats;
    if (f & 0x0020) p << extentRecvStatus;
    if (f & 0x0040) p << pkgStep;
    if (f & 0x0080) p << bandWidth;
    if (f & 0x0100) p << incomingBitRate;
    if (f & 0x0200) p << type;
}
void PLiveVideoSimpStreamDataUpAck::unmarshal(const Unpack& up) {
    uint16_t f = 0;
    up >> f;
    if (f & 0x0001) up >> streamIndex;
    if (f & 0x0002) up >> streamId;
    if (f & 0x0004) up >> seqNum;
    if (f & 0x0008) up >> stampc;
    if (f & 0x0010) up >> recvStats;
    if (f & 0x0020) up >> extentRecvStatus;
    if (f & 0x0040) up >> pkgStep;
    if (f & 0x0080) up >> bandWidth;
    if (f & 0x0100) up >> incomingBitRate;
    if (f & 0x0200) up >> type;
}

uint16_t PLiveVideoSimpRSFECDataAck::getMarshalFlag() const {
    uint16_t f = streamIndex != 0 ? 0x02 : 0x01;
    if (stampc != 0) f |= 0x04;
    if (firstSeq != 0) f |= 0x08;
    if (oriBlkCnt != 0) f |= 0x10;
    if (rddBlkCnt != 0) f |= 0x20;
    if (curBlkId != 0) f |= 0x40;
    if (recvStats != 0) f |= 0x80;
    return f;
}
void PLiveVideoSimpRSFECDataAck::marshal(Pack& p) const {
    uint16_t f = getMarshalFlag();
    p << f;
    if (f & 0x01) p << streamId;
    if (f & 0x02) p << streamIndex;
    if (f & 0x04) p << stampc;
    if (f & 0x08) p << firstSeq;
    if (f & 0x10) p << oriBlkCnt;
    if (f & 0x20) p << rddBlkCnt;
    if (f & 0x40) p << curBlkId;
    if (f & 0x80) p << recvStats;
}
void PLiveVideoSimpRSFECDataAck::unmarshal(const Unpack& up) {
    uint16_t f = 0;
    up >> f;
    if (f & 0x01) up >> streamId;
    if (f & 0x02) up >> streamIndex;
    if (f & 0x04) up >> stampc;
    if (f & 0x08) up >> firstSeq;
    if (f & 0x10) up >> oriBlkCnt;
    if (f & 0x20) up >> rddBlkCnt;
    if (f & 0x40) up >> curBlkId;
    if (f & 0x80) up >> recvStats;
}

void PLiveResendStreamDataFailAck::marshal(Pack& p) const { p << failReason << seqNums << streamId; }
void PLiveResendStreamDataFailAck::unmarshal(const Unpack& up) { up >> failReason >> seqNums >> streamId; }

uint16_t PLiveSimpResendStreamDataFailAck::getMarshalFlag() const {
    uint16_t f = streamIndex != 0 ? 0x01 : 0x08;
    if (failReason != 0) f |= 0x02;
    if (!seqNums.empty()) f |= 0x04;
    return f;
}
void PLiveSimpResendStreamDataFailAck::marshal(Pack& p) const {
    uint16_t f = getMarshalFlag();
    p << f;
    if (f & 0x01) p << streamIndex;
    if (f & 0x08) p << streamId;
    if (f & 0x02) p << failReason;
    if (f & 0x04) p << seqNums;
}
void PLiveSimpResendStreamDataFailAck::unmarshal(const Unpack& up) {
    uint16_t f = 0;
    up >> f;
    if (f & 0x01) up >> streamIndex;
    if (f & 0x08) up >> streamId;
    if (f & 0x02) up >> failReason;
    if (f & 0x04) up >> seqNums;
}

void PLiveVideoBroadcast::marshal(Pack& p) const {
    p << firstWord << secondWord;
    p.push_varstr32(payload);
    p << note << longId;
}
void PLiveVideoBroadcast::unmarshal(const Unpack& up) {
    up >> firstWord >> secondWord;
    payload = up.pop_varstr32();
    up >> note >> longId;
}

void PLiveVideoBroadcast2::marshal(Pack& p) const { p << uid << appid << streamId << intData << strData; }
void PLiveVideoBroadcast2::unmarshal(const Unpack& up) { up >> uid >> appid >> streamId >> intData >> strData; }

}  // namespace protocol::media
