// The printed form of each message, one function per message class, keyed by
// the message's URI. Labels come in the message's field order, each followed
// by its value.
#include "media/transport/common/protocol/AnchorMsgs.h"
#include "media/transport/common/protocol/ApProtocolMsgs.h"
#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/LinkStatMsgs.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/protocol/StreamLineMsgs.h"
#include "media/transport/common/protocol/StreamStatusMsgs.h"
#include "media/transport/common/protocol/VideoStreamMsgs.h"
#include "media/transport/common/type/StrStream.h"

namespace {

using namespace protocol::media;

template <class T>
const T& as(const mediaSox::Marshallable& m) {
    return static_cast<const T&>(m);
}

unsigned long long u64(uint64_t v) { return static_cast<unsigned long long>(v); }

void subscribeRes(const char* name, const PLiveSubscribeResBody& m, StrStream& ss) {
    ss << name << ":subscribe " << static_cast<unsigned>(m.subscribe) << " uid " << m.uid << " streamResInfos("
       << static_cast<unsigned>(m.streamResInfos.size()) << ") [";
    for (const auto& [key, info] : m.streamResInfos) ss << " " << key.c_str() << ":" << info.result;
    ss << " ]";
}

void pLiveSubscribeResToString(const mediaSox::Marshallable& m, StrStream& ss) {
    subscribeRes("PLiveSubscribeRes", as<PLiveSubscribeResBody>(m), ss);
}

void pLiveSmSubscribeResToString(const mediaSox::Marshallable& m, StrStream& ss) {
    subscribeRes("PLiveSmSubscribeRes", as<PLiveSubscribeResBody>(m), ss);
}

void pLiveStartPublishResToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveStartPublishRes>(m);
    ss << "PLiveStartPublishRes: authStatus " << r.authStatus << " speakeruid " << r.speakeruid << " status "
       << r.status << " streamId ";
    ProtocolPrinter::appendStreamIdHL(r.streamId, ss);
    ss << " streamKey " << r.streamKey.c_str() << " streamIndex " << r.streamIndex;
}

void pLiveNotifyPublishStatusResToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveNotifyPublishStatusRes>(m);
    ss << "PLiveNotifyPublishStatusRes: authStatus " << r.authStatus << " speakeruid " << r.speakeruid << " status "
       << r.status << " streamId ";
    ProtocolPrinter::appendStreamIdHL(r.streamId, ss);
    ss << " streamKey " << r.streamKey.c_str();
}

void pLiveStopStreamToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveStopStream>(m);
    ss << "PLiveStopStream: appid " << r.appid << " streamKey " << r.streamKey.c_str() << " uid " << r.uid
       << " streamid ";
    ProtocolPrinter::appendStreamIdHL(r.streamId, ss);
}

void pLiveAudioStopToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveAudioStop>(m);
    ss << "PLiveAudioStop: appid " << r.appid << " streamKey " << r.streamKey.c_str() << " uid " << r.uid
       << " streamid ";
    ProtocolPrinter::appendStreamIdHL(r.streamid, ss);
}

void pLiveForceConnectAvpProxyToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveForceConnectAvpProxy>(m);
    ss << "PLiveForceConnectAvpProxy: reconnnectTime " << r.reconnnectTime << " reconnectStatus " << r.reconnectStatus
       << " reason " << r.reason << " cdn " << r.cdn << " ProxySize " << static_cast<unsigned>(r.proxies.size());
}

void pLiveSdkAuthResNotifyToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveSdkAuthResNotify>(m);
    ss << "PLiveSdkAuthResNotify: appid: " << r.appid << " uid: " << r.uid << " sdkAuthResult: " << r.sdkAuthResult;
}

void pLiveBizAuthResNotifyToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveBizAuthResNotify>(m);
    ss << "PLiveBizAuthResNotify: appid: " << r.appid << " uid: " << r.uid
       << " bPublish: " << static_cast<unsigned>(r.bPublish) << " streamName: " << r.streamName.c_str()
       << " groupName: " << r.groupName.c_str() << " bizAuthResult: " << r.bizAuthResult;
}

void pLiveAnchorStopLiveResToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveAnchorStopLiveRes>(m);
    ss << "PLiveAnchorStopLiveRes: result: " << r.result << " ctxId: " << u64(r.ctxId)
       << " channelId: " << r.channelId.c_str();
}

void pLiveAudioDownLinkInfoRequestToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveAudioDownLinkInfoRequest>(m);
    ss << "PLiveAudioDownLinkInfoRequest: uid " << r.uid << " appid " << r.appid << " downSendNum " << r.downSendNum;
}

void pLiveLoginAvpProxyResToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveLoginAvpProxyRes>(m);
    ss << "PLiveLoginAvpProxyRes:";
    if (r.reject != 0)
        ss << " reject " << r.reject;
    else
        ss << " accept";
    ss << " uid " << r.uid << " appid " << r.appid << " isAnchorSystem " << static_cast<unsigned>(r.isAnchorSystem)
       << " wlanIp ";
    ProtocolPrinter::appendIp(r.wlanIp, ss);
    ss << ":" << r.wlanPort << " clientAreaType " << r.clientAreaType << " proxyAreaType " << r.proxyAreaType
       << " firstViewer " << r.firstViewer;
}

unsigned sizeOf(size_t n) { return static_cast<unsigned>(n); }

void hl(uint64_t id, StrStream& ss) { ProtocolPrinter::appendStreamIdHL(id, ss); }

void videoDown(const char* name, const PLiveVideoStreamData& r, StrStream& ss) {
    ss << name << ": streamId ";
    hl(r.streamId, ss);
    ss << " appid " << r.appid << " seqNum " << r.seqNum << " frameType ";
    ProtocolPrinter::appendFrameType(r.frameType, ss);
    ss << " frameId " << r.frameId << " frameNum " << r.frameNum << " size " << sizeOf(r.data.size()) << " svcInfo "
       << r.svcInfo;
}

void pLiveVideoStreamDataDownToString(const mediaSox::Marshallable& m, StrStream& ss) {
    videoDown("PLiveVideoStreamDataDown", as<PLiveVideoStreamData>(m), ss);
}

void pLiveVideoSimpStreamDataDownToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveVideoSimpStreamData>(m);
    ss << "pLiveVideoSimpStreamDataDown: streamId ";
    hl(r.streamId, ss);
    ss << " appid " << r.appid << " seqNum " << r.seqNum << " frameType ";
    ProtocolPrinter::appendFrameType(r.frameType, ss);
    ss << " frameId " << r.frameId << " frameNum " << r.frameNum << " size " << sizeOf(r.data.size()) << " svcInfo "
       << r.svcInfo << " streamIndex " << r.streamIndex;
}

template <class V>
void videoUp(const char* name, const V& r, StrStream& ss) {
    ss << name << ": appid " << r.appid << " uid " << r.uid << " streamid ";
    hl(r.streamId, ss);
    ss << " seqNum " << r.seqNum << " frameType " << r.frameType << " frameId " << r.frameId << " frameNum "
       << r.frameNum << " size " << sizeOf(r.data.size()) << " flags " << r.flags << " stampc " << r.stampc
       << " svcInfo " << r.svcInfo;
}

void pLiveVideoStreamDataUpToString(const mediaSox::Marshallable& m, StrStream& ss) {
    videoUp("PLiveVideoStreamDataUp", as<PLiveVideoStreamData>(m), ss);
}

void pLiveVideoSimpStreamDataUpToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveVideoSimpStreamData>(m);
    videoUp("PLiveVideoSimpStreamDataUp", r, ss);
    ss << " streamIndex " << r.streamIndex;
}

void pLiveVideoStreamDataAckToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveVideoStreamDataAck>(m);
    ss << "PLiveVideoStreamDataAck: streamId " << u64(r.streamId) << " seqNum " << r.seqNum << " stampc " << r.stampc
       << " recvStats " << r.recvStats << " extentRecvStatus " << u64(r.extentRecvStatus) << " pkgStep " << r.pkgStep
       << " bandWidth " << r.bandWidth << " incomingBitRate " << r.incomingBitRate;
}

void pLiveVideoSimpStreamDataUpAckToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveVideoSimpStreamDataUpAck>(m);
    ss << "PLiveVideoSimpStreamDataUpAck: streamid ";
    hl(r.streamId, ss);
    ss << " streamIndex " << r.streamIndex << " seqNum " << r.seqNum << " stampc " << r.stampc << " recvStats "
       << r.recvStats << " extentRecvStatus " << u64(r.extentRecvStatus) << " pkgStep " << r.pkgStep << " bandWidth "
       << r.bandWidth << " incomingBitRate " << r.incomingBitRate << " type " << r.type;
}

void pLiveVideoSimpFastAccessToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveVideoSimpFastAccess>(m);
    ss << "PLiveVideoSimpFastAccess: appid: " << r.appid << " uid: " << r.uid << " streamId: " << u64(r.streamId)
       << " streamIndex: " << r.streamIndex << " seqNum: " << r.seqNum << " frameType: " << r.frameType
       << " frameId: " << r.frameId << " bitFlag: " << r.bitFlag << " frameNum: " << r.frameNum
       << " stampc: " << r.stampc << " svcInfo: " << r.svcInfo << " streamDataSize: " << sizeOf(r.data.size());
}

void pLiveVideoSimpRSFECDataAckToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveVideoSimpRSFECDataAck>(m);
    ss << "PLiveVideoSimpRSFECDataAck: streamid ";
    hl(r.streamId, ss);
    ss << " streamIndex " << r.streamIndex << " stampc " << r.stampc << " firstSeq " << r.firstSeq << " oriBlkCnt "
       << r.oriBlkCnt << " rddBlkCnt " << r.rddBlkCnt << " curBlkId " << r.curBlkId << " recvStats " << r.recvStats;
}

void pLiveSimpResendStreamDataFailAckToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveSimpResendStreamDataFailAck>(m);
    ss << "PLiveSimpResendStreamDataFailAck: streamIndex " << r.streamIndex << " failReason " << r.failReason
       << " streamid ";
    hl(r.streamId, ss);
    ss << " seqNums(" << sizeOf(r.seqNums.size()) << "):{";
    for (uint32_t seq : r.seqNums) ss << " " << seq << ",";
    ss << " }";
}

void pLiveVideoBroadcast2ToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveVideoBroadcast2>(m);
    ss << "PLiveVideoBroadcast2: uid " << r.uid << " appid " << r.appid << " streamId ";
    hl(r.streamId, ss);
    ss << " intData(";
    for (const auto& [k, v] : r.intData) ss << " " << k << ":" << v;
    ss << " ) strData(";
    for (const auto& [k, v] : r.strData) ss << " " << k << ":" << v.c_str();
    ss << " )";
}

void pLiveAudioStreamDataDownToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveAudioStreamData>(m);
    ss << "PLiveAudioStreamDataDown: streamId ";
    hl(r.streamId, ss);
    ss << " appid " << r.appid << " seq " << r.seq << " uid " << r.uid << " chat.size " << sizeOf(r.chat.size());
}

void pLiveAudioSimpStreamDataDownToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveAudioSimpStreamData>(m);
    ss << "marshalFlag " << r.getMarshalFlag() << " seq " << r.seq << " serverSendSeq " << r.serverSendSeq
       << " capTimeStamp " << r.capTimeStamp << " chat size " << sizeOf(r.chat.size()) << " streamIndex "
       << r.streamIndex << " appid " << r.appid << " uid " << r.uid << " streamId " << u64(r.streamId) << " stampc "
       << r.stampc << " flag " << r.flag << " fromUids size " << sizeOf(r.fromUids.size()) << " checkSum "
       << r.checkSum;
}

void pLiveAudioFastAccessToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveAudioStreamData>(m);
    ss << "PLiveAudioFastAccess: ";
    hl(r.streamId, ss);
    ss << " seq " << r.seq;
}

void pLiveAudioSAckToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveAudioSAck>(m);
    ss << "PLiveAudioSAck: streamId ";
    hl(r.streamId, ss);
    ss << " startSeq " << r.startSeq << " lastRecvSeq " << r.lastRecvSeq << " ";
    for (const auto& seg : r.segments) ss << "[" << seg.rangeBegin << "-" << seg.rangeEnd << "]";
}

void pLiveAudioSimpSAckToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveAudioSimpSAck>(m);
    ss << "PLiveAudioSimpSAck: streamId ";
    hl(r.streamId, ss);
    ss << " startSeq " << r.startSeq << " pkgRecvStatus " << u64(r.pkgRecvStatus) << " lastRecvSeq " << r.lastRecvSeq
       << " stampc " << r.stampc << " streamIndex " << r.streamIndex;
}

void pLiveAudioPacketSetToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveAudioPacketSet>(m);
    ss << "PLiveAudioPacketSet: streamid ";
    hl(r.streamId, ss);
    ss << " voicesSize " << sizeOf(r.voices.size()) << " stampc " << r.stampc;
}

void pLiveAudioSimpPacketSetToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveAudioSimpPacketSet>(m);
    ss << "PLiveAudioSimpPacketSet: voicesSize " << sizeOf(r.voices.size()) << " stampc " << r.stampc;
}

template <class F>
void audioFec(const char* name, const F& r, StrStream& ss) {
    ss << name << ": uid " << r.uid << " appid " << r.appid << " streamid ";
    hl(r.streamId, ss);
    ss << " stampc " << r.stampc << " firstSeq " << r.firstSeq << " groupId " << r.groupId << " oriBlkCnt "
       << r.oriBlkCnt << " rddBlkCnt " << r.rddBlkCnt << " curBlkId " << r.curBlkId << " seqStep " << r.seqStep
       << " vecSeqGap.size " << sizeOf(r.vecSeqGap.size()) << " fecData.size " << sizeOf(r.fecData.size())
       << " actualSeqFlag " << r.actualSeqFlag;
}

void pLiveAudioRSFecDataToString(const mediaSox::Marshallable& m, StrStream& ss) {
    audioFec("PLiveAudioRSFecData", as<PLiveAudioRSFecData>(m), ss);
}

void pLiveAudioSimpRSFecDataToString(const mediaSox::Marshallable& m, StrStream& ss) {
    audioFec("PLiveAudioSimpRSFecData", as<PLiveAudioSimpRSFecData>(m), ss);
}

void pLiveNotifyStreamStatusToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveNotifyStreamStatus>(m);
    ss << "PLiveNotifyStreamStatus:streamKeyToId(" << sizeOf(r.streamKeyToId.size()) << ") {";
    for (const auto& [key, ids] : r.streamKeyToId) {
        ss << " " << key.c_str() << "-[";
        for (uint64_t id : ids) {
            ss << " ";
            hl(id, ss);
        }
        ss << " ]";
    }
    ss << " } status(" << sizeOf(r.status.size()) << "):{";
    for (const auto& [id, cfg] : r.status) {
        ss << " ";
        hl(id, ss);
        ss << " config:[";
        for (const auto& [k, v] : cfg) ss << " " << k << ":" << v;
        ss << " ]";
    }
    ss << " }";
}

void pLiveLoginAndSubscribeTogetherResToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveLoginAndSubscribeTogetherRes>(m);
    ss << "PLiveLoginAndSubscribeTogetherRes: reject: " << r.reject << " firstViewer: " << r.firstViewer
       << " wlanPort: " << r.wlanPort << " clientAreaType: " << r.clientAreaType
       << " proxyAreaType: " << r.proxyAreaType << " appid: " << r.appid << " uid: " << r.uid << " wlanIp: " << r.wlanIp
       << " isAnchorSystem: " << static_cast<unsigned>(r.isAnchorSystem) << " subscribe: " << r.subscribe
       << " streamResInfos:(" << sizeOf(r.streamResInfos.size()) << ") [";
    for (const auto& [key, info] : r.streamResInfos) ss << " " << key.c_str() << ":" << info.result;
    ss << " timestamp: " << r.timestamp << " ]";
}

void streamInfo(const PStreamInfo& si, StrStream& ss) {
    ss << " streamName:" << si.streamName.c_str() << " spkUid:" << si.spkUid << " url:" << si.url.c_str()
       << " streamConfig:{";
    for (const auto& [k, v] : si.streamConfig) ss << " " << k << ":" << v;
    ss << " }";
}

void levelsAndLines(const std::map<uint16_t, StreamLevelInfo>& levels,
                    const std::map<uint32_t, StreamLineBasicInfo>& basics, StrStream& ss) {
    for (const auto& [level, info] : levels) {
        ss << " StreamLevelInfo:{"
           << " level:" << level << " (";
        for (const auto& [line, lineInfo] : info.lines) {
            ss << " StreamLineInfo:{"
               << "line:" << line << " (";
            for (const auto& si : lineInfo.streamInfos) streamInfo(si, ss);
            ss << ")"
               << "}";
        }
        ss << ")"
           << "}";
    }
    for (const auto& [line, b] : basics) {
        ss << "StreamLineBasicInfo:{"
           << "line:" << line << " ("
           << "lineSeq:" << b.lineSeq << " providerId:" << b.providerId << " urlId:" << b.urlId << " isCdn:" << b.isCdn
           << " cdnType:" << b.cdnType << ")"
           << "}";
    }
}

void pLiveFetchAllStreamResToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveFetchAllStreamRes>(m);
    ss << "PLiveFetchAllStreamRes: uid: " << r.uid << " liveId: " << r.liveId.c_str() << " clientType: " << r.clientType
       << " userArea: " << r.userArea << " clientAppid: " << r.clientAppid << " serviceType: " << r.serviceType
       << " userType: " << r.userType << " sendTime: " << r.sendTime << " userLoc: " << r.userLoc
       << " uuid: " << r.uuid.c_str() << " serverId: " << u64(r.serverId) << " reason: " << r.reason
       << " curLine: " << r.curLine;
    levelsAndLines(r.levelInfos, r.lineBasicInfos, ss);
}

void pLiveNotifyAllStreamToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveNotifyAllStream>(m);
    ss << "PLiveNotifyAllStream: curLine: " << r.curLine << " notifyReason: " << r.notifyReason
       << " liveId: " << r.liveId.c_str();
    levelsAndLines(r.levelInfos, r.lineBasicInfos, ss);
}

void pLiveGetAccessUrlResToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveGetAccessUrlRes>(m);
    ss << "PLiveGetAccessUrlRes: (";
    for (const auto& si : r.streamLineInfo.streamInfos) streamInfo(si, ss);
    ss << " )";
}

void proxyList(const std::vector<PLiveSlaveProxyInfo>& proxies, StrStream& ss) {
    for (const auto& px : proxies) {
        ProtocolPrinter::appendIp(px.ip, ss);
        ss << "(";
        for (uint16_t port : px.tcpPorts) ss << port << ",";
        ss << "--";
        for (uint16_t port : px.udpPorts) ss << port << ",";
        ss << ") ";
    }
}

void pLiveGetAvpProxyListResToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveGetAvpProxyListRes>(m);
    ss << "PLiveGetAvpProxyListRes: clientAppid " << r.clientAppid << " clientType " << r.clientType << " proxyType "
       << r.proxyType << " userType " << r.userType << " userArea " << r.userArea << " videoGroupId " << r.videoGroupId
       << " retryType " << r.retryType << " retryFreq " << r.retryFreq << " sendTime " << r.sendTime << " roomId "
       << r.roomId << " userLoc " << r.userLoc << " curLineSeq " << r.curLineSeq << " lineSize "
       << sizeOf(r.proxies.size()) << " proxy";
    for (const auto& [line, proxies] : r.proxies) {
        ss << " [" << line.c_str() << "-{";
        proxyList(proxies, ss);
        ss << "}]";
    }
}

const char* anchorOrAudience(uint32_t userType) { return userType == 1 ? "(anchor)" : "(audience)"; }

void statusMap(const std::map<uint64_t, std::map<uint16_t, uint32_t>>& status, StrStream& ss) {
    ss << " status(" << sizeOf(status.size()) << "):{";
    for (const auto& [id, cfg] : status) {
        ss << " ";
        hl(id, ss);
        ss << " config:[";
        for (const auto& [k, v] : cfg) ss << " " << k << ":" << v;
        ss << " ]";
    }
    ss << " }";
}

void pLiveVideoRSFECDataToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveVideoRSFECData>(m);
    ss << "PLiveVideoRSFECData: appid " << r.appid << " streamid ";
    hl(r.streamid, ss);
    ss << " stampc " << r.stampc << " firstSeq " << r.firstSeq << " oriBlkCnt " << r.oriBlkCnt << " rddBlkCnt "
       << r.rddBlkCnt << " curBlkId " << r.curBlkId << " fecData.size " << sizeOf(r.fecData.size());
}

void pLiveGetAccessProxyReqToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveGetAccessProxyReq>(m);
    ss << "PLiveGetAccessProxyReq: clientAppid " << r.clientAppid << " cdn " << r.cdn << " uid " << r.uid
       << " userType " << r.userType << anchorOrAudience(r.userType) << " streamSize " << sizeOf(r.streams.size())
       << " roomId " << r.roomId << " serviceType " << r.serviceType << " ip ";
    ProtocolPrinter::appendIp(r.ip, ss);
    ss << " transVer " << r.transVer << " sdkVer " << r.sdkVer << " imsi " << u64(r.imsi) << " lineSeq " << r.lineSeq
       << " voiceOnly " << r.voiceOnly << " streamKey(" << sizeOf(r.streams.size()) << ")[";
    for (const auto& [key, config] : r.streams) {
        ss << " " << key.c_str() << ":{";
        for (const auto& [k, v] : config.properties) ss << " " << k << ":" << v;
        ss << " }";
    }
    ss << " ]";
}

void pLiveNotifyStreamCdnUrlToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveNotifyStreamCdnUrl>(m);
    ss << "PLiveNotifyStreamCdnUrl: lineSeq: " << r.lineSeq << " providerId: " << r.providerId << " urlId: " << r.urlId
       << " cdnType: " << r.cdnType << " url: " << r.url.c_str() << " streamKeyToId(" << sizeOf(r.streamKeyToId.size())
       << ") {";
    for (const auto& [key, ids] : r.streamKeyToId) {
        ss << " Key: " << key.c_str() << " Value:[";
        for (uint64_t id : ids) {
            ss << " ";
            hl(id, ss);
        }
        ss << " ]";
    }
    ss << " }";
    statusMap(r.status, ss);
}

void pCdnSubscribeStreamResToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PCdnSubscribeStreamRes>(m);
    ss << "PCdnSubscribeStreamRes: resultCode " << r.resultCode << " subscribeStatus " << r.subscribeStatus;
}

void pCdnSubscribeSubStreamResToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PCdnSubscribeSubStreamRes>(m);
    ss << "PCdnSubscribeSubStreamRes: resultCode " << r.resultCode << " streamIndex " << r.streamIndex
       << " subscribeStatus " << r.subscribeStatus;
}

void pLiveGetAccessProxyResToString(const mediaSox::Marshallable& m, StrStream& ss) {
    const auto& r = as<PLiveGetAccessProxyRes>(m);
    ss << "PLiveGetAccessProxyRes: clientAppid " << r.clientAppid << " clientType " << r.clientType << " userType "
       << r.userType << anchorOrAudience(r.userType) << " userArea " << r.userArea << " videoGroupId " << r.videoGroupId
       << " retryType " << r.retryType << " retryFreq " << r.retryFreq << " sendTime " << r.sendTime << " roomId "
       << r.roomId << " userLoc " << r.userLoc << " lineSize " << sizeOf(r.proxyInfos.size()) << " sm_serverId "
       << u64(r.sm_serverId) << " proxy";
    for (const auto& [key, info] : r.proxyInfos) {
        ss << " [" << key.c_str() << "-{"
           << " curLineSeq:[" << info.curLineSeq << "] reason:[" << info.reason << "]";
        if (info.curLineSeq != 0) {
            const auto& cdn = info.cdnInfo;
            ss << " CDN Line:"
               << " providerId: " << cdn.providerId << " urlId: " << cdn.urlId
               << " cdnType: " << (cdn.cdnType != 0 ? " WS" : " FLV") << " urlAttr: " << cdn.urlAttr
               << " url:" << cdn.url.c_str() << " r_streamKey " << cdn.r_streamKey.c_str() << " VideoStreamId[";
            hl(cdn.VideoStreamId, ss);
            ss << "] AudioStreamId[";
            hl(cdn.AudioStreamId, ss);
            ss << "]";
            statusMap(cdn.status, ss);
        } else {
            ss << " ZQ Line proxyType:" << info.avpInfo.proxyType << " ";
            proxyList(info.avpInfo.proxies, ss);
        }
        ss << "}]";
    }
}

}  // namespace

void ProtocolPrinter::installMessageForms(std::unordered_map<uint32_t, PrintForm>& forms) {
    forms[mediaUri::PLiveSubscribeRes] = &pLiveSubscribeResToString;
    forms[mediaUri::PLiveSmSubscribeRes] = &pLiveSmSubscribeResToString;
    forms[mediaUri::PLiveStartPublishRes] = &pLiveStartPublishResToString;
    forms[mediaUri::PLiveNotifyPublishStatusRes] = &pLiveNotifyPublishStatusResToString;
    forms[mediaUri::PLiveStopStream] = &pLiveStopStreamToString;
    forms[mediaUri::PLiveAudioStop] = &pLiveAudioStopToString;
    forms[mediaUri::PLiveForceConnectAvpProxy] = &pLiveForceConnectAvpProxyToString;
    forms[mediaUri::PLiveSdkAuthResNotify] = &pLiveSdkAuthResNotifyToString;
    forms[mediaUri::PLiveBizAuthResNotify] = &pLiveBizAuthResNotifyToString;
    forms[mediaUri::PLiveAnchorStopLiveRes] = &pLiveAnchorStopLiveResToString;
    forms[mediaUri::PLiveAudioDownLinkInfoRequest] = &pLiveAudioDownLinkInfoRequestToString;
    forms[mediaUri::PLiveLoginAvpProxyRes] = &pLiveLoginAvpProxyResToString;
    forms[mediaUri::PLiveVideoStreamDataDown] = &pLiveVideoStreamDataDownToString;
    forms[mediaUri::PLiveVideoSimpStreamDataDown] = &pLiveVideoSimpStreamDataDownToString;
    forms[mediaUri::PLiveVideoStreamDataUp] = &pLiveVideoStreamDataUpToString;
    forms[mediaUri::PLiveVideoSimpStreamDataUp] = &pLiveVideoSimpStreamDataUpToString;
    forms[mediaUri::PLiveVideoStreamDataAck] = &pLiveVideoStreamDataAckToString;
    forms[mediaUri::PLiveVideoSimpStreamDataUpAck] = &pLiveVideoSimpStreamDataUpAckToString;
    forms[mediaUri::PLiveVideoSimpFastAccess] = &pLiveVideoSimpFastAccessToString;
    forms[mediaUri::PLiveVideoSimpRSFECDataAck] = &pLiveVideoSimpRSFECDataAckToString;
    forms[mediaUri::PLiveSimpResendStreamDataFailAck] = &pLiveSimpResendStreamDataFailAckToString;
    forms[mediaUri::PLiveVideoBroadcast2] = &pLiveVideoBroadcast2ToString;
    forms[mediaUri::PLiveAudioStreamDataDown] = &pLiveAudioStreamDataDownToString;
    forms[mediaUri::PLiveAudioSimpStreamDataDown] = &pLiveAudioSimpStreamDataDownToString;
    forms[mediaUri::PLiveAudioFastAccess] = &pLiveAudioFastAccessToString;
    forms[mediaUri::PLiveAudioSAck] = &pLiveAudioSAckToString;
    forms[mediaUri::PLiveAudioSimpSAck] = &pLiveAudioSimpSAckToString;
    forms[mediaUri::PLiveAudioPacketSet] = &pLiveAudioPacketSetToString;
    forms[mediaUri::PLiveAudioSimpPacketSet] = &pLiveAudioSimpPacketSetToString;
    forms[mediaUri::PLiveAudioRSFecData] = &pLiveAudioRSFecDataToString;
    forms[mediaUri::PLiveAudioSimpRSFecData] = &pLiveAudioSimpRSFecDataToString;
    forms[mediaUri::PLiveNotifyStreamStatus] = &pLiveNotifyStreamStatusToString;
    forms[mediaUri::PLiveLoginAndSubscribeTogetherRes] = &pLiveLoginAndSubscribeTogetherResToString;
    forms[mediaUri::PLiveFetchAllStreamRes] = &pLiveFetchAllStreamResToString;
    forms[mediaUri::PLiveNotifyAllStream] = &pLiveNotifyAllStreamToString;
    forms[mediaUri::PLiveGetAccessUrlRes] = &pLiveGetAccessUrlResToString;
    forms[mediaUri::PLiveGetAvpProxyListRes] = &pLiveGetAvpProxyListResToString;
    forms[mediaUri::PLiveGetAccessProxyRes] = &pLiveGetAccessProxyResToString;
    forms[mediaUri::PLiveVideoRSFECData] = &pLiveVideoRSFECDataToString;
    forms[mediaUri::PLiveGetAccessProxyReq] = &pLiveGetAccessProxyReqToString;
    forms[mediaUri::PLiveNotifyStreamCdnUrl] = &pLiveNotifyStreamCdnUrlToString;
    forms[mediaUri::PCdnSubscribeStreamRes] = &pCdnSubscribeStreamResToString;
    forms[mediaUri::PCdnSubscribeSubStreamRes] = &pCdnSubscribeSubStreamResToString;
}
