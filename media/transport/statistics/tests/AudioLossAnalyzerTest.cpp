#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/statistics/AudioDLLossAnalyzerImp.h"
#include "media/transport/statistics/AudioP2pPingImp.h"
#include "media/transport/statistics/AudioStatMsgs.h"
#include "media/transport/statistics/AudioStaticsImp.h"
#include "media/transport/statistics/StatPublishSource.h"
#include "media/transport/extend/handle/PlayModule.h"
#include "media/transport/extend/handle/ITransEngineExtend.h"
#include "media/transport/statistics/tests/StatTestLink.h"

using protocol::media::PLiveAudioP2PPing;
using protocol::media::PLiveAudioP2PRtt;
using protocol::media::PLiveDownLinkStatus;

namespace {

TEST(AudioSeqGap, LossRunsByTheTwoStepRule) {
    struct Case {
        uint32_t last, seq, run, stored;
    } cases[] = {
        {100, 102, 0, 102},  {100, 108, 3, 108}, {100, 400, 0, 400},    {100, 98, 0, 100},
        {100, 100, 0, 100},  {0, 50, 0, 50},     {100, 101, 0, 101},    {100, 105, 1, 105},
        {100, 300, 99, 300}, {100, 302, 0, 302}, {0xFFFFFFFE, 4, 2, 4},
    };
    for (const auto& c : cases) {
        uint32_t last = c.last;
        EXPECT_EQ(audioSeqGap(last, c.seq), c.run) << c.last << "->" << c.seq;
        EXPECT_EQ(last, c.stored) << c.last << "->" << c.seq;
    }
}

TEST(AudioRttSample, RoundsDownToTenAndDropsImplausibleValues) {
    EXPECT_EQ(audioRttSample(5), 10u);
    EXPECT_EQ(audioRttSample(1234), 1230u);
    EXPECT_EQ(audioRttSample(599999), 599990u);
    EXPECT_EQ(audioRttSample(600000), 0u);
}

TEST(AudioContLossStatics, SinglePacketLossesPerThousand) {
    AudioContLossStatics s(60000);
    s.addContLossInfo(1000, 1, 100);
    s.addContLossInfo(3000, 1, 200);
    s.addContLossInfo(3100, 0, 300);  // ignored
    uint32_t permille = 0, multi = 9;
    s.getAudioContLossStatus(1000, permille, multi);
    EXPECT_EQ(permille, 2u);
    EXPECT_EQ(multi, 0u);
    s.addContLossInfo(3200, 3, 1500);
    s.getAudioContLossStatus(1500, permille, multi);
    EXPECT_EQ(multi, 1u);
    // A minute after the first two the single losses are gone.
    s.getAudioContLossStatus(60300, permille, multi);
    EXPECT_EQ(permille, 0u);
    EXPECT_EQ(multi, 1u);
}

TEST(AudioRecvDelayStatics, ALatePacketMeasuredAgainstItsPredecessor) {
    AudioRecvDelayStatics s;
    EXPECT_EQ(s.getMaxRecvDelay(0), 0xFFFFFFFFu);
    for (uint32_t seq : {4u, 6u, 10u, 12u}) s.addToAudioRcQueue(seq, 40);
    s.onRecvPacket(8, 300, 1000);
    EXPECT_EQ(s.getMaxRecvDelay(1000), 260u);

    AudioRecvDelayStatics none;
    for (uint32_t seq : {10u, 12u}) none.addToAudioRcQueue(seq, 40);
    none.onRecvPacket(8, 300, 1000);  // no smaller sequence queued
    EXPECT_EQ(none.getMaxRecvDelay(1000), 0xFFFFFFFFu);
}

// A packet 201 or more sequences before the oldest queued one or after the
// newest is a jump and measures nothing; the distances run on the wrapping
// ring, up to half of it either way.
TEST(AudioRecvDelayStatics, JumpsOfTwoHundredAndOneOrMoreMeasureNothing) {
    struct Case {
        uint32_t seq;
        bool measured;
    } cases[] = {
        {6u + 199u, true},          // within reach of the newest
        {6u + 201u, false},         // 201 after the newest
        {4u - 201u, false},         // 201 before the oldest, across 0
        {0x80000000u + 6u, false},  // half the ring behind the oldest
        {0x80000000u + 4u, false},  // half the ring ahead of the newest
    };
    for (const Case& c : cases) {
        AudioRecvDelayStatics s;
        for (uint32_t seq : {4u, 6u}) s.addToAudioRcQueue(seq, 40);
        s.onRecvPacket(c.seq, 300, 1000);
        EXPECT_EQ(s.getMaxRecvDelay(1000), c.measured ? 260u : 0xFFFFFFFFu) << c.seq;
    }
}

class AudioLossTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserInfo::create();
        UserInfo::instance()->setUid(42);
        AppIdInfo::create();
        AppIdInfo::instance()->setAppId(7);
        LinkModule::setInstance(&link);
    }
    void TearDown() override {
        LinkModule::setInstance(nullptr);
        ConfigModule::setInstance(nullptr);
        AppIdInfo::release();
        UserInfo::release();
    }
    std::vector<PLiveDownLinkStatus> reports() {
        std::vector<PLiveDownLinkStatus> out;
        for (const auto& s : link.sent(mediaUri::PLiveDownLinkStatus)) {
            EXPECT_TRUE(s.udp);
            out.push_back(StatTestLink::decode<PLiveDownLinkStatus>(s));
        }
        return out;
    }
    static uint64_t stream(uint32_t uid) { return (static_cast<uint64_t>(uid) << 32) | 1; }

    StatTestLink link;
    LogCapture log;
};

TEST_F(AudioLossTest, DownlinkStatusTwiceASecondWithTheMinuteMaximaAndAtOnceOnANewLossRun) {
    AudioDLLossAnalyzerImp a;
    a.onTaskRun(1000);  // no RTT sample yet: nothing
    EXPECT_TRUE(reports().empty());
    a.onLinkRtt(5, 1000);
    a.onLinkRtt(87, 1000);
    for (uint32_t now = 1010; now <= 2000; now += 10) a.onTaskRun(now);
    auto r = reports();
    ASSERT_EQ(r.size(), 2u);  // 1010 and 1510
    EXPECT_EQ(r[0].appid, 7u);
    EXPECT_EQ(r[0].uid, 42u);
    EXPECT_EQ(r[0].rtt, 80u);
    EXPECT_EQ(r[0].downlinkLoss, 0u);

    // A link loss run of 3 differs from the minute maximum: reported at once.
    a.onRecvNormalPacket(stream(9), 100, 500, 2001, false);
    a.onRecvNormalPacket(stream(9), 108, 502, 2002, false);
    r = reports();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[2].downlinkLoss, 3u);
    EXPECT_EQ(a.getMaxContDownlinkLoss1Min(), 3u);
    // The same run again equals the maximum: waits for the spacing.
    a.onRecvNormalPacket(stream(9), 116, 504, 2003, false);
    EXPECT_EQ(reports().size(), 3u);

    // All RTT samples aged out: one more report with the default 10, then none.
    for (uint32_t now = 62000; now <= 64000; now += 10) a.onTaskRun(now);
    r = reports();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[3].rtt, 10u);
}

TEST_F(AudioLossTest, SummaryEveryFiveSecondsAndTheJitterSideToldOfEndToEndLoss) {
    AudioDLLossAnalyzerImp a;
    // The play module is what hears of the loss runs, through the engine.
    struct Play : PlayModule {
        std::vector<std::pair<bool, uint32_t>> told;
        void setPacketLossStatus(bool on, uint32_t v) override { told.emplace_back(on, v); }
    } play;
    struct Engine : ITransEngineExtend {
        PlayModule* play = nullptr;
        PlayModule* playDelegate() override { return play; }
        PublishModule* publishDelegate() override { return nullptr; }
        StatusHandler* statusHandler() override { return nullptr; }
    } engine;
    engine.play = &play;
    ITransEngineExtend::setInstance(&engine);
    auto& told = play.told;
    a.onRecvNormalPacket(stream(9), 100, 500, 1000, false);
    a.onRecvNormalPacket(stream(9), 102, 510, 1000, false);  // speaker lost 4
    a.onLinkRtt(120, 1000);
    a.onTaskRun(1000);
    for (uint32_t s = 1; s <= 5; ++s) a.onTimeout(s, 1000 + s * 1000);
    EXPECT_EQ(log.count("audio downlink status statics"), 1u);
    EXPECT_TRUE(log.contains("[audioLink] audio downlink status statics: rtt 120, downlinkLoss 0 packetLoss 4"));
    ASSERT_EQ(told.size(), 5u);
    EXPECT_EQ(told.back(), std::make_pair(true, 4u));
    log.clear();
    a.onTimeout(10, 11000);
    EXPECT_TRUE(log.contains("rtt 0, downlinkLoss 0 packetLoss 4"));

    // The audio proxy configuration leaves the adjustment off by default.
    ConfigModule config(nullptr);
    ConfigModule::setInstance(&config);
    told.clear();
    log.clear();
    a.onTimeout(15, 12000);
    EXPECT_TRUE(told.empty());
    EXPECT_TRUE(log.contains("packetLoss 0"));

    // A configuration without its audio part is no reason to stop.
    struct NoAudio : ConfigModule {
        NoAudio() : ConfigModule(nullptr) {}
        AudioConfig* audio() override { return nullptr; }
    } noAudio;
    ConfigModule::setInstance(&noAudio);
    a.onTimeout(16, 12000);
    EXPECT_EQ(told.size(), 1u);

    uint32_t permille = 0, multi = 0;
    a.getAudioContLossStatus(9, 12000, permille, multi);
    EXPECT_EQ(multi, 1u);
    a.onDeletStreamId(stream(9));
    a.getAudioContLossStatus(9, 12000, permille, multi);
    EXPECT_EQ(multi, 0u);
    EXPECT_EQ(a.getMaxAudioRecvDelay(9, 12000), 0u);

    // Without a play module there is nobody to tell.
    engine.play = nullptr;
    a.onTimeout(17, 12000);
    EXPECT_EQ(told.size(), 1u);
    ITransEngineExtend::setInstance(nullptr);
}

TEST_F(AudioLossTest, APathChangeRestartsTheLinkCountAndResetForgetsEverything) {
    AudioDLLossAnalyzerImp a;
    a.onLinkRtt(50, 1000);
    a.onRecvNormalPacket(stream(3), 100, 10, 1000, false);
    a.onRecvNormalPacket(stream(3), 150, 12, 1000, true);  // restart only
    a.onRecvNormalPacket(stream(3), 152, 14, 1000, true);
    EXPECT_EQ(a.getMaxContDownlinkLoss1Min(), 0u);
    a.resetAudioDLLossAnalyzer();
    a.onTaskRun(2000);
    EXPECT_TRUE(reports().empty() || reports().size() == 0u);
    a.onRecvNormalPacket(stream(3), 300, 16, 2000, false);  // first after reset: stores
    a.onRecvNormalPacket(stream(3), 302, 18, 2000, false);
    EXPECT_EQ(a.getMaxContDownlinkLoss1Min(), 0u);
}

TEST_F(AudioLossTest, UplinkRunsFromAcknowledgementsAndTheSummaryOfWhatWasAsked) {
    AudioULLossAnalyzerImp u;
    EXPECT_EQ(u.getMaxRtt1Min(0), 10u);
    EXPECT_EQ(u.getMaxContLoss1Min(0), 0u);
    u.onRecvNormalAck({100, 102}, 10);
    u.onRecvNormalAck({106}, 20);
    EXPECT_EQ(u.getMaxContLoss1Min(30), 1u);
    u.onRecvNormalAck({110, 120}, 40);  // 112..118 lost
    u.onRecvNormalAck({90}, 50);        // old: skipped
    EXPECT_EQ(u.getMaxContLoss1Min(60), 4u);
    u.onUplinkRtt(333, 60);
    EXPECT_EQ(u.getMaxRtt1Min(60), 330u);
    for (uint32_t s = 1; s <= 4; ++s) u.onTimeOut(s);
    EXPECT_EQ(log.count("audio uplink status statics"), 0u);
    u.onTimeOut(5);
    EXPECT_TRUE(log.contains("[audioLink] audio uplink status statics: rtt 330, uplinkLoss 4"));
    u.onTimeOut(10);
    EXPECT_TRUE(log.contains("audio uplink status statics: rtt 0, uplinkLoss 0"));
}

TEST_F(AudioLossTest, FedFromSeveralThreadsAtOnce) {
    AudioDLLossAnalyzerImp a;
    AudioULLossAnalyzerImp u;
    // One clock reading for both threads: a sample stamped ahead of a
    // reader's clock counts as expired.
    const uint32_t now = 1000;
    std::thread media([&] {
        for (uint32_t i = 0; i < 2000; ++i) {
            a.onRecvNormalPacket(stream(5), 100 + 4 * i, 2 * i, now, false);
            a.onRecvAudioPacket(stream(5), 2 * i, 0, now);
            a.onTaskRun(now);
            u.onRecvNormalAck({1000 + 4 * i}, now);
        }
    });
    std::thread transport([&] {
        for (uint32_t i = 0; i < 2000; ++i) {
            a.onLinkRtt(100, now);
            a.onTimeout(i, now);
            u.getMaxContLoss1Min(now);
            u.onTimeOut(i);
        }
    });
    media.join();
    transport.join();
    EXPECT_EQ(u.getMaxContLoss1Min(now), 1u);
}

class P2pSink : public IAudioP2pPingSink {
public:
    uint64_t getAudioStreamId() override { return 0xABCDull; }
    void setSpeakerRtt(uint32_t uid, uint32_t rtt) override { speakerRtt.emplace_back(uid, rtt); }
    void addTotalAudioRttValue(uint32_t uid, uint32_t total) override { totals.emplace_back(uid, total); }
    std::vector<std::pair<uint32_t, uint32_t>> speakerRtt, totals;
};

TEST_F(AudioLossTest, PingEveryTenSecondsOfUploadWithTheProxyRttAsFirstHop) {
    AudioP2pPingImp p;
    P2pSink sink;
    p.setSink(&sink);
    link.statics.pingRtt = 33;
    for (uint32_t now : {1000u, 6000u, 10999u}) p.checkAudioP2pPing(now);
    EXPECT_TRUE(link.sent(mediaUri::PLiveAudioP2PPing).empty());
    p.checkAudioP2pPing(11000);
    p.checkAudioP2pPing(20999);
    p.checkAudioP2pPing(21000);
    auto sent = link.sent(mediaUri::PLiveAudioP2PPing);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[0].udp);
    auto ping = StatTestLink::decode<PLiveAudioP2PPing>(sent[0]);
    EXPECT_EQ(ping.serial, 1u);
    EXPECT_EQ(ping.uid, 42u);
    EXPECT_EQ(ping.appid, 7u);
    EXPECT_EQ(ping.measureType, 1u);
    ASSERT_EQ(ping.hops.size(), 1u);
    EXPECT_EQ(ping.hops[0].value, 33u);
    EXPECT_EQ(ping.streamId, 0xABCDull);
    EXPECT_EQ(StatTestLink::decode<PLiveAudioP2PPing>(sent[1]).serial, 2u);
    p.resetAudioP2pPing();
    p.checkAudioP2pPing(40000);  // restarts the clock only
    p.checkAudioP2pPing(50000);
    sent = link.sent(mediaUri::PLiveAudioP2PPing);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(StatTestLink::decode<PLiveAudioP2PPing>(sent[2]).serial, 1u);
}

TEST_F(AudioLossTest, ARelayedPingIsAnsweredWithTheLastHopReplaced) {
    AudioP2pPingImp p;
    P2pSink sink;
    p.setSink(&sink);
    link.statics.lastRtt = 25;
    link.statics.recentRtt = 40;  // the last hop is the last sample, not the recent average
    ConfigModule config(nullptr);
    config.onLiveSetNimboConfig(2, {{16, 1u << 20}});  // buffers sized by RTT
    ConfigModule::setInstance(&config);
    PLiveAudioP2PPing ping;
    ping.uid = 9;
    ping.serial = 11;
    ping.appid = 5;
    ping.measureType = 1;
    ping.hops.resize(2);
    ping.hops[0] = {};
    ping.hops[0].value = 30;
    ping.hops[1].hopId = 7;
    ping.hops[1].value = 12;
    p.onLiveAudioP2pPing(ping);
    auto answers = link.sent(mediaUri::PLiveAudioP2PRtt);
    ASSERT_EQ(answers.size(), 1u);
    auto rtt = StatTestLink::decode<PLiveAudioP2PRtt>(answers[0]);
    EXPECT_EQ(rtt.appid, 5u);
    EXPECT_EQ(rtt.uid, 42u);
    ASSERT_EQ(rtt.measures.size(), 2u);
    EXPECT_EQ(rtt.measures[0].value, 30u);
    EXPECT_EQ(rtt.measures[1].value, 25u);
    EXPECT_EQ(sink.speakerRtt, (std::vector<std::pair<uint32_t, uint32_t>>{{9, 30}}));
    EXPECT_EQ(sink.totals, (std::vector<std::pair<uint32_t, uint32_t>>{{9, 55}}));
    EXPECT_TRUE(
        log.contains("[audioParam] recv PLiveAudioP2PPing from speaker.(speaker:9,sid:0) (hopid:0,rtt:30ms) "
                     "(hopid:7,rtt:25ms)"));

    log.clear();
    ping.serial = 12;
    p.onLiveAudioP2pPing(ping);
    EXPECT_FALSE(log.contains("recv PLiveAudioP2PPing from speaker"));

    PLiveAudioP2PPing bad = ping;
    bad.measureType = 2;
    p.onLiveAudioP2pPing(bad);
    bad.measureType = 1;
    bad.hops.clear();
    p.onLiveAudioP2pPing(bad);
    EXPECT_EQ(log.count("recv invalid type PLiveAudioP2PPing"), 2u);
    PLiveAudioP2PPing mine = ping;
    mine.uid = 42;
    p.onLiveAudioP2pPing(mine);
    EXPECT_TRUE(log.contains("miss media ping from myself.(myuid:42,fromuid:42,seqnum:12)"));
    EXPECT_EQ(link.sent(mediaUri::PLiveAudioP2PRtt).size(), 2u);
}

// The root's ping takes its stream from the publish side and hands a
// relayed speaker's first hop to the engine's play delegate.
TEST_F(AudioLossTest, TheRootsPingNamesThePublishedStreamAndTellsThePlayDelegateTheSpeakerRtt) {
    struct Publish : IStatPublishSource {
        uint64_t getAudioStreamId() override { return 0x5150ull; }
    } publish;
    struct Play : PlayModule {
        std::vector<std::pair<uint32_t, uint32_t>> rtts;
        void setSpeakerRtt(uint32_t uid, uint32_t rtt) override { rtts.emplace_back(uid, rtt); }
    } play;
    struct Engine : ITransEngineExtend {
        PlayModule* playModule = nullptr;
        PlayModule* playDelegate() override { return playModule; }
        PublishModule* publishDelegate() override { return nullptr; }
        StatusHandler* statusHandler() override { return nullptr; }
    } engine;
    engine.playModule = &play;
    ConfigModule config(nullptr);
    config.onLiveSetNimboConfig(2, {{16, 1u << 20}});  // buffers sized by RTT
    ConfigModule::setInstance(&config);
    IStatPublishSource::set(&publish);
    ITransEngineExtend::setInstance(&engine);
    {
        AudioStaticsImp root;
        root.getAudioP2pPing()->checkAudioP2pPing(1000);
        root.getAudioP2pPing()->checkAudioP2pPing(11000);
        auto sent = link.sent(mediaUri::PLiveAudioP2PPing);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(StatTestLink::decode<PLiveAudioP2PPing>(sent[0]).streamId, 0x5150ull);

        PLiveAudioP2PPing ping;
        ping.uid = 9;
        ping.serial = 3;
        ping.measureType = 1;
        ping.hops.resize(2);
        ping.hops[0].value = 30;
        ping.hops[1].value = 12;
        root.getAudioP2pPing()->onLiveAudioP2pPing(ping);
        EXPECT_EQ(play.rtts, (std::vector<std::pair<uint32_t, uint32_t>>{{9, 30}}));
        engine.playModule = nullptr;  // no play delegate: nothing to tell
        root.getAudioP2pPing()->onLiveAudioP2pPing(ping);
        EXPECT_EQ(play.rtts.size(), 1u);
    }
    ITransEngineExtend::setInstance(nullptr);
    IStatPublishSource::set(nullptr);
}

TEST(AudioStaticsRoot, BringsUpTheSingletonsAndKeepsUplinkHistoryAcrossAReset) {
    {
        AudioStaticsImp root;
        EXPECT_NE(AudioDLStaticsMgr::instance(), nullptr);
        EXPECT_NE(AudioGlobalStatics::instance(), nullptr);
        EXPECT_NE(FirstAudioStatics::instance(), nullptr);
        EXPECT_EQ(root.getAudioDLLossAnalyzer(), root.dlLossAnalyzer());
        root.getAudioULLossAnalyzer()->onRecvNormalAck({100, 104}, 10);
        root.dlLossAnalyzer()->onRecvNormalPacket(1ull << 32, 100, 100, 10, false);
        root.dlLossAnalyzer()->onRecvNormalPacket(1ull << 32, 104, 104, 10, false);
        EXPECT_EQ(root.dlLossAnalyzer()->getMaxContDownlinkLoss1Min(), 0u);  // no report sent yet
        root.resetAudioStatics();
        EXPECT_EQ(root.getAudioULLossAnalyzer()->getMaxContLoss1Min(20), 1u);
    }
    EXPECT_EQ(AudioDLStaticsMgr::instance(), nullptr);
    EXPECT_EQ(AudioGlobalStatics::instance(), nullptr);
    EXPECT_EQ(FirstAudioStatics::instance(), nullptr);
}

}  // namespace
