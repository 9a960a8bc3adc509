#include "media/transport/downlink/video/VideoDownlinkMsgs.h"

#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/type/StrStream.h"

using mediaSox::Pack;
using mediaSox::Unpack;

namespace protocol::media {

void PLiveVideoStreamDataDownAck::marshal(Pack& p) const {
    p << streamKeyOrGroupKey << streamId << uid << appid << seq << sendTimestamp << pkgStep << recvStatus;
    if (stampc != 0) p << stampc << seqs;
}
void PLiveVideoStreamDataDownAck::unmarshal(const Unpack& up) {
    up >> streamKeyOrGroupKey >> streamId >> uid >> appid >> seq >> sendTimestamp >> pkgStep >> recvStatus;
    if (!up.empty()) up >> stampc >> seqs;
}

uint16_t PLiveVideoSimpStreamDataDownAck::getMarshalFlag() const {
    uint16_t f = 0;
    if (streamIndex != 0) {
        f |= 0x004;
    } else {
        if (!streamKeyOrGroupKey.empty()) f |= 0x001;
        if (streamId != 0) f |= 0x002;
        if (uid != 0) f |= 0x008;
        if (appid != 0) f |= 0x010;
    }
    if (seq != 0) f |= 0x020;
    if (sendTimestamp != 0) f |= 0x040;
    if (pkgStep != 0) f |= 0x080;
    if (recvStatus != 0) f |= 0x100;
    if (stampc != 0) f |= 0x200;
    if (!seqs.empty()) f |= 0x400;
    return f;
}
void PLiveVideoSimpStreamDataDownAck::marshal(Pack& p) const {
    uint16_t f = getMarshalFlag();
    p << f;
    if (f & 0x001) p << streamKeyOrGroupKey;
    if (f & 0x002) p << streamId;
    if (f & 0x004) p << streamIndex;
    if (f & 0x008) p << uid;
    if (f & 0x010) p << appid;
    if (f & 0x020) p << seq;
    if (f & 0x040) p << sendTimestamp;
    if (f & 0x080) p << pkgStep;
    if (f & 0x100) p << recvStatus;
    if (f & 0x200) p << stampc;
    if (f & 0x400) p << seqs;
}
void PLiveVideoSimpStreamDataDownAck::unmarshal(const Unpack& up) {
    uint16_t f = 0;
    up >> f;
    if (up.hasError()) return;
    if (f & 0x001) up >> streamKeyOrGroupKey;
    if (f & 0x002) up >> streamId;
    if (f & 0x004) up >> streamIndex;
    if (f & 0x008) up >> uid;
    if (f & 0x010) up >> appid;
    if (f & 0x020) up >> seq;
    if (f & 0x040) up >> sendTimestamp;
    if (f & 0x080) up >> pkgStep;
    if (f & 0x100) up >> recvStatus;
    if (f & 0x200) up >> stampc;
    if (f & 0x400) up >> seqs;
}

void PLiveNotifyAVPDlBweStatus::marshal(Pack& p) const { p << appid << uid << timestamp << enableDownLinkBwe; }
void PLiveNotifyAVPDlBweStatus::unmarshal(const Unpack& up) { up >> appid >> uid >> timestamp >> enableDownLinkBwe; }

void PLiveReSendStreamDataExtend::marshal(Pack& p) const {
    p << streamKeyOrGroupKey << streamid << uid << appId << stampc << seqs;
}
void PLiveReSendStreamDataExtend::unmarshal(const Unpack& up) {
    up >> streamKeyOrGroupKey >> streamid >> uid >> appId >> stampc >> seqs;
}

uint16_t PLiveSimpReSendStreamData::getMarshalFlag() const {
    uint16_t f = streamIndex != 0 ? 0x01 : 0x1E;
    if (stampc != 0) f |= 0x20;
    if (!seqs.empty()) f |= 0x40;
    return f;
}
void PLiveSimpReSendStreamData::marshal(Pack& p) const {
    uint16_t f = getMarshalFlag();
    p << f;
    if (f & 0x01) p << streamIndex;
    if (f & 0x02) p << streamKeyOrGroupKey;
    if (f & 0x04) p << streamid;
    if (f & 0x08) p << uid;
    if (f & 0x10) p << appId;
    if (f & 0x20) p << stampc;
    if (f & 0x40) p << seqs;
}
void PLiveSimpReSendStreamData::unmarshal(const Unpack& up) {
    uint16_t f = 0;
    up >> f;
    if (up.hasError()) return;
    if (f & 0x01) up >> streamIndex;
    if (f & 0x02) up >> streamKeyOrGroupKey;
    if (f & 0x04) up >> streamid;
    if (f & 0x08) up >> uid;
    if (f & 0x10) up >> appId;
    if (f & 0x20) up >> stampc;
    if (f & 0x40) up >> seqs;
}

void PLiveMergeReSendStreamData::marshal(Pack& p) const {
    p << speakerUid << uid << stamp << seqs << reserved << streamid << streamKeyOrGroupKey << appId;
}
void PLiveMergeReSendStreamData::unmarshal(const Unpack& up) {
    up >> speakerUid >> uid >> stamp >> seqs >> reserved >> streamid >> streamKeyOrGroupKey >> appId;
}

void PLivePullStreamData::marshal(Pack& p) const { p << uid << appId << seqs << streamKey << streamId; }
void PLivePullStreamData::unmarshal(const Unpack& up) { up >> uid >> appId >> seqs >> streamKey >> streamId; }

void PLiveVideoFastAccessAck::marshal(Pack& p) const { p << streamId << appId << uid << sendSeq << recvBitmap; }
void PLiveVideoFastAccessAck::unmarshal(const Unpack& up) { up >> streamId >> appId >> uid >> sendSeq >> recvBitmap; }

uint16_t PLiveVideoSimpFastAccessAck::getMarshalFlag() const {
    uint16_t f = streamIndex == 0 ? 0x07 : 0x08;
    if (sendSeq != 0) f |= 0x10;
    if (recvBitmap != 0) f |= 0x20;
    return f;
}
void PLiveVideoSimpFastAccessAck::marshal(Pack& p) const {
    uint16_t f = getMarshalFlag();
    p << f;
    if (f & 0x01) p << appId;
    if (f & 0x02) p << uid;
    if (f & 0x04) p << streamId;
    if (f & 0x08) p << streamIndex;
    if (f & 0x10) p << sendSeq;
    if (f & 0x20) p << recvBitmap;
}
void PLiveVideoSimpFastAccessAck::unmarshal(const Unpack& up) {
    uint16_t f = 0;
    up >> f;
    if (up.hasError()) return;
    if (f & 0x01) up >> appId;
    if (f & 0x02) up >> uid;
    if (f & 0x04) up >> streamId;
    if (f & 0x08) up >> streamIndex;
    if (f & 0x10) up >> sendSeq;
    if (f & 0x20) up >> recvBitmap;
}

namespace {

unsigned long long u64(uint64_t v) { return static_cast<unsigned long long>(v); }
unsigned int count(size_t n) { return static_cast<unsigned int>(n); }

void seqCounts(const std::map<uint32_t, uint32_t>& seqs, StrStream& ss) {
    ss << " seqs(" << count(seqs.size()) << "):{";
    for (const auto& [seq, times] : seqs) ss << " " << seq << ":" << times;
    ss << " }";
}

void simpDownAckToString(const mediaSox::Marshallable& msg, StrStream& ss) {
    const auto& m = static_cast<const PLiveVideoSimpStreamDataDownAck&>(msg);
    ss << "PLiveVideoSimpStreamDataDownAck: streamId ";
    ProtocolPrinter::appendStreamIdHL(m.streamId, ss);
    ss << " streamKeyOrGroupKey " << m.streamKeyOrGroupKey.c_str() << " streamIndex: " << m.streamIndex << " appid "
       << m.appid << " uid " << m.uid << " seq " << m.seq << " sendTimestamp: " << m.sendTimestamp << " pkgStep "
       << m.pkgStep << " recvStatus " << u64(m.recvStatus) << " stampc " << m.stampc;
}

void simpFastAccessAckToString(const mediaSox::Marshallable& msg, StrStream& ss) {
    const auto& m = static_cast<const PLiveVideoSimpFastAccessAck&>(msg);
    ss << "PLiveVideoSimpFastAccessAck: appid: " << m.appId << " uid: " << m.uid << " streamId: " << u64(m.streamId)
       << " streamIndex: " << m.streamIndex << " sendSeqNum: " << m.sendSeq << " prevSendSeqStatus: " << m.recvBitmap;
}

void resendExtendToString(const mediaSox::Marshallable& msg, StrStream& ss) {
    const auto& m = static_cast<const PLiveReSendStreamDataExtend&>(msg);
    ss << "PLiveReSendStreamDataExtend: " << m.streamKeyOrGroupKey.c_str() << " streamid ";
    ProtocolPrinter::appendStreamIdHL(m.streamid, ss);
    ss << " stampc " << m.stampc;
    seqCounts(m.seqs, ss);
}

void simpResendToString(const mediaSox::Marshallable& msg, StrStream& ss) {
    const auto& m = static_cast<const PLiveSimpReSendStreamData&>(msg);
    ss << "PLiveSimpReSendStreamData:streamKeyOrGroupKey: " << m.streamKeyOrGroupKey.c_str() << " streamIndex "
       << m.streamIndex << " streamid ";
    ProtocolPrinter::appendStreamIdHL(m.streamid, ss);
    ss << " stampc " << m.stampc;
    seqCounts(m.seqs, ss);
}

void pullToString(const mediaSox::Marshallable& msg, StrStream& ss) {
    const auto& m = static_cast<const PLivePullStreamData&>(msg);
    ss << "PLivePullStreamData: " << m.streamKey.c_str() << " seqs(" << count(m.seqs.size()) << ")[";
    for (uint32_t seq : m.seqs) ss << " " << seq;
    ss << " ]";
}

}  // namespace

void registerVideoDownlinkPrintForms() {
    ProtocolPrinter::registerForm(mediaUri::PLiveVideoSimpStreamDataDownAck, &simpDownAckToString);
    ProtocolPrinter::registerForm(mediaUri::PLiveVideoSimpFastAccessAck, &simpFastAccessAckToString);
    ProtocolPrinter::registerForm(mediaUri::PLiveReSendStreamDataExtend, &resendExtendToString);
    ProtocolPrinter::registerForm(mediaUri::PLiveSimpReSendStreamData, &simpResendToString);
    ProtocolPrinter::registerForm(mediaUri::PLivePullStreamData, &pullToString);
}

}  // namespace protocol::media
