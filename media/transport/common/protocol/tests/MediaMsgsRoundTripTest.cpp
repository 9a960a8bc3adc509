// Every message class of both media protocols, written from a filled object
// and read back; and every cut of its bytes read from an exact-size buffer,
// so that a short message always shows as the error flag (or as one of the
// optional tails the class allows) and never as a read past the end.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/transport/common/protocol/AnchorMsgs.h"
#include "media/transport/common/protocol/ApProtocolMsgs.h"
#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/AvpControlMsgs.h"
#include "media/transport/common/protocol/LinkStatMsgs.h"
#include "media/transport/common/protocol/StreamLineMsgs.h"
#include "media/transport/common/protocol/StreamStatusMsgs.h"
#include "media/transport/common/protocol/VideoStreamMsgs.h"

using namespace protocol::media;

namespace {

std::string toBytes(const mediaSox::Marshallable& m) {
    mediaSox::Buffer buf;
    mediaSox::Pack p(buf);
    m.marshal(p);
    EXPECT_FALSE(p.hasError());
    return std::string(buf.data() == nullptr ? "" : std::string(buf.data(), buf.size()));
}

struct MsgCase {
    std::string name;
    std::function<std::unique_ptr<mediaSox::Marshallable>()> make;    // a fresh object
    std::function<std::unique_ptr<mediaSox::Marshallable>()> sample;  // every field set
    int cleanCuts;                                                    // cuts that end exactly before an optional tail
};

template <class T>
MsgCase msg(const char* name, std::function<void(T&)> fill, int cleanCuts = 0) {
    return MsgCase{name, [] { return std::make_unique<T>(); },
                   [fill] {
                       auto m = std::make_unique<T>();
                       fill(*m);
                       return m;
                   },
                   cleanCuts};
}

PLiveSlaveProxyInfo proxy(uint32_t ip) {
    PLiveSlaveProxyInfo p;
    p.ip = ip;
    p.tcpPorts = {443, 8080};
    p.udpPorts = {4000};
    p.proxyAttrs = {{0, 1}, {10, 99}};
    return p;
}
StreamLineInfos lines(uint32_t first) {
    StreamLineInfos s;
    s.infos.resize(2);
    s.infos[0].lineSeq = first;
    s.infos[0].isCdn = 1;
    s.infos[0].cdnType = 2;
    s.infos[1].lineSeq = first + 1;
    return s;
}
PStreamInfo streamInfo(const std::string& name, uint32_t spk) {
    PStreamInfo s;
    s.streamName = name;
    s.spkUid = spk;
    s.url = "rtmp://h/" + name;
    s.streamConfig = {{2, spk}, {4, 800}};
    s.extendInfo = "x";
    return s;
}
StreamLevelInfo level() {
    StreamLevelInfo l;
    l.lines[1].streamInfos = {streamInfo("a", 1), streamInfo("b", 2)};
    l.lines[1].extendInfo = "e";
    l.lines[3].streamInfos = {streamInfo("c", 3)};
    return l;
}
StreamLineBasicInfo basic() {
    StreamLineBasicInfo b;
    b.lineSeq = 3;
    b.providerId = 4;
    b.urlId = 5;
    b.isCdn = 2;
    b.cdnType = 1;
    b.extendInfo = "bx";
    return b;
}
AnchorStreamInfo anchorStream(uint64_t uid) {
    AnchorStreamInfo a;
    a.uid = uid;
    a.streamType = 1;
    a.codeRate = 1200;
    a.extend = {{1, "w=1280"}, {2, "h=720"}};
    return a;
}
template <class T>
void fillAudioHead(T& m) {
    m.seq = 10;
    m.capTimeStamp = 20;
    m.appid = 30;
    m.uid = 40;
    m.firstFastStamp = 50;
    m.lastFastStamp = 60;
    m.chat = std::string(12, 'c');
    m.streamId = 0x1122334455667788ull;
    m.flag = 0x06;
    m.fromUids = {7, 8};
}
template <class T>
void fillFullAudio(T& m) {
    fillAudioHead(m);
    m.checkSum = 0xFFFF1234u;
}
template <class T>
void fillSimpAudio(T& m) {
    m.seq = 10;
    m.capTimeStamp = 20;
    m.chat = std::string(12, 'c');
    m.streamIndex = 0;
    m.appid = 30;
    m.uid = 40;
    m.streamId = 99;
    m.stampc = 5;
    m.flag = 1;
    m.fromUids = {3};
    m.checkSum = 77;
    m.serverSendSeq = 88;
}
template <class T>
void fillVideo(T& m) {
    m.streamId = 0xABCDEF0012345678ull;
    m.appid = 1;
    m.uid = 2;
    m.seqNum = 3;
    m.frameType = 4;
    m.frameId = 5;
    m.frameNum = 7;
    m.stampc = 8;
    m.data = std::string(33, 'v');
    m.extByte = 9;
    m.extWord = 10;
    m.extShort = 11;
    m.svcInfo = 6;
}
template <class T>
void fillAudioSet(T& m) {
    m.voices = {std::string(14, 'a'), std::string(15, 'b')};
    m.stampc = 321;
}

// Access-point route, speaker and proxy messages.
std::vector<MsgCase> apMessages() {
    return {
        msg<LineInfo>("LineInfo", [](LineInfo& m) { m = lines(5).infos[0]; }),
        msg<StreamLineInfos>("StreamLineInfos", [](StreamLineInfos& m) { m = lines(5); }),
        msg<PApRouteDataRes>("PApRouteDataRes",
                             [](PApRouteDataRes& m) {
                                 m.reserved0 = 1;
                                 m.type = 4;
                                 m.appId = 2;
                                 m.uid = 3;
                                 m.flag = 1;
                                 m.payloadUri = 7708168;
                                 m.payload = std::string(17, 'p');
                                 m.value64 = 0x0102030405060708ull;
                             }),
        msg<PIAmSpeaking>("PIAmSpeaking", [](PIAmSpeaking& m) { m.seqnum = 1, m.uid = 2, m.subsid = 3; }),
        msg<PIAmSpeaking2>(
            "PIAmSpeaking2",
            [](PIAmSpeaking2& m) {
                m.seqnum = 1, m.uid = 2, m.subsid = 3, m.canSpeak = true, m.extText = "t";
                m.linkIp = 0x0A000001;
            },
            1),
        msg<PIAmSpeaking3>(
            "PIAmSpeaking3",
            [](PIAmSpeaking3& m) {
                m.seqnum = 1, m.uid = 2, m.subsid = 3, m.linkIp = 9, m.reserved3 = 4;
                m.ids64 = {5, 6};
            },
            1),
        msg<PIAmSpeaking4>(
            "PIAmSpeaking4",
            [](PIAmSpeaking4& m) {
                m.seqnum = 1, m.uid = 2, m.subsid = 3, m.linkIp = 9, m.clientType = 6;
                m.upLossRate = 7, m.dnLossRate = 8, m.rtt = 90;
            },
            1),
        msg<PLiveSlaveProxyInfo>("PLiveSlaveProxyInfo", [](PLiveSlaveProxyInfo& m) { m = proxy(0x01020304); }),
        msg<PLiveZQLineAVPInfo>("PLiveZQLineAVPInfo",
                                [](PLiveZQLineAVPInfo& m) {
                                    m.proxyType = 1;
                                    m.proxies = {proxy(1), proxy(2)};
                                }),
        msg<PLiveCDNStreamUrlInfo>(
            "PLiveCDNStreamUrlInfo",
            [](PLiveCDNStreamUrlInfo& m) {
                m.r_streamKey = "1_s";
                m.VideoStreamId = 1, m.AudioStreamId = 2;
                m.status = {{1, {{2005, 800}}}};
                m.providerId = 3, m.urlId = 4, m.cdnType = 1, m.url = "http://u";
                m.urlAttr = 5;
            },
            1),
        msg<PLiveAccessProxyInfo>(
            "PLiveAccessProxyInfo",
            [](PLiveAccessProxyInfo& m) {
                m.curLineSeq = 0, m.reason = 1;
                m.avpInfo.proxies = {proxy(7)};
                m.cdnInfo.url = "u";
                m.cdnInfo.urlAttr = 1;
                m.extendInfo = "ext";
            },
            2),
        msg<PLiveGetAvpProxyListRes>(
            "PLiveGetAvpProxyListRes",
            [](PLiveGetAvpProxyListRes& m) {
                m.clientType = 1, m.roomId = 2, m.userArea = 3, m.clientAppid = 4;
                m.userType = 2, m.videoGroupId = 5, m.retryType = 1, m.retryFreq = 30;
                m.proxyType = 1, m.sendTime = 6;
                m.proxies = {{"k1", {proxy(1)}}, {"k2", {proxy(2), proxy(3)}}};
                m.userLoc = 7, m.curLineSeq = 0;
                m.lineInfos = {{"4_s", lines(1)}};
            },
            2),
        msg<PLiveGetAccessProxyRes>("PLiveGetAccessProxyRes",
                                    [](PLiveGetAccessProxyRes& m) {
                                        m.roomId = 1, m.clientType = 2, m.userArea = 3, m.clientAppid = 4;
                                        m.userType = 1, m.videoGroupId = 5, m.sendTime = 6, m.userLoc = 7;
                                        m.reservedText = "r", m.sm_serverId = 8, m.retryType = 1, m.retryFreq = 2;
                                        m.proxyInfos["4_a"].curLineSeq = 0;
                                        m.proxyInfos["4_a"].avpInfo.proxies = {proxy(9)};
                                        m.proxyInfos["4_b"].curLineSeq = 0;
                                        m.lineInfos = {{"4_a", lines(3)}};
                                    }),
        msg<PSCI_RouteResponse>("PSCI_RouteResponse",
                                [](PSCI_RouteResponse& m) {
                                    m.text1 = "a", m.number1 = 1, m.text2 = "b", m.value64 = 2, m.number2 = 3;
                                    m.number3 = 4, m.text3 = "c", m.text4 = "d", m.text5 = "e";
                                    m.payload = std::string(9, 'P');
                                    m.properties = {{"k", "v"}};
                                    m.value64b = 5, m.text6 = "f";
                                }),
        msg<StrUidTransRsp>("StrUidTransRsp", [](StrUidTransRsp& m) { m.strUid = "12345", m.errcode = 0; }),
    };
}

// Stream line and subscription messages.
std::vector<MsgCase> streamLineMessages() {
    return {
        msg<PStreamInfo>("PStreamInfo", [](PStreamInfo& m) { m = streamInfo("s", 3); }),
        msg<StreamLineInfo>("StreamLineInfo",
                            [](StreamLineInfo& m) { m.streamInfos = {streamInfo("a", 1)}, m.extendInfo = "e"; }),
        msg<StreamLevelInfo>("StreamLevelInfo", [](StreamLevelInfo& m) { m = level(); }),
        msg<StreamLineBasicInfo>("StreamLineBasicInfo", [](StreamLineBasicInfo& m) { m = basic(); }),
        msg<PLiveGetStreamLineInfoRes>(
            "PLiveGetStreamLineInfoRes",
            [](PLiveGetStreamLineInfoRes& m) {
                m.uid = 5;
                m.lineInfos = {{"1_a", lines(1)}, {"1_b", lines(4)}};
                m.streamKeyValues = {{"1_a", 3}};
            },
            1),
        msg<PLiveStreamLineInfoNotify>(
            "PLiveStreamLineInfoNotify",
            [](PLiveStreamLineInfoNotify& m) {
                m.lineInfos = {{"1_a", lines(1)}};
                m.streamKeyValues = {{"1_a", 3}};
            },
            1),
        msg<PLiveStreamResInfo>("PLiveStreamResInfo", [](PLiveStreamResInfo& m) { m.result = 3; }),
        msg<PLiveSubscribeRes>("PLiveSubscribeRes",
                               [](PLiveSubscribeRes& m) {
                                   m.uid = 5, m.subscribe = true;
                                   m.streamResInfos["1_a"].result = 0;
                                   m.streamResInfos["1_b"].result = 9;
                               }),
        msg<PLiveSmSubscribeRes>("PLiveSmSubscribeRes",
                                 [](PLiveSmSubscribeRes& m) {
                                     m.uid = 5, m.subscribe = true;
                                     m.streamResInfos["1_a"].result = 4;
                                 }),
        msg<PLiveStopStream>("PLiveStopStream",
                             [](PLiveStopStream& m) {
                                 m.appid = 1, m.uid = 2, m.streamKey = "1_s", m.streamId = 3;
                                 m.config = {{1, 2}};
                             }),
    };
}

// Stream status, configuration and speaker time.
std::vector<MsgCase> streamStatusMessages() {
    return {
        msg<PLiveBroadcastAudio>("PLiveBroadcastAudio",
                                 [](PLiveBroadcastAudio& m) {
                                     fillAudioHead(m);
                                     m.flag = 0x02;
                                     m.roleMask = 0x11;
                                     m.subSids = {100, 200};
                                 }),
        msg<PLiveVideoSyncSpeakerTime>("PLiveVideoSyncSpeakerTime",
                                       [](PLiveVideoSyncSpeakerTime& m) {
                                           m.uid = 1, m.appid = 2, m.localTime = 3, m.osTime = 4, m.minBw = 5;
                                           m.codeRate = 6, m.metaDatas = {{223, 1}, {229, 7}}, m.streamName = "n";
                                           m.streamIds = {{8, 0}};
                                           m.streamStatus = {{8, {{2005, 6000}}}};
                                       }),
        msg<PLiveMediaConfig>(
            "PLiveMediaConfig",
            [](PLiveMediaConfig& m) {
                m.mediaType = 2, m.appid = 3, m.sceneId = 4, m.streamConfig = {{1, 2}};
                m.extValue = 5;
            },
            1),
        msg<PLiveNotifyStreamStatus>(
            "PLiveNotifyStreamStatus",
            [](PLiveNotifyStreamStatus& m) {
                m.streamKeyToId = {{"1_a", {1, 2}}};
                m.status = {{1, {{3, 4}}}};
                m.extValue = 9;
            },
            1),
        msg<PLiveFetchAllStreamRes>("PLiveFetchAllStreamRes",
                                    [](PLiveFetchAllStreamRes& m) {
                                        m.uid = 1, m.liveId = "live", m.clientType = 2, m.userArea = 3;
                                        m.clientAppid = 4, m.serviceType = 5, m.userType = 7, m.sendTime = 8;
                                        m.userLoc = 9, m.uuid = "u", m.serverId = 10, m.reason = 11, m.curLine = 1;
                                        m.levelInfos = {{0, level()}};
                                        m.lineBasicInfos = {{3, basic()}};
                                    }),
        msg<PLiveNotifyAllStream>(
            "PLiveNotifyAllStream",
            [](PLiveNotifyAllStream& m) {
                m.curLine = 1, m.notifyReason = 2;
                m.levelInfos = {{1, level()}};
                m.lineBasicInfos = {{3, basic()}};
                m.liveId = "live";
            },
            1),
    };
}

// Access URL, anchor and channel streams.
std::vector<MsgCase> anchorMessages() {
    return {
        msg<AnchorStreamInfo>("AnchorStreamInfo", [](AnchorStreamInfo& m) { m = anchorStream(0x100000001ull); }),
        msg<PLiveGetAccessUrlRes>("PLiveGetAccessUrlRes",
                                  [](PLiveGetAccessUrlRes& m) {
                                      m.streamLineInfo.streamInfos = {streamInfo("a", 1)};
                                      m.streamLineInfo.extendInfo = "e";
                                  }),
        msg<PLiveAnchorStartLiveRes>("PLiveAnchorStartLiveRes",
                                     [](PLiveAnchorStartLiveRes& m) {
                                         m.result = 4, m.ctxId = 5, m.channelId = "ch";
                                         m.streams = {{"1_a", anchorStream(1)}, {"1_b", anchorStream(2)}};
                                     }),
        msg<PLiveAnchorStopLiveRes>("PLiveAnchorStopLiveRes",
                                    [](PLiveAnchorStopLiveRes& m) { m.result = 1, m.ctxId = 2, m.channelId = "c"; }),
        msg<PLiveQueryChannelStreamsRes>("PLiveQueryChannelStreamsRes",
                                         [](PLiveQueryChannelStreamsRes& m) {
                                             m.channelId = "ch", m.appid = 1, m.version = 2, m.ext1 = true;
                                             m.ext2 = true, m.ext3 = 3;
                                             m.userStreams = {{"1_a", anchorStream(5)}};
                                             m.speakers = {5, 6};
                                         }),
    };
}

// Media-proxy session and control messages.
std::vector<MsgCase> avpControlMessages() {
    return {
        msg<PCanForwdSpeak>("PCanForwdSpeak",
                            [](PCanForwdSpeak& m) {
                                m.reserved1 = 1, m.reserved2 = 2, m.reserved3 = 3, m.subSid = 4, m.result = 200;
                                m.canSpeak = 1;
                            }),
        msg<PSpeakerStreamConfigRes>("PSpeakerStreamConfigRes",
                                     [](PSpeakerStreamConfigRes& m) {
                                         m.uid = 1, m.subSid = 2, m.appId = 3, m.publishId = 4, m.streamId = 5;
                                         m.pubStatus = 200, m.auth = 0;
                                     }),
        msg<PLiveLoginAvpProxyRes>(
            "PLiveLoginAvpProxyRes",
            [](PLiveLoginAvpProxyRes& m) {
                m.reject = 0, m.firstViewer = 1, m.wlanPort = 2, m.clientAreaType = 3;
                m.proxyAreaType = 4, m.appid = 5, m.uid = 6, m.wlanIp = 7;
                m.isAnchorSystem = true, m.tcpLoginStamp = 8, m.serverFeatureBits = 1;
            },
            3),
        msg<PLiveVideoProxyTest>("PLiveVideoProxyTest",
                                 [](PLiveVideoProxyTest& m) { m.uid = 1, m.appid = 2, m.stamp = 3; }),
        msg<PLiveVideoProxyTestRes>("PLiveVideoProxyTestRes",
                                    [](PLiveVideoProxyTestRes& m) { m.uid = 1, m.appid = 2, m.stamp = 3; }),
        msg<PLiveAvpPingRes>(
            "PLiveAvpPingRes",
            [](PLiveAvpPingRes& m) {
                m.stampc = 1, m.serverStamp = 2, m.word3 = 3, m.word4 = 4, m.short5 = 5;
                m.word6 = 6, m.byte7 = 7, m.flags = 1, m.lossRate = 8;
            },
            2),
        msg<PLiveStartPublishRes>(
            "PLiveStartPublishRes",
            [](PLiveStartPublishRes& m) {
                m.authStatus = 1, m.speakeruid = 2, m.status = 200, m.streamId = 3;
                m.streamKey = "1_s", m.streamIndex = 4;
            },
            1),
        msg<PLiveNotifyPublishStatusRes>("PLiveNotifyPublishStatusRes",
                                         [](PLiveNotifyPublishStatusRes& m) {
                                             m.authStatus = 1, m.speakeruid = 2, m.status = 200, m.streamId = 3;
                                             m.streamKey = "1_s";
                                         }),
        msg<PLiveNotifyFullPathBandWidth>(
            "PLiveNotifyFullPathBandWidth",
            [](PLiveNotifyFullPathBandWidth& m) {
                m.appid = 1, m.uid = 2, m.bandWidth = {{0x500000001ull, 900}};
                m.flags = 1, m.status = {{0x500000001ull, 2}};
            },
            2),
        msg<PLiveForceConnectAvpProxy>("PLiveForceConnectAvpProxy",
                                       [](PLiveForceConnectAvpProxy& m) {
                                           m.reconnnectTime = 1, m.reconnectStatus = 2, m.proxies = {proxy(3)};
                                           m.reason = 4, m.cdn = 5;
                                       }),
        msg<PLiveAudioStop>(
            "PLiveAudioStop",
            [](PLiveAudioStop& m) { m.uid = 1, m.appid = 2, m.streamKey = "k", m.streamid = 3, m.reserved = 4; }, 1),
        msg<PLiveCanSpeak>("PLiveCanSpeak", [](PLiveCanSpeak& m) { m.canSpeak = true; }),
        msg<PLiveLoginAndSubscribeTogetherRes>(
            "PLiveLoginAndSubscribeTogetherRes",
            [](PLiveLoginAndSubscribeTogetherRes& m) {
                m.reject = 0, m.firstViewer = 1, m.wlanPort = 2;
                m.clientAreaType = 3, m.proxyAreaType = 4, m.appid = 5;
                m.uid = 6, m.wlanIp = 7, m.isAnchorSystem = true;
                m.subscribe = 1, m.streamResInfos["1_a"].result = 0;
                m.timestamp = 8, m.serverFeatureBits = 1;
            },
            1),
        msg<PLiveSdkAuthResNotify>("PLiveSdkAuthResNotify",
                                   [](PLiveSdkAuthResNotify& m) { m.appid = 1, m.uid = 2, m.sdkAuthResult = 3; }),
        msg<PLiveSdkAuthResNew>("PLiveSdkAuthResNew",
                                [](PLiveSdkAuthResNew& m) { m.appid = 1, m.uid = 2, m.sdkAuthResult = 3; }),
        msg<PLiveBizAuthResNotify>("PLiveBizAuthResNotify",
                                   [](PLiveBizAuthResNotify& m) {
                                       m.appid = 1, m.uid = 2, m.bPublish = false, m.streamName = "s";
                                       m.groupName = "g", m.bizAuthResult = 3;
                                   }),
        msg<PLiveUserOnlineNotify>(
            "PLiveUserOnlineNotify",
            [](PLiveUserOnlineNotify& m) {
                m.reserved1 = 1, m.uid = 2, m.reserved3 = 3, m.online = 1, m.reason = 4;
                m.extText = "x", m.strUid = "alice";
            },
            1),
        msg<PLiveNotifyAVPDlBweStatusRes>(
            "PLiveNotifyAVPDlBweStatusRes",
            [](PLiveNotifyAVPDlBweStatusRes& m) { m.appid = 1, m.uid = 2, m.stamp = 3, m.status = 1; }),
        msg<PLiveUserMsgData>("PLiveUserMsgData",
                              [](PLiveUserMsgData& m) {
                                  m.streamId = 0x100000002ull, m.appId = 1, m.uid = 2;
                                  m.intDatas = {{10, 1}, {11, 2}}, m.strDatas = {{1, "a"}};
                              }),
        msg<PLiveUserAppMsgData>(
            "PLiveUserAppMsgData",
            [](PLiveUserAppMsgData& m) {
                m.appId = 1, m.uid = 2, m.uid64 = 3, m.data = "hello", m.stringUid = "bob";
                m.version = 7;
            },
            2),
        msg<PLiveUserBroadCastData>(
            "PLiveUserBroadCastData",
            [](PLiveUserBroadCastData& m) {
                m.uid = 2, m.uid64 = 3, m.intDatas = {{21, 1}, {22, 3}};
                m.strDatas = {{65537, "extra"}}, m.groupKeys = {"x", "y"};
                m.stringUid = "bob", m.version = 7;
            },
            2),
        msg<PLiveUserBroadCastDataUDP>(
            "PLiveUserBroadCastDataUDP",
            [](PLiveUserBroadCastDataUDP& m) {
                m.uid = 2, m.intDatas = {{24, 1}}, m.strDatas = {{65537, "e"}};
                m.stringUid = "b", m.version = 1;
            },
            2),
    };
}

// Audio stream data.
std::vector<MsgCase> audioMessages() {
    return {
        msg<PLiveAudioStreamDataUp>("PLiveAudioStreamDataUp", fillFullAudio<PLiveAudioStreamDataUp>),
        msg<PLiveAudioStreamDataDown>("PLiveAudioStreamDataDown", fillFullAudio<PLiveAudioStreamDataDown>),
        msg<PLiveAudioFastAccess>("PLiveAudioFastAccess", fillFullAudio<PLiveAudioFastAccess>),
        msg<PLiveAudioSimpStreamDataUp>("PLiveAudioSimpStreamDataUp", fillSimpAudio<PLiveAudioSimpStreamDataUp>),
        msg<PLiveAudioSimpStreamDataDown>("PLiveAudioSimpStreamDataDown", fillSimpAudio<PLiveAudioSimpStreamDataDown>),
        msg<PLiveAudioSimpFastAccess>("PLiveAudioSimpFastAccess",
                                      [](PLiveAudioSimpFastAccess& m) {
                                          fillSimpAudio(m);
                                          m.streamIndex = 5;
                                      }),
        msg<PLiveAudioPacketSet>(
            "PLiveAudioPacketSet",
            [](PLiveAudioPacketSet& m) {
                fillAudioSet(m);
                m.streamId = 4;
            },
            1),
        msg<PLiveAudioFastAccessSet>(
            "PLiveAudioFastAccessSet",
            [](PLiveAudioFastAccessSet& m) {
                fillAudioSet(m);
                m.streamId = 4;
            },
            1),
        msg<PLiveAudioSimpPacketSet>("PLiveAudioSimpPacketSet", fillAudioSet<PLiveAudioSimpPacketSet>),
        msg<PLiveAudioSimpFastAccessSet>("PLiveAudioSimpFastAccessSet", fillAudioSet<PLiveAudioSimpFastAccessSet>),
        msg<PLiveAudioRSFecData>("PLiveAudioRSFecData",
                                 [](PLiveAudioRSFecData& m) {
                                     m.reserved = 1, m.uid = 2, m.stampc = 3, m.firstSeq = 4, m.groupId = 5;
                                     m.oriBlkCnt = 4, m.rddBlkCnt = 2, m.curBlkId = 4, m.seqStep = 2;
                                     m.vecSeqGap = {0, 2}, m.fecData = std::string(16, 'f');
                                     m.actualSeqFlag = 1, m.streamId = 6, m.appid = 7;
                                 }),
        msg<PLiveAudioSimpRSFecData>("PLiveAudioSimpRSFecData",
                                     [](PLiveAudioSimpRSFecData& m) {
                                         m.firstSeq = 4, m.groupId = 5, m.oriBlkCnt = 4, m.rddBlkCnt = 2;
                                         m.curBlkId = 5, m.fecData = std::string(8, 'f'), m.appid = 7, m.uid = 2;
                                         m.streamId = 6, m.stampc = 3, m.seqStep = 2, m.vecSeqGap = {2};
                                         m.actualSeqFlag = 1;
                                     }),
        msg<PLiveSeqSegment>("PLiveSeqSegment", [](PLiveSeqSegment& m) { m.rangeBegin = 4, m.rangeEnd = 10; }),
        msg<PLiveAudioSAck>(
            "PLiveAudioSAck",
            [](PLiveAudioSAck& m) {
                m.startSeq = 2, m.segments.resize(2), m.segments[0].rangeBegin = 6;
                m.segments[0].rangeEnd = 8, m.segments[1].rangeBegin = 12;
                m.segments[1].rangeEnd = 12, m.lastRecvSeq = 12, m.streamId = 5, m.stampc = 9;
            },
            1),
        msg<PLiveAudioSimpSAck>("PLiveAudioSimpSAck",
                                [](PLiveAudioSimpSAck& m) {
                                    m.startSeq = 2, m.pkgRecvStatus = 0x5, m.lastRecvSeq = 100, m.stampc = 4;
                                    m.streamIndex = 0, m.streamId = 7;
                                }),
    };
}

// Video stream data.
std::vector<MsgCase> videoMessages() {
    return {
        msg<PLiveVideoStreamDataDown>(
            "PLiveVideoStreamDataDown",
            [](PLiveVideoStreamDataDown& m) {
                fillVideo(m);
                m.flags = 0x1101, m.sendTimestamp = 12;
            },
            2),
        msg<PLiveVideoStreamDataUp>(
            "PLiveVideoStreamDataUp",
            [](PLiveVideoStreamDataUp& m) {
                fillVideo(m);
                m.flags = 0x0101;
            },
            2),
        msg<PLiveVideoFastAccess>(
            "PLiveVideoFastAccess",
            [](PLiveVideoFastAccess& m) {
                fillVideo(m);
                m.bitFlag = 0x0101, m.sendSeqNum = 12;
            },
            1),
        msg<PLiveVideoSimpStreamDataDown>("PLiveVideoSimpStreamDataDown",
                                          [](PLiveVideoSimpStreamDataDown& m) {
                                              fillVideo(m);
                                              m.flags = 0x0101, m.sendTimestamp = 12;
                                          }),
        msg<PLiveVideoSimpStreamDataUp>("PLiveVideoSimpStreamDataUp",
                                        [](PLiveVideoSimpStreamDataUp& m) {
                                            fillVideo(m);
                                            m.streamIndex = 3, m.flags = 0x0101;
                                        }),
        msg<PLiveVideoSimpFastAccess>("PLiveVideoSimpFastAccess",
                                      [](PLiveVideoSimpFastAccess& m) {
                                          fillVideo(m);
                                          m.bitFlag = 0x0101, m.sendSeqNum = 12;
                                      }),
        msg<PStreamData3>(
            "PStreamData3",
            [](PStreamData3& m) {
                m.uid = 1, m.reservedId = 2, m.streamId = 3, m.seqNum = 4, m.frameType = 5;
                m.frameId = 6, m.flags = 0x0101, m.frameNum = 7, m.stampc = 8;
                m.data = std::string(20, 'd'), m.extByte = 9, m.extWord = 10, m.auxWord1 = 11;
                m.auxWord2 = 12, m.extShort = 13, m.auxData = "aux";
            },
            4),
        msg<PLiveVideoStreamDataAck>(
            "PLiveVideoStreamDataAck",
            [](PLiveVideoStreamDataAck& m) {
                m.streamId = 1, m.seqNum = 2, m.stampc = 3, m.recvStats = 4;
                m.extentRecvStatus = 5, m.pkgStep = 1, m.bandWidth = 6;
                m.incomingBitRate = 7, m.type = 1;
            },
            1),
        msg<PLiveVideoSimpStreamDataUpAck>("PLiveVideoSimpStreamDataUpAck",
                                           [](PLiveVideoSimpStreamDataUpAck& m) {
                                               m.streamIndex = 0, m.streamId = 1, m.seqNum = 2, m.stampc = 3;
                                               m.recvStats = 4, m.extentRecvStatus = 5, m.pkgStep = 1;
                                               m.bandWidth = 6, m.incomingBitRate = 7, m.type = 1;
                                           }),
        msg<PLiveVideoSimpRSFECDataAck>("PLiveVideoSimpRSFECDataAck",
                                        [](PLiveVideoSimpRSFECDataAck& m) {
                                            m.streamIndex = 3, m.stampc = 4, m.firstSeq = 300, m.oriBlkCnt = 4;
                                            m.rddBlkCnt = 2, m.curBlkId = 4, m.recvStats = 6;
                                        }),
        msg<PLiveResendStreamDataFailAck>("PLiveResendStreamDataFailAck",
                                          [](PLiveResendStreamDataFailAck& m) {
                                              m.failReason = 2, m.seqNums = {4, 8}, m.streamId = 9;
                                          }),
        msg<PLiveSimpResendStreamDataFailAck>("PLiveSimpResendStreamDataFailAck",
                                              [](PLiveSimpResendStreamDataFailAck& m) {
                                                  m.streamIndex = 0, m.streamId = 9, m.failReason = 2;
                                                  m.seqNums = {4, 8};
                                              }),
        msg<PLiveVideoBroadcast>("PLiveVideoBroadcast",
                                 [](PLiveVideoBroadcast& m) {
                                     m.firstWord = 1, m.secondWord = 2, m.payload = "pl", m.note = "n";
                                     m.longId = 3;
                                 }),
        msg<PLiveVideoBroadcast2>("PLiveVideoBroadcast2",
                                  [](PLiveVideoBroadcast2& m) {
                                      m.uid = 1, m.appid = 2, m.streamId = 3;
                                      m.intData = {{205, (1280u << 16) | 720u}, {207, 100}};
                                      m.strData = {{200, "phone"}};
                                  }),
    };
}

// Probe and link statistics.
std::vector<MsgCase> linkStatMessages() {
    return {
        msg<PLiveMeasureValueType>("PLiveMeasureValueType", [](PLiveMeasureValueType& m) { m.hopId = 1, m.value = 2; }),
        msg<PLiveAudioP2PPing>(
            "PLiveAudioP2PPing",
            [](PLiveAudioP2PPing& m) {
                m.uid = 1, m.serial = 2, m.appid = 3, m.measureType = 1;
                m.hops.resize(2), m.hops[0].value = 40, m.hops[1].hopId = 7;
                m.extension = {{1, 2}}, m.streamId = 9;
            },
            1),
        msg<PLiveP2PVideoPing>("PLiveP2PVideoPing",
                               [](PLiveP2PVideoPing& m) {
                                   m.uid = 1, m.appid = 2, m.streamId = 3, m.serial = 4, m.measureType = 1;
                                   m.hops.resize(1), m.hops[0].value = 0x0005002A, m.streamKey = "2_v";
                               }),
        msg<PLiveAudioServerStaticInfo>("PLiveAudioServerStaticInfo",
                                        [](PLiveAudioServerStaticInfo& m) {
                                            m.firstWord = 1, m.linkRecv = 2, m.linkSent = 3, m.audioSent = 4;
                                            m.audioRecv = 5, m.serverSent = 6, m.lastWord = 7;
                                        }),
        msg<PLiveAudioServerPkgStatRes>("PLiveAudioServerPkgStatRes",
                                        [](PLiveAudioServerPkgStatRes& m) {
                                            m.firstWord = 1, m.secondWord = 2, m.statId = 3, m.bitFlag = 4;
                                            m.upLinkSent = 5, m.upVoiceSent = 6, m.upLinkRecv = 7;
                                            m.upVoiceRecv = 8, m.downSent = 9, m.word10 = 10, m.word11 = 11;
                                        }),
        msg<PLiveAudioDownLinkInfoRequest>(
            "PLiveAudioDownLinkInfoRequest",
            [](PLiveAudioDownLinkInfoRequest& m) { m.uid = 1, m.downSendNum = 2, m.appid = 3; }),
        msg<PLiveLinkStatLinkReq>("PLiveLinkStatLinkReq",
                                  [](PLiveLinkStatLinkReq& m) { m.uid = 1, m.appid = 2, m.count = 3; }),
        msg<PLiveLinkStatDLAvpSendCntRes>(
            "PLiveLinkStatDLAvpSendCntRes",
            [](PLiveLinkStatDLAvpSendCntRes& m) { m.uid = 1, m.appid = 2, m.sendCount = 3; }),
        msg<PLiveLinkStatLinkULInfoRes>(
            "PLiveLinkStatLinkULInfoRes",
            [](PLiveLinkStatLinkULInfoRes& m) { m.uid = 1, m.appid = 2, m.sent = 3, m.recv = 4, m.lastWord = 5; }),
        msg<PLiveLinkStatULSpeakerSendCntRes>("PLiveLinkStatULSpeakerSendCntRes",
                                              [](PLiveLinkStatULSpeakerSendCntRes& m) {
                                                  m.uid = 1, m.appid = 2, m.cycleSent = 3, m.cycleRecv = 4;
                                                  m.uplinkJitter = 5, m.streamId = 6, m.streamKey = "k";
                                              }),
    };
}

std::vector<MsgCase> allMessages() {
    std::vector<MsgCase> all;
    for (auto group : {apMessages, streamLineMessages, streamStatusMessages, anchorMessages, avpControlMessages,
                       audioMessages, videoMessages, linkStatMessages}) {
        auto cases = group();
        all.insert(all.end(), cases.begin(), cases.end());
    }
    return all;
}

class MediaMsgs : public ::testing::TestWithParam<MsgCase> {};

TEST_P(MediaMsgs, WrittenAndReadBackUnchanged) {
    const MsgCase& c = GetParam();
    auto sample = c.sample();
    std::string wire = toBytes(*sample);
    // The sample must differ from a fresh object, or the test proves nothing.
    ASSERT_NE(wire, toBytes(*c.make()));

    std::vector<char> bytes(wire.begin(), wire.end());
    mediaSox::Unpack up(bytes.data(), bytes.size());
    auto back = c.make();
    back->unmarshal(up);
    EXPECT_FALSE(up.hasError());
    EXPECT_EQ(up.size(), 0u) << "bytes left unread";
    EXPECT_EQ(toBytes(*back), wire);
}

TEST_P(MediaMsgs, EveryCutSetsTheErrorFlagOrEndsAtAnOptionalTail) {
    const MsgCase& c = GetParam();
    std::string wire = toBytes(*c.sample());
    int clean = 0;
    for (size_t len = 0; len < wire.size(); ++len) {
        // An exact-size heap copy, so the address sanitizer sees any over-read.
        std::unique_ptr<char[]> bytes(new char[len == 0 ? 1 : len]);
        std::copy(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(len), bytes.get());
        mediaSox::Unpack up(bytes.get(), len);
        auto m = c.make();
        m->unmarshal(up);
        EXPECT_LE(up.size(), len);
        if (!up.hasError()) {
            ++clean;
            EXPECT_EQ(up.size(), 0u) << "clean read of a cut at " << len << " left bytes";
        }
    }
    EXPECT_EQ(clean, c.cleanCuts);
}

INSTANTIATE_TEST_SUITE_P(AllClasses, MediaMsgs, ::testing::ValuesIn(allMessages()),
                         [](const ::testing::TestParamInfo<MsgCase>& i) { return i.param.name; });

}  // namespace
