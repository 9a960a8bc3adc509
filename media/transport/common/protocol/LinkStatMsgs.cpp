#include "media/transport/common/protocol/LinkStatMsgs.h"

#include "media/transport/common/protocol/MsgFieldHelpers.h"

using mediaSox::Pack;
using mediaSox::Unpack;
using protocol::media::detail::readTail;

namespace protocol::media {

void PLiveAudioP2PPing::marshal(Pack& p) const {
    p << firstWord << uid << serial << appid << measureType << hops << extension << streamId;
}
void PLiveAudioP2PPing::unmarshal(const Unpack& up) {
    up >> firstWord >> uid >> serial >> appid >> measureType >> hops >> extension;
    readTail(up, streamId);
}

void PLiveP2PVideoPing::marshal(Pack& p) const {
    p << uid << appid << streamId << serial << measureType << hops << streamKey;
}
void PLiveP2PVideoPing::unmarshal(const Unpack& up) {
    up >> uid >> appid >> streamId >> serial >> measureType >> hops >> streamKey;
}
uint32_t PLiveP2PVideoPing::packFirstHop(uint32_t jitterMs, uint32_t rttMs) {
    uint32_t j = jitterMs > 0xFFFF ? 0xFFFF : jitterMs;
    uint32_t r = rttMs > 0xFFFF ? 0xFFFF : rttMs;
    return (j << 16) | r;
}

void PLiveAudioServerStaticInfo::marshal(Pack& p) const {
    p << firstWord << linkRecv << linkSent << audioSent << audioRecv << serverSent << lastWord;
}
void PLiveAudioServerStaticInfo::unmarshal(const Unpack& up) {
    up >> firstWord >> linkRecv >> linkSent >> audioSent >> audioRecv >> serverSent >> lastWord;
}

void PLiveAudioServerPkgStatRes::marshal(Pack& p) const {
    p << firstWord << secondWord << statId << bitFlag << upLinkSent << upVoiceSent << upLinkRecv << upVoiceRecv
      << downSent << word10 << word11;
}
void PLiveAudioServerPkgStatRes::unmarshal(const Unpack& up) {
    up >> firstWord >> secondWord >> statId >> bitFlag >> upLinkSent >> upVoiceSent >> upLinkRecv >> upVoiceRecv >>
        downSent >> word10 >> word11;
}

void PLiveLinkStatULSpeakerSendCntRes::marshal(Pack& p) const {
    p << uid << appid << cycleSent << cycleRecv << uplinkJitter << streamId << streamKey;
}
void PLiveLinkStatULSpeakerSendCntRes::unmarshal(const Unpack& up) {
    up >> uid >> appid >> cycleSent >> cycleRecv >> uplinkJitter >> streamId >> streamKey;
}

}  // namespace protocol::media
