// A remote stream played through the whole video downlink with the video
// statistics installed: the media peer publishes over loopback UDP, the
// stream's play handler decodes and renders it, and the stream's downlink
// record, the viewer values it writes into the receiver report and the
// process-wide played-stream list show what the peer sent and the decoder
// did with it, and so does the receiver report the proxy gets.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/common/utils/FrameUtils.h"
#include "media/transport/common/utils/TimeSyncImp.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/downlink/tests/DownlinkTestSupport.h"
#include "media/transport/downlink/video/VideoPlayModule.h"
#include "media/transport/downlink/video/tests/AutoSubscribeStreams.h"
#include "media/transport/downlink/video/tests/PeerDatagram.h"
#include "media/transport/extend/handle/ITransEngineExtend.h"
#include "media/transport/playout/tests/TestVideoDecoder.h"
#include "media/transport/statistics/VideoDLStaticsMgrImp.h"
#include "media/transport/statistics/VideoGlobalStaticsImp.h"
#include "media/transport/statistics/VideoQualityStaticsImp.h"
#include "media/transport/statistics/VideoStaticsImp.h"
#include "testing/WaitUntil.h"
#include "testing/media_peer/DownlinkVideoPublisher.h"
#include "testing/media_peer/StatisticsPeer.h"

using orvane::testing::media::DownlinkVideoPublisher;
using orvane::testing::media::StatisticsPeer;
using orvane::testing::media::VideoPublishOptions;
using protocol::media::PStreamData3;

namespace {

constexpr uint32_t kPublisher = 4545;
constexpr uint64_t kStream = uint64_t{kPublisher} << 32 | 7;

// The proxy links of a viewer whose requests reach the peer: every message
// to the proxy is recorded, and those for the downlink (resend requests,
// acknowledgements) go to the peer over the viewer's own UDP socket.
class PeerLinks : public dltest::RecordingLinks {
public:
    PeerLinks(int fd, uint16_t peerPort) : m_fd(fd), m_peer(vdltest::loopbackPeer(peerPort)) {}
    uint32_t sendMsg2Avp(uint32_t uri, const mediaSox::Marshallable& msg, bool udp) override {
        mediaSox::Buffer buf;
        mediaSox::Pack p(buf);
        p << uint32_t{0} << uri << uint16_t{200};
        msg.marshal(p);
        std::string bytes(p.data(), p.size());
        auto total = static_cast<uint32_t>(bytes.size());
        std::memcpy(bytes.data(), &total, 4);
        ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&m_peer), sizeof m_peer);
        return dltest::RecordingLinks::sendMsg2Avp(uri, msg, udp);
    }

private:
    int m_fd;
    sockaddr_in m_peer;
};

// The engine's side the statistics ask for the play module.
struct Engine : ITransEngineExtend {
    PlayModule* playDelegate() override { return play; }
    PublishModule* publishDelegate() override { return nullptr; }
    StatusHandler* statusHandler() override { return nullptr; }
    PlayModule* play = nullptr;
};

// One viewer's downlink with the statistics installed, fed from the peer's
// datagrams on the test's thread (the transport's), the play module's
// periodic steps and the statistics' second run from the same turn.
class VideoPlayStatisticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        jitterenv::setTickSource(nullptr);  // the peer runs on the real clock
        FrameUtils::create();
        ConfigModule::create(nullptr);
        // The stream's first packets wait for its player to be made.
        autoSubscribe = std::make_unique<AutoSubscribeStreams>();
        statistics = std::make_unique<VideoStaticsImp>();
        fd = vdltest::bindLoopbackUdp(port);
        ASSERT_GE(fd, 0);

        VideoPlayModule::install();
        play = std::make_unique<PlayModuleImp>(nullptr);
        PlayModuleImp::setVideoDownlinkFactory(nullptr);
        PlayModule::setFactory(nullptr);
        video = dynamic_cast<VideoPlayModule*>(play->videoPlay());
        ASSERT_NE(video, nullptr);
        // The engine's play module is reachable for the whole run, as in
        // the real engine: decode threads ask it for the stream count under
        // their jitter buffer's lock while the media task ticks the streams.
        engine.play = play.get();
        ITransEngineExtend::setInstance(&engine);
        video->setDecoderFactory(
            [this](uint64_t id) {
                auto* d = new TestVideoDecoder(renderThrough(video, id));
                decoder.store(d);
                return d;
            },
            [this](IVideoDecoder* d) {
                decoder.store(nullptr);
                delete d;
            });
        ASSERT_TRUE(peer.start());
        lastSecond = vdltest::realNowMs();
    }

    void TearDown() override {
        // The stream's decode thread asks the engine's play module for the
        // stream count: it stops before the play module goes.
        if (handler) handler->stopThreads();
        ITransEngineExtend::setInstance(nullptr);
        peer.stop();
        record = comptr<IVideoDLStatics>();
        handler = comptr<VideoPlayHandler>();
        play.reset();
        // The decoder's render thread reads the time synchronisation: it
        // goes only once the play module has taken the decoder down.
        if (releaseTimeSync) TimeSyncImp::release();
        statistics.reset();
        if (fd >= 0) ::close(fd);
        LinkModule::setInstance(&env.links);
        autoSubscribe.reset();
        ConfigModule::release();
    }

    void turn() {
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 1) > 0 && (p.revents & POLLIN)) {
            char buf[65536];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            vdltest::readPeerDatagram(
                buf, static_cast<size_t>(n), vdltest::realNowMs(),
                [&](PStreamData3* rec) { play->onRecvPacket3(rec, nullptr); },
                [&](protocol::media::PLiveNotifyAVPDlBweStatusRes& r) { play->onLiveNotifyAVPDlBweStatusRes(r); });
        }
        uint32_t now = vdltest::realNowMs();
        play->onTaskRun(now);
        play->onTransRun(now);
        // The statistics' second runs over the records while the decode
        // and render threads feed them.
        if (now - lastSecond >= 1000) {
            lastSecond = now;
            play->onTimeout(++seconds, now);
            statistics->onTimeout(seconds, now);
        }
    }
    template <class Done>
    bool turnUntil(Done done, uint32_t ms) {
        uint32_t by = vdltest::realNowMs() + ms;
        while (!done() && static_cast<int32_t>(by - vdltest::realNowMs()) > 0) turn();
        return done();
    }

    // The peer streams; once its first packets wait for a player the stream
    // is announced and subscribed, which makes its play handler and record.
    void playStream(const VideoPublishOptions& o) {
        peer.startVideo(o, port);
        ASSERT_TRUE(turnUntil([&] { return video->recvModule().pendingPacketHolder().size() >= 3; }, 10000));
        video->updateStreamKey(kStream, "77_camera");
        std::map<uint64_t, std::map<uint16_t, uint32_t>> status{{kStream, {{3, 1}, {1, kPublisher}}}};
        play->videoPlay()->onStreamIdToStatusInLive(status, {}, {kStream});
        play->videoPlay()->subscribeStreamByApp(kStream, true, false);
        handler = video->getStreamManager(kStream);
        ASSERT_TRUE(handler);
        record = VideoDLStaticsMgrImp::get()->getDLStatics(kStream);
        ASSERT_TRUE(record);
    }

    // The twentieth second's receiver report, as the proxy reads it; the
    // report finds the streams through the engine's play module.
    orvane::testing::media::VideoQualityReportSeen twentiethSecondReport() {
        statistics->getQualityStatics()->onTimeout(20, vdltest::realNowMs());
        const auto sent = links->sent(VideoQualityStaticsImp::kReportUri);
        EXPECT_EQ(sent.size(), 1u);
        if (sent.empty()) return {};
        EXPECT_FALSE(sent[0].route);
        return StatisticsPeer::readVideoQualityReport(sent[0].body);
    }

    dltest::Environment env;
    dltest::RecordingLinks* links = &env.links;
    std::unique_ptr<PeerLinks> peerLinks;  // set by a test whose requests must reach the peer
    std::unique_ptr<AutoSubscribeStreams> autoSubscribe;
    std::unique_ptr<VideoStaticsImp> statistics;
    uint16_t port = 0;
    int fd = -1;
    std::unique_ptr<PlayModuleImp> play;
    VideoPlayModule* video = nullptr;
    Engine engine;
    std::atomic<TestVideoDecoder*> decoder{nullptr};
    DownlinkVideoPublisher peer;
    comptr<VideoPlayHandler> handler;
    comptr<IVideoDLStatics> record;
    uint32_t lastSecond = 0, seconds = 0;
    bool releaseTimeSync = false;
};

TEST_F(VideoPlayStatisticsTest, TheStreamsRecordCountsWhatThePeerSentAndTheDecoderShowed) {
    // Two seconds of a clean stream at 25 frames a second, a key frame a second.
    VideoPublishOptions o;
    o.uid = kPublisher;
    o.appId = dltest::kAppId;
    o.streamId = kStream;
    o.frames = 50;
    o.frameIntervalMs = 40;
    o.keyInterval = 25;
    o.packetsPerFrame = 3;
    playStream(o);
    ASSERT_FALSE(HasFatalFailure());
    // The handler told the record when the application subscribed.
    EXPECT_NE(record->getSubscribeStamp(), 0u);

    // The whole stream arrives; playout ends with the frames it could show.
    ASSERT_TRUE(turnUntil([&] { return peer.videoDone(); }, 30000));
    // Playout is through when every received frame was decoded and shown or
    // dropped before the decoder, and the decoder showed what it decoded.
    TestVideoDecoder* d = decoder.load();
    ASSERT_NE(d, nullptr);
    auto through = [&] {
        std::map<uint32_t, uint32_t> f, s;
        record->assembleViewerQualityStatics(f, s, false);
        return f[397] == o.frames && f[399] + f[347] + f[564] == o.frames && d->decoded().size() == f[399] &&
               d->rendered() == f[399] && f[408] == f[399];
    };
    ASSERT_TRUE(turnUntil(through, 20000));
    const size_t decoded = d->decoded().size();
    const uint32_t shown = d->rendered();
    EXPECT_GT(shown, 0u);

    EXPECT_EQ(peer.dropped(), 0u);
    // Every frame the peer sent was received once, every shown one counted.
    EXPECT_EQ(record->recvFrames(), o.frames);
    EXPECT_EQ(record->renderFrames(), shown);
    // Packets, frames and key frames arrived in the report's cycle.
    EXPECT_TRUE(record->isRecvPacketInCycle());
    EXPECT_TRUE(record->isRecvFrameInCycle());
    EXPECT_TRUE(record->isRecvIFrameInCycle());
    // A drawn frame puts the stream on the process's played list.
    EXPECT_TRUE(dynamic_cast<VideoGlobalStaticsImp*>(VideoGlobalStatics::instance())->hasVideoPlayed(kStream));

    const auto report = twentiethSecondReport();
    ASSERT_TRUE(report.ok);
    EXPECT_EQ(report.uid, dltest::kOwnUid);
    ASSERT_EQ(report.streams.size(), 1u);
    ASSERT_EQ(report.streams.count(kStream), 1u);
    const auto& first = report.streams.at(kStream).first;
    const auto& second = report.streams.at(kStream).second;
    EXPECT_EQ(first.at(397), o.frames);
    EXPECT_EQ(first.at(399), decoded);
    EXPECT_EQ(first.at(408), shown);
    EXPECT_EQ(first.at(406), decoded);
    EXPECT_EQ(first.at(301), 0u);  // nothing lost on a clean link
    // Every frame handed to play counts; none was counted as lost.
    EXPECT_EQ(first.at(300), decoded);
    // Every packet's payload, and the packets after the first one.
    EXPECT_EQ(first.at(410), peer.sent() * o.packetBytes);
    EXPECT_EQ(second.at(390), peer.sent() - 1);
    // Frames handed to the decoder step their capture stamps forward.
    ASSERT_GE(decoded, 2u);
    EXPECT_GT(first.at(472), 0u);
    // Without a clock sync no capture-to-render delay is measured.
    EXPECT_EQ(second.at(461), 0u);
    EXPECT_EQ(second.at(462), 0u);
    // The report closed the cycle: the record starts the next one empty.
    EXPECT_EQ(record->recvFrames(), 0u);

    // The viewer-loss notice of the seconds after: the first starts the
    // window, then every five seconds the subscribed stream's current
    // result goes to the application, 0 for a stream that lost nothing.
    auto notices = [&] {
        std::vector<std::map<uint32_t, uint32_t>> out;
        for (const auto& e : env.engine.deliveredWithCode(QTransCallZQSdkVideoStatToApp::kCode)) {
            auto* a = static_cast<QTransCallZQSdkVideoStatToApp*>(e.event.get());
            if (a->kind == 2) out.push_back(a->stats);
        }
        return out;
    };
    const uint32_t start = vdltest::realNowMs();
    for (uint32_t i = 0; i <= 10; ++i) statistics->onTimeout(21 + i, start + i * 1000);
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return notices().size() >= 2; }));
    EXPECT_EQ(notices().size(), 2u);  // at the fifth and the tenth second
    for (const auto& n : notices()) EXPECT_EQ(n, (std::map<uint32_t, uint32_t>{{0, 0}}));
}

// A lossy link: what the receive side did about it reaches the report. The
// time synchronisation puts the publisher's clock 50 ms behind the viewer's,
// so every packet's transport delay is at least that.
TEST_F(VideoPlayStatisticsTest, ResendsReceiveJitterAndTransportDelayOfALossyStreamReachTheReport) {
    constexpr uint32_t kClockLag = 50;
    TimeSyncImp::create();
    releaseTimeSync = true;
    TimeSyncImp* sync = TimeSyncImp::instance();
    ASSERT_NE(sync, nullptr);
    const uint32_t now = vdltest::realNowMs();
    sync->updateMyUid(dltest::kOwnUid);
    sync->setNtpInfoByUid(dltest::kOwnUid, 0, 0, now);
    sync->setNtpInfoByUid(kPublisher, 0, kClockLag, now);

    // The viewer's requests reach the peer, which answers them.
    peerLinks = std::make_unique<PeerLinks>(fd, peer.port());
    links = peerLinks.get();
    LinkModule::setInstance(peerLinks.get());

    VideoPublishOptions o;
    o.uid = kPublisher;
    o.appId = dltest::kAppId;
    o.streamId = kStream;
    o.frames = 50;
    o.frameIntervalMs = 40;
    o.keyInterval = 25;
    o.packetsPerFrame = 3;
    o.lossPercent = 10;
    o.seed = 7;
    o.captureOnClock = true;
    playStream(o);
    ASSERT_FALSE(HasFatalFailure());

    // The frames complete through resends (a loss in the last frames may
    // stay unrevealed: nothing comes after it).
    ASSERT_TRUE(turnUntil([&] { return peer.videoDone() && record->recvFrames() + 2 >= o.frames; }, 30000));
    // The one-second step has turned the transport delays into its window.
    const uint32_t second0 = seconds;
    ASSERT_TRUE(turnUntil([&] { return seconds > second0; }, 5000));
    ASSERT_GT(peer.dropped(), 0u);
    ASSERT_GT(peer.resends(), 0u);

    // The proxy's answer to the subscription (fast-access range 10..30),
    // and its refusal, with reason 3, to resend a packet that came anyway.
    video->onSubscribeStreamRes(kStream, 10, 30);
    protocol::media::PLiveResendStreamDataFailAck refused;
    refused.failReason = 3;
    refused.streamId = kStream;
    refused.seqNums = {o.firstSeq};
    video->onLiveResendStreamDataFailAck(refused);
    EXPECT_NE(record->getLastStaticStamp(), 0u);

    const auto report = twentiethSecondReport();
    ASSERT_TRUE(report.ok);
    ASSERT_EQ(report.streams.count(kStream), 1u);
    const auto& second = report.streams.at(kStream).second;
    // Frames completed late by resends widen the jitter buffer's receive
    // jitter: the period's highest sample is above its lowest.
    const auto& first = report.streams.at(kStream).first;
    EXPECT_GT(first.at(456), first.at(455));
    // Every packet the peer was asked for, alone, merged or carried on an
    // acknowledgement, was counted when its request went out.
    std::set<uint32_t> asked;
    for (const auto& n : peer.naks())
        for (const auto& [seq, times] : n.seqs) asked.insert(seq);
    for (const auto& a : peer.acks())
        for (const auto& [seq, times] : a.carried) asked.insert(seq);
    ASSERT_FALSE(asked.empty());
    EXPECT_GE(second.at(302), asked.size());
    // Those requests' waits since the packets were missed, over all
    // streams: the average and the longest.
    EXPECT_GE(report.common.at(331), 11u);
    EXPECT_GE(report.common.at(380), report.common.at(331));
    // The first time-outs of the packets that came in time (150 ms for the
    // first ones, then no more than the limit).
    EXPECT_GT(second.at(307), 0u);
    EXPECT_LE(second.at(307), 4999u);
    EXPECT_GE(second.at(322), kClockLag);
    EXPECT_GE(second.at(463), second.at(322));
    // Every shown frame was captured on the publisher's clock, at least the
    // clock lag before our render stamp: its capture-to-render delay.
    EXPECT_GE(second.at(461), kClockLag);
    EXPECT_GE(second.at(462), second.at(461));
    EXPECT_EQ(second.at(330), 3u);
    EXPECT_EQ(second.at(341), (30u - 10u) >> 1);
    EXPECT_GT(second.at(342), 0u);
}

}  // namespace
