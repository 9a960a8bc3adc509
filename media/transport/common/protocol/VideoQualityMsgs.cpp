#include "media/transport/common/protocol/VideoQualityMsgs.h"

using mediaSox::Pack;
using mediaSox::Unpack;

namespace protocol::media {

void PLiveQualityStatistics::marshal(Pack& p) const {
    p << first << second;
    p.push_varstr32(text);
}

void PLiveQualityStatistics::unmarshal(const Unpack& up) {
    up >> first >> second;
    text = up.pop_varstr32();
}

void PLiveVideoQualityStatistics::marshal(Pack& p) const { p << uid << appId << usingP2p << common << streams; }

void PLiveVideoQualityStatistics::unmarshal(const Unpack& up) { up >> uid >> appId >> usingP2p >> common >> streams; }

void PLiveLinkStatULSpeakerSendCnt::marshal(Pack& p) const {
    p << uid << appId << sent << uplinkTransferInterval << streamId << streamKey;
}

void PLiveLinkStatULSpeakerSendCnt::unmarshal(const Unpack& up) {
    up >> uid >> appId >> sent >> uplinkTransferInterval >> streamId >> streamKey;
}

void PLiveLinkStatULSendCnt::marshal(Pack& p) const { p << uid << appId << sent; }

void PLiveLinkStatULSendCnt::unmarshal(const Unpack& up) { up >> uid >> appId >> sent; }

void PLiveLinkStatDLAvpSendCntReq::marshal(Pack& p) const { p << uid << appId; }

void PLiveLinkStatDLAvpSendCntReq::unmarshal(const Unpack& up) { up >> uid >> appId; }

void PLiveStreamReceiverStatistics::marshal(Pack& p) const {
    p << streamId;
    for (uint32_t v : values) p << v;
}

void PLiveStreamReceiverStatistics::unmarshal(const Unpack& up) {
    up >> streamId;
    for (uint32_t& v : values) up >> v;
}

void PLiveLinkStatLinkDLInfoRes::marshal(Pack& p) const { p << uid << appId << sent << recv << stamp << receivers; }

void PLiveLinkStatLinkDLInfoRes::unmarshal(const Unpack& up) {
    up >> uid >> appId >> sent >> recv >> stamp >> receivers;
}

}  // namespace protocol::media
