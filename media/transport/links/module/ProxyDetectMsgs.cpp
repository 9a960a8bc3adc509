#include "media/transport/links/module/ProxyDetectMsgs.h"

namespace protocol::media {

std::string PLiveAvpDetectPing::fill(uint32_t size) {
    std::string out(size, '\0');
    for (uint32_t i = 0; i < size; ++i) out[i] = static_cast<char>((97 + i) % 256);
    return out;
}

void PLiveAvpDetectPing::marshal(mediaSox::Pack& p) const {
    p << version << seq << timeStamp << port << payload << uid;
}

void PLiveAvpDetectPing::unmarshal(const mediaSox::Unpack& up) {
    up >> version >> seq >> timeStamp >> port >> payload;
    if (!up.empty() && version != 0) up >> uid;
}

void PLiveAvpDetectPingRes::marshal(mediaSox::Pack& p) const {
    p << version << maxSeq << recvCount << timeStamp << port << payload << serverTime << extra;
}

void PLiveAvpDetectPingRes::unmarshal(const mediaSox::Unpack& up) {
    up >> version >> maxSeq >> recvCount >> timeStamp >> port >> payload >> serverTime;
    if (!up.empty() && version != 0) up >> extra;
}

void PLiveProxyDetectInfo::marshal(mediaSox::Pack& p) const {
    p << proxyId << groupId << flag << echoValue1 << echoValue2 << ports;
}

void PLiveProxyDetectInfo::unmarshal(const mediaSox::Unpack& up) {
    up >> proxyId >> groupId >> flag >> echoValue1 >> echoValue2 >> ports;
}

void PLiveStartDetect::marshal(mediaSox::Pack& p) const {
    p << firstWord << appId << uid << fourthWord << hashId << flag << proxies;
}

void PLiveStartDetect::unmarshal(const mediaSox::Unpack& up) {
    up >> firstWord >> appId >> uid >> fourthWord >> hashId >> flag >> proxies;
}

void PDetectResultExt::marshal(mediaSox::Pack& p) const {
    p << version << proxyId << echoValue1 << echoValue2 << groupId << flag << avgRtt << upSent << upRecv << downSent
      << downRecv << minRtt << maxRtt << rttDeviation << pkgCount;
}

void PDetectResultExt::unmarshal(const mediaSox::Unpack& up) {
    up >> version >> proxyId >> echoValue1 >> echoValue2 >> groupId >> flag >> avgRtt >> upSent >> upRecv >> downSent >>
        downRecv >> minRtt >> maxRtt >> rttDeviation >> pkgCount;
}

void PDetectResult::marshal(mediaSox::Pack& p) const {
    p << proxyId;
    for (uint32_t v : values) p << v;
}

void PDetectResult::unmarshal(const mediaSox::Unpack& up) {
    up >> proxyId;
    for (uint32_t& v : values) up >> v;
}

void PUserReportDetectResult::marshal(mediaSox::Pack& p) const {
    p << version << appId << uid << sid << seqNum << cycleNum << listRecvTime << flag << vcId << hashId << apWanIp
      << userArea << role << results << userMedia << extResults;
}

void PUserReportDetectResult::unmarshal(const mediaSox::Unpack& up) {
    up >> version >> appId >> uid >> sid >> seqNum >> cycleNum >> listRecvTime >> flag >> vcId >> hashId >> apWanIp >>
        userArea >> role >> results >> userMedia;
    if (!up.empty() && version != 0) up >> extResults;
}

void PUserInfoSync2PA::marshal(mediaSox::Pack& p) const {
    p << reserved << appId << uid << sid << proxyId << role << vcId << lastDetectTime << apWanIp << userMedia
      << serviceType << reserved2 << clientType << voiceOnlySdk;
}

void PUserInfoSync2PA::unmarshal(const mediaSox::Unpack& up) {
    up >> reserved >> appId >> uid >> sid >> proxyId >> role >> vcId >> lastDetectTime >> apWanIp >> userMedia;
    if (!up.empty()) up >> serviceType >> reserved2 >> clientType >> voiceOnlySdk;
}

bool readUserInfoSyncRes(const mediaSox::Unpack& up, uint64_t& paId) {
    uint32_t unused = 0;
    up >> unused >> paId;
    return !up.hasError();
}

}  // namespace protocol::media
