#include "media/transport/uplink/video/VideoUplinkMsgs.h"

#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/Pack.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/protocol/Unpack.h"
#include "media/transport/common/type/StrStream.h"

namespace protocol::media {

uint16_t PLiveVideoSimpRSFECData::getMarshalFlag() const {
    uint16_t f = streamIndex != 0 ? kStreamIndex : static_cast<uint16_t>(kAppId | kStreamId);
    if (stampc != 0) f |= kStampc;
    if (firstSeq != 0) f |= kFirstSeq;
    if (oriBlkCnt != 0) f |= kOriBlkCnt;
    if (rddBlkCnt != 0) f |= kRddBlkCnt;
    if (curBlkId != 0) f |= kCurBlkId;
    if (!fecData.empty()) f |= kFecData;
    return f;
}

void PLiveVideoSimpRSFECData::marshal(mediaSox::Pack& p) const {
    uint16_t f = getMarshalFlag();
    p << f;
    if (f & kAppId) p << appid;
    if (f & kStreamId) p << streamid;
    if (f & kStreamIndex) p << streamIndex;
    if (f & kStampc) p << stampc;
    if (f & kFirstSeq) p << firstSeq;
    if (f & kOriBlkCnt) p << oriBlkCnt;
    if (f & kRddBlkCnt) p << rddBlkCnt;
    if (f & kCurBlkId) p << curBlkId;
    if (f & kFecData) p << fecData;
}

void PLiveVideoSimpRSFECData::unmarshal(const mediaSox::Unpack& up) {
    uint16_t f = 0;
    up >> f;
    if (up.hasError()) return;
    if (f & kAppId) up >> appid;
    if (f & kStreamId) up >> streamid;
    if (f & kStreamIndex) up >> streamIndex;
    if (f & kStampc) up >> stampc;
    if (f & kFirstSeq) up >> firstSeq;
    if (f & kOriBlkCnt) up >> oriBlkCnt;
    if (f & kRddBlkCnt) up >> rddBlkCnt;
    if (f & kCurBlkId) up >> curBlkId;
    if (f & kFecData) fecData = up.pop_varstr();
}

void PRTMPNotifyStream::marshal(mediaSox::Pack& p) const { p << uid << appId << sid << subSid << rtmpStatus << cdn; }

void PRTMPNotifyStream::unmarshal(const mediaSox::Unpack& up) {
    up >> uid >> appId >> sid >> subSid >> rtmpStatus >> cdn;
}

namespace {

void simpFecToString(const mediaSox::Marshallable& msg, StrStream& ss) {
    const auto& m = static_cast<const PLiveVideoSimpRSFECData&>(msg);
    ss << "PLiveVideoSimpRSFECData: appid " << m.appid << " streamid ";
    ProtocolPrinter::appendStreamIdHL(m.streamid, ss);
    ss << " streamIndex " << m.streamIndex << " stampc " << m.stampc << " firstSeq " << m.firstSeq << " oriBlkCnt "
       << m.oriBlkCnt << " rddBlkCnt " << m.rddBlkCnt << " curBlkId " << m.curBlkId << " fecData.size "
       << static_cast<unsigned int>(m.fecData.size());
}

}  // namespace

void registerVideoUplinkPrintForms() {
    ProtocolPrinter::registerForm(mediaUri::PLiveVideoSimpRSFECData, &simpFecToString);
}

}  // namespace protocol::media
