// The access-point handler: route-data answers unwrapped and dispatched by
// their inner URI, and the handlers' checks and hand-overs, against test
// modules that record their calls and the real identity records and log.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/extend/handle/ApProtocolHandler.h"
#include "media/transport/extend/handle/tests/HandlerFakes.h"

using namespace protocol::media;
using fakes::body;

namespace {

// One whole inner packet: header and body.
std::string innerPacket(uint32_t uri, const std::string& b, uint16_t resCode = 200) {
    mediaSox::Buffer buf;
    mediaSox::Pack p(buf);
    p << static_cast<uint32_t>(b.size() + 10) << uri << resCode;
    p.push(b.data(), b.size());
    return std::string(buf.data(), buf.size());
}

class ApHandlerTest : public ::testing::Test {
protected:
    fakes::World w;
    ApProtocolHandler handler{&w.engine};

    // Delivers a route-data answer of the given type carrying payload.
    void deliverRoute(uint32_t type, uint32_t payloadUri, const std::string& payload, ILinkBase* link,
                      uint32_t outerRes = 200) {
        PApRouteDataRes res;
        res.type = type;
        res.payloadUri = payloadUri;
        res.payload = payload;
        std::vector<char> bytes;
        std::string b = body(res);
        bytes.assign(b.begin(), b.end());
        mediaSox::Unpack up(bytes.data(), bytes.size());
        handler.handleApProtocol(mediaUri::PApRouteDataRes, up, outerRes, link);
    }
    void deliver(uint32_t uri, const mediaSox::Marshallable& msg, ILinkBase* link = nullptr, uint16_t res = 200) {
        deliverRoute(0, uri, innerPacket(uri, body(msg), res), link == nullptr ? &w.udp : link);
    }
    // An inner packet delivered straight to the route table.
    void dispatch(uint32_t uri, const std::string& b, ILinkBase* link, unsigned int res = 200) {
        std::vector<char> bytes(b.begin(), b.end());
        mediaSox::Unpack up(bytes.data(), bytes.size());
        handler.handleApRouteData(uri, up, res, link);
    }
    const std::vector<std::string>& calls() const { return w.log.calls; }
};

TEST_F(ApHandlerTest, OnlyRouteDataIsAcceptedAndTheRouteTableIsComplete) {
    EXPECT_EQ(handler.routeCount(), 22u);
    std::vector<char> none;
    mediaSox::Unpack up(none.data(), 0);
    handler.handleApProtocol(mediaUri::PApLoginRes, up, 200, &w.tcp);
    EXPECT_TRUE(w.logs.has("ApProtocolHandler no handler for 1101", 2));
    EXPECT_TRUE(calls().empty());
}

TEST_F(ApHandlerTest, RouteDataRefusalsDropWithTheirLinesAndCountNothing) {
    PIAmSpeaking speak;
    speak.uid = 1;
    std::string inner = innerPacket(mediaUri::PIAmSpeaking, body(speak));

    deliverRoute(0, mediaUri::PIAmSpeaking, inner, &w.udp, 404);
    EXPECT_TRUE(w.logs.has("!!!bug in func onApRouteDataRes, resCode 404", 2));

    deliverRoute(0, mediaUri::PLiveStopStream, innerPacket(mediaUri::PLiveStreamLineInfoNotify, ""), &w.udp);
    EXPECT_TRUE(w.logs.has("[apLink] onApRouteDataRes invalid uri 7708168, payloadUri 7703048", 3));

    // Three bytes read as the normal header: URI 0 and result code 0.
    deliverRoute(0, 0, std::string(3, '\0'), &w.udp);
    EXPECT_TRUE(w.logs.has("!!!bug in func onApRouteDataRes, resCode 0", 2));

    // The envelope itself cut short.
    std::vector<char> cut = {1, 2, 3};
    mediaSox::Unpack up(cut.data(), cut.size());
    handler.handleApProtocol(mediaUri::PApRouteDataRes, up, 200, &w.udp);
    EXPECT_TRUE(w.logs.has("[protocolError] in func onApRouteDataRes, uri 2 77", 2));

    EXPECT_TRUE(handler.flowStatistics().snapshot().empty());
    EXPECT_TRUE(calls().empty());
}

TEST_F(ApHandlerTest, RouteTypesGoToTheTableOtherModulesOrNowhere) {
    PIAmSpeaking speak;
    speak.seqnum = 4, speak.uid = 42, speak.subsid = 5;
    std::string inner = innerPacket(mediaUri::PIAmSpeaking, body(speak));

    deliverRoute(3, mediaUri::PIAmSpeaking, inner, &w.udp);  // stream manager: counted, dropped
    EXPECT_TRUE(calls().empty());
    auto flows = handler.flowStatistics().snapshot();
    ASSERT_EQ(flows.count(mediaUri::PIAmSpeaking), 1u);
    EXPECT_EQ(flows[mediaUri::PIAmSpeaking].udp, 1u);
    EXPECT_EQ(flows[mediaUri::PIAmSpeaking].flow, inner.size());

    deliverRoute(5, mediaUri::PIAmSpeaking, inner, &w.udp);  // PA, even for a URI of the table
    EXPECT_EQ(calls(), (std::vector<std::string>{"links.onApRouteDataResFromPa 3481602 200 12"}));

    w.log.calls.clear();
    deliverRoute(4, mediaUri::PIAmSpeaking, inner, &w.tcp);
    EXPECT_EQ(calls(), (std::vector<std::string>{"stats.onIAmSpeaking 42 4 5 0 1 0 0 0"}));
    EXPECT_EQ(handler.flowStatistics().snapshot()[mediaUri::PIAmSpeaking].tcp, 1u);

    w.log.calls.clear();
    deliverRoute(6, 0, "", &w.tcp);  // Nimbo: handed on unparsed, even empty
    EXPECT_EQ(calls(), (std::vector<std::string>{"notify.notifyNimboRsInLive 589 0"}));

    w.log.calls.clear();
    uint32_t unknown = mediaUri::makeUri(12345, 2);
    deliverRoute(0, unknown, innerPacket(unknown, ""), &w.tcp);
    EXPECT_TRUE(w.logs.has("failed to find signal handler for uri 12345 2", 2));
    EXPECT_TRUE(calls().empty());
}

TEST_F(ApHandlerTest, CheckReplyMsgNamesTheMismatch) {
    EXPECT_TRUE(ApProtocolHandler::checkReplyMsg(fakes::World::kMyUid, fakes::World::kMyAppId, "f"));
    EXPECT_FALSE(ApProtocolHandler::checkReplyMsg(fakes::World::kMyUid, 3, "f"));
    EXPECT_TRUE(w.logs.has("[apLink] f, invalid appId 3, myAppId 77", 3));
    EXPECT_FALSE(ApProtocolHandler::checkReplyMsg(8, fakes::World::kMyAppId, "g"));
    EXPECT_TRUE(w.logs.has("[apLink] g, invalid uid 8, myUid 1000", 3));
}

TEST_F(ApHandlerTest, SpeakingNoticesReachTheAudioStatisticsOnlyFromOthersOfTheOwnSubChannel) {
    PIAmSpeaking4 v2;
    v2.seqnum = 8, v2.uid = 42, v2.subsid = fakes::World::kMySubSid, v2.canSpeak = true, v2.clientType = 3;
    v2.upLossRate = 4, v2.dnLossRate = 5, v2.rtt = 60;
    deliver(mediaUri::PIAmSpeaking4, v2);
    PIAmSpeaking4 v0 = v2;
    v0.version = 0;
    deliver(mediaUri::PIAmSpeaking4, v0);
    PIAmSpeaking4 v1 = v2;
    v1.version = 1;
    deliver(mediaUri::PIAmSpeaking4, v1);
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"stats.onIAmSpeaking 42 8 5 3 1 4 5 60", "stats.onIAmSpeaking 42 8 5 0 1 0 0 0",
                                        "stats.onIAmSpeaking 42 8 5 3 1 0 0 0"}));
    EXPECT_TRUE(w.logs.has("[signalRecv] onIAmSpeaking4 (from:42 subsid:5) (clienttype:3 canspeak:yes)", 2));

    w.log.calls.clear();
    PIAmSpeaking4 mine = v2;
    mine.uid = fakes::World::kMyUid;
    deliver(mediaUri::PIAmSpeaking4, mine);
    EXPECT_TRUE(w.logs.has("[signalRecv] onIAmSpeaking4 uid:[1000 1000] subsid:[5 5]", 2));
    PIAmSpeaking3 other;
    other.uid = 42, other.subsid = 6;
    deliver(mediaUri::PIAmSpeaking3, other);
    EXPECT_TRUE(w.logs.has("[signalRecv] ApProtocolHandler::onIAmSpeaking3 uid:[1000 42] subsid:[5 6]", 2));
    EXPECT_TRUE(calls().empty());

    // Cut short, and not joined (ignored without reading or logging).
    dispatch(mediaUri::PIAmSpeaking2, std::string(5, '\0'), &w.udp);
    EXPECT_TRUE(w.logs.has("[protocolError] in func onIAmSpeaking2, uri 13601 2", 2));
    size_t lines = w.logs.lines.size();
    UserInfo::instance()->setMediaJoined(false);
    dispatch(mediaUri::PIAmSpeaking, std::string(2, '\0'), &w.udp);
    deliver(mediaUri::PIAmSpeaking4, v2);
    EXPECT_EQ(w.logs.lines.size(), lines);
    EXPECT_TRUE(calls().empty());
}

PLiveGetAvpProxyListRes proxyList(uint32_t proxyType) {
    PLiveGetAvpProxyListRes res;
    res.clientAppid = fakes::World::kMyAppId;
    res.userType = 2;
    res.proxyType = proxyType;
    res.sendTime = 17;
    res.lineInfos["77_s"].infos.resize(1);
    return res;
}

TEST_F(ApHandlerTest, ProxyListSwitchesTransportModeBeforeTheLinkModuleSeesIt) {
    deliver(mediaUri::PLiveGetAvpProxyListRes, proxyList(3));
    EXPECT_EQ(calls(), (std::vector<std::string>{"links.isAvpNewestFetchSeq 0 17", "status.switchInnerTransMode 2 0 1",
                                                 "notify.notifyBroadcatType 77 1", "links.onLiveMediaPorxyAddr 3",
                                                 "play.onLiveLineInfoAvpResNotify 1"}));
    EXPECT_TRUE(w.logs.has("[transModeSwitch] recv cdn proxy and switch to cdn mode.", 2));

    w.log.calls.clear();
    deliver(mediaUri::PLiveGetAvpProxyListRes, proxyList(1));  // back to proxy mode
    EXPECT_TRUE(w.logs.has("[transModeSwitch] recv zq proxy and switch to zq mode.", 2));
    EXPECT_TRUE(w.log.has("status.switchInnerTransMode 1 0 1"));

    // Without a link the answer counts as not from a link (2).
    w.log.calls.clear();
    PLiveGetAvpProxyListRes noLines = proxyList(1);
    noLines.lineInfos.clear();
    std::string b = body(noLines);
    std::vector<char> bytes(b.begin(), b.end());
    mediaSox::Unpack up(bytes.data(), bytes.size());
    handler.onLiveAvpProxyAddr(up, 200, nullptr);
    EXPECT_EQ(calls().front(), "links.isAvpNewestFetchSeq 2 17");
    EXPECT_TRUE(w.logs.has("[mediaLink] recv lines Info is empty!!!", 2));
    EXPECT_FALSE(w.log.has("play."));
}

TEST_F(ApHandlerTest, ProxyListRefusals) {
    w.chat.setMediaUploading(true, true);
    deliver(mediaUri::PLiveGetAvpProxyListRes, proxyList(3));
    EXPECT_TRUE(w.logs.has("[mediaProxyFetch] onLiveGetAvpProxyListRes, discard, proxyType=3, audioUp=1, videoUp=0"));
    w.chat.setMediaUploading(true, false);

    UserInfo::instance()->setInAnchorSys(true);  // expects user type 1
    deliver(mediaUri::PLiveGetAvpProxyListRes, proxyList(1));
    EXPECT_TRUE(w.logs.has("[mediaProxyFetch] onLiveGetAvpProxyListRes, discard, usertype=2"));
    UserInfo::instance()->setInAnchorSys(false);

    PLiveGetAvpProxyListRes foreign = proxyList(1);
    foreign.clientAppid = 3;
    deliver(mediaUri::PLiveGetAvpProxyListRes, foreign);
    EXPECT_TRUE(w.logs.has("[mediaProxyFetch] onLiveGetAvpProxyListRes, appid not match(3-77), ignore"));

    w.links.newest = false;
    deliver(mediaUri::PLiveGetAvpProxyListRes, proxyList(1));
    w.links.newest = true;

    w.runtime.updateMediaTransMode(0);
    deliver(mediaUri::PLiveGetAvpProxyListRes, proxyList(1));
    EXPECT_TRUE(w.logs.has("[mediaProxyFetch] onLiveAvpProxyAddr, ignore"));
    w.runtime.updateMediaTransMode(1);

    EXPECT_FALSE(w.log.has("links.onLiveMediaPorxyAddr"));
    EXPECT_FALSE(w.log.has("status."));
}

PLiveGetAccessProxyRes accessRes(std::vector<uint32_t> lineSeqs) {
    PLiveGetAccessProxyRes res;
    res.clientAppid = fakes::World::kMyAppId;
    res.userType = 2;
    res.sendTime = 3;
    char key[] = "77_a";
    for (uint32_t seq : lineSeqs) {
        res.proxyInfos[key].curLineSeq = seq;
        ++key[3];
    }
    res.lineInfos["77_a"].infos.resize(1);
    return res;
}

TEST_F(ApHandlerTest, AccessProxyAnswerKeepsOnlyEntriesOfTheFirstLine) {
    deliver(mediaUri::PLiveGetAccessProxyRes, accessRes({7, 7, 9}));
    EXPECT_TRUE(w.logs.has("[mediaProxyFetch] erase proxyInfos invalid lineSeq 9, cur 7, 77_c", 2));
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"links.isAvpNewestFetchSeq 0 3", "publish.checkAvpProxyLists 3 0",
                                        "links.onLiveMediaApProxyAddrInfo 2", "play.onLiveLineInfoAvpResNotify 1"}));

    w.log.calls.clear();
    w.chat.setMediaUploading(false, true);  // a CDN line while publishing: discarded whole
    deliver(mediaUri::PLiveGetAccessProxyRes, accessRes({7, 7, 9}));
    EXPECT_TRUE(
        w.logs.has("[mediaProxyFetch] onLiveMediaApGetAvpProxyListRes, discard, lineSeq: 7, audioUp=0, videoUp=1"));
    EXPECT_FALSE(w.log.has("links.onLiveMediaApProxyAddrInfo"));

    w.log.calls.clear();
    deliver(mediaUri::PLiveGetAccessProxyRes, accessRes({}));  // empty: cur counts as 0
    EXPECT_EQ(calls().back(), "links.onLiveMediaApProxyAddrInfo 0");
    EXPECT_FALSE(w.log.has("play."));

    w.log.calls.clear();
    dispatch(mediaUri::PLiveGetAccessProxyRes, body(accessRes({0})), &w.tcp, 500);
    EXPECT_TRUE(w.logs.has("!!!bug in func onLiveMediaApAvpProxyAddrRes, resCode 500", 2));
    UserInfo::instance()->setInAnchorSys(true);
    deliver(mediaUri::PLiveGetAccessProxyRes, accessRes({0}));
    EXPECT_TRUE(w.logs.has("[mediaProxyFetch] onLiveMediaApGetAvpProxyListRes,userType no match(1-2),discard"));
    EXPECT_FALSE(w.log.has("links.onLiveMediaApProxyAddrInfo"));
}

std::string strUidRoute(const std::string& strUid, bool withCode) {
    mediaSox::Buffer buf;
    mediaSox::Pack p(buf);
    p << strUid;
    if (withCode) p << static_cast<uint32_t>(0);
    PSCI_RouteResponse res;
    res.payload.assign(buf.data(), buf.size());
    return body(res);
}

TEST_F(ApHandlerTest, StringUidTranslationMapsTheOwnStringUid) {
    UserInfo::instance()->setUid(std::string("alice"));
    dispatch(mediaUri::PSCI_RouteResponse, strUidRoute("12345", true), &w.tcp, 500);  // code not checked
    EXPECT_EQ(calls(), (std::vector<std::string>{"status.onTransStrUidResInLive 12345",
                                                 "notify.notifyStrUidMapInLive 12345 alice 1"}));
    EXPECT_TRUE(w.logs.has("onPSCIRouteRes 12345, errcode 0", 2));

    w.log.calls.clear();
    dispatch(mediaUri::PSCI_RouteResponse, strUidRoute("12345", false), &w.tcp);
    EXPECT_TRUE(w.logs.has("[protocolError] in func onPSCIRouteRes, uri 0 0", 2));
    dispatch(mediaUri::PSCI_RouteResponse, strUidRoute("bob", true), &w.tcp);
    EXPECT_TRUE(w.logs.has("onPSCIRouteRes 0, errcode 0", 2));
    EXPECT_TRUE(calls().empty());
}

TEST_F(ApHandlerTest, StreamHandlersCountCheckAndHandOn) {
    // Counted as signalling before the result check.
    dispatch(mediaUri::PLiveStreamLineInfoNotify, body(PLiveStreamLineInfoNotify()), &w.tcp, 500);
    EXPECT_EQ(calls(), (std::vector<std::string>{"stats.statAllRecvFlow 6 18"}));
    EXPECT_TRUE(w.logs.has("!!!bug in func onLiveMediaApStreamLineNotify, resCode 500", 2));

    w.log.calls.clear();
    dispatch(mediaUri::PLiveStopStream, "", &w.tcp);
    EXPECT_EQ(calls(), (std::vector<std::string>{"stats.statAllRecvFlow 6 10"}));
    EXPECT_TRUE(w.logs.has("[protocolError] in func onLiveMediaApStopStream, uri 30090 8", 2));

    w.log.calls.clear();
    PLiveStopStream stop;
    stop.streamId = 99;
    std::string b = body(stop);
    dispatch(mediaUri::PLiveStopStream, b, &w.tcp);
    uint32_t size = static_cast<uint32_t>(b.size() + 10);
    EXPECT_EQ(calls(), (std::vector<std::string>{"stats.statAllRecvFlow 6 " + std::to_string(size),
                                                 "stats.onServerSignalMsg " + std::to_string(size), "link.addRecvNum",
                                                 "play.onLiveStopStream 99"}));
    EXPECT_TRUE(w.logs.has("[smManager] recv mediaAp stop stream, streamId 99", 2));
    EXPECT_TRUE(w.logs.has("[smManager] [TCP-RES] [P] 30090-8", 10));

    // Broadcast audio without a link still reaches the play module.
    w.log.calls.clear();
    PLiveBroadcastAudio voice;
    voice.uid = 42;
    voice.subSids = {1, 2};
    b = body(voice);
    dispatch(mediaUri::PLiveBroadcastAudio, b, nullptr);
    size = static_cast<uint32_t>(b.size() + 10);
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"stats.statServerRecvFlow 0 " + std::to_string(size),
                                        "stats.onRecv 42 " + std::to_string(size), "play.onLiveBroadcastVoice 42"}));
    EXPECT_TRUE(w.logs.has("[smManager] recv mediaAp BroadcastVoice, size:2", 2));

    // Anchor answers go to the publish module, channel streams to play.
    w.log.calls.clear();
    dispatch(mediaUri::PLiveAnchorStartLiveRes, body(PLiveAnchorStartLiveRes()), &w.tcp);
    dispatch(mediaUri::PLiveAnchorStopLiveRes, body(PLiveAnchorStopLiveRes()), &w.tcp);
    dispatch(mediaUri::PLiveQueryChannelStreamsRes, body(PLiveQueryChannelStreamsRes()), &w.tcp);
    dispatch(mediaUri::PLiveVideoSyncSpeakerTime, body(PLiveVideoSyncSpeakerTime()), &w.tcp);
    dispatch(mediaUri::PLiveNotifyStreamStatus, body(PLiveNotifyStreamStatus()), &w.tcp);
    EXPECT_TRUE(w.log.has("publish.onLiveAnchorStartPublishRes"));
    EXPECT_TRUE(w.log.has("publish.onLiveAnchorStopPublishRes"));
    EXPECT_TRUE(w.log.has("play.onQueryChannelStreamsRes"));
    EXPECT_TRUE(w.log.has("play.onLiveVideoSyncSpeakerTime 0"));
    EXPECT_TRUE(w.log.has("play.onLiveNotifyStreamStatus"));

    // Whole-room lists and access addresses reach no module; the ping answer goes unread to the links.
    w.log.calls.clear();
    dispatch(mediaUri::PLiveFetchAllStreamRes, body(PLiveFetchAllStreamRes()), &w.tcp);
    dispatch(mediaUri::PLiveNotifyAllStream, body(PLiveNotifyAllStream()), &w.tcp);
    dispatch(mediaUri::PLiveGetAccessUrlRes, body(PLiveGetAccessUrlRes()), &w.tcp);
    EXPECT_TRUE(calls().empty());
    dispatch(mediaUri::PLiveSmServerPingRes, "abc", &w.tcp, 404);
    EXPECT_EQ(calls(), (std::vector<std::string>{"links.onLiveMediaApSmServerPingRes 404 3"}));
}

TEST_F(ApHandlerTest, StreamManagerSubscribeAnswerOnlyMattersOnACdnLine) {
    PLiveSmSubscribeRes res;
    res.uid = 5, res.subscribe = true;
    res.streamResInfos["77_a"].result = 0;
    res.streamResInfos["77_b"].result = 3;

    dispatch(mediaUri::PLiveSmSubscribeRes, body(res), &w.tcp);
    EXPECT_TRUE(w.logs.has("[smManager] recv subscribe res from Sm Server, but now in zq mode, needn't handle", 2));
    EXPECT_FALSE(w.log.has("play."));

    w.config.video()->updateInnerTransMode(2);
    UserInfo::instance()->setCurLineSeq(0);
    dispatch(mediaUri::PLiveSmSubscribeRes, body(res), &w.tcp);
    EXPECT_TRUE(w.logs.has("but now switch line cdn->zq, needn't handle", 2));
    EXPECT_FALSE(w.log.has("play."));

    UserInfo::instance()->setCurLineSeq(3);
    dispatch(mediaUri::PLiveSmSubscribeRes, body(res), &w.tcp);
    EXPECT_TRUE(w.log.has("stats.onRecvSubscribeResInLive"));
    EXPECT_EQ(calls().back(), "play.onLiveSubscribeRes 5 1 2");
    EXPECT_EQ(w.play.lastSubscribe.streamResInfos["77_b"].result, 3);
}

TEST_F(ApHandlerTest, MediaConfigIsCountedByTypeForTheOwnAppAndScene) {
    PLiveMediaConfig cfg;
    cfg.appid = fakes::World::kMyAppId, cfg.sceneId = fakes::World::kMyScene, cfg.mediaType = 2;
    std::string b = body(cfg);
    dispatch(mediaUri::PLiveMediaConfig, b, &w.udp);
    EXPECT_EQ(calls(), (std::vector<std::string>{"link.addRecvNum",
                                                 "stats.statServerRecvFlow 1 " + std::to_string(b.size() + 10)}));

    w.log.calls.clear();
    cfg.mediaType = 7;
    dispatch(mediaUri::PLiveMediaConfig, body(cfg), &w.udp);
    EXPECT_TRUE(w.logs.has("[smManager] recv OAM mediaConfig, MediaType 7 not Found!", 2));
    EXPECT_TRUE(calls().empty());

    size_t lines = w.logs.lines.size();
    cfg.mediaType = 2, cfg.sceneId = 1;
    dispatch(mediaUri::PLiveMediaConfig, body(cfg), &w.udp);
    EXPECT_EQ(w.logs.lines.size(), lines);
    EXPECT_TRUE(calls().empty());
}

}  // namespace
