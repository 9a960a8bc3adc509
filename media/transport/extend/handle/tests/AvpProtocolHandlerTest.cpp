// The media-proxy handler: dispatch by URI, the handler skeleton (receive
// accounting, result check, read check, link mark) and each handler's
// hand-over, against test modules that record their calls and the real
// identity records, tick clock, typed pools and log.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/extend/handle/AvpProtocolHandler.h"
#include "media/transport/extend/handle/tests/HandlerFakes.h"

using namespace protocol::media;
using fakes::body;

namespace {

class AvpHandlerTest : public ::testing::Test {
protected:
    fakes::World w;
    AvpProtocolHandler handler{&w.engine};

    void deliverBytes(uint32_t uri, const std::string& b, ILinkBase* link, unsigned int res = 200) {
        // An exact-size copy, so a read past the end shows under the sanitizer.
        std::vector<char> bytes(b.begin(), b.end());
        mediaSox::Unpack up(bytes.data(), bytes.size());
        handler.handleAvpProtocol(uri, up, res, link);
    }
    void deliver(uint32_t uri, const mediaSox::Marshallable& m, ILinkBase* link, unsigned int res = 200) {
        deliverBytes(uri, body(m), link, res);
    }
    uint32_t now() const { return TimeUtils::instance()->getLocalTickCount(); }
    const std::vector<std::string>& calls() const { return w.log.calls; }
    static std::string n(size_t v) { return std::to_string(v); }
};

TEST_F(AvpHandlerTest, UnknownUriIsLoggedAndCountedAsSignallingOnly) {
    EXPECT_EQ(handler.handlerCount(), 61u);
    deliverBytes(7777, std::string(6, 'x'), &w.tcp);
    EXPECT_TRUE(w.logs.has("failed to find handler for uri 30 97", 2));
    EXPECT_EQ(calls(), (std::vector<std::string>{"stats.statAllRecvFlow 6 16"}));
    EXPECT_EQ(w.tcp.recvMarks, 0);
}

TEST_F(AvpHandlerTest, DuplicateRegistrationKeepsTheFirstHandler) {
    handler.addHandler(mediaUri::PLiveCanSpeak, &AvpProtocolHandler::onLiveStopVoice);
    EXPECT_TRUE(w.logs.has("[protocolError] add duplicated uri 30078-8", 2));
    PLiveCanSpeak speak;
    speak.canSpeak = true;
    deliver(mediaUri::PLiveCanSpeak, speak, &w.tcp);
    EXPECT_TRUE(w.log.has("publish.onCanSpeak 1"));
    EXPECT_EQ(handler.handlerCount(), 61u);
}

TEST_F(AvpHandlerTest, BadResultAndShortMessagesAreCountedButNotHandedOn) {
    PLiveStartPublishRes start;
    start.streamKey = "k";
    std::string b = body(start);
    deliverBytes(mediaUri::PLiveStartPublishRes, b, &w.tcp, 404);
    EXPECT_TRUE(w.logs.has("!!!bug in func onLiveStartPublishRes, resCode 404", 2));
    EXPECT_EQ(calls(), (std::vector<std::string>{"stats.statAllRecvFlow 6 " + n(b.size() + 10)}));

    // One byte short of the required fields (the stream index tail is optional).
    w.log.calls.clear();
    std::string cut = b.substr(0, b.size() - 5);
    deliverBytes(mediaUri::PLiveStartPublishRes, cut, &w.tcp);
    EXPECT_TRUE(w.logs.has("[protocolError] in func onLiveStartPublishRes, uri 30010 8", 2));
    EXPECT_EQ(calls(), (std::vector<std::string>{"stats.statAllRecvFlow 6 " + n(cut.size() + 10)}));
    EXPECT_EQ(w.tcp.recvMarks, 0);

    // Audio classes count through the audio statistics.
    w.log.calls.clear();
    deliverBytes(mediaUri::PLiveAudioStreamDataDown, "abc", &w.udp);
    EXPECT_TRUE(w.logs.has("[protocolError] in func onLiveAudioStreamDataDown, uri 30059 8", 2));
    EXPECT_EQ(calls(), (std::vector<std::string>{"stats.statServerRecvFlow 0 13"}));
    w.log.calls.clear();
    deliverBytes(mediaUri::PLiveAudioSAck, "ab", &w.udp);
    EXPECT_EQ(calls(), (std::vector<std::string>{"stats.statServerRecvFlow 1 12"}));
    EXPECT_EQ(w.udp.recvMarks, 0);
}

TEST_F(AvpHandlerTest, StringUidForNotifications) {
    std::string empty, alice = "alice";
    EXPECT_EQ(AvpProtocolHandler::getStringUid(5, 0, empty), "5");
    EXPECT_EQ(AvpProtocolHandler::getStringUid(5, 4294967301ull, empty), "4294967301");
    EXPECT_EQ(AvpProtocolHandler::getStringUid(5, 4294967301ull, alice), "alice");
    EXPECT_EQ(AvpProtocolHandler::getStringUid(0, 0, empty), "0");
}

TEST_F(AvpHandlerTest, LoginAnswersInformPlayAndPublishByLinkKind) {
    PLiveLoginAvpProxyRes login;
    login.reject = 0;
    deliver(mediaUri::PLiveLoginAvpProxyRes, login, &w.udp);
    EXPECT_TRUE(w.log.has("links.onLiveLoginAVPProxyRes"));
    EXPECT_FALSE(w.log.has("publish.onLoginProxySuccess"));
    EXPECT_FALSE(w.log.has("play.onLoginProxySuccess"));

    // The answer is printed with the link kind, as an answer.
    EXPECT_TRUE(w.logs.has("[mediaLink] [UDP-RES] [P] 30002-8", 10));

    w.log.calls.clear();
    deliver(mediaUri::PLiveLoginAvpProxyRes, login, &w.tcp);
    std::vector<std::string> tail(calls().end() - 3, calls().end());
    EXPECT_EQ(tail, (std::vector<std::string>{"links.onLiveLoginAVPProxyRes", "publish.onLoginProxySuccess",
                                              "play.onLoginProxySuccess"}));

    w.log.calls.clear();
    deliver(mediaUri::PLiveLoginAndSubscribeTogetherRes, PLiveLoginAndSubscribeTogetherRes(), &w.udp);
    tail.assign(calls().end() - 3, calls().end());
    EXPECT_EQ(tail, (std::vector<std::string>{"links.onLiveLoginAndSubscribeTogetherRes", "play.onLoginProxySuccess",
                                              "play.onLiveLoginAndSubscribeRes 1"}));
    EXPECT_FALSE(w.log.has("publish."));

    w.log.calls.clear();
    deliver(mediaUri::PLiveLoginAndSubscribeTogetherRes, PLiveLoginAndSubscribeTogetherRes(), &w.tcp);
    EXPECT_TRUE(w.log.has("publish.onLoginProxySuccess"));
    EXPECT_EQ(calls().back(), "play.onLiveLoginAndSubscribeRes 0");
}

// Puts the transport's log lines into the call log, so that a printed
// answer shows in order with the module calls around it.
struct LogIntoCalls : public ILoggerCallback {
    explicit LogIntoCalls(fakes::CallLog& l) : log(l) {}
    fakes::CallLog& log;
    void mediaLog(unsigned int, const char* line) override { log.calls.emplace_back(std::string("log ") + line); }
};

TEST_F(AvpHandlerTest, EachAnswerIsPrintedOnItsSideOfTheLinkMark) {
    LogIntoCalls into{w.log};
    Logger::m_instance.setLoggerCallback(&into);
    PLiveStopStream stop;
    stop.streamKey = "k";
    struct Case {
        uint32_t uri;
        std::string body;
        const char* mark;  // the first call of the link mark
        bool printFirst;
    };
    const Case cases[] = {
        {mediaUri::PLiveLoginAvpProxyRes, body(PLiveLoginAvpProxyRes()), "stats.onServerSignalMsg", true},
        {mediaUri::PLiveSubscribeRes, body(PLiveSubscribeRes()), "stats.onServerSignalMsg", true},
        {mediaUri::PLiveNotifyStreamStatus, body(PLiveNotifyStreamStatus()), "stats.onServerSignalMsg", true},
        {mediaUri::PLiveStartPublishRes, body(PLiveStartPublishRes()), "stats.onServerSignalMsg", true},
        {mediaUri::PLiveNotifyPublishStatusRes, body(PLiveNotifyPublishStatusRes()), "stats.onServerSignalMsg", true},
        {mediaUri::PLiveStopStream, body(stop), "stats.onServerSignalMsg", true},
        {mediaUri::PLiveForceConnectAvpProxy, body(PLiveForceConnectAvpProxy()), "stats.onServerSignalMsg", false},
        {mediaUri::PLiveAudioStop, body(PLiveAudioStop()), "link.addRecvNum", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        w.log.calls.clear();
        deliverBytes(c.uri, c.body, &w.tcp);
        std::string printed = "[P] " + std::to_string(c.uri >> 8) + "-8";
        auto line = std::find_if(calls().begin(), calls().end(), [&](const std::string& s) {
            return s.rfind("log ", 0) == 0 && s.find(printed) != std::string::npos;
        });
        auto mark =
            std::find_if(calls().begin(), calls().end(), [&](const std::string& s) { return s.rfind(c.mark, 0) == 0; });
        ASSERT_NE(line, calls().end());
        ASSERT_NE(mark, calls().end());
        EXPECT_EQ(line < mark, c.printFirst);
    }
    Logger::m_instance.setLoggerCallback(&w.logs);
}

TEST_F(AvpHandlerTest, UdpTestAndPingRoundTripsAreBoundedAtTenMinutes) {
    PLiveVideoProxyTestRes test;
    test.uid = fakes::World::kMyUid, test.appid = fakes::World::kMyAppId;
    test.stamp = now() - 600000;
    deliver(mediaUri::PLiveVideoProxyTestRes, test, &w.udp);
    EXPECT_TRUE(w.log.has("links.onUdpTest 600000"));
    EXPECT_TRUE(w.log.has("publish.checkInvalidUplinkRtt 600000"));
    EXPECT_TRUE(w.log.has("play.checkInvalidDownlinkRtt 600000"));

    w.log.calls.clear();
    test.stamp = now() - 600001;
    deliver(mediaUri::PLiveVideoProxyTestRes, test, &w.udp);
    EXPECT_TRUE(w.log.has("links.onUdpTest 600001"));
    EXPECT_FALSE(w.log.has("publish.checkInvalidUplinkRtt"));
    EXPECT_FALSE(w.log.has("play.checkInvalidDownlinkRtt"));

    w.log.calls.clear();
    test.uid = 3;  // not for this client
    deliver(mediaUri::PLiveVideoProxyTestRes, test, &w.udp);
    EXPECT_FALSE(w.log.has("links.onUdpTest"));

    w.log.calls.clear();
    PLiveAvpPingRes ping;
    ping.stampc = TimeUtils::readTick() - 100;
    deliver(mediaUri::PLiveAvpPingRes, ping, &w.tcp);
    EXPECT_TRUE(w.log.has("links.onLiveAvpPingRes"));
    EXPECT_FALSE(w.log.has("play.checkInvalidDownlinkRtt"));
    deliver(mediaUri::PLiveAvpPingRes, ping, &w.udp);
    EXPECT_TRUE(w.log.has("play.checkInvalidDownlinkRtt"));
    EXPECT_TRUE(w.log.has("publish.checkInvalidUplinkRtt"));
}

TEST_F(AvpHandlerTest, UplinkReceiveCountIsRecordedEvenWhenShort) {
    w.links.stats.rtt = 35;
    std::string twelve;
    for (uint32_t v : {1u, 2u, 300u}) twelve.append(reinterpret_cast<const char*>(&v), 4);
    deliverBytes(mediaUri::PLiveLinkStatULRecvCnt, twelve, &w.udp);
    EXPECT_EQ(calls().back(), "stats.addUplinkLossInfo 300 0 35");
    EXPECT_EQ(w.udp.recvMarks, 1);
}

TEST_F(AvpHandlerTest, MediaConfigCountsOnlyTheOwnAppAndScene) {
    PLiveMediaConfig cfg;
    cfg.appid = fakes::World::kMyAppId, cfg.sceneId = fakes::World::kMyScene, cfg.mediaType = 3;
    deliver(mediaUri::PLiveMediaConfig, cfg, &w.tcp);
    EXPECT_TRUE(w.logs.has("[AVPParam] MediaType 3 not Found!", 2));
    EXPECT_TRUE(calls().empty());

    cfg.mediaType = 1;
    std::string b = body(cfg);
    deliverBytes(mediaUri::PLiveMediaConfig, b, &w.tcp);
    EXPECT_EQ(calls(), (std::vector<std::string>{"stats.onServerSignalMsg " + n(b.size() + 10), "link.addRecvNum"}));

    // An audio configuration is counted as audio signalling; its entries
    // are not handed to any module.
    w.log.calls.clear();
    cfg.mediaType = 2;
    b = body(cfg);
    deliverBytes(mediaUri::PLiveMediaConfig, b, &w.tcp);
    EXPECT_EQ(calls(), (std::vector<std::string>{"link.addRecvNum", "stats.statServerRecvFlow 1 " + n(b.size() + 10)}));

    w.log.calls.clear();
    cfg.sceneId = 1;
    size_t lines = w.logs.lines.size();
    deliver(mediaUri::PLiveMediaConfig, cfg, &w.tcp);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(w.logs.lines.size(), lines);
}

TEST_F(AvpHandlerTest, ApplicationAndBroadcastMessagesPassOncePerVersion) {
    PLiveUserAppMsgData app;
    app.uid = 42, app.data = "hi", app.version = 7;
    deliver(mediaUri::PLiveUserAppMsgData, app, &w.tcp);
    deliver(mediaUri::PLiveUserAppMsgData, app, &w.tcp);
    EXPECT_TRUE(w.logs.has("onLiveUserAppMsgData same version: 7", 2));
    app.version = 0;
    deliver(mediaUri::PLiveUserAppMsgData, app, &w.tcp);
    deliver(mediaUri::PLiveUserAppMsgData, app, &w.tcp);
    EXPECT_EQ(w.log.count("notify.notifyUserAppMsgData hi 42"), 3u);

    PLiveUserBroadCastData bc;
    bc.uid = 43, bc.stringUid = "carol", bc.version = 9;
    bc.intDatas = {{21, 1}, {22, 3}};
    deliver(mediaUri::PLiveUserBroadCastData, bc, &w.tcp);
    deliver(mediaUri::PLiveUserBroadCastData, bc, &w.tcp);
    EXPECT_TRUE(w.logs.has("onLiveUserBroadCastData same version: 9", 2));
    EXPECT_EQ(w.log.count("notify.notifyStrUidMapInLive 43 carol 1"), 1u);
    EXPECT_EQ(w.log.count("disable.recvSpkStringUid 43 carol"), 1u);
    EXPECT_EQ(w.log.count("notify.notifyUserMuteAudio carol 1"), 1u);
    EXPECT_EQ(w.log.count("notify.notifyNetWorkQuality carol 3 0"), 1u);

    // Another uid's broadcast on a voice-only client holding the same uid.
    w.log.calls.clear();
    UserInfo::instance()->setVoiceOnlySdk(true);
    bc.uid = fakes::World::kMyUid, bc.version = 10;
    deliver(mediaUri::PLiveUserBroadCastData, bc, &w.tcp);
    EXPECT_TRUE(w.log.has("status.onDuplicatedUid 6"));
    EXPECT_FALSE(w.log.has("notify."));
}

TEST_F(AvpHandlerTest, UdpBroadcastNeedsTheExtraInformationKey) {
    PLiveUserBroadCastDataUDP bc;
    bc.uid = 42, bc.intDatas = {{24, 5}};
    deliver(mediaUri::PLiveUserBroadCastDataUDP, bc, &w.udp);
    EXPECT_FALSE(w.log.has("play."));
    bc.strDatas = {{65537, "extra"}};
    deliver(mediaUri::PLiveUserBroadCastDataUDP, bc, &w.udp);
    EXPECT_EQ(calls().back(), "play.setAudioExtraInfoWithStamp 5 42 extra");
}

TEST_F(AvpHandlerTest, PresenceJoinsAndLeaves) {
    PLiveUserOnlineNotify on;
    on.uid = 42, on.online = 1, on.strUid = "dave";
    deliver(mediaUri::PLiveUserOnlineNotify, on, &w.tcp);
    std::vector<std::string> tail(calls().end() - 3, calls().end());
    EXPECT_EQ(tail, (std::vector<std::string>{"notify.notifyStrUidMapInLive 42 dave 1", "notify.notifyUserJoined dave",
                                              "disable.recvSpkStringUid 42 dave"}));

    w.log.calls.clear();
    PLiveUserOnlineNotify off;
    off.uid = 50, off.online = 0, off.reason = 3;
    deliver(mediaUri::PLiveUserOnlineNotify, off, &w.tcp);
    EXPECT_EQ(calls().back(), "notify.notifyUserOffline 50 3");
    EXPECT_FALSE(w.log.has("notify.notifyStrUidMapInLive"));

    w.log.calls.clear();
    UserInfo::instance()->setVoiceOnlySdk(true);
    on.uid = fakes::World::kMyUid;
    deliver(mediaUri::PLiveUserOnlineNotify, on, &w.tcp);
    EXPECT_TRUE(w.log.has("status.onDuplicatedUid 4"));
    EXPECT_FALSE(w.log.has("notify.notifyUserJoined"));
}

TEST_F(AvpHandlerTest, PacketSetRoundTripChecks) {
    struct Case {
        uint32_t age;
        bool zero;
        bool checked;
    };
    for (const Case& c : {Case{0, true, false}, Case{600001, false, false}, Case{600000, false, true},
                          Case{static_cast<uint32_t>(-5), false, false}}) {
        w.log.calls.clear();
        PLiveAudioSimpPacketSet set;
        set.stampc = c.zero ? 0 : now() - c.age;
        deliver(mediaUri::PLiveAudioSimpPacketSet, set, &w.udp);
        EXPECT_TRUE(w.log.has("play.onLiveAudioSimpPacketSet"));
        EXPECT_EQ(w.log.has("play.checkInvalidDownlinkRtt"), c.checked) << c.age;
    }
}

TEST_F(AvpHandlerTest, AudioDataReachesPlayAndStatisticsInOrder) {
    PLiveAudioStreamDataDown down;
    down.seq = 8, down.uid = 42, down.streamId = 9;
    std::string b = body(down);
    deliverBytes(mediaUri::PLiveAudioStreamDataDown, b, &w.udp);
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"stats.statServerRecvFlow 0 " + n(b.size() + 10), "link.addRecvNum",
                                        "stats.onRecv 42 " + n(b.size() + 10), "play.onLiveAudioStreamDataDown 8",
                                        "stats.onRecvNormalPacket 9 8 8"}));

    w.log.calls.clear();
    PLiveAudioSimpStreamDataDown simp;
    simp.seq = 8, simp.serverSendSeq = 20, simp.streamId = 9, simp.uid = 42;
    deliver(mediaUri::PLiveAudioSimpStreamDataDown, simp, &w.udp);
    EXPECT_EQ(calls().back(), "stats.onRecvNormalPacket 9 20 8");

    // Only the full fast-access forms tell the link module.
    w.log.calls.clear();
    deliver(mediaUri::PLiveAudioSimpFastAccess, PLiveAudioSimpFastAccess(), &w.udp);
    deliver(mediaUri::PLiveAudioSimpFastAccessSet, PLiveAudioSimpFastAccessSet(), &w.udp);
    EXPECT_FALSE(w.log.has("links.onRecvFastAccessPacket"));
    deliver(mediaUri::PLiveAudioFastAccess, PLiveAudioFastAccess(), &w.udp);
    deliver(mediaUri::PLiveAudioFastAccessSet, PLiveAudioFastAccessSet(), &w.udp);
    EXPECT_EQ(w.log.count("links.onRecvFastAccessPacket"), 2u);

    w.log.calls.clear();
    deliver(mediaUri::PLiveAudioSAck, PLiveAudioSAck(), &w.udp);
    deliver(mediaUri::PLiveAudioSimpSAck, PLiveAudioSimpSAck(), &w.udp);
    EXPECT_TRUE(w.log.has("publish.onLiveVoiceAck"));
    EXPECT_TRUE(w.log.has("publish.onLiveVoiceSimpAck"));
}

class AvpVideoPoolTest : public AvpHandlerTest {
protected:
    void SetUp() override {
        MemPacketPool<PLiveVideoStreamDataDown>::m_pInstance = &downPool;
        MemPacketPool<PStreamData3>::m_pInstance = &recordPool;
        MemPacketPool<PLiveVideoSimpStreamDataDown>::m_pInstance = &simpPool;
    }
    void TearDown() override {
        MemPacketPool<PLiveVideoStreamDataDown>::m_pInstance = nullptr;
        MemPacketPool<PStreamData3>::m_pInstance = nullptr;
        MemPacketPool<PLiveVideoSimpStreamDataDown>::m_pInstance = nullptr;
    }
    MemPacketPool<PLiveVideoStreamDataDown> downPool{1, 4};
    MemPacketPool<PStreamData3> recordPool{1, 4};
    MemPacketPool<PLiveVideoSimpStreamDataDown> simpPool{1, 4};
};

TEST_F(AvpVideoPoolTest, FullVideoPacketMovesIntoARecordForThePlayModule) {
    PLiveVideoStreamDataDown down;
    down.uid = 42, down.seqNum = 6, down.flags = 0x1301, down.data = std::string(100, 'v'), down.svcInfo = 2;
    std::string b = body(down);
    deliverBytes(mediaUri::PLiveVideoStreamDataDown, b, &w.tcp);
    uint32_t size = static_cast<uint32_t>(b.size() + 10);
    EXPECT_EQ(calls(), (std::vector<std::string>{"stats.statAllRecvFlow 3 " + n(size),
                                                 "stats.onServerStreamMsg " + n(size), "link.addRecvNum",
                                                 "stats.addServerTotalStreamFlow 100", "play.onRecvPacket3 6 100"}));
    ASSERT_EQ(w.play.records.size(), 1u);
    PStreamData3* rec = w.play.records[0];
    EXPECT_EQ(rec->flags, 0x1101);
    EXPECT_EQ(rec->recv.padding, 1);
    EXPECT_EQ(rec->recv.uid2, 42u);
    EXPECT_EQ(rec->recv.linkKind1, 1);
    EXPECT_EQ(rec->recv.localRecvTick, now());
    EXPECT_EQ(rec->svcInfo, 2);
    EXPECT_EQ(recordPool.freeCount(), 0u);  // owned by the play module now
    EXPECT_EQ(downPool.freeCount(), 1u);    // the message went back

    // A packet that does not read leaves the record pool alone.
    w.log.calls.clear();
    deliverBytes(mediaUri::PLiveVideoStreamDataDown, b.substr(0, 20), &w.tcp);
    EXPECT_TRUE(w.logs.has("[protocolError] ProtocolHandler::onLiveVideoStreamDataDown", 2));
    EXPECT_EQ(recordPool.freeCount(), 0u);
    EXPECT_EQ(downPool.freeCount(), 1u);
    EXPECT_FALSE(w.log.has("play."));
}

TEST_F(AvpVideoPoolTest, CompactVideoPacketAddsNoFlowFigures) {
    PLiveVideoSimpStreamDataDown down;
    down.seqNum = 4, down.data = "xyz";
    std::string b = body(down);
    deliverBytes(mediaUri::PLiveVideoSimpStreamDataDown, b, &w.udp);
    EXPECT_EQ(calls(), (std::vector<std::string>{"stats.onServerStreamMsg " + n(b.size() + 10), "link.addRecvNum",
                                                 "play.onLiveVideoSimpStreamDataDown 4"}));
    EXPECT_EQ(simpPool.freeCount(), 1u);
}

TEST_F(AvpHandlerTest, VideoFastAccessTellsTheLinkModuleInBothForms) {
    PLiveVideoFastAccess fa;
    fa.data = "12";
    deliver(mediaUri::PLiveVideoFastAccess, fa, &w.udp);
    PLiveVideoSimpFastAccess sfa;
    sfa.data = "123";
    deliver(mediaUri::PLiveVideoSimpFastAccess, sfa, &w.udp);
    EXPECT_EQ(w.log.count("links.onRecvFastAccessPacket"), 2u);
    EXPECT_TRUE(w.log.has("stats.addServerTotalStreamFlow 2"));
    EXPECT_TRUE(w.log.has("stats.addServerTotalStreamFlow 3"));
    EXPECT_TRUE(w.log.has("play.onLiveVideoFastAccess"));
    EXPECT_TRUE(w.log.has("play.onLiveVideoSimpFastAccess"));

    deliverBytes(mediaUri::PLiveVideoSimpFastAccess, std::string("\x04\0\0\0", 4), &w.udp);
    EXPECT_TRUE(w.logs.has("[protocolError] ProtocolHandler::onLiveSimpVideoFastAccess", 2));
}

TEST_F(AvpHandlerTest, ControlMessagesReachTheirModules) {
    struct Case {
        uint32_t uri;
        std::shared_ptr<mediaSox::Marshallable> msg;
        std::string expected;
    };
    auto downSent = std::make_shared<PLiveLinkStatDLAvpSendCntRes>();
    downSent->uid = fakes::World::kMyUid, downSent->appid = fakes::World::kMyAppId;
    auto stop = std::make_shared<PLiveAudioStop>();
    stop->uid = 42;
    auto sdk = std::make_shared<PLiveSdkAuthResNew>();
    sdk->appid = 1, sdk->uid = 2, sdk->sdkAuthResult = 3;
    auto biz = std::make_shared<PLiveBizAuthResNotify>();
    biz->streamName = "s", biz->groupName = "g", biz->bizAuthResult = 4;
    auto bc2 = std::make_shared<PLiveVideoBroadcast2>();
    bc2->uid = 9, bc2->streamId = 10, bc2->intData = {{201, 1}};
    auto msgData = std::make_shared<PLiveUserMsgData>();
    msgData->uid = 3, msgData->streamId = 4, msgData->intDatas = {{10, 1}};
    std::vector<Case> cases = {
        {mediaUri::PCanForwdSpeak, std::make_shared<PCanForwdSpeak>(), "publish.onCanForwardSpeak"},
        {mediaUri::PSpeakerStreamConfigRes, std::make_shared<PSpeakerStreamConfigRes>(),
         "publish.onSpeakerStreamCfgsRes"},
        {mediaUri::PLiveSubscribeRes, std::make_shared<PLiveSubscribeRes>(), "play.onLiveSubscribeRes 0 0 0"},
        {mediaUri::PLiveNotifyStreamStatus, std::make_shared<PLiveNotifyStreamStatus>(),
         "play.onLiveNotifyStreamStatus"},
        {mediaUri::PLiveVideoSyncSpeakerTime, std::make_shared<PLiveVideoSyncSpeakerTime>(),
         "play.onLiveVideoSyncSpeakerTime 1"},
        {mediaUri::PLiveNotifyFullPathBandWidth, std::make_shared<PLiveNotifyFullPathBandWidth>(),
         "publish.onLiveNotifyFullPathBandWidth"},
        {mediaUri::PLiveAudioServerStaticInfo, std::make_shared<PLiveAudioServerStaticInfo>(),
         "stats.onLiveVoicePkgNum"},
        {mediaUri::PLiveAudioServerPkgStatRes, std::make_shared<PLiveAudioServerPkgStatRes>(),
         "stats.onLiveServerPkgStatRes"},
        {mediaUri::PLiveStartPublishRes, std::make_shared<PLiveStartPublishRes>(), "publish.onLiveStartPublishRes"},
        {mediaUri::PLiveNotifyPublishStatusRes, std::make_shared<PLiveNotifyPublishStatusRes>(),
         "publish.onLiveNotifyPublishStatusRes"},
        {mediaUri::PLiveLinkStatLinkULInfoRes, std::make_shared<PLiveLinkStatLinkULInfoRes>(),
         "stats.onLiveRecvUpLinkStatics"},
        {mediaUri::PLiveLinkStatLinkReq, std::make_shared<PLiveLinkStatLinkReq>(), "stats.onLiveRecvDLSent4"},
        {mediaUri::PLiveAudioP2PPing, std::make_shared<PLiveAudioP2PPing>(), "stats.onLiveAudioP2pPing"},
        {mediaUri::PLiveForceConnectAvpProxy, std::make_shared<PLiveForceConnectAvpProxy>(),
         "links.onLiveForceConnectProxy"},
        {mediaUri::PLiveAudioDownLinkInfoRequest, std::make_shared<PLiveAudioDownLinkInfoRequest>(),
         "stats.onLiveAudioFecDownLinkInfoRequest"},
        {mediaUri::PLiveStopStream, std::make_shared<PLiveStopStream>(), "play.onLiveStopStream 0"},
        {mediaUri::PLiveAudioStop, stop, "notify.notifySpeakerStopMic 42 0"},
        {mediaUri::PLiveStreamLineInfoNotify, std::make_shared<PLiveStreamLineInfoNotify>(),
         "play.onLiveStreamLineInfoNotify 0"},
        {mediaUri::PLiveSdkAuthResNew, sdk, "notify.notifySdkAuthResInLive 1 2 3"},
        {mediaUri::PLiveBizAuthResNotify, biz, "notify.notifyBizAuthResInLive 0 0 1 s g 4"},
        {mediaUri::PLiveUserMsgData, msgData, "status.onRecvUserMsgData 3 4 1 0"},
        {mediaUri::PLiveP2PVideoPing, std::make_shared<PLiveP2PVideoPing>(), "play.onLiveP2pVideoPing"},
        {mediaUri::PLiveLinkStatULSpeakerSendCntRes, std::make_shared<PLiveLinkStatULSpeakerSendCntRes>(),
         "stats.onLiveRecvUplinkLossStatics3"},
        {mediaUri::PLiveLinkStatDLAvpSendCntRes, downSent, "stats.onLiveRecvDownlinkSent3"},
        {mediaUri::PLiveNotifyAVPDlBweStatusRes, std::make_shared<PLiveNotifyAVPDlBweStatusRes>(),
         "play.onLiveNotifyAVPDlBweStatusRes"},
        {mediaUri::PLiveVideoStreamDataAck, std::make_shared<PLiveVideoStreamDataAck>(), "publish.onLiveStreamDataAck"},
        {mediaUri::PLiveVideoSimpStreamDataUpAck, std::make_shared<PLiveVideoSimpStreamDataUpAck>(),
         "publish.onLiveVideoSimpStreamDataUpAck"},
        {mediaUri::PLiveVideoSimpRSFECDataAck, std::make_shared<PLiveVideoSimpRSFECDataAck>(),
         "publish.onLiveVideoSimpRSFecDataAck"},
        {mediaUri::PLiveResendStreamDataFailAck, std::make_shared<PLiveResendStreamDataFailAck>(),
         "play.onLiveResendStreamDataFailAck"},
        {mediaUri::PLiveSimpResendStreamDataFailAck, std::make_shared<PLiveSimpResendStreamDataFailAck>(),
         "play.onLiveSimpResendStreamDataFailAck"},
        {mediaUri::PLiveVideoBroadcast2, bc2,
         "notify.notifyAnchorBroadcast 9 10 " + std::to_string(AppIdInfo::instance()->getGroupId()) + " 1 0"},
        {mediaUri::PLiveAudioRSFecData, std::make_shared<PLiveAudioRSFecData>(), "play.onLiveAudioRSFecData"},
        {mediaUri::PLiveAudioSimpRSFecData, std::make_shared<PLiveAudioSimpRSFecData>(),
         "play.onLiveAudioSimpRSFecData"},
        {mediaUri::PLiveBroadcastAudio, std::make_shared<PLiveBroadcastAudio>(), "play.onLiveBroadcastVoice 0"},
        {mediaUri::PLiveAudioPacketSet, std::make_shared<PLiveAudioPacketSet>(), "play.onLiveAudioPacketSet 0"},
    };
    for (const Case& c : cases) {
        w.log.calls.clear();
        deliver(c.uri, *c.msg, &w.tcp);
        EXPECT_EQ(calls().empty() ? std::string() : calls().back(), c.expected) << "uri " << c.uri;
    }
    // The proxy's downlink count for another user is not taken.
    w.log.calls.clear();
    downSent->uid = 5;
    deliver(mediaUri::PLiveLinkStatDLAvpSendCntRes, *downSent, &w.tcp);
    EXPECT_FALSE(w.log.has("stats.onLiveRecvDownlinkSent3"));
}

}  // namespace
