#include "media/transport/common/protocol/AvpControlMsgs.h"

#include "media/transport/common/protocol/MsgFieldHelpers.h"

using mediaSox::Pack;
using mediaSox::Unpack;
using protocol::media::detail::readTail;

namespace protocol::media {

void PCanForwdSpeak::marshal(Pack& p) const {
    p << reserved1 << reserved2 << reserved3 << subSid << result << canSpeak;
}
void PCanForwdSpeak::unmarshal(const Unpack& up) {
    up >> reserved1 >> reserved2 >> reserved3 >> subSid >> result >> canSpeak;
}

void PSpeakerStreamConfigRes::marshal(Pack& p) const {
    p << uid << subSid << appId << publishId << streamId << pubStatus << auth;
}
void PSpeakerStreamConfigRes::unmarshal(const Unpack& up) {
    up >> uid >> subSid >> appId >> publishId >> streamId >> pubStatus >> auth;
}

void PLiveLoginAvpProxyRes::marshal(Pack& p) const {
    p << reject << firstViewer << wlanPort << clientAreaType << proxyAreaType << appid << uid << wlanIp
      << isAnchorSystem << tcpLoginStamp << serverFeatureBits;
}
void PLiveLoginAvpProxyRes::unmarshal(const Unpack& up) {
    up >> reject >> firstViewer >> wlanPort >> clientAreaType >> proxyAreaType >> appid >> uid >> wlanIp;
    readTail(up, isAnchorSystem);
    readTail(up, tcpLoginStamp);
    readTail(up, serverFeatureBits);
}

void PLiveAvpPingRes::marshal(Pack& p) const {
    p << stampc << serverStamp << word3 << word4 << short5 << word6 << byte7 << flags;
    if (flags & 0x1) p << lossRate;
}
void PLiveAvpPingRes::unmarshal(const Unpack& up) {
    up >> stampc >> serverStamp >> word3 >> word4 >> short5 >> word6 >> byte7;
    readTail(up, flags);
    if (flags & 0x1) readTail(up, lossRate);
}

void PLiveStartPublishRes::marshal(Pack& p) const {
    p << authStatus << speakeruid << status << streamId << streamKey << streamIndex;
}
void PLiveStartPublishRes::unmarshal(const Unpack& up) {
    up >> authStatus >> speakeruid >> status >> streamId >> streamKey;
    readTail(up, streamIndex);
}

void PLiveNotifyPublishStatusRes::marshal(Pack& p) const {
    p << authStatus << speakeruid << status << streamId << streamKey;
}
void PLiveNotifyPublishStatusRes::unmarshal(const Unpack& up) {
    up >> authStatus >> speakeruid >> status >> streamId >> streamKey;
}

void PLiveNotifyFullPathBandWidth::marshal(Pack& p) const { p << appid << uid << bandWidth << flags << status; }
void PLiveNotifyFullPathBandWidth::unmarshal(const Unpack& up) {
    up >> appid >> uid >> bandWidth;
    readTail(up, flags);
    readTail(up, status);
}

void PLiveForceConnectAvpProxy::marshal(Pack& p) const {
    p << reconnnectTime << reconnectStatus << proxies << reason << cdn;
}
void PLiveForceConnectAvpProxy::unmarshal(const Unpack& up) {
    up >> reconnnectTime >> reconnectStatus >> proxies >> reason >> cdn;
}

void PLiveAudioStop::marshal(Pack& p) const { p << uid << appid << streamKey << streamid << reserved; }
void PLiveAudioStop::unmarshal(const Unpack& up) {
    up >> uid >> appid >> streamKey >> streamid;
    readTail(up, reserved);
}

void PLiveLoginAndSubscribeTogetherRes::marshal(Pack& p) const {
    p << reject << firstViewer << wlanPort << clientAreaType << proxyAreaType << appid << uid << wlanIp
      << isAnchorSystem << subscribe << streamResInfos << timestamp << serverFeatureBits;
}
void PLiveLoginAndSubscribeTogetherRes::unmarshal(const Unpack& up) {
    up >> reject >> firstViewer >> wlanPort >> clientAreaType >> proxyAreaType >> appid >> uid >> wlanIp >>
        isAnchorSystem >> subscribe >> streamResInfos >> timestamp;
    readTail(up, serverFeatureBits);
}

void PLiveBizAuthResNotify::marshal(Pack& p) const {
    p << appid << uid << bPublish << streamName << groupName << bizAuthResult;
}
void PLiveBizAuthResNotify::unmarshal(const Unpack& up) {
    up >> appid >> uid >> bPublish >> streamName >> groupName >> bizAuthResult;
}

void PLiveUserOnlineNotify::marshal(Pack& p) const {
    p << reserved1 << uid << reserved3 << online << reason << extText << strUid;
}
void PLiveUserOnlineNotify::unmarshal(const Unpack& up) {
    up >> reserved1 >> uid >> reserved3 >> online >> reason >> extText;
    readTail(up, strUid);
}

void PLiveUserMsgData::marshal(Pack& p) const { p << streamId << appId << uid << intDatas << strDatas; }
void PLiveUserMsgData::unmarshal(const Unpack& up) { up >> streamId >> appId >> uid >> intDatas >> strDatas; }

void PLiveUserAppMsgData::marshal(Pack& p) const {
    p << appId << uid << uid64 << data << groupKeys << stringUid << version;
}
void PLiveUserAppMsgData::unmarshal(const Unpack& up) {
    up >> appId >> uid >> uid64 >> data >> groupKeys;
    // Older senders stop before their string uid or their version.
    readTail(up, stringUid);
    readTail(up, version);
}

void PLiveUserBroadCastData::marshal(Pack& p) const {
    p << appId << uid << uid64 << intDatas << strDatas << groupKeys << stringUid << version;
}
void PLiveUserBroadCastData::unmarshal(const Unpack& up) {
    up >> appId >> uid >> uid64 >> intDatas >> strDatas >> groupKeys;
    readTail(up, stringUid);
    readTail(up, version);
}

}  // namespace protocol::media
