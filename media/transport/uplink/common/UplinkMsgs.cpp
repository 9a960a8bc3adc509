#include "media/transport/uplink/common/UplinkMsgs.h"

#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/MsgFieldHelpers.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/type/StrStream.h"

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
    up >> speakeruid >> appid;
    // A short read leaves the cut id's bytes in the reader, and the one-byte
    // flag would take one of them; once the body has run short the flag
    // reads as 0 like every wider field after it.
    isPublishAsName = 0;
    if (!up.hasError()) up >> isPublishAsName;
    up >> streamid >> streamKey >> groupKey >> config;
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

namespace {

void groupKeys(const std::set<std::string>& keys, StrStream& ss) {
    ss << " groupKey(";
    for (const auto& k : keys) ss << " " << k.c_str();
    ss << " )";
}

template <class M>
void keyValues(const char* label, const M& m, StrStream& ss) {
    ss << " " << label << "(";
    for (const auto& [k, v] : m) ss << " " << static_cast<unsigned>(k) << ":" << v;
    ss << " )";
}

void startPublishToString(const mediaSox::Marshallable& msg, StrStream& ss) {
    const auto& m = static_cast<const PLiveStartPublish&>(msg);
    ss << "PLiveStartPublish: speakeruid " << m.speakeruid << " appid " << m.appid << " isPublishAsName "
       << static_cast<unsigned>(m.isPublishAsName) << " streamid ";
    ProtocolPrinter::appendStreamIdHL(m.streamid, ss);
    ss << " streamKey " << m.streamKey.c_str();
    groupKeys(m.groupKey, ss);
    keyValues("config", m.config, ss);
}

void stopPublishToString(const mediaSox::Marshallable& msg, StrStream& ss) {
    const auto& m = static_cast<const PLiveStopPublishStream&>(msg);
    ss << "PLiveStopPublishStream: speakuid " << m.speakuid << " appid " << m.appid << " streamId ";
    ProtocolPrinter::appendStreamIdHL(m.streamId, ss);
    ss << " streamKey " << m.streamKey.c_str();
    groupKeys(m.groupKey, ss);
}

void notifyPublishStatusToString(const mediaSox::Marshallable& msg, StrStream& ss) {
    const auto& m = static_cast<const PLiveNotifyPublishStatus&>(msg);
    ss << "PLiveNotifyPublishStatus: speakuid " << m.speakuid << " appid " << m.appid << " streamId ";
    ProtocolPrinter::appendStreamIdHL(m.streamId, ss);
    ss << " streamKey " << m.streamKey.c_str();
    keyValues("status", m.status, ss);
}

void user2ServerDataToString(const mediaSox::Marshallable& msg, StrStream& ss) {
    const auto& m = static_cast<const PLiveUser2ServerData&>(msg);
    ss << " chorus: upload PLiveUser2ServerData: uid:" << m.uid << " appid:" << m.appid
       << " streamId:" << static_cast<unsigned long long>(m.streamId) << " streamName:" << m.streamName.c_str()
       << " user2ServerDataUint:[";
    for (const auto& [k, v] : m.user2ServerDataUint) ss << k << ":" << static_cast<unsigned long long>(v) << ", ";
    ss << "]";
}

}  // namespace

// The printer lives below this module and cannot know these classes: the
// module that owns them installs their printed forms.
void registerUplinkPrintForms() {
    ProtocolPrinter::registerForm(mediaUri::PLiveStartPublish, &startPublishToString);
    ProtocolPrinter::registerForm(mediaUri::PLiveStopPublishStream, &stopPublishToString);
    ProtocolPrinter::registerForm(mediaUri::PLiveNotifyPublishStatus, &notifyPublishStatusToString);
    ProtocolPrinter::registerForm(mediaUri::PLiveUser2ServerData, &user2ServerDataToString);
}

}  // namespace protocol::media
