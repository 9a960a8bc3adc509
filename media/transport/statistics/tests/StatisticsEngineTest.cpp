// The audio statistics inside the running transport engine, against the
// media peer over loopback sockets with a fast engine tick: a speaker's
// audio arrives with seeded UDP loss, and the downlink status goes to the
// proxy over UDP about twice a second with the round trip and the longest
// loss run; a relayed P2P ping of another speaker is answered over TCP. A
// publishing client's upload reports, and a viewing client's receiver
// reports of a video stream the proxy sends it, with the application's
// statistics sets at leave.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/downlink/video/VideoPlayModule.h"
#include "media/transport/info/RuntimeStatus.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/playout/StreamErrorChecker.h"
#include "media/transport/playout/tests/TestVideoDecoder.h"
#include "media/transport/statistics/VideoQualityStaticsImp.h"
#include "media/transport/engine/TransEngine.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "media/transport/links/module/LinkModuleImp.h"
#include "media/transport/links/module/StatvoLinkModule.h"
#include "media/transport/statistics/AudioDLStaticsMgrImp.h"
#include "media/transport/statistics/AudioGlobalStaticsImp.h"
#include "media/transport/statistics/VideoGlobalStaticsImp.h"
#include "media/transport/statistics/StatModuleImp.h"
#include "media/transport/uplink/PublishModuleImp.h"
#include "media/transport/uplink/video/VideoPublishModule.h"
#include "testing/WaitUntil.h"
#include "testing/analytics_peer/AnalyticsPeer.h"
#include "testing/media_engine/TestMediaEngine.h"
#include "testing/media_peer/DownlinkPeer.h"
#include "testing/media_peer/DownlinkVideoPublisher.h"
#include "testing/media_peer/RelayPeer.h"
#include "testing/media_peer/StatisticsPeer.h"
#include "testing/media_peer/UplinkPeer.h"
#include "testing/media_peer/UplinkVideoPeer.h"
#include "testing/media_room/MediaRoom.h"

using namespace std::chrono_literals;
using orvane::testing::waitUntil;
using orvane::testing::media::AudioPublishOptions;
using orvane::testing::media::DownlinkPeer;
using orvane::testing::media::MediaProxy;
using orvane::testing::media::StatisticsPeer;

namespace {

constexpr uint32_t kUid = 7373;
constexpr uint32_t kSpeaker = 9292;
constexpr uint64_t kStream = static_cast<uint64_t>(kSpeaker) << 32 | 5;

class StatisticsEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The transport alone: its access-point link pointed at the room,
        // the host names and ping period left as they are.
        ASSERT_TRUE(room.start({.loopbackHosts = false, .tickMs = 100, .pingMs = 0}));
        ASSERT_TRUE(analytics.start());
        StatvoHostSettings hosts;
        hosts.shortHost = "127.0.0.1:" + std::to_string(analytics.port());
        hosts.longHost = hosts.regionalHost = "127.0.0.1";
        hosts.longPort = analytics.port();
        StatvoHostSettings::set(hosts);
        TransEngine::setTickPeriodForTesting(100);  // ten engine seconds per second
        LinkModuleImp::install();
        PlayModuleImp::install();
        StatModuleImp::install();
        installMore();
        ITransEngine::createTransEngine();
        engine = TransEngine::instance();
        media.setTransport(engine);
        account.uid = kUid;
        account.sid = 41;
        account.smartDns = &media;
        engine->startTransEngine(false, account, &media);
        ASSERT_TRUE(waitUntil([&] { return ap.logins() >= 1; }));
        appId = AppIdInfo::instance()->getAppId();
        groupKey = std::to_string(appId) + "_room-audio";
        peer.setStream(groupKey, kStream, 33);
    }
    void TearDown() override {
        peer.stopAudio();
        media.setTransport(nullptr);
        ITransEngine::releaseTransEngine();
        LinkModule::setFactory(nullptr);
        PlayModule::setFactory(nullptr);
        PublishModule::setFactory(nullptr);
        StatModule::setFactory(nullptr);
        TransEngine::setTickPeriodForTesting(TransEngine::kTickPeriod);
        StatvoHostSettings::set(StatvoHostSettings());
        analytics.stop();
        room.stop();
    }
    // Further modules of a fixture, installed before the engine is made.
    virtual void installMore() {}
    void joinAndSubscribe() {
        QZQSdkCallTransNofiyJoinMeidaStatus join;
        join.joined = true;
        engine->call(&join);
        ASSERT_TRUE(waitUntil([&] { return UserInfo::instance()->isMediaJoined(); }));
        QZQSdkCallTransLiveSetSubscribeInfo sub;
        sub.audienceGroups[appId].insert(QTransLiveGroupInfo{"room-audio", {}});
        engine->call(&sub);
        ASSERT_TRUE(waitUntil([&] { return peer.subscribedKeys().count(groupKey) == 1; }));
        ASSERT_TRUE(waitUntil([&] { return peer.streamIndexNotices() >= 1 && peer.hasClientUdp(); }));
    }

    void setJoined(bool joined) {
        QZQSdkCallTransNofiyJoinMeidaStatus e;
        e.joined = joined;
        engine->call(&e);
        ASSERT_TRUE(waitUntil([&] { return UserInfo::instance()->isMediaJoined() == joined; }));
    }

    orvane::testing::media::MediaRoom room;
    orvane::testing::media::MediaAccessPoint& ap = room.ap;
    MediaProxy& proxy = room.proxy;
    orvane::testing::AnalyticsPeer analytics{{ORVANE_STATVO_SIGNING_TEXT, "", ""}};
    DownlinkPeer peer{proxy};
    StatisticsPeer stats{proxy};
    orvane::testing::TestMediaEngine media;
    AccountInitData account;
    TransEngine* engine = nullptr;
    uint32_t appId = 0;
    std::string groupKey;
};

TEST_F(StatisticsEngineTest, DownlinkStatusTwiceASecondWithTheLossRunsOfTheInjectedLoss) {
    joinAndSubscribe();
    AudioPublishOptions o;
    o.uid = kSpeaker;
    o.appId = appId;
    o.streamId = kStream;
    o.packets = 250;  // five seconds
    o.lossPercent = 15;
    o.seed = 3;
    const auto start = std::chrono::steady_clock::now();
    peer.startAudio(o);
    ASSERT_TRUE(waitUntil([&] { return peer.audioDone(); }, 20s));
    ASSERT_TRUE(waitUntil([&] { return stats.downLinkStatus().size() >= 3; }, 10s));
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_GT(peer.dropped(), 5u);
    // The speaker's statistics came with its receiver.
    ASSERT_NE(AudioDLStaticsMgrImp::get(), nullptr);
    EXPECT_TRUE(AudioDLStaticsMgrImp::get()->getDLStaticsRef(kSpeaker));

    const auto seen = stats.seen(MediaProxy::avp(30120));
    const auto status = stats.downLinkStatus();
    uint32_t maxLoss = 0;
    for (size_t i = 0; i < status.size(); ++i) {
        EXPECT_TRUE(seen[i].udp);
        EXPECT_EQ(status[i].uid, kUid);
        EXPECT_EQ(status[i].appid, appId);
        EXPECT_GE(status[i].rtt, 10u);
        EXPECT_EQ(status[i].rtt % 10, 0u);
        maxLoss = std::max(maxLoss, status[i].downlinkLoss);
    }
    // The longest run of the minute: at least one lost packet, never more
    // than the peer dropped.
    EXPECT_GE(maxLoss, 1u);
    EXPECT_LE(maxLoss, peer.dropped());
    // At most one report per 500 ms, plus one at once for each loss run
    // that differs from the minute's longest.
    EXPECT_LE(status.size(), static_cast<size_t>(elapsed * 2) + peer.dropped() + 2);

    // Without new loss the reports keep their half-second period.
    const size_t before = stats.seen(MediaProxy::avp(30120)).size();
    ASSERT_TRUE(waitUntil([&] { return stats.seen(MediaProxy::avp(30120)).size() >= before + 4; }, 15s));
    const auto later = stats.seen(MediaProxy::avp(30120));
    for (size_t i = before + 1; i < before + 4; ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(later[i].at - later[i - 1].at);
        EXPECT_GE(gap.count(), 450) << i;
        EXPECT_LE(gap.count(), 3000) << i;
    }
    // The five-second summary reaches the log with the engine's fast tick.
    EXPECT_TRUE(waitUntil([&] { return media.logCount("audio downlink status statics") >= 1; }));
}

TEST_F(StatisticsEngineTest, ARelayedP2pPingIsAnsweredWithTheOwnProxyRttAsLastHop) {
    joinAndSubscribe();
    ASSERT_TRUE(waitUntil([&] { return stats.knows(kUid); }));
    ASSERT_TRUE(stats.pushP2pPing(kUid, kSpeaker, 11, appId, {{0, 30}, {7, 12}}, kStream));
    ASSERT_TRUE(waitUntil([&] { return stats.p2pAnswers().size() == 1; }, 10s));
    const auto answer = stats.p2pAnswers()[0];
    EXPECT_FALSE(stats.seen(MediaProxy::avp(30071))[0].udp);
    EXPECT_EQ(answer.appid, appId);
    EXPECT_EQ(answer.uid, kUid);
    ASSERT_EQ(answer.hops.size(), 2u);
    EXPECT_EQ(answer.hops[0], std::make_pair(uint64_t{0}, 30u));
    EXPECT_EQ(answer.hops[1].first, 7u);
    EXPECT_TRUE(waitUntil([&] { return media.logCount("recv PLiveAudioP2PPing from speaker.(speaker:9292") >= 1; }));

    // A ping that comes back to its sender is not answered.
    ASSERT_TRUE(stats.pushP2pPing(kUid, kUid, 12, appId, {{0, 30}}, kStream));
    EXPECT_TRUE(waitUntil([&] { return media.logCount("miss media ping from myself") >= 1; }));
    EXPECT_EQ(stats.p2pAnswers().size(), 1u);
}

// The events the media engine is told but does not keep (link quality,
// channel audio state, a speaker's play state), seen as they are raised.
struct HeardEvents {
    std::mutex mu;
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> events;
    void hear(IMediaEvent* e) {
        std::vector<uint32_t> v;
        if (e->code == QTransCallZQSdkLinkStatics::kCode) {
            auto* l = static_cast<QTransCallZQSdkLinkStatics*>(e);
            v.assign(l->values, l->values + 7);
        } else if (e->code == QTransCallZQSdkAudioState::kCode) {
            v = {static_cast<QTransCallZQSdkAudioState*>(e)->value3};
        } else if (e->code == QTransCallZQSdkAudioPlayState::kCode) {
            auto* p = static_cast<QTransCallZQSdkAudioPlayState*>(e);
            v.assign(p->values, p->values + 7);
        } else {
            return;
        }
        std::lock_guard<std::mutex> g(mu);
        events.emplace_back(e->code, std::move(v));
    }
    size_t count(uint32_t code) {
        std::lock_guard<std::mutex> g(mu);
        return std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.first == code; });
    }
    std::vector<uint32_t> first(uint32_t code) {
        std::lock_guard<std::mutex> g(mu);
        for (const auto& e : events)
            if (e.first == code) return e.second;
        return {};
    }
};

TEST_F(StatisticsEngineTest, TheServersCountsAreAnsweredWithWhatArrivedOverUdp) {
    auto heard = std::make_shared<HeardEvents>();
    media.setOnDeclined([heard](IMediaEvent* e) { heard->hear(e); });
    joinAndSubscribe();
    AudioPublishOptions o;
    o.uid = kSpeaker;
    o.appId = appId;
    o.streamId = kStream;
    o.packets = 150;
    o.lossPercent = 20;
    o.seed = 5;
    peer.startAudio(o);
    ASSERT_TRUE(waitUntil([&] { return peer.audioDone(); }, 20s));
    const uint32_t sent = static_cast<uint32_t>(peer.sent() + peer.resends());
    const uint32_t delivered = sent - static_cast<uint32_t>(peer.dropped());
    ASSERT_TRUE(stats.pushServerStaticInfo(kUid, 100, 100, 50, 50, sent));
    ASSERT_TRUE(waitUntil([&] { return stats.seen(MediaProxy::avp(30074)).size() == 1; }, 10s));
    const auto answer = stats.seen(MediaProxy::avp(30074))[0];
    EXPECT_FALSE(answer.udp);
    mediaSox::Unpack up(answer.body.data(), answer.body.size());
    EXPECT_EQ(up.pop_uint32(), kUid);
    EXPECT_EQ(up.pop_uint32(), sent);
    const uint32_t recv = up.pop_uint32();
    // Every audio packet that was not dropped arrived; the count is capped
    // at what the server sent.
    EXPECT_GE(recv, delivered);
    EXPECT_LE(recv, sent);
    EXPECT_TRUE(
        waitUntil([&] { return media.logCount("my download transmit state by PLiveAudioServerStaticInfo") == 1; }));
    // The media engine is told the link quality of that minute (event 1014):
    // the server's downlink count, what arrived, and the loss flag.
    ASSERT_TRUE(waitUntil([&] { return heard->count(QTransCallZQSdkLinkStatics::kCode) == 1; }));
    {
        const auto l = heard->first(QTransCallZQSdkLinkStatics::kCode);
        EXPECT_EQ(l[0], 0u);
        EXPECT_EQ(l[4], sent);
        EXPECT_EQ(l[5], recv);
        EXPECT_EQ((l[6] >> 2) & 1u, sent > 100 && recv * 100 < sent * 85 ? 1u : 0u);
    }
    // The FEC downlink request is answered with the growth since the last.
    ASSERT_TRUE(stats.pushDownLinkInfoRequest(kUid, 500, appId));
    ASSERT_TRUE(waitUntil([&] { return stats.seen(MediaProxy::avp(30076)).size() == 1; }, 10s));
    const auto fec = stats.seen(MediaProxy::avp(30076))[0];
    mediaSox::Unpack f(fec.body.data(), fec.body.size());
    EXPECT_EQ(f.pop_uint32(), kUid);
    EXPECT_EQ(f.pop_uint32(), 500u);
    EXPECT_GE(f.pop_uint32(), delivered);
    EXPECT_EQ(f.pop_uint32(), appId);

    // The minute's summary runs on the millisecond clock (a real minute, not
    // sixty fast engine ticks); leaving closes the minute early and sends it
    // over TCP.
    EXPECT_TRUE(stats.seen(MediaProxy::avp(30072)).empty());
    setJoined(false);
    ASSERT_TRUE(waitUntil([&] { return !stats.seen(MediaProxy::avp(30072)).empty(); }, 20s));
    const auto minute = stats.seen(MediaProxy::avp(30072))[0];
    EXPECT_FALSE(minute.udp);
    mediaSox::Unpack m(minute.body.data(), minute.body.size());
    EXPECT_EQ(m.pop_uint32(), kUid);
    // The speaker's last play window closes at the leave and the engine is
    // told its play state (event 1018): whose, and that nothing played (this
    // engine renders no audio).
    ASSERT_TRUE(waitUntil([&] { return heard->count(QTransCallZQSdkAudioPlayState::kCode) >= 1; }));
    const auto play = heard->first(QTransCallZQSdkAudioPlayState::kCode);
    EXPECT_EQ(play[2], kSpeaker);
    EXPECT_EQ(play[3], 0u);
    media.setOnDeclined(nullptr);
    // The speaker's play report names the stream the play module receives
    // him on: its id and its group.
    ASSERT_TRUE(waitUntil([&] { return !analytics.reportsWithAct("mobileaudiodownload").empty(); }, 10s));
    const auto report = analytics.reportsWithAct("mobileaudiodownload")[0];
    EXPECT_EQ(report.param("id"), std::to_string(kStream));
    EXPECT_EQ(report.param("group"), "room-audio");
}

// The proxy's forced-connection orders reach the audio and the video
// statistics: every order counts, and only an order to other addresses is
// kept, with its first address and its reason.
TEST_F(StatisticsEngineTest, ForcedProxyConnectionsAreCountedAndTheMoveIsKept) {
    AudioGlobalStaticsImp* global = AudioGlobalStaticsImp::get();
    ASSERT_NE(global, nullptr);
    // Before joining: no proxy fetched, no master connection (bits 2 and 3).
    EXPECT_EQ(global->assembleCommBitFlag() & 0x1Cu, 0x0Cu);
    joinAndSubscribe();
    // The link's steps reached the statistics: fetched, connected, logged in.
    EXPECT_TRUE(waitUntil([&] { return (global->assembleCommBitFlag() & 0x1Cu) == 0; }));
    MediaProxy second;
    ASSERT_TRUE(second.start());
    AudioGlobalStaticsImp* audio = AudioGlobalStaticsImp::get();
    VideoGlobalStatics* video = VideoGlobalStatics::instance();
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(video, nullptr);
    auto forced = [&](uint32_t(&a)[4], uint32_t(&v)[4]) {
        audio->getLiveForceConnectInfo(a);
        video->getLiveForceConnectInfo(v);
    };
    uint32_t a[4], v[4];
    proxy.pushForceReconnect(0, 1, {proxy.entry()}, 2);  // the proxy in use: the connection stays
    ASSERT_TRUE(waitUntil([&] {
        forced(a, v);
        return a[3] == 1 && v[3] == 1;
    }));
    EXPECT_EQ(a[2], 0xFFFFFFFFu);
    EXPECT_EQ(v[2], 0xFFFFFFFFu);
    proxy.pushForceReconnect(0, 1, {second.entry()}, 3);
    ASSERT_TRUE(waitUntil([&] {
        forced(a, v);
        return a[3] == 2 && v[3] == 2;
    }));
    EXPECT_EQ(a[0], second.entry().ip);
    EXPECT_EQ(a[2], 3u);
    EXPECT_NE(a[1], 0u);  // the tick it was handled
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], a[i]) << i;
    second.stop();
}

TEST_F(StatisticsEngineTest, OneSignedFirstAccessReportPerJoin) {
    // Left after a moment: the report goes out at the leave.
    setJoined(true);
    setJoined(false);
    ASSERT_TRUE(waitUntil([&] { return analytics.reportsWithAct("mobilefirstaccess").size() == 1; }, 10s));
    auto r = analytics.reportsWithAct("mobilefirstaccess")[0];
    EXPECT_TRUE(r.keyValid);
    EXPECT_EQ(r.param("uid"), std::to_string(kUid));
    EXPECT_EQ(r.param("appid"), std::to_string(appId));
    EXPECT_EQ(r.param("ha"), "1");  // nothing played
    EXPECT_TRUE(r.has("sdu"));
    EXPECT_FALSE(r.has("akpiMyUid"));  // only names of the first-media table
    // The line is written after the report is handed over, which may reach
    // the peer first.
    ASSERT_TRUE(waitUntil([&] { return media.logCount("mob access stat: /c.gif?act=mobilefirstaccess") >= 1; }));
    EXPECT_EQ(media.logCount("mob access stat: /c.gif?act=mobilefirstaccess"), 1u);

    // Joined for more than twenty seconds of the transport clock (a real
    // clock, whatever the engine's tick): sent once then, not again at the
    // leave.
    setJoined(true);
    ASSERT_TRUE(waitUntil([&] { return analytics.reportsWithAct("mobilefirstaccess").size() == 2; }, 40s));
    setJoined(false);
    r = analytics.reportsWithAct("mobilefirstaccess")[1];
    EXPECT_TRUE(r.keyValid);
    EXPECT_GE(std::stoul(r.param("sdu")), 20000u);
    ASSERT_TRUE(waitUntil([&] { return media.logCount("user leave channel.") >= 2; }));
    EXPECT_FALSE(waitUntil([&] { return analytics.reportsWithAct("mobilefirstaccess").size() > 2; }, 1s));
}

// The media link's steps reach the first-play report of the join: the
// proxy login's result and spent times, the TCP handshake and key exchange.
TEST_F(StatisticsEngineTest, TheFirstAccessReportCarriesTheMediaLinksLogin) {
    joinAndSubscribe();
    AudioGlobalStaticsImp* global = AudioGlobalStaticsImp::get();
    ASSERT_NE(global, nullptr);
    ASSERT_TRUE(waitUntil([&] { return (global->assembleCommBitFlag() & 0x1Cu) == 0; }));  // logged in
    setJoined(false);
    ASSERT_TRUE(waitUntil([&] { return analytics.reportsWithAct("mobilefirstaccess").size() == 1; }, 10s));
    auto r = analytics.reportsWithAct("mobilefirstaccess")[0];
    EXPECT_EQ(r.param("lpr"), "0");  // logged in (101 until the login answer)
    ASSERT_TRUE(r.has("tls"));
    EXPECT_LT(std::stoul(r.param("tls")), 20000u);
}

// Events 1004 the media engine received, as (direction, rate).
std::vector<std::pair<uint32_t, uint32_t>> linkLossEvents(const orvane::testing::TestMediaEngine& media) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& d : media.deliveredWithCode(QTransCallZQSdkLinkLossRate::kCode)) {
        auto* e = static_cast<QTransCallZQSdkLinkLossRate*>(d.event.get());
        out.emplace_back(e->direction, e->lossRate);
    }
    return out;
}

TEST_F(StatisticsEngineTest, VideoLinkStatisticsMeasureTheInjectedUdpLoss) {
    joinAndSubscribe();
    // Every twenty engine seconds the client tells the proxy its UDP count.
    ASSERT_TRUE(waitUntil([&] { return stats.linkCounts(30021).size() >= 2; }, 20s));
    const auto counts = stats.linkCounts(30021);
    const auto seen = stats.seen(MediaProxy::avp(30021));
    EXPECT_EQ(counts[0].uid, kUid);
    EXPECT_EQ(counts[0].appId, appId);
    EXPECT_GE(counts[0].sent, 1u);
    EXPECT_GE(counts[1].sent, counts[0].sent);
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(seen[1].at - seen[0].at).count();
    EXPECT_GE(gap, 1000);  // twenty ticks of 100 ms
    EXPECT_LE(gap, 8000);

    // The proxy's count before the audio starts the sample.
    ASSERT_TRUE(waitUntil([&] { return stats.knows(kUid); }));
    ASSERT_TRUE(stats.pushLinkStatReq(kUid, appId, 1000));
    ASSERT_TRUE(waitUntil([&] { return stats.downlinkAnswers().size() == 1; }, 10s));

    AudioPublishOptions o;
    o.uid = kSpeaker;
    o.appId = appId;
    o.streamId = kStream;
    o.packets = 200;
    o.lossPercent = 20;
    o.seed = 9;
    peer.startAudio(o);
    ASSERT_TRUE(waitUntil([&] { return peer.audioDone(); }, 20s));
    const uint32_t sent = static_cast<uint32_t>(peer.sent() + peer.resends());
    const uint32_t delivered = sent - static_cast<uint32_t>(peer.dropped());
    ASSERT_GT(peer.dropped(), 10u);
    const size_t eventsBefore = linkLossEvents(media).size();
    ASSERT_TRUE(stats.pushLinkStatReq(kUid, appId, 1000 + sent));
    ASSERT_TRUE(waitUntil([&] { return stats.downlinkAnswers().size() == 2; }, 10s));
    const auto answer = stats.downlinkAnswers()[1];
    EXPECT_EQ(answer.uid, kUid);
    EXPECT_EQ(answer.appId, appId);
    EXPECT_EQ(answer.sent, sent);
    // Every packet not dropped arrived, with the few other UDP messages of
    // the period; the dropped ones show as loss.
    EXPECT_GE(answer.recv, delivered);
    EXPECT_LT(answer.recv, sent);
    EXPECT_NE(answer.stamp, 0u);
    // The same sample reaches the media engine as event 1004 (downlink).
    ASSERT_TRUE(waitUntil([&] { return linkLossEvents(media).size() > eventsBefore; }, 10s));
    const auto event = linkLossEvents(media).back();
    EXPECT_EQ(event.first, 0u);
    EXPECT_EQ(event.second, (sent - answer.recv) * 10000u / sent);

    // The proxy's answer to a downlink-count request: another client's is
    // ignored, the client's own makes a sample of the UDP channel's cycle.
    const size_t n = linkLossEvents(media).size();
    ASSERT_TRUE(stats.pushDownlinkSentCount(kUid, kUid + 1, appId, 5000));
    ASSERT_TRUE(stats.pushDownlinkSentCount(kUid, kUid, appId, 5000));
    ASSERT_TRUE(waitUntil([&] { return linkLossEvents(media).size() == n + 1; }, 10s));
    EXPECT_FALSE(waitUntil([&] { return linkLossEvents(media).size() > n + 1; }, 500ms));
}

// A publishing client: the uplink is the real one, the proxy acknowledges
// its video.
class PublisherStatisticsTest : public StatisticsEngineTest {
protected:
    void installMore() override { PublishModuleImp::install(); }
    void TearDown() override {
        StatisticsEngineTest::TearDown();
        videoPeer.stop();
    }
    void joinAndPublish(uint32_t kbps) {
        setJoined(true);
        QZQSdkCallTransLiveSwitchAnchorSys anchor;
        anchor.isAnchor = true;
        engine->call(&anchor);
        ASSERT_TRUE(waitUntil([&] { return UserInfo::instance()->isInAnchorSys(); }));
        QZQSdkCallTransLiveStartVideoPublish start;
        start.streamName = "cam";
        start.configs = {{3, 1}, {4, kbps}, {11, 15}, {12, 640}, {13, 360}};
        start.groups = {"room"};
        engine->call(&start);
        ASSERT_TRUE(waitUntil([&] { return video()->isPublishingVideo(); }, 20s));
    }
    // Encoded frames at 15 a second (a key frame every 30) for the given time.
    void encode(std::chrono::milliseconds duration) {
        auto start = std::chrono::steady_clock::now(), next = start;
        std::string buffer;
        for (uint32_t i = 0; std::chrono::steady_clock::now() - start < duration; ++i) {
            const bool key = i % 30 == 0;
            buffer.assign(key ? 3000 : 1000, static_cast<char>('A' + i % 26));
            QZQSdkCallTransUploadVideoData e;
            e.pts = e.dts = 1000 + i * 66;
            e.length = static_cast<uint32_t>(buffer.size());
            e.frameType = key ? 0 : 1;
            e.data = reinterpret_cast<const uint8_t*>(buffer.data());
            engine->call(&e);
            next += std::chrono::milliseconds(66);
            std::this_thread::sleep_until(next);
        }
    }
    // The reports so far (nothing is subscribed, so all are upload reports).
    std::vector<orvane::testing::media::VideoQualityReportSeen> uploadReports() { return stats.videoQualityReports(); }
    VideoPublishModule* video() {
        return static_cast<PublishModuleImp*>(engine->publishDelegate())->videoPublishModule();
    }

    orvane::testing::media::RelayPeer relay{proxy};
    orvane::testing::media::UplinkPeer uplink{proxy, &relay};
    orvane::testing::media::UplinkVideoPeer videoPeer{proxy, &relay};
};

// Taking a role in the media room starts both first-media measurements
// again, as if the member had just come in.
TEST_F(PublisherStatisticsTest, ARoleSwitchRestartsTheFirstMediaMeasurements) {
    setJoined(true);
    auto restarts = [&](const char* tag) {
        size_t n = 0;
        for (const std::string& line : media.logLines())
            if (line.find(std::string(tag) + " start new first play statics.") != std::string::npos) ++n;
        return n;
    };
    ASSERT_TRUE(waitUntil([&] { return restarts("[firstaudio]") >= 1; }));
    const size_t audioBefore = restarts("[firstaudio]"), videoBefore = restarts("[firstVideo]");
    QZQSdkCallTransLiveSwitchAnchorSys anchor;
    anchor.isAnchor = true;
    engine->call(&anchor);
    ASSERT_TRUE(waitUntil([&] { return UserInfo::instance()->isInAnchorSys(); }));
    // The downlink restarts its audio measurement on the switch too.
    EXPECT_TRUE(waitUntil([&] { return restarts("[firstaudio]") > audioBefore; }));
    EXPECT_TRUE(waitUntil([&] { return restarts("[firstVideo]") == videoBefore + 1; }));
}

TEST_F(PublisherStatisticsTest, TheUploadReportCarriesThePublishersFiguresEveryTwentySecondsAndAtStop) {
    joinAndPublish(400);
    const uint64_t streamId = video()->getStreamId();
    ASSERT_NE(streamId, 0u);
    encode(3s);  // thirty engine seconds
    // The first report whose 20 s saw video sent.
    auto sending = [&] {
        for (const auto& r : uploadReports()) {
            auto it = r.streams.find(streamId);
            if (it != r.streams.end() && it->second.second.count(22) != 0 && it->second.second.at(22) > 0)
                return std::optional(r);
        }
        return std::optional<orvane::testing::media::VideoQualityReportSeen>();
    };
    ASSERT_TRUE(waitUntil([&] { return sending().has_value(); }, 20s));
    const auto report = *sending();
    ASSERT_TRUE(report.ok);
    EXPECT_EQ(report.uid, kUid);
    EXPECT_EQ(report.appId, appId);
    ASSERT_EQ(report.streams.size(), 1u);
    ASSERT_EQ(report.streams.count(streamId), 1u);
    const auto& second = report.streams.at(streamId).second;
    // The configured rate, and the volume sent in the 20 s set against it.
    const uint32_t rate = second.at(6);
    EXPECT_GE(rate, 100000u);
    EXPECT_LE(rate, 400000u);
    EXPECT_GT(second.at(22), 0u);
    EXPECT_EQ(uint64_t{second.at(22)} + second.at(27) - second.at(23), uint64_t{rate} * 20);
    // The up flow the proxy link counted since the last report, in kB.
    EXPECT_GT(report.common.at(552), 0u);
    // The analytics copy names the stream, its group and the proxy in use.
    ASSERT_TRUE(waitUntil([&] { return !analytics.reportsWithAct("mobilevideoupload").empty(); }, 10s));
    const auto http = analytics.reportsWithAct("mobilevideoupload").front();
    EXPECT_TRUE(http.keyValid);
    EXPECT_EQ(http.params.at("name"), "cam");
    EXPECT_EQ(http.params.at("id"), std::to_string(streamId));
    EXPECT_EQ(http.params.at("avpip"), std::to_string(inet_addr("127.0.0.1")));
    EXPECT_EQ(http.params.at("tp"), std::to_string(proxy.port()));
    EXPECT_EQ(http.params.at("up"), std::to_string(proxy.port()));

    // Stopping sends the stream's last report at once, not at the next
    // twentieth second.
    encode(200ms);
    const size_t before = uploadReports().size();
    QZQSdkCallTransLiveStopVideoPublish stop;
    engine->call(&stop);
    ASSERT_TRUE(waitUntil([&] { return media.logCount("VideoQualityStatics::onStopPublishInLive success.") > 0; }));
    ASSERT_TRUE(waitUntil([&] { return uploadReports().size() > before; }, 10s));
    EXPECT_EQ(uploadReports().back().streams.count(streamId), 1u);
}

}  // namespace

// The application's statistics sets of a joined period (event 1028): a
// publishing member that plays nothing gets the publisher set, merged over
// its upload cycles, once when it leaves media, and no viewer set.
TEST_F(PublisherStatisticsTest, ThePublisherSetReachesTheApplicationOnceAtLeave) {
    joinAndPublish(400);
    const uint64_t streamId = video()->getStreamId();
    ASSERT_NE(streamId, 0u);
    encode(3s);  // thirty engine seconds: one upload cycle at least
    auto sent = [&] {
        for (const auto& r : uploadReports()) {
            auto it = r.streams.find(streamId);
            if (it != r.streams.end() && it->second.second.count(22) != 0 && it->second.second.at(22) > 0) return true;
        }
        return false;
    };
    ASSERT_TRUE(waitUntil(sent, 20s));
    auto appSets = [&](uint32_t kind) {
        std::vector<QTransCallZQSdkVideoStatToApp> out;
        for (const auto& d : media.deliveredWithCode(QTransCallZQSdkVideoStatToApp::kCode)) {
            auto* e = static_cast<QTransCallZQSdkVideoStatToApp*>(d.event.get());
            if (e->kind == kind) out.push_back(*e);
        }
        return out;
    };
    EXPECT_TRUE(appSets(1).empty());  // nothing before leaving

    setJoined(false);
    ASSERT_TRUE(waitUntil([&] { return appSets(1).size() == 1; }, 10s));
    EXPECT_FALSE(waitUntil([&] { return appSets(1).size() > 1; }, 500ms));
    EXPECT_TRUE(appSets(0).empty());
    const auto set = appSets(1)[0];
    EXPECT_EQ(set.stats.at(0), appId);
    // The stream's figures are those of the first upload cycle: its send
    // volume over its length (kB/s); the up flow adds up over the cycles.
    const auto reports = uploadReports();
    auto firstCycle = std::find_if(reports.begin(), reports.end(),
                                   [&](const auto& r) { return r.ok && r.streams.count(streamId) != 0; });
    ASSERT_NE(firstCycle, reports.end());
    const auto& cycle = firstCycle->streams.at(streamId).second;
    ASSERT_NE(cycle.at(528), 0u);
    ASSERT_EQ(set.streamStats.size(), 1u);
    EXPECT_EQ(set.streamStats.begin()->first, streamId);
    EXPECT_EQ(set.streamStats.begin()->second.stats.at(22), cycle.at(22) / cycle.at(528));
    EXPECT_GE(set.stats.at(1), firstCycle->common.at(552));
}

namespace {

constexpr uint32_t kPublisher = 5151;
constexpr uint64_t kVideoStream = uint64_t{kPublisher} << 32 | 3;

// A viewing client: the real video downlink plays a stream the proxy sends
// it over its UDP session, into a test decoder that shows what it decodes.
class ViewerStatisticsTest : public StatisticsEngineTest {
protected:
    void installMore() override { VideoPlayModule::install(); }
    void SetUp() override {
        StatisticsEngineTest::SetUp();
        if (HasFatalFailure()) return;
        video = dynamic_cast<VideoPlayModule*>(static_cast<PlayModuleImp*>(engine->playDelegate())->videoPlay());
        ASSERT_NE(video, nullptr);
        video->setDecoderFactory([v = video](uint64_t id) { return new TestVideoDecoder(renderThrough(v, id)); },
                                 [](IVideoDecoder* d) { delete d; });
        videoKey = std::to_string(appId) + "_cam";
        peer.setVideoStream(videoKey, kVideoStream, kPublisher);
    }
    void TearDown() override {
        publisher.stop();
        StatisticsEngineTest::TearDown();
        PlayModuleImp::setVideoDownlinkFactory(nullptr);
    }
    // Joined and subscribed to the publisher's video stream: the proxy's
    // stream status names its id, which the client then plays for the
    // application.
    void joinAndWatch() {
        setJoined(true);
        QZQSdkCallTransLiveSetSubscribeInfo sub;
        sub.audienceStreams[appId].insert(QTransLiveStreamInfo{"", "cam", {{2, kPublisher}, {3, 1}}});
        engine->call(&sub);
        ASSERT_TRUE(waitUntil([&] { return peer.subscribedKeys().count(videoKey) == 1; }));
        ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(video->getStreamManager(kVideoStream)); }));
        ASSERT_TRUE(waitUntil([&] { return publisher.hasClientSession(); }));
    }
    // Two seconds at 25 frames a second (twenty fast engine seconds).
    orvane::testing::media::VideoPublishOptions stream() const {
        orvane::testing::media::VideoPublishOptions o;
        o.uid = kPublisher;
        o.appId = appId;
        o.streamId = kVideoStream;
        o.frames = 50;
        o.frameIntervalMs = 40;
        o.keyInterval = 25;
        o.packetsPerFrame = 3;
        return o;
    }
    // The stream's records of the receiver reports the proxy got.
    std::vector<orvane::testing::media::VideoQualityReportSeen> viewerReports() {
        std::vector<orvane::testing::media::VideoQualityReportSeen> out;
        for (const auto& r : stats.videoQualityReports())
            if (r.streams.count(kVideoStream) != 0) out.push_back(r);
        return out;
    }
    static uint32_t sum(const std::vector<orvane::testing::media::VideoQualityReportSeen>& reports, uint32_t key) {
        uint32_t n = 0;
        for (const auto& r : reports) {
            const auto& first = r.streams.at(kVideoStream).first;
            auto it = first.find(key);
            if (it != first.end()) n += it->second;
        }
        return n;
    }

    // Events 1028 of one kind the media engine got.
    std::vector<QTransCallZQSdkVideoStatToApp> appStats(uint32_t kind) {
        std::vector<QTransCallZQSdkVideoStatToApp> out;
        for (const auto& d : media.deliveredWithCode(QTransCallZQSdkVideoStatToApp::kCode)) {
            auto* e = static_cast<QTransCallZQSdkVideoStatToApp*>(d.event.get());
            if (e->kind == kind) out.push_back(*e);
        }
        return out;
    }

    // The one first-video report of the join, once the media room is left.
    orvane::testing::CollectedReport firstVideoReport() {
        auto reports = [&] {
            std::vector<orvane::testing::CollectedReport> out;
            for (const auto& r : analytics.reportsWithAct("mobilefirstaccess"))
                if (r.has("fhvl")) out.push_back(r);
            return out;
        };
        EXPECT_TRUE(waitUntil([&] { return reports().size() == 1; }, 10s)) << reports().size();
        auto all = reports();
        return all.empty() ? orvane::testing::CollectedReport{} : all.front();
    }

    // How often the application was told that the stream plays.
    size_t playStarts() {
        size_t n = 0;
        for (const auto& d : media.deliveredWithCode(QTransCallZQSdkLiveVideoStreamStatus::kCode)) {
            auto* e = static_cast<QTransCallZQSdkLiveVideoStreamStatus*>(d.event.get());
            if (e->status == 2 && e->streamId == kVideoStream && e->streamName == "cam") ++n;
        }
        return n;
    }

    VideoPlayModule* video = nullptr;
    std::string videoKey;
    orvane::testing::media::DownlinkVideoPublisher publisher{proxy};
};

TEST_F(ViewerStatisticsTest, TheReceiverReportsOfAPlayedStreamReachTheProxyAnalyticsAndTheApplication) {
    joinAndWatch();
    ASSERT_FALSE(HasFatalFailure());
    const auto o = stream();
    ASSERT_TRUE(publisher.startVideo(o));
    ASSERT_TRUE(waitUntil([&] { return publisher.videoDone(); }, 20s));
    // Every frame arrives in some twenty-second cycle; the cycles' counts
    // add up to what the peer sent, over the proxy's TCP channel.
    ASSERT_TRUE(waitUntil([&] { return sum(viewerReports(), 397) == o.frames; }, 20s))
        << sum(viewerReports(), 397) << " frames reported";
    const auto reports = viewerReports();
    for (const auto& r : reports) {
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.uid, kUid);
    }
    EXPECT_EQ(publisher.dropped(), 0u);
    EXPECT_EQ(sum(reports, 301), 0u);  // nothing lost on a clean link
    EXPECT_EQ(sum(reports, 410), publisher.sent() * o.packetBytes);
    EXPECT_GT(sum(reports, 408), 0u);  // frames were shown
    EXPECT_LE(sum(reports, 408), sum(reports, 399));
    for (const auto& seen : stats.seen(MediaProxy::avp(30032))) EXPECT_FALSE(seen.udp);

    // The analytics copy of each cycle names the stream, with the same frame
    // counts.
    auto analyticsFrames = [&] {
        uint32_t n = 0;
        for (const auto& r : analytics.reportsWithAct("mobilevideodownload"))
            if (r.has("id") && r.param("id") == std::to_string(kVideoStream) && r.has("rfc"))
                n += static_cast<uint32_t>(std::stoul(r.param("rfc")));
        return n;
    };
    ASSERT_TRUE(waitUntil([&] { return analyticsFrames() == o.frames; }, 10s)) << analyticsFrames();
    const auto http = analytics.reportsWithAct("mobilevideodownload").front();
    EXPECT_TRUE(http.keyValid);
    EXPECT_EQ(http.param("name"), "cam");

    // At leave the application gets the viewer set once (event 1028, kind
    // 0): the longest cycle, the received flow added over the cycles, and
    // the stream's figures of its first cycle.
    auto appSets = [&](uint32_t kind) {
        std::vector<QTransCallZQSdkVideoStatToApp> out;
        for (const auto& d : media.deliveredWithCode(QTransCallZQSdkVideoStatToApp::kCode)) {
            auto* e = static_cast<QTransCallZQSdkVideoStatToApp*>(d.event.get());
            if (e->kind == kind) out.push_back(*e);
        }
        return out;
    };
    EXPECT_TRUE(appSets(0).empty());
    setJoined(false);
    ASSERT_TRUE(waitUntil([&] { return appSets(0).size() == 1; }, 10s));
    EXPECT_FALSE(waitUntil([&] { return appSets(0).size() > 1; }, 500ms));
    EXPECT_TRUE(appSets(1).empty());  // nothing published
    const auto set = appSets(0)[0];
    EXPECT_EQ(set.uid, kUid);
    uint32_t flow = 0, longest = 0;
    for (const auto& r : reports) {
        flow += r.streams.at(kVideoStream).second.at(311);
        longest = std::max(longest, r.common.at(528));
    }
    EXPECT_GT(flow, 0u);
    // The leave's own cycle comes on top of those the proxy got first.
    EXPECT_GE(set.stats.at(311), flow);
    EXPECT_GE(set.stats.at(528), longest);
    ASSERT_EQ(set.streamStats.count(kVideoStream), 1u);
    const auto& first = reports.front().streams.at(kVideoStream).first;
    EXPECT_EQ(set.streamStats.at(kVideoStream).stats.at(567), first.at(397));
    EXPECT_EQ(set.streamStats.at(kVideoStream).stats.at(568), 0u);
}

// The viewer-loss result of the subscribed stream reaches the application
// (event 1028, kind 2) every five seconds: good (0) while the stream plays,
// bad (4) once it stops and nothing is shown any more.
TEST_F(ViewerStatisticsTest, TheViewerLossResultIsGoodWhileTheStreamPlaysAndBadWhenItStops) {
    joinAndWatch();
    ASSERT_FALSE(HasFatalFailure());
    auto o = stream();
    o.frames = 1500;  // a minute: stopped by the test
    ASSERT_TRUE(publisher.startVideo(o));
    auto results = [&] {
        std::vector<uint32_t> out;
        for (const auto& e : appStats(2)) {
            EXPECT_EQ(e.stats.size(), 1u);
            out.push_back(e.stats.count(0) != 0 ? e.stats.at(0) : 0xFFFFFFFFu);
        }
        return out;
    };
    auto seen = [&](uint32_t result, size_t from) {
        const auto r = results();
        return std::find(r.begin() + static_cast<std::ptrdiff_t>(std::min(from, r.size())), r.end(), result) != r.end();
    };
    ASSERT_TRUE(waitUntil([&] { return seen(0, 0); }, 30s)) << ::testing::PrintToString(results());
    EXPECT_FALSE(publisher.videoDone());
    publisher.stop();
    const size_t before = results().size();
    ASSERT_TRUE(waitUntil([&] { return seen(4, before); }, 30s));
    for (const auto& e : appStats(2)) EXPECT_EQ(e.uid, kUid);
}

// Each stream of the receiver report carries its error type (374) from the
// stream's own checker: a subscribed stream that never gets video is
// reported without video (320), and so with the no-video error bit.
TEST_F(ViewerStatisticsTest, AStreamWithoutVideoIsReportedWithTheNoVideoErrorType) {
    joinAndWatch();
    ASSERT_FALSE(HasFatalFailure());
    auto noVideo = [&] {
        for (const auto& r : viewerReports())
            if (r.streams.at(kVideoStream).second.count(320) != 0 && r.streams.at(kVideoStream).second.at(320) != 0)
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(noVideo, 60s));
    for (const auto& r : viewerReports()) {
        const auto& rec = r.streams.at(kVideoStream);
        ASSERT_EQ(rec.first.count(374), 1u);
        const bool reportedNoVideo = rec.second.count(320) != 0 && rec.second.at(320) != 0;
        EXPECT_EQ((rec.first.at(374) & StreamErrorChecker::kNoVideo) != 0, reportedNoVideo)
            << rec.first.at(374) << " " << (rec.second.count(320) != 0 ? rec.second.at(320) : 0);
        // The checker's items are entered in the record.
        for (uint32_t item : {300u, 301u, 347u, 310u, 524u, 523u}) EXPECT_EQ(rec.first.count(item), 1u) << item;
        EXPECT_EQ(rec.second.count(302), 1u);
    }
}

// The first-video report of a join that played: the stream notice named
// live video, and the first packet's time counts from the subscription sent
// after the proxy login.
TEST_F(ViewerStatisticsTest, TheFirstVideoReportHasTheLiveNoticeAndTheFirstPacketsTime) {
    const auto joinedAt = std::chrono::steady_clock::now();
    joinAndWatch();
    ASSERT_FALSE(HasFatalFailure());
    // The time is counted in whole milliseconds, and over loopback a packet
    // sent as soon as the proxy holds the subscription may arrive within the
    // subscription's own millisecond, which rightly counts 0. The proxy held
    // it when joinAndWatch returned, so the subscription was stamped before
    // `subscribed`; starting the video a few ticks later makes the first
    // packet's time a measured one, never a 0.
    const uint32_t subscribed = TimeUtils::readTick();
    ASSERT_TRUE(waitUntil([&] { return TimeUtils::readTick() - subscribed >= 5; }));
    ASSERT_TRUE(publisher.startVideo(stream()));
    ASSERT_TRUE(waitUntil([&] { return publisher.videoDone(); }, 20s));
    setJoined(false);
    auto firstVideo = [&] {
        std::vector<orvane::testing::CollectedReport> out;
        for (const auto& r : analytics.reportsWithAct("mobilefirstaccess"))
            if (r.has("fhvl")) out.push_back(r);
        return out;
    };
    ASSERT_TRUE(waitUntil([&] { return firstVideo().size() == 1; }, 10s));
    const auto r = firstVideo()[0];
    EXPECT_EQ(r.param("fhvl"), "1");
    const auto joinedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - joinedAt).count();
    const auto firstPacket = std::stoul(r.param("rfps"));
    EXPECT_GT(firstPacket, 0u);
    EXPECT_LE(firstPacket, static_cast<unsigned long>(joinedMs));
    // Start to the streams sent to the proxy: counted in whole milliseconds,
    // so it is 0 when the subscription left within the start's millisecond.
    ASSERT_TRUE(r.has("i2s"));
    EXPECT_LE(std::stoul(r.param("i2s")), static_cast<unsigned long>(joinedMs));
}

// The first-video report of a join that played on the proxy it first took:
// the application heard of the play start as the first frame was shown, so
// the A/B-test play delay is the first-video delay, and the link did not
// move.
TEST_F(ViewerStatisticsTest, TheApplicationsPlayStartIsTheFirstFrameShownWhenNothingHoldsItBack) {
    joinAndWatch();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(publisher.startVideo(stream()));
    ASSERT_TRUE(waitUntil([&] { return publisher.videoDone(); }, 20s));
    EXPECT_TRUE(waitUntil([&] { return playStarts() == 1; }));
    setJoined(false);
    const auto r = firstVideoReport();
    ASSERT_TRUE(r.has("fvs"));
    EXPECT_EQ(r.param("hv"), "0");  // played
    EXPECT_GT(std::stoul(r.param("fvs")), 0u);
    EXPECT_EQ(r.param("abfvs"), r.param("fvs"));
    EXPECT_EQ(r.param("abhscb"), "0");
    EXPECT_EQ(r.param("vls"), "0");
    // No FLV pull: its spans stay 0.
    EXPECT_EQ(r.param("fcs"), "0");
    EXPECT_EQ(r.param("fhcs"), "0");
}

// A stream that starts with a fast-access burst: the first-video report
// carries the span of the burst's capture stamps, as the stream's jitter
// buffer measured it (ten frames 40 ms apart).
TEST_F(ViewerStatisticsTest, TheFirstVideoReportCarriesTheFastAccessBurstsInterval) {
    joinAndWatch();
    ASSERT_FALSE(HasFatalFailure());
    auto o = stream();
    o.fastAccessFrames = 10;
    ASSERT_TRUE(publisher.startVideo(o));
    ASSERT_TRUE(waitUntil([&] { return publisher.videoDone(); }, 20s));
    setJoined(false);
    const auto r = firstVideoReport();
    ASSERT_TRUE(r.has("fvrvi"));
    EXPECT_EQ(r.param("fvrvi"), "360");
}

// While the A/B test holds the play-start notice back, the application has
// not seen the video play: the A/B-test delay runs until the notice is let
// go, after the first frame was shown.
TEST_F(ViewerStatisticsTest, AHeldBackPlayStartCountsWhenTheApplicationHearsIt) {
    ABTestConfig* ab = ConfigModule::instance()->abTest();
    ab->setConfig(1, TimeUtils::readTick());
    ab->setConfig(10, 600000);  // held back for ten minutes after the test's start
    joinAndWatch();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(publisher.startVideo(stream()));
    comptr<VideoPlayHandler> handler = video->getStreamManager(kVideoStream);
    ASSERT_TRUE(handler);
    ASSERT_TRUE(waitUntil([&] { return handler->isPlayStartDeferred(); }, 20s));
    const uint32_t heldAt = TimeUtils::readTick();
    ASSERT_TRUE(waitUntil([&] { return TimeUtils::readTick() - heldAt >= 200; }));
    EXPECT_EQ(playStarts(), 0u);
    video->onCallBackPlayStart();
    EXPECT_FALSE(handler->isPlayStartDeferred());
    EXPECT_TRUE(waitUntil([&] { return playStarts() == 1; }));
    handler = comptr<VideoPlayHandler>();
    ASSERT_TRUE(waitUntil([&] { return publisher.videoDone(); }, 20s));
    setJoined(false);
    const auto r = firstVideoReport();
    ASSERT_TRUE(r.has("abfvs"));
    EXPECT_EQ(r.param("hv"), "0");
    EXPECT_EQ(r.param("abhscb"), "1");  // the save callback came
    const auto shown = std::stoul(r.param("fvs"));
    EXPECT_GT(shown, 0u);
    EXPECT_GE(std::stoul(r.param("abfvs")), shown + 200);
}

// A forced move to another proxy during the measurement is a switch of the
// media link; the report says so.
TEST_F(ViewerStatisticsTest, AMoveToAnotherProxyIsReportedAsALinkSwitch) {
    joinAndWatch();
    ASSERT_FALSE(HasFatalFailure());
    MediaProxy second;
    ASSERT_TRUE(second.start());
    proxy.pushForceReconnect(0, 1, {second.entry()}, 3);
    ASSERT_TRUE(waitUntil([&] { return !second.logins().empty(); }, 20s));
    setJoined(false);
    const auto r = firstVideoReport();
    EXPECT_EQ(r.param("vls"), "1");
    second.stop();
}

// A lossy link through the proxy: the client's resend requests reach the
// publisher over its UDP session, the frames complete, and the reports
// count the requests.
TEST_F(ViewerStatisticsTest, ResendRequestsOfALossyStreamGoThroughTheProxyAndAreCounted) {
    joinAndWatch();
    ASSERT_FALSE(HasFatalFailure());
    auto o = stream();
    o.lossPercent = 10;
    o.seed = 11;
    ASSERT_TRUE(publisher.startVideo(o));
    ASSERT_TRUE(waitUntil([&] { return publisher.videoDone(); }, 20s));
    // A loss in the last frames may stay unrevealed: nothing comes after it.
    ASSERT_TRUE(waitUntil([&] { return sum(viewerReports(), 397) + 2 >= o.frames; }, 20s))
        << sum(viewerReports(), 397) << " frames reported";
    ASSERT_GT(publisher.dropped(), 0u);
    EXPECT_GT(publisher.resends(), 0u);
    std::set<uint32_t> asked;
    for (const auto& n : publisher.naks())
        for (const auto& [seq, times] : n.seqs) asked.insert(seq);
    for (const auto& a : publisher.acks())
        for (const auto& [seq, times] : a.carried) asked.insert(seq);
    ASSERT_FALSE(asked.empty());
    // Wait for the cycle that holds the last requests.
    auto requested = [&] {
        uint32_t n = 0;
        for (const auto& r : viewerReports()) {
            const auto& second = r.streams.at(kVideoStream).second;
            if (second.count(302) != 0) n += second.at(302);
        }
        return n;
    };
    EXPECT_TRUE(waitUntil([&] { return requested() >= asked.size(); }, 10s)) << requested() << " < " << asked.size();
}

// What the stream's holder counts as lost and what the play tracer rates as
// bad quality come back to the stream's play handler through the downlink,
// which weighs them before raising its buffers for video loss: the lost
// frames of the stream's period (until the report cycle moves them into the
// downlink's total) and the first bad level the process saw.
TEST_F(ViewerStatisticsTest, ThePlayHandlerReadsTheStreamsLostFramesAndTheBadQualityLevel) {
    joinAndWatch();
    ASSERT_FALSE(HasFatalFailure());
    comptr<VideoPlayHandler> handler = video->getStreamManager(kVideoStream);
    ASSERT_TRUE(handler);
    IVideoPlayHandlerParent& parent = *video;
    auto* global = dynamic_cast<VideoGlobalStaticsImp*>(VideoGlobalStatics::instance());
    ASSERT_NE(global, nullptr);
    const uint32_t totalBefore = parent.getTotalLossCount();
    EXPECT_EQ(totalBefore, global->getTotalLossCount());
    EXPECT_EQ(parent.getLossCount(kVideoStream), 0u);

    handler->holderStatics().addLossCount(3);
    // A report cycle may have moved the three into the total already.
    const uint32_t streamLoss = parent.getLossCount(kVideoStream);
    EXPECT_TRUE(streamLoss == 3 || (streamLoss == 0 && parent.getTotalLossCount() == totalBefore + 3)) << streamLoss;
    EXPECT_EQ(parent.getLossCount(kVideoStream + 1), 0u);  // no such stream
    // The cycle adds the stream's count to the total, then starts the
    // stream's next period.
    ASSERT_TRUE(waitUntil(
        [&] { return parent.getTotalLossCount() == totalBefore + 3 && parent.getLossCount(kVideoStream) == 0; }, 20s))
        << parent.getTotalLossCount() << " " << parent.getLossCount(kVideoStream);

    const uint32_t firstLevel = global->getSenceQuality();
    handler->holderStatics().onBadQualityFrame(2, 0);
    EXPECT_EQ(parent.getSenceQuality(), firstLevel != 0 ? firstLevel : 2u);
    EXPECT_NE(parent.getSenceQuality(), 0u);
}

// The play handler's events the media engine is told but does not keep:
// play delay (1053) and stream unsubscribed (1033), each with its words in
// order, seen as they are raised.
struct HeardPlayEvents {
    struct Event {
        uint32_t code = 0;
        std::vector<uint64_t> words;
    };
    std::mutex mu;
    std::vector<Event> events;
    void hear(IMediaEvent* e) {
        Event seen{e->code, {}};
        if (e->code == QTransCallZQSdkVideoPlayDelay::kCode) {
            auto* d = static_cast<QTransCallZQSdkVideoPlayDelay*>(e);
            seen.words = {d->value1, d->value2};
        } else if (e->code == QTransCallZQSdkStreamUnsubscribe::kCode) {
            auto* u = static_cast<QTransCallZQSdkStreamUnsubscribe*>(e);
            seen.words = {u->value1, u->value2};
        } else {
            return;
        }
        std::lock_guard<std::mutex> g(mu);
        events.push_back(std::move(seen));
    }
    std::vector<std::vector<uint64_t>> of(uint32_t code) {
        std::lock_guard<std::mutex> g(mu);
        std::vector<std::vector<uint64_t>> out;
        for (const auto& e : events)
            if (e.code == code) out.push_back(e.words);
        return out;
    }
};

// The application hears of a played stream: its play delay while frames are
// shown (at most one notice per half second, so fewer than the frames), and
// the end of its subscription when the room is left (group id 0).
TEST_F(ViewerStatisticsTest, TheApplicationHearsThePlayDelayAndTheEndOfTheSubscription) {
    auto heard = std::make_shared<HeardPlayEvents>();
    media.setOnDeclined([heard](IMediaEvent* e) { heard->hear(e); });
    joinAndWatch();
    ASSERT_FALSE(HasFatalFailure());
    const auto o = stream();
    ASSERT_TRUE(publisher.startVideo(o));
    ASSERT_TRUE(waitUntil([&] { return publisher.videoDone(); }, 20s));
    ASSERT_TRUE(waitUntil([&] { return !heard->of(QTransCallZQSdkVideoPlayDelay::kCode).empty(); }, 20s));
    const auto delays = heard->of(QTransCallZQSdkVideoPlayDelay::kCode);
    EXPECT_LT(delays.size(), o.frames);
    for (const auto& d : delays) {
        EXPECT_EQ(d[0], kVideoStream);
        EXPECT_LT(d[1], 60000u);  // receipt to show, not a stamp
    }
    EXPECT_TRUE(heard->of(QTransCallZQSdkStreamUnsubscribe::kCode).empty());

    setJoined(false);  // leaving ends every subscription
    ASSERT_TRUE(waitUntil([&] { return !heard->of(QTransCallZQSdkStreamUnsubscribe::kCode).empty(); }));
    for (const auto& u : heard->of(QTransCallZQSdkStreamUnsubscribe::kCode))
        EXPECT_EQ(u, (std::vector<uint64_t>{0, kVideoStream}));
    media.setOnDeclined(nullptr);
}

// In FLV mode the receiver report goes to the access point, wrapped in a
// route request to the statistics service, and not to the proxy.
TEST_F(ViewerStatisticsTest, InFlvModeTheReceiverReportIsRoutedThroughTheAccessPoint) {
    joinAndWatch();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(RuntimeStatus::instance(), nullptr);
    RuntimeStatus::instance()->updateMediaTransMode(0);
    ASSERT_TRUE(RuntimeStatus::instance()->isFlvMode());
    const auto o = stream();
    ASSERT_TRUE(publisher.startVideo(o));
    ASSERT_TRUE(waitUntil([&] { return publisher.videoDone(); }, 20s));
    auto routed = [&] {
        std::vector<orvane::testing::media::VideoQualityReportSeen> out;
        for (const auto& r : ap.routesOf(4, VideoQualityStaticsImp::kReportUri)) {
            orvane::testing::media::Frame f;
            if (!orvane::testing::media::parse(r.payload, f)) continue;
            out.push_back(StatisticsPeer::readVideoQualityReport(f.body));
        }
        return out;
    };
    auto routedFrames = [&] {
        uint32_t n = 0;
        for (const auto& r : routed()) {
            auto it = r.streams.find(kVideoStream);
            if (it != r.streams.end() && it->second.first.count(397) != 0) n += it->second.first.at(397);
        }
        return n;
    };
    ASSERT_TRUE(waitUntil([&] { return routedFrames() == o.frames; }, 20s)) << routedFrames();
    for (const auto& r : routed()) {
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.uid, kUid);
    }
    EXPECT_TRUE(stats.seen(MediaProxy::avp(30032)).empty());
}

}  // namespace
