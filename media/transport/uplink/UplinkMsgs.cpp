#include "media/transport/uplink/UplinkMsgs.h"

#include "media/transport/common/protocol/MsgFieldHelpers.h"

namespace protocol::media {

using mediaSox::Pack;
using mediaSox::Unpack;

void PSrvStreamRegisterBody::marshal(Pack& p) const {
    p << appId << modeTag << sid << subSid << stamp1 << stamp2 << streamProps << extraProps << extend;
}
void PSrvStreamRegisterBody::unmarshal(const Unpack& up) {
    up >> appId >> modeTag >> sid >> subSid >> stamp1 >> stamp2 >> streamProps >> extraProps >> extend;
}

void PLiveStartPublish::marshal(Pack& p) const {
    p << speakeruid << appid << isPublishAsName << streamid << streamKey << groupKey << config;
}
void PLiveStartPublish::unmarshal(const Unpack& up) {
    up >> speakeruid >> appid >> isPublishAsName >> streamid >> streamKey >> groupKey >> config;
}

void PLiveStopPublishStream::marshal(Pack& p) const { p << speakuid << appid << streamId << streamKey << groupKey; }
void PLiveStopPublishStream::unmarshal(const Unpack& up) {
    up >> speakuid >> appid >> streamId >> streamKey >> groupKey;
}

void PLiveNotifyPublishStatus::marshal(Pack& p) const { p << appid << speakuid << streamKey << streamId << status; }
void PLiveNotifyPublishStatus::unmarshal(const Unpack& up) {
    up >> appid >> speakuid >> streamKey >> streamId >> status;
}

void PLiveUser2ServerData::marshal(Pack& p) const {
    p << uid << appid << streamId << streamName << user2ServerDataUint;
}
void PLiveUser2ServerData::unmarshal(const Unpack& up) {
    up >> uid >> appid >> streamId >> streamName >> user2ServerDataUint;
}

void RawStreamMetaInfo::marshal(Pack& p) const { p << reserved << metaDatas; }
void RawStreamMetaInfo::unmarshal(const Unpack& up) { up >> reserved >> metaDatas; }

void PChannelConfig::marshal(Pack& p) const { p << configs; }
void PChannelConfig::unmarshal(const Unpack& up) { up >> configs; }

void PSpeakerStreamConfig::marshal(Pack& p) const {
    p << uid << subSid << appId << publishId << streamId << channelConfigs;
    metaInfo.marshal(p);
}
void PSpeakerStreamConfig::unmarshal(const Unpack& up) {
    up >> uid >> subSid >> appId >> publishId >> streamId >> channelConfigs;
    metaInfo.unmarshal(up);
}

void PSidForwardTargetConfig::marshal(Pack& p) const {
    p << sid;
    speakerStreamConfig.marshal(p);
    p.push_varstr32(extra);
}
void PSidForwardTargetConfig::unmarshal(const Unpack& up) {
    up >> sid;
    speakerStreamConfig.unmarshal(up);
    extra = up.pop_varstr32();
}

void PSidForwardConfig::marshal(Pack& p) const {
    p << sid << subSid << appId << uid << publishId << streamId << targets << flag;
}
void PSidForwardConfig::unmarshal(const Unpack& up) {
    up >> sid >> subSid >> appId >> uid >> publishId >> streamId >> targets >> flag;
}

}  // namespace protocol::media
