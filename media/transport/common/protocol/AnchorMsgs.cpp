#include "media/transport/common/protocol/AnchorMsgs.h"

using mediaSox::Pack;
using mediaSox::Unpack;

namespace protocol::media {

void AnchorStreamInfo::marshal(Pack& p) const { p << uid << streamType << codeRate << extend; }
void AnchorStreamInfo::unmarshal(const Unpack& up) { up >> uid >> streamType >> codeRate >> extend; }

void PLiveAnchorStartLiveRes::marshal(Pack& p) const { p << result << ctxId << channelId << streams; }
void PLiveAnchorStartLiveRes::unmarshal(const Unpack& up) { up >> result >> ctxId >> channelId >> streams; }

void PLiveAnchorStopLiveRes::marshal(Pack& p) const { p << result << ctxId << channelId; }
void PLiveAnchorStopLiveRes::unmarshal(const Unpack& up) { up >> result >> ctxId >> channelId; }

void PLiveQueryChannelStreamsRes::marshal(Pack& p) const {
    p << channelId << appid << version << ext1 << ext2 << ext3 << userStreams << speakers;
}
void PLiveQueryChannelStreamsRes::unmarshal(const Unpack& up) {
    up >> channelId >> appid >> version >> ext1 >> ext2 >> ext3 >> userStreams >> speakers;
}

}  // namespace protocol::media
