#include "media/transport/links/module/ProxyLinkMsgs.h"

#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/extend/handle/RequestMsgs.h"
#include "media/transport/common/type/StrStream.h"

namespace protocol::media {

void PLiveLoginAvpProxy::marshalHead(mediaSox::Pack& p) const {
    p << spareByte1 << clientType << spareByte2 << commandType << localPort << uid << appid << tcpLoginStamp
      << sdkVersion << serviceType << oriUserArea << proxyAttr6 << videoGroupId << sceneId << isAnchorSystem
      << channelName << localIps << audioCodecs;
}

void PLiveLoginAvpProxy::unmarshalHead(const mediaSox::Unpack& up) {
    up >> spareByte1 >> clientType >> spareByte2 >> commandType >> localPort >> uid >> appid >> tcpLoginStamp >>
        sdkVersion >> serviceType >> oriUserArea >> proxyAttr6 >> videoGroupId >> sceneId >> isAnchorSystem >>
        channelName >> localIps >> audioCodecs;
}

void PLiveLoginAvpProxy::marshal(mediaSox::Pack& p) const {
    marshalHead(p);
    vpToken.marshal(p);
    apToken.marshal(p);
    p << extension << strUid;
}

void PLiveLoginAvpProxy::unmarshal(const mediaSox::Unpack& up) {
    unmarshalHead(up);
    vpToken.unmarshal(up);
    apToken.unmarshal(up);
    // The tail is optional: nothing, the extension alone, or both.
    if (up.size() == 0) return;
    up >> extension;
    if (up.size() == 0) return;
    up >> strUid;
}

void PLiveLoginAndSubscribeTogether::marshal(mediaSox::Pack& p) const {
    marshalHead(p);
    p << spareWord1 << spareWord2 << togetherFlag << streamInfos << groupInfos << lineSeq << spareWord3 << pairId
      << avpType << token << strUid;
}

void PLiveLoginAndSubscribeTogether::unmarshal(const mediaSox::Unpack& up) {
    unmarshalHead(up);
    up >> spareWord1 >> spareWord2 >> togetherFlag >> streamInfos >> groupInfos >> lineSeq >> spareWord3 >> pairId >>
        avpType >> token >> strUid;
}

void PLiveGetAvpProxyList::marshal(mediaSox::Pack& p) const {
    p << firstByte << uid << roomId << clientType << ip << serviceType << imsi << userType << sendTime << clientAppid
      << sdkVer << cdn << streams << transVer << lineSeq << text << voiceOnly << forbidden << extra;
}

void PLiveGetAvpProxyList::unmarshal(const mediaSox::Unpack& up) {
    up >> firstByte >> uid >> roomId >> clientType >> ip >> serviceType >> imsi >> userType >> sendTime >>
        clientAppid >> sdkVer >> cdn >> streams;
    // An older peer may end anywhere after the streams.
    if (up.empty()) return;
    up >> transVer;
    if (up.empty()) return;
    up >> lineSeq;
    if (up.empty()) return;
    up >> text;
    if (up.empty()) return;
    up >> voiceOnly;
    if (up.empty()) return;
    up >> forbidden;
    if (up.empty()) return;
    up >> extra;
}

namespace {

// Tokens and the channel name are printed as their lengths only.
void loginToString(const mediaSox::Marshallable& msg, StrStream& ss) {
    const auto& m = static_cast<const PLiveLoginAvpProxy&>(msg);
    ss << "PLiveLoginAvpProxy:clientType " << static_cast<unsigned>(m.clientType) << " commandType "
       << static_cast<unsigned>(m.commandType) << " uid " << m.uid << " appid " << m.appid << " sdkVersion "
       << m.sdkVersion << " sceneId " << m.sceneId << " serviceType " << m.serviceType << " videoGroupId "
       << m.videoGroupId << " isAnchorSystem " << static_cast<unsigned>(m.isAnchorSystem) << " channelName "
       << static_cast<unsigned>(m.channelName.size()) << " apToken " << static_cast<unsigned>(m.apToken.token.size())
       << " vpToken " << static_cast<unsigned>(m.vpToken.token.size()) << " tcpLoginStamp " << m.tcpLoginStamp;
}

void proxyListToString(const mediaSox::Marshallable& msg, StrStream& ss) {
    const auto& m = static_cast<const PLiveGetAvpProxyList&>(msg);
    ss << "PLiveGetAvpProxyList: cdn " << m.cdn << " clientAppid " << m.clientAppid << " uid " << m.uid << " userType "
       << static_cast<unsigned>(m.userType) << (m.userType == 1 ? " anchor" : " audience") << " streamSize "
       << static_cast<unsigned>(m.streams.size()) << " roomId " << m.roomId << " serviceType " << m.serviceType
       << " ip ";
    ProtocolPrinter::appendIp(m.ip, ss);
    ss << " transVer " << m.transVer << " sdkVer " << m.sdkVer << " imsi " << static_cast<unsigned long long>(m.imsi)
       << " lineSeq " << m.lineSeq << " sendTime " << m.sendTime << " voiceOnly " << static_cast<unsigned>(m.voiceOnly)
       << " streamKey(" << static_cast<unsigned>(m.streams.size()) << ")[";
    for (const auto& [key, config] : m.streams) {
        ss << " " << key.c_str() << ":{";
        for (const auto& [k, v] : config.properties) ss << " " << k << ":" << v;
        ss << " }";
    }
    ss << " ]";
}

void updateTokenToString(const mediaSox::Marshallable& msg, StrStream& ss) {
    const auto& m = static_cast<const PLiveUpdateToken&>(msg);
    ss << "PLiveUpdateToken: appid:" << m.appid << " uid:" << m.uid
       << " token size:" << static_cast<unsigned>(m.token.size())
       << " bizAuthExtInfo size:" << static_cast<unsigned>(m.bizAuthExtInfo.size());
}

}  // namespace

void registerProxyLinkPrintForms() {
    ProtocolPrinter::registerForm(avpUri::PLiveLoginAvpProxy, &loginToString);
    ProtocolPrinter::registerForm(avpUri::PLiveGetAvpProxyList, &proxyListToString);
    ProtocolPrinter::registerForm(avpUri::PLiveUpdateToken, &updateTokenToString);
}

}  // namespace protocol::media
