#include "media/transport/common/protocol/ApProtocolMsgs.h"

#include "media/transport/common/protocol/MsgFieldHelpers.h"

using mediaSox::Pack;
using mediaSox::Unpack;
using protocol::media::detail::readMapInPlace;
using protocol::media::detail::readTail;

void LineInfo::marshal(Pack& p) const { p << lineSeq << isCdn << cdnType; }
void LineInfo::unmarshal(const Unpack& up) { up >> lineSeq >> isCdn >> cdnType; }

void StreamLineInfos::marshal(Pack& p) const { p << infos; }
void StreamLineInfos::unmarshal(const Unpack& up) { up >> infos; }

namespace protocol::media {

void PApRouteDataRes::marshal(Pack& p) const {
    p << reserved0 << type << appId << uid << flag << payloadUri << payload;
    if (flag & 0x1) p << value64;
}
void PApRouteDataRes::unmarshal(const Unpack& up) {
    up >> reserved0 >> type >> appId >> uid >> flag >> payloadUri >> payload;
    if (flag & 0x1) up >> value64;
}

void PIAmSpeaking::marshal(Pack& p) const { p << seqnum << uid << subsid; }
void PIAmSpeaking::unmarshal(const Unpack& up) { up >> seqnum >> uid >> subsid; }

void PIAmSpeaking2::marshalHead(Pack& p) const {
    PIAmSpeaking::marshal(p);
    p << reserved2 << canSpeak << extText << linkIp;
}
void PIAmSpeaking2::unmarshalHead(const Unpack& up) {
    PIAmSpeaking::unmarshal(up);
    up >> reserved2 >> canSpeak >> extText >> linkIp;
}
void PIAmSpeaking2::marshal(Pack& p) const { marshalHead(p); }
void PIAmSpeaking2::unmarshal(const Unpack& up) {
    PIAmSpeaking::unmarshal(up);
    up >> reserved2 >> canSpeak >> extText;
    readTail(up, linkIp);
}

void PIAmSpeaking3::marshal(Pack& p) const {
    marshalHead(p);
    p << reserved3 << ids64;
}
void PIAmSpeaking3::unmarshal(const Unpack& up) {
    unmarshalHead(up);
    up >> reserved3;
    readTail(up, ids64);
}

void PIAmSpeaking4::marshal(Pack& p) const {
    marshalHead(p);
    p << version << reserved64;
    if (version >= 1) p << clientType;
    if (version >= 2) p << upLossRate << dnLossRate << rtt;
}
void PIAmSpeaking4::unmarshal(const Unpack& up) {
    unmarshalHead(up);
    up >> version >> reserved64;
    if (version == 0) return;
    up >> clientType;
    if (version >= 2 && !up.empty()) up >> upLossRate >> dnLossRate >> rtt;
}

void PLiveSlaveProxyInfo::marshal(Pack& p) const { p << ip << tcpPorts << udpPorts << proxyAttrs; }
void PLiveSlaveProxyInfo::unmarshal(const Unpack& up) { up >> ip >> tcpPorts >> udpPorts >> proxyAttrs; }

void PLiveZQLineAVPInfo::marshal(Pack& p) const { p << proxyType << proxies; }
void PLiveZQLineAVPInfo::unmarshal(const Unpack& up) { up >> proxyType >> proxies; }

void PLiveCDNStreamUrlInfo::marshal(Pack& p) const {
    p << r_streamKey << VideoStreamId << AudioStreamId << status << providerId << urlId << cdnType << url << urlAttr;
}
void PLiveCDNStreamUrlInfo::unmarshal(const Unpack& up) {
    up >> r_streamKey >> VideoStreamId >> AudioStreamId >> status >> providerId >> urlId >> cdnType >> url;
    readTail(up, urlAttr);
}

void PLiveAccessProxyInfo::marshal(Pack& p) const { p << curLineSeq << reason << avpInfo << cdnInfo << extendInfo; }
void PLiveAccessProxyInfo::unmarshal(const Unpack& up) {
    up >> curLineSeq >> reason >> avpInfo >> cdnInfo;
    readTail(up, extendInfo);
}

void PLiveGetAvpProxyListRes::marshal(Pack& p) const {
    p << reserved1 << clientType << roomId << userArea << clientAppid << reserved2 << userType << videoGroupId
      << retryType << retryFreq << proxyType << sendTime << proxies << userLoc << curLineSeq << lineInfos;
}
void PLiveGetAvpProxyListRes::unmarshal(const Unpack& up) {
    up >> reserved1 >> clientType >> roomId >> userArea >> clientAppid >> reserved2 >> userType >> videoGroupId >>
        retryType >> retryFreq >> proxyType >> sendTime;
    readMapInPlace(up, proxies, [](const Unpack& u, std::vector<PLiveSlaveProxyInfo>& v) { u >> v; });
    if (up.empty()) return;
    up >> userLoc;
    if (up.empty()) return;  // userLoc alone
    up >> curLineSeq;
    readMapInPlace(up, lineInfos, [](const Unpack& u, StreamLineInfos& v) { v.unmarshal(u); });
}

void PLiveGetAccessProxyRes::marshal(Pack& p) const {
    p << reserved1 << roomId << clientType << userArea << clientAppid << reserved2 << userType << videoGroupId
      << sendTime << userLoc << reservedText << sm_serverId << retryType << retryFreq << proxyInfos << lineInfos;
}
void PLiveGetAccessProxyRes::unmarshal(const Unpack& up) {
    up >> reserved1 >> roomId >> clientType >> userArea >> clientAppid >> reserved2 >> userType >> videoGroupId >>
        sendTime >> userLoc >> reservedText >> sm_serverId >> retryType >> retryFreq >> proxyInfos >> lineInfos;
}

void PSCI_RouteResponse::marshal(Pack& p) const {
    p << text1 << number1 << text2 << value64 << number2 << number3 << text3 << text4 << text5;
    p.push_varstr32(payload);
    p << properties << value64b << text6;
}
void PSCI_RouteResponse::unmarshal(const Unpack& up) {
    up >> text1 >> number1 >> text2 >> value64 >> number2 >> number3 >> text3 >> text4 >> text5;
    payload = up.pop_varstr32();
    up >> properties >> value64b >> text6;
}

void StrUidTransRsp::marshal(Pack& p) const { p << strUid << errcode; }
void StrUidTransRsp::unmarshal(const Unpack& up) {
    up >> strUid;
    // A missing code keeps its "not translated" value rather than reading as 0.
    if (up.size() >= 4) {
        up >> errcode;
    } else {
        up.setError();
    }
}

}  // namespace protocol::media
