// The audio upload report of the real statistics while the uplink publishes
// to the media peer on loopback: what the uploader, the resender and the
// publish module count reaches the twenty-second "mobileaudioupload"
// reports, and the reports agree with what the peer saw (first sends,
// resends after the peer's losses, FEC repair packets), with the frames and
// bytes handed over, and with the publisher's settings and publication.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/engine/TransEngine.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/base/LinkBase.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "media/transport/links/module/LinkModuleImp.h"
#include "media/transport/links/module/StatvoLinkModule.h"
#include "media/transport/statistics/AudioGlobalStaticsImp.h"
#include "media/transport/statistics/StatModuleImp.h"
#include "media/transport/uplink/AudioPublishModule.h"
#include "media/transport/uplink/AudioUploadResender.h"
#include "media/transport/uplink/AudioUploader.h"
#include "media/transport/uplink/PublishModuleImp.h"
#include "testing/WaitUntil.h"
#include "testing/analytics_peer/AnalyticsPeer.h"
#include "testing/media_engine/TestMediaEngine.h"
#include "testing/media_peer/MediaAccessPoint.h"
#include "testing/media_peer/MediaProxy.h"
#include "testing/media_peer/RelayPeer.h"
#include "testing/media_peer/UplinkPeer.h"

using namespace std::chrono_literals;
using orvane::testing::CollectedReport;
using orvane::testing::TestCodec;
using orvane::testing::waitUntil;
using orvane::testing::media::MediaProxy;
using orvane::testing::media::UplinkAudioSeen;

namespace {

constexpr uint32_t kUid = 6262;
constexpr uint8_t kPayload = 40;      // each frame: a length byte and 40 bytes
constexpr uint32_t kEncodeDelay = 5;  // encode tick - capture stamp of every frame
constexpr int kAckDelayMs = 60;

uint32_t number(const CollectedReport& r, const std::string& name) {
    const std::string v = r.param(name);
    return v.empty() ? 0u : static_cast<uint32_t>(std::stoul(v));
}

class UplinkStatisticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ap.start());
        ASSERT_TRUE(proxy.start());
        ASSERT_TRUE(analytics.start());
        StatvoHostSettings hosts;
        hosts.shortHost = "127.0.0.1:" + std::to_string(analytics.port());
        hosts.longHost = hosts.regionalHost = "127.0.0.1";
        hosts.longPort = analytics.port();
        StatvoHostSettings::set(hosts);
        ap.setProxyList({proxy.entry()});
        ApLinkSettings s;
        s.ports = {ap.port()};
        s.tickMs = 100;
        ApLinkSettings::set(s);
        LinkBase::setPingPeriodForTesting(100);
        LinkModuleImp::install();
        PlayModuleImp::install();  // its audio side runs the statistics' second
        PublishModuleImp::install();
        StatModuleImp::install();
        TransEngine::setTickPeriodForTesting(100);
        ITransEngine::createTransEngine();
        engine = TransEngine::instance();
        media.setTransport(engine);
        account.uid = kUid;
        account.sid = 51;
        account.subSid = 52;
        account.smartDns = &media;
        engine->startTransEngine(false, account, &media);
        ASSERT_TRUE(waitUntil([&] { return ap.logins() >= 1; }, kLong));
    }
    void TearDown() override {
        media.setTransport(nullptr);
        ITransEngine::releaseTransEngine();
        LinkModule::setFactory(nullptr);
        PlayModule::setFactory(nullptr);
        PublishModule::setFactory(nullptr);
        StatModule::setFactory(nullptr);
        TransEngine::setTickPeriodForTesting(TransEngine::kTickPeriod);
        LinkBase::setPingPeriodForTesting(LinkBase::kPingPeriod);
        ApLinkSettings::set(ApLinkSettings());
        StatvoHostSettings::set(StatvoHostSettings());
        analytics.stop();
        proxy.stop();
        ap.stop();
    }

    void config(uint32_t kind, std::map<uint32_t, uint32_t> keys) {
        QZQSdkCallTransLiveSetNimboConfig e;
        e.configType = kind;
        e.configs = std::move(keys);
        engine->call(&e);
    }
    // uploadFirst: the media engine's microphone upload runs before the
    // publication starts, so the publisher finds it running.
    void joinAndPublish(bool uploadFirst = false) {
        QZQSdkCallTransNofiyJoinMeidaStatus join;
        join.joined = true;
        engine->call(&join);
        ASSERT_TRUE(waitUntil([&] { return UserInfo::instance()->isMediaJoined(); }, kLong));
        QZQSdkCallTransLiveSwitchAnchorSys anchor;
        anchor.isAnchor = true;
        engine->call(&anchor);
        ASSERT_TRUE(waitUntil([&] { return UserInfo::instance()->isInAnchorSys(); }, kLong));
        if (uploadFirst) uploadRuns();
        QZQSdkCallTransLiveStartAudioPublish start;
        start.streamName = "voice";
        start.configs = {{3, 2}};
        start.groups = {"room"};
        engine->call(&start);
        ASSERT_TRUE(waitUntil([&] { return !uplink.publishes(MediaProxy::avp(30009)).empty(); }, kLong));
        if (!uploadFirst) uploadRuns();
        // Frames count only once the transport knows the upload runs, and
        // first sends reach the proxy once its UDP channel is up.
        ASSERT_TRUE(waitUntil([&] { return MediaChatState::instance()->isAudioUploading(); }, kLong));
        ASSERT_TRUE(waitUntil([&] { return LinkModule::instance()->isAvpLinkReady(1); }, kLong));
    }
    // The media engine says its microphone upload runs.
    void uploadRuns() {
        QZQSdkCallOnMediaStatus status;
        status.isAudio = true;
        status.isStart = true;
        engine->call(&status);
    }
    // Hands n encoded 20-ms frames to the engine at their real pace, stamped
    // with the transport's clock; every silentEvery-th frame is silent.
    void speak(int n, int silentEvery) {
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            std::string frame = TestCodec::frame(kPayload, static_cast<char>('a' + i % 26));
            QZQSdkCallTransUploadAudioData e;
            e.data = reinterpret_cast<const uint8_t*>(frame.data());
            e.length = static_cast<uint32_t>(frame.size());
            e.codecType = TestCodec::kId;
            e.bitrate = 32000;
            e.captureStamp = TimeUtils::readTick();
            e.encodeTick = e.captureStamp + kEncodeDelay;
            e.active = (i + 1) % silentEvery != 0;
            engine->call(&e);
            ++framesSpoken;
            if (!e.active) ++silentSpoken;
            next += std::chrono::milliseconds(TestCodec::kFrameMs);
            std::this_thread::sleep_until(next);
        }
    }
    PublishModuleImp* root() { return static_cast<PublishModuleImp*>(engine->publishDelegate()); }
    size_t outstanding() {
        return root()->audioPublishModule()->getAudioUploader()->getAudioUploadResender()->sentSize();
    }
    std::vector<CollectedReport> reports() { return analytics.reportsWithAct("mobileaudioupload"); }
    uint32_t sum(const std::vector<CollectedReport>& rs, const std::string& name) {
        uint32_t total = 0;
        for (const CollectedReport& r : rs) total += number(r, name);
        return total;
    }
    size_t firstSends() {
        std::set<uint32_t> seqs;
        for (const UplinkAudioSeen& a : uplink.audio()) seqs.insert(a.seq);
        return seqs.size();
    }

    static constexpr auto kLong = std::chrono::seconds(30);
    orvane::testing::media::MediaAccessPoint ap;
    MediaProxy proxy;
    orvane::testing::media::RelayPeer relay{proxy};
    orvane::testing::media::UplinkPeer uplink{proxy, &relay};
    // Signatures are the report builder's business; here only the values.
    orvane::testing::AnalyticsPeer analytics{{"", "", ""}};
    orvane::testing::TestMediaEngine media;
    AccountInitData account;
    TransEngine* engine = nullptr;
    uint32_t framesSpoken = 0;
    uint32_t silentSpoken = 0;
};

}  // namespace

TEST_F(UplinkStatisticsTest, UploadReportsCountWhatThePeerSawUnderLossWithFec) {
    // FEC: loss model 20 %, blocks of up to 5 packets.
    config(2, {{20, (1u << 24) | (5u << 16) | (10u << 8) | 20u}});
    uplink.setLoss(10, 11);
    uplink.setAckDelay(kAckDelayMs);
    joinAndPublish();
    const uint64_t streamId = root()->getAudioStreamId();
    speak(250, 5);
    // Every packet ends acknowledged or given up, so nothing is resent any more.
    ASSERT_TRUE(waitUntil([&] { return outstanding() == 0; }, kLong));
    const size_t sent = firstSends();
    ASSERT_GE(sent, 240u);
    // The windows that close meanwhile (every twenty seconds of the
    // transport clock) carry every first send, resend and repair packet
    // between them.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto rs = reports();
            return sum(rs, "asc") >= sent && sum(rs, "rrsc") + sent >= uplink.audio().size() &&
                   sum(rs, "rfsc") >= uplink.fecPackets();
        },
        60s));
    const std::vector<CollectedReport> rs = reports();

    EXPECT_EQ(sum(rs, "asc"), sent);
    // Each arrival beyond a sequence's first was a resend of a lost packet.
    const size_t arrivals = uplink.audio().size();
    EXPECT_GT(arrivals, sent);
    EXPECT_EQ(sum(rs, "rrsc"), arrivals - sent);
    // Repair packets: all that reached the peer were counted as sent, both
    // as FEC and as RS-FEC; none was held back.
    EXPECT_GT(uplink.fecPackets(), 0u);
    EXPECT_EQ(sum(rs, "rfsc"), uplink.fecPackets());
    EXPECT_EQ(sum(rs, "fsc"), uplink.fecPackets());
    EXPECT_EQ(sum(rs, "mfec"), 0u);
    // Every frame handed over, the silent ones apart, and their bytes.
    EXPECT_EQ(sum(rs, "af"), framesSpoken);
    EXPECT_EQ(sum(rs, "akf"), silentSpoken);
    EXPECT_EQ(sum(rs, "ef"), framesSpoken * (kPayload + 1u));
    // The link counted what it sent: every packet's payload and more.
    EXPECT_GT(sum(rs, "sf"), sum(rs, "ef"));
    // Acknowledgements: some, and never more than the peer sent.
    EXPECT_GT(sum(rs, "ack"), 0u);
    EXPECT_LE(sum(rs, "ack"), uplink.acksSent());

    bool sawStart = false;
    for (const CollectedReport& r : rs) {
        SCOPED_TRACE(r.query);
        EXPECT_GE(number(r, "sd"), 20000u);
        EXPECT_EQ(r.param("name"), "voice");
        EXPECT_EQ(r.param("group"), "room");
        EXPECT_EQ(r.param("id"), std::to_string(streamId));
        EXPECT_EQ(number(r, "fd"), TestCodec::kFrameMs);
        EXPECT_EQ(number(r, "fpp"), 1u);
        EXPECT_EQ(number(r, "code"), static_cast<uint32_t>(TestCodec::kId));
        EXPECT_EQ(number(r, "rsfec"), 1u);
        EXPECT_EQ(number(r, "iap"), 1u);
        if (number(r, "oms") != 0) sawStart = true;
        if (number(r, "asc") == 0) continue;
        // Each packet's stamps: encoded 5 ms after capture, confirmed by the
        // proxy no sooner than its acknowledgement delay after capture.
        EXPECT_EQ(number(r, "c2e"), kEncodeDelay);
        EXPECT_GE(number(r, "c2a"), static_cast<uint32_t>(kAckDelayMs));
        EXPECT_GE(number(r, "c2a1"), number(r, "c2a"));
        EXPECT_GT(number(r, "omd"), 0u);
    }
    // The upload's start was marked in the window it fell into.
    EXPECT_TRUE(sawStart);
}

// Leaving closes the upload window at once: the frames of the last stretch,
// spoken after the previous window closed, reach a report although the
// downlink's stop resets the audio statistics before the uplink leaves.
TEST_F(UplinkStatisticsTest, LeavingReportsTheLastUploadStretch) {
    // The publisher learns at its start that the upload runs: the window
    // is reportable before any window closed.
    joinAndPublish(true);
    AudioGlobalStaticsImp* global = AudioGlobalStaticsImp::get();
    ASSERT_NE(global, nullptr);
    speak(300, 7);
    // A forced close needs five seconds since the window opened; speak on
    // while a window that closed meanwhile is younger than that.
    while (TimeUtils::readTick() - global->uploadWindowMark() < 5500) speak(25, 7);
    ASSERT_TRUE(waitUntil([&] { return firstSends() >= framesSpoken; }, kLong));
    const uint32_t before = global->uploadReportCount();

    QZQSdkCallTransNofiyJoinMeidaStatus leave;
    leave.joined = false;
    engine->call(&leave);
    ASSERT_TRUE(waitUntil([&] { return !UserInfo::instance()->isMediaJoined(); }, kLong));
    // The leave's own report comes on top of the windows that closed before.
    ASSERT_TRUE(waitUntil([&] { return sum(reports(), "af") >= framesSpoken; }, kLong))
        << "frames reported " << sum(reports(), "af") << " of " << framesSpoken << ", reports " << reports().size()
        << ", before leave " << before;
    const std::vector<CollectedReport> rs = reports();
    EXPECT_EQ(rs.size(), before + 1u);
    EXPECT_EQ(sum(rs, "af"), framesSpoken);
    EXPECT_EQ(sum(rs, "akf"), silentSpoken);
    EXPECT_EQ(sum(rs, "asc"), firstSends());
    // The last report carries the last stretch: its frames and its time.
    const CollectedReport& last = rs.back();
    EXPECT_GT(number(last, "af"), 0u);
    EXPECT_GE(number(last, "sd"), 5000u);
}
