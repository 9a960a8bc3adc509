#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <mutex>
#include <vector>

#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/extend/handle/VideoGlobalStatics.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/info/RuntimeStatus.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/common/net/ProxyAddrRoles.h"
#include "media/transport/statistics/tests/StatTestPlaySource.h"
#include "media/transport/statistics/AudioDLStaticsMgrImp.h"
#include "media/transport/statistics/AudioGlobalStaticsImp.h"
#include "media/transport/statistics/SystemStateMonitor.h"
#include "media/transport/statistics/StatModuleImp.h"
#include "media/transport/statistics/StatPublishSource.h"
#include "media/transport/statistics/AudioStatMsgs.h"
#include "media/transport/statistics/tests/StatTestLink.h"

using namespace protocol::media;

namespace {

uint32_t g_now = 1000;
uint32_t testClock() { return g_now; }

// The media engine's side of the events, kept as they are raised.
struct EventSink : ITransEngineCallBack {
    int32_t notify(IMediaEvent* e) override {
        std::lock_guard<std::mutex> g(mu);
        if (e->code == QTransCallZQSdkLinkStatics::kCode) {
            auto* l = static_cast<QTransCallZQSdkLinkStatics*>(e);
            linkStatics.emplace_back(l->values, l->values + 7);
        } else if (e->code == QTransCallZQSdkAudioState::kCode) {
            audioStates.push_back(static_cast<QTransCallZQSdkAudioState*>(e)->value3);
        }
        return 0;
    }
    // The engine's statistics texts: capture and render, and each stream's
    // decode text named by its key.
    int32_t invoke(IMediaEvent* e) override {
        if (e->code != QTransCallZQSdkInvokeGetAudioStatvoStatInfo::kCode) return 0;
        auto* q = static_cast<QTransCallZQSdkInvokeGetAudioStatvoStatInfo*>(e);
        std::lock_guard<std::mutex> g(mu);
        text = q->kind == 1 ? "&cap=1" : q->kind == 2 ? "&rnd=2" : "&dec=" + std::to_string(q->streamKey);
        q->text = text.data();
        q->textLen = static_cast<int32_t>(text.size());
        return 0;
    }
    std::string text;
    std::mutex mu;
    std::vector<std::vector<uint32_t>> linkStatics;
    std::vector<uint32_t> audioStates;
};

class AudioGlobalTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserInfo::create();
        UserInfo::instance()->setUid(42);
        UserInfo::instance()->setSid(500);
        AppIdInfo::create();
        AppIdInfo::instance()->setAppId(7);
        LinkModule::setInstance(&link);
        // The engine makes the chat state before the bridge, so the device
        // status the statistics ask for always has it to answer from.
        MediaChatState::setInstance(&engineChat);
        BridgeModule::create(nullptr, &sink);
        g_now = 1000;
        AudioGlobalStaticsImp::setClock(&testClock);
    }
    void TearDown() override {
        AudioGlobalStaticsImp::setClock(nullptr);
        BridgeModule::release();
        MediaChatState::setInstance(nullptr);
        LinkModule::setInstance(nullptr);
        ConfigModule::setInstance(nullptr);
        AppIdInfo::release();
        UserInfo::release();
    }
    void receiveUdp(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) link.udp.addRecv();
    }
    bool hasError(uint32_t code) {
        for (uint32_t e : g.errors())
            if (e == code) return true;
        return false;
    }

    // The test clock runs before the statistics are made: they take their
    // creation tick from it.
    struct ClockFirst {
        ClockFirst() {
            g_now = 1000;
            AudioGlobalStaticsImp::setClock(&testClock);
        }
    } clockFirst;
    StatTestLink link;
    EventSink sink;
    MediaChatState engineChat;
    AudioGlobalStaticsImp g;
    LogCapture log;
};

// A new object starts its period at its creation tick: a link silent since
// before it is reported five seconds after it at the earliest, and the
// channel audio state is due thirty seconds after it, even when the first
// look comes later.
TEST_F(AudioGlobalTest, TheCreationTickStartsTheNoDataMarksAndTheStartTick) {
    link.tcp.setRecvTime(500);
    link.udp.setRecvTime(500);
    g.checkAudioLinkNodata(5999);
    EXPECT_FALSE(hasError(6));
    EXPECT_FALSE(hasError(7));
    g.checkAudioLinkNodata(6000);
    EXPECT_TRUE(hasError(6));
    EXPECT_TRUE(hasError(7));
    g.checkSendChannelAudioStateNotify(31000);
    std::lock_guard<std::mutex> l(sink.mu);
    EXPECT_EQ(sink.audioStates, (std::vector<uint32_t>{1}));
}

TEST_F(AudioGlobalTest, ServerPackageCountsGiveTheThreeLossRates) {
    PLiveAudioServerPkgStatRes res;
    res.statId = 99;
    res.upLinkSent = 100;
    res.upLinkRecv = 85;
    res.upVoiceSent = 0;
    res.downSent = 100;
    receiveUdp(90);
    g.onLiveServerPkgStatRes(res);
    EXPECT_EQ(g.getMpId(), 99u);
    EXPECT_EQ(g.getUplinkLossRate(), 15u);
    EXPECT_EQ(g.getUpVoiceLossRate(), 0u);
    EXPECT_EQ(g.getDnlinkLossRate(), 10u);
    EXPECT_TRUE(hasError(27));
    EXPECT_TRUE(hasError(8));
    EXPECT_TRUE(
        log.contains("[linkStatics] live audio link big data link statics.(uid:42 uplossrate 15% 100,85 "
                     "dnlossrate 10% 100,90 upvoicerate 0% 0,0 bitFlag 0)"));
    res.upLinkRecv = 100;
    res.downSent = 150;  // 50 more sent, none received
    g.onLiveServerPkgStatRes(res);
    EXPECT_EQ(g.getUplinkLossRate(), 0u);
    EXPECT_EQ(g.getDnlinkLossRate(), 0u);  // 1 % or less arrived: no rate from this sample
}

TEST_F(AudioGlobalTest, ServerStaticInfoOfAMinuteThatReceivedOnePercentOrLessIsOnlyLogged) {
    PLiveAudioServerStaticInfo info;
    info.linkSent = 200;
    info.linkRecv = 100;
    info.serverSent = 1000;
    receiveUdp(10);
    g.onLiveVoiceUploadLossRate(info);
    EXPECT_EQ(g.getUplinkLossRate(), 50u);
    // 10 of 1000 arrived over UDP (the voice likely came over TCP): no rate,
    // no error, no answer, no totals, no link event.
    g.onLiveVoicePkgNum(info);
    EXPECT_EQ(g.getDnlinkLossRate(), 0u);
    EXPECT_FALSE(hasError(8));
    EXPECT_TRUE(link.sent(mediaUri::PLiveAudioUserDownLinkStaticInfo).empty());
    EXPECT_EQ(g.getAudioServerSent(), 0u);
    EXPECT_EQ(g.getAudioClientRecv(), 0u);
    {
        std::lock_guard<std::mutex> l(sink.mu);
        EXPECT_TRUE(sink.linkStatics.empty());
    }
    EXPECT_TRUE(
        log.contains("[linkStatics] recv packet sent count from server by PLiveAudioServerStaticInfo. "
                     "(uid:42 cnt:1000)"));
    // The next minute 11 of 1000 arrive: a rate of 98, error 8, the answer and the event.
    info.serverSent = 2000;
    receiveUdp(11);
    g.onLiveVoicePkgNum(info);
    EXPECT_EQ(g.getDnlinkLossRate(), 98u);
    EXPECT_TRUE(hasError(8));
    auto answers = link.sent(mediaUri::PLiveAudioUserDownLinkStaticInfo);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].udp);
    auto a = StatTestLink::decode<PLiveAudioUserDownLinkStaticInfo>(answers[0]);
    EXPECT_EQ(a.uid, 42u);
    EXPECT_EQ(a.srvsentcnt, 1000u);
    EXPECT_EQ(a.recvcnt, 11u);
    EXPECT_EQ(g.getAudioServerSent(), 1000u);
    EXPECT_EQ(g.getAudioClientRecv(), 11u);
    {
        std::lock_guard<std::mutex> l(sink.mu);
        ASSERT_EQ(sink.linkStatics.size(), 1u);
        EXPECT_EQ(sink.linkStatics[0], (std::vector<uint32_t>{0, 0, 200, 100, 1000, 11, 2 | 4}));
    }
    // Nothing sent in the period: nothing to answer.
    g.onLiveVoicePkgNum(info);
    EXPECT_EQ(link.sent(mediaUri::PLiveAudioUserDownLinkStaticInfo).size(), 1u);
    // A healthy minute: 300 sent, 300 received.
    info.serverSent = 2300;
    receiveUdp(300);
    g.onLiveVoicePkgNum(info);
    answers = link.sent(mediaUri::PLiveAudioUserDownLinkStaticInfo);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(StatTestLink::decode<PLiveAudioUserDownLinkStaticInfo>(answers[1]).recvcnt, 300u);
    EXPECT_EQ(g.getDnlinkLossRate(), 0u);
}

TEST_F(AudioGlobalTest, FecDownlinkRequestsAnswerTheGrowthSinceTheLastRequest) {
    PLiveAudioDownLinkInfoRequest req;
    req.downSendNum = 100;
    receiveUdp(80);
    g.onLiveAudioFecDownLinkInfoRequest(req);
    req.downSendNum = 150;
    receiveUdp(45);
    g.onLiveAudioFecDownLinkInfoRequest(req);
    // The link is renewed: its total starts again below the mark.
    link.udp.onClose(0);
    receiveUdp(20);
    req.downSendNum = 180;
    g.onLiveAudioFecDownLinkInfoRequest(req);
    auto res = link.sent(mediaUri::PLiveAudioDownLinkInfoRes);
    ASSERT_EQ(res.size(), 3u);
    auto r0 = StatTestLink::decode<PLiveAudioDownLinkInfoRes>(res[0]);
    auto r1 = StatTestLink::decode<PLiveAudioDownLinkInfoRes>(res[1]);
    auto r2 = StatTestLink::decode<PLiveAudioDownLinkInfoRes>(res[2]);
    EXPECT_EQ(r0.srvsentcnt, 100u);
    EXPECT_EQ(r0.recvcnt, 80u);
    EXPECT_EQ(r0.appid, 7u);
    EXPECT_EQ(r1.srvsentcnt, 50u);
    EXPECT_EQ(r1.recvcnt, 45u);
    EXPECT_EQ(r2.srvsentcnt, 30u);
    EXPECT_EQ(r2.recvcnt, 20u);
}

// The answer prints through the protocol printer by its own form once the
// audio global statistics exist.
TEST_F(AudioGlobalTest, TheDownlinkInformationAnswerHasItsPrintedForm) {
    PLiveAudioDownLinkInfoRes res;
    res.uid = 42;
    res.srvsentcnt = 100;
    res.recvcnt = 80;
    res.appid = 7;
    StrStream ss;
    EXPECT_TRUE(ProtocolPrinter::protocolToString(mediaUri::PLiveAudioDownLinkInfoRes, res, ss));
    EXPECT_EQ(std::string(ss.str()),
              "[P] 30076-8 PLiveAudioDownLinkInfoRes: uid 42 appid 7 linkSendNum 100 linkRecvNum 80");
}

TEST_F(AudioGlobalTest, PacketCountRequestsAtTheConfiguredInterval) {
    struct Case {
        const char* name;
        bool config;
        ConfigKeyMap keys;
        std::vector<uint32_t> sendsAt;
    } cases[] = {
        {"no audio configuration: no interval, a request each tick after the first", false, {}, {}},
        {"interval 1 gives 5 s", true, {{1, 1}, {7, 1}}, {6000, 11000, 16000, 21000, 26000, 31000, 36000, 41000}},
        {"not configured gives 20 s", true, {{1, 1}}, {21000, 41000}},
        {"switched off", true, {{1, 0}}, {}},
    };
    for (uint32_t t = 2; t <= 45; ++t) cases[0].sendsAt.push_back(t * 1000);
    for (const auto& c : cases) {
        AudioGlobalStaticsImp global;
        StatTestLink l;
        LinkModule::setInstance(&l);
        ConfigModule config(nullptr);
        config.onLiveSetNimboConfig(2, c.keys);
        ConfigModule::setInstance(c.config ? &config : nullptr);
        std::vector<uint32_t> at;
        for (uint32_t t = 1; t <= 45; ++t) {
            const size_t before = l.sent(mediaUri::PLiveAudioPkgStatReq).size();
            global.checkAudioLink20Statics(t * 1000);
            if (l.sent(mediaUri::PLiveAudioPkgStatReq).size() != before) at.push_back(t * 1000);
        }
        EXPECT_EQ(at, c.sendsAt) << c.name;
        ConfigModule::setInstance(nullptr);
        LinkModule::setInstance(&link);
    }
    for (int i = 0; i < 3; ++i) link.udp.addSent();
    // The voice count is what the uploader sent and resent since the login.
    g.addAudioNormalSentCount(1);
    g.onMasterChannelConnected();
    for (int i = 0; i < 3; ++i) g.addAudioNormalSentCount(i);
    g.addAudioUpResendCount(0, 40);
    g.addAudioUpResendCount(7, 40);
    g.sendBigDataStatics();
    auto req = StatTestLink::decode<PLiveAudioPkgStatReq>(link.sent(mediaUri::PLiveAudioPkgStatReq).back());
    EXPECT_EQ(req.reserved, 0u);
    EXPECT_EQ(req.uid, 42u);
    EXPECT_EQ(req.uplink, 3u);
    EXPECT_EQ(req.upvoice, 5u);
    EXPECT_EQ(req.appid, 7u);
}

TEST_F(AudioGlobalTest, ChannelAudioStateOncePerJoinedPeriod) {
    for (uint32_t t = 1; t <= 31; ++t) g.checkTimeout(t, t * 1000);
    g.onIAmSpeaking(9, 2, 0, 3, 1, 0, 0, 0);
    for (uint32_t t = 32; t <= 40; ++t) g.checkTimeout(t, t * 1000);
    g.resetAudioStatics();
    g.onIAmSpeaking(9, 2, 0, 3, 1, 0, 0, 0);  // too soon: no check yet
    EXPECT_TRUE(log.contains("innerOnIAmSpeaking stayTime to short"));
    g_now += 10000;
    g.onIAmSpeaking(9, 4, 0, 3, 1, 0, 0, 0);  // a check, nothing played
    EXPECT_TRUE(log.contains("[audioStatics] speaker is speaking,but me no audio.(subsid:0 uid:9 seqnum:4)"));
    SpeakerStat stat;
    ASSERT_TRUE(g.speakerStatList().speakerStat(9, stat));
    EXPECT_EQ(stat.firstStamp, g_now);
    for (uint32_t t = 1; t <= 31; ++t) g.checkTimeout(t, 100000 + t * 1000);
    g_now = 200000;  // the clock at the reset, where the next period starts
    g.resetAudioStatics();
    g.checkTimeout(1, 200000);
    g.addAudioPlayCount(9, 3);
    g.checkTimeout(2, 201000);
    std::lock_guard<std::mutex> l(sink.mu);
    EXPECT_EQ(sink.audioStates, (std::vector<uint32_t>{1, 3, 2}));
    EXPECT_TRUE(log.contains("[audioStatics] channelAudioState 500 0 1"));
}

// The thirty seconds run from the start of the statistics (the play
// module's start), not from the first tick that looks.
TEST_F(AudioGlobalTest, ChannelAudioStateCountsThirtySecondsFromTheStart) {
    g.startFirstStatics(5000);
    g.checkTimeout(1, 34999);
    {
        std::lock_guard<std::mutex> l(sink.mu);
        EXPECT_TRUE(sink.audioStates.empty());
    }
    g.checkTimeout(2, 35000);
    std::lock_guard<std::mutex> l(sink.mu);
    EXPECT_EQ(sink.audioStates, (std::vector<uint32_t>{1}));
}

// A new first-play measurement starts the ten-second wait before a
// speaker's notices are checked again.
TEST_F(AudioGlobalTest, StartingFirstStaticsRestartsTheWaitBeforeSpeakerChecks) {
    const char* tooSoon = "innerOnIAmSpeaking stayTime to short";
    g.onIAmSpeaking(9, 2, 0, 3, 1, 0, 0, 0);
    ASSERT_EQ(log.count(tooSoon), 1u);
    g_now += 10000;
    g.onIAmSpeaking(9, 3, 0, 3, 1, 0, 0, 0);
    EXPECT_EQ(log.count(tooSoon), 1u);  // checked
    g.startFirstStatics(g_now);
    g_now += 9000;
    g.onIAmSpeaking(9, 4, 0, 3, 1, 0, 0, 0);
    EXPECT_EQ(log.count(tooSoon), 2u);
    g_now += 1000;
    g.onIAmSpeaking(9, 5, 0, 3, 1, 0, 0, 0);
    EXPECT_EQ(log.count(tooSoon), 2u);
}

TEST_F(AudioGlobalTest, SilentAndDisconnectedLinksRaiseTheirErrorsAtMostEveryFiveSeconds) {
    link.tcp.setRecvTime(1000);
    link.udp.setRecvTime(1000);
    for (uint32_t now = 1000; now <= 13000; now += 1000) g.checkAudioLinkNodata(now);
    size_t tcpNoData = 0, udpNoData = 0;
    for (uint32_t e : g.errors()) {
        tcpNoData += e == 6;
        udpNoData += e == 7;
    }
    EXPECT_EQ(tcpNoData, 2u);  // at 7 s and again at 12 s
    EXPECT_EQ(udpNoData, 2u);
    g.calcAudioLink20sState();
    EXPECT_FALSE(hasError(4));
}

// The disconnect times of the last twenty seconds are taken every twenty
// seconds, or at leave once three seconds passed since the last.
TEST_F(AudioGlobalTest, TheLinkStateStepWaitsTwentySecondsOrThreeAtLeave) {
    link.udp.onClose(TimeUtils::readTick() - 6000);  // the UDP channel went down six seconds ago
    g.onTimeOut(1, 1000);                            // marks only
    g.onTimeOut(15, 15000);
    EXPECT_EQ(g.getLastUdp20sDiscnTime(), 0u);
    g.prepareGlobalStatics(3999, true);  // under three seconds since the mark
    EXPECT_EQ(g.getLastUdp20sDiscnTime(), 0u);
    g.prepareGlobalStatics(4000, true);
    EXPECT_GE(g.getLastUdp20sDiscnTime(), 6000u);
    EXPECT_TRUE(log.contains("Find new audio error.(error:5 "));
    g.prepareGlobalStatics(10000, false);  // not leaving: twenty seconds
    g.onTimeOut(23, 23999);
    EXPECT_GE(g.getLastUdp20sDiscnTime(), 6000u);  // not taken again yet
    g.onTimeOut(24, 24000);
    EXPECT_LT(g.getLastUdp20sDiscnTime(), 6000u);  // counted from the last step
}

TEST_F(AudioGlobalTest, MuteSwitchesAreErrorsOfTheWindow) {
    g.onMuteAudio(true, true);
    g.onMuteAudio(false, false);
    EXPECT_EQ(g.errors(), (std::vector<uint32_t>{15, 16}));
    EXPECT_TRUE(log.contains("[audioStatics] Find new audio error.(error:15 muteaudio total:1)"));
    EXPECT_TRUE(log.contains("[audioStatics] Find new audio error.(error:16 unmuteaudio total:2)"));
}

TEST_F(AudioGlobalTest, TheMinuteMessageCountsVoicePacketsByTheFirstSpeakersFramesPerPacket) {
    AudioDLStaticsMgrImp registry;
    AudioDLStaticsMgr::setInstance(&registry);
    g.addAudioPlayCount(9, 150);
    g.addAudioNetLossCount(7);
    g.addAudioDiscardCount(2);
    g.addAudioRsFecCounts(4, 3, 2, 1);
    for (int i = 0; i < 5; ++i) link.udp.addSent();
    g.staticsAudio60sTotalPlay();
    g.sendAudio60sTotalPlayStatics();  // no speaker: the frame counts themselves
    registry.createAudioUser(9);
    registry.getDLStaticsRef(9)->setFrameNumInPacket(3);
    g.sendAudio60sTotalPlayStatics();
    AudioDLStaticsMgr::setInstance(nullptr);
    auto sent = link.sent(mediaUri::PLiveAudioUserStaticInfo);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[0].udp);
    auto a = StatTestLink::decode<PLiveAudioUserStaticInfo>(sent[0]);
    auto b = StatTestLink::decode<PLiveAudioUserStaticInfo>(sent[1]);
    EXPECT_EQ(a.voicePlay, 150u);
    EXPECT_EQ(a.voiceLoss, 7u);
    EXPECT_EQ(b.voicePlay, 50u);
    EXPECT_EQ(b.voiceLoss, 2u);
    EXPECT_EQ(b.framePlay, 150u);
    EXPECT_EQ(b.frameDiscard, 2u);
    EXPECT_EQ(b.packetSend, 5u);
    EXPECT_EQ(b.fecSentNum, 4u);
    EXPECT_EQ(b.fecFailNum, 1u);
    EXPECT_EQ(b.uid, 42u);
    EXPECT_EQ(b.appid, 7u);
    EXPECT_TRUE(
        log.contains("[linkStatics] send audio 60s static inlive uid:42 isVideo:0 packetSend:5 voiceSend:0 "
                     "voicePlay:50 voiceLoss:2 framePlay:150"));
}

// What the pull player and the receiver feed through the transport's seam
// reaches the minute's message.
TEST_F(AudioGlobalTest, TheReceiveSideFeedsReachTheMinuteThroughTheSeam) {
    AudioGlobalStatics& seam = g;
    seam.addAudioPlayCount(9, 100);
    seam.addAudioLossCount(6);
    seam.addAudioDiscardCount(3);
    for (int i = 0; i < 4; ++i) seam.addAudioRsFecSentCount();
    for (int i = 0; i < 3; ++i) seam.addAudioRsFecRecvCount();
    for (int i = 0; i < 2; ++i) seam.addAudioRsFecRecoveredCount();
    seam.addAudioRsFecFailCount(5);
    seam.addAudioContLossCount(45);
    seam.addAudioContLossCount(0);  // no run
    g.staticsAudio60sTotalPlay();
    g.sendAudio60sTotalPlayStatics();
    auto sent = link.sent(mediaUri::PLiveAudioUserStaticInfo);
    ASSERT_EQ(sent.size(), 1u);
    auto m = StatTestLink::decode<PLiveAudioUserStaticInfo>(sent[0]);
    EXPECT_EQ(m.framePlay, 100u);
    EXPECT_EQ(m.frameDiscard, 3u);
    EXPECT_EQ(m.fecSentNum, 4u);
    EXPECT_EQ(m.fecRecvNum, 3u);
    EXPECT_EQ(m.fecRecovered, 2u);
    EXPECT_EQ(m.fecFailNum, 5u);
    EXPECT_EQ(m.voiceLoss, 6u);
    // The run went into the minute's histogram under its capped length.
    ASSERT_EQ(g.fifteenMinuteRecord().contLossList.size(), 1u);
    EXPECT_EQ(g.fifteenMinuteRecord().contLossList[0].contLoss, (std::map<uint32_t, uint32_t>{{39, 1}}));
}

TEST_F(AudioGlobalTest, FiveMinuteLossRecordEveryThreeHundredSecondsAndAcrossAReset) {
    StatModuleImp::install();
    StatModule::create();
    struct Http : LinkModule {
        void sendMsg2Statvo(const std::string& path) override { paths.push_back(path); }
        std::vector<std::string> paths;
    } http;
    LinkModule::setInstance(&http);
    g.addContLossCnt(45);
    g.addContLossCnt(1);
    g.staticsAudio60sTotalPlay();
    g.checkSend5MinBigDataStatics(299);
    EXPECT_TRUE(http.paths.empty());
    g.checkSend5MinBigDataStatics(300);
    ASSERT_EQ(http.paths.size(), 1u);
    EXPECT_NE(
        http.paths[0].find("&contLoss1Min1=1&contLossFrm1Min1=1&contLoss1MinGreater6=1&contlossFrm1MinGreater6=40"),
        std::string::npos);
    g.checkSend5MinBigDataStatics(600);  // nothing gathered since
    EXPECT_EQ(http.paths.size(), 1u);
    // A reset leaves the record alone: the minute gathered before it goes
    // out at the next 300th second.
    g.staticsAudio60sTotalPlay();
    g.resetAudioStatics();
    EXPECT_EQ(g.fiveMinuteRecord().framePlay.size(), 1u);
    g.checkSend5MinBigDataStatics(900);
    EXPECT_EQ(http.paths.size(), 2u);
    EXPECT_TRUE(g.fiveMinuteRecord().framePlay.empty());
    LinkModule::setInstance(&link);
    StatModule::release();
    StatModule::setFactory(nullptr);
}

// The play module's video flag, the first speaker's codec and the proxy
// link's addresses reach the minute message, the quarter-hour record and
// the five-minute loss record; the minute's round trips are the link's.
TEST_F(AudioGlobalTest, PlayRecordsCarryTheVideoFlagTheVoiceTypeAndTheLinkAddresses) {
    StatTestPlaySource play;
    play.videoSpeaker = true;
    StatTestPlaySource::set(&play);
    StatModuleImp::install();
    StatModule::create();
    // The speakers' registry the module made (released with it).
    AudioDLStaticsMgrImp* registry = AudioDLStaticsMgrImp::get();
    ASSERT_NE(registry, nullptr);
    registry->createAudioUser(9);
    registry->getDLStaticsRef(9)->setCodecType(35);
    link.statics.linkIp = 0x0A000001;
    link.statics.wanIp = 0x0B000002;
    link.statics.wanIsp = 3;
    link.statics.wanArea = 5;
    link.statics.maxRtt = 170;
    link.statics.pingRtt = 40;
    PLiveAudioServerPkgStatRes res;
    res.statId = 77;
    g.onLiveServerPkgStatRes(res);

    g.staticsAudio60sTotalPlay();
    g.sendAudio60sTotalPlayStatics();
    auto sent = link.sent(mediaUri::PLiveAudioUserStaticInfo);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(StatTestLink::decode<PLiveAudioUserStaticInfo>(sent[0]).isVideo);
    EXPECT_TRUE(log.contains("send audio 60s static inlive uid:42 isVideo:1 "));
    ASSERT_EQ(g.fiveMinuteRecord().rtt.size(), 1u);
    EXPECT_EQ(g.fiveMinuteRecord().rtt[0].maxRtt, 170u);
    EXPECT_EQ(g.fiveMinuteRecord().rtt[0].avgRtt, 40u);

    g.sendAudio15MinPlayStatics();
    const auto& q = g.fifteenMinuteRecord();
    struct Row {
        const char* field;
        uint32_t value, want;
    };
    for (const Row& r :
         {Row{"isvideo", q.isvideo, 1}, Row{"voicetype", q.voicetype, 35}, Row{"mastermpip", q.mastermpip, 0x0A000001},
          Row{"usermediaip", q.usermediaip, 0x0B000002}, Row{"usermediaisp", q.usermediaisp, 3}}) {
        EXPECT_EQ(r.value, r.want) << r.field;
    }
    EXPECT_TRUE(log.contains("isvideo:1 "));
    EXPECT_TRUE(log.contains(" mastermpip:167772161 usermediaip:184549378-3 "));

    g.checkSend5MinBigDataStatics(300);
    std::string report;
    for (const std::string& p : link.statvo())
        if (p.find("act=pmoblossstatics") != std::string::npos) report = p;
    EXPECT_NE(report.find("&isp=3&areaType=5&userIp=167772161&mpId=77&voiceType=35&isVideo=1&"), std::string::npos)
        << report;
    StatModule::release();
    StatModule::setFactory(nullptr);
    StatTestPlaySource::set(nullptr);
}

TEST_F(AudioGlobalTest, AResetRestartsTheUplinkAndVoiceCountsTogether) {
    PLiveAudioServerStaticInfo info;
    info.linkSent = 500;
    info.linkRecv = 490;
    info.audioSent = 400;
    info.audioRecv = 390;
    g.onLiveVoiceUploadLossRate(info);
    g.staticsAudio60sTotalPlay();
    g.resetAudioStatics();
    info.linkSent = 50;
    info.linkRecv = 40;
    info.audioSent = 30;
    info.audioRecv = 20;
    g.onLiveVoiceUploadLossRate(info);
    g.staticsAudio60sTotalPlay();
    // The five-minute record keeps the minute before the reset; the one
    // after it counts from the reset on, both halves alike.
    const auto& up = g.fiveMinuteRecord().upPkg;
    ASSERT_EQ(up.size(), 2u);
    EXPECT_EQ(up[0].upLinkSent, 500u);
    EXPECT_EQ(up[1].upLinkSent, 50u);
    EXPECT_EQ(up[1].upLinkRecv, 40u);
    EXPECT_EQ(up[1].upVoiceSent, 30u);
    EXPECT_EQ(up[1].upVoiceRecv, 20u);
}

TEST_F(AudioGlobalTest, FifteenMinuteLogsDrainTheirListsAndSpeakerRecords) {
    g.sendAudio15MinPlayStatics();
    EXPECT_TRUE(log.contains("[audioStatics] (uid:42)Not send cont loss statics,since empty list."));
    g.staticsAudio60sTotalPlay();
    g.staticsAudio60sTotalPlay();
    EXPECT_EQ(g.fifteenMinuteRecord().extInfo, "250500392");
    g.sendAudio15MinPlayStatics();
    EXPECT_TRUE(log.contains("send cont loss statics.(uid:42 isvideo:0"));
    EXPECT_TRUE(log.contains("contlosssize:2 framestatsize:2)"));
    EXPECT_TRUE(g.fifteenMinuteRecord().framePlayList.empty());

    g.sendNoAudio15MinStatics();  // no speaking check yet: nothing
    EXPECT_FALSE(log.contains("PAudioStatPer15M"));
    g.onIAmSpeaking(9, 2, 0, 3, 1, 0, 0, 0);
    g_now += 10000;
    g.onIAmSpeaking(9, 4, 0, 3, 1, 0, 0, 0);
    g.sendNoAudio15MinStatics();
    EXPECT_TRUE(log.contains("[audioStatics]PAudioStatPer15M uid :42 sid:500 version:"));
    EXPECT_TRUE(log.contains("noSoundTime:1 checkTime:1"));
    SpeakerStat stat;
    EXPECT_FALSE(g.speakerStatList().speakerStat(9, stat));
}

// A reset without the leave reports (an anchor-system switch stops and
// starts the play module) drops the minutes of the period it ends: the next
// fifteen-minute log holds only the minutes after it.
TEST_F(AudioGlobalTest, AResetDropsTheMinutesOfTheFifteenMinuteRecord) {
    g.addContLossCnt(3);
    g.staticsAudio60sTotalPlay();
    g.staticsAudio60sTotalPlay();
    g.resetAudioStatics();
    EXPECT_TRUE(g.fifteenMinuteRecord().framePlayList.empty());
    EXPECT_TRUE(g.fifteenMinuteRecord().contLossList.empty());
    EXPECT_EQ(g.fifteenMinuteRecord().extInfo, "250500392");
    g.staticsAudio60sTotalPlay();
    g.sendAudio15MinPlayStatics();
    EXPECT_TRUE(log.contains("contlosssize:1 framestatsize:1)"));
}

// A reset starts the new period at its own tick: a link that was already
// silent raises no "no data" error in the period's first five seconds, and
// the channel audio state waits thirty seconds from the reset.
TEST_F(AudioGlobalTest, AResetStartsTheNoDataMarksAndTheStartTickAtItsTick) {
    link.tcp.setRecvTime(1000);
    link.udp.setRecvTime(1000);
    g_now = 20000;
    g.resetAudioStatics();
    g.checkAudioLinkNodata(21000);
    g.checkAudioLinkNodata(24999);
    EXPECT_FALSE(hasError(6));
    EXPECT_FALSE(hasError(7));
    g.checkAudioLinkNodata(25000);
    EXPECT_TRUE(hasError(6));
    EXPECT_TRUE(hasError(7));
    g.checkSendChannelAudioStateNotify(25000);  // a first look after the reset
    g.checkSendChannelAudioStateNotify(49999);
    {
        std::lock_guard<std::mutex> l(sink.mu);
        EXPECT_TRUE(sink.audioStates.empty());
    }
    g.checkSendChannelAudioStateNotify(50000);
    std::lock_guard<std::mutex> l(sink.mu);
    EXPECT_EQ(sink.audioStates, (std::vector<uint32_t>{1}));
}

// The fifteen-minute speaker summary leaves before the fifteen-minute play
// summary, as the audio play module sends them at leave.
TEST_F(AudioGlobalTest, LeavingLogsTheSpeakerSummaryBeforeThePlaySummary) {
    g.onIAmSpeaking(9, 2, 0, 3, 1, 0, 0, 0);
    g_now += 10000;
    g.onIAmSpeaking(9, 4, 0, 3, 1, 0, 0, 0);
    g.staticsAudio60sTotalPlay();
    g.sendAudio60sTotalPlayStatics();
    g.checkAudio20sPlayStatics(g_now, 0);
    g.sendNoAudio15MinStatics();
    g.sendAudio15MinPlayStatics();
    size_t speakers = 0, play = 0;
    const auto lines = log.lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].second.find("PAudioStatPer15M uid :") != std::string::npos) speakers = i + 1;
        if (lines[i].second.find("send cont loss statics.(uid:") != std::string::npos) play = i + 1;
    }
    ASSERT_NE(speakers, 0u);
    ASSERT_NE(play, 0u);
    EXPECT_LT(speakers, play);
}

// The minute and fifteen-minute play windows run on the millisecond tick from
// their first check, across the tick's wrap; the second counter does not
// drive them, a tick running backwards fires nothing, and a reset restarts
// every window.
TEST_F(AudioGlobalTest, PlayWindowsFollowTheMillisecondTickAcrossItsWrap) {
    const uint32_t start = 0xFFFFFFFFu - 30000;  // wraps inside the first minute
    auto minutes = [&] { return g.fifteenMinuteRecord().framePlayList.size(); };
    g.checkTimeout(59, start);         // only starts the windows
    g.checkTimeout(60, start + 1000);  // a round second-counter value: nothing
    EXPECT_EQ(minutes(), 0u);
    g.checkTimeout(61, start - 100000);  // behind the mark: nothing
    g.checkTimeout(62, start + 59999);
    EXPECT_EQ(minutes(), 0u);
    g.checkTimeout(63, start + 60000);  // past the wrap, one minute on
    EXPECT_EQ(minutes(), 1u);
    for (uint32_t m = 2; m <= 14; ++m) g.checkTimeout(63 + m, start + m * 60000);
    EXPECT_EQ(minutes(), 14u);
    EXPECT_FALSE(log.contains("send cont loss statics.(uid:42"));
    g.checkTimeout(90, start + 15 * 60000);  // the fifteenth minute, then the report drains
    EXPECT_TRUE(log.contains("framestatsize:15)"));
    EXPECT_EQ(minutes(), 0u);

    g.resetAudioStatics();
    g.checkTimeout(91, start + 20 * 60000);  // restarts the windows only
    EXPECT_EQ(minutes(), 0u);
    g.checkTimeout(92, start + 21 * 60000);
    EXPECT_EQ(minutes(), 1u);
}

TEST_F(AudioGlobalTest, CommunicationFlagsSayWhichStepOfGettingAudioIsMissing) {
    // The bridge answers for the media engine: its device is started.
    struct Case {
        const char* name;
        bool fetched, connected, loggedIn;
        uint32_t flags;
    };
    const Case cases[] = {
        {"all steps done", true, true, true, 0},
        {"no proxy fetched", false, true, true, 1u << 2},
        {"no master connection", true, false, false, 1u << 3},
        {"connected, never logged in", true, true, false, 1u << 4},
        {"nothing at all", false, false, false, (1u << 2) | (1u << 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g.resetAudioStatics();
        if (c.fetched) g.addGetAudioProxySuccCnt();
        if (c.connected) g.addConnectMasterTcpCnt();
        if (c.loggedIn) g.onMasterChannelConnected();
        EXPECT_EQ(g.assembleCommBitFlag(), c.flags);
    }
    BridgeModule::release();
    g.resetAudioStatics();
    g.addGetAudioProxySuccCnt();
    g.addConnectMasterTcpCnt();
    g.onMasterChannelConnected();
    EXPECT_EQ(g.assembleCommBitFlag(), 1u << 5);  // the device cannot be asked
    BridgeModule::create(nullptr, &sink);
}

TEST_F(AudioGlobalTest, FifteenMinuteSpeakerLogCarriesTheLinkCountsAndStartsThemAgain) {
    g.setAudioProxyCnt(3);
    g.addGetAudioProxySuccCnt();
    g.addConnectMasterTcpCnt();
    g.addConnectMasterTcpCnt();
    g.onMasterChannelConnected();
    for (int i = 0; i < 5; ++i) g.addPacketCnt();
    g.addPingCnt(true);
    g.addPingRspCnt(true);
    g.addPingCnt(false);
    g.onIAmSpeaking(9, 2, 0, 3, 1, 0, 0, 0);
    g_now += 10000;
    g.onIAmSpeaking(9, 4, 0, 3, 1, 0, 0, 0);  // a check without sound: the ping counts go along
    g.sendNoAudio15MinStatics();
    EXPECT_TRUE(log.contains("noSoundTime:1 checkTime:1 (1,1,1,0), (2,1) 5 (3,1)"));
    g.onIAmSpeaking(9, 6, 0, 3, 1, 0, 0, 0);
    g.sendNoAudio15MinStatics();
    // The proxy count and fetches stay; the rest started again.
    EXPECT_TRUE(log.contains("(0,0,0,0), (0,0) 0 (3,1)"));
}

TEST_F(AudioGlobalTest, DownlinkRatesSinceTheirOwnSnapshots) {
    PLiveAudioServerStaticInfo info;
    info.serverSent = 1000;
    receiveUdp(880);
    g.onLiveVoicePkgNum(info);
    EXPECT_EQ(g.calc20sDownlinkLossRate(), 12u);
    EXPECT_TRUE(hasError(8));
    EXPECT_EQ(g.calc20sDownlinkLossRate(), 0u);   // nothing new since
    EXPECT_EQ(g.calc60sDownlinkLossRate(), 12u);  // its own snapshot
}

// In merged-link mode the audio signalling of the proxy shares the video
// link, so its bytes count in the video statistics' server signalling flow
// as well; stream bytes and a separate audio link do not.
TEST_F(AudioGlobalTest, AudioSignallingInMergedLinkModeCountsAsServerSignalFlow) {
    struct SignalFlow : VideoGlobalStatics {
        void addServerSignalFlow(uint32_t bytes) override { total += bytes; }
        uint32_t total = 0;
    };
    struct Case {
        uint32_t signal;
        uint32_t transMode;
        uint32_t counted;
    } cases[] = {{1, 2, 120}, {0, 2, 0}, {1, 0, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        SignalFlow video;
        RuntimeStatus status;
        status.updateMediaTransMode(c.transMode);
        VideoGlobalStatics::setInstance(&video);
        RuntimeStatus::setInstance(&status);
        g.statServerRecvFlow(c.signal, 120);
        RuntimeStatus::setInstance(nullptr);
        VideoGlobalStatics::setInstance(nullptr);
        EXPECT_EQ(video.total, c.counted) << "signal " << c.signal << " mode " << c.transMode;
    }
}

// The play report's log line names the address of this end of the proxy
// link, not the WAN address the access point saw.
TEST_F(AudioGlobalTest, ThePlayReportLogNamesTheLocalAddressOfTheLink) {
    link.statics.localIp = 0x2A00000A;             // 10.0.0.42 in network order
    UserInfo::instance()->setApWanIp(0x0700A8C0);  // 192.168.0.7
    g.addAudioDnPlayStaticsReport(9, {{400, 9}}, {});
    g.checkAudio20sPlayStatics(g_now, 20000);
    EXPECT_TRUE(log.contains("kbps localIp [10.0.0.42]) (checksum "));
}

// The audio publisher as the upload report reads it.
struct TestPublisher : IStatPublishSource {
    uint32_t getAudioUploadFrameDuration() override { return frameMs; }
    bool isPublishingAudio() override { return true; }
    bool isRsFecEnable() override { return true; }
    uint32_t getAudioFramesPerPacket() override { return 3; }
    void getAudioPublication(AudioPublication& out) override {
        out.streamId = 0x2A00000001ull;
        out.streamName = "mic";
        out.groupNames = {"first", "last"};
    }
    uint32_t frameMs = 20;
};

// The value of one key of an analytics path ("" when absent).
std::string field(const std::string& path, const std::string& name) {
    const std::string key = "&" + name + "=";
    const size_t at = path.find(key);
    if (at == std::string::npos) return "";
    const size_t from = at + key.size();
    return path.substr(from, path.find('&', from) - from);
}

class AudioUploadTest : public AudioGlobalTest {
protected:
    void SetUp() override {
        AudioGlobalTest::SetUp();
        StatModuleImp::install();
        StatModule::create();
        IStatPublishSource::set(&publisher);
        MediaChatState::setInstance(&chat);
    }
    void TearDown() override {
        MediaChatState::setInstance(nullptr);
        IStatPublishSource::set(nullptr);
        StatModule::release();
        StatModule::setFactory(nullptr);
        AudioGlobalTest::TearDown();
    }
    std::vector<std::string> uploadReports() const {
        std::vector<std::string> out;
        for (const std::string& p : link.statvo())
            if (p.find("mobileaudioupload") != std::string::npos) out.push_back(p);
        return out;
    }
    // One tick of the engine's second: the upload window's check.
    void tickTo(uint32_t now) { g.checkAudioUpload20sStatics(now, false); }

    TestPublisher publisher;
    MediaChatState chat;  // what the transport tells the engine of its audio upload
};

TEST_F(AudioUploadTest, TheWindowClosesOnTheTwentiethTickWithItsCountsAndStartsAgain) {
    chat.setMediaUploading(true, true);
    link.statics.linkIp = 0x0100007F;
    link.statics.tcpPort = 4000;
    link.statics.udpPort = 4001;
    tickTo(1000);  // the first tick only marks
    g.onStartAudioUpload(1000);
    for (uint32_t i = 0; i < 20; ++i) {
        g.onRequePublishAudio(1000 + i * 20, i < 18);
        g.addAudioNormalSentCount(i % 2);
    }
    g.onSendAudioPacket(true, 18);
    g.onSendAudioPacket(false, 2);
    g.addAudioUploadFailureRmCount();
    g.addAudioUploadFailureRmCount();  // 2 of 20: a failure rate of 10 %
    g.addAudioUpResendCount(1, 50);
    g.addAudioUpResendCount(7, 60);  // no kind of its own, still a resend
    for (int i = 0; i < 3; ++i) g.addAudioAckRecvCount();
    g.addMissResendCount(true);
    g.addMissFecCount();
    g.addPubAudioVolume(5);
    g.addTotalPublishDelay(600000);  // the longest delay still counted
    g.addTotalPublishDelay(600001);
    g.addUploadEncodeDelay(30);
    g.addUploadEncodeDelay(50);
    for (uint32_t now = 2000; now <= 20000; now += 1000) tickTo(now);
    EXPECT_TRUE(uploadReports().empty());
    tickTo(21000);
    auto reports = uploadReports();
    ASSERT_EQ(reports.size(), 1u);
    const std::string& r = reports[0];
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"sd", "20000"},
        {"af", "20"},
        {"akf", "2"},
        {"asc", "20"},
        {"pfc", "2"},
        {"rrsc", "2"},
        {"ack", "3"},
        {"mrsc", "1"},
        {"mrskc", "1"},
        {"mrsuc", "0"},
        {"mfec", "1"},
        {"c2a", "600000"},
        {"c2a1", "600000"},
        {"c2e", "40"},
        {"fd", "20"},
        {"fpp", "3"},
        {"rsfec", "1"},
        {"iap", "1"},
        {"omd", "20000"},
        {"ul", "20000"},
        {"oms", "1"},
        {"cms", "0"},
        // errors 3 (failures) and 10 (publish delay) in the window's bits
        {"be1", "1032"},
        {"be2", "0"},
        {"avpip", "16777343"},
        {"tp", "4000"},
        {"up", "4001"},
        {"name", "mic"},
        {"group", "last"},
        {"id", "180388626433"},
        {"pats", "1"}};
    for (const auto& [name, value] : expected) EXPECT_EQ(field(r, name), value) << name;
    EXPECT_EQ(field(r, "ulsc"), "0");  // the link keys are there
    EXPECT_EQ(field(r, "cap"), "1");   // the engine's capture text goes along
    EXPECT_TRUE(log.contains("send audio upload report.(appType 0 appId 0 uid 42 sid 500 seq 0) (conversation 0"));
    EXPECT_TRUE(
        log.contains("(pub 20=18+2 sendFrame 20=18+2 sendPacket 20=10+10 fec 0 rsfec 0% [0 enable] "
                     "rtoresend 2 resendrate 10% [0+1+0+0+0] missresend 2 [1+0+1] ack 3"));
    EXPECT_EQ(g.get20sAudioCaptures(), 0u);
    // The next window starts from nothing and carries the next number.
    for (uint32_t now = 22000; now <= 41000; now += 1000) tickTo(now);
    reports = uploadReports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(field(reports[1], "asc"), "0");
    EXPECT_EQ(field(reports[1], "be1"), "0");
    EXPECT_EQ(field(reports[1], "rrsc"), "0");
    EXPECT_EQ(field(reports[1], "oms"), "0");
    EXPECT_EQ(field(reports[1], "omd"), "20000");
}

TEST_F(AudioUploadTest, LeavingClosesTheWindowEarlyOnlyAfterFiveSeconds) {
    chat.setMediaUploading(true, true);
    tickTo(1000);
    g.onRequePublishAudio(1500, true);
    g.checkAudioUpload20sStatics(5000, true);  // 4 s: nothing closes
    EXPECT_TRUE(uploadReports().empty());
    EXPECT_EQ(g.get20sAudioCaptures(), 1u);
    g.checkAudioUpload20sStatics(7000, true);
    auto reports = uploadReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(field(reports[0], "sd"), "6000");
    EXPECT_EQ(g.get20sAudioCaptures(), 0u);
}

// Leaving resets the statistics before the uplink closes its last window;
// that close still reports the meeting's last seconds, and then the uplink
// starts from nothing: the next meeting's first tick only marks, its
// reports are numbered from 0 again, and its published volume is its own.
TEST_F(AudioUploadTest, TheLeavesLastUploadWindowEndsTheUploadPeriodOfAReset) {
    chat.setMediaUploading(true, true);
    tickTo(1000);
    g.addPubAudioVolume(5);
    tickTo(21000);
    g.onRequePublishAudio(21500, true);
    g.resetAudioStatics();                      // the downlink's part of the leave
    g.checkAudioUpload20sStatics(28000, true);  // the uplink's part: its last window
    auto reports = uploadReports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(field(reports[1], "sd"), "7000");
    EXPECT_EQ(field(reports[1], "af"), "1");
    EXPECT_EQ(std::stoul(field(reports[1], "be2")) & 4u, 0u);  // the volume was not silent
    tickTo(328000);                                            // the next meeting, five minutes later
    EXPECT_EQ(uploadReports().size(), 2u);
    tickTo(348000);
    reports = uploadReports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(field(reports[2], "sd"), "20000");
    EXPECT_EQ(g.uploadReportCount(), 1u);                      // numbered from 0 again
    EXPECT_EQ(std::stoul(field(reports[2], "be2")) & 4u, 4u);  // nothing published: a mute publication
}

TEST_F(AudioUploadTest, NoReportWhileTheEngineNeverUploadedButTheWindowIsCleared) {
    tickTo(1000);
    g.onRequePublishAudio(1500, true);
    tickTo(21000);
    EXPECT_TRUE(uploadReports().empty());
    EXPECT_EQ(g.uploadReportCount(), 0u);
    EXPECT_EQ(g.get20sAudioCaptures(), 0u);
    // Once the engine uploads, the status stays set for the next windows.
    chat.setMediaUploading(true, true);
    tickTo(41000);
    chat.setMediaUploading(true, false);
    tickTo(61000);
    EXPECT_EQ(uploadReports().size(), 2u);
}

// Only a report takes the send delay: a window cleared without one leaves
// its samples to the next report.
TEST_F(AudioUploadTest, TheSendDelayOfAWindowWithoutAReportGoesToTheNextReport) {
    tickTo(1000);
    g.addUploadSendDelay(30);
    g.addUploadSendDelay(50);
    tickTo(21000);
    ASSERT_TRUE(uploadReports().empty());
    chat.setMediaUploading(true, true);
    g.addUploadSendDelay(70);
    tickTo(41000);
    auto reports = uploadReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(field(reports[0], "e2a"), "50");
    tickTo(61000);
    reports = uploadReports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(field(reports[1], "e2a"), "0");
}

// The host keys of the upload report are the host monitor's figures of its
// last sample.
TEST_F(AudioUploadTest, TheHostKeysOfTheReportAreTheHostMonitorsFigures) {
    chat.setMediaUploading(true, true);
    SystemStateMonitor* sys = SystemStateMonitor::instance();
    ASSERT_NE(sys, nullptr);
    sys->onTimeout(5);  // the sample after joining: this process and host
    tickTo(1000);
    tickTo(21000);
    const auto reports = uploadReports();
    ASSERT_EQ(reports.size(), 1u);
    const std::pair<const char*, uint32_t> rows[] = {{"s1", sys->getCpuNum()},     {"s2", sys->getSysCpuRate()},
                                                     {"s4", sys->getSysMemRate()}, {"s3", sys->getAppCpuRate()},
                                                     {"s5", sys->getAppMemRate()}, {"s6", sys->getTotalPhysByMb()}};
    for (const auto& [name, value] : rows) EXPECT_EQ(field(reports[0], name), std::to_string(value)) << name;
}

// The upload log line reads the report's keys; each one it reads that the
// report lacks goes into the report as 0, the others keep their values.
TEST_F(AudioUploadTest, TheUploadLineAddsTheKeysItReadsThatTheReportLacks) {
    protocol::media::PAudioUploadStatics msg;
    msg.statics = {{203, 20000}, {604, 9}};
    g.print20sUploadStatics(msg);
    EXPECT_TRUE(log.contains("(appType 0 appId 9 uid"));
    const std::vector<uint32_t> read = {603, 604, 209, 210, 211, 237, 233, 234, 241, 202, 203, 219, 0, 1,
                                        2,   3,   4,   5,   200, 11,  12,  13,  23,  24,  25,  21,  22};
    EXPECT_EQ(msg.statics.size(), read.size());
    for (uint32_t key : read) {
        ASSERT_EQ(msg.statics.count(key), 1u) << key;
        EXPECT_EQ(msg.statics[key], key == 203 ? 20000u : key == 604 ? 9u : 0u) << key;
    }
}

// The window's own rules for its errors: failures against normal packets,
// silence in the published volume, and publishing less than the window.
TEST_F(AudioUploadTest, FailureMuteAndUnfullPublishingErrors) {
    struct Case {
        uint32_t normal, removed, voice, silent, volume, duration;
        std::vector<uint32_t> errors;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 1, 20000, {}},      // nothing sent: no rates
        {20, 2, 0, 0, 1, 20000, {3}},    // 10 %
        {20, 1, 0, 0, 1, 20000, {}},     // 5 %
        {0, 0, 0, 0, 0, 20000, {34}},    // nothing in the published volume
        {0, 0, 900, 0, 1, 20000, {32}},  // 18 s of 20 published
        {0, 0, 900, 1, 1, 20000, {}},    // a silent frame: not unfull
        {0, 0, 975, 0, 1, 20000, {32}},  // 500 ms short
        {0, 0, 976, 0, 1, 20000, {}},    // 480 ms short
        {0, 0, 200, 0, 1, 4999, {}},     // too short a window to judge
    };
    for (const Case& c : cases) {
        AudioGlobalStaticsImp w;
        for (uint32_t i = 0; i < c.normal; ++i) w.addAudioNormalSentCount(0);
        for (uint32_t i = 0; i < c.removed; ++i) w.addAudioUploadFailureRmCount();
        for (uint32_t i = 0; i < c.voice; ++i) w.onRequePublishAudio(1000 + i, true);
        for (uint32_t i = 0; i < c.silent; ++i) w.onRequePublishAudio(5000 + i, false);
        w.addPubAudioVolume(c.volume);
        w.sendAudioUpload20sStatics(c.duration, 30000);
        EXPECT_EQ(w.errors(), c.errors) << c.normal << "/" << c.removed << " " << c.voice << "+" << c.silent;
    }
}

TEST_F(AudioUploadTest, OpenMicrophoneTimeAndEncodedPlayTime) {
    tickTo(1000);
    g.onStopAudioUpload(1500);  // a stop without a start changes nothing
    EXPECT_EQ(g.getOpenMicInterval(1500), 0u);
    g.onStartAudioUpload(2000);
    g.onStartAudioUpload(2500);  // already uploading: the first start holds
    for (int i = 0; i < 5; ++i) g.onRequePublishAudio(2100 + i * 20, true);
    // A read takes the open time since the last read (the window's share).
    EXPECT_EQ(g.getOpenMicInterval(3000), 1000u);
    EXPECT_EQ(g.getOpenMicInterval(3000), 0u);
    g.onStopAudioUpload(4000);
    EXPECT_EQ(g.getOpenMicInterval(9000), 1000u);
    EXPECT_EQ(g.getEncodeFramePlayInterval(), 100u);  // 5 frames of 20 ms
}

TEST_F(AudioUploadTest, ProxyAreaRelation) {
    struct Case {
        uint32_t wanArea, mpArea, wanIsp, mpIsp;
        bool multiRouter;
        uint32_t expected;
    };
    const Case cases[] = {
        {0, 0, 1, 1, false, 1}, {0, 5, 1, 1, false, 2}, {5, 0, 1, 1, false, 3},
        {5, 5, 1, 1, false, 0}, {5, 6, 1, 1, false, 4}, {5, 6, 1, 1, true, 6},
        {5, 5, 1, 2, false, 5}, {5, 5, 1, 2, true, 6},  {0x10005, 5, 1, 1, false, 0},  // 16 bits compared
    };
    for (const Case& c : cases) {
        link.statics.wanArea = c.wanArea;
        link.statics.mpArea = c.mpArea;
        link.statics.wanIsp = c.wanIsp;
        link.statics.mpIsp = c.mpIsp;
        UserInfo::instance()->setMultiRouter(c.multiRouter);
        EXPECT_EQ(AudioGlobalStaticsImp::getProxyAreaTypeStatus(), c.expected)
            << c.wanArea << " " << c.mpArea << " " << c.wanIsp << " " << c.mpIsp << " " << c.multiRouter;
        std::map<uint32_t, uint32_t> keys;
        g.assemble20sLinkStatics(keys, 1000);
        EXPECT_EQ(keys.at(15), c.expected);
        EXPECT_EQ(keys.count(16), c.expected == 1 ? 0u : 1u);
    }
}

// The areas of the proxy address in use: where the user's area was first
// placed (attribute 5), the proxy entry's area type (attribute 2) and the
// proxy's own area within it (attribute 2 shifted right by 4); 0 while the
// link holds no address.
TEST_F(AudioUploadTest, TheLinkKeysCarryTheAreasOfTheProxyAddressInUse) {
    std::map<uint32_t, uint32_t> keys;
    g.assemble20sLinkStatics(keys, 1000);
    EXPECT_EQ(keys.at(36), 0u);
    EXPECT_EQ(keys.at(37), 0u);
    EXPECT_EQ(keys.at(38), 0u);

    NetAddr addr;
    addr.m_ip = 0x0A000001;
    proxyAddr::oriUserArea(addr) = 7;
    proxyAddr::areaType(addr) = 0x53;
    proxyAddr::extValue2High(addr) = 0x5;
    link.statics.curAddr = &addr;
    keys.clear();
    g.assemble20sLinkStatics(keys, 1000);
    EXPECT_EQ(keys.at(36), 7u);
    EXPECT_EQ(keys.at(37), 0x53u);
    EXPECT_EQ(keys.at(38), 0x5u);
    link.statics.curAddr = nullptr;
}

TEST_F(AudioUploadTest, ForceConnectKeysAndQosValuesForTheProxyDetector) {
    const uint32_t order[4] = {0x0A00000A, 7000, 3, 0};
    g.setLiveForceConnectInfo(order);
    g.addForceConnectTimes();
    g.addForceConnectTimes();  // an order that kept the connection counts too
    std::map<uint32_t, uint32_t> keys;
    g.assembleForceConnectInfo(keys);
    EXPECT_EQ(keys, (std::map<uint32_t, uint32_t>{{242, 2}, {243, 0x0A00000A}, {244, 3}, {245, 7000}}));

    g.prepareUserAvpAudioQos({{223, 100}, {224, 90}, {207, 4}, {512, 8}});
    std::map<uint32_t, uint32_t> qos = {{9, 77}};
    g.getUserAvpAudioQos(qos);
    EXPECT_EQ(qos, (std::map<uint32_t, uint32_t>{
                       {4, 100}, {5, 90}, {7, 0}, {9, 77}, {11, 0}, {13, 0}, {14, 8}, {15, 0}, {16, 0}}));
}

TEST_F(AudioUploadTest, TheDecodeThreadFailureStaysOnceSet) {
    EXPECT_FALSE(g.setDecodeThreadJoinFail(false));
    EXPECT_FALSE(g.setDecodeThreadJoinFail(true));
    EXPECT_TRUE(g.setDecodeThreadJoinFail(false));
    EXPECT_TRUE(g.setDecodeThreadJoinFail(false));
}

// The play report of a closed speaker window: the link and member keys, the
// engine's render text and the speaker's decode text, and its log line.
TEST_F(AudioUploadTest, PlayReportCarriesTheLinkKeysAndTheEnginesTexts) {
    link.statics.wanIsp = 3;
    link.statics.wanArea = 5;
    link.statics.mpIsp = 3;
    link.statics.mpArea = 5;
    g.addAudioGlobalError(15);
    g.addAudioDnPlayStaticsReport(9, {{400, 9}}, {});
    g.checkAudio20sPlayStatics(g_now, 20000);
    std::vector<std::string> reports;
    for (const std::string& p : link.statvo())
        if (p.find("mobileaudiodownload") != std::string::npos) reports.push_back(p);
    ASSERT_EQ(reports.size(), 1u);
    const std::string& r = reports[0];
    EXPECT_EQ(field(r, "rnd"), "2");
    EXPECT_EQ(field(r, "dec"), "9");
    EXPECT_EQ(field(r, "uls"), "3");   // both channels of the test link ready
    EXPECT_EQ(field(r, "pats"), "0");  // same ISP and area as the proxy
    EXPECT_EQ(field(r, "ges"), std::to_string(1u << 15));
    EXPECT_NE(std::stoul(field(r, "bfc")) & (1u << 5), 0u);
    EXPECT_TRUE(log.contains(") (checksum no no) (audioFlow["));
    EXPECT_TRUE(log.contains("]) (wanIsp 3 areaType 5 mpIsp 3 myAreaType 5) "));
    // The play report's error list starts again; the upload window keeps its own.
    EXPECT_TRUE(g.errors().empty());
}

// The play report's keys carry the disconnect times of the last twenty
// seconds, as the upload report's do; only its log line adds up every step
// since the last play report.
TEST_F(AudioUploadTest, PlayReportKeysTakeTheLastTwentySecondsOfDisconnectTime) {
    link.udp.onClose(TimeUtils::readTick() - 6000);  // the UDP channel went down six seconds ago
    g.calcAudioLink20sState();
    const uint32_t first = g.getLastUdp20sDiscnTime();
    ASSERT_GE(first, 6000u);
    link.udp.onReady(TimeUtils::readTick());  // back up at once
    g.calcAudioLink20sState();
    const uint32_t last = g.getLastUdp20sDiscnTime();
    ASSERT_LT(last, 6000u);
    g.addAudioDnPlayStaticsReport(9, {{400, 9}}, {});
    g.checkAudio20sPlayStatics(g_now, 20000);
    std::string play;
    for (const std::string& p : link.statvo())
        if (p.find("act=mobileaudiodownload") != std::string::npos) play = p;
    ASSERT_FALSE(play.empty());
    EXPECT_EQ(field(play, "udt"), std::to_string(last));
    EXPECT_EQ(field(play, "tdt"), std::to_string(g.getLastTcp20sDiscnTime()));
    const std::string udpSum = std::to_string(first + last) + " speakers ";
    EXPECT_TRUE(log.contains(udpSum)) << "the log line sums the steps";
}

// The media task threads feed while the transport's seconds close windows:
// every count lands in exactly one report.
TEST_F(AudioUploadTest, CountsFedFromSeveralThreadsLandInExactlyOneReport) {
    chat.setMediaUploading(true, true);
    constexpr uint32_t kThreads = 3, kFrames = 20000;
    std::atomic<uint32_t> running{kThreads};
    std::vector<std::thread> feeders;
    uint32_t now = 1000;
    tickTo(now);
    for (uint32_t t = 0; t < kThreads; ++t)
        feeders.emplace_back([&] {
            for (uint32_t i = 0; i < kFrames; ++i) {
                g.onRequePublishAudio(1000 + i * 20, i % 3 != 0);
                g.addAudioNormalSentCount(i % 2);
                g.addTotalPublishDelay(i % 50);
            }
            running.fetch_sub(1);
        });
    while (running.load() != 0) tickTo(now += 1000);
    for (auto& f : feeders) f.join();
    g.checkAudioUpload20sStatics(now += 6000, true);  // the leave closes the last window
    uint64_t frames = 0, packets = 0;
    for (const std::string& r : uploadReports()) {
        frames += std::stoul(field(r, "af"));
        packets += std::stoul(field(r, "asc"));
    }
    EXPECT_EQ(frames, uint64_t{kThreads} * kFrames);
    EXPECT_EQ(packets, uint64_t{kThreads} * kFrames);
}

// The play report and a speaker's five-minute KPI report name the proxy's
// port of each channel as the link statistics give it per channel.
TEST_F(AudioUploadTest, PlayAndKpiReportsTakeThePortOfEachChannel) {
    link.statics.linkIp = 0x0A000001;
    link.statics.tcpPort = 8000;
    link.statics.udpPort = 9000;
    g.addAudioDnPlayStaticsReport(9, {{400, 9}}, {});
    g.checkAudio20sPlayStatics(g_now, 20000);
    std::string play;
    for (const std::string& p : link.statvo())
        if (p.find("act=mobileaudiodownload") != std::string::npos) play = p;
    EXPECT_EQ(field(play, "tp"), "8000");
    EXPECT_EQ(field(play, "up"), "9000");
    EXPECT_TRUE(log.contains(":8000,9000 rtt "));

    AudioDLStaticsMgrImp* registry = AudioDLStaticsMgrImp::get();
    ASSERT_NE(registry, nullptr);
    registry->createAudioUser(9);
    comptr<AudioDLStaticsImp> nine = registry->getDLStaticsRef(9);
    const uint32_t t0 = TimeUtils::readTick();
    registry->onTimeout(0, t0);
    nine->addAudioPlayCount(30);
    registry->onTimeout(0, t0 + 1000);
    registry->statAndSendAudioPlayStatics(t0 + 1500);  // a leave: the minute step sends the KPI report
    std::string kpi;
    for (const std::string& p : link.statvo())
        if (p.find("act=p5minkpistatic") != std::string::npos) kpi = p;
    ASSERT_FALSE(kpi.empty());
    EXPECT_EQ(field(kpi, "akpiMpTcpPort"), "8000");
    EXPECT_EQ(field(kpi, "akpiMpUdpPort"), "9000");
}

}  // namespace
