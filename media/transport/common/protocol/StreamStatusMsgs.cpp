#include "media/transport/common/protocol/StreamStatusMsgs.h"

#include "media/transport/common/protocol/MsgFieldHelpers.h"

using mediaSox::Pack;
using mediaSox::Unpack;
using protocol::media::detail::readMergedStatusMap;
using protocol::media::detail::readTail;

namespace protocol::media {

void PLiveBroadcastAudio::marshal(Pack& p) const {
    marshalHead(p);
    p << chat << streamId << flag;
    if (flag & 0x02) p << fromUids;
    p << roleMask << subSids;
}
void PLiveBroadcastAudio::unmarshal(const Unpack& up) {
    unmarshalHead(up);
    up >> chat >> streamId >> flag;
    if (flag & 0x02) up >> fromUids;
    up >> roleMask >> subSids;
}

void PLiveVideoSyncSpeakerTime::marshal(Pack& p) const {
    p << uid << appid << localTime << osTime << minBw << codeRate << reserved << metaDatas << streamName << streamIds
      << streamStatus;
}
void PLiveVideoSyncSpeakerTime::unmarshal(const Unpack& up) {
    up >> uid >> appid >> localTime >> osTime >> minBw >> codeRate >> reserved >> metaDatas >> streamName >> streamIds;
    readMergedStatusMap(up, streamStatus);
}

void PLiveMediaConfig::marshal(Pack& p) const { p << mediaType << appid << sceneId << streamConfig << extValue; }
void PLiveMediaConfig::unmarshal(const Unpack& up) {
    up >> mediaType >> appid >> sceneId >> streamConfig;
    readTail(up, extValue);
}

void PLiveNotifyStreamStatus::marshal(Pack& p) const { p << streamKeyToId << status << extValue; }
void PLiveNotifyStreamStatus::unmarshal(const Unpack& up) {
    up >> streamKeyToId;
    readMergedStatusMap(up, status);
    readTail(up, extValue);
}

void PLiveFetchAllStreamRes::marshal(Pack& p) const {
    p << uid << liveId << clientType << userArea << clientAppid << serviceType << userType << sendTime << userLoc
      << uuid << serverId << reason << curLine << levelInfos << lineBasicInfos;
}
void PLiveFetchAllStreamRes::unmarshal(const Unpack& up) {
    up >> uid >> liveId >> clientType >> userArea >> clientAppid >> serviceType >> userType >> sendTime >> userLoc >>
        uuid >> serverId >> reason >> curLine >> levelInfos >> lineBasicInfos;
}

void PLiveNotifyAllStream::marshal(Pack& p) const {
    p << curLine << notifyReason << levelInfos << lineBasicInfos << liveId;
}
void PLiveNotifyAllStream::unmarshal(const Unpack& up) {
    up >> curLine >> notifyReason >> levelInfos >> lineBasicInfos;
    readTail(up, liveId);
}

}  // namespace protocol::media
