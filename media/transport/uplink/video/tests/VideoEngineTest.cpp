// The video uplink inside the running transport engine against the media
// peer on loopback: synthetic encoded frames (a key frame every 30, sizes
// from a bit-rate model) are published; the peer caps, loses and delays
// the uplink, acknowledges with bitmaps and its bandwidth, rebuilds lost
// packets from parity and answers the speaker configuration.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/VideoStreamMsgs.h"
#include "media/transport/common/utils/SEIUtility.h"
#include "media/transport/config/VideoProxyConfig.h"
#include "media/transport/engine/TransEngine.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/base/LinkBase.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "media/transport/links/module/LinkModuleImp.h"
#include "media/transport/statistics/StatModuleImp.h"
#include "media/transport/uplink/PublishModuleImp.h"
#include "media/transport/uplink/video/VideoPublishModule.h"
#include "media/transport/uplink/video/VideoSender.h"
#include "media/transport/uplink/video/BandWidthManager.h"
#include "media/transport/uplink/video/BandWidthEstimator.h"
#include "media/transport/uplink/video/VideoFlowCtrlSendPolicy.h"
#include "media/transport/uplink/video/VideoUpFlowQueue.h"
#include "media/transport/uplink/video/VideoUpLossRateCalctor.h"
#include "media/transport/uplink/video/VideoUploadStatics.h"
#include "testing/LoopbackClient.h"
#include "testing/WaitUntil.h"
#include "testing/media_engine/TestMediaEngine.h"
#include "testing/media_peer/DownlinkVideoPayload.h"
#include "testing/media_peer/MediaAccessPoint.h"
#include "testing/media_peer/MediaProxy.h"
#include "testing/media_peer/RelayPeer.h"
#include "testing/media_peer/UplinkLiveVgPeer.h"
#include "testing/media_peer/UplinkPeer.h"
#include "testing/media_peer/UplinkVideoPeer.h"

using namespace std::chrono_literals;
using orvane::testing::waitUntil;
using orvane::testing::media::MediaProxy;

namespace {

constexpr uint32_t kUid = 9191;
constexpr auto kLong = std::chrono::seconds(60);

class VideoEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ap.start());
        ASSERT_TRUE(proxy.start());
        ap.setProxyList({proxy.entry()});
        ApLinkSettings s;
        s.ports = {ap.port()};
        s.tickMs = 100;
        ApLinkSettings::set(s);
        LinkBase::setPingPeriodForTesting(100);
        LinkModuleImp::install();
        PublishModuleImp::install();
        installMore();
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
        videoPeer.stop();
        LinkModule::setFactory(nullptr);
        PublishModule::setFactory(nullptr);
        StatModule::setFactory(nullptr);
        LinkBase::setPingPeriodForTesting(LinkBase::kPingPeriod);
        ApLinkSettings::set(ApLinkSettings());
        proxy.stop();
        ap.stop();
    }

    // Further modules of a fixture, installed before the engine is made.
    virtual void installMore() {}
    void config(uint32_t kind, std::map<uint32_t, uint32_t> keys) {
        QZQSdkCallTransLiveSetNimboConfig e;
        e.configType = kind;
        e.configs = std::move(keys);
        engine->call(&e);
    }
    void appConfig(uint32_t key, uint32_t value) {
        QZQSdkCallTransSetAppConfig e;
        e.configKey = key;
        e.configValue = value;
        engine->call(&e);
    }
    void joinAndPublish(uint32_t kbps) {
        QZQSdkCallTransNofiyJoinMeidaStatus join;
        join.joined = true;
        engine->call(&join);
        ASSERT_TRUE(waitUntil([&] { return UserInfo::instance()->isMediaJoined(); }, kLong));
        QZQSdkCallTransLiveSwitchAnchorSys anchor;
        anchor.isAnchor = true;
        engine->call(&anchor);
        ASSERT_TRUE(waitUntil([&] { return UserInfo::instance()->isInAnchorSys(); }, kLong));
        QZQSdkCallTransLiveStartVideoPublish start;
        start.streamName = "cam";
        start.configs = {{3, 1}, {4, kbps}, {11, 15}, {12, 640}, {13, 360}};
        start.groups = {"room"};
        engine->call(&start);
        ASSERT_TRUE(waitUntil([&] { return !uplink.publishes(MediaProxy::avp(30009)).empty(); }, kLong));
        ASSERT_TRUE(waitUntil([&] { return video()->isPublishingVideo(); }, kLong));
    }
    // Encoded frames at 15 per second for the given time, a key frame every
    // 30, each frame sized for the encoder's current bit rate (times scale,
    // for an encoder that overshoots).
    // sei: user data put in front of every key frame's picture, as the
    // media engine's extra info goes (none when empty).
    uint32_t encode(std::chrono::milliseconds duration, uint32_t scale = 1, const std::string& sei = "") {
        const auto start = std::chrono::steady_clock::now();
        return encodeWhile([&] { return std::chrono::steady_clock::now() - start < duration; }, scale, sei);
    }
    // The same frames for as long as more() holds.
    uint32_t encodeWhile(const std::function<bool()>& more, uint32_t scale = 1, const std::string& sei = "") {
        auto next = std::chrono::steady_clock::now();
        uint32_t i = 0;
        while (more()) {
            uploadFrame(i, i % 30 == 0, scale, sei);
            ++i;
            next += std::chrono::milliseconds(66);
            std::this_thread::sleep_until(next);
        }
        return i;
    }
    // Frame i of those, handed to the transport as the encoder hands it.
    void uploadFrame(uint32_t i, bool key, uint32_t scale = 1, const std::string& sei = "") {
        uint32_t rate = std::max<uint32_t>(video()->getBitRate(), 100000);
        uint32_t bytes = rate / 8 / 15 * scale;
        if (key) bytes *= 3;
        // The video tag the receive side recognises as H.264.
        std::string buffer =
            mediapeer::makeVideoFramePayload(key, mediapeer::VideoCodecTag::H264, 1000 + i * 66, bytes, i);
        if (key && !sei.empty()) {
            // A length-prefixed SEI unit right behind the header block and the video tag.
            std::string nal;
            SEIUtility::encodeDataToSeiPayloadWithAnnexbFormat(0, sei, nal);
            const auto n = static_cast<uint32_t>(nal.size() - 4);
            for (int b = 0; b < 4; ++b) nal[b] = static_cast<char>((n >> (8 * (3 - b))) & 0xFF);
            buffer.insert(4 + 16, nal);
        }
        QZQSdkCallTransUploadVideoData e;
        e.appId = 0;
        e.pts = e.dts = 1000 + i * 66;
        e.length = static_cast<uint32_t>(buffer.size());
        e.frameType = key ? 4 : 1;  // IDR: the key frame a viewer can start from
        e.data = reinterpret_cast<const uint8_t*>(buffer.data());
        engine->call(&e);
    }
    // The transport sets the encoder's rate within 100 kbit/s (the proxy's
    // minimum) and 1500 kbit/s, starting at 900.
    // Joins as an anchor and asks to publish into a channel together with
    // another speaker.
    void startInteraction(const std::string& channel) {
        QZQSdkCallTransNofiyJoinMeidaStatus join;
        join.joined = true;
        engine->call(&join);
        QZQSdkCallTransLiveSwitchAnchorSys anchor;
        anchor.isAnchor = true;
        engine->call(&anchor);
        ASSERT_TRUE(waitUntil([&] { return UserInfo::instance()->isInAnchorSys(); }, kLong));
        QZQSdkCallTransLiveStartPublish start;
        start.channelid = channel;
        start.userInfos.channelId = channel;
        start.userInfos.owner = 1;
        start.m_streams = {{"cam", {{2, kUid}, {3, 1}, {4, 900}}}};
        start.m_speakers = {kUid, 77};
        engine->call(&start);
    }
    // Milliseconds between consecutive start requests from index from on.
    std::vector<int64_t> startGaps(size_t from) {
        auto st = gateway.starts();
        std::vector<int64_t> gaps;
        for (size_t i = from + 1; i < st.size(); ++i)
            gaps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(st[i].at - st[i - 1].at).count());
        return gaps;
    }
    void controlTheCodeRate() {
        appConfig(314, 1);
        appConfig(311, 1500);
        appConfig(312, 900);
    }
    PublishModuleImp* root() { return static_cast<PublishModuleImp*>(engine->publishDelegate()); }
    VideoPublishModule* video() { return root()->videoPublishModule(); }
    // Nothing waits to be sent and nothing sent waits for its acknowledgement.
    bool allSentAndSettled() {
        VideoSender* s = video()->getVideoSender();
        return s->queuedPacketCount() == 0 && s->resendMapSize() == 0;
    }

    orvane::testing::media::MediaAccessPoint ap;
    MediaProxy proxy;
    orvane::testing::media::RelayPeer relay{proxy};
    orvane::testing::media::UplinkPeer uplink{proxy, &relay};
    orvane::testing::media::UplinkVideoPeer videoPeer{proxy, &relay};
    orvane::testing::media::UplinkLiveVgPeer gateway{ap};
    orvane::testing::TestMediaEngine media;
    AccountInitData account;
    TransEngine* engine = nullptr;
};

TEST_F(VideoEngineTest, UnderTenPercentLossEveryPacketIsAcknowledgedOrGivenUp) {
    config(3, {{94, 0}});
    videoPeer.setLoss(10, 7);
    joinAndPublish(300);
    encode(4s);
    // Once the frames stop, resends drain the resend map.
    ASSERT_TRUE(waitUntil([&] { return allSentAndSettled(); }, kLong));
    auto seen = videoPeer.video();
    ASSERT_GT(seen.size(), 100u);
    EXPECT_GT(videoPeer.lossDrops(), 0u);
    // Packets of a frame are consecutive sequences; the peer holds each once.
    std::set<uint32_t> seqs = videoPeer.arrivedSeqs();
    uint32_t first = *seqs.begin(), last = *seqs.rbegin();
    size_t missing = 0;
    for (uint32_t s = first; s <= last; s += 2) missing += seqs.count(s) == 0 ? 1 : 0;
    // A packet is given up only after five lost resends (1e-5 at 10 %).
    EXPECT_LE(missing, 1u);
    size_t resent = 0;
    for (const auto& v : seen) resent += (v.flags & 0x8000) != 0 ? 1 : 0;
    EXPECT_GT(resent, 0u);  // lost packets arrived as resends
}

TEST_F(VideoEngineTest, ResendsStayWithinTheirTwentySecondAndOneSecondLimits) {
    config(3, {{94, 0}});
    videoPeer.setLoss(50, 5);
    joinAndPublish(100);
    VideoSender* sender = video()->getVideoSender();
    // 20 seconds of normal sending at the bit rate; a twentieth of it a second.
    const uint32_t limit = sender->getVideoResendLimit();
    ASSERT_GT(limit, 20u);
    // Frames twelve times what the bit rate allows, at 50 % loss: more
    // resends are asked for than the limits let through. Encoding goes on
    // until the 20-second limit has stopped the resends while first sends
    // still lose packets (at most 15 s, well inside one 20-second window).
    // Resends offered in the last second; a second without first sends
    // (a stalled machine) shows nothing and counts as one.
    auto resendsInLastSecond = [&] {
        auto offers = videoPeer.offers();
        auto since = std::chrono::steady_clock::now() - 1s;
        std::set<uint32_t> seen;
        uint32_t firsts = 0, n = 0;
        for (const auto& o : offers) {
            bool first = seen.insert(o.seq).second;
            if (o.at >= since) ++(first ? firsts : n);
        }
        return firsts == 0 ? 1u : n;
    };
    encode(3s, 12);
    for (int i = 0; i < 12 && resendsInLastSecond() != 0; ++i) encode(1s, 12);
    EXPECT_EQ(resendsInLastSecond(), 0u) << "the 20-second limit stopped the resends";
    EXPECT_EQ(sender->getVideoResendLimit(), limit) << "the bit rate held";
    auto offers = videoPeer.offers();
    // Each sequence's offers in order: 0 the first send, 1 and 2 the two
    // resends free of the one-second limit, 3 and later the ones under it.
    std::map<uint32_t, uint32_t> sends;
    auto t0 = offers.back().at;
    for (const auto& o : offers)
        if (sends[o.seq]++ == 1) t0 = std::min(t0, o.at);
    sends.clear();
    // Within one 20-second window of the first resend (less a second for the
    // counter's one-second cycles).
    const auto end = t0 + 19s;
    uint32_t resends = 0, exempt = 0, late = 0;
    std::map<int64_t, uint32_t> latePerSecond;
    for (const auto& o : offers) {
        uint32_t n = sends[o.seq]++;
        if (n == 0 || o.at < t0 || o.at >= end) continue;
        ++resends;
        if (n <= 2) {
            ++exempt;
            continue;
        }
        ++late;
        ++latePerSecond[std::chrono::duration_cast<std::chrono::seconds>(o.at - t0).count()];
    }
    EXPECT_LE(resends, limit);
    EXPECT_GT(resends, limit / 2);
    // The one-second counter counts every resend, and the free ones alone
    // fill it: later resends rarely pass. Without the limit, at 50 % loss,
    // they would be about as many as the second resends.
    EXPECT_LT(late, exempt / 8);
    // A second of offers meets at most two of the counter's windows.
    for (const auto& [second, n] : latePerSecond) EXPECT_LE(n, 2 * (limit / 20)) << second;
}

TEST_F(VideoEngineTest, ProxyConfiguredParityLetsThePeerRebuildLostPackets) {
    config(1, {{106, 1}});  // compact protocol with a stream index
    config(3, {{94, 0}, {90, 1u << 16}, {206, 0}, {119, (3u << 28) | (8u << 22) | (2u << 16) | 1000u}});
    videoPeer.setSecondAckField(
        orvane::testing::media::UplinkVideoPeer::SecondAckField::IncomingKbps);  // what mode 1 reads
    uplink.setPublishAnswer(200, 0, 5);
    videoPeer.setLoss(10, 3);
    joinAndPublish(300);
    encode(4s);
    ASSERT_TRUE(waitUntil([&] { return allSentAndSettled(); }, kLong));
    EXPECT_GT(videoPeer.parityPackets(), 0u);
    EXPECT_GT(videoPeer.recovered(), 0u);
    EXPECT_EQ(videoPeer.badRebuilds(), 0u);
}

TEST_F(VideoEngineTest, InServerBandwidthModeTheEncoderSettlesBelowTheCap) {
    controlTheCodeRate();
    config(3, {{94, 0}, {90, 1u << 16}, {206, 0}, {98, 100}, {10001, 10}});
    videoPeer.setSecondAckField(
        orvane::testing::media::UplinkVideoPeer::SecondAckField::IncomingKbps);  // what mode 1 reads
    videoPeer.setCap(60000);                                                     // 480 kbit/s
    joinAndPublish(900);
    ASSERT_EQ(video()->getBitRate(), 900000u);
    std::vector<uint32_t> rates;
    for (int i = 0; i < 8; ++i) {
        encode(2s);
        rates.push_back(video()->getBitRate());
    }
    // The last seconds: below the cap (less the 40 kbit/s margin and the
    // resend share), and not collapsed to the minimum.
    for (size_t i = rates.size() - 3; i < rates.size(); ++i) {
        EXPECT_LE(rates[i], 440000u) << i;
        EXPECT_GT(rates[i], 200000u) << i;
    }
}

TEST_F(VideoEngineTest, InLossAndDelayModeTheEncoderComesDownUnderTheCap) {
    controlTheCodeRate();
    config(3, {{94, 0}, {98, 100}, {10001, 10}});
    videoPeer.setCap(40000, 200);  // 320 kbit/s with a short queue: the excess is lost
    joinAndPublish(900);
    ASSERT_EQ(video()->getBitRate(), 900000u);
    std::vector<uint32_t> rates;
    for (int i = 0; i < 8; ++i) {
        encode(2s);
        rates.push_back(video()->getBitRate());
    }
    // Resends of the dropped excess cut the rate in bursts; it then creeps
    // up again in small steps and stays below the cap.
    for (size_t i = rates.size() - 3; i < rates.size(); ++i) EXPECT_LT(rates[i], 320000u) << i;
}

// A proxy that refuses the speaker configuration gets it again after each
// refusal, without a wait between them, for as long as it refuses; once it
// accepts, the exchange ends.
TEST_F(VideoEngineTest, ARefusingProxyGetsTheConfigurationAgainAfterEachRefusal) {
    videoPeer.setConfigAnswer(500, 0);
    joinAndPublish(300);
    // More refusals answered than any bounded or waited resending would.
    ASSERT_TRUE(waitUntil([&] { return videoPeer.configsSeen() >= 40; }, kLong));
    videoPeer.setConfigAnswer(200, 0);
    ASSERT_TRUE(waitUntil([&] { return video()->isReady(); }, kLong));
    const size_t accepted = videoPeer.configsSeen();
    encode(2s);
    // At most one more: the five-second announcement of a publishing stream.
    EXPECT_LE(videoPeer.configsSeen(), accepted + 1);
    auto versions = videoPeer.configVersions();
    ASSERT_FALSE(versions.empty());
    EXPECT_EQ(versions.front(), 1u);
}

// A camera whose first key frame reached the transport just before the
// publish had started: nothing is asked of the encoder, the frames up to its
// next key frame are not sent, and the stream starts with that key frame.
TEST_F(VideoEngineTest, AKeyFrameHandedInBeforeThePublishStartedLeavesTheStreamToTheNextKeyFrame) {
    config(3, {{94, 0}});
    std::atomic<int> asked{0};
    media.setOnEvent([&](const orvane::testing::DeliveredEvent& d) {
        if (d.code == QTransCallZQSdkVideoRequestIFrame::kCode) ++asked;
    });
    QZQSdkCallTransNofiyJoinMeidaStatus join;
    join.joined = true;
    engine->call(&join);
    ASSERT_TRUE(waitUntil([&] { return UserInfo::instance()->isMediaJoined(); }, kLong));
    QZQSdkCallTransLiveSwitchAnchorSys anchor;
    anchor.isAnchor = true;
    engine->call(&anchor);
    ASSERT_TRUE(waitUntil([&] { return UserInfo::instance()->isInAnchorSys(); }, kLong));
    // The camera's first picture, a key frame, taken in before the start.
    uint32_t i = 0;
    uploadFrame(i++, true);
    ASSERT_TRUE(waitUntil([&] { return video()->getUploadStatics()->getEncodedStamp() != 0; }, kLong));
    ASSERT_FALSE(video()->isPublishingVideo());
    QZQSdkCallTransLiveStartVideoPublish start;
    start.streamName = "cam";
    start.configs = {{3, 1}, {4, 300}, {11, 15}, {12, 640}, {13, 360}};
    start.groups = {"room"};
    engine->call(&start);
    ASSERT_TRUE(waitUntil([&] { return video()->isPublishingVideo() && video()->isVideoChannelReady(); }, kLong));
    // Twenty more frames; the encoder's next key frame is the sixth.
    constexpr uint32_t kAfter = 20, kNextKey = 5;
    for (uint32_t n = 0; n < kAfter; ++n, ++i) uploadFrame(i, n == kNextKey);
    auto framesSeen = [&] {
        std::set<uint32_t> frames;
        for (const auto& v : videoPeer.video()) frames.insert(v.frameId);
        return frames.size();
    };
    ASSERT_TRUE(waitUntil([&] { return framesSeen() >= kAfter - kNextKey && allSentAndSettled(); }, kLong));
    EXPECT_EQ(framesSeen(), kAfter - kNextKey);
    EXPECT_TRUE(waitUntil([&] { return media.logCount("PublishToFirstIFrame") == 1; }, kLong));
    EXPECT_EQ(asked.load(), 0);
}

}  // namespace

namespace {

// A viewer session of the relay on a plain UDP socket: it logs in with its
// uid and collects the downlink video the relay forwards.
TEST_F(VideoEngineTest, PublishedVideoReachesASubscribedViewerWholeAndInOrderAtTenPercentLoss) {
    using namespace orvane::testing::media;
    orvane::testing::UdpTestClient viewer;
    Writer login;
    login << uint8_t{0} << uint8_t{0} << uint8_t{0} << uint8_t{0} << uint16_t{0} << uint32_t{777};
    std::string p = packet(MediaProxy::avp(30001), login.bytes());
    viewer.sendTo(proxy.port(), {reinterpret_cast<const uint8_t*>(p.data()), p.size()});
    ASSERT_TRUE(waitUntil([&] { return relay.knows(777); }, kLong));
    relay.subscribe(777, kUid);
    config(3, {{94, 0}});
    videoPeer.setLoss(10, 11);
    // The viewer's side, read while the video flows: every relayed packet,
    // grouped into frames.
    std::map<uint32_t, std::pair<uint32_t, std::set<uint32_t>>> frames;  // frame id -> (packets, seqs)
    std::atomic<bool> done{false};
    std::atomic<size_t> received{0};
    std::thread reader([&] {
        while (!done) {
            auto got = viewer.receive(std::chrono::milliseconds(200));
            if (!got) continue;
            Frame f;
            if (!parse(std::string(got->begin(), got->end()), f) || f.uri != mediaUri::PLiveVideoStreamDataDown)
                continue;
            mediaSox::Unpack up(f.body.data(), f.body.size());
            protocol::media::PLiveVideoStreamDataDown m;
            m.unmarshal(up);
            if (up.hasError()) continue;
            auto& fr = frames[m.frameId];
            fr.first = m.frameNum;
            fr.second.insert(m.seqNum);
            ++received;
        }
    });
    joinAndPublish(300);
    encode(4s);
    bool drained = waitUntil([&] { return allSentAndSettled(); }, kLong);
    // Everything the relay passed on has reached the viewer.
    waitUntil([&] { return received.load() >= relay.forwarded(); }, kLong);
    done = true;
    reader.join();
    ASSERT_TRUE(drained);
    ASSERT_GT(frames.size(), 40u);
    EXPECT_GT(videoPeer.lossDrops(), 0u);
    // Frame ids follow each other and every frame arrived whole (the loss was
    // made up by resends before the relay passed the packets on).
    uint32_t expected = frames.begin()->first;
    size_t incomplete = 0;
    for (const auto& [id, fr] : frames) {
        EXPECT_EQ(id, expected++);
        if (fr.second.size() != fr.first) {
            ++incomplete;
            ADD_FAILURE() << "frame " << id << " has " << fr.second.size() << " of " << fr.first << " packets, "
                          << frames.size() << " frames, peer gave " << videoPeer.video().size();
        }
    }
    EXPECT_EQ(incomplete, 0u);
}

}  // namespace

namespace {

// The FEC types that size their parity by the uplink loss rate, which the
// statistics module makes of the proxy's receive counts (pushed every half
// second): under 10 % loss each sends parity that lets the peer rebuild
// lost packets, and every rebuilt packet is the one that was lost. The
// reduce-delay and the self-developed types open only on late
// acknowledgements, hence the one-way delay of their cases; the
// self-developed type also needs a proxy ping round trip of 60 ms or more,
// so on a short path it stays shut whatever the acknowledgements do.
struct FecCase {
    const char* name;
    uint32_t type;
    int delayMs;
    uint32_t pingDelayMs;
    bool parity;
};

class VideoFecTypeTest : public VideoEngineTest, public ::testing::WithParamInterface<FecCase> {
protected:
    void installMore() override { StatModuleImp::install(); }
};

TEST_P(VideoFecTypeTest, ParitySizedByTheMeasuredLossLetsThePeerRebuildLostPackets) {
    const FecCase c = GetParam();
    config(1, {{106, 1}});  // compact protocol with a stream index
    config(3, {{94, 0}, {90, 1u << 16}, {206, 0}, {119, (c.type << 28) | (8u << 22) | (2u << 16) | 1000u}});
    videoPeer.setSecondAckField(
        orvane::testing::media::UplinkVideoPeer::SecondAckField::IncomingKbps);  // what mode 1 reads
    uplink.setPublishAnswer(200, 0, 5);
    proxy.setPingDelay(c.pingDelayMs);
    videoPeer.setLoss(10, 3);
    videoPeer.setDelay(c.delayMs);
    videoPeer.reportUplinkRecvCounts(500);
    joinAndPublish(300);
    encode(6s);
    ASSERT_TRUE(waitUntil([&] { return allSentAndSettled(); }, kLong));
    EXPECT_GT(videoPeer.lossDrops(), 0u);
    if (c.parity) {
        EXPECT_GT(videoPeer.parityPackets(), 0u);
        EXPECT_GT(videoPeer.recovered(), 0u);
        EXPECT_EQ(videoPeer.badRebuilds(), 0u);
    } else {
        EXPECT_EQ(videoPeer.parityPackets(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Types, VideoFecTypeTest,
                         ::testing::Values(FecCase{"Type1", 1, 0, 0, true}, FecCase{"Type4", 4, 600, 0, true},
                                           FecCase{"Type2", 2, 600, 80, true},
                                           FecCase{"Type2ShortPing", 2, 600, 0, false}),
                         [](const ::testing::TestParamInfo<FecCase>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// The viewer program in a child process, spoken to over pipes: its lines
// are collected by a reader thread.
class ViewerProcess {
public:
    ~ViewerProcess() { stop(); }
    // The viewer uid logging in to the proxy on that port, in this process's application.
    bool startFor(uint16_t proxyPort, uint32_t viewerUid) {
        return start(
            {std::to_string(proxyPort), std::to_string(viewerUid), std::to_string(AppIdInfo::instance()->getAppId())});
    }
    // Its last lines on standard error, for a failure's record.
    void printTail() {
        auto all = lines();
        for (size_t i = all.size() > 60 ? all.size() - 60 : 0; i < all.size(); ++i)
            std::fprintf(stderr, "viewer: %s\n", all[i].c_str());
    }
    bool start(const std::vector<std::string>& args) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return false;
        std::vector<std::string> all{ORVANE_VIDEO_VIEWER_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
        m_reader = std::thread([this] { read(); });
        return m_pid > 0;
    }
    // Closes its input (it then leaves) and waits for it to end.
    int stop() {
        if (m_pid <= 0) return -1;
        ::close(m_in);
        int status = 0;
        bool ended = waitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, kLong);
        if (!ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
        if (m_reader.joinable()) m_reader.join();
        ::close(m_out);
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> g(m_mu);
        return m_lines;
    }

private:
    void read() {
        std::string pending;
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(m_out, buf, sizeof buf);
            if (n <= 0) return;
            pending.append(buf, static_cast<size_t>(n));
            for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
                std::lock_guard<std::mutex> g(m_mu);
                m_lines.push_back(pending.substr(0, nl));
            }
        }
    }
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    std::thread m_reader;
    std::mutex m_mu;
    std::vector<std::string> m_lines;
};

// Capstone: video published by this process's transport reaches a second
// client in another process through the proxy's relay, and that client's
// video downlink hands every frame to its decoder whole and in order,
// although the uplink loses 10 % of the first sends.
TEST_F(VideoEngineTest, PublishedVideoReachesASecondClientsDecoderEveryFrameInOrderAtTenPercentLoss) {
    constexpr uint32_t kViewer = 778;
    ViewerProcess viewer;
    ASSERT_TRUE(viewer.startFor(proxy.port(), kViewer));
    ASSERT_TRUE(waitUntil([&] { return relay.knows(kViewer); }, kLong));
    relay.subscribe(kViewer, kUid);
    config(3, {{94, 0}});
    videoPeer.setLoss(10, 13);
    joinAndPublish(300);
    uint32_t frames = encode(6s);
    ASSERT_TRUE(waitUntil([&] { return allSentAndSettled(); }, kLong));
    EXPECT_GT(videoPeer.lossDrops(), 0u);
    // Frame ids of what the decoder got; playout releases the last frames
    // once their play time comes.
    std::vector<uint32_t> types;
    auto decodedIds = [&] {
        std::vector<uint32_t> ids;
        types.clear();
        for (const auto& l : viewer.lines()) {
            std::istringstream in(l);
            std::string word;
            uint32_t id = 0, type = 0;
            if (in >> word >> id >> type && word == "frame") {
                ids.push_back(id);
                types.push_back(type);
            }
        }
        return ids;
    };
    bool all = waitUntil([&] { return decodedIds().size() >= frames; }, kLong);
    EXPECT_EQ(viewer.stop(), 0);
    std::vector<uint32_t> ids = decodedIds();
    EXPECT_TRUE(all) << ids.size() << " of " << frames << " frames decoded";
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(types.front(), 0u) << "playout starts at the key frame";
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[i - 1] + 1) << "at " << i;
    EXPECT_EQ(ids.size(), frames);
    if (HasFailure()) viewer.printTail();
}

}  // namespace

namespace {

// The extra info a publisher puts in front of his key frames reaches a
// second client as its notice, naming the publisher.
TEST_F(VideoEngineTest, ThePublishersSeiUserDataReachASecondClientAsItsExtraInfoNotice) {
    constexpr uint32_t kViewer = 779;
    ViewerProcess viewer;
    ASSERT_TRUE(viewer.startFor(proxy.port(), kViewer));
    ASSERT_TRUE(waitUntil([&] { return relay.knows(kViewer); }, kLong));
    relay.subscribe(kViewer, kUid);
    config(3, {{94, 0}});
    joinAndPublish(300);
    // One extra-info record: length, type 2, data length, data.
    encode(3s, 1, std::string("\x00\x0C\x02\x00\x07", 5) + "caption");
    const std::string expected = "extra " + std::to_string(kUid) + " caption";
    auto noticed = [&] {
        for (const auto& l : viewer.lines())
            if (l == expected) return true;
        return false;
    };
    const bool seen = waitUntil(noticed, kLong);
    EXPECT_EQ(viewer.stop(), 0);
    EXPECT_TRUE(seen);
    if (HasFailure()) viewer.printTail();
}

TEST_F(VideoEngineTest, TheGatewaysAnswerTurnsTheTwoSecondProbeIntoASixSecondHeartBeat) {
    gateway.setAnswer(false);
    startInteraction("home");
    ASSERT_TRUE(waitUntil([&] { return gateway.starts().size() >= 3; }, kLong));
    auto first = gateway.starts()[0];
    EXPECT_EQ(first.uid, kUid);
    EXPECT_EQ(first.channelId, "home");
    EXPECT_EQ(first.seat.at(2), "1");
    EXPECT_EQ(first.streams, (std::set<std::string>{"cam"}));
    EXPECT_EQ(first.speakers, (std::set<uint64_t>{77, kUid}));
    EXPECT_EQ(first.extend.at(1), "1");
    for (int64_t gap : startGaps(0)) EXPECT_GE(gap, 1500) << "probing every 2 s";
    for (const auto& s : gateway.starts()) EXPECT_EQ(s.version, first.version) << "heart-beats re-send the request";

    // The gateway answers with another anchor's stream: the application
    // hears of it and the heart-beat slows down.
    orvane::testing::media::LiveVgStream other;
    other.uid = 4242;
    other.mediaType = 1;
    other.bitRate = 700;
    other.props = {{1, "265"}};
    gateway.setStreams("home", {{"guest", other}});
    gateway.setAnswer(true);
    ASSERT_TRUE(waitUntil([&] { return !media.deliveredWithCode(2106).empty(); }, kLong));
    auto* info = static_cast<QTransCallZQSdkPublishChannelStreamInfo*>(media.deliveredWithCode(2106)[0].event.get());
    EXPECT_EQ(info->channel, "home");
    EXPECT_EQ(info->streams.at("guest"), (std::map<uint32_t, uint32_t>{{2, 4242}, {3, 1}, {4, 700}, {5, 265}}));
    ASSERT_TRUE(waitUntil([&] { return !media.deliveredWithCode(2105).empty(); }, kLong));
    size_t answered = gateway.starts().size() - 1;
    ASSERT_TRUE(waitUntil([&] { return gateway.starts().size() >= answered + 3; }, kLong));
    for (int64_t gap : startGaps(answered)) EXPECT_GE(gap, 5000) << "every 6 s once accepted";

    // The application leaves: one stop, carrying the owner flag of the seat.
    QZQSdkCallTransLiveStopPublish stop;
    stop.channelId = "home";
    stop.streamNames = {"cam"};
    engine->call(&stop);
    ASSERT_TRUE(waitUntil([&] { return gateway.stops().size() == 1; }, kLong));
    EXPECT_EQ(gateway.stops()[0].extend.at(1), "1");
    EXPECT_EQ(gateway.stops()[0].streams, (std::set<std::string>{"cam"}));
}

TEST_F(VideoEngineTest, ADuplicatedUidAnswerStartsAgainUnderANewUid) {
    gateway.setStartResult("home", 4);
    gateway.setDelay(200ms);
    startInteraction("home");
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& s : gateway.starts())
                if (s.uid != kUid) return true;
            return false;
        },
        kLong));
    uint64_t renewed = 0;
    for (const auto& s : gateway.starts())
        if (s.uid != kUid) renewed = s.uid;
    EXPECT_EQ(renewed, UserInfo::instance()->getUid());
    auto last = gateway.starts().back();
    EXPECT_EQ(last.speakers.count(renewed), 1u) << "the new uid speaks in the restored request";
}

}  // namespace

namespace {

// The estimate modes against one bottleneck: the media peer's token bucket
// (a 300 ms queue) at 2 Mbit/s, then 400 kbit/s, then 2 Mbit/s again, with
// everything else as the product configures it by default (send flow
// control on). The encoder's range is 750-1500 kbit/s, so the slow phase
// lies below its minimum.
struct BottleneckCase {
    const char* name;
    std::map<uint32_t, uint32_t> keys;  // proxy video keys changed from the defaults
    bool proxyFigure;                   // the acknowledgements carry the proxy's bandwidth
    // Falls below the slow link within its 8 s. Mode 2 does not: its
    // controller never goes below the encoder's minimum, under send flow
    // control too, so its figure stops at that minimum less the audio
    // reserve. The BBR estimate's queueing penalty takes it below.
    bool followsDown;
};

class VideoBottleneckTest : public VideoEngineTest, public ::testing::WithParamInterface<BottleneckCase> {
protected:
    struct Sample {
        uint32_t figure, rate, deletions, sentBps;
    };
    uint32_t figure() { return video()->getBandWidthManager()->getBandWidthEstimator()->getBandWidth(); }
    uint32_t deletions() {
        auto* p = dynamic_cast<VideoFlowCtrlSendPolicy*>(video()->getVideoSender()->getVideoSendPolicy());
        return p != nullptr ? p->upFlowQueue()->deleteCount() : 0;
    }
    // One sample at each of the engine's ticks (a second apart), taken once
    // the publish module has handled it, so that its rate checks of that
    // tick are done; frames are encoded in between, and the sample has the
    // deletions since the last (the queue's count starts again from 0 now
    // and then). A phase is so many of the engine's ticks: on a loaded
    // machine they come late, and a phase timed by the test's own clock
    // could hold fewer of the engine's rate checks than the test counts
    // on, each sampled at any point between two.
    std::vector<Sample> run(int ticks) {
        std::vector<Sample> out;
        for (int i = 0; i < ticks; ++i) {
            const uint32_t from = video()->handledTicks();
            const auto limit = std::chrono::steady_clock::now() + kLong;
            encodeWhile([&] { return video()->handledTicks() == from && std::chrono::steady_clock::now() < limit; });
            EXPECT_NE(video()->handledTicks(), from) << "no tick of the engine within " << kLong.count() << " s";
            uint32_t count = deletions();
            uint32_t fresh = count >= m_lastDeletions ? count - m_lastDeletions : count;
            m_lastDeletions = count;
            out.push_back({figure(), video()->getBitRate(), fresh, videoPeer.incomingBytesPerSecond() * 8});
        }
        return out;
    }
    uint32_t m_lastDeletions = 0;
    static std::string show(const std::vector<Sample>& v) {
        std::ostringstream o;
        for (const auto& s : v) o << " " << s.figure / 1000 << "/" << s.rate / 1000 << "/" << s.deletions;
        return o.str();
    }
    void start() {
        controlTheCodeRate();
        appConfig(311, 1500);
        appConfig(312, 1000);
        if (!GetParam().keys.empty()) {
            // A pushed configuration replaces the whole set: the defaults
            // with the row's keys changed.
            ConfigKeyMap keys = VideoProxyConfig().snapshot();
            for (const auto& [k, v] : GetParam().keys) keys[k] = v;
            config(3, keys);
        }
        if (!GetParam().proxyFigure)
            videoPeer.setReportedBandWidth(orvane::testing::media::UplinkVideoPeer::kNoBandWidth);
        joinAndPublish(1000);
    }
};

TEST_P(VideoBottleneckTest, TheEstimateFollowsTheBottleneckDownAndBackUp) {
    start();
    videoPeer.setCap(250000);
    auto fast = run(6);
    videoPeer.setCap(50000);
    auto slow = run(8);
    videoPeer.setCap(250000);
    auto back = run(20);
    std::string trace = "fast" + show(fast) + "\nslow" + show(slow) + "\nback" + show(back);
    RecordProperty("trace", trace);
    std::cout << GetParam().name << " (estimate/encoder kbit/s/deletions each tick)\n" << trace << "\n";
    // Down: within the slow phase the estimate goes below the link.
    bool below = false;
    for (const auto& s : slow) below = below || s.figure < 400000;
    if (GetParam().followsDown) {
        EXPECT_TRUE(below) << trace;
    } else {
        // The encoder's minimum less the 50-kbit/s audio reserve.
        for (const auto& s : slow) EXPECT_GE(s.figure, 700000u) << trace;
    }
    // Up: within 20 ticks the estimate carries the encoder's maximum again
    // and the encoder gets back to it. Once there, the sender's own rate
    // checks may still step it down for a few seconds (they did once, with
    // the estimate near 2.8 Mbit/s, in a run of every test at once on a
    // loaded machine), so the last tick is not held to the maximum.
    // The encoder at its maximum fills this link, and when the least round
    // trip of the last second is 100 ms over the least of the last ten
    // (the queue fills, or a loaded machine answers an acknowledgement
    // late) the estimate takes a quarter off for that second, or half at
    // 150 ms (1.29 Mbit/s at the last second, a first-try failure beside a
    // loaded machine's other tests; one run in fifteen under load, and
    // never two ticks running in ninety). So the estimate ends at the
    // maximum on one of the last two ticks.
    const auto& last = back.end()[-1];
    const auto& beforeLast = back.end()[-2];
    EXPECT_GE(std::max(last.figure, beforeLast.figure), 1500000u) << trace;
    EXPECT_TRUE(std::any_of(back.begin(), back.end(), [](const Sample& s) { return s.rate == 1500000u; })) << trace;
    // The up-flow queue stops deleting within 10 ticks of the step up.
    for (size_t i = 10; i < back.size(); ++i) EXPECT_EQ(back[i].deletions, 0u) << i << trace;
}

// Random loss without a bottleneck: the estimate may not run away from
// what the client sends.
TEST_P(VideoBottleneckTest, UnderTwentyPercentLossTheEstimateStaysNearTheSentRate) {
    start();
    videoPeer.setLoss(20, 17);
    auto lossy = run(15);
    std::string trace = "lossy" + show(lossy);
    for (size_t i = 5; i < lossy.size(); ++i) {
        // What arrived, scaled up by the loss, is what was sent.
        uint32_t sent = lossy[i].sentBps / 8 * 10;
        EXPECT_LE(lossy[i].figure, 3 * sent) << i << trace;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, VideoBottleneckTest,
                         ::testing::Values(BottleneckCase{"DefaultMode2WithTheProxysFigure", {}, true, false},
                                           BottleneckCase{"DefaultMode2OnLossAlone", {}, false, false},
                                           BottleneckCase{"Mode3Bbr", {{206, 34u | (1u << 6)}}, true, true}),
                         [](const ::testing::TestParamInfo<BottleneckCase>& i) { return std::string(i.param.name); });

// Two short outages: 5 s in which no acknowledgement comes, first because
// the acknowledgements are lost (the packets still arrive, and their
// resends), then because the uplink loses everything; after each a 3 Mbit/s
// link that loses nothing (its proxy reports 3 Mbit/s, or no figure). What
// the outage swallowed, what flow control deleted then and the backlog it
// left say nothing about the link that is back: within two seconds of the
// acknowledgements' return the estimate is above the encoder's minimum, and
// once the backlog has left and the queue's gate lets it, the encoder
// follows it up.
TEST_P(VideoBottleneckTest, AfterFiveSecondsWithoutAcknowledgementsTheEstimateComesBackAtOnce) {
    start();
    videoPeer.setCap(375000);
    if (GetParam().proxyFigure) videoPeer.setReportedBandWidth(3000);
    std::string trace = "before" + show(run(4));
    struct Outage {
        const char* name;
        std::function<void(bool)> set;
    };
    const Outage outages[] = {
        {"acks lost", [&](bool on) { videoPeer.setAcks(!on); }},
        {"all lost", [&](bool on) { videoPeer.setLoss(on ? 100 : 0, 31); }},
    };
    // The encoder's range here is 750-1500 kbit/s.
    constexpr uint32_t kEncoderMinimum = 750000, kEncoderMaximum = 1500000;
    for (const Outage& o : outages) {
        o.set(true);
        auto outage = run(5);
        o.set(false);
        auto back = run(20);
        trace += std::string("\n") + o.name + show(outage) + "\nback" + show(back);
        RecordProperty("trace", trace);
        // From the second second back on, the estimate carries at least the
        // encoder's minimum.
        for (size_t i = 1; i < back.size(); ++i)
            EXPECT_GT(back[i].figure, kEncoderMinimum) << o.name << " " << i << "\n" << trace;
        // Within 20 s the encoder is back near (85 %) what the estimate
        // allows: the up-flow queue's gate holds increases for 5 s after
        // its longest length, the outage's backlog included, the resends
        // the outage left fill a share of the link for a few seconds more,
        // and the encoder steps at most once a second.
        EXPECT_TRUE(
            std::any_of(back.begin(), back.end(),
                        [&](const Sample& s) { return s.rate >= std::min(s.figure, kEncoderMaximum) / 20 * 17; }))
            << o.name << "\n"
            << trace;
    }
    std::cout << GetParam().name << " (estimate/encoder kbit/s/deletions each tick)\n" << trace << "\n";
}

// Mode 0 gives the flow-control path no bandwidth figure; under the default
// flow control its own estimator still sets the rate: half the packets lost,
// the encoder goes down to its minimum.
TEST_F(VideoEngineTest, InMode0UnderFlowControlHeavyLossBringsTheEncoderToItsMinimum) {
    controlTheCodeRate();
    appConfig(311, 1500);
    appConfig(312, 1000);
    ConfigKeyMap keys = VideoProxyConfig().snapshot();
    keys[90] &= ~(1u << 16);
    config(3, keys);
    joinAndPublish(1000);
    ASSERT_EQ(video()->getBitRate(), 1000000u);
    videoPeer.setLoss(50, 23);
    std::vector<uint32_t> rates;
    for (int i = 0; i < 20; ++i) {
        encode(1s);
        rates.push_back(video()->getBitRate());
    }
    std::ostringstream trace;
    for (uint32_t r : rates) trace << " " << r / 1000;
    EXPECT_EQ(rates.back(), 750000u) << trace.str();
}

}  // namespace
